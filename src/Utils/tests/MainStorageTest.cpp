/*
 * Checks the root storage, which searches a list of mounted storages in order and starts with the
 * built-in resources in it. Open takes the first storage that has the name and records in
 * m_OpenFiles which one supplied the file, so that Close and Unmount can hand it back there. Find
 * and GetFileTime walk the same list but combine the answers differently. A real folder serves the
 * tests of names and order, and memory storages count calls and record closed files.
 */
#include <Engine/Utils/DiskStorage.h>
#include <Engine/Utils/MainStorage.h>

#include "MemoryStorage.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Storage::CDiskStorage;
using Storage::CMainStorage;
using Storage::IStorageFile;

namespace
{
std::string ReadAll(IStorageFile& file)
{
    // The string must have its full size before Read fills it in place.
    std::string content(static_cast<size_t>(file.GetSize()), '\0');
    file.Read(&content[0], file.GetSize());
    return content;
}

// Opens name through the root, reads it whole and hands it back.
std::string Content(CMainStorage& root, const std::string& name)
{
    IStorageFile* file = root.Open(name);
    if (!file)
        return "<missing>";
    const std::string content = ReadAll(*file);
    root.Close(file);
    return content;
}

// A folder that shares one name with the resources and has one of its own.
class MainStorageTest : public ::testing::Test
{
protected:
    // "Shared.txt" also exists in the resources with other content, so the text read back shows
    // which storage answered. The folder is only prepared here, and each test mounts it where it
    // needs it.
    MainStorageTest()
    {
        char folder[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, folder);
        const std::string disk = std::string(folder) + "\\textures";
        CreateDirectoryA(disk.c_str(), nullptr);
        WriteTestFile(disk + "\\Shared.txt", "from disk");
        WriteTestFile(disk + "\\disk.txt", "disk only");
        m_Disk.SetRoot(disk);
    }

    CMainStorage m_Root;
    CDiskStorage m_Disk;
};
}

TEST(MainStorageInstance, IsMadeOnFirstUseWithTheResourcesMounted)
{
    // Drops any root left by earlier code, so that Instance has to make a new one below.
    CMainStorage::ReplaceInstance(nullptr);
    // PeekInstance reports the current root without making one.
    EXPECT_EQ(nullptr, CMainStorage::PeekInstance());
    CMainStorage& root = CMainStorage::Instance();
    EXPECT_EQ(&root, CMainStorage::PeekInstance());
    EXPECT_EQ(&root, &CMainStorage::Instance());
    ASSERT_EQ(1u, root.m_Storages.size());
    EXPECT_EQ(&root.m_ResourceStorage, root.m_Storages.front());
    // Resource names are found whatever their case: this spelling and "shared.txt" reach the same
    // entry.
    EXPECT_EQ("from resources", Content(root, "SHARED.TXT"));

    CMainStorage* replacement = new CMainStorage;
    CMainStorage::ReplaceInstance(replacement);
    EXPECT_EQ(replacement, &CMainStorage::Instance());
    CMainStorage::ReplaceInstance(replacement);    // the same root stays alive
    EXPECT_EQ(replacement, CMainStorage::PeekInstance());
    EXPECT_EQ(1u, CMainStorage::Instance().m_Storages.size());
}

TEST_F(MainStorageTest, MountOrderDecidesWhichFileWins)
{
    struct Case { bool front; const char* shared; };
    // Mounted behind, the folder supplies only names the resources lack. Mounted in front, it
    // hides their shared file, yet "resonly.txt" still falls through to them.
    for (const Case& c : {Case{false, "from resources"}, Case{true, "from disk"}})
    {
        SCOPED_TRACE(c.front ? "in front" : "behind");
        m_Root.Mount(&m_Disk, c.front);
        EXPECT_EQ(c.shared, Content(m_Root, "shared.txt"));
        EXPECT_EQ("disk only", Content(m_Root, "disk.txt"));
        EXPECT_EQ("resources only", Content(m_Root, "resonly.txt"));
        EXPECT_EQ("<missing>", Content(m_Root, "none.txt"));
        // Content closes what it opens, so no entry may remain.
        EXPECT_TRUE(m_Root.m_OpenFiles.empty());
        // Unmounting returns the list to resources only, which the next case relies on.
        m_Root.Unmount(&m_Disk);
        EXPECT_EQ("from resources", Content(m_Root, "shared.txt"));
        EXPECT_EQ("<missing>", Content(m_Root, "disk.txt"));
    }
}

TEST_F(MainStorageTest, FindCollectsTheNamesOfEveryStorage)
{
    m_Root.Mount(&m_Disk, false);
    std::vector<std::string> names;
    // The pattern is a regular expression. The shared name is listed once for each storage, since
    // duplicates are not merged.
    EXPECT_TRUE(m_Root.Find(".*\\.txt", &names));
    // Resources first (spelt as their table holds them), then the folder.
    ASSERT_EQ(4u, names.size());
    // Each half is sorted by itself, because the order inside a storage is not fixed but the order
    // of the storages is. Capitals sort first, so "Shared.txt" comes before "disk.txt".
    std::sort(names.begin(), names.begin() + 2);
    std::sort(names.begin() + 2, names.end());
    EXPECT_EQ((std::vector<std::string>{"RESONLY.TXT", "SHARED.TXT", "Shared.txt", "disk.txt"}),
              names);

    names.clear();
    // The pattern must match a whole name, so "shared" finds none. The result is still true while
    // the folder is mounted and turns false once it is gone.
    EXPECT_TRUE(m_Root.Find("shared", &names)) << "the folder can be listed";
    EXPECT_TRUE(names.empty());
    m_Root.Unmount(&m_Disk);
    EXPECT_FALSE(m_Root.Find("shared", &names));
    // The name list may be null when only the answer matters.
    EXPECT_TRUE(m_Root.Find("shared\\.txt", nullptr));
}

TEST_F(MainStorageTest, FindAsksEveryStorageAndAnyTrueCounts)
{
    CMemoryStorage first, second;
    first.m_Names = {"one"};
    second.m_Names = {"two"};
    m_Root.Mount(&first, false);
    m_Root.Mount(&second, false);
    std::vector<std::string> names;
    EXPECT_FALSE(m_Root.Find("nothing", &names));
    // Names are collected even from storages that answer false.
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), names);
    first.m_bFindResult = true;
    EXPECT_TRUE(m_Root.Find("nothing", nullptr));
    // Two searches have run, and the second storage was asked in both.
    EXPECT_EQ(2, second.m_nFinds) << "a true answer does not stop the search";
}

TEST_F(MainStorageTest, FileTimeIsTheFirstNonZeroAnswer)
{
    CMemoryStorage zero, five, seven;
    zero.m_Files["a"] = "";
    five.m_Files["a"] = "";
    five.m_nTime = 5;
    seven.m_Files["a"] = "";
    seven.m_Files["b"] = "";
    seven.m_nTime = 7;
    for (CMemoryStorage* storage : {&zero, &five, &seven})
        m_Root.Mount(storage, false);
    // The resources and the first memory storage give 0 for "a", so the search goes on to 5 and
    // never uses the 7 behind it.
    EXPECT_EQ(5, m_Root.GetFileTime("a"));
    EXPECT_EQ(7, m_Root.GetFileTime("b"));
    EXPECT_EQ(0, m_Root.GetFileTime("c"));
    EXPECT_EQ(0, m_Root.GetFileTime("SHARED.TXT")) << "resources have no file times";
}

TEST_F(MainStorageTest, CloseHandsEachFileBackOnce)
{
    CMemoryStorage fake;
    fake.m_Files["fake.txt"] = "fake";
    m_Root.Mount(&fake, true);
    IStorageFile* file = m_Root.Open("fake.txt");
    ASSERT_TRUE(file);
    // The entry names the storage that opened the file, which is the one Close must return it to.
    EXPECT_EQ(&fake, m_Root.m_OpenFiles.at(file));
    m_Root.Close(file);
    m_Root.Close(file);    // not in the map any more: nothing happens
    EXPECT_EQ(std::vector<IStorageFile*>{file}, fake.m_Closed);

    // Opened directly from the storage, this file has no entry in the root, so the test must close
    // it itself at the end.
    IStorageFile* stranger = fake.Open("fake.txt");
    m_Root.Close(stranger);
    m_Root.Close(nullptr);
    EXPECT_EQ(1u, fake.m_Closed.size()) << "a file the root did not hand out is left alone";
    fake.Close(stranger);
}

TEST_F(MainStorageTest, UnmountClosesTheFilesOfThatStorageOnly)
{
    CMemoryStorage fake, other;
    fake.m_Files["a"] = "A";
    fake.m_Files["b"] = "B";
    m_Root.Mount(&fake, false);
    m_Root.Unmount(&other);    // never mounted: nothing changes
    EXPECT_EQ(2u, m_Root.m_Storages.size());

    IStorageFile* a = m_Root.Open("a");
    IStorageFile* b = m_Root.Open("b");
    IStorageFile* resource = m_Root.Open("shared.txt");
    ASSERT_TRUE(a && b && resource);
    // Closing "a" first shows that Unmount does not close it again: only "b" is still open when
    // the storage leaves.
    m_Root.Close(a);
    m_Root.Unmount(&fake);
    // Closed files are recorded in order: "a" by the call to Close, then "b" by Unmount.
    EXPECT_EQ((std::vector<IStorageFile*>{a, b}), fake.m_Closed);
    ASSERT_EQ(1u, m_Root.m_OpenFiles.size());
    EXPECT_EQ(resource, m_Root.m_OpenFiles.begin()->first);
    EXPECT_EQ(1u, m_Root.m_Storages.size());
    EXPECT_EQ(nullptr, m_Root.Open("a"));
    // The resource file outlives the unmounting of another storage and can still be closed
    // normally.
    m_Root.Close(resource);
    EXPECT_TRUE(m_Root.m_OpenFiles.empty());
}
