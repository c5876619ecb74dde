// Effect text: the shipped water effect and small effects read by our reader, what it refuses
// (with the line), and what its passes draw and put back; the D3DX-first order of the builder.
#include <Engine/Graphics/TextEffect.h>

#include "GraphicsTestDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// The path is relative to the test data folder and climbs out of it to the shipped resources, so
// the water test breaks if either folder moves.
std::string ReadWaterEffect()
{
    return ReadTestFile(TestDataPath("../../../../resources/effects/water.fx"));
}

// Hands the text over as pointer and length, as the reader wants it. The effect and the error text
// come back through the references; pMacros is a list closed by a pair of null pointers, or null
// for no macros.
HRESULT Read(const std::string& text, std::unique_ptr<CAssemblyEffect>& effect, std::string& errors,
             const D3DXMACRO* pMacros = nullptr)
{
    return CAssemblyEffect::Create(GetBoundTestDevice(), text.data(), text.size(), pMacros, effect, errors);
}

// A quad over the whole target in clip space, with one texture coordinate.
struct QuadVertex
{
    // The field order is the vertex format of the draw call: D3DFVF_XYZ takes the three position
    // floats and D3DFVF_TEX1 the two that follow, 20 bytes in all.
    float x, y, z;
    float u, v;
};
// Strip order: bottom left, top left, bottom right, top right. Clip space y points up while v
// points down, so y = 1 goes with v = 0.
const QuadVertex QUAD[4] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}};

// A pass that moves the quad by a matrix and paints it with a colour parameter.
const char* const PAINT_EFFECT = R"(
float4x4 Move : Move;
float4 Paint : Paint = {0, 0, 1, 1};
technique main
{
    pass p0
    {
        AlphaBlendEnable = True;
        SrcBlend = One;
        DestBlend = Zero;
        VertexShaderConstant4[0] = <Move>;
        PixelShaderConstant1[0] = <Paint>;
        VertexShader = asm
        {
            vs_1_1
            dcl_position v0
            m4x4 oPos, v0, c0
        };
        PixelShader = asm
        {
            ps_2_0
            mov oC0, c0
        };
    }
}
)";
}    // namespace

// Reads one text under four macro lists and checks that the macros decide which parameters,
// samplers and passes exist, while the base parameters are there under all four lists.
TEST(TextEffectTest, TheWaterEffectReadsWithEachMacroSet)
{
    const std::string text = ReadWaterEffect();
    ASSERT_FALSE(text.empty());
    const D3DXMACRO none[] = {{nullptr, nullptr}};
    const D3DXMACRO refraction[] = {{"USE_REFRACTION_TEXTURE", ""}, {nullptr, nullptr}};
    const D3DXMACRO both[] = {{"USE_SPECULAR_PLANAR_TEXTURE", ""}, {"USE_REFRACTION_TEXTURE", ""}, {nullptr, nullptr}};
    const D3DXMACRO light[] = {{"USE_SPECULAR_LIGHTSOURCE", ""}, {nullptr, nullptr}};
    // The last three columns are what the macros must bring: the depth and refraction parameters,
    // the specular texture, and the number of passes.
    struct Case
    {
        const D3DXMACRO* pMacros;
        bool depth;
        bool specular;
        size_t passes;
    } cases[] = {{none, false, false, 1}, {refraction, true, false, 1}, {both, true, true, 1}, {light, false, false, 2}};
    for (const Case& c : cases)
    {
        std::unique_ptr<CAssemblyEffect> effect;
        std::string errors;
        ASSERT_EQ(S_OK, Read(text, effect, errors, c.pMacros)) << errors;
        ASSERT_EQ(1u, effect->GetTechniques().size());
        EXPECT_EQ("main", effect->GetTechniques()[0].name);
        ASSERT_EQ(c.passes, effect->GetTechniques()[0].passes.size());
        // Two passes are expected just for the light source macro, so the pass count also tells
        // whether LightPosition must exist.
        EXPECT_EQ(c.passes == 2, effect->GetParameterBySemantic(nullptr, "LightPosition") != nullptr);
        const CAssemblyEffect::Pass& pass = effect->GetTechniques()[0].passes[0];
        EXPECT_EQ("p0", pass.name);
        EXPECT_NE(nullptr, pass.pVertexShader);
        EXPECT_NE(nullptr, pass.pPixelShader);
        // Alpha blending and alpha testing off.
        EXPECT_EQ(2u, pass.renderStates.size());
        // A render state is a pair of state and value, and 0 is FALSE for both switches.
        for (const auto& state : pass.renderStates)
            EXPECT_EQ(0u, state.second);
        for (const char* semantic : {"TextureDiffuse", "TextureBump", "TextureReflection", "TextureEnvironment",
                                     "MatrixWorldViewProjection", "MatrixWorld", "EyePosition", "BumpTexCoordDispl1",
                                     "BumpTexCoordDispl2", "BumpTexCoordDispl3", "ProjectionScale", "ProjectionShift",
                                     "FogColor", "ReflectShadeColor", "RefractShadeColor", "BumpTexCoordTile",
                                     "ReflectIntensityPixel", "FresnelPow", "FogDensity2"})
            EXPECT_NE(nullptr, effect->GetParameterBySemantic(nullptr, semantic)) << semantic;
        for (const char* semantic : {"TextureDepth", "TextureRefraction", "RefractIntensityPixel", "RefractFogColor",
                                     "RefractAttenuation"})
            EXPECT_EQ(c.depth, effect->GetParameterBySemantic(nullptr, semantic) != nullptr) << semantic;
        EXPECT_EQ(c.specular, effect->GetParameterBySemantic(nullptr, "texturespecular") != nullptr);
        // The specular texture adds one sampler, which is taken off before comparing: with both
        // macros 6 - 1 = 5, with refraction alone 5, and without either 3.
        EXPECT_EQ(c.depth ? 5u : 3u, pass.samplers.size() - (c.specular ? 1 : 0));
    }
}

// A refused text must give E_FAIL, leave the effect null and name the trouble. The number in
// brackets is the line of the text, counted from 1; for a shader that does not assemble it is the
// line where the PixelShader assignment starts, 3 in that case, not the line of the bad
// instruction.
TEST(TextEffectTest, BrokenTextsAreRefusedWithTheirLine)
{
    struct Case
    {
        const char* text;
        // Looked for as a part of the error text, so a case without a number in brackets leaves
        // its line unchecked.
        const char* message;
    } cases[] = {
        {"float4 a : A;\nfloat4 a : B;\n", "(2): 'a' declared twice"},
        {"\n\nvector4 a;\n", "(3): unknown type 'vector4'"},
        {"float4 a : A;", "(1): no technique"},
        {"technique t\n{\n  pass p\n  {\n    ZEnble = True;\n  }\n}\n", "(5): unknown state 'ZEnble'"},
        {"technique t { pass p { ZEnable = Sometimes; } }", "(1): unknown state value 'Sometimes'"},
        {"technique t { pass p { VertexShaderConstant4[0] = <Missing>; } }", "'Missing' is no value parameter"},
        {"technique t { pass p { PixelShaderConstant1 = <Missing>; } }", "needs a register index"},
        {"texture T;\ntechnique t { pass p { Sampler[0] = (T); } }", "(2): 'T' is no sampler"},
        {"technique t { pass p { VertexShader = compile vs_2_0 main(); } }", "only assembly shaders"},
        {"technique t {\n pass p {\n  PixelShader = asm { ps_2_0\n mov oC0, r9\n add };\n }\n}",
         "(3): pixel shader does not assemble"},
        {"#ifdef A\nfloat4 a;\n", "(2): #ifdef without #endif"},
        {"#endif\n", "(1): #endif without #ifdef"},
        {"#include \"other.fx\"\n", "(1): unsupported directive #include"},
        {"technique t { pass p { ZEnable = True; }", "expected 'pass' but found ''"},
        {"sampler S = sampler_state { Texture = <Nothing>; };", "'Nothing' is no texture"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CAssemblyEffect> effect;
        std::string errors;
        EXPECT_EQ(E_FAIL, Read(c.text, effect, errors)) << c.text;
        EXPECT_EQ(nullptr, effect);
        EXPECT_NE(std::string::npos, errors.find(c.message)) << c.text << "\n" << errors;
    }
}

// Covers #else and an #ifdef nested in an #ifndef. With ONE defined the whole outer #ifndef block
// is skipped, its inner #ifdef and #endif included, so the reader must pair the nested directives
// even in lines it drops.
TEST(TextEffectTest, MacrosChooseTheLinesOfTheText)
{
    const std::string text = "#ifdef ONE\nfloat a : A;\n#else\nfloat b : B;\n#endif\n"
                             "#ifndef ONE\n#ifdef TWO\nfloat c : C;\n#endif\n#endif\n"
                             "technique t { pass p { } }\n";
    const D3DXMACRO one[] = {{"ONE", ""}, {nullptr, nullptr}};
    const D3DXMACRO two[] = {{"TWO", ""}, {nullptr, nullptr}};
    struct Case
    {
        const D3DXMACRO* pMacros;
        // The semantics that must exist, one letter each: "BC" means B and C are declared and A is
        // not. TWO gives B from the #else and C from the nested block.
        const char* present;
    } cases[] = {{one, "A"}, {two, "BC"}, {nullptr, "B"}};
    for (const Case& c : cases)
    {
        std::unique_ptr<CAssemblyEffect> effect;
        std::string errors;
        ASSERT_EQ(S_OK, Read(text, effect, errors, c.pMacros)) << errors;
        for (const char* semantic : {"A", "B", "C"})
            EXPECT_EQ(std::string(c.present).find(semantic) != std::string::npos,
                      effect->GetParameterBySemantic(nullptr, semantic) != nullptr)
                << c.present << " " << semantic;
    }
}

// Sets and reads values through handles found by semantic, and checks that a setter refuses a
// parameter of another kind instead of converting it.
TEST(TextEffectTest, ValuesKeepTheirKinds)
{
    std::unique_ptr<CAssemblyEffect> effect;
    std::string errors;
    ASSERT_EQ(S_OK, Read("float f : F = 2;\nfloat3 v : V = float3(1, 2, 3);\nfloat4x4 m : M;\ntexture t : T;\n"
                         "technique t { pass p { } }",
                         effect, errors))
        << errors;
    const D3DXHANDLE f = effect->GetParameterBySemantic(nullptr, "F");
    const D3DXHANDLE v = effect->GetParameterBySemantic(nullptr, "V");
    const D3DXHANDLE m = effect->GetParameterBySemantic(nullptr, "M");
    const D3DXHANDLE t = effect->GetParameterBySemantic(nullptr, "T");
    EXPECT_EQ(2.0f, effect->FindParameter(f)->values[0]);
    EXPECT_EQ(3.0f, effect->FindParameter(v)->values[2]);
    // A float3 takes the first three components of the vector: 4, 5 and 6 are stored, while the 7
    // is dropped and values[3] stays 0.
    const D3DXVECTOR4 vector(4, 5, 6, 7);
    EXPECT_EQ(S_OK, effect->SetVector(v, &vector));
    EXPECT_EQ(6.0f, effect->FindParameter(v)->values[2]);
    EXPECT_EQ(0.0f, effect->FindParameter(v)->values[3]);
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, 1, 2, 3);
    EXPECT_EQ(S_OK, effect->SetMatrix(m, &matrix));
    // The matrix is stored row by row, so the translation sits in elements 12, 13 and 14, and the
    // last of these is z = 3.
    EXPECT_EQ(3.0f, effect->FindParameter(m)->values[14]);
    // A value of another kind, and handles that are no parameter of this effect.
    EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetMatrix(v, &matrix));
    EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetTexture(f, nullptr));
    EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetFloat(t, 1));
    // D3DX would accept a parameter name in place of a handle; this reader takes just the handles
    // it gave out itself.
    EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetFloat(reinterpret_cast<D3DXHANDLE>("F"), 1));
    // The first argument is the parent to search in. V exists at the top level, but not inside f.
    EXPECT_EQ(nullptr, effect->GetParameterBySemantic(f, "V"));
}

// Runs the whole sequence Begin, BeginPass, draw, EndPass, End on the real device, then checks
// both the pixels and the states left behind.
TEST(TextEffectTest, APassDrawsWithItsConstantsAndEndPutsTheStatesBack)
{
    IDirect3DDevice9* pDevice = GetBoundTestDevice();
    ASSERT_NE(nullptr, pDevice);
    std::unique_ptr<CAssemblyEffect> effect;
    std::string errors;
    ASSERT_EQ(S_OK, Read(PAINT_EFFECT, effect, errors)) << errors;
    // The quad moved right by half its width and scaled to half: it covers x from 0 to 1 of clip space.
    D3DXMATRIX scale, move, matrix;
    D3DXMatrixScaling(&scale, 0.5f, 1, 1);
    D3DXMatrixTranslation(&move, 0.5f, 0, 0);
    // Scale first, then move: x becomes 0.5x + 0.5, so -1 goes to 0 and 1 to 1. The other order
    // would give -0.25 to 0.75. The shader's m4x4 takes one dot product per register, so the shift
    // has to arrive in the w of c0, which the picture proves.
    D3DXMatrixMultiply(&matrix, &scale, &move);
    ASSERT_EQ(S_OK, effect->SetMatrix(effect->GetParameterBySemantic(nullptr, "Move"), &matrix));
    const D3DXVECTOR4 red(1, 0, 0, 1);
    ASSERT_EQ(S_OK, effect->SetVector(effect->GetParameterBySemantic(nullptr, "Paint"), &red));

    // Both values differ from those the pass sets, True and One, so the checks after End can tell
    // a restored state from one left by the pass.
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    CTestPicture picture(pDevice, 32, 32, 0xFF000000);
    pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    UINT passes = 0;
    ASSERT_EQ(S_OK, effect->Begin(&passes, 0));
    EXPECT_EQ(1u, passes);
    // The effect has one pass, so index 1 is past the end. The refusal must not disturb the
    // effect: pass 0 begins normally right after.
    EXPECT_EQ(D3DERR_INVALIDCALL, effect->BeginPass(1));
    ASSERT_EQ(S_OK, effect->BeginPass(0));
    DWORD blend = 0;
    pDevice->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(TRUE, blend);
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, QUAD, sizeof(QuadVertex));
    EXPECT_EQ(S_OK, effect->EndPass());
    EXPECT_EQ(S_OK, effect->End());
    pDevice->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(FALSE, blend);
    DWORD source = 0;
    pDevice->GetRenderState(D3DRS_SRCBLEND, &source);
    EXPECT_EQ(DWORD(D3DBLEND_SRCALPHA), source);
    IDirect3DVertexShader9* pShader = nullptr;
    pDevice->GetVertexShader(&pShader);
    // The shader of the pass must not stay bound. GetVertexShader adds a reference to a shader it
    // returns, so with null there is nothing to release.
    EXPECT_EQ(nullptr, pShader);
    // A second End has no Begin to match and is refused.
    EXPECT_EQ(D3DERR_INVALIDCALL, effect->End());

    // In a target 32 pixels wide, x = 8 lies at clip x 8 / 16 - 1 = -0.5, left of the quad, and x
    // = 24 at 0.5, inside it. The first keeps the black background and the second shows the red
    // set through Paint.
    EXPECT_EQ(0x000000u, picture.Pixel(8, 16));
    EXPECT_EQ(0xFF0000u, picture.Pixel(24, 16));
    // The test device is shared, so depth testing and culling are switched on again for the tests
    // that follow.
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

namespace
{
int s_nD3DXCalls = 0;
// Takes the place of D3DX's effect creation: counts the call, gives no effect and fails with a
// message. E_NOTIMPL differs from the E_FAIL of our reader, so the caller's result shows whose
// error it passed on.
HRESULT RefuseEffect(IDirect3DDevice9*, const void*, UINT, const D3DXMACRO*, ID3DXEffect** ppEffect,
                     ID3DXBuffer** ppErrors)
{
    ++s_nD3DXCalls;
    *ppEffect = nullptr;
    // Six bytes hold the five characters of the message and its closing zero. The buffer's
    // reference passes to the caller.
    D3DXCreateBuffer(6, ppErrors);
    std::memcpy((*ppErrors)->GetBufferPointer(), "no fx", 6);
    return E_NOTIMPL;
}
}    // namespace

TEST(TextEffectTest, OurReaderTakesOverWhenD3DXRefusesTheText)
{
    ASSERT_NE(nullptr, GetBoundTestDevice());
    // The replacement is global and stays until the reset at the end of the test; without that,
    // later effects would be refused as well.
    SetCreateD3DXEffectFunction(RefuseEffect);
    s_nD3DXCalls = 0;
    std::unique_ptr<ITextEffect> effect;
    std::string errors;
    const std::string good = PAINT_EFFECT;
    EXPECT_EQ(S_OK, CreateTextEffect(GetBoundTestDevice(), good.data(), UINT(good.size()), nullptr, effect, errors));
    // The type of the object shows which of the two readers built it.
    EXPECT_NE(nullptr, dynamic_cast<CAssemblyEffect*>(effect.get()));
    // Once our reader succeeds, the message of the failed D3DX attempt must not reach the caller.
    EXPECT_TRUE(errors.empty());

    // Neither builds: D3DX's result, and both messages.
    const std::string bad = "technique t { pass p { Nonsense = 1; } }";
    EXPECT_EQ(E_NOTIMPL, CreateTextEffect(GetBoundTestDevice(), bad.data(), UINT(bad.size()), nullptr, effect, errors));
    EXPECT_EQ(nullptr, effect);
    EXPECT_NE(std::string::npos, errors.find("(1): unknown state 'Nonsense'")) << errors;
    EXPECT_NE(std::string::npos, errors.find("D3DX: no fx")) << errors;
    // One call for each text: D3DX is asked first even for a text that our reader can handle.
    EXPECT_EQ(2, s_nD3DXCalls);
    SetCreateD3DXEffectFunction(nullptr);
}
