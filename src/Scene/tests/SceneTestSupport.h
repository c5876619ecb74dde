// Helpers of the scene tests: the global clock put at exact times (on the debug clock of
// DebugClockEnvironment.h), the log watch of TestLog.h, and pack object properties with chosen frame times.
#pragma once

#include <Engine/Scene/Scene.pb.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Timer.h>

#include "DebugClockEnvironment.h"
#include "TestLog.h"

#include <d3dx9math.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
