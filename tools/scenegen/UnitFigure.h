// One unit figure as the source assets make it: the skinned body mesh of an actor with its rigid
// props (heads, hats, tools) merged onto the bones they hang on and its skinned props (blankets)
// on its own skeleton, all in one mesh with one picture, an atlas of every part's texture with the
// team-colour cloth tinted in a period colour (and a second atlas in another colour for copies).
// Everything stays in the source's model space (y up, right-handed) and rest pose.
#pragma once

#include "Image.h"
#include "Pmd.h"
#include "Skeleton.h"
#include "Sources.h"
#include "Textures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scenegen
{
// A part made by the generator (an instrument), in the source's space and units, rigid on a prop
// point of the body.
struct MadePart
{
    std::string attachPoint;
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<uint16_t> indices;
    Image picture;
};

struct FigureSource
{
    std::string actor;                      // under art/actors/
    std::vector<std::string> variants;      // variant names wanted, in any group
    std::string skeleton;                   // the skeleton file of the body, under art/skeletons/
    std::vector<std::string> skipPoints;    // prop points left empty (a horse's rider, reins)
    std::vector<std::string> skipProps;     // prop actors left out, by a part of their file name
    std::vector<std::pair<std::string, std::string>> addProps;   // further props (point, actor), kept
    // Further props placed in their point's frame: a pole slung on the back, where the townsmen's
    // clips, whose hands hang and wave, would sweep it through the ground.
    struct PlacedProp
    {
        std::string point, actor;
        RigidTransform placement;
    };
    std::vector<PlacedProp> placedProps;
    Tint cloth{1, 1, 1}, alternativeCloth{1, 1, 1};              // team-colour tints
    Tint hair{-1, -1, -1};                  // replaces the actors' object colour when set
    std::string bodyTexture;                // replaces the body's own texture (one made for its mesh)
    Tint bodyTint{-1, -1, -1};              // dyes the body's texture anew when set
    std::vector<MadePart> madeParts;
};

// The source's figures stand on y = 0 with y up in a right-handed space and face -z; the scene is
// z up and left-handed and a unit faces the -y of its root dummy. Swapping y and z does both.
inline Vec3 SceneVector(const Vec3& v) { return {v.x, v.z, v.y}; }
inline RigidTransform SceneTransform(const RigidTransform& t, float scale)
{
    // The mirrored rotation: about the mirrored axis, the other way round.
    return {SceneVector(t.translation) * scale, {-t.rotation.x, -t.rotation.z, -t.rotation.y, t.rotation.w}};
}

struct FigureVertex
{
    Vec3 position, normal;
    Vec2 uv;                                // in the atlas
    uint8_t bones[4] = {PMD_NO_BONE, PMD_NO_BONE, PMD_NO_BONE, PMD_NO_BONE};
    float weights[4] = {0, 0, 0, 0};
};

struct FigureMesh
{
    Skeleton skeleton;
    std::vector<RigidTransform> rest;       // model-space rest state of each bone
    std::vector<FigureVertex> vertices;
    std::vector<uint16_t> indices;
    Image picture, alternative;
    std::vector<std::string> parts;         // the meshes merged, for the report
    size_t carriedFrom = SIZE_MAX;          // the vertices of placed props come last, from here
    size_t skippedProps = 0;
};

// The body of an actor with its props.
FigureMesh LoadFigure(const FigureSource& source, const Sources& sources);
// A prop actor skinned to another figure's skeleton (a blanket or a cape), as a mesh of its own.
FigureMesh LoadSkinnedPiece(const std::string& actorFile, const FigureMesh& body, const Tint& cloth,
                            const Tint& alternativeCloth, const Sources& sources);
// Keeps only the vertices (and their triangles) that hang on the given bones; the rest stay in
// `rest`. For splitting a cart's wheels off its body.
FigureMesh SplitByBones(FigureMesh& mesh, const std::vector<int>& bones);
// The lowest and highest point of the mesh along the source's up axis (y), placed props left out.
void VerticalExtent(const FigureMesh& mesh, float& bottom, float& top);
}
