// The generator's own pieces on small fixtures, on the build machine: the ray caster, the light-map
// baker (a block on a floor under a known sun), the normal maps' tangent-space convention, the
// DDS reader and writer and the formats the pack textures are stored in.
#include "Dds.h"
#include "LightMaps.h"
#include "MeshBuilder.h"
#include "RayCaster.h"
#include "SceneModel.h"
#include "Textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace scenegen;

namespace
{
// ---- Ray caster ---------------------------------------------------------------------------------

TEST(RayCaster, FindsTheNearestFaceAndTellsItsSide)
{
    // Two squares of two triangles each, 100 x 100, at z = 0 (facing up) and at z = 50 (facing down).
    RayCaster caster;
    caster.AddTriangle({0, 0, 0}, {100, 0, 0}, {100, 100, 0});
    caster.AddTriangle({0, 0, 0}, {100, 100, 0}, {0, 100, 0});
    caster.AddTriangle({0, 0, 50}, {100, 100, 50}, {100, 0, 50});
    caster.AddTriangle({0, 0, 50}, {0, 100, 50}, {100, 100, 50});
    caster.Build();
    struct Case
    {
        Vec3 origin, direction;
        float range;
        bool hit;
        float distance, normalZ;
    };
    const Case cases[] = {
        {{50, 50, 20}, {0, 0, -1}, 1000, true, 20, 1},     // down onto the floor's front
        {{50, 50, 20}, {0, 0, 1}, 1000, true, 30, -1},     // up onto the ceiling's front
        {{50, 50, 20}, {0, 0, 1}, 25, false, 0, 0},        // the ceiling is out of range
        {{150, 50, 20}, {0, 0, -1}, 1000, false, 0, 0},    // beside the squares
        {{50, 50, 60}, {0, 0, -1}, 1000, true, 10, -1},    // from above: the ceiling's back first
        {{50, 50, 20}, {1, 0, 0}, 1000, false, 0, 0},      // parallel to both
    };
    for (const Case& c : cases)
    {
        float distance = 0;
        Vec3 normal;
        const bool hit = caster.Nearest(c.origin, c.direction, c.range, distance, normal);
        EXPECT_EQ(c.hit, hit) << c.origin.x << "," << c.origin.z << " along z " << c.direction.z;
        EXPECT_EQ(c.hit, caster.Occluded(c.origin, c.direction, c.range));
        if (hit && c.hit)
        {
            EXPECT_NEAR(c.distance, distance, 1e-3f);
            EXPECT_NEAR(c.normalZ, normal.z, 1e-5f);
        }
    }
}

// ---- Light maps -------------------------------------------------------------------------------

// A floor of 400 x 400 with a block of 40 x 40 x 60 standing on it and a lower one against its
// +x side, all light-mapped, under a sun 45 degrees up in the +x direction and an even sky.
Scene BlockOnAFloor()
{
    Scene scene;
    scene.AddTexture("grey.dds", Image(16, 16, {128, 128, 128, 255}));
    for (const char* name : {"Floor", "Block"})
    {
        Material m;
        m.name = name;
        m.ambient = {0.2f, 0.2f, 0.2f, 0};
        m.maps.push_back({"Diffuse", 0, 0, 0, 0, {"grey.dds"}});
        m.lightTexel = 2;
        scene.AddMaterial(m);
    }
    MeshBuilder floor, block, lower;
    floor.QuadMapped("Floor", {-200, -200, 0}, {200, -200, 0}, {200, 200, 0}, {-200, 200, 0}, {0, 0, 1}, 100, 100);
    block.Box("Block", {-20, -20, 0}, {20, 20, 60}, 40, 0x2F);   // no bottoms, as the town's
    lower.Box("Block", {20, -20, 0}, {60, 20, 40}, 40, 0x2F);
    scene.Add(MakeGeometry("Floor01", floor.Take()));
    scene.Add(MakeGeometry("Block01", block.Take()));
    scene.Add(MakeGeometry("Block02", lower.Take()));
    Object sun;
    sun.name = "Sun01";
    sun.kind = ObjectKind::Light;
    sun.lightDiffuse = {1, 1, 1, 0};
    sun.matrixFrames.push_back({0, Mat4::Translation(Normalize(Vec3(1, 0, 1)) * 90000)});
    scene.Add(sun);
    return scene;
}

Vec3 EvenSky(const Vec3&)
{
    return {0.5f, 0.6f, 0.8f};
}

// The light map's grey at a point of the floor: the floor triangle under it, its uv1 there.
float FloorLight(const Scene& scene, float x, float y)
{
    const Mesh& mesh = scene.Find("Floor01")->meshFrames.front().meshes.front();
    const Image& light = scene.FindTexture(scene.FindMaterial(mesh.material)->FindMap("Light")->textures[0])->image;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
    {
        const Vertex& a = mesh.vertices[mesh.indices[i]];
        const Vertex& b = mesh.vertices[mesh.indices[i + 1]];
        const Vertex& c = mesh.vertices[mesh.indices[i + 2]];
        const float area = (b.position.x - a.position.x) * (c.position.y - a.position.y) -
                           (b.position.y - a.position.y) * (c.position.x - a.position.x);
        const float wb = ((x - a.position.x) * (c.position.y - a.position.y) - (y - a.position.y) * (c.position.x - a.position.x)) / area;
        const float wc = ((b.position.x - a.position.x) * (y - a.position.y) - (b.position.y - a.position.y) * (x - a.position.x)) / area;
        if (wb < 0 || wc < 0 || wb + wc > 1)
            continue;
        const float u = a.uv1.x + (b.uv1.x - a.uv1.x) * wb + (c.uv1.x - a.uv1.x) * wc;
        const float v = a.uv1.y + (b.uv1.y - a.uv1.y) * wb + (c.uv1.y - a.uv1.y) * wc;
        float rgba[4];
        light.Sample(u, v, false, rgba);
        return rgba[1];
    }
    ADD_FAILURE() << "no floor at " << x << "," << y;
    return 0;
}

TEST(LightMaps, GiveEveryLitMeshASecondUvSetIntoItsMaterialsPage)
{
    Scene scene = BlockOnAFloor();
    LightMapStats stats;
    BakeLightMaps(scene, EvenSky, 2, &stats);
    EXPECT_EQ(2u, stats.pages);
    for (const char* name : {"Floor", "Block"})
    {
        const TextureMap* map = scene.FindMaterial(name)->FindMap("Light");
        ASSERT_NE(nullptr, map) << name;
        EXPECT_EQ(40, map->addressModes);
        EXPECT_EQ(1, map->texCoordChannel);
        const Texture* texture = scene.FindTexture(map->textures.at(0));
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(map->width, texture->image.width);
        EXPECT_EQ(map->height, texture->image.height);
    }
    for (const char* name : {"Floor01", "Block01", "Block02"})
        for (const Mesh& mesh : scene.Find(name)->meshFrames.front().meshes)
        {
            EXPECT_EQ(FORMAT_TWO_UV, mesh.format) << name;
            for (const Vertex& v : mesh.vertices)
            {
                EXPECT_TRUE(v.uv1.x > 0 && v.uv1.x < 1 && v.uv1.y > 0 && v.uv1.y < 1) << name;
            }
        }
}

// Two quays too large to share a page, then a small floor of another material: the second quay's
// page lights a copy of its material, and the copy added for it (which moves every material of the
// scene, the floor's first among them) leaves the floor's page its own material.
TEST(LightMaps, ALaterPageLightsACopyAndThePagesAfterItKeepTheirMaterials)
{
    Scene scene;
    scene.AddTexture("grey.dds", Image(16, 16, {128, 128, 128, 255}));
    for (const char* name : {"Floor", "Quay"})
    {
        Material m;
        m.name = name;
        m.maps.push_back({"Diffuse", 0, 0, 0, 0, {"grey.dds"}});
        m.lightTexel = name == std::string("Quay") ? 1.0f : 8.0f;
        scene.AddMaterial(m);
    }
    // No room to spare: the first material added afterwards moves them all.
    scene.materials.shrink_to_fit();
    MeshBuilder first, second, floor;
    first.QuadMapped("Quay", {0, 0, 0}, {600, 0, 0}, {600, 600, 0}, {0, 600, 0}, {0, 0, 1}, 1, 1);
    second.QuadMapped("Quay", {700, 0, 0}, {1300, 0, 0}, {1300, 600, 0}, {700, 600, 0}, {0, 0, 1}, 1, 1);
    floor.QuadMapped("Floor", {0, 700, 0}, {100, 700, 0}, {100, 800, 0}, {0, 800, 0}, {0, 0, 1}, 1, 1);
    scene.Add(MakeGeometry("Quay01", first.Take()));
    scene.Add(MakeGeometry("Quay02", second.Take()));
    scene.Add(MakeGeometry("Floor01", floor.Take()));

    LightMapStats stats;
    BakeLightMaps(scene, EvenSky, 4, &stats);
    EXPECT_EQ(3u, stats.pages);
    for (const char* name : {"Quay", "Quay_2", "Floor"})
    {
        const Material* material = scene.FindMaterial(name);
        ASSERT_NE(nullptr, material) << name;
        EXPECT_NE(nullptr, material->FindMap("Diffuse")) << name;
        const TextureMap* light = material->FindMap("Light");
        ASSERT_NE(nullptr, light) << name;
        EXPECT_NE(nullptr, scene.FindTexture(light->textures.at(0))) << name;
    }
    EXPECT_EQ(nullptr, scene.FindMaterial("Floor_2"));
    EXPECT_EQ("Quay_2", scene.Find("Quay02")->meshFrames.front().meshes.front().material);
    EXPECT_EQ("Floor", scene.Find("Floor01")->meshFrames.front().meshes.front().material);
}

TEST(LightMaps, ShowTheShadowTheOcclusionAndTheSunlitFloor)
{
    Scene scene = BlockOnAFloor();
    BakeLightMaps(scene, EvenSky, 2);
    // The sun stands in +x at 45 degrees: the block's shadow falls toward -x, 60 long.
    const float sunlit = FloorLight(scene, 150, 150);
    const float shadowNear = FloorLight(scene, -24, 0), shadowFar = FloorLight(scene, -70, 0);
    const float beyondShadow = FloorLight(scene, -110, 0);
    // Open floor: the ambient (0.2, a quarter more for the bounces) and the sun at 45 degrees.
    EXPECT_NEAR(0.25f + 0.707f, sunlit, 0.04f);
    EXPECT_LT(shadowFar, sunlit * 0.6f);
    EXPECT_GT(beyondShadow, sunlit * 0.9f);
    // Next to the wall less of the sky is seen.
    EXPECT_LT(shadowNear, shadowFar - 0.03f);
}

TEST(LightMaps, LeaveOutFacesInsideOtherGeometryAndDoNotDependOnThreads)
{
    Scene one = BlockOnAFloor(), four = BlockOnAFloor();
    LightMapStats stats;
    BakeLightMaps(one, EvenSky, 1, &stats);
    BakeLightMaps(four, EvenSky, 4);
    // The lower block's side against the tall one is never seen; the tall one's side shows
    // above it and stays.
    EXPECT_EQ(2u, stats.hiddenTriangles);
    auto triangles = [&](const char* name) {
        size_t n = 0;
        for (const Mesh& mesh : one.Find(name)->meshFrames.front().meshes)
            n += mesh.TriangleCount();
        return n;
    };
    EXPECT_EQ(10u, triangles("Block01"));
    EXPECT_EQ(8u, triangles("Block02"));
    for (const char* material : {"Floor", "Block"})
    {
        const std::string file = one.FindMaterial(material)->FindMap("Light")->textures[0];
        const Image& a = one.FindTexture(file)->image;
        const Image& b = four.FindTexture(file)->image;
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        EXPECT_EQ(0, std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Rgba))) << material;
    }
}

// ---- Normal maps ------------------------------------------------------------------------------

TEST(NormalMap, TiltsAgainstTheRiseInTangentSpace)
{
    // x of the normal follows +u, y follows +v (down the picture), z points out; 0.5 is level.
    struct Case
    {
        int riseU, riseV;   // the height grows along u, along v, or not at all
        int r, g;           // expected side of 128: -1 below, 0 level, +1 above
    };
    const Case cases[] = {{1, 0, -1, 0}, {0, 1, 0, -1}, {-1, 0, 1, 0}, {0, 0, 0, 0}};
    for (const Case& c : cases)
    {
        Surface surface(16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                surface.Set(x, y, 0.5f + 0.02f * (c.riseU * x + c.riseV * y), 0);
        const Rgba p = NormalMap(surface, 4).at(8, 8);
        auto side = [](int v) { return v < 124 ? -1 : v > 132 ? 1 : 0; };
        EXPECT_EQ(c.r, side(p.r)) << c.riseU << "," << c.riseV;
        EXPECT_EQ(c.g, side(p.g)) << c.riseU << "," << c.riseV;
        EXPECT_GT(p.b, 200);
    }
}

// ---- DDS ----------------------------------------------------------------------------------------

std::vector<uint8_t> Dxt1File(const uint8_t block[8])
{
    std::vector<uint8_t> file(128 + 8, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    put(0, 0x20534444);   // "DDS "
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000);
    put(12, 4);
    put(16, 4);
    put(76, 32);
    put(80, 0x4);          // four-character code
    put(84, 0x31545844);   // "DXT1"
    std::memcpy(&file[128], block, 8);
    return file;
}

TEST(Dds, DecodesTheFourColoursOfADxt1Block)
{
    // Colour 0 pure red, colour 1 pure blue (red > blue: four colours); the first row uses
    // codes 0, 1, 2, 3, the other rows code 1.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x55, 0x55, 0x55};
    Image image;
    std::string error;
    ASSERT_TRUE(DecodeDds(Dxt1File(block), image, error)) << error;
    ASSERT_EQ(4, image.width);
    const Rgba expected[4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}};
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(expected[x].r, image.at(x, 0).r) << x;
        EXPECT_EQ(expected[x].b, image.at(x, 0).b) << x;
        EXPECT_EQ(255, image.at(x, 3).b) << x;
    }
    // A file cut short is refused.
    std::vector<uint8_t> cut = Dxt1File(block);
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(DecodeDds(cut, image, error));
}

TEST(Dds, ReadsBackThe32BitFilesItWrites)
{
    Image picture(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            picture.at(x, y) = {uint8_t(x * 30), uint8_t(y * 30), uint8_t(x ^ y), uint8_t(255 - x)};
    for (const DdsPixels pixels : {DdsPixels::A8R8G8B8, DdsPixels::X8R8G8B8})
    {
        Image back;
        std::string error;
        ASSERT_TRUE(DecodeDds(EncodeDds(MipChain(picture), pixels), back, error)) << error;
        ASSERT_EQ(8, back.width);
        for (int i = 0; i < 64; ++i)
        {
            EXPECT_EQ(picture.pixels[i].r, back.pixels[i].r);
            EXPECT_EQ(picture.pixels[i].b, back.pixels[i].b);
            EXPECT_EQ(pixels == DdsPixels::A8R8G8B8 ? picture.pixels[i].a : 255, back.pixels[i].a);
        }
    }
}
uint32_t Word(const std::vector<uint8_t>& file, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &file[at], 4);
    return v;
}

// The largest difference of one channel between two pictures of one size.
int LargestDifference(const Image& a, const Image& b, bool alpha)
{
    int largest = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
    {
        const Rgba &p = a.pixels[i], &q = b.pixels[i];
        largest = std::max({largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        if (alpha)
            largest = std::max(largest, std::abs(p.a - q.a));
    }
    return largest;
}

// A smooth picture (colour ramps, an alpha ramp) that DXT blocks follow closely.
Image Ramps(int width, int height)
{
    Image picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.at(x, y) = {uint8_t(60 + x * 2), uint8_t(100 + y), uint8_t(180 - x), uint8_t(x * 255 / (width - 1))};
    return picture;
}

TEST(Dds, FramesTheDxtBlocksOfEveryLevelAsD3dxReadsThem)
{
    // 16 x 8 has five levels (16 x 8 down to 1 x 1); each level takes at least one block.
    const Image picture = Ramps(16, 8);
    const struct
    {
        DdsPixels pixels;
        uint32_t fourCC, blockBytes;
    } cases[] = {{DdsPixels::DXT1, 0x31545844, 8}, {DdsPixels::DXT5, 0x35545844, 16}};
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> file = EncodeDds(MipChain(picture), c.pixels);
        const uint32_t blocks = 4 * 2 + 2 * 1 + 1 + 1 + 1;
        ASSERT_EQ(128u + blocks * c.blockBytes, file.size());
        EXPECT_EQ(0x20534444u, Word(file, 0));
        EXPECT_EQ(0x1u | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000, Word(file, 8)) << "linear size and mip count";
        EXPECT_EQ(8u, Word(file, 12));
        EXPECT_EQ(16u, Word(file, 16));
        EXPECT_EQ(8 * c.blockBytes, Word(file, 20)) << "the top level's bytes";
        EXPECT_EQ(5u, Word(file, 28));
        EXPECT_EQ(0x4u, Word(file, 80));
        EXPECT_EQ(c.fourCC, Word(file, 84));
        EXPECT_EQ(0x1000u | 0x8 | 0x400000, Word(file, 108));

        Image back;
        std::string error;
        ASSERT_TRUE(DecodeDds(file, back, error)) << error;
        ASSERT_EQ(16, back.width);
        ASSERT_EQ(8, back.height);
        EXPECT_LE(LargestDifference(picture, back, false), 8) << "colour within a few steps of 565";
        if (c.pixels == DdsPixels::DXT5)
            EXPECT_LE(LargestDifference(picture, back, true), 8) << "alpha within a step of the block's eight";
        else
            for (const Rgba& p : back.pixels)
                ASSERT_EQ(255, p.a);
    }
}

TEST(PackTextures, EveryFamilyIsADdsOfTheWholeMipChain)
{
    const Image picture = Ramps(32, 16);
    for (const TextureFamily family : {TextureFamily::Colour, TextureFamily::ColourAlpha, TextureFamily::Mask,
                                       TextureFamily::NormalMap, TextureFamily::LightMap})
    {
        const std::vector<uint8_t> file = EncodeTexture(picture, family);
        ASSERT_GT(file.size(), 128u);
        EXPECT_EQ(0x20534444u, Word(file, 0)) << int(family);
        EXPECT_EQ(6u, Word(file, 28)) << int(family) << ": 32 x 16 down to 1 x 1";
        Image back;
        std::string error;
        ASSERT_TRUE(DecodeDds(file, back, error)) << error;
        EXPECT_LE(LargestDifference(picture, back, false), 8) << int(family);
    }
    // What is drawn through its alpha keeps it, what is opaque drops it.
    Image back;
    std::string error;
    ASSERT_TRUE(DecodeDds(EncodeTexture(picture, TextureFamily::ColourAlpha), back, error));
    EXPECT_LE(LargestDifference(picture, back, true), 8);
    ASSERT_TRUE(DecodeDds(EncodeTexture(picture, TextureFamily::Colour), back, error));
    EXPECT_EQ(255, back.at(0, 0).a);
}

TEST(PackTextures, AMaskCarriesItsGreyAsAlpha)
{
    // The engine reads an alpha map's alpha; a grey picture's alpha is its mean grey, as the
    // engine once filled it from a picture without alpha.
    Image mask(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const uint8_t grey = x < 4 ? 0 : 255;
            mask.at(x, y) = {grey, grey, grey, 255};
        }
    Image back;
    std::string error;
    ASSERT_TRUE(DecodeDds(EncodeTexture(mask, TextureFamily::Mask), back, error)) << error;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(x < 4 ? 0 : 255, back.at(x, y).a) << x << "," << y;
}
}
