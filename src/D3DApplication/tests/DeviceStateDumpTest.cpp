// The device-state dump: the value texts as one table of cases, and the files it writes on
// the Wine device for bound stages, a mip chain and a cube.
#include <Engine/D3DApplication/DeviceStateDump.h>
#include <Engine/D3DApplication/DeviceStateManager.h>

#include "TestDevice.h"
#include "TestFiles.h"

#include <d3dx9.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// Direct3D 9 takes float states through the same DWORD argument as integer ones, so the bytes are
// copied and not converted: 0.5f becomes 0x3f000000, while a numeric cast would give 0. The copy
// through memcpy also keeps clear of the aliasing rules that a pointer cast would break.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Each row is checked twice, once for the name of the state and once for the text of its value.
// The checks are EXPECT and not ASSERT, so one wrong row does not hide the result of the rows
// after it.
TEST(DeviceStateDump, ValueTexts)
{
    enum EKind
    {
        RENDER,
        STAGE,
        SAMPLER,
    };
    // The expected strings are the literal output, odd spellings such as "MustisampleMask"
    // included. Values come out as an enumerator name, True or False, eight hex digits, or a float
    // with six decimals. An unknown render state gives "Undefined: 194" as its name and "" as its
    // value, while unknown stage and sampler types give "Undefined: n" for both.
    const struct
    {
        EKind kind;
        // A plain DWORD lets one table carry three different enum types; the switch below casts it
        // back by kind. It also allows numbers that the enum has no name for.
        DWORD type;
        DWORD value;
        const char* name;
        // An empty text means that the value has no name of its own. D3DTA_TEXTURE |
        // D3DTA_COMPLEMENT is 0x12 and gives "", although D3DTA_TEXTURE alone gives "Texture"; in
        // the same way 256 is "Projected" but 259 is "".
        const char* text;
    } cases[] = {
        // Render states: names, the two spellings of their own, and each kind of value.
        {RENDER, D3DRS_CULLMODE, 3, "CullMode", "Back"},
        {RENDER, D3DRS_ZENABLE, D3DZB_USEW, "ZEnable", "True"},
        {RENDER, D3DRS_ZENABLE, 0, "ZEnable", "False"},
        {RENDER, D3DRS_COLORWRITEENABLE, 0xF, "ColorWriteEnable", "True"},
        {RENDER, D3DRS_CLIPPLANEENABLE, 0, "ClipPlaneEnable", "False"},
        {RENDER, D3DRS_MULTISAMPLEANTIALIAS, 1, "MultisampleAntialias", "True"},
        {RENDER, D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, "MustisampleMask", "0xffffffff"},
        {RENDER, D3DRS_FILLMODE, 2, "FillMode", "WireFrame"},
        {RENDER, D3DRS_SHADEMODE, 3, "ShadeMode", "Phong"},
        {RENDER, D3DRS_SRCBLEND, 13, "SrcBlend", "BothInvSrcAlpha"},
        {RENDER, D3DRS_DESTBLEND, 14, "DestBlend", ""},
        {RENDER, D3DRS_ZFUNC, 4, "ZFunc", "LessEqual"},
        {RENDER, D3DRS_STENCILFUNC, 0, "StencilFunc", ""},
        {RENDER, D3DRS_FOGTABLEMODE, 3, "FogTableMode", "Linear"},
        {RENDER, D3DRS_FOGVERTEXMODE, 0, "FogVertexMode", "None"},
        {RENDER, D3DRS_STENCILZFAIL, 8, "StencilZFail", "Decr"},
        {RENDER, D3DRS_AMBIENTMATERIALSOURCE, 2, "AmbientMaterialSource", "Specular"},
        {RENDER, D3DRS_VERTEXBLEND, 255, "VertexBlend", "Tweening"},
        {RENDER, D3DRS_VERTEXBLEND, 256, "VertexBlend", "0Weights"},
        {RENDER, D3DRS_PATCHEDGESTYLE, 1, "PatchEdgeStyle", "Continuous"},
        {RENDER, D3DRS_BLENDOP, 3, "BlendOp", "RevSubtract"},
        {RENDER, D3DRS_ALPHAREF, 0x80, "AlphaRef", "0x00000080"},
        {RENDER, D3DRS_WRAP7, 15, "Wrap7", "0x0000000f"},
        {RENDER, D3DRS_DEPTHBIAS, FloatBits(0.5f), "DepthBias", "0x3f000000"},
        {RENDER, D3DRS_FOGSTART, FloatBits(1.5f), "FogStart", "1.500000"},
        {RENDER, D3DRS_TWEENFACTOR, FloatBits(-0.25f), "TweenFactor", "-0.250000"},
        {RENDER, D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE, "DebugMonitorToken", "True"},
        {RENDER, D3DRS_SRGBWRITEENABLE, 1, "Undefined: 194", ""},
        // Texture-stage types.
        {STAGE, D3DTSS_COLORARG1, D3DTA_TEXTURE, "ColorArg1", "Texture"},
        {STAGE, D3DTSS_ALPHAARG0, D3DTA_ALPHAREPLICATE, "AlphaArg0", "AlphaReplicate"},
        {STAGE, D3DTSS_RESULTARG, D3DTA_TEMP, "ResultArg", "Temp"},
        {STAGE, D3DTSS_COLORARG2, D3DTA_TEXTURE | D3DTA_COMPLEMENT, "ColorArg2", ""},
        {STAGE, D3DTSS_COLOROP, 26, "ColorOp", "Lerp"},
        {STAGE, D3DTSS_ALPHAOP, 21, "AlphaOp", "ModulateInvColor_AddAlpha"},
        {STAGE, D3DTSS_ALPHAOP, 27, "AlphaOp", ""},
        {STAGE, D3DTSS_BUMPENVMAT10, FloatBits(2.0f), "BumpenvMat10", "2.000000"},
        {STAGE, D3DTSS_BUMPENVLSCALE, FloatBits(0.5f), "BumpenvScale", "0.500000"},
        {STAGE, D3DTSS_BUMPENVLOFFSET, 0, "BumpenvLoffSet", "0.000000"},
        {STAGE, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL | 1, "TexcoordIndex", "0x00010001"},
        {STAGE, D3DTSS_TEXTURETRANSFORMFLAGS, 256, "TextureTransformFlags", "Projected"},
        {STAGE, D3DTSS_TEXTURETRANSFORMFLAGS, 259, "TextureTransformFlags", ""},
        {STAGE, D3DTSS_CONSTANT, 5, "Undefined: 32", "Undefined: 32"},
        // Sampler types.
        {SAMPLER, D3DSAMP_ADDRESSW, 5, "AddressW", "MirrorOnce"},
        {SAMPLER, D3DSAMP_MIPFILTER, 3, "MipFilter", "Anisotropic"},
        {SAMPLER, D3DSAMP_MIPMAPLODBIAS, FloatBits(-1.0f), "MipMapLodBias", "-1.000000"},
        {SAMPLER, D3DSAMP_MAXANISOTROPY, 16, "MaxAnisotropy", "0x00000010"},
        {SAMPLER, D3DSAMP_BORDERCOLOR, 0xFF00FF00, "BorderColor", "0xff00ff00"},
        {SAMPLER, D3DSAMP_ADDRESSU, 6, "AddressU", ""},
        {SAMPLER, D3DSAMP_SRGBTEXTURE, 1, "Undefined: 11", "Undefined: 11"},
    };
    for (const auto& row : cases)
    {
        switch (row.kind)
        {
        case RENDER:
            EXPECT_EQ(row.name, GetRenderStateText(static_cast<D3DRENDERSTATETYPE>(row.type)));
            EXPECT_EQ(row.text, GetRenderStateValueText(static_cast<D3DRENDERSTATETYPE>(row.type), row.value))
                << row.name << " " << row.value;
            break;
        case STAGE:
            EXPECT_EQ(row.name, GetTextureStageStateText(static_cast<D3DTEXTURESTAGESTATETYPE>(row.type)));
            EXPECT_EQ(row.text, GetTextureStageValueText(static_cast<D3DTEXTURESTAGESTATETYPE>(row.type), row.value))
                << row.name << " " << row.value;
            break;
        case SAMPLER:
            EXPECT_EQ(row.name, GetSamplerStateText(static_cast<D3DSAMPLERSTATETYPE>(row.type)));
            EXPECT_EQ(row.text, GetSamplerValueText(static_cast<D3DSAMPLERSTATETYPE>(row.type), row.value))
                << row.name << " " << row.value;
            break;
        }
    }

    // The last two rows mark the edges of the named range. D3DTS_WORLD3 is the same number as
    // D3DTS_WORLDMATRIX(3) and has a name, so index 4 is the first world matrix without one; 1
    // lies just below D3DTS_VIEW, which is 2.
    const struct
    {
        DWORD type;
        const char* text;
    } transforms[] = {
        {D3DTS_VIEW, "View"},         {D3DTS_PROJECTION, "Projection"}, {D3DTS_TEXTURE0, "Texture0"},
        {D3DTS_TEXTURE7, "Texture7"}, {D3DTS_WORLD, "World"},           {D3DTS_WORLD3, "World3"},
        {D3DTS_WORLDMATRIX(4), "Undefined"}, {1, "Undefined"},
    };
    for (const auto& row : transforms)
        EXPECT_EQ(row.text, GetTransformTypeText(static_cast<D3DTRANSFORMSTATETYPE>(row.type))) << row.type;
}

// Gives each test a reset device and a newly initialised manager singleton. The device is shared
// and outlives the test, so what a test binds to it has to be undone in TearDown.
class DeviceStateDumpFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes the test framework skip the test body. The reset comes
        // first so that the dump starts from known defaults, which the expected texts below rely
        // on for the states they do not set.
        ASSERT_TRUE(CTestDevice::Reset());
        m_pDevice = CTestDevice::Get();
        CDeviceStateManager::Instance().Initialize(m_pDevice);
    }

    void TearDown() override
    {
        // A bound texture is also referenced by the device, so the stages are emptied before the
        // test's own references go. Otherwise the textures would live on in the shared device and
        // show up in a later dump.
        for (DWORD stage = 0; stage < 8; ++stage)
            m_pDevice->SetTexture(stage, nullptr);
        for (IDirect3DBaseTexture9* pTexture : m_Textures)
            pTexture->Release();
        // The singleton would otherwise carry its cached state over to the next test.
        CDeviceStateManager::DeleteInstance();
    }

    // Makes a square managed texture and enters it in m_Textures, which owns the reference.
    // Callers only bind the result and must not release it.
    IDirect3DTexture9* MakeTexture(UINT size, UINT levels)
    {
        IDirect3DTexture9* pTexture = nullptr;
        EXPECT_EQ(D3D_OK, m_pDevice->CreateTexture(size, size, levels, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pTexture,
                                                   nullptr));
        m_Textures.push_back(pTexture);
        return pTexture;
    }

    // Folders have attributes too, so this is true for anything of that name and not just for a
    // file. Relative paths are looked up from the current directory.
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    IDirect3DDevice9* m_pDevice = nullptr;
    // Holds one reference per entry, released in TearDown. The base interface lets 2D textures and
    // cubes share the list.
    std::vector<IDirect3DBaseTexture9*> m_Textures;
};

TEST_F(DeviceStateDumpFiles, OnePassOfTheWineDevice)
{
    const std::string folder = "Harbour_Mesh02_Pass01";
    // Clears leftovers of an earlier run, so that reading one of these files later proves that
    // this dump wrote it. Texture_3_0.bmp is in the list because the test expects it to be absent.
    // A failed delete is ignored, as on a first run there is nothing to delete.
    for (const char* name : {"RenderStates.txt", "TextureStageStates.txt", "Matrices.txt", "Material.txt",
                             "Shaders.txt", "Texture_0_0.bmp", "Texture_0_1.bmp", "Texture_0_2.bmp",
                             "Texture_1_PosX_0.bmp", "Texture_3_0.bmp"})
        DeleteFileA((folder + "\\" + name).c_str());

    // Stages 0, 1 and 3: a mip chain of three levels, a cube of one level, and a texture
    // that the empty stage 2 keeps out of the dump.
    m_pDevice->SetTexture(0, MakeTexture(8, 3));
    IDirect3DCubeTexture9* pCube = nullptr;
    ASSERT_EQ(D3D_OK, m_pDevice->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr));
    // From here the fixture releases the cube, even if a later ASSERT leaves the test early.
    m_Textures.push_back(pCube);
    m_pDevice->SetTexture(1, pCube);
    m_pDevice->SetTexture(3, MakeTexture(4, 1));

    // These states go straight to the device and past the manager. As the dump is expected to show
    // "Add" for stage 2, its values must come from the device and not from the manager's cache.
    m_pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_USEW);
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_pDevice->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_pDevice->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    D3DXMATRIX world;
    // Direct3D matrices work on row vectors, so the translation sits in the bottom row. The dump
    // therefore shows 1, 2, 3 in the fourth line of the World block.
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    CDeviceStateManager::Instance().SetTransform(D3DTS_WORLD, world);
    D3DXMATRIX texture5;
    D3DXMatrixScaling(&texture5, 0.5f, 0.25f, 1.0f);
    CDeviceStateManager::Instance().SetTransform(D3DTS_TEXTURE5, texture5);
    D3DMATERIAL9 material = {};
    material.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    // Four different numbers, so that swapped or repeated colour channels would show in
    // Material.txt.
    material.Ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    material.Power = 8.0f;
    m_pDevice->SetMaterial(&material);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);

    DumpDeviceState(folder);

    // Read in text mode, as the dump writes: its line ends are CR LF on disk.
    const std::string renderStates = ReadTestTextFile(folder + "\\RenderStates.txt");
    // A find result of 0 means that the file starts with these three lines, which fixes their
    // order as well as their text.
    EXPECT_EQ(0u, renderStates.find("ZEnable = True\nFillMode = Solid\nShadeMode = Gouraud\n"));
    EXPECT_NE(std::string::npos, renderStates.find("\nCullMode = Back\n"));
    EXPECT_NE(std::string::npos, renderStates.find("\nMultisampleAntialias = True\nMustisampleMask = 0xffffffff\n"));
    // One line per render state. The count catches a state that is dropped or doubled somewhere
    // between the lines checked by text.
    EXPECT_EQ(69, std::count(renderStates.begin(), renderStates.end(), '\n'));
    // The last match must begin exactly its own length before the end, so this line closes the
    // file: "BlendOp = Add\n" has 14 characters and must start at size - 14.
    EXPECT_EQ(renderStates.size() - std::string("BlendOp = Add\n").size(), renderStates.rfind("BlendOp = Add\n"));

    const std::string stageStates = ReadTestTextFile(folder + "\\TextureStageStates.txt");
    // Each stage takes 18 lines, its "Stage: n" heading and 17 states, which makes 144 for the
    // eight stages. Empty stages are written too, unlike in the texture bitmaps.
    EXPECT_EQ(8 * 18, std::count(stageStates.begin(), stageStates.end(), '\n'));
    EXPECT_NE(std::string::npos, stageStates.find("Stage: 1\n\tColorOp = Disable\n\tColorArg1 = Texture\n"));
    EXPECT_NE(std::string::npos, stageStates.find("Stage: 2\n\tColorOp = Add\n"));
    EXPECT_NE(std::string::npos, stageStates.find("\tResultArg = Current\nStage: 3\n"));

    // Each number is followed by a space, the last of a row included, so the blank before each
    // line end is part of the expected text.
    const std::string identity = "1.000000 0.000000 0.000000 0.000000 \n0.000000 1.000000 0.000000 0.000000 \n"
                                 "0.000000 0.000000 1.000000 0.000000 \n0.000000 0.000000 0.000000 1.000000 \n";
    std::string expectedMatrices = "World:\n1.000000 0.000000 0.000000 0.000000 \n0.000000 1.000000 0.000000 "
                                   "0.000000 \n0.000000 0.000000 1.000000 0.000000 \n1.000000 2.000000 3.000000 "
                                   "1.000000 \nView:\n" +
                                   identity + "Projections:\n" + identity;
    // The headings run from "Texture00:" to "Texture07:". Only stage 5 was given a matrix; the
    // others still hold the identity from the reset, as does the view and the projection above.
    for (int stage = 0; stage < 8; ++stage)
        expectedMatrices += "Texture0" + std::to_string(stage) + ":\n" +
                            (stage == 5 ? "0.500000 0.000000 0.000000 0.000000 \n0.000000 0.250000 0.000000 0.000000 "
                                          "\n0.000000 0.000000 1.000000 0.000000 \n0.000000 0.000000 0.000000 "
                                          "1.000000 \n"
                                        : identity);
    EXPECT_EQ(expectedMatrices, ReadTestTextFile(folder + "\\Matrices.txt"));

    // One bitmap per level and face of the bound stages before the first empty one.
    const struct
    {
        const char* name;
        UINT size;
    } bitmaps[] = {{"Texture_0_0.bmp", 8},      {"Texture_0_1.bmp", 4},      {"Texture_0_2.bmp", 2},
                   {"Texture_1_PosX_0.bmp", 4}, {"Texture_1_NegX_0.bmp", 4}, {"Texture_1_PosY_0.bmp", 4},
                   {"Texture_1_NegY_0.bmp", 4}, {"Texture_1_PosZ_0.bmp", 4}, {"Texture_1_NegZ_0.bmp", 4}};
    for (const auto& bitmap : bitmaps)
    {
        D3DXIMAGE_INFO info = {};
        // ASSERT, because the size and format checks below would read an empty info if the file
        // could not be opened.
        ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileA((folder + "\\" + bitmap.name).c_str(), &info)) << bitmap.name;
        EXPECT_EQ(D3DXIFF_BMP, info.ImageFileFormat);
        EXPECT_EQ(bitmap.size, info.Width) << bitmap.name;
        EXPECT_EQ(bitmap.size, info.Height) << bitmap.name;
    }
    // Three different limits: the chain of stage 0 ends after level 2, the cube has one level per
    // face, and stage 3 comes after the empty stage 2.
    EXPECT_FALSE(Exists(folder + "\\Texture_0_3.bmp"));
    EXPECT_FALSE(Exists(folder + "\\Texture_1_PosX_1.bmp"));
    EXPECT_FALSE(Exists(folder + "\\Texture_3_0.bmp"));

    // Ambient comes before Diffuse and Emissive before Specular, which is not the field order of
    // D3DMATERIAL9. The two zero colours come from the empty initialiser of the material.
    EXPECT_EQ("Ambient: R:0.100000 G:0.200000 B:0.300000 A:0.400000\n"
              "Diffuse: R:1.000000 G:0.500000 B:0.250000 A:1.000000\n"
              "Emissive: R:0.000000 G:0.000000 B:0.000000 A:0.000000\n"
              "Specular: R:0.000000 G:0.000000 B:0.000000 A:0.000000\n"
              "Power: 8.000000\n",
              ReadTestTextFile(folder + "\\Material.txt"));
    EXPECT_EQ("VertexShader: 0x00000000\nPixelShader: 0x00000000\n", ReadTestTextFile(folder + "\\Shaders.txt"));
}

TEST_F(DeviceStateDumpFiles, FileThatCannotBeMadeIsSkipped)
{
    // A folder where the first text file should be: that file is skipped, the rest written.
    const std::string folder = "Blocked_Mesh00_Pass00";
    // The results are ignored, since on a repeated run both folders exist already. The inner
    // folder takes the name of the text file, so opening that name for writing fails.
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "\\RenderStates.txt").c_str(), nullptr);
    // Shaders.txt is removed first, so that its presence afterwards shows that this dump went on
    // past the blocked file.
    DeleteFileA((folder + "\\Shaders.txt").c_str());
    DumpDeviceState(folder);
    EXPECT_TRUE(Exists(folder + "\\Shaders.txt"));
    EXPECT_NE("", ReadTestTextFile(folder + "\\TextureStageStates.txt"));
}
}
