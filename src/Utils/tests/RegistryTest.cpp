/*
 * Tests the registry helpers against the real HKEY_LOCAL_MACHINE hive, so the test program needs
 * the right to write there. WriteRaw and ReadRaw call the Windows API directly: they plant data of
 * a chosen type and length, and look at stored bytes without going through the helper under test.
 * The fixture clears both registry views before and after each of its tests, which is why these
 * may take NEW_KEY and the RegistryTest values to be absent at the start.
 */
#include <Engine/Utils/Registry.h>

#include "RegistryHook.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The real keys; the tests touch only values and sub-keys whose names start with "RegistryTest".
const char QUARRYDYNE_KEY[] = "Software\\Quarrydyne";
const char PRODUCT_KEY[] = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
// Two levels that are absent once the fixture has cleaned up. Removing RegistryTestNew takes
// Deeper and its values along, so values stored here need no name prefix.
const char NEW_KEY[] = "Software\\Quarrydyne\\Veskarond 3D Screensaver\\RegistryTestNew\\Deeper";

// Picks the 64-bit view for a 32-bit program on 64-bit Windows, whose access to
// HKEY_LOCAL_MACHINE\Software is otherwise redirected. 32-bit Windows has one view and needs no
// flag.
REGSAM View()
{
    return IsWow64() ? KEY_WOW64_64KEY : 0;
}

// Creates the key if needed. A failed ASSERT leaves only this helper, not the calling test, which
// then runs on.
void WriteRaw(const char* keyPath, const char* name, DWORD type, const void* data, DWORD size, REGSAM view = View())
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                                             &key, nullptr));
    // The size goes through untouched, so a test can store a text without terminator or a
    // REG_DWORD of 2 or 8 bytes.
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(key);
}

void WriteRawText(const char* keyPath, const char* name, DWORD type, const std::string& data)
{
    // size() counts inner zeros, so "abc\0" built with length 4 is stored as 4 bytes.
    WriteRaw(keyPath, name, type, data.data(), static_cast<DWORD>(data.size()));
}

// Fetches type and bytes in two queries, the first for the size. Returns false for a missing key
// or value, and data then keeps its content.
bool ReadRaw(const char* keyPath, const char* name, std::string& data, DWORD& type, REGSAM view = View())
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS)
    {
        // The extra byte keeps the buffer from being empty for a value of size 0; a null data
        // pointer would ask for the size only.
        std::vector<char> buffer(size + 1);
        result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
        // Copies by length, so stored zeros and a terminator stay visible to the caller.
        data.assign(buffer.data(), size);
    }
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

void RemoveTestValues(const char* keyPath, REGSAM view)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ | KEY_SET_VALUE | DELETE | view, &key) != ERROR_SUCCESS)
        return;
    // Names are collected first, since deleting during the enumeration would shift the indexes and
    // skip values.
    std::vector<std::string> values;
    // Room for the longest value name, 16383 characters, and its terminator.
    char name[16384];
    for (DWORD index = 0;; ++index)
    {
        // The call overwrites length with the length of the name found, so it is set again for
        // each value.
        DWORD length = sizeof(name);
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // A backward search from position 0 can match only at the start, which makes this a prefix
        // test.
        if (std::string(name).rfind("RegistryTest", 0) == 0)
            values.push_back(name);
    }
    for (const std::string& value : values)
        RegDeleteValueA(key, value.c_str());
    // The result is ignored, because a sub-key that is not there needs no removal.
    RegDeleteTreeA(key, "RegistryTestNew");
    RegCloseKey(key);
}

class RegistryTest : public ::testing::Test
{
protected:
    static void RemoveAll()
    {
        // View 0 is the process's own. Both are cleaned because the tests write to either one;
        // where they are the same, the second pass finds nothing left.
        for (REGSAM view : {REGSAM(0), REGSAM(KEY_WOW64_64KEY)})
        {
            RemoveTestValues(QUARRYDYNE_KEY, view);
            RemoveTestValues(PRODUCT_KEY, view);
        }
    }
    // Cleaning up front also removes what an aborted run left behind.
    void SetUp() override { RemoveAll(); }
    void TearDown() override { RemoveAll(); }
};
}

TEST(IsWow64Test, AgreesWithTheNativeProcessorArchitecture)
{
    // A 32-bit process sees a 32-bit processor unless it runs on 64-bit Windows.
    SYSTEM_INFO info;
    // Reports the real processor even under WOW64, where GetSystemInfo would describe an x86 one.
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL, IsWow64());
    EXPECT_EQ(IsWow64() ? static_cast<REGSAM>(KEY_WOW64_64KEY) : 0, RegistryViewFlag(true));
    EXPECT_EQ(0u, RegistryViewFlag(false));
}

TEST_F(RegistryTest, WrittenTextsHaveNoTerminatingZeroAndReadBackExactly)
{
    const std::string texts[] = {"3: en", "C:\\Program Files\\Quarrydyne", std::string(5000, 'w'), "x"};
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text.substr(0, 40));
        // A new recorder for each text starts without calls, so m_Calls[0] is this very write. The
        // import slot is restored at the end of the round.
        CRegSetValueRecorder recorder;
        ASSERT_TRUE(recorder.IsInstalled());
        ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "RegistryTestText", text, true));
        ASSERT_EQ(1u, recorder.m_Calls.size());
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), recorder.m_Calls[0].type);
        EXPECT_EQ(text, recorder.m_Calls[0].data);  // same bytes, no terminating zero
        std::string raw;
        DWORD type = 0;
        ASSERT_TRUE(ReadRaw(PRODUCT_KEY, "RegistryTestText", raw, type));
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
        EXPECT_TRUE(IsStoredText(raw, text));

        // The old content shows that the read replaces the string instead of appending to it.
        std::string read = "old content";
        EXPECT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "RegistryTestText", read, true));
        EXPECT_EQ(text, read);
    }
}

TEST_F(RegistryTest, WriteCreatesTheKey)
{
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, NEW_KEY, "Value", "v", true));
    std::string read;
    EXPECT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, NEW_KEY, "Value", read, true));
    EXPECT_EQ("v", read);
}

TEST_F(RegistryTest, ReadStringAcceptsOnlyRegSzAndStopsAtTheFirstZero)
{
    struct Case
    {
        const char* name;
        DWORD type;
        std::string data;
        HRESULT result;
        std::string expected;
    };
    // Explicit lengths keep the zeros at which a plain literal would end. The 5 bytes "ab\0cd"
    // read as "ab" and a lone zero gives an empty text, but a value of 0 bytes succeeds and leaves
    // the output alone.
    const Case cases[] = {
        {"RegistryTestPlain", REG_SZ, "abc", S_OK, "abc"},
        {"RegistryTestTerminated", REG_SZ, std::string("abc\0", 4), S_OK, "abc"},
        {"RegistryTestInnerZero", REG_SZ, std::string("ab\0cd", 5), S_OK, "ab"},
        {"RegistryTestOnlyZero", REG_SZ, std::string("\0", 1), S_OK, ""},
        {"RegistryTestEmpty", REG_SZ, "", S_OK, "unchanged"},
        {"RegistryTestExpand", REG_EXPAND_SZ, std::string("%TEMP%\0", 7), E_FAIL, "unchanged"},
        {"RegistryTestDword", REG_DWORD, std::string("\1\0\0\0", 4), E_FAIL, "unchanged"},
        {"RegistryTestBinary", REG_BINARY, "abc", E_FAIL, "unchanged"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteRawText(PRODUCT_KEY, c.name, c.type, c.data);
        std::string read = "unchanged";
        EXPECT_EQ(c.result, ReadRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, c.name, read, true));
        EXPECT_EQ(c.expected, read);
    }
    std::string read = "unchanged";
    EXPECT_EQ(E_FAIL, ReadRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "RegistryTestMissing", read, true));
    EXPECT_EQ(E_FAIL, ReadRegistryString(HKEY_LOCAL_MACHINE, NEW_KEY, "Value", read, true));
    EXPECT_EQ("unchanged", read);
}

TEST_F(RegistryTest, ReadDwordAcceptsOnlyFourByteDwords)
{
    const DWORD value = 0x12345678;
    WriteRaw(QUARRYDYNE_KEY, "RegistryTestDword", REG_DWORD, &value, sizeof(value));
    DWORD read = 0;
    EXPECT_EQ(S_OK, ReadRegistryDword(QUARRYDYNE_KEY, "RegistryTestDword", read));
    EXPECT_EQ(value, read);

    // Eight bytes of REG_DWORD data must not be copied into the four-byte output.
    const DWORD longData[2] = {1, 2};
    WriteRaw(QUARRYDYNE_KEY, "RegistryTestLongDword", REG_DWORD, longData, sizeof(longData));
    // Only the first two bytes of longData are stored, too few for a DWORD.
    WriteRaw(QUARRYDYNE_KEY, "RegistryTestShortDword", REG_DWORD, longData, 2);
    WriteRawText(QUARRYDYNE_KEY, "RegistryTestText", REG_SZ, "1");
    for (const char* name : {"RegistryTestLongDword", "RegistryTestShortDword", "RegistryTestText", "RegistryTestMissing"})
    {
        SCOPED_TRACE(name);
        // The reader gets the first element; the second would show a write past four bytes.
        DWORD guarded[2] = {7, 7};
        EXPECT_EQ(E_FAIL, ReadRegistryDword(QUARRYDYNE_KEY, name, guarded[0]));
        EXPECT_EQ(7u, guarded[0]);
        EXPECT_EQ(7u, guarded[1]);
    }
    EXPECT_EQ(E_FAIL, ReadRegistryDword(NEW_KEY, "RegistryTestDword", read));
}

TEST_F(RegistryTest, DeleteRemovesAValueAndFailsForAMissingOne)
{
    // Written in the process's own view, which is the one the delete acts on.
    const std::string text = "x";
    WriteRaw(PRODUCT_KEY, "RegistryTestDelete", REG_SZ, text.data(), 1, 0);
    EXPECT_EQ(S_OK, DeleteRegistryValue(PRODUCT_KEY, "RegistryTestDelete"));
    std::string raw;
    DWORD type = 0;
    EXPECT_FALSE(ReadRaw(PRODUCT_KEY, "RegistryTestDelete", raw, type, 0));
    EXPECT_EQ(E_FAIL, DeleteRegistryValue(PRODUCT_KEY, "RegistryTestDelete"));
    EXPECT_EQ(E_FAIL, DeleteRegistryValue(NEW_KEY, "Value"));
}

TEST_F(RegistryTest, AFailedWriteReturnsEFail)
{
    // Value names are limited to 16383 characters, key names to 255 a level.
    const std::string longName(20000, 'n');
    EXPECT_EQ(E_FAIL, WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, longName, "x", true));
    // The overlong level sits under RegistryTestNew, so whatever part of the path gets created is
    // removed by the cleanup.
    const std::string longKey = std::string(PRODUCT_KEY) + "\\RegistryTestNew\\" + std::string(400, 'k');
    EXPECT_EQ(E_FAIL, WriteRegistryString(HKEY_LOCAL_MACHINE, longKey, "Value", "x", true));
}

TEST_F(RegistryTest, On64BitWindowsTheViewsAreSeparate)
{
    if (!IsWow64())
        GTEST_SKIP() << "32-bit Windows has one registry view";
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "RegistryTestView", "64", true));
    std::string read = "unchanged";
    // The last argument selects the view: false reads the process's own, where the value just
    // written does not exist.
    EXPECT_EQ(E_FAIL, ReadRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "RegistryTestView", read, false));
    EXPECT_EQ("unchanged", read);
    EXPECT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "RegistryTestView", read, true));
    EXPECT_EQ("64", read);

    // The DWORD reader always uses the 64-bit view; deleting uses the process's own view.
    const DWORD value = 64;
    WriteRaw(QUARRYDYNE_KEY, "RegistryTestView", REG_DWORD, &value, sizeof(value), KEY_WOW64_64KEY);
    DWORD readValue = 0;
    EXPECT_EQ(S_OK, ReadRegistryDword(QUARRYDYNE_KEY, "RegistryTestView", readValue));
    EXPECT_EQ(64u, readValue);
    // This value exists only in the 64-bit view, so the delete fails and TearDown has to remove
    // it.
    EXPECT_EQ(E_FAIL, DeleteRegistryValue(PRODUCT_KEY, "RegistryTestView"));
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "RegistryTestView32", "32", false));
    EXPECT_EQ(S_OK, DeleteRegistryValue(PRODUCT_KEY, "RegistryTestView32"));
}
