/*
 * Follows texture files from a record of names to finished device textures: choosing a format,
 * changing the size, dropping DDS levels, refusing damaged files, filling alpha and sharing
 * through the scene's cache. Most tests put bytes in an in-memory storage, load them into a map
 * and inspect the frames, the cache entries and the exact log text. A recording fake stands before
 * the real device, so display formats and size limits can be set while pixels are still really
 * decoded. The tests of DDS level skipping need no device and work on byte buffers alone. Filter,
 * level count and size modifier are process-wide, so the fixture restores them after each test.
 */
#include <Engine/Graphics/TexMap.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/ResourceManager.h>

#include "TestDevice.h"
#include "TestLog.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// With width and height left at 0 the texture takes the image's own size; an 8 x 8 file loaded
// this way counts as 256 bytes further down.
TextureMapRecord Record(const std::vector<std::string>& names, int width = 0, int height = 0, int addressModes = 0)
{
    TextureMapRecord record;
    record.textures = names;
    record.width = width;
    record.height = height;
    record.addressModes = addressModes;
    return record;
}

D3DSURFACE_DESC TopLevel(IDirect3DBaseTexture9* pTexture)
{
    // Stays all zero for a null or non-planar texture, so a comparison on it fails instead of
    // crashing.
    D3DSURFACE_DESC desc = {};
    if (pTexture && pTexture->GetType() == D3DRTYPE_TEXTURE)
        static_cast<IDirect3DTexture9*>(pTexture)->GetLevelDesc(0, &desc);
    return desc;
}

// Expects a planar texture with 4 bytes a pixel; neither is checked. Null or a failed lock gives
// 0xDEADBEEF.
DWORD PixelOf(IDirect3DBaseTexture9* pTexture, UINT x, UINT y)
{
    IDirect3DTexture9* pPlanar = static_cast<IDirect3DTexture9*>(pTexture);
    D3DLOCKED_RECT locked;
    if (!pTexture || FAILED(pPlanar->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    // Rows are stepped by Pitch in bytes, since a locked row may be longer than its pixels; x then
    // counts whole DWORDs.
    const DWORD pixel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x];
    pPlanar->UnlockRect(0);
    return pixel;
}

// Records what it is asked and halves both sides.
class HalvingModifier : public Map::CTextureSizeModifier
{
public:
    void ModifySize(const std::string& name, UINT& width, UINT& height) override
    {
        m_Names.push_back(name);
        // Integer division: a side of 1 becomes 0, which the size test uses to provoke a refusal.
        width /= 2;
        height /= 2;
    }
    std::vector<std::string> m_Names;
};

// The loading road on the real device behind a recording one, with the process-wide
// settings put back after every test.
class TexMapLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new DisplayFakeDevice(CTestDevice::Get()));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
        ForgetTextureFormatSupport();
        m_pScene.reset(new TestScene(m_pFake.get()));
        // Saved before a test changes it. The filter on the next line is saved by the setter's
        // return value.
        m_nDiffuseMips = DiffuseMap::s_nMipLevels;
        // Point filtering copies pixels without blending, so exact colours can be compared even
        // where an image is resized.
        m_nFilter = Map::SetTextureFilter(D3DX_FILTER_POINT);
    }
    void TearDown() override
    {
        m_pScene.reset();
        CubeTextureCache::Clear();
        ForgetTextureFormatSupport();
        // The tests' modifiers are local variables and already gone here, so the pointer must be
        // cleared before anything loads again.
        Map::SetTextureSizeModifier(nullptr);
        Map::SetTextureFilter(m_nFilter);
        DiffuseMap::s_nMipLevels = m_nDiffuseMips;
        CDeviceStateManager::DeleteInstance();
    }

    std::vector<BYTE> Image(D3DCOLOR colour, UINT width = 4, UINT height = 4)
    {
        return MakeImageFile(CTestDevice::Get(), width, height, colour);
    }

    std::unique_ptr<DisplayFakeDevice> m_pFake;
    std::unique_ptr<TestScene> m_pScene;
    MemoryStorage m_Files;
    SceneTextureImages m_NoImages;
    int m_nDiffuseMips = 1;
    DWORD m_nFilter = 0;
};
}

TEST_F(TexMapLoadTest, AMessageWithoutNamesStillSetsModesAndCoordinates)
{
    DiffuseMap map;
    TextureMapRecord record = Record({});
    // 0x24 is 10 01 00 in binary: 1 in bits 2-3 for U and 2 in bits 4-5 for V.
    record.addressModes = 0x24;
    record.texCoordChannel = 3;
    map.LoadTextures(record, m_NoImages, *m_pScene, "ignored");
    // With no names the prefix is not used either, and the map keeps its initial name.
    EXPECT_EQ("Unloaded", map.GetName());
    EXPECT_FALSE(map.HasTextures());
    EXPECT_TRUE(map.m_bChanged);
    EXPECT_EQ(3u, map.GetTexCoordIndex());
    EXPECT_EQ(0x24, map.GetAddressModes());
    EXPECT_EQ(D3DTADDRESS_MIRROR, map.GetAddressU()) << "bits 2-3 hold 1";
    EXPECT_EQ(D3DTADDRESS_CLAMP, map.GetAddressV()) << "bits 4-5 hold 2";

    // U is read from bits 2-3 and V from bits 4-5, with 0 to 3 meaning wrap, mirror, clamp and
    // border. So 0x13 has 0 for U and 1 for V, and its two low bits are kept without affecting
    // either.
    const struct
    {
        int bits;
        // Only 16 bits are stored: 0x12008 loses its top bit and becomes 0x2008, whose U field is
        // 2.
        WORD kept;
        D3DTEXTUREADDRESS u, v;
    } cases[] = {
        {0x00, 0x00, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {0x3C, 0x3C, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER},
        {0x13, 0x13, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR},
        {0x12008, 0x2008, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP},
    };
    for (const auto& c : cases)
    {
        DiffuseMap other;
        other.LoadTextures(Record({}, 0, 0, c.bits), m_NoImages, *m_pScene, "");
        EXPECT_EQ(c.kept, other.GetAddressModes()) << c.bits;
        EXPECT_EQ(c.u, other.GetAddressU()) << c.bits;
        EXPECT_EQ(c.v, other.GetAddressV()) << c.bits;
    }
}

TEST_F(TexMapLoadTest, EachKindAsksForItsFormatByExtension)
{
    // The same PNG bytes serve under every name that is not a DDS one, so the format asked for can
    // only follow from the kind and the name.
    const std::vector<BYTE> png = Image(0xFF808080);
    const std::vector<BYTE> dxt = MakeDxtFile(8, 8, 1, false);
    struct Case
    {
        const char* kind;
        const char* name;
        D3DFORMAT expected;
    };
    const Case cases[] = {
        {"diffuse", "a.png", D3DFMT_A8R8G8B8},
        {"diffuse", "b.tga", D3DFMT_A8R8G8B8},
        {"diffuse", "c.jpg", D3DFMT_X8R8G8B8},
        {"diffuse", "d", D3DFMT_X8R8G8B8},
        // Extensions are compared case-sensitively for these kinds.
        {"diffuse", "e.PNG", D3DFMT_X8R8G8B8},
        {"diffuse", "f.dds", D3DFMT_DXT5},
        {"diffuse", "g.DDS", D3DFMT_X8R8G8B8},
        {"projection", "h.png", D3DFMT_A8R8G8B8},
        {"light", "i.jpg", D3DFMT_A8R8G8B8},
        {"light", "j.dds", D3DFMT_DXT5},
        {"alpha", "k.jpg", D3DFMT_A8R8G8B8},
        // The tail test of the alpha kinds ignores case.
        {"alpha", "l.DDS", D3DFMT_DXT5},
        {"diffusealpha", "m.bmp", D3DFMT_A8R8G8B8},
        {"diffusealpha", "n.Dds", D3DFMT_DXT5},
    };
    for (const Case& c : cases)
    {
        const std::string name = c.name;
        // Chooses the file's content, not the expectation. The length test comes first because
        // size() - 4 would wrap around for the one-letter name. For g.DDS the content is DXT, yet
        // an uncompressed texture is expected.
        const bool isDds = name.size() > 4 && (name.substr(name.size() - 4) == ".dds" ||
                                                name.substr(name.size() - 4) == ".DDS" ||
                                                name.substr(name.size() - 4) == ".Dds");
        m_Files.Add(name, isDds ? dxt : png);
        std::unique_ptr<Map> map;
        const std::string kind = c.kind;
        if (kind == "diffuse")
            map.reset(new DiffuseMap);
        else if (kind == "projection")
            map.reset(new ProjectionMap);
        else if (kind == "light")
            map.reset(new LightMap);
        else if (kind == "alpha")
            map.reset(new AlphaMap);
        else
            map.reset(new DiffuseAlphaMap);
        // The PNG is 4 x 4 but 8 x 8 is asked for, so the width below shows that the record's size
        // wins over the file's.
        map->LoadTextures(Record({name}, 8, 8), m_NoImages, *m_pScene, "");
        ASSERT_EQ(1u, map->GetFrames().size()) << name;
        const D3DSURFACE_DESC desc = TopLevel(map->GetFrames()[0]);
        EXPECT_EQ(c.expected, desc.Format) << kind << " " << name;
        EXPECT_EQ(8u, desc.Width) << "the message's size";
    }
    EXPECT_EQ(0, m_Files.m_nOpenFiles) << "every file was given back";
}

TEST_F(TexMapLoadTest, MipLevelsOfTheKind)
{
    m_Files.Add("mips.png", Image(0xFF00FF00, 8, 8));
    // The count is static and read at load time, so it has to be set before LoadTextures.
    DiffuseMap::s_nMipLevels = 0;
    DiffuseMap full;
    full.LoadTextures(Record({"mips.png"}, 8, 8), m_NoImages, *m_pScene, "");
    ASSERT_TRUE(full.HasTextures());
    // An 8 x 8 texture has levels of 8, 4, 2 and 1.
    EXPECT_EQ(4u, full.GetFrames()[0]->GetLevelCount()) << "0 asks for a full chain";
    // Differs from the single level expected below, so a light map that read the diffuse count
    // would be noticed. The two kinds do not share a cache entry, although the file is the same.
    DiffuseMap::s_nMipLevels = 2;
    LightMap light;
    light.LoadTextures(Record({"mips.png"}, 8, 8), m_NoImages, *m_pScene, "");
    EXPECT_EQ(1u, light.GetFrames()[0]->GetLevelCount()) << "a light map has its own count";
}

TEST_F(TexMapLoadTest, SixteenAndThirtyTwoBitDisplaysHaveTheirOwnLists)
{
    FakeDirect3D direct3D;
    direct3D.m_Adapters.resize(1);
    // A plain pointer to a local object: it has to be taken out of the fake before this test
    // returns.
    m_pFake->m_pDirect3D = &direct3D;
    typedef D3DFORMAT (*Chooser)(IDirect3DDevice9*);
    const D3DFORMAT all[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                             D3DFMT_R3G3B2, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2};
    struct Case
    {
        const char* chooser;
        Chooser choose;
        D3DFORMAT display;
        // Formats the adapter does not offer in this case; the rest of the eight above are
        // offered.
        std::vector<D3DFORMAT> missing;
        D3DFORMAT expected;
    };
    const D3DFORMAT narrow = D3DFMT_R5G6B5, wide = D3DFMT_X8R8G8B8;
    // Within a list each further row takes away the format chosen before it, so the next
    // preference comes up. For light textures on 32 bits this gives A8R8G8B8, then X8R8G8B8, then
    // UNKNOWN once nothing on the list is left.
    const Case cases[] = {
        {"alpha", ChooseAlphaTextureFormat, wide, {}, D3DFMT_A8R8G8B8},
        {"alpha", ChooseAlphaTextureFormat, wide, {D3DFMT_A8R8G8B8}, D3DFMT_A8R3G3B2},
        {"alpha", ChooseAlphaTextureFormat, wide, {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2}, D3DFMT_A4R4G4B4},
        {"alpha", ChooseAlphaTextureFormat, narrow, {}, D3DFMT_A4R4G4B4},
        {"alpha", ChooseAlphaTextureFormat, narrow, {D3DFMT_A4R4G4B4}, D3DFMT_A8R3G3B2},
        {"alpha", ChooseAlphaTextureFormat, narrow, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, D3DFMT_A8R8G8B8},
        {"alpha", ChooseAlphaTextureFormat, narrow, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8},
         D3DFMT_UNKNOWN},
        {"diffuse alpha", ChooseDiffuseAlphaTextureFormat, wide, {}, D3DFMT_A8R8G8B8},
        {"diffuse alpha", ChooseDiffuseAlphaTextureFormat, wide, {D3DFMT_A8R8G8B8}, D3DFMT_A4R4G4B4},
        {"diffuse alpha", ChooseDiffuseAlphaTextureFormat, wide, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
         D3DFMT_A8R3G3B2},
        {"diffuse alpha", ChooseDiffuseAlphaTextureFormat, narrow, {}, D3DFMT_A4R4G4B4},
        {"diffuse alpha", ChooseDiffuseAlphaTextureFormat, narrow, {D3DFMT_A4R4G4B4}, D3DFMT_A8R3G3B2},
        // A8R8G8B8 is not on the 16-bit list.
        {"diffuse alpha", ChooseDiffuseAlphaTextureFormat, narrow, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2},
         D3DFMT_UNKNOWN},
        {"opaque", ChooseOpaqueTextureFormat, wide, {}, D3DFMT_X8R8G8B8},
        {"opaque", ChooseOpaqueTextureFormat, wide, {D3DFMT_X8R8G8B8}, D3DFMT_R8G8B8},
        {"opaque", ChooseOpaqueTextureFormat, wide, {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8}, D3DFMT_R5G6B5},
        {"opaque", ChooseOpaqueTextureFormat, wide, {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5},
         D3DFMT_X1R5G5B5},
        {"opaque", ChooseOpaqueTextureFormat, wide,
         {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, D3DFMT_R3G3B2},
        {"opaque", ChooseOpaqueTextureFormat, narrow, {}, D3DFMT_X8R8G8B8},
        // R8G8B8 is not on the 16-bit list.
        {"opaque", ChooseOpaqueTextureFormat, narrow, {D3DFMT_X8R8G8B8}, D3DFMT_R5G6B5},
        {"opaque", ChooseOpaqueTextureFormat, narrow, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}, D3DFMT_X1R5G5B5},
        {"opaque", ChooseOpaqueTextureFormat, narrow, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
         D3DFMT_R3G3B2},
        {"light", ChooseLightTextureFormat, wide, {}, D3DFMT_A8R8G8B8},
        {"light", ChooseLightTextureFormat, wide, {D3DFMT_A8R8G8B8}, D3DFMT_X8R8G8B8},
        {"light", ChooseLightTextureFormat, wide, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, D3DFMT_UNKNOWN},
        {"light", ChooseLightTextureFormat, narrow, {}, D3DFMT_A8R8G8B8},
        {"light", ChooseLightTextureFormat, narrow, {D3DFMT_A8R8G8B8}, D3DFMT_A4R4G4B4},
        {"light", ChooseLightTextureFormat, narrow, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, D3DFMT_R5G6B5},
        {"light", ChooseLightTextureFormat, narrow, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5},
         D3DFMT_X1R5G5B5},
        {"light", ChooseLightTextureFormat, narrow,
         {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, D3DFMT_R3G3B2},
    };
    for (const Case& c : cases)
    {
        // The offer is rebuilt for every case, so a format removed for an earlier one is back.
        direct3D.m_Adapters[0].textureFormats.clear();
        for (D3DFORMAT format : all)
            if (std::find(c.missing.begin(), c.missing.end(), format) == c.missing.end())
                direct3D.m_Adapters[0].textureFormats.push_back(format);
        m_pFake->m_DisplayFormat = c.display;
        // Has to follow the changes to the display and the offer; otherwise what an earlier case
        // found out could answer for this one.
        ForgetTextureFormatSupport();
        EXPECT_EQ(c.expected, c.choose(m_pFake.get()))
            << c.chooser << (c.display == narrow ? " on 16 bits" : " on 32 bits") << ", missing "
            << c.missing.size();
    }

    // The Direct3D object is taken once, and again by the checks marked to refresh it:
    // the first format of the 16-bit opaque and light lists.
    direct3D.m_Adapters[0].textureFormats.assign(all, all + 8);
    ForgetTextureFormatSupport();
    m_pFake->m_DisplayFormat = narrow;
    // The table above has left many recorded calls, so counting starts again from zero.
    m_pFake->ClearCalls();
    ChooseAlphaTextureFormat(m_pFake.get());
    ChooseAlphaTextureFormat(m_pFake.get());
    EXPECT_EQ(1u, m_pFake->Count("GetDirect3D"));
    ChooseOpaqueTextureFormat(m_pFake.get());
    ChooseLightTextureFormat(m_pFake.get());
    // One from the two alpha calls together, one from the opaque and one from the light refresh.
    EXPECT_EQ(3u, m_pFake->Count("GetDirect3D"));
    m_pFake->m_DisplayFormat = wide;
    ChooseOpaqueTextureFormat(m_pFake.get());
    ChooseLightTextureFormat(m_pFake.get());
    EXPECT_EQ(3u, m_pFake->Count("GetDirect3D")) << "no refresh on a 32-bit display";
    // The fake lives on after direct3D is destroyed. Clearing the pointer and forgetting the
    // support keeps TearDown and later tests from using it.
    m_pFake->m_pDirect3D = nullptr;
    ForgetTextureFormatSupport();
}

TEST_F(TexMapLoadTest, TexturesAreSharedByNameKindAndPrefix)
{
    m_Files.Add("shared.png", Image(0xFF112233));
    // Two maps of the same kind, so both look under the same key: the name without a prefix and
    // type 0.
    DiffuseMap first, second;
    first.LoadTextures(Record({"shared.png"}), m_NoImages, *m_pScene, "");
    EXPECT_TRUE(first.m_bLastTextureNew);
    second.LoadTextures(Record({"shared.png"}), m_NoImages, *m_pScene, "");
    EXPECT_FALSE(second.m_bLastTextureNew);
    ASSERT_TRUE(first.HasTextures() && second.HasTextures());
    EXPECT_EQ(first.GetFrames()[0], second.GetFrames()[0]);
    EXPECT_EQ(1, m_Files.Opens("shared.png")) << "decoded once";

    LightMap light;
    light.LoadTextures(Record({"shared.png"}), m_NoImages, *m_pScene, "");
    ASSERT_TRUE(light.HasTextures());
    EXPECT_NE(first.GetFrames()[0], light.GetFrames()[0]) << "another type number";
    // One file, two entries: type 0 for the diffuse map and type 6 for the light map.
    EXPECT_EQ(2u, m_pScene->m_Cache.GetSize());
    EXPECT_NE(nullptr, m_pScene->m_Cache.Find({"shared.png", 6}));

    DiffuseMap prefixed;
    prefixed.LoadTextures(Record({"shared.png"}), m_NoImages, *m_pScene, "wall.jpg");
    // The prefix is put in front with no separator, and the result is both the map's name and its
    // cache key. The file itself is still looked up as shared.png.
    EXPECT_EQ("wall.jpgshared.png", prefixed.GetName());
    EXPECT_NE(nullptr, m_pScene->m_Cache.Find({"wall.jpgshared.png", 0}));
    EXPECT_TRUE(prefixed.m_bLastTextureNew);

    // A second load appends to the frame list.
    first.LoadTextures(Record({"shared.png"}), m_NoImages, *m_pScene, "");
    EXPECT_EQ(2u, first.GetFrames().size());
}

TEST_F(TexMapLoadTest, EmbeddedImagesComeFirstAndMissingFilesAreSkipped)
{
    // Red here and blue in the storage, so the first pixel tells which source was used.
    const std::vector<BYTE> red = Image(0xFFFF0000);
    m_Files.Add("a.png", Image(0xFF0000FF));
    m_Files.Add("b.png", Image(0xFF00FF00));
    m_Files.Add("empty.png", {});
    SceneTextureImages images;
    // The entry holds a pointer into red and no copy is made here, so red must outlive the load.
    images["a.png"] = {red.data(), static_cast<UINT>(red.size())};

    DiffuseMap map;
    const CLogWatch log;
    map.LoadTextures(Record({"a.png", "missing.png", "empty.png", "b.png"}), images, *m_pScene, "");
    EXPECT_EQ("FAILED to find and load texture: missing.png\n", log.Lines()) << "the empty file logs nothing";
    // Skipped names leave no gap: b.png is fourth in the record but frame 1, so a frame's index
    // need not match its name's.
    ASSERT_EQ(2u, map.GetFrames().size());
    EXPECT_EQ(0xFFFF0000u, PixelOf(map.GetFrames()[0], 0, 0)) << "the embedded image";
    EXPECT_EQ(0xFF00FF00u, PixelOf(map.GetFrames()[1], 0, 0));
    EXPECT_EQ(0, m_Files.Opens("a.png"));
    EXPECT_EQ(0, m_Files.m_nOpenFiles);
    EXPECT_EQ("a.png", map.GetName());
    EXPECT_EQ(2u, m_pScene->m_Cache.GetSize()) << "nothing is cached for the missing and empty files";
}

TEST_F(TexMapLoadTest, SizeModifierChangesTheSizeAndTheSkippedLevels)
{
    // Must live as long as maps are loaded in this test, since Map is given its address.
    HalvingModifier modifier;
    Map::SetTextureSizeModifier(&modifier);
    m_Files.Add("half.png", Image(0xFF445566, 8, 8));
    DiffuseMap map;
    map.LoadTextures(Record({"half.png"}, 64, 32), m_NoImages, *m_pScene, "prefix");
    ASSERT_EQ(std::vector<std::string>{"half.png"}, modifier.m_Names) << "the name without the prefix";
    const D3DSURFACE_DESC desc = TopLevel(map.GetFrames().at(0));
    // 64 x 32 from the record is halved; the file's own 8 x 8 plays no part.
    EXPECT_EQ(32u, desc.Width);
    EXPECT_EQ(16u, desc.Height);

    // A side halved to 0 is refused: the texture keeps its size.
    m_Files.Add("dot.png", Image(0xFF445566, 1, 1));
    DiffuseMap dot;
    const CLogWatch log;
    dot.LoadTextures(Record({"dot.png"}, 1, 1), m_NoImages, *m_pScene, "");
    EXPECT_EQ("Warning: texture size 0 x 0 refused for dot.png; 1 x 1 kept\n", log.Lines());
    EXPECT_EQ(1u, TopLevel(dot.GetFrames().at(0)).Width);

    // The result is how often the width can be doubled without passing the message's: 4096 to 1024
    // is 2, and 3 to 1 is 1 because a second doubling gives 4. A width that is equal or larger
    // skips nothing, and neither does 0, which would otherwise have no end.
    const struct
    {
        UINT messageWidth, width;
        int levels;
    } skips[] = {{2048, 1024, 1}, {2048, 512, 2}, {4096, 1024, 2}, {1024, 2048, 0}, {100, 100, 0},
                 {3, 1, 1},       {8, 1, 3},      {1u << 20, 1, 20}, {2048, 0, 0}};
    for (const auto& skip : skips)
        EXPECT_EQ(skip.levels, Map::GetSkipLevelCount(skip.messageWidth, skip.width))
            << skip.messageWidth << " / " << skip.width;
}

TEST(TexMapDds, SkippingTopLevelsRewritesTheHeaderAndDropsTheirBytes)
{
    // 2048 down to 1 makes 12 levels. With false the blocks are DXT5, with true DXT1.
    const std::vector<BYTE> dxt5 = MakeDxtFile(2048, 2048, 12, false);
    std::vector<BYTE> buffer;
    TextureBytes result;
    // The shortened file is built in buffer and result points into it, so result is valid only
    // until buffer changes, as it does with each further call here.
    ASSERT_TRUE(Map::SkipDdsMipLevels({dxt5.data(), static_cast<UINT>(dxt5.size())}, 1, buffer, result));
    ASSERT_EQ(buffer.data(), result.pData);
    // DXT5 takes one byte a pixel, so the dropped level is 4,194,304 bytes; the header stays.
    EXPECT_EQ(dxt5.size() - 2048u * 2048u, result.nLength);
    // In a DDS file the height is at offset 12, the width at 16 and the level count at 28.
    EXPECT_EQ(1024u, GetWord(buffer, 12));
    EXPECT_EQ(1024u, GetWord(buffer, 16));
    EXPECT_EQ(11u, GetWord(buffer, 28));
    EXPECT_EQ(GetWord(dxt5, 20), GetWord(buffer, 20)) << "every other header field unchanged";
    // The pixel data start after 128 bytes of magic and header; 16 bytes are one DXT5 block.
    EXPECT_EQ(0, std::memcmp(buffer.data() + 128, dxt5.data() + 128 + 2048 * 2048, 16)) << "level 1 comes first";

    const std::vector<BYTE> dxt1 = MakeDxtFile(2048, 2048, 12, true);
    ASSERT_TRUE(Map::SkipDdsMipLevels({dxt1.data(), static_cast<UINT>(dxt1.size())}, 1, buffer, result));
    // DXT1 takes half a byte a pixel, so the same level is 2,097,152 bytes.
    EXPECT_EQ(dxt1.size() - 2048u * 2048u / 2, result.nLength);

    // Never past the last level.
    const std::vector<BYTE> small = MakeDxtFile(16, 16, 5, false);
    // The levels are 16, 8, 4, 2 and 1, so only four of the nine asked for can go. The 1 x 1 level
    // that remains still fills a whole 16-byte block.
    ASSERT_TRUE(Map::SkipDdsMipLevels({small.data(), static_cast<UINT>(small.size())}, 9, buffer, result));
    EXPECT_EQ(1u, GetWord(buffer, 28));
    EXPECT_EQ(1u, GetWord(buffer, 16));
    EXPECT_EQ(128u + 16u, result.nLength);
}

TEST(TexMapDds, OtherFilesAreUsedUnchangedAndTruncatedOnesRefused)
{
    std::vector<BYTE> buffer;
    TextureBytes result;
    std::vector<BYTE> ddsArgb = MakeDxtFile(64, 64, 3, false);
    // Offset 84 holds the four-character code; with this one the file no longer counts as DXT, and
    // its levels are left alone.
    std::memcpy(ddsArgb.data() + 84, "ARGB", 4);
    const std::vector<BYTE> uncompressed = ddsArgb;
    const std::vector<BYTE> full = MakeDxtFile(64, 64, 3, false);
    const std::vector<BYTE> headerOnly(full.begin(), full.begin() + 128);
    // Exactly the header and the top level: nothing would be left beyond the header.
    const std::vector<BYTE> topOnly(full.begin(), full.begin() + 128 + 64 * 64);
    for (const std::vector<BYTE>* pFile : {&uncompressed, &headerOnly, &topOnly})
    {
        const TextureBytes file = {pFile->data(), static_cast<UINT>(pFile->size())};
        ASSERT_TRUE(Map::SkipDdsMipLevels(file, 1, buffer, result));
        // Result points at the input itself, not at buffer, so here it depends on the file's bytes
        // staying alive.
        EXPECT_EQ(file.pData, result.pData);
        EXPECT_EQ(file.nLength, result.nLength);
    }

    // A header that claims more than the file holds is refused, never read past its end.
    const std::vector<BYTE> truncated(full.begin(), full.begin() + 1000);
    EXPECT_FALSE(Map::SkipDdsMipLevels({truncated.data(), 1000}, 1, buffer, result));
    std::vector<BYTE> huge = full;
    // 65536 x 65536 is 2 to the power 32, which is 0 in 32-bit arithmetic. A size worked out that
    // way would seem to fit the small file.
    PutWord(huge, 12, 0x10000);
    PutWord(huge, 16, 0x10000);
    EXPECT_FALSE(Map::SkipDdsMipLevels({huge.data(), static_cast<UINT>(huge.size())}, 2, buffer, result))
        << "65536 x 65536 levels do not fit in 32 bits either";
}

TEST_F(TexMapLoadTest, AHalvedDxtFileLosesItsTopLevelBeforeDecoding)
{
    HalvingModifier modifier;
    Map::SetTextureSizeModifier(&modifier);
    m_Files.Add("big.dds", MakeDxtFile(2048, 2048, 12, false));
    // Asks for the full chain, so the level count below shows what is left after the skip: 1024
    // down to 1 is 11 levels.
    DiffuseMap::s_nMipLevels = 0;
    DiffuseMap map;
    // The modifier turns 2048 into 1024, which is one level to skip.
    map.LoadTextures(Record({"big.dds"}, 2048, 2048), m_NoImages, *m_pScene, "");
    ASSERT_TRUE(map.HasTextures());
    IDirect3DTexture9* pTexture = static_cast<IDirect3DTexture9*>(map.GetFrames()[0]);
    EXPECT_EQ(11u, pTexture->GetLevelCount());
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
    WORD colour;
    // A DXT5 block begins with 8 bytes of alpha; its first colour follows as a 5-6-5 word, with
    // red in the top five bits.
    std::memcpy(&colour, static_cast<const BYTE*>(locked.pBits) + 8, 2);
    pTexture->UnlockRect(0);
    EXPECT_EQ(4u << 11, colour) << "level 0 holds what was the file's level 1";

    const std::vector<BYTE> whole = MakeDxtFile(64, 64, 3, false);
    // The modifier is still set, so 64 becomes 32 and this file also goes through level skipping,
    // where 1000 bytes are too few for the top level.
    m_Files.Add("cut.dds", std::vector<BYTE>(whole.begin(), whole.begin() + 1000));
    DiffuseMap cut;
    const CLogWatch log;
    cut.LoadTextures(Record({"cut.dds"}, 64, 64), m_NoImages, *m_pScene, "");
    EXPECT_EQ("Error loading texture cut.dds: D3DXERR_INVALIDDATA\n", log.Lines());
    EXPECT_FALSE(cut.HasTextures());
}

// Headers that lie are refused before D3DX decodes them: a DDS mip count of 0x80000005 kept D3DX
// busy for a minute and a 32-bit BMP 0x20000008 rows high crashed Wine's decoder. Each gives
// the usual line, no texture and no cache entry, and a request of 2048 or more is not tried
// again at half size.
TEST_F(TexMapLoadTest, HeadersThatLieAreRefusedBeforeDecoding)
{
    // The pixel data are whole and 64 down to 1 really is 7 levels; only the count written next is
    // false.
    std::vector<BYTE> manyLevels = MakeDxtFile(64, 64, 7, false);
    PutWord(manyLevels, 28, 0x80000005);
    // BITMAPFILEHEADER and BITMAPINFOHEADER of 32-bit pixels, 2 wide: 8 bytes a row times
    // 0x20000008 rows wraps to 64 bytes in 32 bits, which the file holds.
    std::vector<BYTE> tallBitmap(54 + 64, 0);
    tallBitmap[0] = 'B';
    tallBitmap[1] = 'M';
    PutWord(tallBitmap, 2, static_cast<DWORD>(tallBitmap.size()));
    // The pixels start at 54, after a 14-byte file header and the 40-byte info header whose size
    // is written next.
    PutWord(tallBitmap, 10, 54);
    PutWord(tallBitmap, 14, 40);
    PutWord(tallBitmap, 18, 2);
    PutWord(tallBitmap, 22, 0x20000008);
    PutWord(tallBitmap, 26, 1 | 32 << 16);   // one plane, 32 bits a pixel
    std::vector<BYTE> widePng = Image(0xFF808080);
    widePng[17] = 0xFF;   // the IHDR width, big-endian: 0x00FF0004
    // One byte short at the very end, so the large levels are all there and only a check that adds
    // up every level can notice.
    const std::vector<BYTE> cutDxt = [] {
        std::vector<BYTE> file = MakeDxtFile(64, 64, 7, true);
        file.resize(file.size() - 1);
        return file;
    }();
    const struct
    {
        const char* name;
        // References to the vectors above, which therefore have to outlive this table.
        const std::vector<BYTE>& file;
        int width, height;
    } cases[] = {
        {"levels.dds", manyLevels, 64, 64},
        {"levels2.dds", manyLevels, 2048, 2048},
        {"tall.bmp", tallBitmap, 4, 4},
        {"wide.png", widePng, 4096, 4096},
        {"cut.dds", cutDxt, 64, 64},
    };
    for (const auto& c : cases)
    {
        m_Files.Add(c.name, c.file);
        DiffuseMap map;
        const CLogWatch log;
        map.LoadTextures(Record({c.name}, c.width, c.height), m_NoImages, *m_pScene, "");
        // The whole log is compared, so the 2048 and 4096 requests also prove that no line about a
        // half-sized attempt follows.
        EXPECT_EQ(std::string("Error loading texture ") + c.name + ": D3DXERR_INVALIDDATA\n", log.Lines());
        EXPECT_FALSE(map.HasTextures()) << c.name;
        EXPECT_EQ(nullptr, m_pScene->m_Cache.Find({c.name, 0})) << c.name;
    }
}

TEST_F(TexMapLoadTest, AVeryLargeTextureIsTriedAgainAtHalfSize)
{
    m_Files.Add("huge.png", Image(0xFF204060));
    // The fake refuses textures with a longer side. At 2048 the 4096 request fails and its half
    // just fits; the file is only 4 x 4, so the size comes from the record alone.
    m_pFake->m_nLargestSide = 2048;
    DiffuseMap map;
    {
        const CLogWatch log;
        map.LoadTextures(Record({"huge.png"}, 4096, 4096), m_NoImages, *m_pScene, "");
        EXPECT_EQ("Error loading texture huge.png: D3DERR_OUTOFVIDEOMEMORY\n"
                  "Trying to load half sized texture: SUCCEEDED\n",
                  log.Lines());
        ASSERT_TRUE(map.HasTextures());
        EXPECT_EQ(2048u, TopLevel(map.GetFrames()[0]).Width);
    }

    // Now half of 4096 x 2048, which is 2048 x 1024, is still too wide, so the second attempt
    // fails as well.
    m_pFake->m_nLargestSide = 1024;
    m_Files.Add("huger.png", Image(0xFF204060));
    DiffuseMap refused;
    {
        const CLogWatch log;
        refused.LoadTextures(Record({"huger.png"}, 4096, 2048), m_NoImages, *m_pScene, "");
        EXPECT_EQ("Error loading texture huger.png: D3DERR_OUTOFVIDEOMEMORY\n"
                  "Trying to load half sized texture: FAILED\nError: D3DERR_OUTOFVIDEOMEMORY\n",
                  log.Lines());
        EXPECT_FALSE(refused.HasTextures());
        EXPECT_EQ(nullptr, m_pScene->m_Cache.Find({"huger.png", 0}));
    }
    {
        const CLogWatch log;
        DiffuseMap smaller;
        // The failure above left no cache entry, so the name is loaded afresh. Both sides exceed
        // the limit of 1024, but neither reaches 2048.
        smaller.LoadTextures(Record({"huger.png"}, 2047, 1025), m_NoImages, *m_pScene, "");
        EXPECT_EQ("Error loading texture huger.png: D3DERR_OUTOFVIDEOMEMORY\n", log.Lines())
            << "no second try below 2048";
    }
}

TEST_F(TexMapLoadTest, AlphaKindsFillAlphaFromColourUnlessTheFileHasIt)
{
    // Left half (4, 4, 4), right half (200, 200, 200), alpha 0x33 in the file.
    const std::vector<BYTE> halves = MakeImageFile(CTestDevice::Get(), 4, 4, 0, D3DXIFF_PNG, [](UINT x, UINT) {
        return static_cast<D3DCOLOR>(x < 2 ? 0x33040404 : 0x33C8C8C8);
    });
    // The same PNG bytes under four names: the extension alone decides whether the file's alpha of
    // 0x33 counts.
    for (const char* name : {"t.jpg", "m.jpg", "k.png", "a.bmp"})
        m_Files.Add(name, halves);

    DiffuseAlphaMap thresholded;
    // The last argument sets bit 0 of the address modes, which asks for a threshold: the dark 4
    // gives alpha 0, the bright 200 gives 0xFF.
    thresholded.LoadTextures(Record({"t.jpg"}, 0, 0, 1), m_NoImages, *m_pScene, "");
    EXPECT_EQ(0x00040404u, PixelOf(thresholded.GetFrames().at(0), 0, 0));
    EXPECT_EQ(0xFFC8C8C8u, PixelOf(thresholded.GetFrames().at(0), 3, 0));

    DiffuseAlphaMap mean;
    mean.LoadTextures(Record({"m.jpg"}), m_NoImages, *m_pScene, "");
    // Without the bit alpha is the mean of the three colours: three times 200 gives 200, or 0xC8.
    EXPECT_EQ(0xC8C8C8C8u, PixelOf(mean.GetFrames().at(0), 3, 0));

    DiffuseAlphaMap kept;
    // The threshold bit is set here too, to show that it does not override a PNG's alpha.
    kept.LoadTextures(Record({"k.png"}, 0, 0, 1), m_NoImages, *m_pScene, "");
    EXPECT_EQ(0x33C8C8C8u, PixelOf(kept.GetFrames().at(0), 3, 0)) << "a PNG keeps its own alpha";

    AlphaMap alpha;
    alpha.LoadTextures(Record({"a.bmp"}, 0, 0, 1), m_NoImages, *m_pScene, "");
    // Alpha is the mean, 4, although bit 0 is set; a threshold would have made it 0.
    EXPECT_EQ(0x04040404u, PixelOf(alpha.GetFrames().at(0), 0, 0)) << "an alpha map never thresholds";
}

TEST_F(TexMapLoadTest, AlphaTexturesTakeTheColourOfTheirDiffuseMap)
{
    m_Files.Add("wall.png", Image(0xFF336699));
    m_Files.Add("mask.png", Image(0x80FFFFFF));
    DiffuseMap diffuse;
    // The diffuse map has to be loaded first, because Load takes both the name prefix and the
    // colours from it.
    diffuse.LoadTextures(Record({"wall.png"}), m_NoImages, *m_pScene, "");
    DiffuseAlphaMap combined;
    combined.Load(Record({"mask.png"}), m_NoImages, *m_pScene, &diffuse);
    EXPECT_EQ("wall.pngmask.png", combined.GetName());
    ASSERT_TRUE(combined.HasTextures());
    // Alpha 0x80 is the mask's and 0x336699 the wall's; the mask's own white is overwritten.
    EXPECT_EQ(0x80336699u, PixelOf(combined.GetFrames()[0], 2, 2));
    EXPECT_NE(nullptr, m_pScene->m_Cache.Find({"wall.pngmask.png", 7}));
    EXPECT_EQ(nullptr, m_pScene->m_Cache.Find({"mask.png", 7})) << "cached under the pair's name only";

    // A pair loaded before comes from the cache, combined already.
    DiffuseAlphaMap again;
    again.Load(Record({"mask.png"}), m_NoImages, *m_pScene, &diffuse);
    // Combining again is not needed: the cached texture already holds the wall's colours.
    EXPECT_FALSE(again.m_bLastTextureNew);
    EXPECT_EQ(combined.GetFrames()[0], again.GetFrames()[0]);

    // Different sizes: the common part is combined and the mismatch logged.
    m_Files.Add("large.png", Image(0xFF336699, 8, 8));
    // 8 x 8 against the mask's 4 x 4, so the 4 x 4 corner is the common part, and the pixel read
    // below lies in it.
    DiffuseMap large;
    large.LoadTextures(Record({"large.png"}), m_NoImages, *m_pScene, "");
    DiffuseAlphaMap mismatched;
    const CLogWatch log;
    mismatched.Load(Record({"mask.png"}), m_NoImages, *m_pScene, &large);
    EXPECT_EQ("Can't combine two textures: 'large.pngmask.png' and 'large.png'. There are have different sizes: "
              "(4, 4) and (8, 8).\n",
              log.Lines());
    EXPECT_EQ(0x80336699u, PixelOf(mismatched.GetFrames().at(0), 0, 0));

    // Different frame counts: nothing is combined.
    DiffuseMap none;
    // One frame against none, so there is no partner to take colours from and the mask keeps its
    // white.
    DiffuseAlphaMap alone;
    alone.Load(Record({"mask.png"}), m_NoImages, *m_pScene, &none);
    EXPECT_EQ(0x80FFFFFFu, PixelOf(alone.GetFrames().at(0), 0, 0));
}

TEST_F(TexMapLoadTest, LoadedTexturesAreCountedOnce)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // These counters belong to singletons and may already hold something, so only the growth since
    // here is compared.
    const int loaded = cache.GetLoadedTextureMemory();
    const int total = cache.GetUsedMemory();
    const UINT tallied = CResourceManager::Instance().GetTotalBytes();
    m_Files.Add("count.png", Image(0xFF000000, 8, 8));
    DiffuseMap map, shared;
    map.LoadTextures(Record({"count.png"}), m_NoImages, *m_pScene, "");
    shared.LoadTextures(Record({"count.png"}), m_NoImages, *m_pScene, "");
    // 256 bytes although two maps were loaded: the second got its texture from the cache, and that
    // is not counted again.
    EXPECT_EQ(8 * 8 * 4, cache.GetLoadedTextureMemory() - loaded);
    EXPECT_EQ(8 * 8 * 4, cache.GetUsedMemory() - total);
    EXPECT_EQ(8u * 8u * 4u, CResourceManager::Instance().GetTotalBytes() - tallied);

    IDirect3DVolumeTexture9* pVolume = nullptr;
    // Made on the real device directly, so this texture reaches none of the counters until
    // AddTexture is called by hand.
    ASSERT_EQ(D3D_OK, CTestDevice::Get()->CreateVolumeTexture(2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                              &pVolume, nullptr));
    const CLogWatch log;
    CResourceManager::Instance().AddTexture("volume", pVolume);
    // 4 is Direct3D's resource type for a volume texture. It is reported and adds nothing, so the
    // total below is still 256.
    EXPECT_EQ("CResourceManager: unknown texture type: 4\n", log.Lines());
    EXPECT_EQ(8u * 8u * 4u, CResourceManager::Instance().GetTotalBytes() - tallied);
    pVolume->Release();
}
