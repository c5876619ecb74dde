// The animation clips of a unit figure on its one time line: source clips turned into local bone
// poses, fitted to the frame ranges the unit scripts play (a cycle stretched or squeezed to the
// range, or a stretch cut out of a longer clip and closed into a loop), with the gaps between the
// ranges filled. Frames are 1/30 s apart, as in the source clips and the scene packs.
#pragma once

#include "Psa.h"
#include "Skeleton.h"

#include <string>
#include <vector>

namespace scenegen
{
// The placement of every bone relative to its parent bone (the model for a root).
using Pose = std::vector<RigidTransform>;

Pose LocalPose(const std::vector<RigidTransform>& modelSpace, const Skeleton& skeleton);
std::vector<RigidTransform> ModelPose(const Pose& local, const Skeleton& skeleton);
Pose BlendPoses(const Pose& a, const Pose& b, float t);
// The largest difference between two poses: translation in the source's units plus rotation in
// radians, over all bones.
float PoseDistance(const Pose& a, const Pose& b);

enum class ClipFit
{
    Cycle,     // a looping clip resampled to fill the range (repeated when it is much shorter)
    Excerpt,   // frames cut out at the source's own speed, faded into a boundary pose at both ends
};

struct ClipRange
{
    std::string name;           // "Walk", "Stand", ...
    int first = 0, last = 0;    // frames of the time line, both played
    const PsaClip* clip = nullptr;
    ClipFit fit = ClipFit::Cycle;
    float sourceStart = 0;      // Excerpt: first source frame; Cycle: the phase, in source frames
    // Excerpt: the pose both ends fade into; empty: the excerpt's own first pose.
    Pose boundary;
};

struct ClipReport
{
    std::string name;
    int first = 0, last = 0;
    int sourceFrames = 0;
    float sourcePeriod = 0;     // Cycle: the source's loop length in frames
    int repeats = 1;
    float closingError = 0;     // PoseDistance between the range's first and last frame
};

// Local poses of every source frame, in the figure's skeleton (the clip must have its bone count).
std::vector<Pose> ClipPoses(const PsaClip& clip, const Skeleton& skeleton);

// The time line of frames 0 .. lastFrame with every range filled; frames between ranges blend
// from the end of one to the start of the next. A later range overwrites a shared frame.
std::vector<Pose> BuildTimeline(const std::vector<ClipRange>& ranges, int lastFrame, const Skeleton& skeleton,
                                std::vector<ClipReport>* reports);

// The source period of a looping clip: its frame count, or one less when its last frame repeats
// its first.
float CyclePeriod(const std::vector<Pose>& poses);
// A looping clip at a fractional frame, wrapping over its period.
Pose SampleCycle(const std::vector<Pose>& poses, float period, float frame);
}
