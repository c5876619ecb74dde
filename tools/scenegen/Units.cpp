#include "Units.h"
#include "Actor.h"
#include "Layout.h"
#include "UnitClips.h"
#include "UnitFigure.h"
#include "UnitProps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace scenegen
{
namespace
{
// ---- The cast ---------------------------------------------------------------------------------

struct ClipSpec
{
    const char* name;
    int first, last;
    const char* file;         // under art/animation/, without ".cached.psa"
    ClipFit fit;
    float start;              // Excerpt: first source frame
    bool neutral;             // fades into the figure's standing pose at both ends
};

const ClipSpec MAN_CLIPS[] = {
    {"Walk", 0, 36, "biped/citizen/walk_relax_m.dae", ClipFit::Cycle, 0, false},
    {"Stand", 38, 80, "biped/citizen/idle_relax_m.dae", ClipFit::Excerpt, 0, true},
    {"Look2", 81, 151, "biped/citizen/idle_relax_m_b.dae", ClipFit::Excerpt, 0, true},
    {"Look1", 151, 220, "biped/citizen/idle_relax_m_c.dae", ClipFit::Excerpt, 0, true},
    {"Talk1", 221, 250, "biped/citizen/idle_minister_01.dae", ClipFit::Excerpt, 8, true},
    {"Talk2", 251, 280, "biped/citizen/idle_minister_02.dae", ClipFit::Excerpt, 8, true},
    {"Talk3", 281, 325, "biped/citizen/idle_minister_03.dae", ClipFit::Excerpt, 6, true},
};

const ClipSpec WOMAN_CLIPS[] = {
    {"Walk", 0, 36, "biped/citizen/walk_relax_f.dae", ClipFit::Cycle, 0, false},
    {"Stand", 38, 80, "biped/citizen/idle_relax_f.dae", ClipFit::Excerpt, 0, true},
    {"Look2", 81, 151, "biped/citizen/idle_relax_m_d.dae", ClipFit::Excerpt, 0, true},
    {"Look1", 151, 220, "biped/citizen/idle_relax_m_e.dae", ClipFit::Excerpt, 0, true},
    {"Talk1", 221, 250, "biped/citizen/idle_minister_01.dae", ClipFit::Excerpt, 20, true},
    {"Talk2", 251, 280, "biped/citizen/idle_minister_02.dae", ClipFit::Excerpt, 20, true},
    {"Talk3", 281, 325, "biped/citizen/idle_minister_03.dae", ClipFit::Excerpt, 12, true},
};

// The second minstrel's clips are longer and lie in another order.
const ClipSpec MINSTREL_CLIPS[] = {
    {"Walk", 0, 60, "biped/citizen/walk_relax_m.dae", ClipFit::Cycle, 0, false},
    {"Stand", 62, 104, "biped/citizen/idle_relax_m.dae", ClipFit::Excerpt, 0, true},
    {"Look1", 105, 174, "biped/citizen/idle_relax_m_c.dae", ClipFit::Excerpt, 0, true},
    {"Look2", 175, 244, "biped/citizen/idle_relax_m_b.dae", ClipFit::Excerpt, 0, true},
    {"Talk1", 245, 274, "biped/citizen/idle_minister_01.dae", ClipFit::Excerpt, 8, true},
    {"Talk2", 275, 304, "biped/citizen/idle_minister_02.dae", ClipFit::Excerpt, 8, true},
    {"Talk3", 305, 349, "biped/citizen/idle_minister_03.dae", ClipFit::Excerpt, 6, true},
};

const ClipSpec HORSE_CLIPS[] = {
    {"Walk", 0, 40, "quadraped/horse_walk.dae", ClipFit::Cycle, 0, false},
    {"Stand", 42, 80, "quadraped/horse_idle_01.dae", ClipFit::Excerpt, 0, false},
};
const ClipSpec DONKEY_CLIPS[] = {
    {"Walk", 0, 40, "quadraped/donkey_walk_01.dae", ClipFit::Cycle, 0, false},
    {"Stand", 42, 80, "quadraped/donkey_idle_01.dae", ClipFit::Cycle, 0, false},
};
const ClipSpec RIDER_CLIPS[] = {
    {"Walk", 0, 36, "biped/rider/cavalry/generic/walk_relax.dae", ClipFit::Cycle, 0, false},
    {"Stand", 38, 80, "biped/rider/cavalry/generic/idle_relax_01.dae", ClipFit::Excerpt, 0, false},
};
// Drivers lead their donkeys on foot, a staff in hand.
const ClipSpec DRIVER_CLIPS[] = {
    {"Walk", 0, 36, "biped/citizen/walk_relax_t.dae", ClipFit::Cycle, 0, false},
    {"Stand", 38, 80, "biped/citizen/idle_relax_h_m.dae", ClipFit::Excerpt, 0, false},
};

struct ClipSet
{
    const ClipSpec* clips;
    size_t count;
    int lastFrame;
};
template <size_t N> ClipSet Clips(const ClipSpec (&clips)[N], int lastFrame) { return {clips, N, lastFrame}; }

// The skeletons: which bone becomes the pelvis and the ribcage, and which bones carry the feet.
struct SkeletonSpec
{
    const char* file;
    const char* ribcage;
    std::vector<std::string> feet;
};
const SkeletonSpec BIPED{"biped.xml", "chest", {"foot_L", "foot_R"}};
const SkeletonSpec HORSE{"horse.xml", "spine1", {"l_hoof", "r_hoof", "l_hoof_back", "r_hoof_back"}};
const SkeletonSpec DONKEY{"horse_old.xml", "spine1", {"l_finger", "r_finger", "l_toe", "r_toe"}};

// Period colours for the team-colour cloth.
const Tint MADDER{0.62f, 0.20f, 0.16f}, WOAD{0.22f, 0.32f, 0.55f}, WELD{0.80f, 0.68f, 0.30f},
    UMBER{0.45f, 0.33f, 0.22f}, RUSSET{0.55f, 0.32f, 0.18f}, SAGE{0.44f, 0.52f, 0.36f}, UNDYED{0.80f, 0.76f, 0.66f},
    SLATE{0.38f, 0.40f, 0.44f}, BLACK{0.16f, 0.15f, 0.15f}, CRIMSON{0.55f, 0.10f, 0.14f}, OCHRE{0.72f, 0.52f, 0.24f},
    GREEN{0.18f, 0.38f, 0.24f}, BROWN_HAIR{0.35f, 0.22f, 0.12f}, DARK_HAIR{0.14f, 0.10f, 0.08f},
    FAIR_HAIR{0.70f, 0.55f, 0.30f}, GREY_HAIR{0.55f, 0.53f, 0.50f};

struct PersonSpec
{
    const char* name;
    FigureSource source;
    float stature;            // metres, soles to the top of the head (or hat)
    ClipSet clips;
};

using Props = std::vector<std::pair<std::string, std::string>>;

// A figure from an actor of the source package: props left out by a part of their file name,
// further props added, the team colour and the hair colour.
FigureSource Source(const char* actor, std::vector<std::string> skip, Props add, Tint cloth, Tint alternative,
                    Tint hair)
{
    FigureSource s;
    s.actor = actor;
    s.skeleton = BIPED.file;
    s.skipProps = std::move(skip);
    s.addProps = std::move(add);
    s.cloth = cloth;
    s.alternativeCloth = alternative;
    s.hair = hair;
    return s;
}

FigureSource Dyed(FigureSource s, Tint colour, std::string texture = {})
{
    s.bodyTint = colour;
    s.bodyTexture = std::move(texture);
    return s;
}

// A pole weapon slung across the back, its point up over the left shoulder (the poles run along
// their y axis from the grip, the butt below it).
FigureSource Slung(FigureSource s, const char* pole)
{
    const Vec3 along = Normalize({0.4f, 1, 0});
    const float half = std::acos(along.y) / 2;
    RigidTransform placement;
    placement.rotation = {0, 0, -std::sin(half), std::cos(half)};
    placement.translation = {0, -0.45f, 0.45f};
    s.placedProps.push_back({"back", pole, placement});
    return s;
}

FigureSource WithLute(FigureSource s, float length, float depth, Tint wood, uint32_t seed)
{
    s.madeParts.push_back(SlungLute("back", length, depth, wood, seed));
    return s;
}

const char* const HEAD_EUROPEAN = "props/units/heads/head_celt.xml";
const char* const HEAD_WOMAN = "props/units/heads/head_female_celt.xml";
const char* const KETTLE_HAT = "props/units/helmets/celt_helmet_montefortino_01.xml";
const char* const SALLET = "props/units/helmets/celt_helmet_port.xml";
const char* const BASCINET = "props/units/helmets/celt_helmet_coolus_01.xml";
const char* const FELT_CAP = "props/units/helmets/hele_pilos_w.xml";
const char* const HOOD_CAP = "props/units/helmets/hele_thracian_cap_player.xml";
const char* const BERET = "props/units/helmets/hele_kausia_cap_player.xml";
const char* const STRAW_HAT = "props/units/helmets/hele_straw_01.xml";
const char* const HOOD = "props/units/heads/celt_hood_priest.xml";

std::vector<PersonSpec> People()
{
    const ClipSet man = Clips(MAN_CLIPS, 325), woman = Clips(WOMAN_CLIPS, 325), minstrel = Clips(MINSTREL_CLIPS, 349);
    const Tint walnut{0.45f, 0.28f, 0.15f}, pear{0.62f, 0.42f, 0.24f};
    return {
        // A crossbowman in a padded coat and a kettle hat.
        {"Unit_arbalester01",
         Source("units/han/infantry_crossbowman_b.xml", {"head_china", "hairbun", "headband"},
                {{"head", HEAD_EUROPEAN}, {"helmet", KETTLE_HAT}}, WOAD, MADDER, BROWN_HAIR),
         1.78f, man},
        // Townswomen in long dresses.
        {"Unit_female01", Source("units/celts/female_citizen.xml", {}, {}, MADDER, WOAD, BROWN_HAIR), 1.64f, woman},
        {"Unit_female02", Source("units/iberians/female_citizen.xml", {}, {}, WOAD, SAGE, DARK_HAIR), 1.62f, woman},
        {"Unit_female03", Source("units/han/female_citizen.xml", {"ricehat", "heads/"}, {{"head", HEAD_WOMAN}}, SAGE,
                                 OCHRE, FAIR_HAIR),
         1.66f, woman},
        // Children: grown figures made small.
        {"Unit_kid01", Source("units/iberians/trader_r.xml", {"staff", "backpack"}, {}, RUSSET, SAGE, FAIR_HAIR), 1.25f,
         man},
        {"Unit_kid02", Source("units/celts/female_citizen.xml", {}, {}, WELD, MADDER, BROWN_HAIR), 1.18f, woman},
        // Townsmen: a carter with his staff, a merchant in a long gown, a fisherman in a straw hat.
        {"Unit_male01", Source("units/iberians/trader_r.xml", {}, {{"helmet", FELT_CAP}}, GREEN, UMBER, BROWN_HAIR),
         1.76f, man},
        {"Unit_male02", Source("units/kushites/trader_r.xml", {"heads/", "staff", "helmets/"}, {{"head", HEAD_EUROPEAN}, {"helmet", BERET}},
                               CRIMSON, SLATE, DARK_HAIR),
         1.72f, man},
        {"Unit_male03", Source("units/britons/infantry_spearman_a.xml", {"shield", "spear", "helmets/"},
                               {{"helmet", STRAW_HAT}}, UNDYED, RUSSET, GREY_HAIR),
         1.74f, man},
        // Minstrels with their instruments slung across the back.
        {"Unit_minstrel01",
         WithLute(Source("units/celts/trader_r.xml", {"backpack", "staff"}, {{"helmet", HOOD_CAP}}, CRIMSON, GREEN,
                         DARK_HAIR),
                  1.7f, 0.12f, pear, 3),
         1.75f, man},
        {"Unit_minstrel02",
         WithLute(Source("units/gauls/infantry_spearman_a.xml", {"shield", "spear", "helmets/"}, {{"helmet", FELT_CAP}},
                         WELD, WOAD, BROWN_HAIR),
                  2.2f, 0.42f, walnut, 5),
         1.73f, minstrel},
        // Friars in their habits and hoods.
        {"Unit_monk01",
         Source("units/han/minister.xml", {"hairbun", "sheath", "heads/"}, {{"head", HOOD}}, BLACK, UMBER, GREY_HAIR),
         1.76f, man},
        {"Unit_monk02",
         Dyed(Source("units/han/minister.xml", {"hairbun", "sheath", "heads/"}, {{"head", HOOD}}, UMBER, SLATE,
                     DARK_HAIR),
              {0.46f, 0.34f, 0.24f}, "skeletal/han/robes_healer_01.png"),
         1.74f, man},
        // The watch: a pikeman with a long pike, a soldier in mail with a halberd.
        {"Unit_pikeman01",
         Slung(Source("units/gauls/infantry_spearman_a.xml", {"shield", "spear", "helmets/"}, {{"helmet", BASCINET}},
                      MADDER, WELD, BROWN_HAIR),
               "props/units/weapons/sarissa.xml"),
         1.80f, man},
        {"Unit_soldier01",
         Slung(Source("units/romans/infantry_spearman_a.xml", {"shield", "spear", "helmets/"}, {{"helmet", SALLET}},
                      CRIMSON, WOAD, DARK_HAIR),
               "props/units/weapons/spear/han_halb.xml"),
         1.80f, man},
    };
}

// Horses and donkeys in the scripts' order; four carry a rider or lead a driver.
enum class Mount { Horse, Donkey };

struct HorseSpec
{
    const char* name;
    Mount kind;
    FigureSource source;
    float scale;                    // scene units per source unit
    FigureSource rider;             // no actor: none
    bool driverOnFoot;
    const char* cape;               // a skinned prop of its own ("cape01"), or null
    bool cart;
};

FigureSource MountSource(const char* actor, const SkeletonSpec& skeleton, std::vector<std::string> variants,
                         Tint cloth, std::vector<std::string> skipProps = {})
{
    FigureSource s;
    s.actor = actor;
    s.variants = std::move(variants);
    s.skeleton = skeleton.file;
    s.cloth = cloth;
    s.alternativeCloth = cloth;
    // Riders are figures of their own; reins would need a skeleton of their own.
    s.skipPoints = {"rider", "rider_R", "rider_L"};
    s.skipProps = std::move(skipProps);
    s.skipProps.push_back("rein");
    return s;
}

const float PERSON_SCALE = 3.05f;

std::vector<HorseSpec> Horses()
{
    const FigureSource none;
    const FigureSource knight = Source("units/romans/cavalry_spearman_a_r.xml", {"shield", "helmets/"},
                                       {{"helmet", SALLET}}, WOAD, WOAD, DARK_HAIR);
    return {
        {"Unit_horse_donkey02", Mount::Donkey, MountSource("fauna/donkey.xml", DONKEY, {}, UMBER), PERSON_SCALE,
         Source("units/celts/trader_r.xml", {}, {}, RUSSET, RUSSET, BROWN_HAIR), true, nullptr, true},
        {"Unit_horse_donkey01", Mount::Donkey, MountSource("units/celts/trader_h.xml", DONKEY, {}, UMBER), PERSON_SCALE,
         Source("units/iberians/trader_r.xml", {"backpack"}, {{"helmet", STRAW_HAT}}, SAGE, SAGE, GREY_HAIR), true,
         nullptr, false},
        {"Unit_horse_heawy02", Mount::Horse, MountSource("units/britons/cavalry_swordsman_a_m.xml", HORSE, {"brown"}, WOAD),
         PERSON_SCALE, knight, false, nullptr, false},
        {"Unit_horse_heawy01", Mount::Horse,
         MountSource("units/britons/cavalry_swordsman_a_m.xml", HORSE, {"cherrybay"}, MADDER), PERSON_SCALE,
         Source("units/romans/cavalry_spearman_a_r.xml", {"shield", "helmets/", "capes/"}, {{"helmet", KETTLE_HAT}},
                MADDER, MADDER, BROWN_HAIR),
         false, nullptr, false},
        {"Unit_horse_arab01", Mount::Horse, MountSource("fauna/horse_breed.xml", HORSE, {}, UMBER), PERSON_SCALE, none,
         false, nullptr, false},
        {"Unit_horse_knight01", Mount::Horse, MountSource("fauna/horse.xml", HORSE, {}, WOAD), PERSON_SCALE, none, false,
         "props/horse/cav_blanket_pers.xml", false},
    };
}

// ---- From a figure to scene objects ---------------------------------------------------------------

struct Figure
{
    std::string prefix;             // the base of every object name
    std::string dummy, mesh;        // the root dummy and the skinned mesh object
    FigureMesh body;
    std::vector<FigureMesh> pieces; // further skinned meshes on the same skeleton (capes)
    float scale = 1;
    SkeletonSpec skeleton;
    std::vector<std::vector<RigidTransform>> frames;   // model-space pose of every time line frame
    std::vector<int> slot;          // per source bone: its slot in the meshes' bone lists, or -1
    std::vector<std::string> boneObject;               // per source bone: its scene object, or empty
    UnitFigureReport report;
};

std::string BoneName(const Figure& f, int bone)
{
    const std::string& name = f.body.skeleton.bones[size_t(bone)].name;
    if (bone == 0)
        return f.prefix + "Pelvis";
    if (name == f.skeleton.ribcage)
        return f.prefix + "Ribcage";
    // A bone of that name would read like the root's new name.
    if (name == "pelvis" || name == "Pelvis")
        return f.prefix + "Hips";
    return f.prefix + name;
}

// The bones that move a vertex, their ancestors, the root and the ribcage.
void ChooseBones(Figure& f)
{
    const Skeleton& skeleton = f.body.skeleton;
    std::vector<bool> used(skeleton.bones.size(), false);
    auto mark = [&](const FigureMesh& mesh) {
        for (const FigureVertex& v : mesh.vertices)
            for (int k = 0; k < 4; ++k)
                if (v.bones[k] != PMD_NO_BONE && v.weights[k] > 0)
                    used[v.bones[k]] = true;
    };
    mark(f.body);
    for (const FigureMesh& piece : f.pieces)
        mark(piece);
    used[0] = true;
    const int ribcage = skeleton.Find(f.skeleton.ribcage);
    if (ribcage < 0)
        throw std::runtime_error(f.prefix + ": no bone " + f.skeleton.ribcage);
    used[size_t(ribcage)] = true;
    for (size_t b = 0; b < used.size(); ++b)
        if (used[b])
            for (int a = skeleton.bones[b].parent; a >= 0; a = skeleton.bones[size_t(a)].parent)
                used[size_t(a)] = true;
    f.slot.assign(used.size(), -1);
    f.boneObject.assign(used.size(), {});
    int next = 0;
    for (size_t b = 0; b < used.size(); ++b)
        if (used[b])
        {
            f.slot[b] = next++;
            f.boneObject[b] = BoneName(f, int(b));
        }
    f.report.bones = size_t(next);
}

// The parent object of a bone: its parent bone, or for a root the pelvis (the first root), whose
// own parent is the figure's dummy. So every bone hangs below the pelvis, where the clips start.
int ParentBone(const Figure& f, int bone)
{
    if (bone == 0)
        return -1;
    const int parent = f.body.skeleton.bones[size_t(bone)].parent;
    return parent < 0 ? 0 : parent;
}

RigidTransform LocalOf(const Figure& f, const std::vector<RigidTransform>& model, int bone)
{
    const int parent = ParentBone(f, bone);
    return parent < 0 ? model[size_t(bone)] : Then(model[size_t(bone)], Inverse(model[size_t(parent)]));
}

void AddBones(Scene& scene, const Figure& f)
{
    const int lastFrame = int(f.frames.size()) - 1;
    for (size_t b = 0; b < f.boneObject.size(); ++b)
    {
        if (f.boneObject[b].empty())
            continue;
        Object bone;
        bone.name = f.boneObject[b];
        const int parent = ParentBone(f, int(b));
        bone.parent = parent < 0 ? f.dummy : f.boneObject[size_t(parent)];
        bone.animTimeStart = 0;
        bone.animTimeEnd = UnitFrameTime(lastFrame);
        for (int k = 0; k <= lastFrame; ++k)
        {
            const RigidTransform local = SceneTransform(LocalOf(f, f.frames[size_t(k)], int(b)), f.scale);
            bone.matrixFrames.push_back({UnitFrameTime(k), local.Matrix()});
        }
        scene.Add(std::move(bone));
    }
}

// The mesh in the pose of the time line's first frame, where the bones stand when the engine binds
// the skin, in the scene's space; unused vertices dropped. The source's triangles turn the other
// way round from the outside than Direct3D's front faces, and the mirror into the scene's space
// turns them once more, so their order stays.
Mesh SkinnedMesh(const Figure& f, const FigureMesh& source, const std::string& material)
{
    const std::vector<RigidTransform>& bind = f.frames.front();
    std::vector<RigidTransform> skin(bind.size());
    for (size_t b = 0; b < bind.size(); ++b)
        skin[b] = Then(Inverse(f.body.rest[b]), bind[b]);
    Mesh mesh;
    mesh.material = material;
    mesh.format = FORMAT_SKINNED;
    for (size_t b = 0; b < f.boneObject.size(); ++b)
        if (f.slot[b] >= 0)
            mesh.bones.push_back(f.boneObject[b]);
    std::map<uint16_t, uint16_t> remap;
    auto vertex = [&](uint16_t index) {
        const auto found = remap.find(index);
        if (found != remap.end())
            return found->second;
        const FigureVertex& v = source.vertices[index];
        Vec3 p{0, 0, 0}, n{0, 0, 0};
        for (int k = 0; k < 4; ++k)
            if (v.bones[k] != PMD_NO_BONE && v.weights[k] > 0)
            {
                p += skin[v.bones[k]].Apply(v.position) * v.weights[k];
                n += Rotate(skin[v.bones[k]].rotation, v.normal) * v.weights[k];
            }
        Vertex out;
        out.position = SceneVector(p) * f.scale;
        out.normal = Normalize(SceneVector(n));
        out.uv0 = v.uv;
        // Unused slots repeat the first bone with no weight, so no slot names a missing bone.
        for (int k = 0; k < 4; ++k)
        {
            const bool used = v.bones[k] != PMD_NO_BONE && v.weights[k] > 0;
            out.bones[k] = uint8_t(f.slot[used ? v.bones[k] : v.bones[0]]);
            if (k < 3)
                out.weights[k] = used ? v.weights[k] : 0;
        }
        mesh.vertices.push_back(out);
        const uint16_t at = uint16_t(mesh.vertices.size() - 1);
        remap[index] = at;
        return at;
    };
    for (size_t i = 0; i + 2 < source.indices.size(); i += 3)
    {
        for (int k = 0; k < 3; ++k)
            mesh.indices.push_back(vertex(source.indices[i + size_t(k)]));
    }
    return mesh;
}

// A rigid mesh in its rest pose: `place` takes a source point to the object's space in source
// units (y up), `turn` turns the normals the same way.
Mesh RigidMesh(const FigureMesh& source, const std::function<Vec3(const Vec3&)>& place, const Quat& turn,
               float scale, const std::string& material)
{
    Mesh mesh;
    mesh.material = material;
    mesh.format = FORMAT_ONE_UV;
    std::map<uint16_t, uint16_t> remap;
    auto vertex = [&](uint16_t index) {
        const auto found = remap.find(index);
        if (found != remap.end())
            return found->second;
        const FigureVertex& v = source.vertices[index];
        Vertex out;
        out.position = SceneVector(place(v.position)) * scale;
        out.normal = Normalize(SceneVector(Rotate(turn, v.normal)));
        out.uv0 = v.uv;
        mesh.vertices.push_back(out);
        const uint16_t at = uint16_t(mesh.vertices.size() - 1);
        remap[index] = at;
        return at;
    };
    for (size_t i = 0; i + 2 < source.indices.size(); i += 3)
    {
        for (int k = 0; k < 3; ++k)
            mesh.indices.push_back(vertex(source.indices[i + size_t(k)]));
    }
    return mesh;
}

void AddSkinMaterial(Scene& scene, const std::string& name, const Image& picture)
{
    scene.AddTexture(name + ".dds", picture);
    Material m;
    m.name = name;
    m.diffuse = {1, 1, 1, 0};
    m.ambient = {1, 1, 1, 0};
    TextureMap map;
    map.kind = "Diffuse";
    map.textures = {name + ".dds"};
    m.maps.push_back(map);
    scene.AddMaterial(m);
}

PsaClip LoadClip(const std::string& file, const Sources& sources)
{
    PsaClip clip;
    std::string error;
    if (!ReadPsa(sources.Member(AnimationMember(file)), clip, error))
        throw std::runtime_error(AnimationMember(file) + ": " + error);
    return clip;
}

// Source frames at which each foot comes down: the first frame of each stretch near its lowest.
std::vector<float> Footfalls(const std::vector<Pose>& poses, const Skeleton& skeleton,
                             const std::vector<std::string>& feet)
{
    std::vector<float> falls;
    for (const std::string& foot : feet)
    {
        const int bone = skeleton.Find(foot);
        if (bone < 0)
            throw std::runtime_error("no foot bone " + foot);
        std::vector<float> height;
        for (const Pose& pose : poses)
            height.push_back(ModelPose(pose, skeleton)[size_t(bone)].translation.y);
        const float low = *std::min_element(height.begin(), height.end());
        const float high = *std::max_element(height.begin(), height.end());
        const float planted = low + 0.15f * (high - low);
        const size_t n = height.size();
        for (size_t i = 0; i < n; ++i)
            if (height[i] <= planted && height[(i + n - 1) % n] > planted)
                falls.push_back(float(i));
    }
    return falls;
}

// The phase (in source frames) that brings a walk's footfalls closest to the hoof-beat frames: the
// smallest worst miss, then the smallest sum of squares, then a hoof down on the first beat.
float HoofPhase(const std::vector<Pose>& poses, const Skeleton& skeleton, const std::vector<std::string>& feet,
                int length, const std::vector<int>& beats, std::vector<float>* landed)
{
    const float period = CyclePeriod(poses);
    const std::vector<float> falls = Footfalls(poses, skeleton, feet);
    auto out = [&](float fall, float phase) {
        return std::fmod((fall - phase) * float(length) / period + 2 * float(length), float(length));
    };
    float bestPhase = 0, bestWorst = 1e30f, bestSum = 1e30f;
    for (float phase = 0; phase < period; phase += 0.05f)
    {
        float worst = 0, sum = 0, first = 1e30f;
        for (const float fall : falls)
        {
            const float frame = out(fall, phase);
            float nearest = 1e30f;
            for (const int beat : beats)
            {
                float d = std::fabs(frame - float(beat));
                d = std::min(d, float(length) - d);
                nearest = std::min(nearest, d);
            }
            worst = std::max(worst, nearest);
            sum += nearest * nearest;
            first = std::min(first, std::fabs(frame - float(beats.front())));
        }
        sum += 0.01f * first;
        if (worst < bestWorst - 1e-3f || (worst < bestWorst + 1e-3f && sum < bestSum))
        {
            bestWorst = std::min(bestWorst, worst);
            bestSum = sum;
            bestPhase = phase;
        }
    }
    if (landed)
        for (const float fall : falls)
            landed->push_back(out(fall, bestPhase));
    return bestPhase;
}

// The time line of a figure: its clips fitted to their ranges; the walk of a horse or donkey turned
// so that its hooves come down at the hoof-beat frames.
void Animate(Figure& f, const ClipSet& set, bool hoofBeats, const Sources& sources)
{
    const Skeleton& skeleton = f.body.skeleton;
    std::map<std::string, PsaClip> clips;
    for (size_t i = 0; i < set.count; ++i)
        if (!clips.count(set.clips[i].file))
            clips[set.clips[i].file] = LoadClip(set.clips[i].file, sources);
    // The standing pose the idle clips meet at: the first frame of the standing clip.
    Pose neutral;
    for (size_t i = 0; i < set.count; ++i)
        if (std::string(set.clips[i].name) == "Stand")
            neutral = ClipPoses(clips[set.clips[i].file], skeleton)[size_t(set.clips[i].start)];
    std::vector<ClipRange> ranges;
    for (size_t i = 0; i < set.count; ++i)
    {
        const ClipSpec& spec = set.clips[i];
        ClipRange range;
        range.name = spec.name;
        range.first = spec.first;
        range.last = spec.last;
        range.clip = &clips[spec.file];
        range.fit = spec.fit;
        range.sourceStart = spec.start;
        if (spec.neutral)
            range.boundary = neutral;
        if (hoofBeats && range.name == "Walk")
        {
            std::vector<float> landed;
            range.sourceStart = HoofPhase(ClipPoses(*range.clip, skeleton), skeleton, f.skeleton.feet,
                                          spec.last - spec.first, {2, 10, 22, 30}, &landed);
            std::ostringstream note;
            note << "walk turned by " << range.sourceStart << " source frames; hooves land at frames";
            std::sort(landed.begin(), landed.end());
            for (const float frame : landed)
                note << " " << std::lround(frame * 10) / 10.0;
            f.report.notes.push_back(note.str());
        }
        ranges.push_back(std::move(range));
    }
    std::vector<ClipReport> reports;
    const std::vector<Pose> timeline = BuildTimeline(ranges, set.lastFrame, skeleton, &reports);
    f.frames.clear();
    for (const Pose& pose : timeline)
        f.frames.push_back(ModelPose(pose, skeleton));
    for (const ClipReport& r : reports)
    {
        std::ostringstream note;
        note << r.name << " " << r.first << "-" << r.last << ": " << r.sourceFrames << " source frames";
        if (r.sourcePeriod > 0)
            note << ", cycle of " << r.sourcePeriod << " x" << r.repeats;
        note << ", ends " << r.closingError << " apart";
        f.report.notes.push_back(note.str());
    }
}

// How fast the planted foot slides back under the walking figure: the speed at which the feet do
// not slip, in scene units a second at clip speed 1.
float WalkSpeed(const Figure& f, int first, int last)
{
    std::vector<int> feet;
    for (const std::string& name : f.skeleton.feet)
        feet.push_back(f.body.skeleton.Find(name));
    std::vector<float> speeds;
    for (int k = first; k < last; ++k)
    {
        int lowest = feet[0];
        for (const int foot : feet)
            if (f.frames[size_t(k)][size_t(foot)].translation.y < f.frames[size_t(k)][size_t(lowest)].translation.y)
                lowest = foot;
        // Forward is -z in the source: the planted foot moves toward +z.
        const float dz = f.frames[size_t(k + 1)][size_t(lowest)].translation.z - f.frames[size_t(k)][size_t(lowest)].translation.z;
        speeds.push_back(dz * 30 * f.scale);
    }
    std::sort(speeds.begin(), speeds.end());
    return speeds.empty() ? 0 : speeds[speeds.size() / 2];
}

// The root dummy, the bones, the skinned mesh with its material, for a figure already animated.
void AddFigure(Scene& scene, Figure& f, const std::string& dummyParent, const Mat4& dummyPlacement,
               const std::string& material)
{
    ChooseBones(f);
    Object dummy;
    dummy.name = f.dummy;
    dummy.parent = dummyParent;
    dummy.matrixFrames.push_back({0, dummyPlacement});
    scene.Add(std::move(dummy));
    AddBones(scene, f);
    Mesh mesh = SkinnedMesh(f, f.body, material);
    f.report.vertices = mesh.vertices.size();
    f.report.triangles = mesh.TriangleCount();
    float low = 1e30f, high = -1e30f;
    for (const Vertex& v : mesh.vertices)
    {
        low = std::min(low, v.position.z);
        high = std::max(high, v.position.z);
    }
    f.report.height = high - low;
    f.report.scale = f.scale;
    scene.Add(MakeGeometry(f.mesh, {std::move(mesh)}, Mat4(), f.dummy));
}

float StatureScale(const FigureMesh& mesh, float metres)
{
    float bottom = 0, top = 0;
    VerticalExtent(mesh, bottom, top);
    return metres * METRE / top;
}

Figure MakeFigure(const std::string& prefix, const std::string& dummy, const std::string& mesh,
                  const FigureSource& source, const SkeletonSpec& skeleton, const Sources& sources)
{
    Figure f;
    f.prefix = prefix;
    f.dummy = dummy;
    f.mesh = mesh;
    f.skeleton = skeleton;
    f.body = LoadFigure(source, sources);
    f.report.name = prefix;
    if (f.body.skippedProps)
        f.report.notes.push_back(std::to_string(f.body.skippedProps) + " props left out");
    return f;
}

// The little hidden object that only carries a figure's second skin, for the copies.
void AddSkinCarrier(Scene& scene, const std::string& name, const std::string& material, const Vec3& at)
{
    Mesh mesh;
    mesh.material = material;
    mesh.format = FORMAT_ONE_UV;
    for (int k = 0; k < 3; ++k)
    {
        Vertex v;
        v.position = {float(k == 1), float(k == 2), -1};
        v.normal = {0, 0, 1};
        v.uv0 = {0.5f, 0.5f};
        mesh.vertices.push_back(v);
    }
    mesh.indices = {0, 1, 2};
    scene.Add(MakeGeometry(name, {std::move(mesh)}, Mat4::Translation(at)));
}

// Base figures wait in a row on the square until the scripts place them.
Vec3 PersonSpot(size_t i) { return {-210.0f + 15.0f * float(i), -1000, GROUND}; }
// Horses wait along the quay, facing east (+x: the dummy's -y turned a quarter round).
Mat4 HorsePlacement(size_t i)
{
    return Mat4::RotationZ(PI / 2) * Mat4::Translation({-900.0f + 170.0f * float(i), -105, GROUND});
}

void AddPerson(Scene& scene, const PersonSpec& spec, size_t index, const Sources& sources, UnitsReport* report)
{
    Figure f = MakeFigure(spec.name, std::string(spec.name) + "_Dummy01", std::string(spec.name) + "mesh01",
                          spec.source, BIPED, sources);
    f.scale = StatureScale(f.body, spec.stature);
    Animate(f, spec.clips, false, sources);
    f.report.walkSpeed = WalkSpeed(f, spec.clips.clips[0].first, spec.clips.clips[0].last);
    AddSkinMaterial(scene, std::string(spec.name) + "_skin", f.body.picture);
    AddSkinMaterial(scene, std::string(spec.name) + "_skin2", f.body.alternative);
    AddFigure(scene, f, "Scene Root", Mat4::Translation(PersonSpot(index)), std::string(spec.name) + "_skin");
    AddSkinCarrier(scene, std::string(spec.name) + "mesh01_mat01", std::string(spec.name) + "_skin2",
                   PersonSpot(index));
    if (report)
        report->figures.push_back(f.report);
}

// The donkey cart: a horse cart made smaller for a donkey and tipped forward about its axle until
// the shafts reach the donkey's shoulders. The body stands still behind the donkey; both wheels
// turn on one axle as the object "<donkey>wheel01", whose origin is the hub and whose x axis runs
// along the axle.
struct CartSpec
{
    const char* actor;
    std::vector<std::string> skipPoints;
    float size;               // of the horse cart
    float tilt;               // radians, shafts down
    float forward;            // source units toward the donkey's head
};
const CartSpec DONKEY_CART{"props/special/wagon_two_wheel_empty.xml", {"horse", "engineer_a", "engineer_b"}, 0.8f,
                           0.12f, 0.4f};

void AddCart(Scene& scene, const std::string& donkey, const std::string& dummy, float scale, const Sources& sources,
             UnitsReport* report)
{
    const CartSpec& spec = DONKEY_CART;
    FigureSource source;
    source.actor = spec.actor;
    source.skeleton = "vehicle_two_wheel.xml";
    source.skipPoints = spec.skipPoints;
    FigureMesh cart = LoadFigure(source, sources);
    const int left = cart.skeleton.Find("l_wheel"), right = cart.skeleton.Find("r_wheel");
    if (left < 0 || right < 0)
        throw std::runtime_error("the cart has no wheel bones");
    FigureMesh wheel = SplitByBones(cart, {left, right});
    // The donkey stands where the cart's shafts hold a horse.
    PmdModel model;
    std::string error;
    const MemberReader read = [&sources](const std::string& member) { return sources.MemberText(member); };
    const ResolvedActor actor = ResolveActor(source.actor, {}, read);
    if (!ReadPmd(sources.Member(MeshMember(actor.mesh)), model, error))
        throw std::runtime_error(error);
    const PmdPropPoint* horse = model.FindPropPoint("horse");
    if (!horse)
        throw std::runtime_error("the cart has no horse point");
    const RigidTransform horseAt =
        horse->bone == PMD_NO_BONE ? horse->offset : Then(horse->offset, cart.rest[horse->bone]);
    const RigidTransform cartInDonkey = Inverse(horseAt);
    // The hub: the middle of the two wheel bones' rest positions, in the donkey's space once made
    // smaller about the ground below it and moved forward.
    const Vec3 hub = cartInDonkey.Apply((cart.rest[size_t(left)].translation + cart.rest[size_t(right)].translation) * 0.5f);
    const Vec3 hubAt{hub.x, hub.y * spec.size, hub.z * spec.size - spec.forward};
    // Tipped forward: a turn about the axle (x) that lowers the front (-z).
    const Quat tilt{-std::sin(spec.tilt / 2), 0, 0, std::cos(spec.tilt / 2)};
    const auto body = [&](const Vec3& p) { return hubAt + Rotate(tilt, (cartInDonkey.Apply(p) - hub) * spec.size); };
    const auto spin = [&](const Vec3& p) { return (cartInDonkey.Apply(p) - hub) * spec.size; };

    AddSkinMaterial(scene, donkey + "cart_skin", cart.picture);
    scene.Add(MakeGeometry(donkey + "cart01", {RigidMesh(cart, body, tilt, scale, donkey + "cart_skin")}, Mat4(),
                           dummy));
    Mesh wheelMesh = RigidMesh(wheel, spin, Quat{}, scale, donkey + "cart_skin");
    float radius = 0;
    for (const Vertex& v : wheelMesh.vertices)
        radius = std::max(radius, std::sqrt(v.position.y * v.position.y + v.position.z * v.position.z));
    if (report)
        report->wheelRadius = radius;
    scene.Add(MakeGeometry(donkey + "wheel01", {std::move(wheelMesh)}, Mat4::Translation(SceneVector(hubAt) * scale),
                           dummy));
}

void AddHorse(Scene& scene, const HorseSpec& spec, size_t index, const Sources& sources, UnitsReport* report)
{
    const std::string name = spec.name;
    const SkeletonSpec& skeleton = spec.kind == Mount::Donkey ? DONKEY : HORSE;
    Figure f = MakeFigure(name, name + "_Dummy01", name + "mesh01", spec.source, skeleton, sources);
    f.scale = spec.scale;
    if (spec.cape)
        f.pieces.push_back(LoadSkinnedPiece(spec.cape, f.body, spec.source.cloth, spec.source.cloth, sources));
    Animate(f, spec.kind == Mount::Donkey ? Clips(DONKEY_CLIPS, 80) : Clips(HORSE_CLIPS, 80), true, sources);
    f.report.walkSpeed = WalkSpeed(f, 0, 40);
    AddSkinMaterial(scene, name + "_skin", f.body.picture);
    AddFigure(scene, f, "Scene Root", HorsePlacement(index), name + "_skin");
    for (const FigureMesh& piece : f.pieces)
    {
        AddSkinMaterial(scene, name + "cape_skin", piece.picture);
        scene.Add(MakeGeometry(name + "cape01", {SkinnedMesh(f, piece, name + "cape_skin")}, Mat4(), f.dummy));
    }
    if (spec.cart)
        AddCart(scene, name, f.dummy, f.scale, sources, report);
    if (report)
        report->figures.push_back(f.report);
    if (spec.rider.actor.empty())
        return;

    // The rider sits at the horse's rider point as the horse stands in its first frame; a driver
    // walks beside the donkey's head, as the source's traders lead theirs.
    const std::string master = name + "master";
    Figure rider = MakeFigure(master, master + "_Dummy01", master + "_mesh01", spec.rider, BIPED, sources);
    rider.scale = f.scale;
    Animate(rider, spec.driverOnFoot ? Clips(DRIVER_CLIPS, 80) : Clips(RIDER_CLIPS, 80), false, sources);
    rider.report.walkSpeed = spec.driverOnFoot ? WalkSpeed(rider, 0, 36) : 0;
    RigidTransform seat;
    if (spec.driverOnFoot)
        seat.translation = {0.85f, 0, -2.6f};
    else
    {
        PmdModel model;
        std::string error;
        const MemberReader read = [&sources](const std::string& member) { return sources.MemberText(member); };
        const ResolvedActor actor = ResolveActor(spec.source.actor, spec.source.variants, read);
        if (!ReadPmd(sources.Member(MeshMember(actor.mesh)), model, error))
            throw std::runtime_error(error);
        const PmdPropPoint* point = model.FindPropPoint("rider");
        if (!point || point->bone == PMD_NO_BONE)
            throw std::runtime_error(name + ": no rider point");
        seat = Then(point->offset, f.frames.front()[point->bone]);
    }
    AddSkinMaterial(scene, master + "_skin", rider.body.picture);
    AddFigure(scene, rider, f.dummy, SceneTransform(seat, f.scale).Matrix(), master + "_skin");
    if (report)
        report->figures.push_back(rider.report);
}
}

std::string UnitsReport::Text() const
{
    std::ostringstream out;
    for (const UnitFigureReport& f : figures)
    {
        out << f.name << ": scale " << f.scale << ", " << f.height << " units tall, " << f.vertices << " vertices, "
            << f.triangles << " triangles, " << f.bones << " bones";
        if (f.walkSpeed > 0)
            out << ", walks " << f.walkSpeed << " units/s at clip speed 1";
        out << "\n";
        for (const std::string& note : f.notes)
            out << "    " << note << "\n";
    }
    out << "wheel radius " << wheelRadius << " units\n";
    return out.str();
}

Scene BuildUnits(const Sources& sources, UnitsReport* report)
{
    Scene scene;
    scene.name = "Units";
    const std::vector<PersonSpec> people = People();
    for (size_t i = 0; i < people.size(); ++i)
        AddPerson(scene, people[i], i, sources, report);
    const std::vector<HorseSpec> horses = Horses();
    for (size_t i = 0; i < horses.size(); ++i)
        AddHorse(scene, horses[i], i, sources, report);
    return scene;
}
}
