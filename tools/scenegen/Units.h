// The unit scene "Units.sss": the fifteen people, the six horses and donkeys and the four riders
// and drivers the unit scripts bring to life, converted from the source package's figures. Each
// figure is a root dummy over a skeleton of bone dummies and one skinned mesh, its clips laid on
// one time line at the frame ranges the scripts play; the donkey cart's wheel turns on its own.
#pragma once

#include "SceneModel.h"
#include "Sources.h"

#include <string>
#include <vector>

namespace scenegen
{
// What the conversion measured, for the tuning of the scripts and for the record.
struct UnitFigureReport
{
    std::string name;
    float scale = 0;            // scene units per source unit
    float height = 0;           // scene units, soles to the top
    float walkSpeed = 0;        // scene units a second the feet carry the figure at clip speed 1; 0: no walk
    size_t vertices = 0, triangles = 0, bones = 0;
    std::vector<std::string> notes;   // clip fits, phases, props left out
};

struct UnitsReport
{
    std::vector<UnitFigureReport> figures;
    float wheelRadius = 0;      // scene units
    std::string Text() const;
};

Scene BuildUnits(const Sources& sources, UnitsReport* report);

// The figures' frame step (30 frames a second) and the time of a frame as the packs store it.
inline int UnitFrameTime(int frame) { return frame * 100 / 3; }
}
