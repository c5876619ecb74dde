// A test program's environment that puts every clock on the fixed-step debug clock, whose step
// a test sets as the frame time; it runs before any clock is made. Register it once per program:
//     const auto* const s_pClock = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);
#pragma once

#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

class CDebugClockEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { g_nDebugTimerMode = 1; }
};
