// The textures the content build writes load through D3DX as the player loads them. The two cube
// maps (D3DXCreateCubeTextureFromFileInMemory) and the water's normal map
// (D3DXCreateTextureFromFileInMemory) have the sizes, levels and formats the scene expects and
// every sampled texel equal to the file's own bytes, so the layout we write is the one D3DX reads.
// Every texture of the packs is a DDS of its whole mip chain, DXT1 or, where a map reads alpha,
// DXT5, and the maps' loading road takes its levels as they are: the blocks on the device are the
// file's, nothing decoded or built again.
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Scene/ScenePackFormat.h>

#include "TestDevice.h"

#include <d3dx9.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// The 4-byte magic plus the 124-byte header. Every offset into a file below counts from here,
// which holds as long as the file has no extended DX10 header after the first one.
const size_t DDS_HEADER = 128;   // magic and header

// A file that cannot be opened gives an empty vector and no failure here; the cube and water tests
// catch it with their assertions on the size.
std::vector<unsigned char> ReadContent(const char* name)
{
    std::vector<unsigned char> bytes;
    const std::string path = std::string(CONTENT_DIR) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        unsigned char buffer[65536];
        size_t n;
        // The last read is usually short, so only the n bytes just read are appended, not the
        // whole buffer.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// Compares a locked level with the file's texels starting at `offset`, on a grid of samples.
void ExpectTexels(const D3DLOCKED_RECT& locked, UINT size, const std::vector<unsigned char>& file, size_t offset,
                  const char* what)
{
    // At most about eight samples a side for the usual powers of two: 256 gives a step of 32 and
    // 64 texels in all. Levels of 8 texels or fewer are compared whole, since a step of 0 would
    // never end the loop.
    const UINT step = size > 8 ? size / 8 : 1;
    for (UINT y = 0; y < size; y += step)
        for (UINT x = 0; x < size; x += step)
        {
            // Locked rows lie Pitch bytes apart and may be padded, while the file's rows are
            // packed at size * 4, so the two addresses are worked out separately. Both formats
            // checked here take 4 bytes a texel.
            const unsigned char* got = static_cast<const unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4;
            const unsigned char* want = &file[offset + (size_t(y) * size + x) * 4];
            // An ASSERT in a helper leaves only the helper: after the first wrong texel the caller
            // still unlocks the level and goes on to the next one.
            ASSERT_EQ(0, std::memcmp(got, want, 4)) << what << " texel " << x << "," << y;
        }
}

struct CubeCase
{
    const char* name;
    UINT size;
};

class ContentCubeMap : public testing::TestWithParam<CubeCase>
{
};

TEST_P(ContentCubeMap, LoadsAsSixFacesOfOneLevelWithTheFileTexels)
{
    const CubeCase c = GetParam();
    const std::vector<unsigned char> file = ReadContent(c.name);
    // The exact size proves six faces of one level with nothing behind them, and keeps the
    // sampling below inside the buffer. For 128 texels a side it is 128 + 6 * 65536 = 393344
    // bytes.
    ASSERT_EQ(DDS_HEADER + 6 * size_t(c.size) * c.size * 4, file.size()) << c.name;
    IDirect3DCubeTexture9* pCube = nullptr;
    // D3DFMT_UNKNOWN takes the format from the file and the NONE filters rule out resampling, so
    // the bytes can be compared directly. One level is asked for, or D3DX would build a chain the
    // file does not hold. The managed pool lets the faces be locked.
    ASSERT_EQ(D3D_OK, D3DXCreateCubeTextureFromFileInMemoryEx(CTestDevice::Get(), file.data(), UINT(file.size()),
                                                              D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                              D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr,
                                                              &pCube));
    D3DSURFACE_DESC desc;
    ASSERT_EQ(D3D_OK, pCube->GetLevelDesc(0, &desc));
    EXPECT_EQ(c.size, desc.Width);
    EXPECT_EQ(c.size, desc.Height);
    EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
    EXPECT_EQ(1u, pCube->GetLevelCount());
    for (int face = 0; face < 6; ++face)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, pCube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY));
        // The file stores its faces in the order of D3DCUBEMAP_FACES, +X, -X, +Y, -Y, +Z, -Z, so
        // the face number gives the offset: face 2 of the 128-texel cube starts at 128 + 2 * 65536
        // = 131200.
        ExpectTexels(locked, c.size, file, DDS_HEADER + size_t(face) * c.size * c.size * 4, c.name);
        pCube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    pCube->Release();
}

INSTANTIATE_TEST_SUITE_P(Content, ContentCubeMap,
                         testing::Values(CubeCase{"Environment.dds", 256}, CubeCase{"Specular.dds", 128}),
                         [](const testing::TestParamInfo<CubeCase>& info) {
                             // Names of parameterized tests may hold only letters, digits and
                             // underscores, so the name is cut at the dot: "Environment.dds"
                             // becomes "Environment".
                             return std::string(info.param.name).substr(0, std::string(info.param.name).find('.'));
                         });

TEST(ContentWaterBump, LoadsWithNineLevelsOfAlphaAndTheFileTexels)
{
    const std::vector<unsigned char> file = ReadContent("Bump.dds");
    ASSERT_GT(file.size(), DDS_HEADER);
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemory(CTestDevice::Get(), file.data(), UINT(file.size()), &pTexture));
    // Nine levels run from 256 texels down to 1. The loop below locks exactly that many, so a
    // different count has to stop the test here.
    ASSERT_EQ(9u, pTexture->GetLevelCount());
    size_t offset = DDS_HEADER;
    for (UINT level = 0; level < 9; ++level)
    {
        D3DSURFACE_DESC desc;
        ASSERT_EQ(D3D_OK, pTexture->GetLevelDesc(level, &desc));
        EXPECT_EQ(D3DFMT_A8R8G8B8, desc.Format);
        EXPECT_EQ(256u >> level, desc.Width);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, pTexture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY));
        ExpectTexels(locked, desc.Width, file, offset, "Bump.dds");
        pTexture->UnlockRect(level);
        // Levels follow each other without gaps, the largest first, and each is taken as square at
        // 4 bytes a texel.
        offset += size_t(desc.Width) * desc.Width * 4;
    }
    // Nothing may be left over after the last level: 87381 texels in nine levels make 349524
    // bytes, 349652 with the header.
    EXPECT_EQ(file.size(), offset);
    pTexture->Release();
}
// ---- Pack textures ---------------------------------------------------------------------------

const ScenePack::Scene& Pack(const std::string& name)
{
    // Parsed packs stay for the whole run, so references to a scene, and pointers into its image
    // bytes, remain valid across tests.
    static std::map<std::string, std::unique_ptr<ScenePack::Scene>> packs;
    std::unique_ptr<ScenePack::Scene>& pack = packs[name];
    if (!pack)
    {
        pack = std::make_unique<ScenePack::Scene>();
        const std::vector<unsigned char> bytes = ReadContent(name.c_str());
        std::vector<std::string> problems;
        // A failed parse is reported once, to the first test that asks; later calls get the same
        // scene, however much of it was filled.
        EXPECT_TRUE(ScenePack::ParseScene(bytes.data(), bytes.size(), *pack, &problems)) << name;
    }
    return *pack;
}

// The map kinds that read a texture's alpha.
bool ReadsAlpha(const std::string& kind)
{
    // Any other kind, "Bump" and "Light" included, counts as opaque and so calls for DXT1.
    return kind == "DiffuseAlpha" || kind == "Alpha" || kind == "EnvAlpha";
}

// The kind of every map that names a texture, by texture name.
std::map<std::string, std::set<std::string>> KindsByTexture(const ScenePack::Scene& scene)
{
    // A set, because several materials may name one texture through maps of different kinds, and
    // the format has to suit all of them.
    std::map<std::string, std::set<std::string>> kinds;
    for (const ScenePack::Material& material : scene.material())
        for (const ScenePack::TextureMap& map : material.texturemap())
            for (const std::string& texture : map.texture())
                kinds[texture].insert(map.typename_());
    return kinds;
}

// Counts halvings of the longer side until it reaches 1, the top level included: 256 x 64 gives 9,
// as the shorter side just stays at 1 once it gets there.
UINT FullChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT side = std::max(width, height); side > 1; side /= 2)
        ++levels;
    return levels;
}

class PackTextures : public testing::TestWithParam<const char*>
{
};

TEST_P(PackTextures, AreDdsFilesOfTheirWholeMipChainInDxtBlocks)
{
    const ScenePack::Scene& scene = Pack(GetParam());
    const auto kinds = KindsByTexture(scene);
    ASSERT_GT(scene.textureimage_size(), 0);
    for (const ScenePack::TextureImage& image : scene.textureimage())
    {
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileInMemory(image.data().data(), UINT(image.data().size()), &info))
            << image.name();
        EXPECT_EQ(D3DXIFF_DDS, info.ImageFileFormat) << image.name();
        EXPECT_EQ(FullChain(info.Width, info.Height), info.MipLevels) << image.name();
        const auto named = kinds.find(image.name());
        // An image that no map names fails the pack. The assertion also has to come before the
        // iterator is used below.
        ASSERT_NE(kinds.end(), named) << image.name() << " is named by no map";
        // One alpha-reading map is enough: a texture named by both a "Diffuse" and an "EnvAlpha"
        // map must be DXT5.
        const bool alpha = std::any_of(named->second.begin(), named->second.end(), ReadsAlpha);
        EXPECT_EQ(alpha ? D3DFMT_DXT5 : D3DFMT_DXT1, info.Format) << image.name();
    }
}

// Every texture of a pack, loaded by each kind of map that names it as the scene loads it, at the
// mip count the tuning default gives ("MipMapNumber" 6): the texture has the file's format, and
// every level holds the file's blocks byte for byte.
TEST_P(PackTextures, LoadWithTheFileLevelsAsTheyAre)
{
    const ScenePack::Scene& scene = Pack(GetParam());
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    CDeviceStateManager::Instance().Initialize(pDevice);
    // The least a map needs to load: the test device and a cache of this test's own, shared by all
    // the maps of the pack.
    struct Host : ISceneTextureHost
    {
        IDirect3DDevice9* GetSceneDevice() override { return CTestDevice::Get(); }
        SceneTextureCache& GetTextureCache() override { return m_Cache; }
        SceneTextureCache m_Cache;
    } host;
    // The entries point into the image bytes of the parsed scene and copy nothing; the scene kept
    // by Pack outlives them.
    SceneTextureImages images;
    for (const ScenePack::TextureImage& image : scene.textureimage())
        images[image.name()] = {image.data().data(), UINT(image.data().size())};

    const int mips = 6;
    // The mip counts are static members that other tests in the program share, so they are put
    // back at the end.
    const int saved[4] = {DiffuseMap::s_nMipLevels, DiffuseAlphaMap::s_nMipLevels, AlphaMap::s_nMipLevels,
                          LightMap::s_nMipLevels};
    DiffuseMap::s_nMipLevels = DiffuseAlphaMap::s_nMipLevels = AlphaMap::s_nMipLevels = LightMap::s_nMipLevels = mips;
    std::set<std::string> loaded;   // kind and texture
    for (const ScenePack::Material& material : scene.material())
        for (const ScenePack::TextureMap& message : material.texturemap())
        {
            // Each pair of kind and texture is loaded once. A texture named by both "Alpha" and
            // "EnvAlpha" is still loaded twice, though both go through AlphaMap.
            if (!loaded.insert(message.typename_() + " " + message.texture(0)).second)
                continue;
            std::unique_ptr<Map> map;
            if (message.typename_() == "DiffuseAlpha")
                map = std::make_unique<DiffuseAlphaMap>();
            else if (message.typename_() == "Alpha" || message.typename_() == "EnvAlpha")
                map = std::make_unique<AlphaMap>();
            else if (message.typename_() == "Light")
                map = std::make_unique<LightMap>();
            else
                map = std::make_unique<DiffuseMap>();
            TextureMapRecord record;
            record.typeName = message.typename_();
            record.width = message.width();
            record.height = message.height();
            // A map with several frames is represented by its first one.
            record.textures = {message.texture(0)};
            map->LoadTextures(record, images, host, "");
            ASSERT_TRUE(map->HasTextures()) << message.texture(0);
            IDirect3DTexture9* pTexture = static_cast<IDirect3DTexture9*>(map->GetFrames()[0]);

            const TextureBytes file = images[message.texture(0)];
            D3DXIMAGE_INFO info{};
            ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileInMemory(file.pData, file.nLength, &info));
            // The file's chain caps the count: a 1024-texel texture has 11 levels and gets 6, a
            // 16-texel one has 5 and keeps 5.
            ASSERT_EQ(std::min<UINT>(mips, info.MipLevels), pTexture->GetLevelCount()) << message.texture(0);
            // Bytes in one block of 4 x 4 texels. The test above holds the packs to these two
            // formats.
            const UINT blockBytes = info.Format == D3DFMT_DXT1 ? 8 : 16;
            const unsigned char* pFile = static_cast<const unsigned char*>(file.pData) + DDS_HEADER;
            for (UINT level = 0; level < pTexture->GetLevelCount(); ++level)
            {
                D3DSURFACE_DESC desc;
                ASSERT_EQ(D3D_OK, pTexture->GetLevelDesc(level, &desc));
                EXPECT_EQ(info.Format, desc.Format) << message.texture(0);
                // Sizes round up to whole blocks: a level 2 texels wide still fills one block, and
                // a DXT1 level of 1024 takes 256 * 8 = 2048 bytes a row.
                const UINT rowBytes = std::max(1u, (desc.Width + 3) / 4) * blockBytes;
                const UINT rows = std::max(1u, (desc.Height + 3) / 4);
                D3DLOCKED_RECT locked;
                ASSERT_EQ(D3D_OK, pTexture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY));
                // A row here is a row of blocks, four texels high, and Pitch steps by the same
                // unit. Unlike the sampled check above, every block is compared.
                for (UINT row = 0; row < rows; ++row)
                    ASSERT_EQ(0, std::memcmp(static_cast<const unsigned char*>(locked.pBits) + row * locked.Pitch,
                                             pFile + row * rowBytes, rowBytes))
                        << message.texture(0) << " level " << level << " row " << row;
                pTexture->UnlockRect(level);
                // Moves past the packed blocks of this level, so the levels must be visited in
                // order, with none skipped.
                pFile += rows * rowBytes;
            }
        }
    // Without a single map the loops above would pass having checked nothing.
    EXPECT_FALSE(loaded.empty());
    DiffuseMap::s_nMipLevels = saved[0];
    DiffuseAlphaMap::s_nMipLevels = saved[1];
    AlphaMap::s_nMipLevels = saved[2];
    LightMap::s_nMipLevels = saved[3];
    // The maps are gone by now, each at the end of its pass; the cache is emptied before the state
    // manager goes.
    host.m_Cache.Clear();
    CDeviceStateManager::DeleteInstance();
}

INSTANTIATE_TEST_SUITE_P(Content, PackTextures,
                         testing::Values("veskarond.sss", "Units.sss", "Skybox512.sss", "Skybox1024.sss",
                                         "Skybox2048.sss"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The part before the dot names the test, so it must differ between
                             // the packs in the list.
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });
}
