/*
 * Tests the pack storage, which serves the entries of one pack file taken from a parent storage.
 * The helpers build packs byte by byte: a 32-bit table length, the table (a 16-bit count, then for
 * each entry name, kind, record offset and value), then the records, each a 32-bit size and its
 * data. Tests put such bytes into the parent as test.sss, attach a pack to it and compare keys,
 * contents and log. The later tests damage the pack in the table, the records, by cutting and by
 * overwriting bytes. CCountingStorage stands between pack and parent to show that each file opened
 * is handed back.
 */
#include <Engine/Utils/DiskStorage.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SSSFileStorage.h>

#include "MemoryStorage.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Storage::CSSSFileStorage;
using Storage::IStorageFile;

namespace
{
// Low byte first: 0x1234 becomes 34 12. Bits above the 16th are dropped, so a length over 65535
// would be stored wrongly.
std::string U16(unsigned value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

// The low half comes first, which keeps the whole number little-endian.
std::string U32(uint32_t value)
{
    return U16(value & 0xFFFF) + U16(value >> 16);
}

// The kind is a short code such as "GO"; for some codes the pack appends a word to the name to
// form the key, as in "Tower01+object". The value is stored as given.
struct PackEntry
{
    std::string name;
    std::string kind;
    std::string data;
    uint32_t value;
};

// The table of contents (entry count, entries), with record offsets that
// follow the table; returns the whole pack.
std::string BuildPack(const std::vector<PackEntry>& entries)
{
    // The table length must be known before the first offset can be written. It starts with the 2
    // bytes of the count; an entry adds two 2-byte lengths, its texts, and 8 bytes for offset and
    // value. "Tower01" with "GO" takes 2 + 7 + 2 + 2 + 8 = 21.
    uint32_t tableLength = 2;
    for (const PackEntry& entry : entries)
        tableLength += static_cast<uint32_t>(2 + entry.name.size() + 2 + entry.kind.size() + 8);
    std::string table = U16(static_cast<unsigned>(entries.size()));
    std::string records;
    for (const PackEntry& entry : entries)
    {
        // Offsets count from the start of the pack, so the 4 bytes of the length field are
        // included. With kEntries the table has 164 bytes: the first record lies at 168, and the
        // second, after 4 + 14 bytes, at 186.
        const uint32_t offset = static_cast<uint32_t>(4 + tableLength + records.size());
        table += U16(static_cast<unsigned>(entry.name.size())) + entry.name +
                 U16(static_cast<unsigned>(entry.kind.size())) + entry.kind + U32(offset) +
                 U32(entry.value);
        records += U32(static_cast<uint32_t>(entry.data.size())) + entry.data;
    }
    return U32(tableLength) + table + records;
}

// A pack with its table only, for hand-made tables.
std::string PackWithTable(const std::string& table)
{
    // The declared length fits the bytes given, so a test of a bad table gets past the length
    // check.
    return U32(static_cast<uint32_t>(table.size())) + table;
}

// The offset is free to choose, so it may point outside the pack; the value is 0.
std::string EntryBytes(const std::string& name, const std::string& kind, uint32_t offset)
{
    return U16(static_cast<unsigned>(name.size())) + name + U16(static_cast<unsigned>(kind.size())) +
           kind + U32(offset) + U32(0);
}

// Counts the files of another storage that are open.
class CCountingStorage : public Storage::IStorage
{
public:
    IStorageFile* Open(const std::string& name) override
    {
        // A failed Open is not counted, since there is no file to close later.
        IStorageFile* file = m_pInner->Open(name);
        if (file)
            ++m_nOpen;
        return file;
    }
    void Close(IStorageFile* pFile) override
    {
        // Expects a file that Open returned; the count is lowered without a check.
        --m_nOpen;
        m_pInner->Close(pFile);
    }
    bool Find(const std::string& pattern, std::vector<std::string>* pList) override
    {
        return m_pInner->Find(pattern, pList);
    }

    // Not owned; the fixture points it at one of its two storages.
    Storage::IStorage* m_pInner = nullptr;
    // 1 while a pack is attached, 0 once it has been handed back.
    int m_nOpen = 0;
};

enum class Parent { Memory, Disk };

// Every test runs with the pack in memory and on disk.
class PackTest : public ::testing::TestWithParam<Parent>
{
protected:
    // The disk storage gets the current directory as its root, because Put writes test.sss there
    // by its relative name.
    PackTest()
    {
        char folder[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, folder);
        m_Disk.SetRoot(folder);
        m_Parent.m_pInner = GetParam() == Parent::Memory ? static_cast<Storage::IStorage*>(&m_Memory)
                                                         : &m_Disk;
    }

    void Put(const std::string& bytes)
    {
        if (GetParam() == Parent::Memory)
        {
            m_Memory.m_Files["test.sss"] = bytes;
            return;
        }
        // Binary mode keeps the bytes unchanged, and truncation removes the tail of a longer pack
        // from an earlier round. The stream closes on return, so the bytes are written before the
        // pack is attached.
        std::ofstream out("test.sss", std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // The log written since the last call, without its stamps.
    std::string NewLog() { return m_Log.Take(); }

    std::string ReadEntry(CSSSFileStorage& pack, const std::string& key)
    {
        IStorageFile* file = pack.Open(key);
        if (!file)
            return "<none>";
        std::string content(static_cast<size_t>(file->GetSize()), '\0');
        EXPECT_EQ(1, file->Read(&content[0], file->GetSize()));
        pack.Close(file);
        return content;
    }

    // The packs are locals of the test bodies, so they are destroyed before these storages, to
    // which they hand back their file.
    CMemoryStorage m_Memory;
    Storage::CDiskStorage m_Disk;
    CCountingStorage m_Parent;
    CLogWatch m_Log;
};

// The entries cover a repeated name and kind, one name with two kinds, data with a zero byte,
// empty data, and the kinds "T" and "go", which add nothing to the key.
const std::vector<PackEntry> kEntries = {
    {"Tower01", "GO", "tower geometry", 7},
    {"Tower01", "M", "tower material", 0},
    {"Camera01", "C", "camera", 0},
    {"Omni01", "L", std::string("light\0\xFF", 7), 0},
    {"Scene", "Env", "", 0},
    {"Wall.jpg", "T", "picture", 0},
    {"Lower", "go", "lower", 0},
    {"Tower01", "GO", "later tower", 9},
};
}

TEST_P(PackTest, OpensEntriesByNameAndKind)
{
    const std::string bytes = BuildPack(kEntries);
    Put(bytes);
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.Attach(&m_Parent, "test.sss"));
    EXPECT_EQ(1, m_Parent.m_nOpen);
    EXPECT_EQ("", NewLog());

    // Byte order of the keys; the later Tower01 "GO" replaced the first.
    std::vector<std::string> keys;
    // The 8 entries give 7 keys, because the repeated one is stored once.
    EXPECT_TRUE(pack.Find(".*", &keys));
    EXPECT_EQ((std::vector<std::string>{"Camera01+camera", "Lower", "Omni01+light",
                                        "Scene+environment", "Tower01+material", "Tower01+object",
                                        "Wall.jpg"}), keys);
    const CSSSFileStorage::CEntry& tower = pack.m_Table.at("Tower01+object");
    EXPECT_EQ("Tower01", tower.m_Name);
    EXPECT_EQ("GO", tower.m_Kind);
    EXPECT_EQ(9u, tower.m_nValue);

    // Open takes the exact key, with its case, unlike Find. A bare name does not open an entry
    // whose kind has a suffix, nor does a plus sign without one.
    const std::pair<const char*, std::string> cases[] = {
        {"Tower01+object", "later tower"}, {"Tower01+material", "tower material"},
        {"Camera01+camera", "camera"}, {"Omni01+light", std::string("light\0\xFF", 7)},
        {"Scene+environment", ""}, {"Wall.jpg", "picture"}, {"Lower", "lower"},
        {"Tower01", "<none>"}, {"tower01+object", "<none>"}, {"Wall.jpg+", "<none>"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, ReadEntry(pack, c.first)) << c.first;
    EXPECT_EQ("", NewLog());

    // The pack stays just after the record it read last.
    ReadEntry(pack, "Camera01+camera");
    const CSSSFileStorage::CEntry& camera = pack.m_Table.at("Camera01+camera");
    // The record is a 4-byte size and the 6 bytes of "camera". It starts at 204, so the pack file
    // must stand at 214.
    EXPECT_EQ(static_cast<int>(camera.m_nOffset + 4 + 6), pack.m_pPackFile->Tell());
}

TEST_P(PackTest, FindMatchesWholeKeysIgnoringCase)
{
    Put(BuildPack(kEntries));
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.Attach(&m_Parent, "test.sss"));
    struct Case { const char* pattern; std::vector<std::string> keys; };
    // The plus sign in a key has to be escaped, as it is an operator in a regular expression.
    // "Tower01" alone finds nothing, because it covers only part of a key.
    const Case cases[] = {
        {".*\\+object", {"Tower01+object"}},
        {"tower01\\+OBJECT", {"Tower01+object"}},
        {"Tower01", {}},
        {"Tower01\\+.*", {"Tower01+material", "Tower01+object"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> keys;
        EXPECT_EQ(!c.keys.empty(), pack.Find(c.pattern, &keys)) << c.pattern;
        EXPECT_EQ(c.keys, keys) << c.pattern;
        EXPECT_EQ(!c.keys.empty(), pack.Find(c.pattern, nullptr)) << c.pattern;
    }
    EXPECT_EQ(0, pack.GetFileTime("Tower01+object"));
}

TEST_P(PackTest, LongEntryNamesAreKeptButNeverMatched)
{
    // Names may be 65535 bytes long; the matcher's recursion would overflow the stack on them.
    const std::string longName(8703, 'n');
    // 65535 is the largest length that the 16-bit field can hold.
    const std::string longest(65535, 'm');
    Put(BuildPack({{longName, "GO", "long", 0}, {longest, "T", "longest", 0}, {"Short", "GO", "short", 0}}));
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.Attach(&m_Parent, "test.sss"));
    std::vector<std::string> keys;
    EXPECT_TRUE(pack.Find(".*", &keys));
    EXPECT_EQ(std::vector<std::string>{"Short+object"}, keys);
    // The pattern describes the key of the long name, so only the length keeps it from being
    // found.
    EXPECT_FALSE(pack.Find("n+\\+object", nullptr));
    // Opening by name needs no matcher.
    EXPECT_EQ("long", ReadEntry(pack, longName + "+object"));
    EXPECT_EQ("longest", ReadEntry(pack, longest));
    // A pattern from data that is no regular expression matches nothing (logged once a process).
    const std::string bad = GetParam() == Parent::Memory ? "Short[m" : "Short[d";
    EXPECT_FALSE(pack.Find(bad, &keys));
    EXPECT_NE(std::string::npos,
              NewLog().find("Error: CSSSFileStorage::Find: invalid regular expression \"" + bad + "\" ("));
}

TEST_P(PackTest, AnEmptyTableAndAMissingPack)
{
    // A count of zero is a valid table: the pack attaches and has no keys.
    Put(PackWithTable(U16(0)));
    CSSSFileStorage pack;
    EXPECT_TRUE(pack.Attach(&m_Parent, "test.sss"));
    EXPECT_TRUE(pack.m_Table.empty());
    EXPECT_FALSE(pack.Find(".*", nullptr));

    CSSSFileStorage missing;
    EXPECT_FALSE(missing.Attach(&m_Parent, "missing.sss"));
    EXPECT_EQ(nullptr, missing.m_pPackFile);
    EXPECT_EQ(nullptr, missing.Open("Tower01+object"));
    // The one open file belongs to the first pack; the failed attach added none.
    EXPECT_EQ(1, m_Parent.m_nOpen);
}

TEST_P(PackTest, ThePackIsHandedBackToItsParent)
{
    Put(BuildPack(kEntries));
    {
        CSSSFileStorage pack;
        ASSERT_TRUE(pack.Attach(&m_Parent, "test.sss"));
        // The second Attach must close the file of the first, or the count would be 2.
        ASSERT_TRUE(pack.Attach(&m_Parent, "test.sss"));
        EXPECT_EQ(1, m_Parent.m_nOpen) << "attaching again releases the first pack";
        IStorageFile* entry = pack.Open("Lower");
        ASSERT_TRUE(entry);
        pack.Close(entry);
        EXPECT_EQ(1, m_Parent.m_nOpen) << "entries are copies, not files of the parent";
    }
    // Leaving the block destroyed the pack, and that alone returned the file.
    EXPECT_EQ(0, m_Parent.m_nOpen);
}

// A table that does not fit the pack, or entries that run past the table's
// declared length: logged, nothing kept, and the pack handed back.
TEST_P(PackTest, ACorruptTableOfContentsIsRejected)
{
    // 21 bytes: the name ends at 9, the kind at 13, the offset at 17. Cutting at 10 splits the
    // length of the kind, cutting at 15 splits the offset, and dropping the last byte splits the
    // value.
    const std::string entry = EntryBytes("Tower01", "GO", 0);
    struct Case { const char* what; std::string bytes; const char* message; };
    // With the huge length, 4 + 0xFFFFFFFF would wrap to 3 in 32 bits and seem to fit the 6 bytes.
    // In the last case the table declares 7 bytes, which leaves 5 for an entry of 21.
    const Case cases[] = {
        {"empty pack", "", "Error: Pack \"test.sss\" is too short for its table of contents (0 bytes).\n"},
        {"3 bytes", std::string("\x02\x00\x00", 3), "is too short for its table of contents (3 bytes)"},
        {"length past the end", U32(100) + U16(0), "its table of contents of 100 bytes does not fit the pack of 6 bytes"},
        {"huge length", U32(0xFFFFFFFF) + U16(0), "of 4294967295 bytes does not fit the pack of 6 bytes"},
        {"no count", PackWithTable(""), "holds no entry count"},
        {"half a count", PackWithTable("\x01"), "its table of contents of 1 bytes holds no entry count"},
        {"count only", PackWithTable(U16(1)), "entry 0 of 1 runs past the end of its table of contents"},
        {"one entry short", PackWithTable(U16(2) + entry), "entry 1 of 2 runs past"},
        {"name too long", PackWithTable(U16(1) + U16(0xFFFF) + "Tower01"), "entry 0 of 1 runs past"},
        {"kind cut", PackWithTable(U16(1) + entry.substr(0, 10)), "entry 0 of 1 runs past"},
        {"offset cut", PackWithTable(U16(1) + entry.substr(0, 15)), "entry 0 of 1 runs past"},
        {"value cut", PackWithTable(U16(1) + entry.substr(0, entry.size() - 1)), "entry 0 of 1 runs past"},
        // Entries beyond the declared length, though the pack holds them.
        {"entry past the length", U32(2 + 5) + U16(1) + entry, "entry 0 of 1 runs past"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Put(c.bytes);
        CSSSFileStorage pack;
        EXPECT_FALSE(pack.Attach(&m_Parent, "test.sss"));
        const std::string log = NewLog();
        EXPECT_NE(std::string::npos, log.find(c.message)) << log;
        EXPECT_TRUE(pack.m_Table.empty());
        EXPECT_EQ(nullptr, pack.m_pPackFile);
        // Checked while the pack still exists, so the failed Attach itself must have returned the
        // file.
        EXPECT_EQ(0, m_Parent.m_nOpen);
        EXPECT_FALSE(pack.Find(".*", nullptr));
    }
}

// Records outside the pack: that entry fails to open (logged), the others open.
TEST_P(PackTest, ARecordOutsideThePackIsNotRead)
{
    const char* const names[] = {"good", "after", "at_end", "short", "huge", "far"};
    uint32_t tableLength = 2;
    // The kinds are empty, so an entry takes 12 bytes and its name. The six names have 27 letters,
    // which makes a table of 2 + 72 + 27 = 101 bytes.
    for (const char* name : names)
        tableLength += static_cast<uint32_t>(12 + std::strlen(name));
    const uint32_t good = 4 + tableLength;
    // The records start at 105: a whole one, at 112 a size field that claims 0xFFFFFFF0 bytes, and
    // at 116 one that claims 5 bytes but has 2.
    const std::string records = U32(3) + "abc" + U32(0xFFFFFFF0) + U32(5) + "xy";
    const uint32_t size = good + static_cast<uint32_t>(records.size());
    // The pack has 122 bytes. "after" starts at 132, beyond the end; "at_end" starts at 119, where
    // 3 bytes are too few for a size. For "huge", 112 + 4 + 0xFFFFFFF0 would wrap to 100 in 32
    // bits and seem to lie inside.
    const uint32_t offsets[] = {good, size + 10, size - 3, good + 11, good + 7, 0xFFFFFFFF};
    std::string table = U16(6);
    for (int i = 0; i < 6; ++i)
        table += EntryBytes(names[i], "", offsets[i]);
    // The offsets were worked out from this length before the table was built, so a mismatch would
    // make the cases meaningless.
    ASSERT_EQ(tableLength, table.size());
    Put(U32(tableLength) + table + records);

    CSSSFileStorage pack;
    ASSERT_TRUE(pack.Attach(&m_Parent, "test.sss"));
    EXPECT_EQ("abc", ReadEntry(pack, "good"));
    EXPECT_EQ("", NewLog());
    struct Case { const char* key; const char* message; };
    const Case cases[] = {
        {"after", "the record of \"after\" at offset"},
        {"at_end", "the record of \"at_end\" at offset"},
        {"short", "the 5 bytes of \"short\" at offset"},
        {"huge", "the 4294967280 bytes of \"huge\" at offset"},
        {"far", "the record of \"far\" at offset 4294967295 lies outside the pack"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(nullptr, pack.Open(c.key)) << c.key;
        const std::string log = NewLog();
        EXPECT_NE(std::string::npos, log.find(c.message)) << log;
        EXPECT_NE(std::string::npos, log.find("Error: Pack \"test.sss\"")) << log;
    }
    // Failed opens must leave the pack usable.
    EXPECT_EQ("abc", ReadEntry(pack, "good"));
}

// Every shorter copy of a good pack: either the table is rejected, or each
// entry opens whole exactly when its record fits; every failure is logged.
TEST_P(PackTest, TruncatedPacksNeverReadPastTheirEnd)
{
    const std::string full = BuildPack(kEntries);
    uint32_t tableLength;
    // Works on a little-endian machine, where the bytes of the field are already in memory order.
    std::memcpy(&tableLength, full.data(), 4);
    // What each key holds and where its record ends, read from the whole pack.
    std::map<std::string, std::pair<std::string, size_t>> expected;
    {
        // The block ends the reference pack, which returns its file before the loop replaces
        // test.sss.
        Put(full);
        CSSSFileStorage reference;
        ASSERT_TRUE(reference.Attach(&m_Parent, "test.sss"));
        for (const auto& entry : reference.m_Table)
        {
            const std::string content = ReadEntry(reference, entry.first);
            // The end of a record is its offset, the 4 bytes of its size and its data.
            expected[entry.first] = {content, entry.second.m_nOffset + 4 + content.size()};
        }
    }

    for (size_t cut = 0; cut < full.size(); ++cut)
    {
        SCOPED_TRACE(::testing::Message() << "cut at " << cut << " of " << full.size());
        Put(full.substr(0, cut));
        // Drops earlier messages, so that what is found below comes from this round.
        NewLog();
        CSSSFileStorage pack;
        const bool bAttached = pack.Attach(&m_Parent, "test.sss");
        // The 4 + 164 = 168 bytes up to the end of the table are enough to attach, even if no
        // record is left.
        EXPECT_EQ(cut >= 4 + tableLength, bAttached);
        if (!bAttached)
        {
            EXPECT_NE(std::string::npos, NewLog().find("Error: Pack \"test.sss\""));
            continue;
        }
        // Attaching does not check the records, so keys whose data is cut off are still listed.
        ASSERT_EQ(expected.size(), pack.m_Table.size());
        for (const auto& entry : expected)
        {
            // A record that ends exactly at the cut still fits. The last one, "later tower", ends
            // with the full pack and so fits in no round.
            const bool bFits = entry.second.second <= cut;
            EXPECT_EQ(bFits ? entry.second.first : "<none>", ReadEntry(pack, entry.first)) << entry.first;
            // Taking the log after each entry ties the message to that entry; one that opens must
            // log nothing.
            EXPECT_EQ(!bFits, NewLog().find("Error: Pack \"test.sss\"") != std::string::npos);
        }
    }
}

// Any single byte of a good pack overwritten: no crash, no entry larger than
// the pack, and every entry that does not open is logged.
TEST_P(PackTest, CorruptedBytesAreCaught)
{
    const std::string full = BuildPack(kEntries);
    for (size_t at = 0; at < full.size(); ++at)
    {
        // 0xFF in the top byte makes a 32-bit field huge and negative if read as signed; 0x7F
        // there gives a large positive number, and zero shortens lengths and counts.
        for (const char value : {'\x00', '\x7F', '\xFF'})
        {
            // Starts from the good pack each time, so that damage does not add up.
            std::string bytes = full;
            bytes[at] = value;
            Put(bytes);
            NewLog();
            CSSSFileStorage pack;
            if (!pack.Attach(&m_Parent, "test.sss"))
            {
                EXPECT_NE(std::string::npos, NewLog().find("Error: Pack")) << "byte " << at;
                continue;
            }
            std::vector<std::string> keys;
            // The result is ignored, since a damaged count may leave a valid table without
            // entries.
            pack.Find(".*", &keys);
            for (const std::string& key : keys)
            {
                IStorageFile* file = pack.Open(key);
                if (!file)
                {
                    EXPECT_NE(std::string::npos, NewLog().find("Error: Pack")) << "byte " << at;
                    continue;
                }
                // A damaged size must not produce a file larger than the pack it came from.
                EXPECT_LE(file->GetSize(), static_cast<int>(bytes.size()));
                pack.Close(file);
            }
        }
    }
    // Every pack of the loop is gone by now, attached or rejected, so no file may be left open.
    EXPECT_EQ(0, m_Parent.m_nOpen);
}

INSTANTIATE_TEST_SUITE_P(Parents, PackTest, ::testing::Values(Parent::Memory, Parent::Disk),
                         [](const ::testing::TestParamInfo<Parent>& info) {
                             // The text becomes the end of the test name, as in
                             // Parents/PackTest.OpensEntriesByNameAndKind/InMemory, so it must be
                             // unique and free of spaces.
                             return info.param == Parent::Memory ? "InMemory" : "OnDisk";
                         });
