/*
 * Checks a storage that serves files from one folder on disk. The fixture builds that folder with
 * three known files and makes it the root of m_Storage, and its tests open, list and read through
 * that storage. Opened files travel in a holder that hands them back to the same storage, so a
 * test that stops early still closes them. Missing names, bad patterns and reads past the end are
 * checked as closely as the successes.
 */
#include <Engine/Utils/DiskStorage.h>
#include <Engine/Utils/LogFile.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sys/utime.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using Storage::CDiskStorage;
using Storage::IStorageFile;

namespace
{
std::string CurrentFolder()
{
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

// A folder "disk" in the working folder: a.txt, Shared.TXT, Sub\b.bin.
class DiskStorageTest : public ::testing::Test
{
protected:
    // Runs again for each test, so the folders may already exist; the results of CreateDirectoryA
    // are therefore ignored. The parent must come first, because the call creates only the last
    // folder of a path.
    DiskStorageTest()
    {
        m_Folder = CurrentFolder() + "\\disk";
        CreateDirectoryA(m_Folder.c_str(), nullptr);
        CreateDirectoryA((m_Folder + "\\Sub").c_str(), nullptr);
        WriteTestFile(m_Folder + "\\a.txt", "0123456789");
        WriteTestFile(m_Folder + "\\Shared.TXT", "shared");
        // The length is given because the text holds a zero byte: without it the string would end
        // after "b". The \r\n would come back shorter from a file read in text mode.
        WriteTestFile(m_Folder + "\\Sub\\b.bin", std::string("b\0\r\n", 4));
        m_Storage.SetRoot(m_Folder);
    }

    // Deleter that returns a file to the storage that opened it. unique_ptr skips it for null, so
    // a failed Open never reaches Close. The storage must outlive the holder, which holds for
    // locals of a test body.
    struct Closer
    {
        CDiskStorage* storage;
        void operator()(IStorageFile* file) const { storage->Close(file); }
    };
    using FileHolder = std::unique_ptr<IStorageFile, Closer>;

    FileHolder Open(const std::string& name) { return FileHolder(m_Storage.Open(name), Closer{&m_Storage}); }

    std::string m_Folder;
    CDiskStorage m_Storage;
};

// Reads from the current position but asks for the full size, so the file must still stand at its
// start.
std::string ReadAll(IStorageFile& file)
{
    std::string content(static_cast<size_t>(file.GetSize()), '\0');
    EXPECT_EQ(1, file.Read(&content[0], file.GetSize()));
    return content;
}
}

TEST(DiskStorageRoot, EndsInOneBackslash)
{
    // Only a backslash counts as an ending: "data/" still gets one added, and an empty root
    // becomes a lone backslash.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\data", "C:\\data\\"}, {"C:\\data\\", "C:\\data\\"}, {"data/", "data/\\"}, {"", "\\"}};
    for (const auto& c : cases)
    {
        CDiskStorage storage;
        storage.SetRoot(c.first);
        EXPECT_EQ(c.second, storage.m_Root) << c.first;
    }
}

TEST_F(DiskStorageTest, OpensFilesAndSubFoldersBinary)
{
    struct Case { const char* name; const char* content; size_t size; };
    const Case cases[] = {
        {"a.txt", "0123456789", 10}, {"A.TXT", "0123456789", 10}, {"Shared.TXT", "shared", 6},
        {"Sub\\b.bin", "b\0\r\n", 4}, {"Sub/b.bin", "b\0\r\n", 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FileHolder file = Open(c.name);
        ASSERT_TRUE(file);
        EXPECT_EQ(std::string(c.content, c.size), ReadAll(*file));
    }
    // b.bin exists only inside Sub, Sub is a folder and the empty name leaves just the root: none
    // of them opens.
    for (const char* missing : {"b.bin", "missing.txt", "Sub", ""})
        EXPECT_FALSE(Open(missing)) << missing;
}

TEST_F(DiskStorageTest, FindListsTheWholeFolder)
{
    // A pattern must match the whole name, in either case: "a" does not find a.txt, while "SUB"
    // finds Sub. The expected names stand in byte order, capitals before small letters, to agree
    // with the sort below.
    struct Case { const char* pattern; std::vector<std::string> names; };
    const Case cases[] = {
        {".*", {".", "..", "Shared.TXT", "Sub", "a.txt"}},
        {".*\\.txt", {"Shared.TXT", "a.txt"}},
        {"SUB", {"Sub"}},
        {"a", {}},
        {"b\\.bin", {}},    // sub-folders are not searched
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> names;
        EXPECT_TRUE(m_Storage.Find(c.pattern, &names));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(c.names, names);
        // Without a list, an existing folder is enough.
        EXPECT_TRUE(m_Storage.Find(c.pattern, nullptr));
    }
    // A pattern that is no regular expression matches nothing and is logged; it never throws.
    const size_t logMark = g_Log.GetText().size();
    std::vector<std::string> none;
    EXPECT_TRUE(m_Storage.Find("*", &none));
    EXPECT_TRUE(none.empty());
    // The search starts at the mark, so an equal message logged earlier cannot satisfy it.
    EXPECT_NE(std::string::npos, g_Log.GetText().find("Error: CDiskStorage::Find: invalid regular expression \"*\" (", logMark));

    CDiskStorage missing;
    missing.SetRoot(m_Folder + "\\nothing");
    std::vector<std::string> names{"kept"};
    EXPECT_FALSE(missing.Find(".*", &names));
    EXPECT_FALSE(missing.Find(".*", nullptr));
    // A failed search leaves the caller's list as it was, without clearing it.
    EXPECT_EQ(std::vector<std::string>{"kept"}, names);
}

TEST_F(DiskStorageTest, FileTimeIsTheModificationTime)
{
    // The access time comes first, then the modification time. They differ so that returning the
    // wrong one fails.
    struct __utimbuf32 times = {1500000000, 1700000000};
    ASSERT_EQ(0, _utime32((m_Folder + "\\Sub\\b.bin").c_str(), &times));
    EXPECT_EQ(1700000000, m_Storage.GetFileTime("Sub\\b.bin"));
    EXPECT_EQ(0, m_Storage.GetFileTime("b.bin"));
    EXPECT_EQ(0, m_Storage.GetFileTime("missing.txt"));
}

TEST_F(DiskStorageTest, FilePositionsSizeAndReads)
{
    FileHolder file = Open("a.txt");
    ASSERT_TRUE(file);
    file->Seek(4);
    EXPECT_EQ(10, file->GetSize());
    EXPECT_EQ(4, file->Tell()) << "GetSize keeps the position";
    char bytes[8] = {};
    EXPECT_EQ(1, file->Read(bytes, 3));
    EXPECT_EQ("456", std::string(bytes, 3));
    EXPECT_EQ(7, file->Tell());
    EXPECT_EQ(1, file->Read(bytes, 0));
    EXPECT_EQ(0, file->Read(bytes, 4)) << "only 3 bytes remain";
    // Back at the start ten bytes are available, so only the negative count can make this read
    // fail.
    file->Seek(0);
    EXPECT_EQ(0, file->Read(bytes, -1));
}

TEST_F(DiskStorageTest, GetDataReadsAheadWithoutMoving)
{
    FileHolder file = Open("a.txt");
    ASSERT_TRUE(file);
    file->Seek(2);
    const char* data = static_cast<const char*>(file->GetData(5));
    ASSERT_TRUE(data);
    EXPECT_EQ("23456", std::string(data, 5));
    EXPECT_EQ(2, file->Tell());
    // From position 2, eight bytes reach exactly to the end (2 + 8 = 10); the nine asked for below
    // are one too many.
    data = static_cast<const char*>(file->GetData(8));
    ASSERT_TRUE(data);
    EXPECT_EQ("23456789", std::string(data, 8));
    file->ReleaseData();

    // Past the end: no buffer of unread bytes, and the position stays.
    EXPECT_EQ(nullptr, file->GetData(9));
    EXPECT_EQ(2, file->Tell());
    EXPECT_EQ(nullptr, file->GetData(-1));
    file->Seek(10);
    // Zero bytes at the very end still give a pointer, so null is left to mean failure.
    EXPECT_NE(nullptr, file->GetData(0));
}
