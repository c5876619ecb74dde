/*
 * Checks that resources linked into the test program can be listed, opened and read like files.
 * The storage hands out a file from Open and takes it back through Close, which FileHolder does at
 * the end of each scope. The file tests use resource 111, whose 13 bytes include a zero and a
 * 0xFF, so that text handling or a wrong end would show.
 */
#include <Engine/Utils/ResourceStorage.h>

#include "ResourceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using Storage::CResourceStorage;
using Storage::IStorageFile;

namespace
{
const std::string kDiffuse = "<Effect Name=\"Diffuse\"/>\n";
// 8 letters, a zero, 0xFF and 3 letters make 13 bytes; the length is given because of the zero.
// The literal is split because "e" is a hex digit and would join the \xFF escape.
const std::string kNumbered("numbered\0\xFF" "end", 13);

// Keeps a reference, so the storage must be declared before the holder and outlive it. unique_ptr
// skips the deleter for null, so a failed Open is not closed.
struct FileCloser
{
    CResourceStorage& storage;
    void operator()(IStorageFile* file) const { storage.Close(file); }
};
using FileHolder = std::unique_ptr<IStorageFile, FileCloser>;

// Reads from the current position, so the file must still stand at 0.
std::string ReadAll(IStorageFile& file)
{
    std::string content(static_cast<size_t>(file.GetSize()), '\0');
    EXPECT_EQ(1, file.Read(&content[0], file.GetSize()));
    return content;
}
}

TEST(ResourceStorage, OpensRcDataByNameInAnyCaseAndNumbersAsHash)
{
    CResourceStorage storage;
    struct Case { const char* name; const std::string* content; };
    // A null content means that Open must fail.
    const Case cases[] = {
        {"DIFFUSE.XML", &kDiffuse}, {"diffuse.xml", &kDiffuse}, {"Diffuse.Xml", &kDiffuse},
        {"water.fx", &kDiffuse}, {"#111", &kNumbered},
        {"111", nullptr},          // a number only as "#111"
        {"units.lua", nullptr},    // not RT_RCDATA
        {"diffuse", nullptr}, {"missing.xml", nullptr}, {"", nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FileHolder file(storage.Open(c.name), FileCloser{storage});
        ASSERT_EQ(c.content != nullptr, file != nullptr);
        if (file)
        {
            EXPECT_EQ(0, file->Tell());
            EXPECT_EQ(*c.content, ReadAll(*file));
        }
    }
}

TEST(ResourceStorage, FindListsEveryTypeAsTheTableSpellsIt)
{
    CResourceStorage storage;
    std::vector<std::string> names{"kept"};
    EXPECT_TRUE(storage.Find(".*", &names));
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    // Sorting by bytes puts digits before capitals and "kept" last. A name that occurs twice is
    // listed twice, not merged.
    EXPECT_EQ((std::vector<std::string>{"111", "DIFFUSE.XML", "DIFFUSE.XML", "UNITS.LUA",
                                        "WATER.FX", "kept"}), sorted);
    EXPECT_EQ("kept", names.front()) << "names are appended";

    struct Case { const char* pattern; std::vector<std::string> names; };
    const Case cases[] = {
        {".*\\.xml", {"DIFFUSE.XML", "DIFFUSE.XML"}},
        {"diffuse", {}},           // the whole name must match
        {"IFFUSE\\.XML", {}},
        {"111", {"111"}},
        {"#111", {}},
        {"[a-z]+\\.(fx|lua)", {"UNITS.LUA", "WATER.FX"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> found;
        EXPECT_EQ(!c.names.empty(), storage.Find(c.pattern, &found));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(c.names, found);
        // Without a list, Find only answers whether something matches.
        EXPECT_EQ(!c.names.empty(), storage.Find(c.pattern, nullptr));
    }
}

TEST(ResourceStorage, AnInvalidPatternMatchesNothing)
{
    CResourceStorage storage;
    std::vector<std::string> names;
    EXPECT_FALSE(storage.Find("([a-z", &names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(0, storage.GetFileTime("DIFFUSE.XML"));
}

TEST(ResourceFile, ServesTheImageWithoutACopy)
{
    CResourceStorage storage;
    FileHolder file(storage.Open("#111"), FileCloser{storage});
    ASSERT_TRUE(file);
    // In a resource name, "#111" stands for the integer identifier 111.
    const HRSRC info = FindResourceA(nullptr, "#111", RT_RCDATA);
    const void* image = LockResource(LoadResource(nullptr, info));
    EXPECT_EQ(image, file->GetData(13));
    // Offset 9 is the 0xFF after the text and its zero; four bytes remain from there.
    file->Seek(9);
    EXPECT_EQ(static_cast<const char*>(image) + 9, file->GetData(4));
    EXPECT_EQ(9, file->Tell()) << "GetData does not move";
    file->ReleaseData();
    char bytes[2];
    EXPECT_EQ(1, file->Read(bytes, 2));
    EXPECT_EQ('\xFF', bytes[0]);
    EXPECT_EQ('e', bytes[1]);
    EXPECT_EQ(11, file->Tell());
    EXPECT_EQ(13, file->GetSize());
}

// Reads and GetData never reach past the resource: what lies inside is copied,
// the rest of the buffer is left alone, and the answer says the read was short.
TEST(ResourceFile, ReadsStopAtTheEnd)
{
    CResourceStorage storage;
    FileHolder file(storage.Open("#111"), FileCloser{storage});
    ASSERT_TRUE(file);
    struct Case { int position; int count; int result; int copied; int positionAfter; bool data; };
    // From position 10, three of the 13 bytes remain: asking for 4 copies 3, returns 0 and stops
    // at 13, while GetData gives null. Reading 0 bytes at the end succeeds. Positions outside the
    // resource stay as they were set.
    const Case cases[] = {
        {0, 13, 1, 13, 13, true},
        {10, 3, 1, 3, 13, true},
        {10, 4, 0, 3, 13, false},
        {13, 1, 0, 0, 13, false},
        {13, 0, 1, 0, 13, true},
        {40, 2, 0, 0, 40, false},
        {-5, 2, 0, 0, -5, false},
        {2, -1, 0, 0, 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "at " << c.position << ", " << c.count << " bytes");
        file->Seek(c.position);
        // Asked before Read, which moves the position.
        EXPECT_EQ(c.data, file->GetData(c.count) != nullptr);
        std::string buffer(20, '#');
        EXPECT_EQ(c.result, file->Read(&buffer[0], c.count));
        EXPECT_EQ(std::string(static_cast<size_t>(20 - c.copied), '#'), buffer.substr(c.copied));
        // Without this check, substr would throw for the positions 40 and -5.
        if (c.copied > 0)
        {
            EXPECT_EQ(kNumbered.substr(c.position, c.copied), buffer.substr(0, c.copied));
        }
        EXPECT_EQ(c.positionAfter, file->Tell());
    }
}
