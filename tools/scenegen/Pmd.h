// The source assets' model files (PMD, versions 1 to 4): vertices with their bone weights in the
// rest pose, triangles, the rest pose of the bones and the prop points where other models attach.
// Positions are the source's own: y up, right-handed, rest states in model space.
#pragma once

#include "Math.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scenegen
{
const uint8_t PMD_NO_BONE = 0xFF;

struct PmdVertex
{
    Vec3 position, normal;
    std::vector<Vec2> uvs;          // one or more sets
    uint8_t bones[4] = {PMD_NO_BONE, PMD_NO_BONE, PMD_NO_BONE, PMD_NO_BONE};
    float weights[4] = {0, 0, 0, 0};
};

struct PmdPropPoint
{
    std::string name;
    RigidTransform offset;          // relative to its bone's rest state (to the model without a bone)
    uint8_t bone = PMD_NO_BONE;
};

struct PmdModel
{
    uint32_t version = 0;
    std::vector<PmdVertex> vertices;
    std::vector<uint16_t> indices;  // triangles, three each
    std::vector<RigidTransform> restPose;   // model-space state of each bone
    std::vector<PmdPropPoint> propPoints;

    const PmdPropPoint* FindPropPoint(const std::string& name) const;
};

// False with a reason when the bytes are not a PMD file we read or a count or index is out of range.
bool ReadPmd(const std::vector<uint8_t>& bytes, PmdModel& model, std::string& error);
}
