// The scene packs as the scene player finds them: resources of the program named after the files,
// opened through the root storage, parsed and checked by the engine's own reader. Then every name
// and shape that the scene's code looks up: the water's object lists, the sea, the glow, the gull,
// the flags and fires, the rocking ships and their masks, the markers people and sounds use, the
// walking surface, the shadow boxes, the light, the camera shot plan (decoded by the engine's
// camera), the materials' map sets with their light maps and bump maps, and the sky boxes.
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/MeshMender.h>
#include <Engine/Scene/PackConversion.h>
#include <Engine/Scene/ScenePackFormat.h>
#include <Engine/Utils/MainStorage.h>

#include <d3dx9.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The town's scale: 7.5 units to the metre, the quay and streets at 15 above the water.
const float METRE = 7.5f;
const float GROUND = 15.0f;

// Slots of a material's map list; a map set is the bit set of the slots present.
const char* const MAP_SLOTS[] = {"Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Alpha",
                                 "Light", "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};
const unsigned SET_STONE_AND_WOOD = 329;         // Diffuse, Bump, Light, EnvAlpha
const unsigned SET_STONE_AND_WOOD_ALPHA = 361;   // the same with Alpha

struct LoadedPack
{
    bool parsed = false;
    std::vector<std::string> problems;
    ScenePack::Scene scene;
};

// Each pack once per run, through the storage the player reads it from.
const LoadedPack& Load(const std::string& name)
{
    static std::map<std::string, std::unique_ptr<LoadedPack>> packs;
    std::unique_ptr<LoadedPack>& pack = packs[name];
    if (pack)
        return *pack;
    pack = std::make_unique<LoadedPack>();
    Storage::CMainStorage& storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage.Open(name);
    if (!file)
    {
        pack->problems.push_back("no resource " + name);
        return *pack;
    }
    const int size = file->GetSize();
    const void* data = file->GetData(size);
    pack->parsed = data && ScenePack::ParseScene(data, size_t(size), pack->scene, &pack->problems);
    file->ReleaseData();
    storage.Close(file);
    return *pack;
}

const ScenePack::Scene& Main()
{
    return Load("veskarond.SSS").scene;
}

bool WholeMatch(const std::string& text, const std::string& pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

// The objects of a pack by name, with their kind and, for geometry, the message.
struct Index
{
    std::map<std::string, const ScenePack::ObjectProperties*> objects;
    std::map<std::string, const ScenePack::GeomObject*> geometry;
    std::map<std::string, const ScenePack::Material*> materials;
    std::set<std::string> images;

    explicit Index(const ScenePack::Scene& scene)
    {
        for (const ScenePack::GeomObject& g : scene.geomobject())
        {
            objects[g.object().name()] = &g.object();
            geometry[g.object().name()] = &g;
        }
        for (const ScenePack::Light& l : scene.light())
            objects[l.object().name()] = &l.object();
        for (const ScenePack::Camera& c : scene.camera())
            objects[c.object().name()] = &c.object();
        for (const ScenePack::Material& m : scene.material())
            materials[m.name()] = &m;
        for (const ScenePack::TextureImage& i : scene.textureimage())
            images.insert(i.name());
    }

    bool HasMeshes(const std::string& name) const
    {
        const auto it = geometry.find(name);
        return it != geometry.end() && it->second->meshframe_size() > 0 && it->second->meshframe(0).mesh_size() > 0;
    }
    const ScenePack::Material* FirstMaterial(const std::string& name) const
    {
        if (!HasMeshes(name))
            return nullptr;
        const auto it = materials.find(geometry.at(name)->meshframe(0).mesh(0).materialname());
        return it == materials.end() ? nullptr : it->second;
    }
    // The world matrix of the first matrix frames, chained through the parents.
    D3DXMATRIX World(const std::string& name) const
    {
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        auto it = objects.find(name);
        for (int depth = 0; it != objects.end() && depth < 64; ++depth)
        {
            D3DXMATRIX local;
            ToMatrix(it->second->matrixframe(0).matrix(), local);
            world = world * local;
            it = it->second->has_parentname() ? objects.find(it->second->parentname()) : objects.end();
        }
        return world;
    }
    D3DXVECTOR3 Position(const std::string& name) const
    {
        const D3DXMATRIX w = World(name);
        return {w._41, w._42, w._43};
    }
    std::vector<std::string> Matching(const std::string& pattern) const
    {
        std::vector<std::string> out;
        const std::regex re(pattern);
        for (const auto& [name, object] : objects)
            if (std::regex_match(name, re))
                out.push_back(name);
        return out;
    }
};

const Index& MainIndex()
{
    static const Index index(Main());
    return index;
}

const ScenePack::TextureMap* FindMap(const ScenePack::Material& material, const std::string& kind)
{
    for (const ScenePack::TextureMap& map : material.texturemap())
        if (map.typename_() == kind)
            return &map;
    return nullptr;
}

unsigned MapSet(const ScenePack::Material& material)
{
    unsigned set = 0;
    for (const ScenePack::TextureMap& map : material.texturemap())
        for (unsigned slot = 0; slot < 11; ++slot)
            if (map.typename_() == MAP_SLOTS[slot])
                set |= 1u << slot;
    return set;
}

std::string ReadText(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// ---- Loading ------------------------------------------------------------------------------

TEST(ContentPacks, EveryPackLoadsFromTheProgramResourcesWithoutAProblem)
{
    // Names as the player asks for them; the resource table holds them in upper case.
    for (const char* name : {"veskarond.SSS", "veskarond.sss", "Skybox512.sss", "Skybox1024.sss", "Skybox2048.sss"})
    {
        const LoadedPack& pack = Load(name);
        EXPECT_TRUE(pack.parsed) << name;
        for (const std::string& problem : pack.problems)
            ADD_FAILURE() << name << ": " << problem;
    }
}

// ---- Names the main scene's code looks up ----------------------------------------------------

TEST(MainScene, EveryLineOfTheWaterListsNamesGeometryWithMeshes)
{
    // "UnderwaterObjects.txt" and "AbovewaterObjects.txt", one whole-name pattern a line.
    const char* const lines[] = {
        "Bottom02", "Bottom03", "Main_Island02", "Continent_near02", "Continent_far02", "Stmaria01", "Nina01",
        "Pinta01", "Ship02Wall_brick04", "Post01", "Wall_brick05", "Socle02",
        "Stmaria01", "Pinta01", "Nina01", "Main_Island01", "Main_Island02", "Continent_near01", "Continent_near02",
        "Continent_far01", "Ship02Wall_brick05", "Wall_brick04", "Socle03", "Wall_brick01", "Socle02",
        "Buildings_stucco02", "Roof_slate02", "Buildings_wood_painted01", "Roof_slate02", "Buildings_stucco03"};
    const Index& index = MainIndex();
    for (const char* line : lines)
    {
        bool found = false;
        for (const std::string& name : index.Matching(line))
            found = found || index.HasMeshes(name);
        EXPECT_TRUE(found) << line;
    }
}

TEST(MainScene, ObjectsLookedUpByNameArePresent)
{
    const Index& index = MainIndex();
    // Geometry with meshes.
    for (const char* name : {"Ocean01", "Bottom02", "Bottom03", "Glow01", "Seagull01", "Unit_walk01", "Pinta01",
                             "Stmaria01", "Nina01"})
        EXPECT_TRUE(index.HasMeshes(name)) << name;
    // Nodes of any kind: sound points, rocking nodes, ships and boats, the people's markers.
    const char* const nodes[] = {
        "Dummy_meter01", "Dummy_meter02", "Dummy_soundcity01", "Pinta03", "Dummy_soundwind01",
        "Dummy_soundbottom01", "Dummy_soundtop01", "Nina_01", "Pinta_01", "Stmaria_01", "Ship01", "Ship02",
        "Ship03", "Boat01", "Boat02", "Boat03", "Boat04", "Boat05", "Boat06", "Dummy_start_position01",
        "LookAtDummy_01", "LookAtDummy_02", "Horse_start_Dummy01", "Horse_end_Dummy01", "Horse_end_Dummy02",
        "Horse_start_Dummy02", "Unit_talk_Dummy01", "Unit_talk_Dummy02", "Unit_talk_Dummy03", "Unit_talk_Dummy04",
        "Unit_talk_Dummy05", "Unit_talk_Dummy06", "Unit_talk_Dummy07"};
    for (const char* name : nodes)
        EXPECT_TRUE(index.objects.count(name)) << name;
    EXPECT_FALSE(index.objects.count("SceneRoot"));
    // Rocked by noise under their own names.
    EXPECT_GE(index.Matching("Ship[0-9]{2}").size(), 3u);
    EXPECT_GE(index.Matching("Boat[0-9]{2}").size(), 6u);
    // Top-level pieces of the town hang under the root, where the culling sees them.
    for (const std::string& name : index.Matching("(Buildings_.*|Roof_slate.*|Socle.*|Town_ground.*|Props.*)"))
        EXPECT_EQ("Scene Root", index.objects.at(name)->parentname()) << name;
}

TEST(MainScene, AnimatedAndSpecialObjectsHaveTheShapesTheirCodeNeeds)
{
    const Index& index = MainIndex();
    // The sea: one flat grid with position, normal and one uv, its material with a diffuse map.
    const ScenePack::Mesh& sea = index.geometry.at("Ocean01")->meshframe(0).mesh(0);
    EXPECT_EQ(0x112, sea.vertexformat());
    ASSERT_NE(nullptr, index.FirstMaterial("Ocean01"));
    EXPECT_NE(nullptr, FindMap(*index.FirstMaterial("Ocean01"), "Diffuse"));

    // The gull: a wing beat of 30 frames or more over one second, with alpha.
    const ScenePack::GeomObject& gull = *index.geometry.at("Seagull01");
    EXPECT_GE(gull.meshframe_size(), 30);
    EXPECT_EQ(0, gull.meshframe(0).time());
    EXPECT_EQ(1000, gull.meshframe(gull.meshframe_size() - 1).time());
    ASSERT_NE(nullptr, index.FirstMaterial("Seagull01"));
    EXPECT_NE(nullptr, FindMap(*index.FirstMaterial("Seagull01"), "DiffuseAlpha"));
    ASSERT_NE(nullptr, index.FirstMaterial("Glow01"));
    EXPECT_NE(nullptr, FindMap(*index.FirstMaterial("Glow01"), "DiffuseAlpha"));

    // Flags wave by mesh frames 40 ms apart.
    const std::vector<std::string> flags = index.Matching("Tower_flag.*");
    EXPECT_FALSE(flags.empty());
    for (const std::string& name : flags)
    {
        const ScenePack::GeomObject& flag = *index.geometry.at(name);
        ASSERT_GE(flag.meshframe_size(), 2) << name;
        EXPECT_EQ(40, flag.meshframe(1).time() - flag.meshframe(0).time()) << name;
    }
    // Fires: a flip-book of several frames in the first mesh's diffuse-alpha map.
    const std::vector<std::string> fires = index.Matching("bb_Fire.*");
    EXPECT_FALSE(fires.empty());
    for (const std::string& name : fires)
    {
        const ScenePack::Material* material = index.FirstMaterial(name);
        ASSERT_NE(nullptr, material) << name;
        const ScenePack::TextureMap* map = FindMap(*material, "DiffuseAlpha");
        ASSERT_NE(nullptr, map) << name;
        EXPECT_GE(map->texture_size(), 8) << name;
    }
    // Masks keep the water out of the hulls and rock with them.
    const std::vector<std::string> masks = index.Matching("(Ship|Boat)_mask\\d\\d");
    EXPECT_GE(masks.size(), 8u);
    for (const std::string& name : masks)
    {
        EXPECT_TRUE(index.HasMeshes(name)) << name;
        EXPECT_TRUE(WholeMatch(index.objects.at(name)->parentname(), "(Ship|Boat)\\d\\d|(Stmaria|Pinta|Nina)_01"))
            << name;
    }
    // The walking surface: exactly one mesh, no bump map (the tangent space would change its hash).
    const ScenePack::GeomObject& walk = *index.geometry.at("Unit_walk01");
    ASSERT_EQ(1, walk.meshframe_size());
    ASSERT_EQ(1, walk.meshframe(0).mesh_size());
    const ScenePack::Material* walkMaterial = index.FirstMaterial("Unit_walk01");
    EXPECT_TRUE(!walkMaterial || !FindMap(*walkMaterial, "Bump"));
    // Shadow boxes numbered from 01 without gaps, one mesh each.
    const std::vector<std::string> boxes = index.Matching("Shadow_box.*");
    ASSERT_FALSE(boxes.empty());
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        char expected[32];
        std::snprintf(expected, sizeof expected, "Shadow_box%02zu", i + 1);
        EXPECT_EQ(expected, boxes[i]);
        ASSERT_TRUE(index.HasMeshes(boxes[i]));
        EXPECT_EQ(1, index.geometry.at(boxes[i])->meshframe(0).mesh_size()) << boxes[i];
    }
}

TEST(MainScene, MarkersStandWhereTheirCodeMeasures)
{
    const Index& index = MainIndex();
    // The metre markers set the sound distance factor: one metre apart, at the top level.
    const D3DXVECTOR3 a = index.Position("Dummy_meter01"), b = index.Position("Dummy_meter02");
    const D3DXVECTOR3 d = b - a;
    EXPECT_NEAR(METRE, D3DXVec3Length(&d), 1e-3f);
    EXPECT_EQ("Scene Root", index.objects.at("Dummy_meter01")->parentname());
    EXPECT_EQ("Scene Root", index.objects.at("Dummy_meter02")->parentname());
    // The wind rises from the bottom marker to the top one.
    EXPECT_LT(index.Position("Dummy_soundbottom01").z + METRE, index.Position("Dummy_soundtop01").z);
    // Horses and walkers keep the height of their points: the points lie on the ground.
    for (const std::string& name : index.Matching("Horse_(start|end)_Dummy0[12]|Dummy_UnitWalk.*|Dummy_Stand_.*"))
        EXPECT_FLOAT_EQ(GROUND, index.Position(name).z) << name;

    // Walking groups from 01 without gaps; each has a person 01-15 with two points or more.
    std::map<int, std::map<int, int>> groups;
    const std::regex walk("Dummy_UnitWalk(\\d\\d)_(\\d\\d).*");
    for (const auto& [name, object] : index.objects)
    {
        std::smatch m;
        if (std::regex_match(name, m, walk))
            ++groups[std::stoi(m[1])][std::stoi(m[2])];
    }
    ASSERT_FALSE(groups.empty());
    int expectedGroup = 1;
    for (const auto& [group, people] : groups)
    {
        EXPECT_EQ(expectedGroup++, group);
        bool walked = false;
        for (const auto& [person, points] : people)
            walked = walked || (person >= 1 && person <= 15 && points >= 2);
        EXPECT_TRUE(walked) << "group " << group;
    }
    // Standing spots are exactly 17 characters and face their "look" points.
    const std::vector<std::string> stands = index.Matching("Dummy_Stand_\\d\\d_\\d\\d");
    EXPECT_FALSE(stands.empty());
    for (const std::string& name : stands)
        EXPECT_TRUE(index.objects.count(name + "look")) << name;
}

TEST(MainScene, OneSunAndTheWhiteAmbient)
{
    const ScenePack::Scene& scene = Main();
    ASSERT_EQ(1, scene.light_size());
    const ScenePack::Light& sun = scene.light(0);
    EXPECT_EQ(ScenePack::Light::POINT, sun.type());
    EXPECT_GT(sun.range(), 100000.0f);
    ASSERT_TRUE(scene.has_environment());
    EXPECT_EQ(255.0f, scene.environment().ambient().r());
    EXPECT_EQ(255.0f, scene.environment().ambient().g());
    EXPECT_EQ(255.0f, scene.environment().ambient().b());
}

TEST(MainScene, CamerasFollowTheShotPlanAndSeeWhatTheyAreNamedFor)
{
    const ScenePack::Scene& scene = Main();
    const Index& index = MainIndex();
    EXPECT_GE(scene.camera_size(), 30);
    EXPECT_LE(scene.camera_size(), 80);
    const std::regex plan("Camera(\\d+)_(\\d+)(c(\\d+))?.*");
    std::set<int> groups;
    // Shots named after a ship keep its rocking node in view from start to end.
    const std::pair<const char*, const char*> subjects[] = {{"stmaria", "Stmaria_01"}, {"pinta", "Pinta_01"},
                                                            {"nina", "Nina_01"}};
    int subjectShots = 0;
    for (const ScenePack::Camera& message : scene.camera())
    {
        const std::string& name = message.object().name();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, plan)) << name;
        groups.insert(std::stoi(m[1]));
        EXPECT_GT(std::stoi(m[2]), 0) << name;
        if (m[4].matched)
        {
            EXPECT_GT(std::stoi(m[4]), 0) << name;
        }
        EXPECT_GT(message.object().animtimeend(), message.object().animtimestart()) << name;

        Camera camera(message);
        EXPECT_NEAR(4.0f / 3.0f, camera.GetAspectRatio(), 1e-3f) << name;
        EXPECT_NEAR(10.0f, camera.GetNearPlane(), 1e-2f) << name;
        for (const auto& [word, node] : subjects)
        {
            std::string lower = name;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find(word) == std::string::npos)
                continue;
            ++subjectShots;
            const D3DXVECTOR3 subject = index.Position(node);
            const int frames = message.object().matrixframe_size();
            for (const int frame : {0, frames / 2, frames - 1})
            {
                ToMatrix(message.object().matrixframe(frame).matrix(), camera.GetWorldMatrixRef());
                camera.UpdateView();
                D3DXVECTOR4 clip;
                D3DXMATRIX viewProjection = camera.GetViewMatrix() * camera.GetProjectionMatrix();
                D3DXVec3Transform(&clip, &subject, &viewProjection);
                ASSERT_GT(clip.w, 0.0f) << name << " frame " << frame << " looks away from " << node;
                EXPECT_LT(std::fabs(clip.x / clip.w), 1.0f) << name << " frame " << frame;
                EXPECT_LT(std::fabs(clip.y / clip.w), 1.0f) << name << " frame " << frame;
            }
        }
    }
    EXPECT_GE(subjectShots, 4);
    int expected = 1;
    for (int group : groups)
        EXPECT_EQ(expected++, group);
}

// ---- Materials, maps and textures ----------------------------------------------------------

TEST(MainScene, MapsNameImagesOfTheirSizeAndKindsTheEngineKnows)
{
    const ScenePack::Scene& scene = Main();
    const Index& index = MainIndex();
    std::map<std::string, D3DXIMAGE_INFO> sizes;
    for (const ScenePack::TextureImage& image : scene.textureimage())
    {
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileInMemory(image.data().data(), UINT(image.data().size()), &info))
            << image.name();
        sizes[image.name()] = info;
    }
    const std::set<std::string> kinds = {"Diffuse", "Light", "Alpha", "Bump", "EnvAlpha", "DiffuseAlpha"};
    for (const ScenePack::Material& material : scene.material())
    {
        EXPECT_FALSE(material.has_metadata()) << material.name();
        for (const ScenePack::TextureMap& map : material.texturemap())
        {
            EXPECT_TRUE(kinds.count(map.typename_())) << material.name() << ": " << map.typename_();
            EXPECT_FALSE(map.has_metadata()) << material.name();
            ASSERT_GT(map.texture_size(), 0) << material.name();
            for (const std::string& texture : map.texture())
            {
                ASSERT_TRUE(index.images.count(texture)) << material.name() << " names " << texture;
                EXPECT_EQ(UINT(map.width()), sizes[texture].Width) << texture;
                EXPECT_EQ(UINT(map.height()), sizes[texture].Height) << texture;
            }
        }
    }
    for (const ScenePack::GeomObject& g : scene.geomobject())
        EXPECT_FALSE(g.object().has_metadata()) << g.object().name();
    EXPECT_FALSE(scene.has_metadata());
}

TEST(MainScene, LightMapsSitOnTheSecondUvSetAndClamp)
{
    const ScenePack::Scene& scene = Main();
    const Index& index = MainIndex();
    std::set<std::string> lit;
    for (const ScenePack::Material& material : scene.material())
        if (const ScenePack::TextureMap* map = FindMap(material, "Light"))
        {
            lit.insert(material.name());
            EXPECT_EQ(1, map->texcoordchannel()) << material.name();
            EXPECT_EQ(40, map->addressmodes()) << material.name();   // clamp in U and V
            EXPECT_EQ(1, map->texture_size()) << material.name();
        }
    EXPECT_GE(lit.size(), 10u);
    // Every mesh of a light-mapped material carries the second uv set, and only those do.
    for (const ScenePack::GeomObject& g : scene.geomobject())
        for (const ScenePack::MeshFrame& frame : g.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh())
                EXPECT_EQ(lit.count(mesh.materialname()) > 0, mesh.vertexformat() == 0x212)
                    << g.object().name() << " " << mesh.materialname();
    // The houses, the streets and the quay are among them: all but iron, lanterns and lit windows.
    for (const char* object : {"Buildings_stucco02", "Roof_slate02", "Town_ground01", "Wall_brick01", "Tower01"})
    {
        ASSERT_TRUE(index.HasMeshes(object)) << object;
        int all = 0, baked = 0;
        for (const ScenePack::Mesh& mesh : index.geometry.at(object)->meshframe(0).mesh())
        {
            all += mesh.numindices() / 3;
            baked += lit.count(mesh.materialname()) ? mesh.numindices() / 3 : 0;
        }
        EXPECT_GE(baked * 4, all * 3) << object;
    }
}

TEST(MainScene, StoneAndWoodCarryTheMapSetsOfTheSpecularUpgrade)
{
    int plain = 0, withAlpha = 0;
    const std::regex bumpName("Bump_[A-Za-z]+_.+");
    for (const ScenePack::Material& material : Main().material())
    {
        const unsigned set = MapSet(material);
        if (!(set & (1u << 3)))
            continue;
        // A bump map comes only with the sets the finishing materials upgrade, under a name whose
        // group shares the tuning of its kind ("Bump_<group>_<rest>").
        EXPECT_TRUE(set == SET_STONE_AND_WOOD || set == SET_STONE_AND_WOOD_ALPHA) << material.name() << " " << set;
        EXPECT_TRUE(std::regex_match(material.name(), bumpName)) << material.name();
        plain += set == SET_STONE_AND_WOOD;
        withAlpha += set == SET_STONE_AND_WOOD_ALPHA;
        // The bump and the specular mask follow the diffuse texture's uv set; the alpha is not merged.
        EXPECT_EQ(0, FindMap(material, "Bump")->texcoordchannel()) << material.name();
        EXPECT_EQ(0, FindMap(material, "EnvAlpha")->texcoordchannel()) << material.name();
        EXPECT_EQ(0, FindMap(material, "Diffuse")->addressmodes() & 2) << material.name();
    }
    EXPECT_GE(plain, 4);
    EXPECT_GE(withAlpha, 1);
}

TEST(MainScene, BumpMappedMeshesKeepTheirTangentSpaceWithinSixteenBitIndices)
{
    // The engine builds the tangent stream from the bump map's uv set and splits vertices at
    // seams; a mesh that grows past 65535 vertices would lose its bump effect.
    const Index& index = MainIndex();
    size_t checked = 0;
    for (const ScenePack::GeomObject& g : Main().geomobject())
        for (const ScenePack::MeshFrame& frame : g.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh())
            {
                const auto material = index.materials.find(mesh.materialname());
                if (material == index.materials.end() || !FindMap(*material->second, "Bump"))
                    continue;
                const unsigned stride = ScenePack::GetPackVertexSize(uint32_t(mesh.vertexformat()));
                const char* bytes = mesh.vertices().data();
                std::vector<MeshMender::VertexRecord> records(size_t(mesh.numvertices()));
                for (size_t i = 0; i < records.size(); ++i)
                {
                    MeshMender::VertexRecord& r = records[i];
                    r = {};
                    std::memcpy(&r.position, bytes + i * stride, 12);
                    std::memcpy(&r.normal, bytes + i * stride + 12, 12);
                    std::memcpy(&r.s, bytes + i * stride + 24, 4);
                    std::memcpy(&r.t, bytes + i * stride + 28, 4);
                }
                std::vector<uint32_t> indices, remap;
                const uint16_t* in = reinterpret_cast<const uint16_t*>(mesh.indices().data());
                indices.assign(in, in + mesh.numindices());
                MeshMender mender;
                EXPECT_TRUE(mender.BuildTangentSpace(records, indices, remap))
                    << g.object().name() << " " << mesh.materialname();
                ++checked;
            }
    EXPECT_GT(checked, 10u);
}

// ---- Sky boxes -------------------------------------------------------------------------------

class SkyboxPack : public testing::TestWithParam<int>
{
};

// The faces come from 1024-pixel pictures: a pack of a larger size keeps them at that, since a face
// blown up costs memory and shows nothing more.
TEST_P(SkyboxPack, HoldsTheSameCubeOfDiffuseFacesAtItsSizeOrItsSources)
{
    const int size = GetParam();
    const int sourceSize = 1024;
    const ScenePack::Scene& scene = Load("Skybox" + std::to_string(size) + ".sss").scene;
    const ScenePack::Scene& reference = Load("Skybox1024.sss").scene;
    EXPECT_EQ(0, scene.light_size());
    EXPECT_EQ(0, scene.camera_size());
    ASSERT_EQ(6, scene.geomobject_size());
    const Index index(scene);
    int facesOfTheSize = 0;
    for (int i = 0; i < scene.geomobject_size(); ++i)
    {
        const std::string& name = scene.geomobject(i).object().name();
        EXPECT_EQ(reference.geomobject(i).object().name(), name);
        const ScenePack::Material* material = index.FirstMaterial(name);
        ASSERT_NE(nullptr, material) << name;
        EXPECT_EQ(1u, MapSet(*material)) << name;   // Diffuse only
        const ScenePack::TextureMap* map = FindMap(*material, "Diffuse");
        EXPECT_LE(map->width(), std::min(size, sourceSize)) << name;
        facesOfTheSize += map->width() == std::min(size, sourceSize);
        // Every camera path lies inside the cube.
        const ScenePack::Mesh& mesh = scene.geomobject(i).meshframe(0).mesh(0);
        const float* p = reinterpret_cast<const float*>(mesh.vertices().data());
        EXPECT_GE(std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]), 15000.0f) << name;
    }
    EXPECT_GE(facesOfTheSize, 5);
}

INSTANTIATE_TEST_SUITE_P(FaceSizes, SkyboxPack, testing::Values(512, 1024, 2048));

// ---- Credits ----------------------------------------------------------------------------------

TEST(ContentCredits, TheCommittedCreditsAreTheOnesTheManifestGives)
{
    const std::string generated = ReadText(CREDITS_GENERATED);
    ASSERT_FALSE(generated.empty());
    EXPECT_EQ(generated, ReadText(CREDITS_COMMITTED))
        << "copy the generated credits (" << CREDITS_GENERATED << ") into the repository";
}
}
