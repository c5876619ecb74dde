// Run-time library loading that never follows the DLL search order: system
// libraries come from the system folder, the program's optional libraries from
// its own folder, each by full path. Call RestrictLibrarySearch first in WinMain.
#pragma once

#include <windows.h>

#include <string>

// Takes the current folder out of the library search and, where the system has
// SetDefaultDllDirectories, limits the default search to the system folder and the
// program's folder. Safe to call more than once.
void RestrictLibrarySearch();

// The system folder joined with a file name ("C:\\windows\\system32\\ddraw.dll");
// empty when the folder cannot be read or the path would not fit MAX_PATH.
std::string GetSystemLibraryPath(const char* fileName);

// The folder of the running program joined with a file name; empty on failure.
std::string GetProgramLibraryPath(const char* fileName);

// LoadLibraryA of the file in the system folder; null when it is not there.
// The name must be a plain file name: a name with a path or a drive is refused.
HMODULE LoadSystemLibrary(const char* fileName);

// LoadLibraryA of the file in the program's own folder; null when it is not there.
HMODULE LoadProgramLibrary(const char* fileName);
