// A test program's environment for drawing with the engine's own loaders: the fixed-step debug
// clock, and the graphics services that load textures from the storage (the framework installs
// them in the program). Register it once per program:
//     const auto* const s_pClock = ::testing::AddGlobalTestEnvironment(new CGraphicsClockEnvironment);
#pragma once

#include <Engine/Graphics/EngineGraphicsServices.h>

#include "DebugClockEnvironment.h"

class CGraphicsClockEnvironment : public CDebugClockEnvironment
{
public:
    void SetUp() override
    {
        CDebugClockEnvironment::SetUp();
        CEngineGraphicsServices::Install();
    }
    void TearDown() override { CEngineGraphicsServices::Uninstall(); }
};
