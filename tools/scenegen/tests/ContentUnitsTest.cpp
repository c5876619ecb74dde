// The unit scene as the scene player finds it: "Units.sss" from the program's resources, opened
// through the root storage and parsed by the engine's reader. Then what the unit scripts, the unit
// objects and the skinning need of it: every figure the scripts name with its root dummy, its
// skinned mesh inside the dummy's hierarchy, its skeleton below the pelvis, the skinned vertex
// format with weights that sum to one and slots that all name bones, the clips on the frame ranges
// the scripts play, the hooves beating at the sound frames, and the cart wheel turning about its hub.
#include <Engine/Scene/PackConversion.h>
#include <Engine/Scene/ScenePackFormat.h>
#include <Engine/Utils/MainStorage.h>

#include <d3dx9.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
const unsigned SKINNED_FORMAT = 0x111C;
const unsigned SKINNED_STRIDE = 48;
const float METRE = 7.5f;   // the town's scale

struct Figure
{
    const char* name;       // the prefix of every object of the figure
    const char* mesh;       // the skinned mesh object
    int lastFrame;          // of its time line
};

// Everything the unit scripts look up by name, in their order.
const Figure PEOPLE[] = {
    {"Unit_arbalester01", "Unit_arbalester01mesh01", 325}, {"Unit_female01", "Unit_female01mesh01", 325},
    {"Unit_female02", "Unit_female02mesh01", 325},         {"Unit_female03", "Unit_female03mesh01", 325},
    {"Unit_kid01", "Unit_kid01mesh01", 325},               {"Unit_kid02", "Unit_kid02mesh01", 325},
    {"Unit_male01", "Unit_male01mesh01", 325},             {"Unit_male02", "Unit_male02mesh01", 325},
    {"Unit_male03", "Unit_male03mesh01", 325},             {"Unit_minstrel01", "Unit_minstrel01mesh01", 325},
    {"Unit_minstrel02", "Unit_minstrel02mesh01", 349},     {"Unit_monk01", "Unit_monk01mesh01", 325},
    {"Unit_monk02", "Unit_monk02mesh01", 325},             {"Unit_pikeman01", "Unit_pikeman01mesh01", 325},
    {"Unit_soldier01", "Unit_soldier01mesh01", 325},
};
const Figure HORSES[] = {
    {"Unit_horse_donkey02", "Unit_horse_donkey02mesh01", 80}, {"Unit_horse_donkey01", "Unit_horse_donkey01mesh01", 80},
    {"Unit_horse_heawy02", "Unit_horse_heawy02mesh01", 80},   {"Unit_horse_heawy01", "Unit_horse_heawy01mesh01", 80},
    {"Unit_horse_arab01", "Unit_horse_arab01mesh01", 80},     {"Unit_horse_knight01", "Unit_horse_knight01mesh01", 80},
};
// The riders' names follow the first four horses: "<horse>master", with "_mesh01".
const Figure RIDERS[] = {
    {"Unit_horse_donkey02master", "Unit_horse_donkey02master_mesh01", 80},
    {"Unit_horse_donkey01master", "Unit_horse_donkey01master_mesh01", 80},
    {"Unit_horse_heawy02master", "Unit_horse_heawy02master_mesh01", 80},
    {"Unit_horse_heawy01master", "Unit_horse_heawy01master_mesh01", 80},
};

struct ClipRange
{
    const char* name;
    int first, last;
};
const ClipRange PEOPLE_CLIPS[] = {{"Walk", 0, 36},    {"Stand", 38, 80},   {"Look1", 151, 220}, {"Look2", 81, 151},
                                  {"Talk1", 221, 250}, {"Talk2", 251, 280}, {"Talk3", 281, 325}};
const ClipRange MINSTREL_CLIPS[] = {{"Walk", 0, 60},    {"Stand", 62, 104},  {"Look1", 105, 174}, {"Look2", 175, 244},
                                    {"Talk1", 245, 274}, {"Talk2", 275, 304}, {"Talk3", 305, 349}};
const ClipRange HORSE_CLIPS[] = {{"Walk", 0, 40}, {"Stand", 42, 80}};
const ClipRange RIDER_CLIPS[] = {{"Walk", 0, 36}, {"Stand", 38, 80}};

int FrameTime(int frame) { return frame * 100 / 3; }

struct LoadedPack
{
    bool parsed = false;
    std::vector<std::string> problems;
    ScenePack::Scene scene;
};

const LoadedPack& Units()
{
    static std::unique_ptr<LoadedPack> pack;
    if (pack)
        return *pack;
    pack = std::make_unique<LoadedPack>();
    Storage::CMainStorage& storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage.Open("Units.sss");
    if (!file)
    {
        pack->problems.push_back("no resource Units.sss");
        return *pack;
    }
    const int size = file->GetSize();
    const void* data = file->GetData(size);
    pack->parsed = data && ScenePack::ParseScene(data, size_t(size), pack->scene, &pack->problems);
    file->ReleaseData();
    storage.Close(file);
    return *pack;
}

struct Vertex
{
    D3DXVECTOR3 position, normal;
    float weights[4];
    uint8_t slots[4];
};

std::vector<Vertex> Vertices(const ScenePack::Mesh& mesh)
{
    std::vector<Vertex> out(size_t(mesh.numvertices()));
    const char* bytes = mesh.vertices().data();
    for (size_t i = 0; i < out.size(); ++i)
    {
        const char* v = bytes + i * SKINNED_STRIDE;
        std::memcpy(&out[i].position, v, 12);
        std::memcpy(out[i].weights, v + 12, 12);
        out[i].weights[3] = 1 - out[i].weights[0] - out[i].weights[1] - out[i].weights[2];
        std::memcpy(out[i].slots, v + 24, 4);
        std::memcpy(&out[i].normal, v + 28, 12);
    }
    return out;
}

std::vector<uint16_t> Indices(const ScenePack::Mesh& mesh)
{
    std::vector<uint16_t> out(size_t(mesh.numindices()));
    std::memcpy(out.data(), mesh.indices().data(), out.size() * 2);
    return out;
}

// The pack's objects by name, with the hierarchy and the matrix tracks.
class Index
{
public:
    explicit Index(const ScenePack::Scene& scene)
    {
        for (const ScenePack::GeomObject& g : scene.geomobject())
            geometry[g.object().name()] = &g;
    }

    const ScenePack::GeomObject* Find(const std::string& name) const
    {
        const auto it = geometry.find(name);
        return it == geometry.end() ? nullptr : it->second;
    }
    bool HasMeshes(const std::string& name) const
    {
        const ScenePack::GeomObject* g = Find(name);
        return g && g->meshframe_size() > 0 && g->meshframe(0).mesh_size() > 0;
    }
    // True when `ancestor` is the object itself or above it.
    bool Below(const std::string& name, const std::string& ancestor) const
    {
        const ScenePack::GeomObject* g = Find(name);
        for (int depth = 0; g && depth < 256; ++depth)
        {
            if (g->object().name() == ancestor)
                return true;
            g = Find(g->object().parentname());
        }
        return false;
    }
    // The local matrix at a frame of the object's track (frames are 1/30 s apart; a still object
    // has one).
    D3DXMATRIX Local(const ScenePack::GeomObject& g, int frame) const
    {
        const int count = g.object().matrixframe_size();
        D3DXMATRIX m;
        ToMatrix(g.object().matrixframe(std::min(frame, count - 1)).matrix(), m);
        return m;
    }
    D3DXMATRIX World(const std::string& name, int frame) const
    {
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        const ScenePack::GeomObject* g = Find(name);
        for (int depth = 0; g && depth < 256; ++depth)
        {
            world = world * Local(*g, frame);
            g = Find(g->object().parentname());
        }
        return world;
    }
    // The mesh's vertices as the engine skins them at a frame: bound where every object stands at
    // the first frame, then moved with its bones.
    std::vector<D3DXVECTOR3> Skinned(const std::string& object, const ScenePack::Mesh& mesh, int frame) const
    {
        std::map<int, D3DXMATRIX> palette;
        for (const ScenePack::Bone& bone : mesh.bone())
        {
            D3DXMATRIX bind = World(bone.name(), 0), inverse;
            D3DXMatrixInverse(&inverse, nullptr, &bind);
            palette[bone.index()] = inverse * World(bone.name(), frame);
        }
        const D3DXMATRIX meshWorld = World(object, 0);
        std::vector<D3DXVECTOR3> out;
        for (const Vertex& v : Vertices(mesh))
        {
            D3DXVECTOR3 p, sum(0, 0, 0);
            D3DXVec3TransformCoord(&p, &v.position, &meshWorld);
            for (int k = 0; k < 4; ++k)
            {
                D3DXVECTOR3 moved;
                D3DXVec3TransformCoord(&moved, &p, &palette[v.slots[k]]);
                sum += moved * v.weights[k];
            }
            out.push_back(sum);
        }
        return out;
    }

    std::map<std::string, const ScenePack::GeomObject*> geometry;
};

const Index& UnitIndex()
{
    static const Index index(Units().scene);
    return index;
}

std::vector<Figure> AllFigures()
{
    std::vector<Figure> all(std::begin(PEOPLE), std::end(PEOPLE));
    all.insert(all.end(), std::begin(HORSES), std::end(HORSES));
    all.insert(all.end(), std::begin(RIDERS), std::end(RIDERS));
    return all;
}

// Vertices relative to the figure's dummy.
std::vector<D3DXVECTOR3> InDummySpace(const Index& index, const Figure& f, const std::vector<D3DXVECTOR3>& world)
{
    D3DXMATRIX dummy = index.World(std::string(f.name) + "_Dummy01", 0), inverse;
    D3DXMatrixInverse(&inverse, nullptr, &dummy);
    std::vector<D3DXVECTOR3> out(world.size());
    for (size_t i = 0; i < world.size(); ++i)
        D3DXVec3TransformCoord(&out[i], &world[i], &inverse);
    return out;
}

// ---- Loading -----------------------------------------------------------------------------------

TEST(UnitScene, LoadsFromTheProgramResourcesWithItsOwnImagesAndNoLightsOrCameras)
{
    const LoadedPack& pack = Units();
    ASSERT_TRUE(pack.parsed);
    for (const std::string& problem : pack.problems)
        ADD_FAILURE() << problem;
    const ScenePack::Scene& scene = pack.scene;
    // The units share the main scene's light.
    EXPECT_EQ(0, scene.light_size());
    EXPECT_EQ(0, scene.camera_size());
    ASSERT_TRUE(scene.has_environment());
    EXPECT_EQ(255.0f, scene.environment().ambient().r());
    std::map<std::string, D3DXIMAGE_INFO> images;
    for (const ScenePack::TextureImage& image : scene.textureimage())
    {
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileInMemory(image.data().data(), UINT(image.data().size()), &info))
            << image.name();
        images[image.name()] = info;
    }
    for (const ScenePack::Material& material : scene.material())
        for (const ScenePack::TextureMap& map : material.texturemap())
        {
            EXPECT_EQ("Diffuse", map.typename_()) << material.name();
            ASSERT_EQ(1, map.texture_size()) << material.name();
            ASSERT_TRUE(images.count(map.texture(0))) << material.name() << " names " << map.texture(0);
            EXPECT_EQ(UINT(map.width()), images[map.texture(0)].Width) << material.name();
            EXPECT_EQ(UINT(map.height()), images[map.texture(0)].Height) << material.name();
        }
    // Every object is a unit's: the application gives "Unit_.*" geometry the units' ambient colour.
    for (const ScenePack::GeomObject& g : scene.geomobject())
        EXPECT_EQ(0u, g.object().name().rfind("Unit_", 0)) << g.object().name();
}

// ---- Names and hierarchy -----------------------------------------------------------------------

TEST(UnitScene, EveryFigureHasItsDummyMeshAndSkeletonInOneHierarchy)
{
    const Index& index = UnitIndex();
    for (const Figure& f : AllFigures())
    {
        const std::string name = f.name, dummy = name + "_Dummy01", pelvis = name + "Pelvis";
        ASSERT_NE(nullptr, index.Find(dummy)) << dummy;
        EXPECT_FALSE(index.HasMeshes(dummy)) << dummy;
        ASSERT_TRUE(index.HasMeshes(f.mesh)) << f.mesh;
        // Cloning copies the dummy's hierarchy: the mesh and every bone must be inside it.
        EXPECT_TRUE(index.Below(f.mesh, dummy)) << f.mesh;
        for (const char* bone : {"Pelvis", "Ribcage"})
        {
            ASSERT_NE(nullptr, index.Find(name + bone)) << name + bone;
            EXPECT_FALSE(index.HasMeshes(name + bone)) << name + bone;
        }
        EXPECT_EQ(dummy, index.Find(pelvis)->object().parentname()) << pelvis;
        // The clips start on the pelvis and its children: every bone lies below it, the mesh not.
        EXPECT_FALSE(index.Below(f.mesh, pelvis)) << f.mesh;
        for (const ScenePack::Mesh& mesh : index.Find(f.mesh)->meshframe(0).mesh())
            for (const ScenePack::Bone& bone : mesh.bone())
            {
                ASSERT_NE(nullptr, index.Find(bone.name())) << f.mesh << " names " << bone.name();
                EXPECT_FALSE(index.HasMeshes(bone.name())) << bone.name();
                EXPECT_TRUE(index.Below(bone.name(), pelvis)) << bone.name();
                EXPECT_EQ(0u, bone.name().rfind(name, 0)) << bone.name();
            }
    }
    // People carry their second skin in a hidden object of their own, outside the hierarchy the
    // copies are made of; its material matches the figure's in every map but the picture.
    for (const Figure& f : PEOPLE)
    {
        const std::string skin = std::string(f.name) + "mesh01_mat01";
        ASSERT_TRUE(index.HasMeshes(skin)) << skin;
        EXPECT_FALSE(index.Below(skin, std::string(f.name) + "_Dummy01")) << skin;
        const std::string own = index.Find(f.mesh)->meshframe(0).mesh(0).materialname();
        const std::string other = index.Find(skin)->meshframe(0).mesh(0).materialname();
        EXPECT_NE(own, other) << skin;
        const ScenePack::Material *a = nullptr, *b = nullptr;
        for (const ScenePack::Material& m : Units().scene.material())
        {
            a = m.name() == own ? &m : a;
            b = m.name() == other ? &m : b;
        }
        ASSERT_TRUE(a && b) << skin;
        ASSERT_EQ(a->texturemap_size(), b->texturemap_size());
        EXPECT_EQ(a->texturemap(0).width(), b->texturemap(0).width()) << skin;
        EXPECT_EQ(a->texturemap(0).height(), b->texturemap(0).height()) << skin;
        EXPECT_NE(a->texturemap(0).texture(0), b->texturemap(0).texture(0)) << skin;
    }
    // Riders and drivers move with their horses: inside the horse's hierarchy, but not below its
    // pelvis, where the horse's clips would start theirs too.
    for (const Figure& r : RIDERS)
    {
        const std::string horse = std::string(r.name).substr(0, std::string(r.name).size() - 6);
        EXPECT_EQ(horse + "_Dummy01", index.Find(std::string(r.name) + "_Dummy01")->object().parentname()) << r.name;
    }
    // The knight's horse wears a skinned cape on its own skeleton.
    ASSERT_TRUE(index.HasMeshes("Unit_horse_knight01cape01"));
    EXPECT_TRUE(index.Below("Unit_horse_knight01cape01", "Unit_horse_knight01_Dummy01"));
    EXPECT_FALSE(index.Below("Unit_horse_knight01cape01", "Unit_horse_knight01Pelvis"));
    for (const ScenePack::Bone& bone : index.Find("Unit_horse_knight01cape01")->meshframe(0).mesh(0).bone())
        EXPECT_TRUE(index.Below(bone.name(), "Unit_horse_knight01Pelvis")) << bone.name();
}

// ---- Skinned meshes ----------------------------------------------------------------------------

TEST(UnitScene, SkinnedMeshesUseTheSkinnedFormatWithWeightsThatSumToOne)
{
    const Index& index = UnitIndex();
    std::vector<std::string> skinned;
    for (const Figure& f : AllFigures())
        skinned.push_back(f.mesh);
    skinned.push_back("Unit_horse_knight01cape01");
    for (const std::string& name : skinned)
    {
        const ScenePack::GeomObject& g = *index.Find(name);
        ASSERT_EQ(1, g.meshframe_size()) << name;
        for (const ScenePack::Mesh& mesh : g.meshframe(0).mesh())
        {
            ASSERT_EQ(SKINNED_FORMAT, unsigned(mesh.vertexformat())) << name;
            ASSERT_EQ(SKINNED_STRIDE, ScenePack::GetPackVertexSize(uint32_t(mesh.vertexformat())));
            ASSERT_EQ(size_t(mesh.numvertices()) * SKINNED_STRIDE, mesh.vertices().size()) << name;
            // Palette slots 0 to 254, each once; every slot a vertex names is one of them, never
            // 255 (an unused influence names the vertex's first bone with no weight).
            ASSERT_GT(mesh.bone_size(), 0) << name;
            std::set<int> slots;
            for (const ScenePack::Bone& bone : mesh.bone())
            {
                EXPECT_GE(bone.index(), 0) << name;
                EXPECT_LT(bone.index(), 255) << name;
                EXPECT_TRUE(slots.insert(bone.index()).second) << name << " slot " << bone.index() << " twice";
            }
            size_t bad = 0;
            for (const Vertex& v : Vertices(mesh))
            {
                bool ok = v.weights[0] > 0 && std::fabs(v.weights[0] + v.weights[1] + v.weights[2] + v.weights[3] - 1) < 1e-5f;
                for (int k = 0; k < 4; ++k)
                    ok = ok && v.weights[k] >= -1e-5f && slots.count(v.slots[k]);
                bad += !ok;
            }
            EXPECT_EQ(0u, bad) << name << ": vertices with weights or slots out of order";
            // Front faces (clockwise on screen, which Direct3D keeps) turn outward: the triangle's
            // winding agrees with its vertices' normals.
            const std::vector<Vertex> vertices = Vertices(mesh);
            const std::vector<uint16_t> indices = Indices(mesh);
            size_t outward = 0;
            for (size_t i = 0; i + 2 < indices.size(); i += 3)
            {
                const Vertex &a = vertices[indices[i]], &b = vertices[indices[i + 1]], &c = vertices[indices[i + 2]];
                D3DXVECTOR3 ab = b.position - a.position, ac = c.position - a.position, n;
                D3DXVec3Cross(&n, &ab, &ac);
                const D3DXVECTOR3 normals = a.normal + b.normal + c.normal;
                outward += D3DXVec3Dot(&n, &normals) > 0;
            }
            EXPECT_GT(outward * 10, indices.size() / 3 * 9) << name << ": " << outward << " of " << indices.size() / 3;
        }
    }
}

// ---- Clips -------------------------------------------------------------------------------------

TEST(UnitScene, BonesCarryTheTimeLineAndEveryClipEndsWhereItStarts)
{
    const Index& index = UnitIndex();
    struct Set
    {
        const Figure* figures;
        size_t count;
        const ClipRange* clips;
        size_t clipCount;
    };
    const Set sets[] = {{PEOPLE, 10, PEOPLE_CLIPS, 7},        {PEOPLE + 10, 1, MINSTREL_CLIPS, 7},
                        {PEOPLE + 11, 4, PEOPLE_CLIPS, 7},     {HORSES, 6, HORSE_CLIPS, 2},
                        {RIDERS, 4, RIDER_CLIPS, 2}};
    for (const Set& set : sets)
        for (size_t i = 0; i < set.count; ++i)
        {
            const Figure& f = set.figures[i];
            for (const ScenePack::Bone& bone : index.Find(f.mesh)->meshframe(0).mesh(0).bone())
            {
                const ScenePack::ObjectProperties& o = index.Find(bone.name())->object();
                // One key every 1/30 s from frame 0 to the last, at the times the packs write.
                ASSERT_EQ(f.lastFrame + 1, o.matrixframe_size()) << bone.name();
                for (int k = 0; k <= f.lastFrame; ++k)
                    ASSERT_EQ(FrameTime(k), o.matrixframe(k).time()) << bone.name() << " frame " << k;
                EXPECT_EQ(0, o.animtimestart()) << bone.name();
                EXPECT_EQ(FrameTime(f.lastFrame), o.animtimeend()) << bone.name();
                // The scripts loop every clip: its last frame repeats its first.
                for (size_t c = 0; c < set.clipCount; ++c)
                {
                    const D3DXMATRIX first = index.Local(*index.Find(bone.name()), set.clips[c].first);
                    const D3DXMATRIX last = index.Local(*index.Find(bone.name()), set.clips[c].last);
                    float worst = 0;
                    for (int e = 0; e < 16; ++e)
                        worst = std::max(worst, std::fabs(first[e] - last[e]) / (e >= 12 ? METRE : 1.0f));
                    EXPECT_LT(worst, 0.02f) << bone.name() << " " << set.clips[c].name;
                }
            }
        }
}

// The bones the animals stand on.
const std::vector<const char*> HORSE_HOOVES = {"l_hoof", "r_hoof", "l_hoof_back", "r_hoof_back"};
const std::vector<const char*> DONKEY_HOOVES = {"l_finger", "r_finger", "l_toe", "r_toe"};

TEST(UnitScene, FiguresStandOnTheGroundAndWalkTowardTheirDummysFront)
{
    // A unit faces the -y of its root dummy: walking, the foot on the ground slides toward +y. For
    // people the foot on the ground is the lowest vertex; an animal's hoof tips dip below the hoof
    // it stands on as they swing forward, so its foot on the ground is its lowest hoof bone.
    const Index& index = UnitIndex();
    struct Size
    {
        const Figure* figures;
        size_t count;
        float lowest, highest;   // metres tall
        const std::vector<const char*>* hooves;
    };
    const Size sizes[] = {{PEOPLE, 4, 1.5f, 1.95f, nullptr},          {PEOPLE + 4, 2, 1.0f, 1.4f, nullptr},
                          {PEOPLE + 6, 7, 1.5f, 1.95f, nullptr},
                          // The pikeman's pike and the soldier's halberd, slung on their backs,
                          // stand above their heads.
                          {PEOPLE + 13, 1, 1.5f, 3.9f, nullptr},          {PEOPLE + 14, 1, 1.5f, 3.1f, nullptr},
                          {HORSES, 2, 1.1f, 1.8f, &DONKEY_HOOVES},        {HORSES + 2, 4, 1.5f, 2.4f, &HORSE_HOOVES},
                          {RIDERS, 2, 1.5f, 1.95f, nullptr}};
    for (const Size& size : sizes)
        for (size_t i = 0; i < size.count; ++i)
        {
            const Figure& f = size.figures[i];
            const ScenePack::Mesh& mesh = index.Find(f.mesh)->meshframe(0).mesh(0);
            const int walkEnd = std::string(f.name) == "Unit_minstrel02" ? 60 : size.hooves ? 40 : 36;
            D3DXMATRIX dummy = index.World(std::string(f.name) + "_Dummy01", 0), toDummy;
            D3DXMatrixInverse(&toDummy, nullptr, &dummy);
            float slide = 0;
            for (int k = 0; k < walkEnd; k += 3)
            {
                const std::vector<D3DXVECTOR3> now = InDummySpace(index, f, index.Skinned(f.mesh, mesh, k));
                const std::vector<D3DXVECTOR3> next = InDummySpace(index, f, index.Skinned(f.mesh, mesh, k + 1));
                size_t lowest = 0;
                float top = -1e30f;
                for (size_t v = 0; v < now.size(); ++v)
                {
                    lowest = now[v].z < now[lowest].z ? v : lowest;
                    top = std::max(top, now[v].z);
                }
                EXPECT_NEAR(0.0f, now[lowest].z, 0.12f * METRE) << f.name << " frame " << k;
                EXPECT_GE(top - now[lowest].z, size.lowest * METRE) << f.name << " frame " << k;
                EXPECT_LE(top - now[lowest].z, size.highest * METRE) << f.name << " frame " << k;
                if (!size.hooves)
                {
                    slide += next[lowest].y - now[lowest].y;
                    continue;
                }
                D3DXMATRIX planted, plantedNext;
                float height = 1e30f;
                for (const char* hoof : *size.hooves)
                {
                    const std::string bone = std::string(f.name) + hoof;
                    ASSERT_NE(nullptr, index.Find(bone)) << bone;
                    const D3DXMATRIX at = index.World(bone, k) * toDummy;
                    if (at._43 < height)
                    {
                        height = at._43;
                        planted = at;
                        plantedNext = index.World(bone, k + 1) * toDummy;
                    }
                }
                slide += plantedNext._42 - planted._42;
            }
            EXPECT_GT(slide, 0.0f) << f.name << " walks backwards";
            // Standing, looking about and talking, too, the figure neither floats nor sinks.
            for (int k = walkEnd + 2; k <= f.lastFrame; k += 5)
            {
                float low = 1e30f;
                for (const D3DXVECTOR3& v : InDummySpace(index, f, index.Skinned(f.mesh, mesh, k)))
                    low = std::min(low, v.z);
                EXPECT_NEAR(0.0f, low, 0.12f * METRE) << f.name << " frame " << k;
            }
        }
}

TEST(UnitScene, HoovesComeDownOnTheHoofBeatFrames)
{
    // The hoof-beat sounds play at walk frames 2, 10, 22 and 30 of each animal.
    const Index& index = UnitIndex();
    const std::vector<int> beats = {2, 10, 22, 30};
    struct Animal
    {
        const char* name;
        std::vector<const char*> hooves;
    };
    const Animal animals[] = {{"Unit_horse_donkey02", DONKEY_HOOVES}, {"Unit_horse_donkey01", DONKEY_HOOVES},
                              {"Unit_horse_heawy02", HORSE_HOOVES},   {"Unit_horse_heawy01", HORSE_HOOVES},
                              {"Unit_horse_arab01", HORSE_HOOVES},    {"Unit_horse_knight01", HORSE_HOOVES}};
    for (const Animal& a : animals)
    {
        std::set<int> struck;
        for (const char* hoof : a.hooves)
        {
            const std::string bone = std::string(a.name) + hoof;
            ASSERT_NE(nullptr, index.Find(bone)) << bone;
            std::vector<float> height;
            for (int k = 0; k < 40; ++k)
                height.push_back(index.World(bone, k)._43);
            const float low = *std::min_element(height.begin(), height.end());
            const float high = *std::max_element(height.begin(), height.end());
            const float down = low + 0.15f * (high - low);
            for (int k = 0; k < 40; ++k)
                if (height[size_t(k)] <= down && height[size_t((k + 39) % 40)] > down)
                {
                    int nearest = 100;
                    for (const int beat : beats)
                        nearest = std::min(nearest, std::abs(k - beat));
                    EXPECT_LE(nearest, 2) << bone << " comes down at frame " << k;
                    for (const int beat : beats)
                        if (std::abs(k - beat) <= 2)
                            struck.insert(beat);
                }
        }
        // The source walks are two-beat gaits: the hooves come down in pairs half a stride apart.
        EXPECT_TRUE(struck.count(2) && struck.count(22)) << a.name;
    }
}

// ---- The cart wheel ----------------------------------------------------------------------------

TEST(UnitScene, TheCartWheelTurnsAboutItsHubOnTheGround)
{
    const Index& index = UnitIndex();
    const std::string wheel = "Unit_horse_donkey02wheel01", dummy = "Unit_horse_donkey02_Dummy01";
    ASSERT_TRUE(index.HasMeshes(wheel));
    EXPECT_TRUE(index.Below(wheel, dummy));
    EXPECT_FALSE(index.Below(wheel, "Unit_horse_donkey02Pelvis"));
    const ScenePack::Mesh& mesh = index.Find(wheel)->meshframe(0).mesh(0);
    // A rigid object, turned by its rotation modifier, not skinned.
    EXPECT_EQ(0x112, mesh.vertexformat());
    EXPECT_EQ(0, mesh.bone_size());
    // Local x along the axle: across the donkey, which walks along the dummy's -y.
    const D3DXMATRIX local = index.Local(*index.Find(wheel), 0);
    EXPECT_NEAR(1.0f, local._11, 1e-5f);
    EXPECT_NEAR(1.0f, local._22, 1e-5f);
    EXPECT_NEAR(1.0f, local._33, 1e-5f);
    // The hub is the origin: round about the local x axis, both wheels either side of it.
    const float* p = reinterpret_cast<const float*>(mesh.vertices().data());
    const size_t stride = 8, count = size_t(mesh.numvertices());
    float radius = 0, minX = 1e30f, maxX = -1e30f;
    D3DXVECTOR2 centre(0, 0);
    for (size_t i = 0; i < count; ++i)
    {
        const float x = p[i * stride], y = p[i * stride + 1], z = p[i * stride + 2];
        radius = std::max(radius, std::sqrt(y * y + z * z));
        centre += D3DXVECTOR2(y, z) / float(count);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
    }
    EXPECT_GT(radius, 0.2f * METRE);
    EXPECT_LT(D3DXVec2Length(&centre), 0.05f * radius);
    EXPECT_NEAR(-minX, maxX, 0.05f * (maxX - minX));
    EXPECT_GT(maxX - minX, radius);
    // Turned as the modifier turns it (a rotation about local x before the world matrix), the rim
    // keeps touching the ground under the dummy.
    const D3DXMATRIX world = index.World(wheel, 0);
    D3DXMATRIX dummyWorld = index.World(dummy, 0), toDummy;
    D3DXMatrixInverse(&toDummy, nullptr, &dummyWorld);
    for (const float angle : {0.0f, 0.4f, 1.3f, 2.9f, 4.4f})
    {
        D3DXMATRIX turn, turned;
        D3DXMatrixRotationX(&turn, angle);
        turned = turn * world * toDummy;
        float lowest = 1e30f;
        for (size_t i = 0; i < count; ++i)
        {
            D3DXVECTOR3 q;
            const D3DXVECTOR3 v(p[i * stride], p[i * stride + 1], p[i * stride + 2]);
            D3DXVec3TransformCoord(&q, &v, &turned);
            lowest = std::min(lowest, q.z);
        }
        EXPECT_NEAR(0.0f, lowest, 0.05f * radius) << "turned by " << angle;
    }
}
}
