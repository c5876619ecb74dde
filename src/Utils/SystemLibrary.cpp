/*
 * Loads libraries by full path from the Windows system folder or from the program's own folder,
 * and narrows the process-wide search for other loads. The path functions return an empty string
 * on failure, which the load functions turn into a null handle without searching elsewhere.
 * RestrictLibrarySearch affects only loads that come after it, so it belongs at program start.
 */
#include <Engine/Utils/SystemLibrary.h>

#include <cstring>

namespace
{
bool IsPlainFileName(const char* fileName)
{
    // Separators and colons are refused, so a name such as "..\x.dll" or "C:x.dll" cannot lead out
    // of the chosen folder.
    return fileName && *fileName && !std::strpbrk(fileName, "\\/:");
}

std::string JoinPath(const char* folder, size_t folderLength, const char* fileName)
{
    if (!IsPlainFileName(fileName) || folderLength == 0)
        return std::string();
    std::string path(folder, folderLength);
    if (path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += fileName;
    // A path of MAX_PATH characters leaves no room for the closing zero and counts as a failure.
    return path.size() < MAX_PATH ? path : std::string();
}

HMODULE LoadByFullPath(const std::string& path)
{
    if (path.empty())
        return nullptr;
    // The altered search order makes the library's own dependencies resolve from
    // its folder, not from the current one.
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
}

void RestrictLibrarySearch()
{
    SetDllDirectoryA("");
    using SetDefaultFunction = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Looked up at run time, because a direct import would keep the program from starting where
    // the function does not exist.
    const auto setDefault = kernel ? reinterpret_cast<SetDefaultFunction>(reinterpret_cast<void*>(
                                         GetProcAddress(kernel, "SetDefaultDllDirectories")))
                                   : nullptr;
    // Missing on Windows 7 without its update: the empty DLL directory alone then
    // keeps the current folder out.
    if (setDefault)
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

std::string GetSystemLibraryPath(const char* fileName)
{
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    return JoinPath(folder, length, fileName);
}

std::string GetProgramLibraryPath(const char* fileName)
{
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    // A result equal to the buffer size means that the path was cut off, so it is not used.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    const char* slash = std::strrchr(program, '\\');
    const char* other = std::strrchr(program, '/');
    if (other > slash)
        slash = other;
    if (!slash)
        return std::string();
    // The folder is passed without its slash, and JoinPath puts one back: "C:\app.exe" gives "C:",
    // and "x.dll" then becomes "C:\x.dll".
    return JoinPath(program, static_cast<size_t>(slash - program), fileName);
}

HMODULE LoadSystemLibrary(const char* fileName)
{
    return LoadByFullPath(GetSystemLibraryPath(fileName));
}

HMODULE LoadProgramLibrary(const char* fileName)
{
    return LoadByFullPath(GetProgramLibraryPath(fileName));
}
