// Registry chores of the screen-saver tests: the product key of the test screen saver and the
// shared "Software\Quarrydyne" values, in the 64-bit view the programs read.
#pragma once

#include <Engine/Utils/Registry.h>

#include <windows.h>

#include <string>

namespace ScreensaverTestRegistry
{
const char* const QUARRYDYNE_KEY = "Software\\Quarrydyne";
const char* const TITLE = "Veskarond Test 3D Screensaver";

inline std::string ProductKey()
{
    return std::string(QUARRYDYNE_KEY) + "\\" + TITLE;
}

// Removes the whole product key (settings, "Language" ...).
inline void DeleteProductKey()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, 0, KEY_ALL_ACCESS | RegistryViewFlag(true), &key) ==
        ERROR_SUCCESS)
    {
        RegDeleteTreeA(key, TITLE);
        RegCloseKey(key);
    }
}

inline void SetValue(const std::string& keyPath, const std::string& name, const std::string& text)
{
    WriteRegistryString(HKEY_LOCAL_MACHINE, keyPath, name, text, true);
}

inline void DeleteValue(const std::string& keyPath, const std::string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_SET_VALUE | RegistryViewFlag(true), &key) ==
        ERROR_SUCCESS)
    {
        RegDeleteValueA(key, name.c_str());
        RegCloseKey(key);
    }
}
}
