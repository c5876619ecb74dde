/*
 * Checks the settings tree from the inside out: first the typed values, then path lookup, then the
 * registry and text-file forms of the same tree. The registry tests work on the real settings key
 * under HKEY_LOCAL_MACHINE. Raw helpers write or read the stored bytes directly, so saving and
 * loading are each tested alone before a round trip joins them. The fixture removes the prefixed
 * entries before and after each registry test, which holds only while a test stores nothing under
 * other names. The file tests write their files into the working directory and compare text,
 * loaded entries and log lines.
 */
#include <Engine/Utils/Node.h>
#include <Engine/Utils/Registry.h>

#include "AllocationCount.h"
#include "RegistryHook.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
// The real settings key of both programs; every test entry's name starts with "NodeTest"
// so that the fixture can remove exactly what these tests made.
const char PRODUCT_KEY[] = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
const char TEST_PREFIX[] = "NodeTest";

// The helpers must open the same registry view as the tree. Otherwise a 32-bit test run on 64-bit
// Windows would write to one view and load from the other.
REGSAM View()
{
    return IsWow64() ? KEY_WOW64_64KEY : 0;
}

// An empty sub-key names the product key itself, without a trailing backslash. Deeper keys are
// joined by backslashes here, while tree paths use "/": the entry "NodeTestTree/Inner" lies in the
// sub-key "NodeTestTree".
std::string KeyPath(const std::string& subKey)
{
    return subKey.empty() ? std::string(PRODUCT_KEY) : std::string(PRODUCT_KEY) + "\\" + subKey;
}

// Creates the key together with missing parents, then stores exactly data.size() bytes under the
// given type. No terminating zero is counted unless the caller puts one into the string.
void WriteRaw(const std::string& subKey, const std::string& name, DWORD type, const std::string& data)
{
    HKEY key;
    // A failed ASSERT leaves only this helper, and the calling test runs on. It also requires the
    // function to return void.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath(subKey).c_str(), 0, nullptr, 0,
                                             KEY_SET_VALUE | View(), nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                            static_cast<DWORD>(data.size())));
    RegCloseKey(key);
}

// The value's exact bytes; false when it does not exist.
bool ReadRaw(const std::string& subKey, const std::string& name, std::string& data, DWORD* pType = nullptr,
             REGSAM view = View())
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath(subKey).c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    // The first query asks only for the size and the second fetches the bytes, so values of any
    // length can be read, such as the 5003 bytes of the long-string test.
    DWORD type = 0;
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS)
    {
        // The extra byte keeps the buffer from being empty when a value holds no data.
        std::vector<char> buffer(size + 1);
        result = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
        data.assign(buffer.data(), size);
    }
    RegCloseKey(key);
    if (pType)
        *pType = type;
    return result == ERROR_SUCCESS;
}

// Removes the values and sub-keys of the product key whose names start with the test prefix.
void RemoveTestEntries()
{
    HKEY key;
    // Without the product key there is nothing to remove, so a failed open is no error.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PRODUCT_KEY, 0, KEY_READ | KEY_SET_VALUE | DELETE | View(), &key) !=
        ERROR_SUCCESS)
        return;
    // Names are collected first and deleted afterwards. Deleting during the enumeration would
    // shift the later entries to lower indexes, and the loop would skip some of them.
    std::vector<std::string> values;
    std::vector<std::string> subKeys;
    // Holds the longest value name the registry allows, 16383 characters, plus the terminating
    // zero. A smaller buffer would make the enumeration fail at a long test name and end the loop
    // early.
    char name[16384];
    for (DWORD index = 0;; ++index)
    {
        // The call overwrites the length with that of the name found, so it has to be set to the
        // full buffer size again for each value.
        DWORD length = sizeof(name);
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // A search that may only match at position 0 is a test for the prefix. A name that merely
        // contains "NodeTest" further on is left alone.
        if (std::string(name).rfind(TEST_PREFIX, 0) == 0)
            values.push_back(name);
    }
    for (DWORD index = 0; RegEnumKeyA(key, index, name, sizeof(name)) == ERROR_SUCCESS; ++index)
    {
        if (std::string(name).rfind(TEST_PREFIX, 0) == 0)
            subKeys.push_back(name);
    }
    for (const std::string& value : values)
        RegDeleteValueA(key, value.c_str());
    for (const std::string& subKey : subKeys)
        RegDeleteTreeA(key, subKey.c_str());
    RegCloseKey(key);
}

// Cleans up on both sides of a test: before it, because an aborted run may have left entries
// behind, and after it, so that the real settings key keeps no test data. Each test gets a new
// fixture object and so starts with an empty tree.
class NodeRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { RemoveTestEntries(); }
    void TearDown() override { RemoveTestEntries(); }

    Node m_Tree;
};

// The stream is opened in text mode, so line ends arrive as a single "\n" and the expected texts
// can be written that way. A file that cannot be opened gives an empty string.
std::string ReadTextFile(const std::string& path)
{
    std::ifstream stream(path);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The stream's destructor flushes and closes the file on return, so a load that follows sees the
// whole text.
void WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream stream(path);
    stream << text;
}
}

TEST(NodeValueTest, ConstructorsSetTypeAndAccessorsAnswerOnlyForTheirType)
{
    // This node lives on the stack while several values and copies point to it. Destroying a
    // NodeValue must therefore not free its node.
    Node child;
    struct Case
    {
        const char* what;
        NodeValue value;
        unsigned type;
        int intValue;
        bool boolValue;
        float floatValue;
        std::string stringValue;
        Node* pNode;
    };
    const Case cases[] = {
        {"empty", NodeValue(), NodeValue::TYPE_EMPTY, 0, false, 0.0f, "", nullptr},
        {"int", NodeValue(42), NodeValue::TYPE_INT, 42, true, 0.0f, "", nullptr},
        {"zero int", NodeValue(0), NodeValue::TYPE_INT, 0, false, 0.0f, "", nullptr},
        {"negative int", NodeValue(-1), NodeValue::TYPE_INT, -1, true, 0.0f, "", nullptr},
        {"float", NodeValue(0.5f), NodeValue::TYPE_FLOAT, 0, false, 0.5f, "", nullptr},
        {"string", NodeValue(std::string("ru")), NodeValue::TYPE_STRING, 0, false, 0.0f, "ru", nullptr},
        {"sub-tree", NodeValue(&child), NodeValue::TYPE_NODE, 0, false, 0.0f, "", &child},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The copy has to answer like the original. For a sub-tree that means the same pointer,
        // not a copied node.
        const NodeValue copy = c.value;
        for (const NodeValue* pValue : {&c.value, &copy})
        {
            EXPECT_EQ(c.type, pValue->GetType());
            EXPECT_EQ(c.intValue, pValue->GetInt());
            EXPECT_EQ(c.boolValue, pValue->GetBool());
            EXPECT_EQ(c.floatValue, pValue->GetFloat());
            EXPECT_EQ(c.stringValue, pValue->GetString());
            EXPECT_EQ(c.pNode, pValue->GetNode());
        }
    }
}

// Get builds the path as it goes, while Has only looks. Has also compares the type exactly: the
// new entry counts as empty but not as an integer, and a path leading through a value is simply
// absent.
TEST(NodeTest, GetCreatesMissingSubTreesAndAnEmptyValueAndHasCreatesNothing)
{
    Node tree;
    NodeValue& volume = tree.Get("Audio/Music/Volume");
    EXPECT_EQ(NodeValue::TYPE_EMPTY, volume.GetType());
    EXPECT_TRUE(tree.Has("Audio", NodeValue::TYPE_NODE));
    EXPECT_TRUE(tree.Has("Audio/Music", NodeValue::TYPE_NODE));
    EXPECT_TRUE(tree.Has("Audio/Music/Volume", NodeValue::TYPE_EMPTY));
    EXPECT_FALSE(tree.Has("Audio/Music/Volume", NodeValue::TYPE_INT));
    EXPECT_FALSE(tree.Has("Audio/Other", NodeValue::TYPE_EMPTY));
    EXPECT_FALSE(tree.Has("Audio/Music/Volume/Deeper", NodeValue::TYPE_EMPTY));
    // Still one entry after asking for "Audio/Other", so the failed question left nothing behind.
    EXPECT_EQ(1u, tree.Get("Audio").GetNode()->m_Entries.size());

    // The reference is the stored value: assigning through it sets the setting.
    volume = NodeValue(7);
    // Same address as before the assignment: a reference obtained from Get stays tied to its entry
    // when the value changes.
    EXPECT_EQ(&volume, &tree.Get("Audio/Music/Volume"));
    EXPECT_EQ(7, tree.Get("Audio/Music/Volume").GetInt());
    EXPECT_TRUE(tree.Has("Audio/Music/Volume", NodeValue::TYPE_INT));
}

// Each level splits at its first slash and hands the rest down. "/x" becomes "" and "x"; "a//b"
// becomes "a" and "/b", which splits again into "" and "b".
TEST(NodeTest, OnlyTheFirstSlashSplitsAndAnEmptyNameIsAnOrdinaryName)
{
    Node tree;
    tree.Get("/x") = NodeValue(1);
    tree.Get("a//b") = NodeValue(2);
    tree.Get("c/") = NodeValue(3);
    ASSERT_TRUE(tree.Has("", NodeValue::TYPE_NODE));
    EXPECT_EQ(1, tree.Get("").GetNode()->m_Entries.at("x").GetInt());
    EXPECT_EQ(2, tree.Get("a").GetNode()->Get("").GetNode()->Get("b").GetInt());
    // "c/" has an empty rest, so it names the entry "c" itself.
    EXPECT_EQ(3, tree.Get("c").GetInt());
}

// Get never turns an existing value into a sub-tree on its way down, not even an empty one. It
// throws instead, and the entry keeps its type and the tree its single entry.
TEST(NodeTest, PathThroughAValueThatIsNoSubTreeRaisesKeyNotFound)
{
    const NodeValue cases[] = {NodeValue(5), NodeValue(1.5f), NodeValue(std::string("s")), NodeValue()};
    for (const NodeValue& value : cases)
    {
        SCOPED_TRACE(value.GetType());
        Node tree;
        tree.Get("V") = value;
        EXPECT_THROW(tree.Get("V/W"), Node::KeyNotFound);
        EXPECT_FALSE(tree.Has("V/W", NodeValue::TYPE_EMPTY));
        EXPECT_EQ(value.GetType(), tree.Get("V").GetType());
        EXPECT_EQ(1u, tree.m_Entries.size());
    }
}

TEST(NodeTest, GetWithFallbackTakesTheFallbackOnlyForAnEmptyValue)
{
    Node tree;
    tree.Get("ModeWidth") = NodeValue(1024);
    tree.Get("ModeWidth1") = NodeValue(1280);
    // Get without an assignment leaves an empty value, the state in which the fallback applies
    // although the entry exists.
    tree.Get("ModeWidth2");
    EXPECT_EQ(1280, tree.GetWithFallback("ModeWidth1", "ModeWidth").GetInt());
    EXPECT_EQ(1024, tree.GetWithFallback("ModeWidth2", "ModeWidth").GetInt());
    // Comparing addresses shows that the fallback's own entry is returned, not a copy. Assigning
    // through the result would change "ModeWidth".
    EXPECT_EQ(&tree.Get("ModeWidth"), &tree.GetWithFallback("ModeWidth3", "ModeWidth"));
    // The first lookup created the missing path as an empty value.
    EXPECT_TRUE(tree.Has("ModeWidth3", NodeValue::TYPE_EMPTY));
}

TEST(NodeTest, DeleteChildrenEmptiesTheTree)
{
    Node tree;
    tree.Get("A/B/C") = NodeValue(1);
    tree.Get("D") = NodeValue(2);
    tree.DeleteChildren();
    EXPECT_TRUE(tree.m_Entries.empty());
    EXPECT_FALSE(tree.Has("A/B/C", NodeValue::TYPE_INT));
    // The emptied tree stays usable, and paths are created anew.
    tree.Get("A/B") = NodeValue(3);
    EXPECT_EQ(3, tree.Get("A/B").GetInt());
}

TEST(NodeTest, NewNodesUseThe64BitViewExactlyUnderWow64)
{
    Node tree;
    EXPECT_EQ(IsWow64(), tree.m_b64BitView);
    tree.Get("Sub/Value");
    // A sub-tree created along a path needs the same flag as its parent, or its part of the
    // settings would go to another view.
    EXPECT_EQ(IsWow64(), tree.Get("Sub").GetNode()->m_b64BitView);
}

// Each stored text is the type digit, a colon, a blank and the value, so the float 0.75 becomes
// "1: 0.750000" and the string "ru" becomes "3: ru". The type thus travels inside the text, while
// the registry type is REG_SZ throughout.
TEST_F(NodeRegistryTest, SavesEachEntryAsItsTypeAndTextWithoutTerminatingZero)
{
    m_Tree.Get("NodeTestFloat") = NodeValue(0.75f);
    m_Tree.Get("NodeTestHalf") = NodeValue(0.5f);
    m_Tree.Get("NodeTestNegative") = NodeValue(-3);
    m_Tree.Get("NodeTestAnswer") = NodeValue(42);
    m_Tree.Get("NodeTestLanguage") = NodeValue(std::string("ru"));
    m_Tree.Get("NodeTestEmptyString") = NodeValue(std::string());
    m_Tree.Get("NodeTestEmpty");
    m_Tree.Get("NodeTestTree/Inner") = NodeValue(7);
    m_Tree.Get("NodeTestTree/Deeper/Text") = NodeValue(std::string("a b"));
    // The recorder must be in place before the save. It shows the data and length as passed to the
    // registry call, which reading the value back cannot prove.
    CRegSetValueRecorder recorder;
    ASSERT_TRUE(recorder.IsInstalled());
    ASSERT_TRUE(m_Tree.SaveToRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));

    struct Case
    {
        const char* subKey;
        const char* name;
        const char* text;
    };
    const Case written[] = {
        {"", "NodeTestFloat", "1: 0.750000"},
        {"", "NodeTestHalf", "1: 0.500000"},
        {"", "NodeTestNegative", "2: -3"},
        {"", "NodeTestAnswer", "2: 42"},
        {"", "NodeTestLanguage", "3: ru"},
        {"NodeTestTree", "Inner", "2: 7"},
        {"NodeTestTree\\Deeper", "Text", "3: a b"},
    };
    for (const Case& c : written)
    {
        SCOPED_TRACE(c.name);
        const CRegSetValueRecorder::Call* pCall = recorder.Find(c.name);
        ASSERT_NE(nullptr, pCall);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), pCall->type);
        EXPECT_EQ(std::string(c.text), pCall->data);  // the length passed has no terminating zero
        std::string data;
        DWORD type = 0;
        ASSERT_TRUE(ReadRaw(c.subKey, c.name, data, &type));
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
        EXPECT_TRUE(IsStoredText(data, c.text)) << data;
    }
    // Seven texts written, nothing for the empty string and the empty value.
    EXPECT_EQ(7u, recorder.m_Calls.size());
    std::string data;
    // An empty string is not stored at all, so loading cannot tell it from a setting that was
    // never made.
    EXPECT_FALSE(ReadRaw("", "NodeTestEmptyString", data));
    EXPECT_FALSE(ReadRaw("", "NodeTestEmpty", data));
}

// A value counts only if it is a text of the form "type: value" with type 1, 2 or 3 and something
// readable behind the blank. Integers follow the C prefixes, so "0x10" is 16 and "010" is 8. A
// string ends at a tab, and "3: " with nothing behind it is ignored rather than read as an empty
// string.
TEST_F(NodeRegistryTest, LoadReadsTheTypedTextsAndIgnoresOtherForms)
{
    struct Case
    {
        const char* name;
        DWORD registryType;
        std::string data;
        NodeValue expected;  // the default "unchanged" when the value is ignored
    };
    const NodeValue unchanged(std::string("unchanged"));
    const Case cases[] = {
        {"NodeTestHex", REG_SZ, "2: 0x10", NodeValue(16)},
        {"NodeTestOctal", REG_SZ, "2: 010", NodeValue(8)},
        {"NodeTestMinusOne", REG_SZ, "2: -1", NodeValue(-1)},
        {"NodeTestFloat", REG_SZ, "1: 2.5", NodeValue(2.5f)},
        {"NodeTestSixDecimals", REG_SZ, "1: 0.750000", NodeValue(0.75f)},
        {"NodeTestBlank", REG_SZ, "3: a b", NodeValue(std::string("a b"))},
        {"NodeTestTab", REG_SZ, "3: x\ty", NodeValue(std::string("x"))},
        {"NodeTestBinary", REG_BINARY, "3: en", NodeValue(std::string("en"))},
        {"NodeTestWithZero", REG_SZ, std::string("3: de\0", 6), NodeValue(std::string("de"))},
        {"NodeTestType4", REG_SZ, "4: 5", unchanged},
        {"NodeTestType0", REG_SZ, "0: 5", unchanged},
        {"NodeTestNoBlank", REG_SZ, "3:x", unchanged},
        {"NodeTestOnlyDigit", REG_SZ, "3", unchanged},
        {"NodeTestNoData", REG_SZ, "", unchanged},
        {"NodeTestBarePrefix", REG_SZ, "3: ", unchanged},
        {"NodeTestBareFloat", REG_SZ, "1: ", unchanged},
        {"NodeTestNotANumber", REG_SZ, "2: abc", unchanged},
        {"NodeTestDword", REG_DWORD, std::string("\x05\0\0\0", 4), unchanged},
    };
    for (const Case& c : cases)
    {
        WriteRaw("", c.name, c.registryType, c.data);
        // Every entry starts with the same marker string, so a value that was ignored can be told
        // from one that was read.
        m_Tree.Get(c.name) = unchanged;
    }
    ASSERT_TRUE(m_Tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const NodeValue& value = m_Tree.Get(c.name);
        // All accessors are compared, since each gives 0 or an empty string for a foreign type. A
        // value read as the wrong type therefore shows up in at least one of them.
        EXPECT_EQ(c.expected.GetType(), value.GetType());
        EXPECT_EQ(c.expected.GetInt(), value.GetInt());
        EXPECT_EQ(c.expected.GetFloat(), value.GetFloat());
        EXPECT_EQ(c.expected.GetString(), value.GetString());
    }
}

TEST_F(NodeRegistryTest, LoadEndsEachTextAtItsOwnLength)
{
    // Read one after the other into one buffer: without a terminator, the short
    // text would pick up the tail of the long one. REG_BINARY gets no conversion
    // of any kind from the system, so the data carries no zero byte at all.
    WriteRaw("", "NodeTestA", REG_BINARY, "3: a long text");
    // Read straight after the long text without a terminator, this would come out as "b long
    // text".
    WriteRaw("", "NodeTestB", REG_BINARY, "3: b");
    WriteRaw("", "NodeTestC", REG_BINARY, "2: 12345678");
    // In the same way the 9 would replace only the first digit of 12345678 and read as 92345678.
    WriteRaw("", "NodeTestD", REG_BINARY, "2: 9");
    ASSERT_TRUE(m_Tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    EXPECT_EQ("a long text", m_Tree.Get("NodeTestA").GetString());
    EXPECT_EQ("b", m_Tree.Get("NodeTestB").GetString());
    EXPECT_EQ(12345678, m_Tree.Get("NodeTestC").GetInt());
    EXPECT_EQ(9, m_Tree.Get("NodeTestD").GetInt());
}

TEST_F(NodeRegistryTest, LongStringsAreWrittenWhole)
{
    // Longer than the 2048 bytes that loading accepts, so the result is checked with the raw
    // helper and not by a round trip.
    const std::string huge(5000, 'h');
    m_Tree.Get("NodeTestHuge") = NodeValue(huge);
    ASSERT_TRUE(m_Tree.SaveToRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    std::string data;
    ASSERT_TRUE(ReadRaw("", "NodeTestHuge", data));
    EXPECT_TRUE(IsStoredText(data, "3: " + huge));
}

TEST_F(NodeRegistryTest, LoadReadsValuesOfUpTo2048Bytes)
{
    // REG_BINARY, so that the stored length is exactly the given one.
    const std::string fits = "3: " + std::string(2048 - 3, 'f');
    // Three characters of prefix and 2046 of text make 2049 bytes, one more than is read. The
    // string above has exactly 2048.
    const std::string tooLong = "3: " + std::string(2048 - 2, 't');
    WriteRaw("", "NodeTestFits", REG_BINARY, fits);
    WriteRaw("", "NodeTestTooLong", REG_BINARY, tooLong);
    // This name has 2116 characters. Such a value is left out without making the load fail or
    // keeping the others from being read.
    WriteRaw("", "NodeTestLongName" + std::string(2100, 'n'), REG_SZ, "2: 1");
    // The preset shows that a value too long to read leaves the existing entry as it is.
    m_Tree.Get("NodeTestTooLong") = NodeValue(1);
    ASSERT_TRUE(m_Tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    EXPECT_EQ(fits.substr(3), m_Tree.Get("NodeTestFits").GetString());
    EXPECT_EQ(1, m_Tree.Get("NodeTestTooLong").GetInt());
    for (const auto& [name, value] : m_Tree.m_Entries)
        EXPECT_LT(name.size(), 2048u);
}

// Saves one tree and loads it into another that already holds defaults, the way settings are laid
// over built-in values. The integer limits check that no digit or sign is lost on the way.
TEST_F(NodeRegistryTest, RoundTripThroughTheSettingsKey)
{
    m_Tree.Get("NodeTestQuality") = NodeValue(3);
    m_Tree.Get("NodeTestMax") = NodeValue(INT_MAX);
    m_Tree.Get("NodeTestMin") = NodeValue(INT_MIN);
    m_Tree.Get("NodeTestZero") = NodeValue(0);
    // The floats in this test are exact within six decimals, so they can be compared for equality.
    // Others come back rounded.
    m_Tree.Get("NodeTestRatio") = NodeValue(1.25f);
    m_Tree.Get("NodeTestNegativeFloat") = NodeValue(-12.5f);
    m_Tree.Get("NodeTestBig") = NodeValue(1e6f);
    m_Tree.Get("NodeTestLanguage") = NodeValue(std::string("de"));
    m_Tree.Get("NodeTestPath") = NodeValue(std::string("C:\\Music\\list.m3u"));
    m_Tree.Get("NodeTestAudio/Music/Volume") = NodeValue(80);
    m_Tree.Get("NodeTestAudio/Name") = NodeValue(std::string("x"));
    ASSERT_TRUE(m_Tree.SaveToRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));

    // Defaults of other types and values everywhere: loading must overwrite each one.
    Node loaded;
    // The stored type wins over the type of the default: this string has to become an integer, and
    // the integer below it a float.
    loaded.Get("NodeTestQuality") = NodeValue(std::string("default"));
    loaded.Get("NodeTestRatio") = NodeValue(9);
    loaded.Get("NodeTestAudio/Music/Volume") = NodeValue(1);
    loaded.Get("NodeTestAudio/Keep") = NodeValue(5);
    loaded.Get("NodeTestNotStored") = NodeValue(11);
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));

    for (const char* path : {"NodeTestQuality", "NodeTestMax", "NodeTestMin", "NodeTestZero", "NodeTestRatio",
                             "NodeTestNegativeFloat", "NodeTestBig", "NodeTestLanguage", "NodeTestPath",
                             "NodeTestAudio/Music/Volume", "NodeTestAudio/Name"})
    {
        SCOPED_TRACE(path);
        const NodeValue& saved = m_Tree.Get(path);
        const NodeValue& read = loaded.Get(path);
        EXPECT_EQ(saved.GetType(), read.GetType());
        EXPECT_EQ(saved.GetInt(), read.GetInt());
        EXPECT_EQ(saved.GetFloat(), read.GetFloat());
        EXPECT_EQ(saved.GetString(), read.GetString());
    }
    // Entries the registry does not hold keep their defaults, also inside a sub-tree.
    EXPECT_EQ(5, loaded.Get("NodeTestAudio/Keep").GetInt());
    EXPECT_EQ(11, loaded.Get("NodeTestNotStored").GetInt());
}

TEST_F(NodeRegistryTest, FloatsAreStoredWithSixDecimals)
{
    m_Tree.Get("NodeTestFine") = NodeValue(0.123456789f);
    m_Tree.Get("NodeTestTiny") = NodeValue(0.0000004f);
    ASSERT_TRUE(m_Tree.SaveToRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    std::string data;
    ASSERT_TRUE(ReadRaw("", "NodeTestFine", data));
    EXPECT_TRUE(IsStoredText(data, "1: 0.123457")) << data;
    ASSERT_TRUE(ReadRaw("", "NodeTestTiny", data));
    EXPECT_TRUE(IsStoredText(data, "1: 0.000000")) << data;
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    EXPECT_EQ(0.123457f, loaded.Get("NodeTestFine").GetFloat());
    EXPECT_EQ(0.0f, loaded.Get("NodeTestTiny").GetFloat());
    EXPECT_EQ(NodeValue::TYPE_FLOAT, loaded.Get("NodeTestTiny").GetType());
}

// Saving only adds and overwrites. A setting that becomes empty in the tree keeps its old text in
// the registry, so the next load brings it back: "NodeTestWasText" would read as "old" again.
TEST_F(NodeRegistryTest, SavingNeverDeletesValuesTheTreeDoesNotWrite)
{
    WriteRaw("", "NodeTestExtra", REG_SZ, "3: keep");
    WriteRaw("", "NodeTestWasSet", REG_SZ, "2: 1");
    WriteRaw("", "NodeTestWasText", REG_SZ, "3: old");
    WriteRaw("NodeTestOldKey", "Value", REG_SZ, "2: 4");
    m_Tree.Get("NodeTestWasSet");                                   // empty value
    m_Tree.Get("NodeTestWasText") = NodeValue(std::string());      // empty string
    m_Tree.Get("NodeTestNew") = NodeValue(2);
    ASSERT_TRUE(m_Tree.SaveToRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));

    const std::pair<const char*, const char*> kept[] = {
        {"NodeTestExtra", "3: keep"}, {"NodeTestWasSet", "2: 1"}, {"NodeTestWasText", "3: old"}, {"NodeTestNew", "2: 2"}};
    for (const auto& [name, text] : kept)
    {
        SCOPED_TRACE(name);
        std::string data;
        ASSERT_TRUE(ReadRaw("", name, data));
        EXPECT_TRUE(IsStoredText(data, text)) << data;
    }
    std::string data;
    ASSERT_TRUE(ReadRaw("NodeTestOldKey", "Value", data));
    EXPECT_TRUE(IsStoredText(data, "2: 4")) << data;
}

// Loading merges into the tree. A sub-key extends a sub-tree that is already there, but replaces
// an entry of the same name that is a plain value.
TEST_F(NodeRegistryTest, SubKeysBecomeSubTreesAndKeepTheEntriesOfExistingOnes)
{
    WriteRaw("NodeTestWasInt", "X", REG_SZ, "2: 9");
    WriteRaw("NodeTestTree", "Loaded", REG_SZ, "2: 2");
    WriteRaw("NodeTestTree\\Inner", "Deep", REG_SZ, "3: d");
    // Only the backslash separates registry keys, so this is one key with a slash in its name. Get
    // would split that name, which is why the entry is looked up in m_Entries below.
    WriteRaw("NodeTestOdd/Name", "Y", REG_SZ, "2: 6");
    m_Tree.Get("NodeTestWasInt") = NodeValue(5);
    m_Tree.Get("NodeTestTree/Default") = NodeValue(1);
    ASSERT_TRUE(m_Tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));

    ASSERT_TRUE(m_Tree.Has("NodeTestWasInt", NodeValue::TYPE_NODE));
    EXPECT_EQ(9, m_Tree.Get("NodeTestWasInt/X").GetInt());
    EXPECT_EQ(1, m_Tree.Get("NodeTestTree/Default").GetInt());
    EXPECT_EQ(2, m_Tree.Get("NodeTestTree/Loaded").GetInt());
    EXPECT_EQ("d", m_Tree.Get("NodeTestTree/Inner/Deep").GetString());
    // A key name holding "/" is kept under its exact name.
    const Node* pOdd = m_Tree.m_Entries.at("NodeTestOdd/Name").GetNode();
    ASSERT_NE(nullptr, pOdd);
    EXPECT_EQ(6, pOdd->m_Entries.at("Y").GetInt());
}

// The registry lets a key and a value share a name, but a tree entry can hold only one of them.
// The value wins, and the entries of the sub-key are then out of reach.
TEST_F(NodeRegistryTest, AValueNamedLikeASubKeyReplacesTheSubTree)
{
    WriteRaw("NodeTestBoth", "Inner", REG_SZ, "2: 1");
    WriteRaw("", "NodeTestBoth", REG_SZ, "2: 3");
    ASSERT_TRUE(m_Tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    EXPECT_EQ(NodeValue::TYPE_INT, m_Tree.Get("NodeTestBoth").GetType());
    EXPECT_EQ(3, m_Tree.Get("NodeTestBoth").GetInt());
}

TEST_F(NodeRegistryTest, LoadingAMissingKeyFailsAndKeepsTheDefaults)
{
    // Needs no test prefix, because this tree is never saved.
    m_Tree.Get("Default") = NodeValue(4);
    EXPECT_FALSE(m_Tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, KeyPath("NodeTestMissing")));
    EXPECT_EQ(1u, m_Tree.m_Entries.size());
    EXPECT_EQ(4, m_Tree.Get("Default").GetInt());
}

// Entries are saved in the order of their names: A is written, B fails and C is not reached.
// Nothing is rolled back, so a false result can leave the key partly updated.
TEST_F(NodeRegistryTest, AFailedSubKeyStopsSavingAndKeepsWhatWasWritten)
{
    // A key name longer than the registry allows makes the sub-key creation fail.
    const std::string badName = "NodeTestB" + std::string(400, 'x');
    m_Tree.Get("NodeTestA") = NodeValue(1);
    m_Tree.Get(badName + "/Inner") = NodeValue(2);
    m_Tree.Get("NodeTestC") = NodeValue(3);
    EXPECT_FALSE(m_Tree.SaveToRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    std::string data;
    EXPECT_TRUE(ReadRaw("", "NodeTestA", data));
    EXPECT_FALSE(ReadRaw("", "NodeTestC", data));
}

// The same rule as for a failed sub-key: the first error ends the save, and what was written
// before it stays.
TEST_F(NodeRegistryTest, AFailedValueWriteStopsSaving)
{
    // Value names are limited to 16383 characters.
    const std::string badName = "NodeTestB" + std::string(20000, 'x');
    m_Tree.Get("NodeTestA") = NodeValue(1);
    m_Tree.Get(badName) = NodeValue(2);
    m_Tree.Get("NodeTestC") = NodeValue(3);
    EXPECT_FALSE(m_Tree.SaveToRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    std::string data;
    EXPECT_TRUE(ReadRaw("", "NodeTestA", data));
    EXPECT_FALSE(ReadRaw("", "NodeTestC", data));
}

TEST_F(NodeRegistryTest, KeysNestedDeeperThanTheBoundAreLoggedAndLeftOut)
{
    // 400 levels, one created at a time (the registry allows 512); each level once took a
    // 6 KB stack frame, and some 325 of them overflowed the stack.
    const unsigned levels = 400;
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath("NodeTestDeep").c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | View(), nullptr, &key, nullptr));
    // Each key stores its own depth in "Level" and gets a child "k". The values run from 1 to 399,
    // and the key at level 400 stays without one.
    for (unsigned level = 1; level < levels; ++level)
    {
        const std::string value = "2: " + std::to_string(level);
        RegSetValueExA(key, "Level", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                       static_cast<DWORD>(value.size()));
        HKEY child;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(key, "k", 0, nullptr, 0, KEY_ALL_ACCESS | View(), nullptr, &child,
                                                 nullptr))
            << level;
        // The parent is closed as soon as the child is open, so the chain needs no more than two
        // handles at a time.
        RegCloseKey(key);
        key = child;
    }
    RegCloseKey(key);

    // Has to exist before the load, so that it catches the message.
    CLogWatch log;
    ASSERT_TRUE(m_Tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    // The product key is level 0 and "NodeTestDeep" level 1: 63 of its "k" keys are read.
    std::string path = "NodeTestDeep";
    // Checks levels 1 to 63 and leaves the path at level 64, the last one that is read. The key
    // below it must be missing from the tree.
    for (unsigned level = 1; level < 64; ++level)
    {
        EXPECT_EQ(static_cast<int>(level), m_Tree.Get(path + "/Level").GetInt()) << level;
        path += "/k";
    }
    EXPECT_TRUE(m_Tree.Has(path + "/Level", NodeValue::TYPE_INT));
    EXPECT_FALSE(m_Tree.Has(path + "/k", NodeValue::TYPE_NODE));
    // Exactly one line is expected: the walk ends at the first key beyond the bound, so the
    // hundreds below it are not reported.
    EXPECT_EQ("Error: The settings key \"k\" lies more than 64 levels deep; it is not read.\n", log.Lines());
}

TEST_F(NodeRegistryTest, On64BitWindowsTheTreeLivesInThe64BitView)
{
    if (!IsWow64())
        GTEST_SKIP() << "32-bit Windows has one registry view";
    m_Tree.Get("NodeTestView") = NodeValue(1);
    ASSERT_TRUE(m_Tree.SaveToRegistry(HKEY_LOCAL_MACHINE, PRODUCT_KEY));
    std::string data;
    EXPECT_TRUE(ReadRaw("", "NodeTestView", data, nullptr, KEY_WOW64_64KEY));
    // With no view flag a 32-bit process reads the 32-bit view, where the value must not appear.
    EXPECT_FALSE(ReadRaw("", "NodeTestView", data, nullptr, 0));
}

// An item is its full path, its type number and its value, each on a line of its own. Sub-trees
// get no item, since the paths imply them, and an empty value has only path and type 4. Floats are
// written shorter than in the registry: "0.75" instead of "0.750000".
TEST(NodeFileTest, SavesOneItemALineDepthFirst)
{
    Node tree;
    tree.Get("A") = NodeValue(5);
    tree.Get("B/C") = NodeValue(0.75f);
    tree.Get("B/D/E") = NodeValue(std::string("x y"));
    tree.Get("B/F") = NodeValue(1.0f / 3.0f);
    tree.Get("G");
    ASSERT_TRUE(tree.SaveToFile("tree.txt"));
    EXPECT_EQ("A\n2\n5\nB/C\n1\n0.75\nB/D/E\n3\nx y\nB/F\n1\n0.333333\nG\n4\n", ReadTextFile("tree.txt"));

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile("tree.txt"));
    EXPECT_EQ(5, loaded.Get("A").GetInt());
    EXPECT_EQ(0.75f, loaded.Get("B/C").GetFloat());
    EXPECT_EQ("x y", loaded.Get("B/D/E").GetString());
    EXPECT_EQ(0.333333f, loaded.Get("B/F").GetFloat());
    // The item for G is read past without creating an entry, so empty values do not come back from
    // a file.
    EXPECT_FALSE(loaded.Has("G", NodeValue::TYPE_EMPTY));
}

// A damaged file still loads with a true result. Items before the bad line stay in the tree, and
// the log names the line. The last case differs: a path through a value costs only that item, and
// reading goes on, so C still becomes 3.
TEST(NodeFileTest, LoadingStopsAtTheFirstLineItCannotRead)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::pair<const char*, int>> loaded;  // integers expected afterwards
        std::vector<const char*> absent;
        std::string logged;  // after "Error: The settings file "broken.txt" "
    };
    // In the first case types 4 and 0 are followed directly by the next path. If a value line were
    // expected there, "B" would be taken for the value of A and the rest would be out of step.
    const Case cases[] = {
        {"other type numbers have no value line", "A\n4\nB\n2\n7\nC\n0\nD\n2\n8\n", {{"B", 7}, {"D", 8}}, {"A", "C"},
         ""},
        {"a line of 200 characters", "A\n2\n1\n" + std::string(200, 'p') + "\n2\n2\nC\n2\n3\n", {{"A", 1}}, {"C"},
         "stops at line 4, which is longer than 199 characters: '" + std::string(199, 'p') + "'\n"},
        {"a type that is no number", "A\n2\n1\nB\nx\n2\nC\n2\n3\n", {{"A", 1}}, {"B", "C"},
         "stops at line 5, which is not a type number: 'x'\n"},
        {"a number that does not read", "A\n2\nz\nB\n2\n2\n", {}, {"A", "B"},
         "stops at line 3, which is not a number: 'z'\n"},
        {"a missing value line", "A\n2\n1\nB\n2\n", {{"A", 1}}, {"B"}, "ends without the value of 'B'.\n"},
        {"a missing type line", "A\n2\n1\nB\n", {{"A", 1}}, {"B"}, "ends after the path 'B' of line 4.\n"},
        {"a path through a value", "A\n2\n1\nA/B\n2\n2\nC\n2\n3\n", {{"A", 1}, {"C", 3}}, {"A/B"},
         ", line 4: the path 'A/B' goes through an entry that is no sub-tree; it is skipped.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteTextFile("broken.txt", c.text);
        Node tree;
        CLogWatch log;
        ASSERT_TRUE(tree.LoadFromFile("broken.txt"));
        // A message starting with a comma follows the file name directly; the others need a blank
        // between.
        EXPECT_EQ(c.logged.empty() ? "" : "Error: The settings file \"broken.txt\"" +
                                              std::string(c.logged[0] == ',' ? "" : " ") + c.logged,
                  log.Lines());
        for (const auto& [path, value] : c.loaded)
        {
            EXPECT_TRUE(tree.Has(path, NodeValue::TYPE_INT)) << path;
            EXPECT_EQ(value, tree.Get(path).GetInt()) << path;
        }
        // Has is used because Get would create the very entries that should be absent.
        for (const char* path : c.absent)
            EXPECT_FALSE(tree.Has(path, NodeValue::TYPE_INT)) << path;
    }
    // A path of 199 characters is the longest that reads.
    const std::string longPath(199, 'p');
    // Counterpart to the case with 200 characters above: together they fix the limit exactly.
    WriteTextFile("long.txt", "A\n2\n1\n" + longPath + "\n2\n2\n");
    Node tree;
    ASSERT_TRUE(tree.LoadFromFile("long.txt"));
    EXPECT_EQ(2, tree.Get(longPath).GetInt());
}

TEST(NodeFileTest, AValueLineForASubTreeFreesIt)
{
    WriteTextFile("flat.txt", "A\n2\n5\n");
    Node tree;
    // Makes A a sub-tree first, so that the integer from the file has to replace it.
    tree.Get("A/B") = NodeValue(1);
    ASSERT_TRUE(tree.LoadFromFile("flat.txt"));
    EXPECT_EQ(5, tree.Get("A").GetInt());
    // Each load replaces a fresh sub-tree A; what it replaces must not stay behind.
    const long before = LiveAllocations();
    // The count was taken with A holding the integer 5, and each round ends in that same state.
    // Any difference is therefore memory that a replaced sub-tree left behind.
    for (int load = 0; load < 20; ++load)
    {
        tree.Get("A") = NodeValue(new Node);
        // The long text needs its own heap block, so a string that is not freed would be counted
        // as well as the nodes.
        tree.Get("A/B/C") = NodeValue(std::string("a text longer than any short-string buffer"));
        ASSERT_TRUE(tree.LoadFromFile("flat.txt"));
    }
    EXPECT_EQ(before, LiveAllocations());
    EXPECT_EQ(5, tree.Get("A").GetInt());
}

// A load that cannot open its file leaves the defaults alone, and saving into a folder that does
// not exist reports failure.
TEST(NodeFileTest, LoadingAMissingFileFails)
{
    Node tree;
    tree.Get("Default") = NodeValue(1);
    EXPECT_FALSE(tree.LoadFromFile("missing.txt"));
    EXPECT_EQ(1u, tree.m_Entries.size());
    EXPECT_FALSE(tree.SaveToFile("no such folder\\tree.txt"));
}
