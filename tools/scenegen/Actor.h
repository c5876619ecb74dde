// The source assets' actor files: a model described as groups of variants (mesh, textures, props
// at prop points, colour), some kept in variant files of their own. Resolving an actor picks one
// variant per group, by name where asked, and follows its props down to their own actors.
#pragma once

#include "Math.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace scenegen
{
struct ResolvedActor;

struct ActorProp
{
    std::string attachPoint;        // a prop point of the model it hangs on
    std::vector<ResolvedActor> actor;   // exactly one: the prop's own resolution
    RigidTransform placement;       // where it sits in the point's frame (a pole slung on the back)
    bool placed = false;            // put there by the figure, not by the actor
};

struct ResolvedActor
{
    std::string file;                                // the actor file, under art/actors/
    std::string mesh;                                // under art/meshes/, as the actor names it
    std::map<std::string, std::string> textures;     // "baseTex" ... under art/textures/skins/
    std::string material;                            // the material file's name ("player_trans.xml")
    bool hasColour = false;
    Vec3 colour{1, 1, 1};                            // the "objectcolor" colour, 0..1
    std::vector<std::string> variants;               // the names of the variants picked, in group order
    std::vector<ActorProp> props;
};

// Reads a member of the source package by its path in the package (throws when it is missing).
using MemberReader = std::function<std::string(const std::string& member)>;
// Props left out (never read): by prop point and actor file.
using PropFilter = std::function<bool(const std::string& point, const std::string& actorFile)>;

// Picks, in every group, the variant named in `wanted` when there is one, else the first of the
// highest frequency (as the actor file writes them); props follow with the same wishes. Throws on
// a file that cannot be read.
ResolvedActor ResolveActor(const std::string& actorFile, const std::vector<std::string>& wanted,
                           const MemberReader& read, const PropFilter& leaveOut = nullptr);

// Member paths of the files an actor names.
std::string ActorMember(const std::string& actorFile);
std::string MeshMember(const std::string& mesh);
std::string TextureMember(const std::string& texture);
std::string AnimationMember(const std::string& animation);
}
