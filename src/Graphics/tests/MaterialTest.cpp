/*
 * Drives Material from scene-pack records or hand-set maps through effect choice, technique choice
 * and pass application, on a device that records calls. Tests give a material its maps, name
 * template, metadata or static variables, let it choose an effect, apply passes and then read the
 * technique's variables or the cached device states. The fixture descriptions write telling
 * numbers into the stencil reference, so its value shows which pass or expansion was applied. The
 * effect manager, camera, light list and map kinds are shared by all materials, so the fixture
 * resets them around the tests.
 */
#include <Engine/Graphics/Material.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/EngineVariableSources.h>
#include <Engine/Graphics/MultipassDepthBias.h>
#include <Engine/Graphics/NormalizationCubeMap.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/TuningControl.h>

#include "EffectTestSupport.h"
#include "TestLog.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef MaterialEffect ME;

// Scene lights as the light system shows them to materials.
class TestLight : public IShaderLight
{
public:
    TestLight(const D3DXVECTOR4& position, float range) : m_Position(position), m_fRange(range)
    {
        // Zeroes the fields that are not set below, among them Attenuation2 and the spot light
        // values.
        m_Light = D3DLIGHT9();
        m_Light.Type = D3DLIGHT_POINT;
        m_Light.Position = {position.x, position.y, position.z};
        m_Light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
        m_Light.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
        m_Light.Ambient = {0.1f, 0.2f, 0.3f, 1.0f};
        m_Light.Direction = {0.0f, 0.0f, -1.0f};
        m_Light.Range = range;
        m_Light.Attenuation0 = 1.0f;
        m_Light.Attenuation1 = 0.02f;
    }
    D3DXVECTOR4 GetShaderPosition() const override { return m_Position; }
    const D3DLIGHT9& GetLight() const override { return m_Light; }
    float GetShaderRange() const override { return m_fRange; }
    D3DXVECTOR4 GetShaderLightParameters() const override
    {
        // Just the first component depends on the light: a range of 100 gives -0.01. The fixed
        // numbers behind it differ from each other, so swapped components would show.
        return D3DXVECTOR4(-1.0f / m_fRange, -2.0f, 3.0f, 4.0f);
    }

    D3DXVECTOR4 m_Position;
    float m_fRange;
    D3DLIGHT9 m_Light;
};

class TestLights : public IShaderLightList
{
public:
    unsigned GetShaderLightCount() const override { return static_cast<unsigned>(m_Lights.size()); }
    const IShaderLight* GetShaderLight(unsigned index) const override
    {
        // The pointer leads into the vector, so it holds only until a light is added or removed.
        // An index past the end gives null.
        return index < m_Lights.size() ? &m_Lights[index] : nullptr;
    }
    bool HasSceneLights() const override { return !m_Lights.empty(); }

    std::vector<TestLight> m_Lights;
};

class TestCamera : public IShaderCamera
{
public:
    D3DXVECTOR3 GetEyePosition() override { return m_Position; }
    // Three different components, so that a swapped or repeated one is noticed in EyePosition.
    D3DXVECTOR3 m_Position = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
};

class TestObject : public IDrawnObject
{
public:
    std::string GetDrawnObjectName() const override { return "Tower01"; }
};

// Writes the ids of the set bits in rising order: a mask with bits 0 and 5 gives "0 5", and an
// empty mask gives an empty text.
std::string MaskText(unsigned mask)
{
    std::string text;
    for (int id = 0; id < ME::MAP_COUNT; ++id)
        if (mask & (1u << id))
            text += (text.empty() ? "" : " ") + std::to_string(id);
    return text;
}

// Copies the value, so a later pass does not change what a test has already read. The variable
// must exist and hold a vector, because the pointer is dereferenced without a check.
D3DXVECTOR4 Vector(const EffectVariablePtr& variable)
{
    return *variable->GetVector();
}

// With a tolerance of 0 the components have to be equal, which also works for the FLT_MAX padding
// of light arrays.
void ExpectVector(const D3DXVECTOR4& expected, const D3DXVECTOR4& actual, float tolerance, const std::string& what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(expected[i], actual[i], tolerance) << what << " component " << i;
}

void ExpectMatrix(const D3DXMATRIX& expected, const D3DXMATRIX& actual, const std::string& what)
{
    // The index runs through the matrix row by row, so a report about element 11 means _34.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-5f) << what << " element " << i;
}

// Tests choose their effects from the fixture descriptions of the program's resources with a
// fresh effect manager, on the recording device.
class MaterialTest : public ::testing::Test
{
protected:
    // Releasing the effect manager drops the effects compiled by earlier tests, which the tests
    // that count or look up compiled effects rely on. The transforms are set to identity through
    // the cache, because materials take their matrices from there.
    void SetUp() override
    {
        EffectManager::ReleaseInstance();
        Material::EnableAllMapKinds();
        SetDrawnObject(nullptr);
        SetShaderCamera(nullptr);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        for (D3DTRANSFORMSTATETYPE type : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            Cache().SetTransform(type, identity);
    }
    // A test's light list and camera are local variables and are already destroyed when this runs,
    // so the pointers to them have to be cleared before anything applies another pass. Slots 0 to
    // 7 include all those that the tests enable.
    void TearDown() override
    {
        Cache().SetLightSystem(nullptr);
        for (DWORD slot = 0; slot < 8; ++slot)
            if (Cache().IsLightEnabled(slot))
                Cache().LightEnable(slot, FALSE);
        EffectManager::ReleaseInstance();
        ReleaseNormalizationCubeMap();
        SetShaderCamera(nullptr);
    }

    CDeviceStateManager& Cache() { return CDeviceStateManager::Instance(); }
    IDirect3DDevice9* Device() { return m_Device.m_pFake.get(); }

    // A managed 2 x 2 texture of the test device, kept for the test.
    IDirect3DTexture9* Texture()
    {
        // Made on the real device and not through the fake, so it does not appear among the
        // recorded calls.
        IDirect3DTexture9* pTexture = nullptr;
        EXPECT_EQ(D3D_OK, m_Device.m_pReal->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture,
                                                         nullptr));
        m_Textures.emplace_back(pTexture);
        return pTexture;
    }
    IDirect3DCubeTexture9* Cube()
    {
        IDirect3DCubeTexture9* pCube = nullptr;
        EXPECT_EQ(D3D_OK,
                  m_Device.m_pReal->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr));
        m_Cubes.emplace_back(pCube);
        return pCube;
    }

    // Gives each map id a texture and marks it present.
    void GiveMaps(Material& material, const std::vector<int>& ids)
    {
        for (int id : ids)
        {
            // The texture alone is not enough: effects are chosen by the presence bits, and
            // setting one of those also flags the material for a new choice.
            material.GetEffect().GetMaps()[id].m_pMap->AddTexture(Texture());
            material.SetMapPresent(id, true);
        }
    }

    // Enables device light slots with the lights' records and publishes the list.
    void EnableLights(TestLights& lights, const std::vector<DWORD>& slots)
    {
        for (size_t i = 0; i < slots.size(); ++i)
        {
            // The numbers identify a light by its place in the list and not by its slot: slots 1,
            // 4 and 6 give x positions 10, 20 and 30 and ranges 100, 101 and 102.
            lights.m_Lights.emplace_back(D3DXVECTOR4(10.0f * (i + 1), 0.0f, 5.0f, 1.0f), 100.0f + i);
            Cache().SetLight(slots[i], lights.m_Lights.back().m_Light);
            Cache().LightEnable(slots[i], TRUE);
        }
        // The list itself is published, not a copy, so a test can change its lights afterwards and
        // the next pass sees the change.
        Cache().SetLightSystem(static_cast<IShaderLightList*>(&lights));
    }

    // Runs the pending choice first. "(none)" stands for a material that has not found an effect
    // at all; one with an earlier effect would still give that name after a failed choice.
    std::string ChosenEffect(Material& material)
    {
        material.UpdateEffect();
        return material.GetEffect().IsEffectFound() ? material.GetEffect().GetName() : "(none)";
    }

    // Declared before the texture lists, so it is destroyed after them and the textures go while
    // the device still exists.
    CRecordingEffectDevice m_Device;
    std::vector<ComPtr<IDirect3DTexture9>> m_Textures;
    std::vector<ComPtr<IDirect3DCubeTexture9>> m_Cubes;
};
}

// ---------------------------------------------------------------------------------------------
// Construction from a scene-pack material

TEST_F(MaterialTest, RecordsLoadTheirMapsByTypeName)
{
    TestScene scene(Device());
    SceneTextureImages images;
    const std::vector<BYTE> png = MakeImageFile(m_Device.m_pReal, 4, 4, 0xFF806040);
    const std::vector<BYTE> broken(40, 0x5A);
    const D3DCOLOR faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    const std::vector<BYTE> cube = MakeCubeFile(4, faces);
    // The entries take a pointer and a size, so the byte vectors above must stay alive and
    // unchanged while the images are in use.
    images["stone.png"] = {png.data(), static_cast<UINT>(png.size())};
    images["mask.png"] = {png.data(), static_cast<UINT>(png.size())};
    images["broken.png"] = {broken.data(), static_cast<UINT>(broken.size())};
    images["sky.dds"] = {cube.data(), static_cast<UINT>(cube.size())};

    struct Row
    {
        const char* what;
        std::vector<std::pair<std::string, int>> maps; // type name, address modes
        std::vector<int> disabledKinds;
        // Ids as MaskText writes them, for example 0 for diffuse, 4 for environment, 5 for alpha,
        // 7 for the combined diffuse-and-alpha map and 8 for environment alpha.
        const char* presentIds;
        const char* log;
    };
    // Address mode 2 on a diffuse map asks for the alpha map that follows to be merged into it:
    // Diffuse with 2 and then Alpha leave id 7 alone, while the reverse order leaves 0 and 5. Type
    // names are compared with their case, so "diffuse" is unknown. A disabled kind is left out
    // without a log line, unlike an unknown one.
    const Row rows[] = {
        {"alpha before diffuse stays an alpha map", {{"Alpha", 0}, {"Diffuse", 2}}, {}, "0 5", ""},
        {"a diffuse map asking for it merges the alpha after it", {{"Diffuse", 2}, {"Alpha", 0}}, {}, "7", ""},
        {"without the bit the alpha map stays apart", {{"Diffuse", 0}, {"Alpha", 0}}, {}, "0 5", ""},
        {"combined diffuse-and-alpha map", {{"DiffuseAlpha", 0}}, {}, "7", ""},
        {"light, bump and environment-alpha maps", {{"Light", 0}, {"Bump", 0}, {"EnvAlpha", 0}}, {}, "3 6 8", ""},
        {"an environment cube", {{"Environment", 0}}, {}, "4", ""},
        {"specular maps are not loaded from packs", {{"Specular", 0}}, {}, "",
         "ERROR: material Stone01, unknown map id Specular\n"},
        {"nor projection maps, nor unknown ones", {{"Projection", 0}, {"diffuse", 0}}, {}, "",
         "ERROR: material Stone01, unknown map id Projection\nERROR: material Stone01, unknown map id diffuse\n"},
        {"a disabled kind is skipped", {{"Light", 0}, {"Diffuse", 0}}, {ME::MAP_LIGHT}, "0", ""},
    };
    for (const Row& row : rows)
    {
        // The disabled kinds belong to the class and not to one material, so a kind disabled for
        // one row would be missing in the next.
        Material::EnableAllMapKinds();
        for (int kind : row.disabledKinds)
            Material::DisableMapKind(kind);
        MaterialRecord record;
        record.name = "Stone01";
        for (const auto& map : row.maps)
        {
            TextureMapRecord texture;
            texture.typeName = map.first;
            texture.addressModes = map.second;
            texture.textures = {map.first == "Environment" ? "sky.dds" : map.first == "Alpha" ? "mask.png" : "stone.png"};
            record.textureMaps.push_back(texture);
        }
        // Started right before the construction, so the lines compared below come from this
        // material alone.
        CLogWatch log;
        const Material material(record, images, scene);
        EXPECT_EQ(row.presentIds, MaskText(material.GetMapMask())) << row.what;
        EXPECT_EQ(row.log, log.Lines()) << row.what;
    }
    Material::EnableAllMapKinds();

    // Textures that do not load leave their entry absent.
    MaterialRecord record;
    // One texture name is not among the images and the other has bytes that are no image. Neither
    // stops the construction; the presence bits simply stay clear.
    record.name = "Broken01";
    TextureMapRecord map;
    map.typeName = "Diffuse";
    map.textures = {"missing.png"};
    record.textureMaps.push_back(map);
    map.typeName = "Bump";
    map.textures = {"broken.png"};
    record.textureMaps.push_back(map);
    const Material unloaded(record, images, scene);
    EXPECT_EQ(0u, unloaded.GetMapMask());
}

TEST_F(MaterialTest, RecordsGiveColoursFlagsAndMetadata)
{
    TestScene scene(Device());
    MaterialRecord record;
    record.name = "Sail01";
    record.diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    record.emissive = {0.1f, 0.0f, 0.0f, 0.0f};
    record.power = 8.0f;
    Material oneSided(record, {}, scene);
    EXPECT_EQ(0u, oneSided.GetTwoSided()) << "a record without the flag is one-sided";
    EXPECT_EQ(0u, oneSided.GetAlphaRef());
    EXPECT_EQ(0.25f, oneSided.GetD3DMaterial().Diffuse.g);
    EXPECT_EQ(0.1f, oneSided.GetD3DMaterial().Emissive.r);
    EXPECT_EQ(8.0f, oneSided.GetD3DMaterial().Power);
    EXPECT_TRUE(oneSided.GetMetadata().is_null());
    EXPECT_TRUE(oneSided.NeedsUpdate());

    record.hasTwoSided = record.twoSided = true;
    record.hasAlphaRef = true;
    record.alphaRef = 100;
    record.hasMetadata = true;
    record.metadata = "{\"diffuseMixMode\": \"ADD\", \"layer\": 2}";
    Material twoSided(record, {}, scene);
    EXPECT_EQ(1u, twoSided.GetTwoSided());
    EXPECT_EQ(100u, twoSided.GetAlphaRef());
    EXPECT_EQ(2, twoSided.GetMetadata()["layer"].get<int>());

    // Text that is not JSON (comments included) is logged and leaves no metadata.
    for (const char* text : {"{\"layer\": ", "{\"layer\": 2 /* two */}"})
    {
        record.metadata = text;
        CLogWatch log;
        Material bad(record, {}, scene);
        EXPECT_TRUE(bad.GetMetadata().is_null()) << text;
        EXPECT_NE(std::string::npos, log.Lines().find("Error: metadata of material Sail01 is not JSON: ")) << text;
    }

    // Nesting: the mix mode's log line and the object panel dump the value level by level, so
    // a text nested past the bound is refused at the parse with the same line.
    const auto nested = [](int depth) {
        // The object counts as the first level and the arrays make up the rest, so a depth of 2
        // gives an object holding one empty array, and 64 an object with 63 nested arrays.
        return "{\"diffuseMixMode\": " + std::string(size_t(depth - 1), '[') + std::string(size_t(depth - 1), ']') +
               "}";
    };
    const struct
    {
        int depth;
        bool kept;
    } depths[] = {{2, true}, {64, true}, {65, false}, {20000, false}};
    // The bound lies between 64, which is kept without a log line, and 65, which is refused. The
    // depth of 20000 shows that a text far past it is turned down by the same message and does not
    // exhaust the stack.
    for (const auto& row : depths)
    {
        record.metadata = nested(row.depth);
        CLogWatch log;
        Material deep(record, {}, scene);
        EXPECT_EQ(row.kept, !deep.GetMetadata().is_null()) << row.depth;
        if (row.kept)
        {
            EXPECT_EQ("", log.Lines()) << row.depth;
            // The source has a single blank, after the colon, and a dump without indentation has
            // none. One character less therefore means that no bracket was lost.
            EXPECT_EQ(record.metadata.size() - 1, deep.GetMetadata().dump().size()) << "dumped without the blank";
        }
        else
            EXPECT_NE(std::string::npos,
                      log.Lines().find("Error: metadata of material Sail01 is not JSON: nested deeper than 64"
                                       " levels\n"))
                << row.depth << log.Lines();
    }

    Material plain;
    EXPECT_EQ(1u, plain.GetTwoSided()) << "the default constructor makes materials two-sided";
    EXPECT_EQ(1.0f, plain.GetD3DMaterial().Diffuse.a);
    EXPECT_EQ(1.0f, plain.GetD3DMaterial().Ambient.r);
    const std::unique_ptr<Material> pZero = CreateZeroMaterial();
    const D3DMATERIAL9 zero = {};
    // A byte comparison is enough, since D3DMATERIAL9 consists of floats alone and has no padding.
    // Values of -0 would not pass.
    EXPECT_EQ(0, std::memcmp(&zero, &pZero->GetD3DMaterial(), sizeof zero));
}

// ---------------------------------------------------------------------------------------------
// Effect choice and map bindings

TEST_F(MaterialTest, EffectsAreChosenByTheirMapsAndTheTemplate)
{
    struct Row
    {
        std::vector<int> maps;
        const char* effect;
    };
    // A combined diffuse-and-alpha map counts as a diffuse map here, so both choose BasicDiffuse.
    // The last row has a set of maps that no description matching the template offers.
    const Row rows[] = {
        {{}, "BasicEmpty"},
        {{ME::MAP_DIFFUSE}, "BasicDiffuse"},
        {{ME::MAP_DIFFUSE, ME::MAP_LIGHT}, "BasicDiffuseLight"},
        {{ME::MAP_DIFFUSE_ALPHA}, "BasicDiffuse"},
        {{ME::MAP_LIGHT}, "BasicLight"},
        {{ME::MAP_DIFFUSE, ME::MAP_DIFFUSE3}, "(none)"},
    };
    for (const Row& row : rows)
    {
        // A new material for each row: one that already had an effect would keep it after a failed
        // choice, and "(none)" would not be seen.
        Material material;
        GiveMaps(material, row.maps);
        EXPECT_EQ(row.effect, ChosenEffect(material)) << MaskText(material.GetMapMask());
    }

    Material material;
    material.SetName("Wall01");
    GiveMaps(material, {ME::MAP_DIFFUSE});
    // No UpdateEffect was called before: asking for the technique carries out the pending choice,
    // which is why NeedsUpdate is false afterwards.
    EXPECT_EQ("Simple", material.GetTechnique()->GetName());
    EXPECT_FALSE(material.NeedsUpdate());
    EXPECT_EQ(1, material.GetPassCount());

    // A failed choice keeps the earlier effect and chooses its technique again.
    material.SetMapPresent(ME::MAP_DIFFUSE3, true);
    CLogWatch log;
    // The technique is asked for again with the flag set, so the failing choice happens inside
    // this call. The logged template "Basic.*" is the one a material starts with.
    ASSERT_NE(nullptr, material.GetTechnique());
    EXPECT_EQ("Wall01: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse Diffuse3\n", log.Lines());
    EXPECT_EQ("BasicDiffuse", material.GetEffect().GetName());
    EXPECT_EQ("Simple", material.GetTechnique()->GetName());
    material.SetEffectNameTemplate("Missing");
    EXPECT_TRUE(material.NeedsUpdate());
    EXPECT_EQ("Missing", material.GetEffectNameTemplate());

    // A material that never found an effect draws nothing and says so once, naming the object.
    Material lost;
    lost.SetName("Lost01");
    GiveMaps(lost, {ME::MAP_DIFFUSE2, ME::MAP_DIFFUSE3});
    const TestObject object;
    SetDrawnObject(&object);
    // Drops the lines of the first material, so that the text compared below shows a single report
    // for several calls.
    log.Reset();
    EXPECT_EQ(0, lost.GetPassCount());
    // Both calls fail, but the expected log has one line: the failed choice is not repeated or
    // reported again at each pass.
    EXPECT_EQ(E_FAIL, lost.ApplyPass(Device(), 0));
    EXPECT_EQ(E_FAIL, lost.ApplyPass(Device(), 0));
    EXPECT_EQ(nullptr, lost.GetTechnique());
    EXPECT_EQ("Lost01: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse2 Diffuse3\n", log.Lines());
    // The two counts differ on purpose of the caller's question: the material answers 0 passes to
    // draw, while its effect part answers 1. A drawing loop has to ask the material.
    EXPECT_EQ(1, lost.GetEffect().GetPassCount()) << "without a technique the effect part counts one pass";
    SetDrawnObject(nullptr);
}

TEST_F(MaterialTest, MapPresenceFlagsOnlyChangesAndTheMapsAreLogged)
{
    Material material;
    material.SetName("Roof02");
    GiveMaps(material, {ME::MAP_DIFFUSE, ME::MAP_LIGHT, ME::MAP_ENVIRONMENT_ALPHA, ME::MAP_DIFFUSE_ALPHA});
    // Carries out the choice and so clears the flag; without it, the checks below could not tell
    // which call had set it.
    material.UpdateEffect();
    material.SetMapPresent(ME::MAP_LIGHT, true);
    EXPECT_FALSE(material.NeedsUpdate()) << "the same value changes nothing";
    material.SetMapPresent(ME::MAP_BUMP, false);
    EXPECT_FALSE(material.NeedsUpdate());
    material.SetMapPresent(ME::MAP_LIGHT, false);
    EXPECT_TRUE(material.NeedsUpdate());
    // The separate alpha map, id 5, is not present here, so the other maps that carry alpha count
    // too.
    EXPECT_TRUE(material.HasAlphaMap());
    EXPECT_EQ((1u << 0) | (1u << 7) | (1u << 8), material.GetMapMask());

    CLogWatch log;
    material.LogMaps();
    // Absent maps are left out and the names follow the order of the ids 0, 7 and 8.
    EXPECT_EQ("Material: Roof02\nMaps: Diffuse, DiffuseAlpha, EnvAlpha\n", log.Lines());
}

TEST_F(MaterialTest, MapsReachOnlyTheVariablesTheTechniqueDeclares)
{
    Material material;
    GiveMaps(material, {ME::MAP_DIFFUSE});
    Map& diffuse = *material.GetDiffuseMap();
    // Two different modes, of which the technique declares a variable for U alone. The mode for V
    // is then bound to nothing, as the flags below show.
    diffuse.SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR);
    ASSERT_EQ(S_OK, material.ApplyPass(Device(), 0));
    const MaterialEffect& effect = material.GetEffect();
    // One entry for each map id, present or not.
    ASSERT_EQ(11u, effect.GetMapVariables().size());
    EXPECT_EQ(0x11, effect.GetMapVariables()[ME::MAP_DIFFUSE].GetBoundFlags()) << "texture and address U";
    EXPECT_EQ(0x11, effect.GetMapVariables()[ME::MAP_DIFFUSE_ALPHA].GetBoundFlags()) << "both are named Diffuse";
    EXPECT_EQ(0, effect.GetMapVariables()[ME::MAP_LIGHT].GetBoundFlags());
    Technique& technique = *material.GetTechnique();
    EXPECT_EQ(0u, technique.GetVariables().count("DiffuseTexCoordIndex")) << "no variable is made for a binding";
    const EffectVariablePtr texture = technique.GetVariable("Diffuse");
    EXPECT_EQ(diffuse.GetFrames()[0], *texture->GetTexture());
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), *technique.GetVariable("DiffuseAddressU")->GetDWORD());

    // A static map is written again only after something changed it.
    texture->SetTexture(nullptr);
    material.ApplyPass(Device(), 0);
    EXPECT_EQ(nullptr, *texture->GetTexture());
    diffuse.m_bChanged = true;
    material.ApplyPass(Device(), 0);
    EXPECT_EQ(diffuse.GetFrames()[0], *texture->GetTexture());
    // An animated one before every pass.
    diffuse.SetFrameRate(10.0f);
    for (int pass = 0; pass < 2; ++pass)
    {
        texture->SetTexture(nullptr);
        material.ApplyPass(Device(), 0);
        EXPECT_NE(nullptr, *texture->GetTexture()) << "pass " << pass;
    }

    // A combined diffuse-and-alpha map feeds the technique's "Diffuse" variables.
    Material combined;
    // The binding goes by name: the entries for the diffuse map and the combined map both look for
    // "Diffuse", and here it is the combined one that supplies the texture.
    GiveMaps(combined, {ME::MAP_DIFFUSE_ALPHA});
    ASSERT_EQ(S_OK, combined.ApplyPass(Device(), 0));
    EXPECT_EQ(combined.GetEffect().GetMaps()[ME::MAP_DIFFUSE_ALPHA].m_pMap->GetFrames()[0],
              *combined.GetTechnique()->GetVariable("Diffuse")->GetTexture());
}

TEST_F(MaterialTest, PerLightMaterialsChooseAnAmbientEffectForTheirReducedMaps)
{
    struct Row
    {
        std::vector<int> maps;
        const char* effect;
        const char* ambient;
    };
    // The ambient effect is chosen from the maps that remain without bump and environment alpha:
    // diffuse, bump and light leave diffuse and light, and bump with light leaves light alone.
    const Row rows[] = {
        {{ME::MAP_DIFFUSE, ME::MAP_BUMP, ME::MAP_LIGHT}, "BasicDiffuseBumpLightmapOmni", "BasicDiffuseLight"},
        {{ME::MAP_DIFFUSE, ME::MAP_BUMP, ME::MAP_ENVIRONMENT_ALPHA}, "BasicDiffuseBumpSpecularOmni", "BasicDiffuse"},
        {{ME::MAP_BUMP, ME::MAP_LIGHT}, "BasicBumpLightOmni", "BasicLight"},
    };
    for (const Row& row : rows)
    {
        Material material;
        GiveMaps(material, row.maps);
        EXPECT_EQ(row.effect, ChosenEffect(material));
        EXPECT_TRUE(material.IsOmniPass());
        ASSERT_NE(nullptr, material.GetEffect().GetAmbientEffect()) << row.effect;
        EXPECT_EQ(row.ambient, material.GetEffect().GetAmbientEffect()->GetName());
        EXPECT_EQ(1, material.GetAmbientTechnique()->GetPassCount());
    }

    Material material;
    material.SetName("Stone02");
    // Set before the first choice, so the main effect is found and only the ambient one fails.
    material.SetAmbientEffectNameTemplate("Missing.*");
    GiveMaps(material, {ME::MAP_DIFFUSE, ME::MAP_BUMP, ME::MAP_LIGHT});
    CLogWatch log;
    material.UpdateEffect();
    // The message lists Diffuse and Light without the bump map, which shows that the reduced set
    // was searched.
    EXPECT_EQ("Stone02: FAILED to find suitable ambient effect \"Missing.*\" with maps: Diffuse Light\n",
              log.Lines());
    EXPECT_EQ(nullptr, material.GetEffect().GetAmbientEffect());
    // A technique is still returned here, with no passes, so the sum of ambient and light passes
    // needs no special case.
    EXPECT_EQ(0, material.GetAmbientTechnique()->GetPassCount()) << "the light passes are still drawn";
}

// ---------------------------------------------------------------------------------------------
// Technique choice and passes

TEST_F(MaterialTest, PerLightTechniquesDrawTheAmbientPassesThenEachLight)
{
    TestLights lights;
    // Slots with gaps between them: the passes count enabled lights, not slot numbers.
    EnableLights(lights, {1, 4, 6});
    Material material;
    material.SetName("Stone03");
    GiveMaps(material, {ME::MAP_DIFFUSE, ME::MAP_BUMP, ME::MAP_LIGHT});
    // One ambient pass, two technique passes, three lights.
    ASSERT_EQ(7, material.GetPassCount());
    Cache().SetRenderState(D3DRS_AMBIENT, 0xFF204060);
    SetMultipassDepthBias(0.002f);
    const EffectVariablePtr position = material.GetTechnique()->GetVariable("LightPosition");
    struct Expected
    {
        DWORD stencil;
        int light;
    };
    // Behind the ambient pass, pass p draws light (p - 1) / 2 with technique pass (p - 1) % 2.
    // Pass 4 gives light 1 and technique pass 1, so the stencil reference is 22.
    const Expected expected[7] = {{1, -1}, {21, 0}, {22, 0}, {21, 1}, {22, 1}, {21, 2}, {22, 2}};
    for (int pass = 0; pass < 7; ++pass)
    {
        // Each pass is applied between a push and a pop, so the states read below were set by this
        // pass or before the loop and are not left over from the previous pass.
        Cache().PushStates();
        ASSERT_EQ(S_OK, material.ApplyPass(Device(), pass));
        EXPECT_EQ(expected[pass].stencil, Cache().GetRenderState(D3DRS_STENCILREF)) << "pass " << pass;
        const bool first = pass == 0;
        // The ambient pass lays down depth. The light passes draw over the same surface, so they
        // leave depth writes off and carry the multipass bias.
        EXPECT_EQ(first ? 1u : 0u, Cache().GetRenderState(D3DRS_ZWRITEENABLE)) << "pass " << pass;
        float bias;
        const DWORD bits = Cache().GetRenderState(D3DRS_DEPTHBIAS);
        // The state holds the bits of a float in a DWORD. Copying the bytes gets the number back,
        // where a cast would convert the bit pattern as an integer.
        std::memcpy(&bias, &bits, sizeof bias);
        EXPECT_EQ(first ? 0.0f : 0.002f, bias) << "pass " << pass;
        if (first)
        {
            // The ambient technique takes the scene's ambient colour as its texture factor.
            EXPECT_EQ(0xFF204060u, *material.GetAmbientTechnique()->GetVariable("TextureFactor")->GetDWORD());
            EXPECT_EQ(static_cast<DWORD>(D3DTA_TFACTOR), Cache().GetTextureStageState(0, D3DTSS_COLORARG2));
            EXPECT_EQ(0u, Cache().GetRenderState(D3DRS_LIGHTING));
        }
        else
            EXPECT_EQ(lights.m_Lights[expected[pass].light].m_Position.x, Vector(position).x) << "pass " << pass;
        Cache().PopStates();
    }
    // The bias applies to all materials, so the 0.002 of this test must not remain for later ones.
    SetMultipassDepthBias(0.001f);

    // A pass past the lights keeps the last light values and says so.
    CLogWatch log;
    // Pass 7 would belong to light (7 - 1) / 2 = 3, and the last one is 2. The variable keeps that
    // light's x of 30.
    material.ApplyPass(Device(), 7);
    EXPECT_EQ("FAILED to setup advanced lighting technique: can't find any light source for material Stone03.\n",
              log.Lines());
    EXPECT_EQ(30.0f, Vector(position).x);

    // Without enabled lights only the ambient passes are drawn.
    for (DWORD slot : {1, 4, 6})
        Cache().LightEnable(slot, FALSE);
    // With no enabled light the sum is 1 + 2 × 0.
    EXPECT_EQ(1, material.GetPassCount());
}

TEST_F(MaterialTest, PassCountsOfOrdinaryTechniques)
{
    TestLights lights;
    // Two lights are enabled so that a technique wrongly taken for a per-light one would show a
    // larger pass count.
    EnableLights(lights, {0, 1});
    Material cased;
    GiveMaps(cased, {ME::MAP_DIFFUSE2});
    EXPECT_EQ(2, cased.GetPassCount()) << "a technique named omnipass in lower case is an ordinary one";
    EXPECT_FALSE(cased.IsOmniPass());
    EXPECT_EQ(0, cased.GetAmbientTechnique()->GetPassCount());
    Cache().PushStates();
    cased.ApplyPass(Device(), 1);
    EXPECT_EQ(52u, Cache().GetRenderState(D3DRS_STENCILREF));
    EXPECT_EQ(1u, Cache().GetRenderState(D3DRS_ZWRITEENABLE)) << "depth writes are left alone";
    Cache().PopStates();

    Material disabled;
    GiveMaps(disabled, {ME::MAP_DIFFUSE3});
    // No passes and no technique are different answers: this material has found its effect and
    // technique, and a caller must not treat the 0 as a failed choice.
    EXPECT_EQ(0, disabled.GetPassCount());
    EXPECT_NE(nullptr, disabled.GetTechnique()) << "ready, with nothing to draw";
}

TEST_F(MaterialTest, TechniquesChosenByName)
{
    Material material;
    GiveMaps(material, {ME::MAP_PROJECTION});
    EXPECT_EQ("First", material.GetTechnique()->GetName());
    // An unknown name is refused and the current technique stays.
    EXPECT_FALSE(material.SetTechnique("Third"));
    EXPECT_TRUE(material.SetTechnique("Second"));
    EXPECT_EQ("Second", material.GetTechnique()->GetName());
    // False also means that the named technique was already chosen, so a caller cannot read it as
    // "no such technique".
    EXPECT_FALSE(material.SetTechnique("Second")) << "already chosen by name";
    Cache().PushStates();
    material.ApplyPass(Device(), 0);
    EXPECT_EQ(72u, Cache().GetRenderState(D3DRS_STENCILREF));
    Cache().PopStates();
    // A new effect choice starts from the first technique and takes the name again.
    material.SetEffectNameTemplate("BasicTwo");
    // The name chosen before the new template is not carried over, so it has to be set again once
    // the effect has been chosen.
    EXPECT_EQ("First", material.GetTechnique()->GetName());
    EXPECT_TRUE(material.SetTechnique("Second"));
}

// ---------------------------------------------------------------------------------------------
// Engine variables

TEST_F(MaterialTest, EngineVariablesTakeTheirValuesBeforeEachPass)
{
    D3DXMATRIX world, view, projection;
    // The scale makes the inverse differ from the transpose, and the shift makes the order of the
    // products matter. The inverse has 0.5 on the diagonal and -1.5 in _41.
    D3DXMatrixScaling(&world, 2.0f, 2.0f, 2.0f);
    world._41 = 3.0f;
    D3DXMatrixTranslation(&view, 0.0f, 0.0f, 5.0f);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.25f, 1.0f, 100.0f);
    Cache().SetTransform(D3DTS_WORLD, world);
    Cache().SetTransform(D3DTS_VIEW, view);
    Cache().SetTransform(D3DTS_PROJECTION, projection);
    // Direct3D takes the fog distances, the fog density and the depth bias as the bits of a float
    // inside a DWORD. A cast would turn 0.25 into 0.
    const auto floatBits = [](float value) {
        DWORD bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    Cache().SetRenderState(D3DRS_FOGCOLOR, 0x80FF4000);
    Cache().SetRenderState(D3DRS_FOGDENSITY, floatBits(0.25f));
    Cache().SetRenderState(D3DRS_FOGSTART, floatBits(10.0f));
    Cache().SetRenderState(D3DRS_FOGEND, floatBits(110.0f));
    Cache().SetRenderState(D3DRS_AMBIENT, 0xFF336699);
    Cache().SetRenderState(D3DRS_DEPTHBIAS, floatBits(-0.0001f));
    TestCamera camera;
    SetShaderCamera(&camera);
    TestLights lights;
    EnableLights(lights, {2});

    Material material;
    material.SetEffectNameTemplate("EngineAll");
    material.GetD3DMaterial().Diffuse = {0.5f, 0.25f, 1.0f, 0.75f};
    material.GetD3DMaterial().Specular = {1.0f, 1.0f, 0.5f, 1.0f};
    material.GetD3DMaterial().Ambient = {1.0f, 0.5f, 0.5f, 1.0f};
    // The opacity is set while the diffuse map is still absent, so the first pass does not use it;
    // the second part of the test does.
    static_cast<DiffuseMap*>(material.GetDiffuseMap())->SetOpacity(128);
    ASSERT_EQ(S_OK, material.ApplyPass(Device(), 0));
    Technique& technique = *material.GetTechnique();
    const auto variable = [&](const char* name) { return technique.GetVariable(name); };

    D3DXMATRIX expected;
    const D3DXMATRIX worldView = world * view, viewProjection = view * projection;
    const D3DXMATRIX worldViewProjection = worldView * projection;
    // Shader matrices are expected transposed. The transpose function returns its output pointer,
    // so the matrix is filled and passed on in one expression and can be used again for the next
    // check.
    ExpectMatrix(*D3DXMatrixTranspose(&expected, &worldViewProjection),
                 *variable("WorldViewProjectionMatrix")->GetMatrix(), "WorldViewProjectionMatrix");
    ExpectMatrix(*D3DXMatrixTranspose(&expected, &viewProjection), *variable("ViewProjectionMatrix")->GetMatrix(),
                 "ViewProjectionMatrix");
    ExpectMatrix(*D3DXMatrixTranspose(&expected, &world), *variable("WorldMatrix")->GetMatrix(), "WorldMatrix");
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &world);
    ExpectMatrix(*D3DXMatrixTranspose(&expected, &inverse), *variable("InverseWorldMatrix")->GetMatrix(),
                 "InverseWorldMatrix");
    // The variable is the transpose of the inverse, transposed once more for the shader like the
    // other matrices. The two cancel, which leaves the plain inverse to compare with.
    ExpectMatrix(inverse, *variable("InverseTransposeWorldMatrix")->GetMatrix(), "InverseTransposeWorldMatrix");
    D3DXMatrixInverse(&inverse, nullptr, &worldView);
    ExpectMatrix(inverse, *variable("InverseTransposeWorldViewMatrix")->GetMatrix(), "InverseTransposeWorldView");
    D3DXMatrixInverse(&inverse, nullptr, &view);
    ExpectMatrix(inverse, *variable("InverseTransposeViewMatrix")->GetMatrix(), "InverseTransposeViewMatrix");
    ExpectMatrix(*D3DXMatrixTranspose(&expected, &projection), *variable("ProjectionMatrix")->GetMatrix(),
                 "ProjectionMatrix");
    // The transposed view has the translation in its fourth column.
    const D3DXMATRIX& viewVariable = *variable("ViewMatrix")->GetMatrix();
    EXPECT_EQ(5.0f, viewVariable._34);
    EXPECT_EQ(0.0f, viewVariable._43);

    struct VectorRow
    {
        const char* name;
        D3DXVECTOR4 value;
    };
    // Colours are split into bytes and divided by 255. The fog colour 0x80FF4000 has its alpha on
    // top, so red 255, green 64, blue 0 and alpha 128 come out in that order.
    const float unit = 1.0f / 255.0f;
    // Fog from 10 to 110 gives the slope 1 / (110 - 10) = 0.01, followed by the end. Without an
    // enabled clip plane the plane is (0, 0, 0, 1), which cuts nothing away. The ambient product
    // adds light and scene before the material: green is (0.2 + 0.4) × 0.5 = 0.3. The diffuse
    // product multiplies light and material, green 0.5 × 0.25 = 0.125, but its alpha stays 1
    // although the material has 0.75. The single form of the specular product has an extra factor
    // of 3.3.
    const VectorRow vectors[] = {
        {"EyePosition", {1.0f, 2.0f, 3.0f, 0.0f}},
        {"MaterialDiffuse", {0.5f, 0.25f, 1.0f, 0.75f}},
        {"FogColor", {255 * unit, 64 * unit, 0.0f, 128 * unit}},
        {"FogDensity", {0.25f, 0.25f, 0.25f, 0.25f}},
        {"FogLinearParameters", {0.01f, 110.0f, 0.0f, 0.0f}},
        {"AmbientColor", {0x33 * unit, 0x66 * unit, 0x99 * unit, 1.0f}},
        {"DepthBias", {-0.0001f, 0.0f, 0.0f, 0.0f}},
        {"ClipPlane", {0.0f, 0.0f, 0.0f, 1.0f}},
        // The single forms of the first enabled light (slot 2).
        {"LightPosition", {10.0f, 0.0f, 5.0f, 0.0f}},
        {"LightRangeValues", {1.0f, 0.02f, 0.0f, 2.0f}},
        {"LightMaterialAmbient", {0.1f + 0x33 * unit, 0.5f * (0.2f + 0x66 * unit), 0.5f * (0.3f + 0x99 * unit), 0.0f}},
        {"LightMaterialDiffuse", {0.5f, 0.125f, 0.25f, 1.0f}},
        {"LightMaterialSpecular", {3.3f * 0.5f, 3.3f * 0.5f, 3.3f * 0.25f, 3.3f}},
        // Indexed by the pass's light, the first.
        {"LightRange", {100.0f, 100.0f, 100.0f, 100.0f}},
        {"LightDirection", {0.0f, 0.0f, -1.0f, 0.0f}},
        {"ShaderLightParameters", {-0.01f, -2.0f, 3.0f, 4.0f}},
    };
    // LightPosition ends in 0 here although the light's own w is 1; the array form checked in
    // another test keeps the 1.
    for (const VectorRow& row : vectors)
        ExpectVector(row.value, Vector(variable(row.name)), 1e-5f, row.name);
    EXPECT_GE(Vector(variable("Time")).x, 0.0f);
    EXPECT_EQ(Vector(variable("Time")).x, Vector(variable("Time")).w);

    EXPECT_EQ(0xFF000000u, *variable("TextureFactor")->GetDWORD()) << "from the combined map without others";
    EXPECT_EQ(0xFF336699u, *variable("Ambient")->GetDWORD());
    EXPECT_EQ(2u, *variable("EnvironmentType")->GetDWORD());
    EXPECT_EQ(2u, *variable("SpecularType")->GetDWORD());
    EXPECT_EQ(GetNormalizationCubeMap(), *variable("NormalizationCubeMap")->GetTexture());
    EXPECT_NE(nullptr, GetNormalizationCubeMap());

    // Fog that starts where it ends, an enabled clip plane, cube maps, no camera, and a texture
    // factor from the diffuse map once it is present (the effect stays as it was chosen).
    Cache().SetRenderState(D3DRS_FOGEND, floatBits(10.0f));
    // The plane goes straight to the device, and bit 0 of the enable state switches on plane 0.
    // The expected value is therefore read back from the device further down.
    const float plane[4] = {0.0f, 0.5f, 0.5f, -2.0f};
    Device()->SetClipPlane(0, plane);
    Cache().SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    // Cube textures in the environment and specular maps change both type variables from 2 to 3.
    static_cast<EnvironmentMap*>(material.GetEnvironmentMap())->TakeCubeTexture(Cube());
    material.GetEffect().GetSpecularMap()->TakeCubeTexture(Cube());
    SetShaderCamera(nullptr);
    // Set on the effect part; going through the material would flag it for a new choice.
    material.GetEffect().SetMapPresent(ME::MAP_DIFFUSE, true);
    ASSERT_EQ(S_OK, material.ApplyPass(Device(), 0));
    Technique& updated = *material.GetTechnique();
    // Start and end are both 10, so the slope would be a division by zero. It is given as 0 and
    // the end is still passed on.
    ExpectVector(D3DXVECTOR4(0.0f, 10.0f, 0.0f, 0.0f), Vector(updated.GetVariable("FogLinearParameters")), 0.0f,
                 "fog without a slope");
    D3DXVECTOR4 device;
    Device()->GetClipPlane(0, reinterpret_cast<float*>(&device));
    ExpectVector(device, Vector(updated.GetVariable("ClipPlane")), 0.0f, "clip plane");
    ExpectVector(D3DXVECTOR4(0, 0, 0, 0), Vector(updated.GetVariable("EyePosition")), 0.0f, "no camera");
    EXPECT_EQ(3u, *updated.GetVariable("EnvironmentType")->GetDWORD());
    EXPECT_EQ(3u, *updated.GetVariable("SpecularType")->GetDWORD());
    EXPECT_EQ(0x80000000u, *updated.GetVariable("TextureFactor")->GetDWORD()) << "opacity 128 in the top byte";
    // The render state outlives the material and would clip what later tests draw.
    Cache().SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

TEST_F(MaterialTest, EngineVariablesAreBoundInNameOrderAndKeepTheirKind)
{
    Material order;
    order.SetEffectNameTemplate("EngineOrder");
    Technique& technique = *order.GetTechnique();
    const std::vector<EngineVariableBinding>& bindings = order.GetEffect().GetEngineBindings();
    // EyePosition comes before WorldMatrix by name, whatever the order in the description.
    ASSERT_EQ(2u, bindings.size());
    EXPECT_EQ(EV_EYE_POSITION, bindings[0].nId);
    EXPECT_EQ(EV_WORLD_MATRIX, bindings[1].nId);
    // Made a DWORD by the description (a match default), the eye position keeps its value.
    TestCamera camera;
    SetShaderCamera(&camera);
    order.ApplyPass(Device(), 0);
    EXPECT_EQ(EffectVariable::TVDWORD, technique.GetVariable("EyePosition")->GetType());
    // The camera stands at (1, 2, 3), but a variable of another kind is not overwritten or
    // converted, so the 5 from the description survives the pass.
    EXPECT_EQ(5u, *technique.GetVariable("EyePosition")->GetDWORD());

    Material none;
    none.SetEffectNameTemplate("BasicEmpty");
    ASSERT_NE(nullptr, none.GetTechnique());
    EXPECT_TRUE(none.GetEffect().GetEngineBindings().empty());
    EXPECT_EQ(32u, GetEngineVariableNames().size());
    EXPECT_EQ(0u, GetEngineVariableNames().count("LightAttenuations"));
}

TEST_F(MaterialTest, LightArraysPadCutAndReportOnce)
{
    TestLights lights;
    EnableLights(lights, {0, 1, 3});
    // Changed in the published list and not in the device's light slot, which still has 0.02. The
    // 0 checked below shows that the values are taken from the list.
    lights.m_Lights[1].m_Light.Attenuation1 = 0.0f;
    Material material;
    material.SetEffectNameTemplate("EngineArrays");
    material.GetD3DMaterial().Specular = {1.0f, 0.5f, 0.5f, 1.0f};
    CLogWatch log;
    ASSERT_EQ(S_OK, material.ApplyPass(Device(), 0));
    // A second pass with the same three lights, so that a report made at every pass would be
    // counted twice below.
    material.ApplyPass(Device(), 0);
    Technique& technique = *material.GetTechnique();

    // Two of three lights in an array of two: reported once, whatever the number of passes.
    const EffectVariablePtr ambient = technique.GetVariable("LightMaterialAmbient");
    EXPECT_EQ(2u, ambient->GetVectorCount());
    size_t reports = 0;
    for (size_t at = log.Lines().find("too big (3 > 2)"); at != std::string::npos;
         at = log.Lines().find("too big (3 > 2)", at + 1))
        ++reports;
    EXPECT_EQ(1u, reports) << log.Lines();

    // Two lights remain in the list. They now fill the arrays of two exactly and leave two entries
    // to be padded in the arrays of four.
    lights.m_Lights.pop_back();
    material.ApplyPass(Device(), 0);
    const EffectVariablePtr position = technique.GetVariable("LightPosition");
    ASSERT_EQ(4u, position->GetVectorCount());
    const D3DXVECTOR4* pPositions = position->GetVectorArray();
    ExpectVector(lights.m_Lights[0].m_Position, pPositions[0], 0.0f, "first light");
    ExpectVector(lights.m_Lights[1].m_Position, pPositions[1], 0.0f, "second light");
    // Positions are padded with FLT_MAX and a w of 0, whereas diffuse colours and ranges are
    // padded with zeros. Code that reads the padding has to know which of them it looks at.
    for (int i = 2; i < 4; ++i)
        ExpectVector(D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f), pPositions[i], 0.0f, "padding");

    const EffectVariablePtr rangeValues = technique.GetVariable("LightRangeValues");
    ASSERT_EQ(2u, rangeValues->GetVectorCount());
    EXPECT_NEAR(2.0f, rangeValues->GetVectorArray()[0].w, 1e-6f);
    EXPECT_EQ(0.0f, rangeValues->GetVectorArray()[1].w) << "no linear attenuation gives no infinity";
    const EffectVariablePtr diffuse = technique.GetVariable("LightMaterialDiffuse");
    ASSERT_EQ(4u, diffuse->GetVectorCount());
    ExpectVector(D3DXVECTOR4(1.0f, 0.5f, 0.25f, 1.0f), diffuse->GetVectorArray()[1], 1e-6f, "diffuse");
    ExpectVector(D3DXVECTOR4(0, 0, 0, 0), diffuse->GetVectorArray()[3], 0.0f, "diffuse padding");
    const EffectVariablePtr specular = technique.GetVariable("LightMaterialSpecular");
    ASSERT_EQ(2u, specular->GetVectorCount());
    // Light 0.5 times material 1, 0.5 and 0.5 gives 0.5, 0.25 and 0.25. The factor of 3.3 from the
    // single form does not appear in the array form.
    ExpectVector(D3DXVECTOR4(0.5f, 0.25f, 0.25f, 1.0f), specular->GetVectorArray()[0], 1e-6f, "specular");
    const EffectVariablePtr range = technique.GetVariable("LightRange");
    ASSERT_EQ(4u, range->GetVectorCount());
    // The second light has range 100 + 1. Reading z shows that the range is repeated beyond the
    // first component.
    EXPECT_EQ(101.0f, range->GetVectorArray()[1].z);
    EXPECT_EQ(0.0f, range->GetVectorArray()[2].x);
    EXPECT_EQ(2u, technique.GetVariable("ShaderLightParameters")->GetVectorCount());
    EXPECT_EQ(4u, technique.GetVariable("LightDirection")->GetVectorCount());

    // Without a light system the arrays are left as they were.
    Cache().SetLightSystem(nullptr);
    // The address of the array is kept and compared, so an array replaced during the pass would be
    // noticed.
    const D3DXVECTOR4* pBefore = position->GetVectorArray();
    material.ApplyPass(Device(), 0);
    EXPECT_EQ(pBefore, position->GetVectorArray());
}

TEST_F(MaterialTest, TheNormalizationCubeMapHoldsUnitVectors)
{
    // Released first, so that the creation below really takes place and is not answered by a cube
    // map from earlier.
    ReleaseNormalizationCubeMap();
    ASSERT_TRUE(CreateNormalizationCubeMap());
    IDirect3DCubeTexture9* pCube = GetNormalizationCubeMap();
    ASSERT_NE(nullptr, pCube);
    struct Row
    {
        D3DCUBEMAP_FACES face;
        UINT x, y;
        DWORD texel;
    };
    // A component c is stored as (c × 0.5 + 0.5) × 255, with x in red, y in green and z in blue.
    // Along +Z the vector (0, 0, 1) gives 80, 80, FF. The corner of +X points along (1, 1, 1),
    // where c is 0.577 and the byte is 201, or C9. For -1 the byte is 0.
    const Row rows[] = {
        {D3DCUBEMAP_FACE_POSITIVE_Z, 128, 128, 0x008080FF},
        {D3DCUBEMAP_FACE_POSITIVE_X, 0, 0, 0x00C9C9C9},
        {D3DCUBEMAP_FACE_NEGATIVE_Y, 128, 128, 0x00800080},
        {D3DCUBEMAP_FACE_NEGATIVE_X, 128, 128, 0x00008080},
    };
    for (const Row& row : rows)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, pCube->LockRect(row.face, 0, &locked, nullptr, D3DLOCK_READONLY));
        // The pitch is in bytes, so the row is reached through a byte pointer before the texel is
        // indexed as a DWORD.
        const DWORD texel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                           row.y * locked.Pitch)[row.x];
        pCube->UnlockRect(row.face, 0);
        EXPECT_EQ(row.texel, texel) << "face " << row.face;
    }
    // Without this release the existing cube map would be used and the failing creation below
    // would not be reached.
    ReleaseNormalizationCubeMap();

    // A failed creation is logged once and never tried again.
    m_Device.m_pFake->ClearCalls();
    m_Device.m_pFake->Fail("CreateCubeTexture", D3DERR_OUTOFVIDEOMEMORY);
    Material material;
    material.SetEffectNameTemplate("EngineAll");
    CLogWatch log;
    material.ApplyPass(Device(), 0);
    material.ApplyPass(Device(), 0);
    m_Device.m_pFake->Heal("CreateCubeTexture");
    // The device would succeed again by now. The single recorded call and the null texture show
    // that the earlier failure is still remembered.
    material.ApplyPass(Device(), 0);
    EXPECT_EQ("Failed to create normalization cube map: D3DERR_OUTOFVIDEOMEMORY\n", log.Lines());
    EXPECT_EQ(nullptr, *material.GetTechnique()->GetVariable("NormalizationCubeMap")->GetTexture());
    EXPECT_EQ(nullptr, GetNormalizationCubeMap());
    EXPECT_EQ(1u, m_Device.m_pFake->Count("CreateCubeTexture"));
}

// ---------------------------------------------------------------------------------------------
// Static variables, diffuse mix modes and meta effects

namespace
{
// Looks into the manager that the materials share. The key is the upper-case file name together
// with the variable values of the expansion, and null means that nothing was compiled under
// exactly these values.
const Effect* Compiled(const std::string& file, const EffectManager::VariableValues& values)
{
    return EffectManager::Instance(Storage::CMainStorage::Instance()).FindCompiledEffect(file, values);
}

// Applies one pass and returns the stencil reference it leaves, which tells which expansion was
// drawn. The states are pushed and popped around it, so that calls in a row do not influence one
// another.
DWORD StencilOf(Material& material, int pass = 0)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    material.ApplyPass(cache.GetDevice(), pass);
    const DWORD value = cache.GetRenderState(D3DRS_STENCILREF);
    cache.PopStates();
    return value;
}
}

TEST_F(MaterialTest, DiffuseMixModesComeFromTheMetadata)
{
    struct Row
    {
        const char* metadata;
        const char* effect;
        DWORD stencil; // 10 x type + index, as the mix-mode fixture prints it
        const char* log;
    };
    // An index is cut to a whole number and added to ten times the type: SCREEN is 5, so 1.9 gives
    // 51; true counts as 1; COLOR is 4, so -2 gives 38. An index that is no number is logged and
    // taken as 0. An unknown mode is logged and still uses the mix effect, with type 1. A mode
    // that is not a text, or metadata that is not an object, leaves the ordinary effect choice
    // alone.
    const Row rows[] = {
        {"{\"diffuseMixMode\": \"OVERLAY\"}", "MatDiffMix_Diffuse", 20, ""},
        {"{\"diffuseMixMode\": \"overlay\"}", "MatDiffMix_Diffuse", 10,
         "Error: Unknown color mix mode: overlay in material Mix01.\n"},
        {"{\"diffuseMixMode\": \"SCREEN\", \"diffuseMixIndex\": 1.9}", "MatDiffMix_Diffuse", 51, ""},
        {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": true}", "MatDiffMix_Diffuse", 31, ""},
        {"{\"diffuseMixMode\": \"COLOR\", \"diffuseMixIndex\": -2}", "MatDiffMix_Diffuse", 38, ""},
        {"{\"diffuseMixMode\": \"COLOR\", \"diffuseMixIndex\": \"two\"}", "MatDiffMix_Diffuse", 40,
         "Error: diffuseMixIndex of material Mix01 is not a number: \"two\"\n"},
        {"{\"diffuseMixIndex\": 1}", "BasicDiffuse", 0, ""},
        {"{\"diffuseMixMode\": 3}", "BasicDiffuse", 0, "Error: diffuseMixMode of material Mix01 is not a text: 3\n"},
        {"[\"MULTIPLY\"]", "BasicDiffuse", 0, ""},
    };
    for (const Row& row : rows)
    {
        Material material;
        material.SetName("Mix01");
        material.GetMetadata() = nlohmann::json::parse(row.metadata);
        GiveMaps(material, {ME::MAP_DIFFUSE});
        CLogWatch log;
        EXPECT_EQ(row.effect, ChosenEffect(material)) << row.metadata;
        EXPECT_EQ(row.log, log.Lines()) << row.metadata;
        // A 0 marks the rows without a mix mode. For them the name template has to be unchanged
        // and no static variable may have been made.
        if (row.stencil)
            EXPECT_EQ(row.stencil, StencilOf(material)) << row.metadata;
        else
        {
            EXPECT_EQ("Basic.*", material.GetEffectNameTemplate()) << row.metadata;
            EXPECT_TRUE(material.GetStaticVariables().empty()) << row.metadata;
        }
    }

    // The type changed from 0 and got a handle, so it is part of the key; the index of 0 never
    // changed and is not, until a drawn pass has bound it to the technique.
    Material material;
    material.GetMetadata() = nlohmann::json::parse("{\"diffuseMixMode\": \"OVERLAY\"}");
    GiveMaps(material, {ME::MAP_DIFFUSE});
    material.UpdateEffect();
    EXPECT_EQ("MatDiffMix.*", material.GetEffectNameTemplate());
    EXPECT_NE(nullptr, Compiled("MATDIFFMIX_DIFFUSE.XML", {{"MatDiffMixType", 2}}));
    // The entry exists with its value but has no variable yet; the pass below gives it one.
    EXPECT_EQ(nullptr, material.GetStaticVariables().at("MatDiffMixIndex").m_pVariable);
    material.ApplyPass(Device(), 0);
    EXPECT_NE(nullptr, material.GetStaticVariables().at("MatDiffMixIndex").m_pVariable);
    // Setting the same template again is enough to ask for a new choice. It now runs with the
    // index bound, so the index of 0 becomes part of the key.
    material.SetEffectNameTemplate("MatDiffMix.*");
    material.UpdateEffect();
    EXPECT_NE(nullptr, Compiled("MATDIFFMIX_DIFFUSE.XML", {{"MatDiffMixIndex", 0}, {"MatDiffMixType", 2}}));
    EXPECT_EQ(20u, StencilOf(material));
}

TEST_F(MaterialTest, StaticVariablesFlagTheMaterialOnlyOnceTheirValueWasRead)
{
    Material material;
    GiveMaps(material, {ME::MAP_DIFFUSE});
    material.SetEffectNameTemplate("MetaSpecular");
    material.UpdateEffect();
    // Read without a value: 0, made and marked, and not part of the key.
    ASSERT_EQ(1u, material.GetStaticVariables().count("SpecularPow"));
    EXPECT_TRUE(material.GetStaticVariables().at("SpecularPow").m_bAccessed);
    EXPECT_NE(nullptr, Compiled("METASPECULAR.XML", {}));
    EXPECT_EQ(0u, StencilOf(material));

    material.SetStaticVariable("SpecularPow", 0);
    EXPECT_FALSE(material.NeedsUpdate()) << "the same value";
    material.SetStaticVariable("Unread", 4);
    EXPECT_FALSE(material.NeedsUpdate()) << "a name no block read";
    // The value differs and a block has read the name. Both are needed, as the two checks above
    // show.
    material.SetStaticVariable("SpecularPow", 8);
    EXPECT_TRUE(material.NeedsUpdate());
    material.UpdateEffect();
    EXPECT_NE(nullptr, Compiled("METASPECULAR.XML", {{"SpecularPow", 8}}));
    EXPECT_EQ(8u, StencilOf(material));

    // Each drawn pass writes the values into the technique's variables of those names; a
    // variable the description uses as a vector keeps its kind.
    Material vector;
    vector.SetEffectNameTemplate("StaticVector");
    ASSERT_NE(nullptr, vector.GetTechnique());
    const EffectVariablePtr gloss = vector.GetTechnique()->GetVariable("Gloss");
    gloss->SetVector(D3DXVECTOR4(0.5f, 0.0f, 0.0f, 0.0f));
    // Steps and Gloss are set alike, but the description uses Gloss as a vector. Steps arrives as
    // 7 in the stencil reference, while the 5 for Gloss is dropped.
    vector.SetStaticVariable("Steps", 7);
    vector.SetStaticVariable("Gloss", 5);
    EXPECT_EQ(7u, StencilOf(vector));
    EXPECT_EQ(EffectVariable::TVVector, gloss->GetType());
    EXPECT_EQ(0.5f, gloss->GetVector()->x);
    // The vector of 0.5 is untouched and the 5 was not stored beside it either.
    EXPECT_EQ(0u, *gloss->GetDWORD());
    // An effect without Lua blocks empties the table at its next update.
    vector.SetEffectNameTemplate("StaticVector");
    vector.UpdateEffect();
    // Values set by hand are lost at this point, so a caller that changes the template has to set
    // them again.
    EXPECT_TRUE(vector.GetStaticVariables().empty());
}

TEST_F(MaterialTest, MetaEffectsAreExpandedPerMaterialAndCompiledOncePerValues)
{
    EffectManager& manager = EffectManager::Instance(Storage::CMainStorage::Instance());
    Material first, second;
    // Both materials use the same effect with the same (empty) set of values, one after the other.
    for (Material* pMaterial : {&first, &second})
    {
        GiveMaps(*pMaterial, {ME::MAP_DIFFUSE});
        pMaterial->SetEffectNameTemplate("MetaPlain");
        ASSERT_NE(nullptr, pMaterial->GetTechnique());
        EXPECT_EQ("Printed", pMaterial->GetTechnique()->GetName());
        EXPECT_EQ(81u, StencilOf(*pMaterial));
    }
    EXPECT_EQ(1u, manager.GetCompiledEffectCount()) << "the second material took the first one's compile";
    EXPECT_NE(nullptr, Compiled("METAPLAIN.XML", {}));
    // The compiled text is shared but the techniques are not, so writing a variable of one
    // material does not reach the other.
    EXPECT_NE(first.GetTechnique(), second.GetTechnique());

    // A changed texture-coordinate channel expands the effect again under the new index.
    Material coordinates;
    GiveMaps(coordinates, {ME::MAP_DIFFUSE});
    coordinates.SetEffectNameTemplate("MetaTexCoord");
    ASSERT_EQ(S_OK, coordinates.ApplyPass(Device(), 0));
    EXPECT_NE(nullptr, Compiled("METATEXCOORD.XML", {{"DiffuseTexCoordIndex", 0}}));
    // Written directly into the map, so nothing tells the material; it has to notice the new index
    // while applying a pass.
    coordinates.GetDiffuseMap()->m_wTexCoordIndex = 1;
    // This pass is still drawn with the expansion for index 0 and only flags the material. The
    // pass after it expands the effect for index 1, so the change takes effect one pass late.
    ASSERT_EQ(S_OK, coordinates.ApplyPass(Device(), 0));
    EXPECT_TRUE(coordinates.NeedsUpdate());
    Cache().PushStates();
    ASSERT_EQ(S_OK, coordinates.ApplyPass(Device(), 0));
    EXPECT_EQ(1u, Cache().GetTextureStageState(0, D3DTSS_TEXCOORDINDEX));
    Cache().PopStates();
    EXPECT_NE(nullptr, Compiled("METATEXCOORD.XML", {{"DiffuseTexCoordIndex", 1}}));
}

TEST_F(MaterialTest, AnExpansionThatKeepsFindingNamesIsStopped)
{
    // Each of the first three runs finds one more name, since the indices are not 0 and lead on to
    // the next. The fourth run finds nothing new and ends the expansion: 3 names + 1 run = 4.
    const auto chain = [&](Material& material) {
        GiveMaps(material, {ME::MAP_DIFFUSE, ME::MAP_DIFFUSE2, ME::MAP_DIFFUSE3});
        material.GetDiffuseMap()->m_wTexCoordIndex = 1;
        material.GetDiffuse2Map()->m_wTexCoordIndex = 2;
        material.GetDiffuse3Map()->m_wTexCoordIndex = 3;
        material.SetName("Chain01");
        material.SetEffectNameTemplate("MetaChain");
    };
    // The chain needs four runs.
    Material::SetMaxMetaRuns(3);
    Material runaway;
    chain(runaway);
    CLogWatch log;
    EXPECT_EQ(nullptr, runaway.GetTechnique());
    EXPECT_EQ(E_FAIL, runaway.ApplyPass(Device(), 0));
    // The new template asks for another choice, which fails again. The log compared below still
    // has a single report.
    runaway.SetEffectNameTemplate("MetaChain");
    EXPECT_EQ(nullptr, runaway.GetTechnique());
    EXPECT_EQ("Error: material Chain01: meta effect METACHAIN.XML reads new variables at every run; stopped after "
              "3 runs, no effect is used\n",
              log.Lines());
    Material::SetMaxMetaRuns(64);

    Material finished;
    chain(finished);
    ASSERT_NE(nullptr, finished.GetTechnique());
    EXPECT_EQ("Chain", finished.GetTechnique()->GetName());
    // The names found on the way are diffuse, diffuse 2 and diffuse 3 texture-coordinate indices,
    // one for each map that was given.
    EXPECT_EQ(3u, finished.GetAccessedVariables().size());
}

TEST_F(MaterialTest, CompiledMetaEffectsAreDumpedUnderASafeName)
{
    // The file has to go first, because a folder is removed only when it is empty. It runs at the
    // start as well, so that what a stopped run left behind does not upset the check for a missing
    // folder.
    const auto removeDump = [] {
        std::remove("CompiledMetaEffects\\.._Dump_Name.xml");
        RemoveDirectoryA("CompiledMetaEffects");
    };
    removeDump();
    Material off;
    GiveMaps(off, {ME::MAP_DIFFUSE2, ME::MAP_DIFFUSE3});
    // This template matches every name, so the maps alone decide which effect is taken.
    off.SetEffectNameTemplate(".*");
    ASSERT_NE(nullptr, off.GetTechnique());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("CompiledMetaEffects")) << "no folder while off";

    // The switch belongs to the class, so it is turned off again before the dump is examined.
    Material::SetDumpCompiledMetaEffects(true);
    Material on;
    GiveMaps(on, {ME::MAP_DIFFUSE2, ME::MAP_DIFFUSE3});
    on.SetEffectNameTemplate(".*");
    ASSERT_NE(nullptr, on.GetTechnique());
    Material::SetDumpCompiledMetaEffects(false);
    // The effect's name contains path separators. With those replaced, it gives one file inside
    // the folder and not a path that leads out of it.
    FILE* pFile = std::fopen("CompiledMetaEffects\\.._Dump_Name.xml", "rb");
    ASSERT_NE(nullptr, pFile) << "the name's separators become underscores";
    char text[512] = {};
    // One byte less than the zeroed buffer is read, so the text is terminated for the searches
    // below.
    std::fread(text, 1, sizeof text - 1, pFile);
    std::fclose(pFile);
    EXPECT_NE(nullptr, std::strstr(text, "<Name>Dumped</Name>"));
    // The dump holds the text after the Lua blocks were replaced by their output, not the source
    // of the effect.
    EXPECT_EQ(nullptr, std::strstr(text, "<lua>"));
    removeDump();
}

// ---------------------------------------------------------------------------------------------
// Copies, reloaded effects and tuning

TEST_F(MaterialTest, ACopyOwnsItsVariablesAndChoosesItsOwnEffect)
{
    Material source;
    source.SetName("Plaster01");
    source.SetTwoSided(0);
    source.GetMetadata() = nlohmann::json::parse("{\"diffuseMixMode\": \"OVERLAY\"}");
    GiveMaps(source, {ME::MAP_DIFFUSE});
    // A pass is applied before copying, so that the source has variables bound to its technique.
    // Without them the comparisons below would have nothing to find.
    ASSERT_EQ(S_OK, source.ApplyPass(Device(), 0));

    std::unique_ptr<Material> pCopy(new Material(source, "Plaster01_simple"));
    Material& copy = *pCopy;
    EXPECT_EQ("Plaster01_simple", copy.GetName());
    EXPECT_EQ("Plaster01", source.GetName());
    EXPECT_EQ(0u, copy.GetTwoSided());
    EXPECT_TRUE(copy.NeedsUpdate());
    for (int id = 0; id < ME::MAP_COUNT; ++id)
    {
        const Map* pOwn = copy.GetEffect().GetMaps()[id].m_pMap;
        EXPECT_NE(source.GetEffect().GetMaps()[id].m_pMap, pOwn) << "map " << id;
    }
    // The direct access to the diffuse map must lead to the copy's own entry; a pointer copied as
    // it was would still lead to the source.
    EXPECT_EQ(copy.GetDiffuseMap(), copy.GetEffect().GetMaps()[ME::MAP_DIFFUSE].m_pMap);
    EXPECT_EQ(source.GetDiffuseMap()->GetFrames(), copy.GetDiffuseMap()->GetFrames()) << "the textures are shared";

    // Nothing of the copy points into the source: variables and value sources are its own.
    for (const auto& entry : copy.GetStaticVariables())
    {
        const auto& original = source.GetStaticVariables().at(entry.first);
        // Static variables without a bound variable hold null in both materials and would compare
        // as equal, so they are left out.
        if (original.m_pVariable)
        {
            EXPECT_NE(original.m_pVariable, entry.second.m_pVariable) << entry.first;
        }
        EXPECT_EQ(original.m_nValue, entry.second.m_nValue) << entry.first;
    }
    for (const auto& entry : copy.GetAccessedVariables())
        if (entry.second)
        {
            // An accessed name points to the value in the material's static table. In the copy it
            // has to point into the copy's own table, or it would dangle once the source is
            // destroyed.
            EXPECT_EQ(&copy.GetStaticVariables().at(entry.first).m_nValue, entry.second) << entry.first;
        }

    Technique* pCopyTechnique = copy.GetTechnique();
    ASSERT_NE(nullptr, pCopyTechnique);
    EXPECT_NE(source.GetTechnique(), pCopyTechnique);
    // OVERLAY is type 2 with index 0, so 20: the copied metadata led the copy to the same mix
    // effect by its own choice.
    EXPECT_EQ(20u, StencilOf(copy));
    EXPECT_NE(source.GetTechnique()->GetVariable("MatDiffMixIndex"),
              copy.GetStaticVariables().at("MatDiffMixIndex").m_pVariable);
    // The copy stays whole when its source goes.
    source.GetMetadata() = nullptr;
    {
        // A further copy is made and destroyed at once, which must not take anything away from the
        // first one.
        Material gone(source, "Gone");
    }
    EXPECT_EQ(20u, StencilOf(copy));
}

TEST_F(MaterialTest, AReloadedEffectFlagsTheMaterialsThatUseIt)
{
    Material material;
    GiveMaps(material, {ME::MAP_DIFFUSE});
    material.SetEffectNameTemplate("MetaSpecular");
    material.UpdateEffect();
    // A value other than 0 and a new expansion, so that the static variable has a bound variable
    // that the reload can drop.
    material.SetStaticVariable("SpecularPow", 8);
    material.UpdateEffect();
    ASSERT_NE(nullptr, material.GetStaticVariables().at("SpecularPow").m_pVariable);

    const std::shared_ptr<Effect> other = std::make_shared<Effect>();
    other->SetName("BasicDiffuse");
    material.OnEffectUpdated(other);
    EXPECT_FALSE(material.NeedsUpdate());
    // A different object with the same name: materials recognise a reloaded effect by its name and
    // not by its address.
    const std::shared_ptr<Effect> same = std::make_shared<Effect>();
    same->SetName("MetaSpecular");
    material.OnEffectUpdated(same);
    EXPECT_TRUE(material.NeedsUpdate());
    // The bound variable belongs to the effect that was replaced and is let go. The value of 8
    // stays, so the next expansion can use it.
    EXPECT_EQ(nullptr, material.GetStaticVariables().at("SpecularPow").m_pVariable);
    EXPECT_EQ(8, material.GetStaticVariables().at("SpecularPow").m_nValue);
    // An effect that no longer exists is accepted without harm; the empty pointer has no name to
    // compare.
    material.OnEffectUpdated(std::weak_ptr<Effect>());

    // The ambient effect counts too, by the name it had when it was chosen.
    Material omni;
    GiveMaps(omni, {ME::MAP_DIFFUSE, ME::MAP_BUMP, ME::MAP_LIGHT});
    omni.UpdateEffect();
    ASSERT_NE(nullptr, omni.GetEffect().GetAmbientEffect());
    const std::shared_ptr<Effect> ambient = std::make_shared<Effect>();
    ambient->SetName("BasicDiffuseLight");
    omni.OnEffectUpdated(ambient);
    EXPECT_TRUE(omni.NeedsUpdate());
    EXPECT_EQ(nullptr, omni.GetEffect().GetAmbientEffect());
    // One more than the pass count is 2, so the ambient technique counts one pass at this point.
    EXPECT_EQ(2, omni.GetAmbientTechnique()->GetPassCount() + 1);
}

TEST_F(MaterialTest, TuningBindingsFollowTheTechniqueAndLeaveWithTheMaterial)
{
    TuningControl tuning;
    int others = 0;
    int sameName = 0;
    tuning.RegisterChangeHandler("Scene.Materials.Other.Gloss", [&](float) { ++others; });
    {
        Material material;
        // The brackets have a meaning in a regular expression. The handlers are removed by a
        // pattern, so the name has to be taken literally there for the removal to match.
        material.SetName("Glossy(1)");
        material.SetEffectNameTemplate("StaticVector");
        material.BindTuning(tuning, "Scene.Materials.Glossy(1).");
        // Registered by the test and not by the material, but under the same prefix, so it
        // disappears with the material too.
        tuning.RegisterChangeHandler("Scene.Materials.Glossy(1).Gloss", [&](float) { ++sameName; });
        tuning.NotifyValueChanged(0.75f, "Scene.Materials.Glossy(1).Gloss");
        EXPECT_EQ(0.75f, Vector(material.GetTechnique()->GetVariable("Gloss")).x);
        // A new effect choice: the binding writes the technique chosen now.
        material.SetEffectNameTemplate("StaticVector");
        tuning.NotifyValueChanged(0.5f, "Scene.Materials.Glossy(1).Gloss");
        EXPECT_EQ(0.5f, Vector(material.GetTechnique()->GetVariable("Gloss")).x);
    }
    // Every handler under the material's prefix is gone with it, the others stay.
    const int before = sameName;
    tuning.NotifyValueChanged(0.25f, "Scene.Materials.Glossy(1).Gloss");
    EXPECT_EQ(before, sameName);
    tuning.NotifyValueChanged(0.25f, "Scene.Materials.Other.Gloss");
    EXPECT_EQ(2, others);

    // A name too long for the pattern that removes the handlers again is not bound at all.
    Material longName;
    longName.SetEffectNameTemplate("StaticVector");
    // 16 characters + 600 + the final dot make the 617 named in the log line.
    const std::string prefix = "Scene.Materials." + std::string(600, 'x') + ".";
    CLogWatch log;
    longName.BindTuning(tuning, prefix);
    EXPECT_NE(std::string::npos, log.Lines().find("is too long (617 characters)")) << log.Lines();
    tuning.NotifyValueChanged(0.5f, prefix + "Gloss");
    // Nothing was bound, so the 0.5 does not arrive and the variable keeps its 0.
    EXPECT_EQ(0.0f, Vector(longName.GetTechnique()->GetVariable("Gloss")).x);
}
