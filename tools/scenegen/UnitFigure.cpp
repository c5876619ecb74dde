/*
 * Builds a unit figure as one rest-pose mesh with one atlas picture and a twin picture in the
 * alternative cloth. LoadFigure resolves the actor, appends the further props and hands the tree
 * to AddActor, which walks it depth first and leaves one Part per model in a shared Build.
 * MakeAtlas then paints and packs the pictures and joins the parts in the order they were added.
 * That order matters: the body comes first because it supplies the rest pose the others are placed
 * by, and placed props come last because carriedFrom marks a single tail of vertices.
 */
#include "UnitFigure.h"
#include "Actor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace scenegen
{
namespace
{
// Border texels on each side of a picture, so that filtering near an edge still reads the
// picture's own colours. Pack reserves the border and Blit fills it, so both must use the same
// width.
const int ATLAS_GUTTER = 4;

// One textured piece of the figure before the atlas: its vertices carry uvs of its own texture.
struct Part
{
    std::string texture;        // member path; empty for a made part
    Image picture;              // a made part's own picture
    // When set, PreparePicture drops the picture's hues and keeps its shading in the multiply
    // colour.
    bool recolour = false;
    Tint multiply{1, 1, 1};     // the new colour of a recoloured part
    std::string material;
    bool objectColour = false;
    Tint colour{1, 1, 1};
    std::vector<FigureVertex> vertices;
    std::vector<uint16_t> indices;
    bool carried = false;       // a placed prop, no part of the figure's stature
};

// State shared by AddActor and MakeAtlas over one figure. The pointers are borrowed and must
// outlive it.
struct Build
{
    const FigureSource* source = nullptr;
    const Sources* sources = nullptr;
    FigureMesh* mesh = nullptr;
    std::vector<Part> parts;
    bool carrying = false;      // adding a placed prop
};

PmdModel LoadModel(const std::string& mesh, const Sources& sources)
{
    PmdModel model;
    std::string error;
    if (!ReadPmd(sources.Member(MeshMember(mesh)), model, error))
        throw std::runtime_error(MeshMember(mesh) + ": " + error);
    return model;
}

// The filter LoadFigure hands to ResolveActor. A point has to match whole, an actor by any piece
// of its file name: an entry "hat" also leaves out "straw_hat.xml".
bool Skipped(const FigureSource& source, const std::string& point, const std::string& actor)
{
    if (std::find(source.skipPoints.begin(), source.skipPoints.end(), point) != source.skipPoints.end())
        return true;
    for (const std::string& part : source.skipProps)
        if (actor.find(part) != std::string::npos)
            return true;
    return false;
}

// Weights in falling order, summing to one, unused slots last.
void SortInfluences(FigureVertex& v)
{
    float sum = 0;
    // Written as !(weight > 0) so that a NaN is cleared along with zero and negative weights and
    // never reaches the sum.
    for (int k = 0; k < 4; ++k)
        if (v.bones[k] == PMD_NO_BONE || !(v.weights[k] > 0))
        {
            v.bones[k] = PMD_NO_BONE;
            v.weights[k] = 0;
        }
        else
            sum += v.weights[k];
    // Weights 0.2, 0, 0.6, 0 become 0.6, 0.2, 0, 0 here and 0.75, 0.25, 0, 0 after the division by
    // 0.8. SplitByBones relies on slot 0 holding the strongest bone.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (v.weights[j] > v.weights[i])
            {
                std::swap(v.weights[i], v.weights[j]);
                std::swap(v.bones[i], v.bones[j]);
            }
    if (sum <= 0)
        throw std::runtime_error("a skinned vertex without weights");
    for (float& w : v.weights)
        w /= sum;
}

// Adds the mesh of a resolved actor placed by `placement` (its model space to the figure's):
// skinned with its own weights when it shares the body's skeleton, else rigidly on `bone`.
void AddModel(const ResolvedActor& actor, const PmdModel& model, const RigidTransform& placement, int bone, Build& b)
{
    FigureMesh& figure = *b.mesh;
    // An equal bone count is taken to mean the same skeleton. The body passes because AddActor has
    // just copied its rest pose into the figure.
    const bool skinned = !model.restPose.empty() && model.restPose.size() == figure.rest.size();
    if (!skinned && bone < 0)
        throw std::runtime_error(actor.file + ": a rigid part without a bone to hang on");
    const auto texture = actor.textures.find("baseTex");
    if (texture == actor.textures.end())
        throw std::runtime_error(actor.file + ": no base texture");
    Part part;
    // The body is the first part added, ahead of made parts and props, so this has to be read
    // before the push into figure.parts below.
    const bool isBody = figure.parts.empty();
    part.texture = TextureMember(isBody && !b.source->bodyTexture.empty() ? b.source->bodyTexture : texture->second);
    // A negative red marks a tint as unset; the hair colour below follows the same rule.
    if (isBody && b.source->bodyTint.r >= 0)
    {
        part.recolour = true;
        part.multiply = b.source->bodyTint;
    }
    part.material = actor.material;
    part.objectColour = actor.material.find("objectcolor") != std::string::npos;
    part.colour = actor.hasColour ? Tint{actor.colour.x, actor.colour.y, actor.colour.z} : Tint{1, 1, 1};
    if (part.objectColour && b.source->hair.r >= 0)
        part.colour = b.source->hair;
    part.vertices.reserve(model.vertices.size());
    for (const PmdVertex& pv : model.vertices)
    {
        FigureVertex v;
        // The source's textures have v = 0 at their bottom row.
        v.uv = {pv.uvs[0].x, 1 - pv.uvs[0].y};
        if (skinned)
        {
            // Skinned props come in the body's rest pose; map their own rest onto the body's.
            Vec3 p{0, 0, 0}, n{0, 0, 0};
            for (int k = 0; k < 4; ++k)
            {
                if (pv.bones[k] == PMD_NO_BONE || !(pv.weights[k] > 0))
                    continue;
                // Takes the vertex from the model's rest placement into the bone's own frame, then
                // out through the figure's rest placement of that bone. For the body the two are
                // equal and the vertex stays where it was.
                const RigidTransform map = Then(Inverse(model.restPose[pv.bones[k]]), figure.rest[pv.bones[k]]);
                p += map.Apply(pv.position) * pv.weights[k];
                n += Rotate(map.rotation, pv.normal) * pv.weights[k];
                v.bones[k] = pv.bones[k];
                v.weights[k] = pv.weights[k];
            }
            v.position = p;
            v.normal = Normalize(n);
            SortInfluences(v);
        }
        else
        {
            // Rigid parts are baked into figure space, so one full weight is enough to make them
            // follow their bone.
            v.position = placement.Apply(pv.position);
            v.normal = Normalize(Rotate(placement.rotation, pv.normal));
            v.bones[0] = uint8_t(bone);
            v.weights[0] = 1;
        }
        part.vertices.push_back(v);
    }
    part.indices = model.indices;
    part.carried = b.carrying;
    figure.parts.push_back(actor.file + " (" + actor.mesh + ")");
    b.parts.push_back(std::move(part));
}

// A made part, rigid on its prop point of the body.
void AddMadePart(const MadePart& made, const PmdModel& body, Build& b)
{
    const PmdPropPoint* point = body.FindPropPoint(made.attachPoint);
    if (!point || point->bone == PMD_NO_BONE)
        throw std::runtime_error("no prop point " + made.attachPoint + " on a bone for a made part");
    // The offset is relative to the bone, so the bone's rest placement is chained after it to
    // reach figure space. AddActor has filled the rest pose by now.
    const RigidTransform at = Then(point->offset, b.mesh->rest[point->bone]);
    Part part;
    part.picture = made.picture;
    // The arrays run in parallel: normals and uvs need an entry for each position. The uvs are
    // taken as they are, without the v flip of AddModel.
    for (size_t i = 0; i < made.positions.size(); ++i)
    {
        FigureVertex v;
        v.position = at.Apply(made.positions[i]);
        v.normal = Normalize(Rotate(at.rotation, made.normals[i]));
        v.uv = made.uvs[i];
        v.bones[0] = point->bone;
        v.weights[0] = 1;
        part.vertices.push_back(v);
    }
    part.indices = made.indices;
    b.mesh->parts.push_back("made part on " + made.attachPoint);
    b.parts.push_back(std::move(part));
}

// An actor and, below it, its props. `placement` and `bone` say where a rigid model hangs; the
// body (the root actor) has its own skeleton.
void AddActor(const ResolvedActor& actor, const RigidTransform& placement, int bone, bool body, Build& b)
{
    // An actor without a mesh ends its branch: its props are dropped too, as there are no prop
    // points to hang them on.
    if (actor.mesh.empty())
        return;
    const PmdModel model = LoadModel(actor.mesh, *b.sources);
    if (body)
    {
        if (model.restPose.size() != b.mesh->skeleton.bones.size())
            throw std::runtime_error(actor.mesh + ": " + std::to_string(model.restPose.size()) +
                                     " bones, its skeleton has " + std::to_string(b.mesh->skeleton.bones.size()));
        // Has to precede AddModel, whose skinned test and vertex mapping both read it.
        b.mesh->rest = model.restPose;
    }
    AddModel(actor, model, placement, bone, b);
    if (body)
        for (const MadePart& made : b.source->madeParts)
            AddMadePart(made, model, b);
    // Must agree with the test in AddModel, so that the prop points move the way the model's
    // vertices do.
    const bool skinned = body || (!model.restPose.empty() && model.restPose.size() == b.mesh->rest.size());
    for (const ActorProp& prop : actor.props)
    {
        const ResolvedActor& child = prop.actor.front();
        const PmdPropPoint* point = model.FindPropPoint(prop.attachPoint);
        if (!point)
        {
            // A missing point is not fatal: the prop and whatever hangs below it are left out and
            // counted once.
            ++b.mesh->skippedProps;
            continue;
        }
        // On a skinned model a point follows its bone; on a rigid one it follows the model.
        RigidTransform at;
        int childBone = bone;
        if (skinned)
        {
            if (point->bone == PMD_NO_BONE)
                at = point->offset;
            else
            {
                at = Then(point->offset, b.mesh->rest[point->bone]);
                childBone = point->bone;
            }
        }
        else
            at = Then(point->offset, placement);
        // The prop's placement is given in the point's frame, so it applies first. In the other
        // order its offset would be measured along the figure's axes.
        at = Then(prop.placement, at);
        const bool carrying = b.carrying;
        // The flag is passed down the recursion, so props hanging on a placed prop count as
        // carried too.
        b.carrying = carrying || prop.placed;
        // The bone is still -1 at a boneless point of the root. AddModel would throw on a rigid
        // model there, so the child's mesh is read ahead and one with another bone count is
        // skipped and counted.
        if (childBone < 0)
        {
            // Only a skinned prop can hang on the model's origin.
            const PmdModel childModel = child.mesh.empty() ? PmdModel() : LoadModel(child.mesh, *b.sources);
            if (childModel.restPose.size() != b.mesh->rest.size())
            {
                ++b.mesh->skippedProps;
                continue;
            }
        }
        AddActor(child, at, childBone, false, b);
        b.carrying = carrying;
    }
}

// Paints a part's picture for one cloth colour. MakeAtlas calls it once per cloth, and the cache
// spares the second decoding; the tinting works on a copy, which leaves the cached picture as
// decoded.
Image PreparePicture(const Part& part, const Tint& cloth, const Sources& sources, std::map<std::string, Image>& cache)
{
    // A made part brings its final colours, so neither tint touches it.
    if (part.texture.empty())
        return part.picture;
    auto it = cache.find(part.texture);
    if (it == cache.end())
        it = cache.emplace(part.texture, sources.MemberPicture(part.texture)).first;
    Image image = it->second;
    const bool team = part.material.find("player") != std::string::npos;
    for (Rgba& p : image.pixels)
    {
        // The alpha channel masks where the team colour or the object colour shows.
        const float a = p.a / 255.0f;
        Tint t{1, 1, 1};
        // The team colour wins when a material name holds both words.
        if (team)
            t = cloth;
        else if (part.objectColour)
            t = part.colour;
        // The factor runs from the tint at alpha 0 to one at alpha 1. With a tint of 0.4, alpha 0
        // gives 0.4, alpha 0.5 gives 0.7 and alpha 1 leaves the texel's colour alone.
        float r = p.r / 255.0f * (t.r + (1 - t.r) * a);
        float g = p.g / 255.0f * (t.g + (1 - t.g) * a);
        float bl = p.b / 255.0f * (t.b + (1 - t.b) * a);
        if (part.recolour)
        {
            // Dyed anew: the cloth's shading in the new colour.
            const float grey = 2 * (0.3f * r + 0.59f * g + 0.11f * bl);
            r = grey * part.multiply.r;
            g = grey * part.multiply.g;
            bl = grey * part.multiply.b;
        }
        p = ToRgba(r, g, bl);
    }
    return image;
}

// 264 gives 512, 256 stays 256, and zero gives 1.
int NextPowerOfTwo(int v)
{
    int p = 1;
    while (p < v)
        p *= 2;
    return p;
}

// Where the picture's own texel (0, 0) lands in the atlas; its gutter lies outside this corner.
struct Placement
{
    int x = 0, y = 0;
};

// Shelf packing, tallest first, into the smallest power-of-two square or 2:1 page that holds all.
bool Pack(const std::vector<Image>& pictures, int width, int height, std::vector<Placement>& at)
{
    // Indices are sorted instead of pictures, so `at` keeps the caller's order. The stable sort
    // lets pictures of equal height keep theirs, which makes the layout repeatable.
    std::vector<size_t> order(pictures.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return pictures[a].height > pictures[b].height; });
    at.assign(pictures.size(), {});
    int x = 0, y = 0, shelf = 0;
    for (size_t i : order)
    {
        const int w = pictures[i].width + 2 * ATLAS_GUTTER, h = pictures[i].height + 2 * ATLAS_GUTTER;
        if (x + w > width)
        {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        // The width is tested as well, because a picture wider than the page fails even on a fresh
        // shelf.
        if (w > width || y + h > height)
            return false;
        at[i] = {x + ATLAS_GUTTER, y + ATLAS_GUTTER};
        x += w;
        shelf = std::max(shelf, h);
    }
    return true;
}

void Blit(const Image& picture, const Placement& at, Image& atlas)
{
    // Runs a gutter's width past the picture on all sides, where the clamp repeats the nearest
    // edge texel. The picture must be at least one texel each way for the clamp bounds to be in
    // order.
    for (int y = -ATLAS_GUTTER; y < picture.height + ATLAS_GUTTER; ++y)
        for (int x = -ATLAS_GUTTER; x < picture.width + ATLAS_GUTTER; ++x)
            atlas.at(at.x + x, at.y + y) =
                picture.at(std::clamp(x, 0, picture.width - 1), std::clamp(y, 0, picture.height - 1));
}

// Packs the parts' pictures into the atlas, maps their uvs into it and merges them into one mesh.
void MakeAtlas(Build& b)
{
    FigureMesh& figure = *b.mesh;
    std::map<std::string, Image> decoded;
    // Parts that share a texture share its place in the atlas.
    std::vector<std::string> keys;
    std::vector<Image> pictures, alternatives;
    // For each part, the index of its picture in `pictures`, `alternatives` and `at`.
    std::vector<size_t> slot(b.parts.size());
    for (size_t i = 0; i < b.parts.size(); ++i)
    {
        const Part& part = b.parts[i];
        // The key holds the colours as well as the texture, since one texture painted in two
        // object colours needs two places. Made parts are keyed by their number and so never
        // share.
        const std::string key = part.texture.empty()
                                    ? "made " + std::to_string(i)
                                    : part.texture + "|" + part.material + "|" + std::to_string(part.colour.r) +
                                          std::to_string(part.colour.g) + std::to_string(part.colour.b) + "|" +
                                          std::to_string(part.multiply.r) + std::to_string(part.multiply.g) +
                                          std::to_string(part.multiply.b);
        const auto found = std::find(keys.begin(), keys.end(), key);
        if (found != keys.end())
        {
            slot[i] = size_t(found - keys.begin());
            continue;
        }
        slot[i] = keys.size();
        keys.push_back(key);
        pictures.push_back(PreparePicture(part, b.source->cloth, *b.sources, decoded));
        // Painted from the same source picture and so of the same size: one packing and one set of
        // uvs serve both atlases.
        alternatives.push_back(PreparePicture(part, b.source->alternativeCloth, *b.sources, decoded));
    }
    long area = 0;
    int widest = 0;
    for (const Image& p : pictures)
    {
        area += long(p.width + 2 * ATLAS_GUTTER) * (p.height + 2 * ATLAS_GUTTER);
        widest = std::max(widest, p.width + 2 * ATLAS_GUTTER);
    }
    // A first guess from the total area, at half height. Two pictures of 256 x 256 take 264 x 264
    // each with gutters, an area of 139392 with root 373, so the page starts at 512 x 256. The
    // loop then tries 512 x 512 and settles on 1024 x 512, where both fit on one shelf.
    int width = std::max(NextPowerOfTwo(widest), NextPowerOfTwo(int(std::sqrt(double(area)))));
    int height = width / 2;
    std::vector<Placement> at;
    while (!Pack(pictures, width, height, at))
    {
        if (height < width)
            height *= 2;
        else
            width *= 2;
        if (width > 4096)
            throw std::runtime_error("the figure's textures do not fit an atlas");
    }
    figure.picture = Image(width, height);
    figure.alternative = Image(width, height);
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        Blit(pictures[i], at[i], figure.picture);
        Blit(alternatives[i], at[i], figure.alternative);
    }
    for (size_t i = 0; i < b.parts.size(); ++i)
    {
        const Part& part = b.parts[i];
        const Image& picture = pictures[slot[i]];
        const Placement& p = at[slot[i]];
        const size_t base = figure.vertices.size();
        // The first carried part sets the mark; later ones have a higher base and leave it alone.
        if (part.carried)
            figure.carriedFrom = std::min(figure.carriedFrom, base);
        // Indices are 16 bits wide, and the sum below would wrap round unnoticed.
        if (base + part.vertices.size() > 65535)
            throw std::runtime_error("a figure of more than 65535 vertices");
        for (FigureVertex v : part.vertices)
        {
            // The parts' textures do not tile: keep their coordinates inside their own picture.
            const float u = std::clamp(v.uv.x, 0.0f, 1.0f), w = std::clamp(v.uv.y, 0.0f, 1.0f);
            // In a 1024 x 512 page, a 256 texel wide picture at x = 268 takes u = 0.5 to (268 +
            // 128) / 1024, about 0.387.
            v.uv = {(p.x + u * picture.width) / float(width), (p.y + w * picture.height) / float(height)};
            figure.vertices.push_back(v);
        }
        // Indices count from the part's own first vertex: with a base of 1000, index 5 becomes
        // 1005.
        for (const uint16_t index : part.indices)
            figure.indices.push_back(uint16_t(base + index));
    }
}
}

FigureMesh LoadFigure(const FigureSource& source, const Sources& sources)
{
    FigureMesh figure;
    std::string error;
    if (!ReadSkeleton(sources.MemberText("art/skeletons/" + source.skeleton), figure.skeleton, error))
        throw std::runtime_error(source.skeleton + ": " + error);
    const MemberReader read = [&sources](const std::string& member) { return sources.MemberText(member); };
    ResolvedActor actor = ResolveActor(source.actor, source.variants, read, [&source](const std::string& point,
                                                                                       const std::string& file) {
        return Skipped(source, point, file);
    });
    // Resolved without the filter, so the skip lists do not reach these props, even on a point
    // they name.
    for (const auto& [point, file] : source.addProps)
    {
        ActorProp prop;
        prop.attachPoint = point;
        prop.actor.push_back(ResolveActor(file, source.variants, read));
        actor.props.push_back(std::move(prop));
    }
    // Appended after all other props so that their vertices end up at the tail of the mesh.
    for (const FigureSource::PlacedProp& placed : source.placedProps)
    {
        ActorProp prop;
        prop.attachPoint = placed.point;
        prop.actor.push_back(ResolveActor(placed.actor, source.variants, read));
        prop.placement = placed.placement;
        prop.placed = true;
        actor.props.push_back(std::move(prop));
    }
    Build b;
    b.source = &source;
    b.sources = &sources;
    b.mesh = &figure;
    // The root hangs on no bone, hence -1; its vertices take their bones from its own weights.
    AddActor(actor, RigidTransform(), -1, true, b);
    MakeAtlas(b);
    return figure;
}

// Runs the same path as LoadFigure, but with the rest pose borrowed from the body and the body
// flag off, so AddActor does not replace it. A mesh whose bone count differs counts as rigid and
// throws for want of a bone.
FigureMesh LoadSkinnedPiece(const std::string& actorFile, const FigureMesh& body, const Tint& cloth,
                            const Tint& alternativeCloth, const Sources& sources)
{
    FigureSource source;
    source.actor = actorFile;
    source.cloth = cloth;
    source.alternativeCloth = alternativeCloth;
    FigureMesh piece;
    piece.skeleton = body.skeleton;
    piece.rest = body.rest;
    const MemberReader read = [&sources](const std::string& member) { return sources.MemberText(member); };
    const ResolvedActor actor = ResolveActor(actorFile, {}, read);
    Build b;
    b.source = &source;
    b.sources = &sources;
    b.mesh = &piece;
    AddActor(actor, RigidTransform(), -1, false, b);
    MakeAtlas(b);
    return piece;
}

// A triangle moves when the strongest bone of all three corners is in the set; one that straddles
// the border stays. The vertices of `mesh` are left in place and just its indices shrink, so its
// numbering stays valid.
FigureMesh SplitByBones(FigureMesh& mesh, const std::vector<int>& bones)
{
    auto inSet = [&](const FigureVertex& v) {
        return std::find(bones.begin(), bones.end(), int(v.bones[0])) != bones.end();
    };
    FigureMesh split;
    split.skeleton = mesh.skeleton;
    split.rest = mesh.rest;
    split.picture = mesh.picture;
    split.alternative = mesh.alternative;
    std::vector<uint16_t> kept;
    // Old to new vertex numbers, so that shared corners stay shared: triangles 10, 11, 12 and 10,
    // 12, 13 become 0, 1, 2 and 0, 2, 3 over four vertices.
    std::map<uint16_t, uint16_t> moved;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
    {
        const uint16_t* t = &mesh.indices[i];
        if (!(inSet(mesh.vertices[t[0]]) && inSet(mesh.vertices[t[1]]) && inSet(mesh.vertices[t[2]])))
        {
            kept.insert(kept.end(), t, t + 3);
            continue;
        }
        for (int k = 0; k < 3; ++k)
        {
            auto it = moved.find(t[k]);
            if (it == moved.end())
            {
                it = moved.emplace(t[k], uint16_t(split.vertices.size())).first;
                split.vertices.push_back(mesh.vertices[t[k]]);
            }
            split.indices.push_back(it->second);
        }
    }
    mesh.indices = std::move(kept);
    return split;
}

// Goes through the indices instead of the vertices, so those SplitByBones left behind unused do
// not count. With nothing to measure, bottom stays above top.
void VerticalExtent(const FigureMesh& mesh, float& bottom, float& top)
{
    bottom = 1e30f;
    top = -1e30f;
    for (const uint16_t i : mesh.indices)
    {
        if (i >= mesh.carriedFrom)
            continue;
        bottom = std::min(bottom, mesh.vertices[i].position.y);
        top = std::max(top, mesh.vertices[i].position.y);
    }
}
}
