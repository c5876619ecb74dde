/*
 * Turns animation clips into one timeline of parent-relative poses, one per frame. BuildTimeline
 * converts each clip with ClipPoses, then fills its range either by looping the clip a whole
 * number of times or by cutting out a stretch with faded ends. Frames that no range covers are
 * blended from their neighbours afterwards, so the gap pass must follow all the fills. Blending
 * works on local poses; ModelPose turns a result back into model space.
 */
#include "UnitClips.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace scenegen
{
namespace
{
// Clips whose last pose lies this close to the first repeat it.
const float CLOSED_CLIP = 0.02f;
const int EXCERPT_FADE_FRAMES = 8;

// Angle in radians between two unit quaternions. The absolute value is needed because q and -q are
// the same rotation, and the cap at 1 keeps rounding from making acos return NaN.
float RotationAngle(const Quat& a, const Quat& b)
{
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2 * std::acos(std::min(1.0f, d));
}

// Needs at least one pose, since size() - 1 would wrap on an empty list.
Pose SampleClamped(const std::vector<Pose>& poses, float frame)
{
    const float last = float(poses.size() - 1);
    frame = std::clamp(frame, 0.0f, last);
    const size_t i = size_t(frame);
    if (i + 1 >= poses.size())
        return poses.back();
    return BlendPoses(poses[i], poses[i + 1], frame - float(i));
}

void FillCycle(const ClipRange& range, const std::vector<Pose>& poses, std::vector<Pose>& timeline,
               ClipReport& report)
{
    const float period = CyclePeriod(poses);
    const int length = range.last - range.first;
    // Rounding to whole repeats makes the range end on the phase it began with, at the cost of a
    // small speed change. With length 60 and period 25, 2.4 becomes 2 repeats, so each frame
    // advances 50/60 of a source frame.
    const int repeats = std::max(1, int(std::lround(float(length) / period)));
    report.sourcePeriod = period;
    report.repeats = repeats;
    for (int k = 0; k <= length; ++k)
    {
        const float source = range.sourceStart + float(k) * float(repeats) * period / float(length);
        timeline[size_t(range.first + k)] = SampleCycle(poses, period, source);
    }
}

void FillExcerpt(const ClipRange& range, const std::vector<Pose>& poses, std::vector<Pose>& timeline)
{
    const int length = range.last - range.first;
    // The upper bound is negative if the clip is shorter than the range; BuildTimeline sends such
    // clips to FillCycle instead.
    const float start = std::clamp(range.sourceStart, 0.0f, float(poses.size() - 1 - length));
    const Pose boundary = range.boundary.empty() ? SampleClamped(poses, start) : range.boundary;
    // A quarter of the length at most, so the two fades can't overlap: length 20 gives 5 frames,
    // length 40 gives 8. The minimum of 1 avoids dividing by zero.
    const int fade = std::max(1, std::min(EXCERPT_FADE_FRAMES, length / 4));
    for (int k = 0; k <= length; ++k)
    {
        Pose pose = SampleClamped(poses, start + float(k));
        if (k < fade)
            pose = BlendPoses(boundary, pose, float(k) / float(fade));
        else if (k > length - fade)
            pose = BlendPoses(pose, boundary, float(k - (length - fade)) / float(fade));
        timeline[size_t(range.first + k)] = std::move(pose);
    }
}
}

Pose LocalPose(const std::vector<RigidTransform>& modelSpace, const Skeleton& skeleton)
{
    Pose local(modelSpace.size());
    for (size_t b = 0; b < modelSpace.size(); ++b)
    {
        const int parent = skeleton.bones[b].parent;
        local[b] = parent < 0 ? modelSpace[b] : Then(modelSpace[b], Inverse(modelSpace[size_t(parent)]));
    }
    return local;
}

std::vector<RigidTransform> ModelPose(const Pose& local, const Skeleton& skeleton)
{
    // Parents come before their children in the skeleton's order.
    std::vector<RigidTransform> model(local.size());
    for (size_t b = 0; b < local.size(); ++b)
    {
        const int parent = skeleton.bones[b].parent;
        model[b] = parent < 0 ? local[b] : Then(local[b], model[size_t(parent)]);
    }
    return model;
}

Pose BlendPoses(const Pose& a, const Pose& b, float t)
{
    Pose out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = Blend(a[i], b[i], t);
    return out;
}

// Largest difference over the bones, adding translation distance to rotation angle in radians, so
// one stray bone is enough to make poses count as different.
float PoseDistance(const Pose& a, const Pose& b)
{
    float worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, Length(a[i].translation - b[i].translation) + RotationAngle(a[i].rotation, b[i].rotation));
    return worst;
}

std::vector<Pose> ClipPoses(const PsaClip& clip, const Skeleton& skeleton)
{
    if (clip.boneCount != skeleton.bones.size())
        throw std::runtime_error("clip of " + std::to_string(clip.boneCount) + " bones for a skeleton of " +
                                 std::to_string(skeleton.bones.size()));
    std::vector<Pose> poses;
    poses.reserve(clip.frames.size());
    for (const std::vector<RigidTransform>& frame : clip.frames)
        poses.push_back(LocalPose(frame, skeleton));
    return poses;
}

// A closed clip of 31 poses has period 30, as its last pose duplicates the first. An open one has
// period 31, the extra step blending the last pose back to the first.
float CyclePeriod(const std::vector<Pose>& poses)
{
    if (poses.size() > 2 && PoseDistance(poses.front(), poses.back()) < CLOSED_CLIP)
        return float(poses.size() - 1);
    return float(poses.size());
}

Pose SampleCycle(const std::vector<Pose>& poses, float period, float frame)
{
    frame = std::fmod(frame, period);
    // fmod keeps the sign of its input, so a negative start is moved up into the period.
    if (frame < 0)
        frame += period;
    const int count = int(period);
    // Adding the period to a tiny negative frame can round to the period itself, which would index
    // one past the last pose.
    const int i = std::min(int(frame), count - 1);
    const int j = (i + 1) % count;
    return BlendPoses(poses[size_t(i)], poses[size_t(j)], frame - float(i));
}

std::vector<Pose> BuildTimeline(const std::vector<ClipRange>& ranges, int lastFrame, const Skeleton& skeleton,
                                std::vector<ClipReport>* reports)
{
    std::vector<Pose> timeline(size_t(lastFrame + 1));
    std::vector<bool> filled(timeline.size(), false);
    for (const ClipRange& range : ranges)
    {
        if (!range.clip || range.first < 0 || range.last > lastFrame || range.last <= range.first)
            throw std::runtime_error("bad clip range " + range.name);
        const std::vector<Pose> poses = ClipPoses(*range.clip, skeleton);
        ClipReport report;
        report.name = range.name;
        report.first = range.first;
        report.last = range.last;
        report.sourceFrames = int(poses.size());
        // An excerpt too short for its range is looped instead: 31 poses span 30 steps, so a range
        // of 31 steps cycles.
        const bool cycle = range.fit == ClipFit::Cycle || int(poses.size()) - 1 < range.last - range.first;
        if (cycle)
            FillCycle(range, poses, timeline, report);
        else
            FillExcerpt(range, poses, timeline);
        for (int f = range.first; f <= range.last; ++f)
            filled[size_t(f)] = true;
        if (reports)
            reports->push_back(report);
    }
    // Gaps: a blend from the frame before to the frame after (the scripts never play them).
    for (size_t f = 0; f < timeline.size(); ++f)
    {
        if (filled[f])
            continue;
        size_t next = f;
        while (next < timeline.size() && !filled[next])
            ++next;
        if (f == 0 && next == timeline.size())
            throw std::runtime_error("a time line without clips");
        // A gap at either end has just one filled neighbour, which then serves as both sides and
        // is held.
        const Pose& before = f > 0 ? timeline[f - 1] : timeline[next];
        const Pose& after = next < timeline.size() ? timeline[next] : timeline[f - 1];
        // The weights leave out 0 and 1, which belong to the neighbours: a gap of 3 frames gets
        // 1/4, 2/4 and 3/4.
        for (size_t g = f; g < next; ++g)
            timeline[g] = BlendPoses(before, after, float(g - f + 1) / float(next - f + 1));
        f = next;
    }
    // Measured last, because a later range that overlaps an earlier one overwrites its frames.
    if (reports)
        for (ClipReport& report : *reports)
            report.closingError =
                PoseDistance(timeline[size_t(report.first)], timeline[size_t(report.last)]);
    return timeline;
}
}
