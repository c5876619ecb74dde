// How GetGlobalTimer picks the source of the real-time global clock; the
// frequency query is a parameter so that both choices can be exercised.
#pragma once

#include <Engine/Utils/Timer.h>

#include <windows.h>

using QueryFrequencyFunction = BOOL(WINAPI*)(LARGE_INTEGER*);

// A CGlobalRealTimer over CQueryPerformanceTimer when queryFrequency succeeds,
// otherwise over CMultimediaTimer. Nothing is logged either way.
CTimer* CreateGlobalRealTimer(QueryFrequencyFunction queryFrequency);
