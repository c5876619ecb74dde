// Force-included before every source of the engine libraries (engine_library in
// EngineTargets.cmake): calls that engine code must not make. Time has one owner, the frame
// clock; a wait goes through PreciseSleep (Engine/Utils/PreciseSleep.h), whose own source is
// the one exemption.
#pragma once

#ifdef __cplusplus
#include <windef.h>
#include <winbase.h>
#ifndef ENGINE_PRECISE_SLEEP_SOURCE
// Marked and made errors rather than poisoned: third-party headers (Boost's spin locks) name
// Sleep, and being system headers they are not reported, while every use in engine code is.
extern "C" __declspec(dllimport) void WINAPI Sleep(DWORD)
    __attribute__((deprecated("engine code waits through PreciseSleep (Engine/Utils/PreciseSleep.h)")));
extern "C" __declspec(dllimport) DWORD WINAPI SleepEx(DWORD, WINBOOL)
    __attribute__((deprecated("engine code waits through PreciseSleep (Engine/Utils/PreciseSleep.h)")));
// This also makes any other deprecated call in engine code an error.
#pragma GCC diagnostic error "-Wdeprecated-declarations"
#endif
#endif
