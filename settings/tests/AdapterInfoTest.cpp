// Which adapter's memory the defaults ask for, from the stored "CurMonitor" text.
#include "AdapterInfo.h"

#include "SettingsDlg.h"

#include <Engine/Utils/Registry.h>

#include <gtest/gtest.h>

namespace
{
struct CurMonitorCase
{
    const char* stored;
    unsigned adapterCount;
    unsigned expected;
};

const CurMonitorCase CUR_MONITOR_CASES[] = {
    {"2: 0", 1, 0},
    {"2: 1", 2, 1},
    {"2: 2", 3, 2},
    // Beyond the adapters, or below them: adapter 0.
    {"2: 7", 1, 0},
    {"2: 3", 3, 0},
    {"2: -1", 2, 0},
    {"2: 99999999999", 3, 0},
    // The number after the first two characters: blanks skipped, a sign read, digits up to the first other character.
    {"2:   1", 2, 1},
    {"2:+1", 2, 1},
    {"2: 1x", 2, 1},
    {"3: de", 2, 0},
    {"2:", 2, 0},
    // Too short to hold a number.
    {"2", 2, 0},
    {"", 2, 0},
    // No adapters: nothing to name.
    {"2: 0", 0, 0},
};

TEST(AdapterInfo, StoredMonitorNamesAnAdapterOrZero)
{
    for (const CurMonitorCase& c : CUR_MONITOR_CASES)
        EXPECT_EQ(c.expected, CurMonitorAdapter(c.stored, c.adapterCount))
            << '"' << c.stored << "\" of " << c.adapterCount;
}

// The machine's one adapter answers whatever monitor is stored.
TEST(AdapterInfo, VideoMemoryOfTheStoredMonitorOrAdapterZero)
{
    std::string saved;
    const bool bHadValue = SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, SETTINGS_KEY, "CurMonitor", saved, true));
    WriteRegistryString(HKEY_LOCAL_MACHINE, SETTINGS_KEY, "CurMonitor", "2: 0", true);
    const unsigned first = QueryAdapterInfo();
    WriteRegistryString(HKEY_LOCAL_MACHINE, SETTINGS_KEY, "CurMonitor", "2: 7", true);
    const unsigned beyond = QueryAdapterInfo();
    if (bHadValue)
        WriteRegistryString(HKEY_LOCAL_MACHINE, SETTINGS_KEY, "CurMonitor", saved, true);
    else
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, KEY_SET_VALUE | RegistryViewFlag(true), &key) ==
            ERROR_SUCCESS)
        {
            RegDeleteValueA(key, "CurMonitor");
            RegCloseKey(key);
        }
    }
    EXPECT_GT(first, 0u);
    EXPECT_EQ(first, beyond);
}
}
