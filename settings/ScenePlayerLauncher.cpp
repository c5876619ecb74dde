#include "ScenePlayerLauncher.h"

#include <Engine/Utils/Localization.h>
#include <Engine/Utils/Registry.h>

#include <shlobj.h>

#include <cstdio>

const char* const SCENE_PLAYER_FILE = "Veskarond 3D Screensaver.exe";
const char* const PRODUCT_FOLDER = "Veskarond 3D Screensaver";

namespace
{
const char* const PRODUCT_KEY = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
const char* const UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                  "Veskarond 3D Screensaver_is1";
const char* const UNINSTALL_WALLPAPER_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                            "Veskarond 3D Screensaver and Animated Wallpaper_is1";

// Empty when the key or the text value is missing.
std::string ReadValue(const char* keyPath, const char* valueName, bool bUse64BitView)
{
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, valueName, text, bUse64BitView);
    return text;
}

bool Exists(const std::string& path)
{
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ModulePath()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length && length < MAX_PATH ? std::string(path, length) : std::string();
}
}

std::vector<std::string> GetProductFileCandidates(const char* fileName)
{
    std::vector<std::string> candidates;
    candidates.push_back(GetFolderOfPath(ModulePath()) + fileName);
    // The values are taken as they are: a trailing backslash gives a doubled one, which
    // the file system accepts.
    const std::string appPath = ReadValue(PRODUCT_KEY, "AppPath", true);
    if (!appPath.empty())
        candidates.push_back(appPath + "\\" + fileName);
    for (const char* key : {UNINSTALL_KEY, UNINSTALL_WALLPAPER_KEY})
    {
        const std::string location = ReadValue(key, "InstallLocation", false);
        if (!location.empty())
            candidates.push_back(location + "\\" + fileName);
    }
    char programFiles[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles)))
        candidates.push_back(std::string(programFiles) + "\\" + PRODUCT_FOLDER + "\\" + fileName);
    return candidates;
}

std::string FindProductFile(const char* fileName)
{
    for (const std::string& candidate : GetProductFileCandidates(fileName))
    {
        if (Exists(candidate))
            return candidate;
    }
    return std::string();
}

std::string GetFolderOfPath(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void LaunchScenePlayer(MessageBoxFunction pfnMessageBox)
{
    const std::string path = FindProductFile(SCENE_PLAYER_FILE);
    if (!Exists(path))
    {
        ShowErrorMessage(nullptr, Translate("Can't find the main file! Please reinstall screensaver."), pfnMessageBox);
        return;
    }

    std::string folder = ReadValue(PRODUCT_KEY, "AppPath", true);
    if (folder.empty())
        folder = ReadValue(UNINSTALL_KEY, "InstallLocation", true);
    if (folder.empty())
        folder = GetFolderOfPath(path);

    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process))
    {
        const DWORD error = GetLastError();
        const std::string format =
            Translate("Can't start the screensaver! Error code: %u. Please try to restart your computer.");
        char text[1024];
        std::snprintf(text, sizeof(text), format.c_str(), static_cast<unsigned>(error));
        ShowErrorMessage(nullptr, text, pfnMessageBox);
        return;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
