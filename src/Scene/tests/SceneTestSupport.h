// Helpers of the scene tests: the fixed-step global clock that a test sets to exact times,
// the log written since a point, and pack object properties with chosen frame times.
#pragma once

#include <Engine/Scene/Scene.pb.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Timer.h>

#include "TestLog.h"

#include <d3dx9math.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every clock of the test program runs on the debug clock; set up before any clock is made.
class CDebugClockEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { g_nDebugTimerMode = 1; }
};

// Puts the global clock at a time (seconds that a float holds exactly, for exact results).
inline void SetClock(float seconds) { GetGlobalTimer()->SetTime(seconds); }

inline void SetMatrixValues(ScenePack::Matrix& message, const D3DXMATRIX& matrix)
{
    message.clear_values();
    for (int i = 0; i < 16; ++i)
        message.add_values(static_cast<const float*>(matrix)[i]);
}

// Properties with one frame per time; frame i is a translation by (10 i, 0, 0), so the x
// of the local matrix tells which frames a pose blends.
inline ScenePack::ObjectProperties Properties(const std::string& name, const std::vector<int>& times,
                                              unsigned animationEnd)
{
    ScenePack::ObjectProperties properties;
    properties.set_name(name);
    properties.set_animtimeend(static_cast<int32_t>(animationEnd));
    for (size_t i = 0; i < times.size(); ++i)
    {
        ScenePack::MatrixFrame& frame = *properties.add_matrixframe();
        frame.set_time(times[i]);
        D3DXMATRIX translation;
        D3DXMatrixTranslation(&translation, 10.0f * float(i), 0, 0);
        SetMatrixValues(*frame.mutable_matrix(), translation);
    }
    return properties;
}
