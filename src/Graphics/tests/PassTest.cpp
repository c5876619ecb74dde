/*
 * Checks what a Pass sends to a Direct3D 9 device, first as recorded calls and at the end as a
 * drawn picture. A test fills a pass with states, textures, shaders and variables, applies it
 * through ApplyAndRecord and compares the calls with an expected list; values are also read back
 * from the real device. States go through the CDeviceStateManager singleton, which drops those the
 * device already holds, so tests first set differing values where a call has to appear. The
 * picture test instead parses an effect description, draws with both of its techniques and
 * compares the result with a stored image.
 */
#include <Engine/Graphics/Pass.h>

#include "EffectParser.h"
#include "EffectTestSupport.h"
#include "TestPicture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
EffectVariablePtr Variable(const char* name)
{
    return std::make_shared<EffectVariable>(name, "Test");
}

EffectVariablePtr DwordVariable(const char* name, DWORD value)
{
    // A pass reads the value when it is applied, so a test that keeps this pointer can change the
    // outcome after the pass is built.
    EffectVariablePtr variable = Variable(name);
    variable->SetDWORD(value);
    return variable;
}

// Gives each test a fresh recording device, with m_pFake for the call log and m_pReal for reading
// values back, and a small texture to bind.
class PassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pDevice.reset(new CRecordingEffectDevice);
        ASSERT_NE(nullptr, m_pDevice->m_pReal);
        IDirect3DTexture9* pTexture = nullptr;
        ASSERT_EQ(D3D_OK, m_pDevice->m_pReal->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture,
                                                            nullptr));
        m_pTexture.reset(pTexture);
    }
    void TearDown() override
    {
        m_pDevice.reset();
        m_pTexture.reset();
    }

    CDeviceStateManager& Cache() { return CDeviceStateManager::Instance(); }
    std::vector<std::string> ApplyAndRecord(const Pass& pass)
    {
        // Drops the calls made while the test prepared the device, so the result holds just those
        // of Apply().
        m_pDevice->m_pFake->ClearCalls();
        pass.Apply();
        return m_pDevice->Calls();
    }
    DWORD DeviceStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
    {
        // The odd start value makes a failed read show up as a mismatch instead of passing for a
        // plausible state. Asking the real device shows what arrived there, not what the cache
        // believes.
        DWORD value = 0xDEADBEEF;
        m_pDevice->m_pReal->GetTextureStageState(stage, type, &value);
        return value;
    }

    std::unique_ptr<CRecordingEffectDevice> m_pDevice;
    ComPtr<IDirect3DTexture9> m_pTexture;
};
}

TEST_F(PassTest, FixedFunctionPassSetsItsStatesInOrderAndSwitchesOffTheNextStage)
{
    Pass pass;
    pass.AddRenderState(D3DRS_ALPHABLENDENABLE, TRUE, nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1, nullptr);
    // The literal 0 is not used when a variable is given: the call expected below carries 0x7,
    // which is D3DTOP_ADD from "Stage1Op".
    pass.AddTextureStageState(1, D3DTSS_COLOROP, 0, DwordVariable("Stage1Op", D3DTOP_ADD));
    pass.AddSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, nullptr);
    EffectVariablePtr diffuse = Variable("Diffuse");
    diffuse->SetTexture(m_pTexture.get());
    pass.AddTexture(0, diffuse);
    EffectVariablePtr transform = Variable("DiffuseTransformMatrix");
    D3DXMATRIX scaling;
    transform->SetMatrix(*D3DXMatrixScaling(&scaling, 2, 2, 1));
    pass.AddTransform(D3DTS_TEXTURE0, transform);
    // Earlier drawing left stage 2 on.
    Cache().SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Cache().SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_MODULATE);

    // Saved after stage 2 was switched on, so the later pop has to bring back D3DTOP_MODULATE
    // there and not the value the pass sets.
    Cache().PushStates();
    const std::vector<std::string> expected = {
        "SetRenderState(27, 0x1)",
        "SetTextureStageState(0, 1, 0x2)",
        "SetTextureStageState(1, 1, 0x7)",
        "SetSamplerState(1, 1, 0x3)",
        FormatCall("SetTexture(0, %p)", static_cast<void*>(m_pTexture.get())),
        "SetTextureStageState(2, 1, 0x1)",
        "SetTextureStageState(2, 4, 0x1)",
        FormatCall("SetTexture(2, %p)", static_cast<void*>(nullptr)),
        "SetTransform(16)",
        PointerCall("SetPixelShader", nullptr),
    };
    // The order is fixed: render states, stage states, sampler states, textures, switching off the
    // next stage, transforms, pixel shader. Stage 1 is the highest one named, so stage 2 gets
    // D3DTOP_DISABLE for colour and alpha and a null texture. A pass without a pixel shader still
    // sets null, which removes one left by earlier drawing.
    EXPECT_EQ(expected, ApplyAndRecord(pass)) << "no vertex shader entry: vertex processing is left alone";
    D3DMATRIX deviceMatrix;
    m_pDevice->m_pReal->GetTransform(D3DTS_TEXTURE0, &deviceMatrix);
    EXPECT_EQ(0, std::memcmp(&deviceMatrix, &scaling, sizeof(scaling)));

    // Again: the cache drops every state the device holds already.
    const std::vector<std::string> again = {
        FormatCall("SetTexture(0, %p)", static_cast<void*>(m_pTexture.get())),
        FormatCall("SetTexture(2, %p)", static_cast<void*>(nullptr)),
        "SetTransform(16)",
        PointerCall("SetPixelShader", nullptr),
    };
    // Textures, transforms and the pixel shader are sent again on each Apply(); just the render,
    // stage and sampler states are filtered.
    EXPECT_EQ(again, ApplyAndRecord(pass));

    // The drawing code's pop gets every state back; the texture stays bound.
    Cache().PopStates();
    DWORD alphaBlend = 0xDEADBEEF, address = 0xDEADBEEF;
    m_pDevice->m_pReal->GetRenderState(D3DRS_ALPHABLENDENABLE, &alphaBlend);
    m_pDevice->m_pReal->GetSamplerState(1, D3DSAMP_ADDRESSU, &address);
    EXPECT_EQ(static_cast<DWORD>(FALSE), alphaBlend);
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_WRAP), address);
    // Stages 0 and 1 return to Direct3D's defaults, modulate for the first stage and disable for
    // the others, while stage 2 returns to what this test had set.
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), DeviceStageState(0, D3DTSS_COLOROP));
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_DISABLE), DeviceStageState(1, D3DTSS_COLOROP));
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), DeviceStageState(2, D3DTSS_COLOROP));
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), DeviceStageState(2, D3DTSS_ALPHAOP));
    IDirect3DBaseTexture9* pBound = nullptr;
    m_pDevice->m_pReal->GetTexture(0, &pBound);
    EXPECT_EQ(m_pTexture.get(), pBound);
    // GetTexture() adds a reference to the texture it returns, which has to be given back here.
    if (pBound)
        pBound->Release();
}

TEST_F(PassTest, TheStageAfterTheLastNamedOneIsSwitchedOff)
{
    // Fixed-function stages run from 0 to 7. Naming none switches off stage 0, naming stage 3
    // switches off stage 4, and after stage 7 there is no stage left to switch off.
    struct
    {
        const char* what;
        DWORD namedStage; // 99: the pass names no stage
        int switchedOff;  // -1: none
    } cases[] = {
        {"no stage entries", 99, 0},
        {"stage 3", 3, 4},
        {"stage 7", 7, -1},
    };
    for (const auto& c : cases)
    {
        Pass pass;
        // A sampler state is enough to name a stage; no texture or stage state is needed.
        if (c.namedStage != 99)
            pass.AddSamplerState(c.namedStage, D3DSAMP_MAGFILTER, D3DTEXF_POINT, nullptr);
        // Switches on all eight stages, otherwise the cache could hold the disabling value already
        // and the device would not show what the pass did.
        for (DWORD stage = 0; stage < 8; ++stage)
            Cache().SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
        const std::vector<std::string> calls = ApplyAndRecord(pass);
        std::vector<std::string> textureCalls;
        // Includes the opening bracket, 11 characters in all, so that "SetTextureStageState(" does
        // not match.
        for (const std::string& call : calls)
            if (call.compare(0, 11, "SetTexture(") == 0)
                textureCalls.push_back(call);
        if (c.switchedOff < 0)
        {
            EXPECT_TRUE(textureCalls.empty()) << c.what;
            continue;
        }
        const std::vector<std::string> expected = {FormatCall("SetTexture(%d, %p)", c.switchedOff, static_cast<void*>(nullptr))};
        EXPECT_EQ(expected, textureCalls) << c.what;
        EXPECT_EQ(static_cast<DWORD>(D3DTOP_DISABLE), DeviceStageState(c.switchedOff, D3DTSS_COLOROP)) << c.what;
    }
}

TEST_F(PassTest, FirstMatchingPixelShaderIsSetWithItsConstants)
{
    IDirect3DDevice9* pReal = m_pDevice->m_pReal;
    ComPtr<IDirect3DPixelShader9> shaders[3] = {MakePixelShader(pReal), MakePixelShader(pReal),
                                                MakePixelShader(pReal)};
    // One variable shared by all three alternatives: each is chosen when the variable equals its
    // own match value.
    const EffectVariablePtr choice = DwordVariable("Mode", 4);
    Pass pass;
    // The match values are 3, 4 and 5. With "Mode" at 4 the second shader is the one to be set.
    for (DWORD i = 0; i < 3; ++i)
        pass.AddPixelShader(shaders[i].get(), 3 + i, choice);
    EffectVariablePtr tint = Variable("Tint");
    tint->SetVector(D3DXVECTOR4(1, 0.5f, 0.25f, 1));
    pass.AddPixelShaderConstant(2, Pass::Float4, tint);

    std::vector<std::string> calls = ApplyAndRecord(pass);
    // Guards the index size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(calls.size(), 2u);
    // The constants go up before the shader itself is set. One Float4 fills one register, here
    // register 2.
    EXPECT_EQ("SetPixelShaderConstantF(2, 1)", calls[calls.size() - 2]);
    EXPECT_EQ(PointerCall("SetPixelShader", shaders[1].get()), calls.back());
    float uploaded[4] = {};
    pReal->GetPixelShaderConstantF(2, uploaded, 1);
    EXPECT_EQ(0, std::memcmp(uploaded, tint->GetVector(), sizeof(uploaded)));

    // 9 equals none of 3, 4 and 5. The pass holds the same variable, so the next Apply() sees the
    // change without being rebuilt.
    choice->SetDWORD(9);
    calls = ApplyAndRecord(pass);
    EXPECT_EQ(0u, m_pDevice->m_pFake->Count("SetPixelShaderConstantF")) << "no shader, no constants";
    EXPECT_EQ(PointerCall("SetPixelShader", nullptr), calls.back());

    // An alternative without a match variable placed first always wins.
    Pass unconditional;
    // "Mode" is still 9, so the second alternative matches too, and the order of adding alone
    // decides.
    unconditional.AddPixelShader(shaders[2].get(), 0, nullptr);
    unconditional.AddPixelShader(shaders[0].get(), 9, choice);
    EXPECT_EQ(PointerCall("SetPixelShader", shaders[2].get()), ApplyAndRecord(unconditional).back());
}

TEST_F(PassTest, VertexShaderPassUploadsItsConstantsAndResetsTextureCoordinates)
{
    IDirect3DDevice9* pReal = m_pDevice->m_pReal;
    ComPtr<IDirect3DVertexShader9> shader = MakeVertexShader(pReal);
    ComPtr<IDirect3DVertexDeclaration9> declaration = MakePositionDeclaration(pReal);
    Pass pass;
    pass.AddVertexShader(shader.get(), declaration.get(), 0, nullptr);
    EffectVariablePtr world = Variable("WorldMatrix");
    D3DXMATRIX matrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    world->SetMatrix(matrix);
    pass.AddVertexShaderConstant(0, Pass::Matrix, world);
    EffectVariablePtr bones = Variable("Bones");
    // The array has room for 20 matrices but holds none yet. What is uploaded follows the number
    // of elements set, not this size.
    bones->SetArraySize(20);
    bones->SetMatrixArray(nullptr, 0);
    pass.AddVertexShaderConstant(4, Pass::MatrixArray, bones);
    EffectVariablePtr rows = Variable("Rows");
    rows->SetArraySize(6);
    rows->SetVectorArray(nullptr, 0);
    pass.AddVertexShaderConstant(100, Pass::MatrixArray4x3, rows);
    // Earlier drawing left coordinates remapped and transformed.
    Cache().SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    // Each stage has a different state out of place, so both resets have to show up: the
    // coordinate index returns to the stage's own number, here 1, and the transform flags return
    // to 0.
    Cache().SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);

    std::vector<std::string> calls = ApplyAndRecord(pass);
    std::vector<std::string> expectedTail = {
        "SetVertexShaderConstantF(0, 4)",
        "SetTextureStageState(1, 11, 0x1)",
        "SetTextureStageState(3, 24, 0x0)",
        PointerCall("SetVertexShader", shader.get()),
        PointerCall("SetVertexDeclaration", declaration.get()),
    };
    // Apply() may make other calls first, such as switching off a stage, so just the last five are
    // compared. This check keeps end() minus the tail size within the list.
    ASSERT_GE(calls.size(), expectedTail.size());
    EXPECT_EQ(expectedTail, std::vector<std::string>(calls.end() - expectedTail.size(), calls.end()))
        << "empty arrays upload nothing";
    // A matrix fills four registers of four floats, 16 values in all.
    float uploaded[16] = {};
    pReal->GetVertexShaderConstantF(0, uploaded, 4);
    EXPECT_EQ(0, std::memcmp(uploaded, &matrix, sizeof(uploaded))) << "the matrix as stored, not transposed";

    D3DXMATRIX palette[20];
    // 20 matrices of four rows take 80 registers from 4 up to 83, clear of the rows that start at
    // 100. The six vectors take one register each, enough for two matrices of three rows. Just the
    // ranges are compared here, not the values.
    bones->SetMatrixArray(palette, 20);
    D3DXVECTOR4 vectors[6];
    rows->SetVectorArray(vectors, 6);
    calls = ApplyAndRecord(pass);
    EXPECT_EQ((std::vector<std::string>{"SetVertexShaderConstantF(0, 4)", "SetVertexShaderConstantF(4, 80)",
                                        "SetVertexShaderConstantF(100, 6)"}),
              m_pDevice->m_pFake->CallsOf("SetVertexShaderConstantF"));
}

TEST_F(PassTest, CopyRebindsOnlyNamesOfTheTable)
{
    Pass source;
    const EffectVariablePtr factor = DwordVariable("Factor", 0x80808080);
    const EffectVariablePtr other = DwordVariable("Other", 1);
    source.AddRenderState(D3DRS_TEXTUREFACTOR, 0, factor);
    source.AddRenderState(D3DRS_ALPHAREF, 0, other);
    // Given as a literal, without a variable: the pass then makes a variable of its own, named
    // "LocalRenderState", to hold the value.
    source.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);

    TechniqueVariableTable table;
    // Has the same name as the source's variable but is another object; entries are matched by
    // name, and the comparisons below are between pointers.
    table["Factor"].m_pVariable = DwordVariable("Factor", 0xFFFFFFFF);
    Pass copy = source;
    copy.RebindVariables(table);
    EXPECT_EQ(table["Factor"].m_pVariable, copy.GetRenderStates()[0].pVariable);
    // The copy has entries of its own, so rebinding it leaves the source on the old variable.
    EXPECT_EQ(factor, source.GetRenderStates()[0].pVariable);
    EXPECT_EQ(other, copy.GetRenderStates()[1].pVariable) << "a name the table lacks stays shared";
    EXPECT_EQ(source.GetRenderStates()[2].pVariable, copy.GetRenderStates()[2].pVariable)
        << "the private block stays shared";
    EXPECT_EQ("LocalRenderState", copy.GetRenderStates()[2].pVariable->GetName());
}

TEST(PassStreamTest, SemanticNamesSetTheirFlagsExactly)
{
    // Names are compared with their case: "Texcoord" does not count as "TexCoord" and sets the
    // position flag instead. An empty list sets nothing.
    const struct
    {
        std::vector<std::string> names;
        bool position, normal, texCoord, tangent, binormal;
    } cases[] = {
        {{"Position", "Normal", "TexCoord"}, true, true, true, false, false},
        {{"Texcoord"}, true, false, false, false, false},
        {{"Tangent", "Binormal"}, false, false, false, true, true},
        {{}, false, false, false, false, false},
    };
    for (const auto& c : cases)
    {
        Pass pass;
        pass.SetStreamSemantics(c.names);
        EXPECT_EQ(c.position, pass.HasStreamSemantic(Pass::StreamPosition));
        EXPECT_EQ(c.normal, pass.HasStreamSemantic(Pass::StreamNormal));
        EXPECT_EQ(c.texCoord, pass.HasStreamSemantic(Pass::StreamTexCoord));
        EXPECT_EQ(c.tangent, pass.NeedsTangentStream());
        EXPECT_EQ(c.binormal, pass.HasStreamSemantic(Pass::StreamBinormal));
    }
    Pass pass;
    // A second call adds to the flags and does not replace them; Clear() is what removes them.
    pass.SetStreamSemantics({"Tangent"});
    pass.SetStreamSemantics({"Normal"});
    EXPECT_TRUE(pass.NeedsTangentStream()) << "flags already set stay set";
    pass.Clear();
    EXPECT_FALSE(pass.NeedsTangentStream());
}

namespace
{
// Two techniques of one description: a fixed-function pass with a texture transform and
// a pass of assembled shaders with a matrix and a literal colour constant.
const char* const PICTURE_EFFECT = R"xml(<Effect><Name>Picture</Name>
<Technique><Name>FixedFunction</Name><Pass>
  <Stage>
    <TextureStageState State="ColorOp" Value="SelectArg1"/>
    <TextureStageState State="ColorArg1" Value="Texture"/>
    <TextureStageState State="TextureTransformFlags" Value="Count2"/>
    <Texture Value="Variable:Checker"/>
    <SamplerState State="MagFilter" Value="Point"/>
    <SamplerState State="MinFilter" Value="Point"/>
  </Stage>
  <Transform State="Texture0" Value="Variable:CheckerTransform"/>
  <RenderState State="Lighting" Value="False"/>
  <RenderState State="CullMode" Value="None"/>
  <RenderState State="ZEnable" Value="False"/>
</Pass></Technique>
<Technique><Name>Shaded</Name><Pass>
  <VertexShaderConstant Type="Matrix" Value="Variable:Placement"/>
  <VertexShader>
    <Declaration><Stream>
      <Register Type="Float3" Number="0" Semantics="Position"/>
      <Register Type="Float2" Number="1" Semantics="TexCoord"/>
    </Stream></Declaration>
    <Code><![CDATA[vs_1_1
dcl_position v0
dcl_texcoord v1
m4x4 oPos, v0, c0
mov oT0, v1
]]></Code>
  </VertexShader>
  <Stage>
    <Texture Value="Variable:Checker"/>
    <SamplerState State="MagFilter" Value="Point"/>
    <SamplerState State="MinFilter" Value="Point"/>
  </Stage>
  <PixelShaderConstant Type="Float4" Value="(1, 0.5, 0.25, 1)"/>
  <PixelShader><Code><![CDATA[ps_2_0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mul r0, r0, c0
mov oC0, r0
]]></Code></PixelShader>
  <RenderState State="CullMode" Value="None"/>
  <RenderState State="ZEnable" Value="False"/>
</Pass></Technique>
</Effect>)xml";

struct PictureVertex
{
    // The order and the packing, 12 bytes of position and then 8 of coordinates, have to match
    // both D3DFVF_XYZ | D3DFVF_TEX1 and the Float3 and Float2 registers declared in the effect,
    // since both passes draw the same data.
    float x, y, z;
    float u, v;
};

// The left half of the view in clip space, textured once.
const PictureVertex LEFT_QUAD[4] = {
    {-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {0, -1, 0.5f, 1, 1}, {0, 1, 0.5f, 1, 0}};

// A 4 x 4 checker of white and blue texels.
ComPtr<IDirect3DTexture9> MakeChecker(IDirect3DDevice9* pDevice)
{
    IDirect3DTexture9* pTexture = nullptr;
    // The caller has to test for the empty pointer that comes back on failure.
    if (FAILED(pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr)))
        return ComPtr<IDirect3DTexture9>();
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        // Pitch is the row length in bytes and may exceed four texels, so it is divided by 4 to
        // step in DWORDs. With a pitch of 16, texel (1, 2) has index 2 * 4 + 1 = 9 and, as 1 + 2
        // is odd, becomes blue.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<DWORD*>(locked.pBits)[y * locked.Pitch / 4 + x] =
                    (x + y) % 2 ? D3DCOLOR_XRGB(32, 64, 192) : D3DCOLOR_XRGB(255, 255, 255);
        pTexture->UnlockRect(0);
    }
    return ComPtr<IDirect3DTexture9>(pTexture);
}
}

TEST(PassPictureTest, DescribedPassesDrawOnTheDevice)
{
    ASSERT_TRUE(CTestDevice::Reset());
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.Initialize(pDevice);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // With three identity matrices the fixed-function pass takes the vertex positions as clip
    // space, just as the quad is given.
    cache.SetTransform(D3DTS_WORLD, identity);
    cache.SetTransform(D3DTS_VIEW, identity);
    cache.SetTransform(D3DTS_PROJECTION, identity);

    Effect effect;
    EffectParser parser;
    ASSERT_TRUE(parser.Parse(PICTURE_EFFECT, std::strlen(PICTURE_EFFECT), &effect));
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(parser.GetMessages().empty()) << parser.GetMessages().front();
    ASSERT_EQ(2, effect.GetTechniqueCount());
    ComPtr<IDirect3DTexture9> pChecker = MakeChecker(pDevice);
    ASSERT_TRUE(pChecker);

    Technique& fixed = *effect.GetTechnique(0);
    fixed.SetVariable("Checker", static_cast<IDirect3DBaseTexture9*>(pChecker.get()));
    D3DXMATRIX tiling;
    // Together with the Count2 flag of the stage this doubles both coordinates: they run from 0 to
    // 2 and the checker repeats twice each way on the left half.
    fixed.SetVariable("CheckerTransform", *D3DXMatrixScaling(&tiling, 2, 2, 1));
    Technique& shaded = *effect.GetTechnique(1);
    shaded.SetVariable("Checker", static_cast<IDirect3DBaseTexture9*>(pChecker.get()));
    // The shader multiplies rows by columns: the matrix goes up transposed.
    D3DXMATRIX moveRight;
    // Shifts x from -1..0 to 0..1, so the shaded quad fills the right half and does not cover the
    // fixed-function one.
    D3DXMatrixTranslation(&moveRight, 1, 0, 0);
    shaded.SetVariable("Placement", *D3DXMatrixTranspose(&moveRight, &moveRight));

    CTestPicture picture(pDevice, 64, 64, D3DCOLOR_XRGB(0, 0, 0));
    for (Technique* pTechnique : {&fixed, &shaded})
    {
        // The push and pop around each draw keep the states of the first pass from reaching the
        // second.
        cache.PushStates();
        pTechnique->ApplyPass(0);
        // The fixed-function pass sets no vertex declaration, so the format has to come from here.
        // The shaded pass brings its own, which SetFVF would replace.
        if (pTechnique == &fixed)
            pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        // Two triangles as a strip use the four vertices of the quad.
        pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, LEFT_QUAD, sizeof(PictureVertex));
        cache.PopStates();
    }
    // Popping the states does not undo shaders and textures, so they are unbound by hand before
    // the effect and the checker go away.
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->SetTexture(0, nullptr);
    // Saved before the comparison, so the drawn picture is there to look at even if no golden one
    // can be read.
    ASSERT_TRUE(picture.SavePng("PassPicture.png"));
    const ImageDifference difference =
        CompareWithGolden(pDevice, picture.Finish(), TestDataPath("PassPicture.png"), 8);
    // Has to come before the next assertion, which leaves the test at once when it fails and would
    // skip the clean-up.
    CDeviceStateManager::DeleteInstance();
    ASSERT_TRUE(difference.bGoldenRead) << "no golden picture; the drawn one is in the working folder";
    EXPECT_TRUE(difference.bSameSize);
    // Point sampling on whole texel cells: every pixel is exact, up to rounding.
    EXPECT_EQ(0u, difference.nDifferingPixels) << "largest difference " << difference.nLargestDifference;
}
