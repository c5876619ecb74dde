// A test program's environment for drawing with the engine's own loaders: the fixed-step debug
// clock, and the graphics services that load textures from the storage (the framework installs
// them in the program). Register it once per program:
//     const auto* const s_pClock = ::testing::AddGlobalTestEnvironment(new CGraphicsClockEnvironment);
#pragma once

#include <Engine/Graphics/EngineGraphicsServices.h>
#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

class CGraphicsClockEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_nDebugTimerMode = 1;
        CEngineGraphicsServices::Install();
    }
    void TearDown() override { CEngineGraphicsServices::Uninstall(); }
};
