// Where the readers find a sound: the program's own type-10 (RT_RCDATA) resource, by number
// when one is given, else by name (without regard to case); null means the name is a file.
#pragma once

#include <windows.h>

#include <string>

HRSRC FindSoundResource(DWORD resourceId, const std::string& name);
