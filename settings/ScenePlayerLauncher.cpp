/*
 * Finds the scene player's executable, runs it and waits for its end. LaunchScenePlayer asks
 * FindProductFile, which returns the first existing path from GetProductFileCandidates; sources
 * that yield no folder add no candidate. The working folder is chosen separately from registry
 * values, so it can differ from the folder the player was found in. Failures are shown through the
 * message-box function passed in.
 */
#include "ScenePlayerLauncher.h"

#include <Engine/Utils/Localization.h>
#include <Engine/Utils/Registry.h>

#include <shlobj.h>

#include <cstdio>

namespace
{
const char* const UNINSTALL_ROOT = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The installer's keys: one for the screen saver alone, one for the bundle with the wallpaper.
std::string UninstallKey()
{
    return std::string(UNINSTALL_ROOT) + PRODUCT_NAME + "_is1";
}

std::string UninstallWallpaperKey()
{
    return std::string(UNINSTALL_ROOT) + PRODUCT_NAME + " and Animated Wallpaper_is1";
}

// Empty when the key or the text value is missing.
std::string ReadValue(const std::string& keyPath, const char* valueName, bool bUse64BitView)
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
    // When the path does not fit, the call returns the buffer size, so a length of MAX_PATH means
    // a cut path and is treated as a failure.
    return length && length < MAX_PATH ? std::string(path, length) : std::string();
}
}

std::vector<std::string> GetProductFileCandidates(const char* fileName)
{
    std::vector<std::string> candidates;
    // Without the program's own folder the bare name would be looked for in the current one.
    const std::string ownFolder = GetFolderOfPath(ModulePath());
    if (!ownFolder.empty())
        candidates.push_back(ownFolder + fileName);
    // The values are taken as they are: a trailing backslash gives a doubled one, which
    // the file system accepts.
    const std::string appPath = ReadValue(SETTINGS_KEY, "AppPath", true);
    if (!appPath.empty())
        candidates.push_back(appPath + "\\" + fileName);
    for (const std::string& key : {UninstallKey(), UninstallWallpaperKey()})
    {
        const std::string location = ReadValue(key, "InstallLocation", false);
        if (!location.empty())
            candidates.push_back(location + "\\" + fileName);
    }
    char programFiles[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles)))
        candidates.push_back(std::string(programFiles) + "\\" + PRODUCT_NAME + "\\" + fileName);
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
    // For "C:\App\x.exe" the last backslash is at 6, and the first 7 characters give "C:\App\".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void LaunchScenePlayer(MessageBoxFunction pfnMessageBox)
{
    const std::string path = FindProductFile(SCENE_PLAYER_FILE);
    // Also covers a search without a result, since Exists is false for the empty string.
    if (!Exists(path))
    {
        ShowErrorMessage(nullptr, Translate("Can't find the main file! Please reinstall screensaver."), pfnMessageBox);
        return;
    }

    std::string folder = ReadValue(SETTINGS_KEY, "AppPath", true);
    if (folder.empty())
        folder = ReadValue(UninstallKey(), "InstallLocation", true);
    if (folder.empty())
        folder = GetFolderOfPath(path);

    // The quotes keep a path with spaces in one piece. With no application name given,
    // CreateProcess would otherwise try "C:\Program.exe" first for a path under "C:\Program
    // Files".
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // The command line parameter is not const, hence the pointer into a modifiable string. A
    // working folder that does not exist makes the start fail and leads to the message below.
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process))
    {
        // Read at once, before Translate or another call can overwrite the thread's last error.
        const DWORD error = GetLastError();
        const std::string format =
            Translate("Can't start the screensaver! Error code: %u. Please try to restart your computer.");
        char text[1024];
        // A translation has to keep %u as its only conversion, because exactly one argument is
        // passed. Text beyond 1023 characters is cut off.
        std::snprintf(text, sizeof(text), format.c_str(), static_cast<unsigned>(error));
        ShowErrorMessage(nullptr, text, pfnMessageBox);
        return;
    }
    // The process handle must stay open for the wait. Both handles belong to this function
    // afterwards, and a start that failed leaves none to close.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
