// A skeleton as the source assets define it (the "standard_skeleton" of a skeleton file): bone
// names and parents in document order, which is the order of the bone states in the model and
// animation files.
#pragma once

#include <string>
#include <vector>

namespace scenegen
{
struct SkeletonBone
{
    std::string name;
    int parent = -1;    // index of the parent bone; -1 for a root
};

struct Skeleton
{
    std::string id;
    std::vector<SkeletonBone> bones;

    int Find(const std::string& name) const;
    bool IsAncestor(int ancestor, int bone) const;   // also true for the bone itself
};

// The first standard skeleton of a skeleton file; false with a reason.
bool ReadSkeleton(const std::string& xmlText, Skeleton& skeleton, std::string& error);
}
