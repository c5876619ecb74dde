/*
 * Tests the reading of effect descriptions in XML into techniques, passes, states, shader
 * constants and shaders, together with the messages for faulty elements. Small helpers paste XML
 * fragments into a full description, and Read parses it into a new Effect and keeps the parser's
 * messages for comparison. The shaders are created on a recording device that the fixture sets up
 * before each test, and its fake can be told to fail a call by name. Most checks rest on one
 * division: a faulty element is skipped with a message, a shader that cannot be created drops its
 * technique, and a broken document is refused as a whole. The last test needs no device and checks
 * how compiler errors are joined with their source lines.
 */
#include "EffectParser.h"

#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The inputs v0 and v1 match registers 0 and 1 of PositionDeclaration, so the shader and the
// declaration have to be changed together.
const char* const VERTEX_SHADER_ASM = "vs_1_1\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n";
const char* const PIXEL_SHADER_ASM = "ps_1_1\ntex t0\nmov r0, t0\n";

// A description of one effect named Test with the given technique bodies.
std::string Description(const std::string& techniques)
{
    // The name Test comes back in the messages about shaders that cannot be created, which begin
    // with "Effect Test:".
    return "<?xml version=\"1.0\"?>\n<Effect><Name>Test</Name>" + techniques + "</Effect>";
}

std::string OnePass(const std::string& passBody)
{
    return Description("<Technique><Name>T</Name><Pass>" + passBody + "</Pass></Technique>");
}

std::string PositionDeclaration()
{
    // Float3 takes 12 bytes and Float2 takes 8, so the position lies at offset 0 and the texture
    // coordinate at offset 12 of stream 0.
    return "<Declaration><Stream><Register Type=\"Float3\" Number=\"0\" Semantics=\"Position\"/>"
           "<Register Type=\"Float2\" Number=\"1\" Semantics=\"TexCoord\"/></Stream></Declaration>";
}

// The attributes are pasted straight behind the tag name and so must begin with a space, as in "
// Name=\"BumpVS\"". The extra elements land between the declaration and the code.
std::string VertexShader(const std::string& attributes = "", const std::string& extra = "")
{
    return "<VertexShader" + attributes + ">" + PositionDeclaration() + extra + "<Code><![CDATA[" +
           VERTEX_SHADER_ASM + "]]></Code></VertexShader>";
}

// There are two places for extra elements because their position counts: a Match in front of the
// Code applies to the shader, one behind it does not.
std::string PixelShader(const std::string& attributes = "", const std::string& before = "",
                        const std::string& after = "")
{
    return "<PixelShader" + attributes + ">" + before + "<Code><![CDATA[" + PIXEL_SHADER_ASM + "]]></Code>" + after +
           "</PixelShader>";
}

// Returns the elements with the closing end marker, so a declaration of two registers gives 3
// entries. A null declaration or a failed query gives an empty vector, which the size checks of
// the callers then report.
std::vector<D3DVERTEXELEMENT9> DeclarationElements(IDirect3DVertexDeclaration9* pDeclaration)
{
    // One entry more than the longest declaration, to leave room for the end marker.
    std::vector<D3DVERTEXELEMENT9> elements(MAXD3DDECLLENGTH + 1);
    UINT count = static_cast<UINT>(elements.size());
    if (!pDeclaration || FAILED(pDeclaration->GetDeclaration(elements.data(), &count)))
        count = 0;
    elements.resize(count);
    return elements;
}

class EffectParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device is not passed to the parser anywhere in these tests, but it must exist before
        // a description with shaders is read, as the shaders are created through it.
        m_pDevice.reset(new CRecordingEffectDevice);
        ASSERT_NE(nullptr, m_pDevice->m_pReal);
    }
    void TearDown() override
    {
        // The effect goes first because its passes hold shaders and declarations that were created
        // on the device.
        m_pEffect.reset();
        m_pDevice.reset();
    }

    // Reads the text into a fresh effect and keeps the reader's messages.
    bool Read(const std::string& text)
    {
        // The previous effect is destroyed here, so references to its passes or techniques must
        // not be used after another Read.
        m_pEffect.reset(new Effect);
        EffectParser parser;
        const bool bRead = parser.Parse(text.data(), text.size(), m_pEffect.get());
        // The messages are taken over before the result is returned, so a failed Read leaves its
        // own messages here and not those of the Read before.
        m_Messages = parser.GetMessages();
        return bRead;
    }
    const Technique& OnlyTechnique()
    {
        EXPECT_EQ(1, m_pEffect->GetTechniqueCount());
        static const Technique s_None;
        return m_pEffect->GetTechnique(0) ? *m_pEffect->GetTechnique(0) : s_None;
    }
    const Pass& OnlyPass()
    {
        EXPECT_EQ(1, OnlyTechnique().GetPassCount());
        static const Pass s_None;
        return OnlyTechnique().GetPass(0) ? *OnlyTechnique().GetPass(0) : s_None;
    }
    // Builds a vector that can be compared with m_Messages as a whole, so that a missing,
    // additional or reordered message fails the test too.
    std::vector<std::string> Messages(std::initializer_list<const char*> texts)
    {
        return std::vector<std::string>(texts.begin(), texts.end());
    }

    std::unique_ptr<CRecordingEffectDevice> m_pDevice;
    std::unique_ptr<Effect> m_pEffect;
    std::vector<std::string> m_Messages;
};
}

TEST_F(EffectParserTest, ReadsAShippedShapeOfDescription)
{
    ASSERT_TRUE(Read(R"(<?xml version="1.0" encoding="utf-8"?>
<Effect xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <Name>BasicDiffuse</Name>
  <Description>One diffuse map</Description>
  <Condition><Texture Type="Diffuse">Diffuse</Texture></Condition>
  <Technique>
    <Name>Simple</Name>
    <Pass>
      <Stage>
        <TextureStageState State="ColorArg1" Value="Texture"/>
        <TextureStageState State="ColorArg2" Value="Diffuse"/>
        <TextureStageState State="ColorOp" Value="Modulate"/>
        <TextureStageState State="AlphaArg1" Value="Texture"/>
        <TextureStageState State="AlphaArg2" Value="Diffuse"/>
        <TextureStageState State="AlphaOp" Value="Modulate"/>
        <Texture Value="Variable:Diffuse"/>
        <TextureStageState State="TexCoordIndex" Value="Variable:DiffuseTexCoordIndex"/>
        <TextureStageState State="TextureTransformFlags" Value="Variable:DiffuseTransformFlags"/>
        <SamplerState State="AddressU" Value="Variable:DiffuseAddressU"/>
        <SamplerState State="AddressV" Value="Variable:DiffuseAddressV"/>
      </Stage>
      <Transform State="Texture0" Value="Variable:DiffuseTransformMatrix"/>
      <RenderState State="TextureFactor" Value="Variable:TextureFactor"/>
    </Pass>
  </Technique>
</Effect>)"));
    EXPECT_TRUE(m_Messages.empty());
    EXPECT_EQ("BasicDiffuse", m_pEffect->GetName());
    ASSERT_EQ(1u, m_pEffect->GetConditionTextures().size());
    // The first part of the pair is the text of the Texture element and the second its Type
    // attribute. Both are Diffuse here; EffectElementsConditionsAndDocuments tells them apart.
    EXPECT_EQ("Diffuse", m_pEffect->GetConditionTextures()[0].first);
    EXPECT_EQ("Diffuse", m_pEffect->GetConditionTextures()[0].second);
    const Technique& technique = OnlyTechnique();
    EXPECT_EQ("Simple", technique.GetName());
    EXPECT_EQ("BasicDiffuse", technique.GetEffectName());
    const Pass& pass = OnlyPass();
    // Six fixed colour and alpha states plus TexCoordIndex and TextureTransformFlags make 8. They
    // keep the order of the text, which puts ColorOp at index 2.
    ASSERT_EQ(8u, pass.GetTextureStageStates().size());
    EXPECT_EQ(static_cast<DWORD>(D3DTSS_COLOROP), pass.GetTextureStageStates()[2].dwState);
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), *pass.GetTextureStageStates()[2].pVariable->GetDWORD());
    EXPECT_EQ(2u, pass.GetSamplerStates().size());
    ASSERT_EQ(1u, pass.GetTransforms().size());
    EXPECT_EQ(static_cast<DWORD>(D3DTS_TEXTURE0), pass.GetTransforms()[0].dwState);
    ASSERT_EQ(1u, pass.GetTextures().size());
    for (const char* name : {"Diffuse", "DiffuseTexCoordIndex", "DiffuseTransformFlags", "DiffuseAddressU",
                             "DiffuseAddressV", "DiffuseTransformMatrix", "TextureFactor"})
        EXPECT_TRUE(technique.IsVariableUsedByPass(0, name)) << name;
    // The pass and the technique share one variable object, so a value set through the technique's
    // map is the one the pass uses.
    EXPECT_EQ(technique.GetVariables().at("Diffuse").m_pVariable, pass.GetTextures()[0].pVariable);
}

TEST_F(EffectParserTest, ElementNamesIgnoreCaseAttributeNamesDoNot)
{
    // The lower case state attribute of the renderstate element is not found, so the element is
    // skipped. The message repeats the element name as the text spells it.
    ASSERT_TRUE(Read("<EFFECT><name>Mixed</name><TECHNIQUE><pass><stage>"
                     "<texturestagestate State=\"ColorOp\" Value=\"Add\"/></stage>"
                     "<renderstate state=\"CullMode\" Value=\"None\"/></pass></TECHNIQUE></EFFECT>"));
    EXPECT_EQ("Mixed", m_pEffect->GetName());
    EXPECT_EQ(1u, OnlyPass().GetTextureStageStates().size());
    EXPECT_TRUE(OnlyPass().GetRenderStates().empty());
    EXPECT_EQ(Messages({"Error: renderstate without State attribute."}), m_Messages);
}

TEST_F(EffectParserTest, DisabledDropsItsTechniquePassOrRestOfStage)
{
    // Disabled works differently at each level. In a pass or technique it drops the whole, even
    // when it comes last, as in the technique named Dropped. In a Stage it only ends the reading,
    // so MagFilter in front of it stays and MinFilter behind it is lost.
    ASSERT_TRUE(Read(Description(
        "<Technique><Name>Kept</Name>"
        "<Pass><Disabled/><RenderState State=\"CullMode\" Value=\"None\"/></Pass>"
        "<Pass><RenderState State=\"AlphaRef\" Value=\"Variable:Second\"/>"
        "<Stage><SamplerState State=\"MagFilter\" Value=\"Point\"/><Disabled/>"
        "<SamplerState State=\"MinFilter\" Value=\"Point\"/></Stage>"
        "<Stage><SamplerState State=\"MipFilter\" Value=\"Point\"/></Stage>"
        "<Stage><Disabled/></Stage><Stage><SamplerState State=\"AddressU\" Value=\"Clamp\"/></Stage></Pass>"
        "</Technique>"
        "<Technique><Name>Dropped</Name><Pass/><Pass/><Disabled/></Technique>")));
    ASSERT_EQ(1, m_pEffect->GetTechniqueCount());
    const Technique& technique = OnlyTechnique();
    EXPECT_EQ("Kept", technique.GetName());
    EXPECT_TRUE(technique.IsVariableUsedByPass(0, "Second")) << "the dropped pass left its index free";
    const std::vector<Pass::StageStateEntry>& samplers = OnlyPass().GetSamplerStates();
    // The second pass has four Stage elements: stage 0 keeps MagFilter, stage 1 has MipFilter,
    // stage 2 is empty because of its Disabled, and AddressU therefore belongs to stage 3.
    ASSERT_EQ(3u, samplers.size());
    EXPECT_EQ(0u, samplers[0].dwStage);
    EXPECT_EQ(static_cast<DWORD>(D3DSAMP_MAGFILTER), samplers[0].dwState);
    EXPECT_EQ(1u, samplers[1].dwStage);
    EXPECT_EQ(3u, samplers[2].dwStage) << "a Stage cut short still counts";
    EXPECT_TRUE(m_Messages.empty());
}

TEST_F(EffectParserTest, ValuesAreVariablesByPrefixOrLiteralsOfTheirTable)
{
    // The prefix "Variable:" is matched without regard to case, and nothing behind it gives a
    // variable with an empty name. "Var:Foo" lacks the prefix and is read as a literal, which
    // fails for AlphaRef as it expects a number. So 3 of the 4 states remain.
    ASSERT_TRUE(Read(OnePass("<RenderState State=\"TextureFactor\" Value=\"VARIABLE:Foo\"/>"
                             "<RenderState State=\"AlphaRef\" Value=\"Variable:\"/>"
                             "<RenderState State=\"AlphaRef\" Value=\"Var:Foo\"/>"
                             "<RenderState State=\"FogColor\" Value=\"0xFF808080\"/>")));
    const Technique& technique = OnlyTechnique();
    const std::vector<Pass::StateEntry>& states = OnlyPass().GetRenderStates();
    ASSERT_EQ(3u, states.size());
    EXPECT_EQ(technique.GetVariables().at("Foo").m_pVariable, states[0].pVariable);
    EXPECT_EQ(technique.GetVariables().at("").m_pVariable, states[1].pVariable);
    // A literal is also kept in a variable, under a fixed name instead of one from the text, so a
    // pass entry has the same form for both kinds of value.
    EXPECT_EQ("LocalRenderState", states[2].pVariable->GetName());
    EXPECT_EQ(0xFF808080u, *states[2].pVariable->GetDWORD());
    EXPECT_EQ(Messages({"Error: Find: Var:Foo; expected: dec or hex number."}), m_Messages);
}

TEST_F(EffectParserTest, FaultyStateElementsAreSkippedWithTheirMessages)
{
    // Each of the seven elements has one fault and gives one message, in the order of the text.
    // World fails by its state name although its value is a variable, while View is a known state
    // but has a literal for a value.
    ASSERT_TRUE(Read(OnePass("<Stage><Texture Value=\"Diffuse\"/>"
                             "<TextureStageState State=\"Constant\" Value=\"Diffuse\"/></Stage>"
                             "<Transform State=\"World\" Value=\"Variable:World\"/>"
                             "<Transform State=\"View\" Value=\"Identity\"/>"
                             "<RenderState State=\"AlphaTestEnable\" Value=\"1\"/>"
                             "<RenderState State=\"ScissorTestEnable\" Value=\"True\"/>"
                             "<Stage><SamplerState State=\"AddressU\" Value=\"Repeat\"/></Stage>")));
    const std::vector<std::string> expected = {
        "Warning: Texture value is not a variable(\"Diffuse\").",
        "Error: Find: Constant; expected: ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, "
        "BUMPENVMAT00, BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, "
        "TEXCOORDINDEX, TEXTURETRANSFORMFLAGS.",
        "Error: Find World; Expected: PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, "
        "TEXTURE6, TEXTURE7, VIEW\n",
        "Transformation value must be variable\n",
        "Error: Find: 1; expected: TRUE or FALSE.",
        "Error: Find: ScissorTestEnable; expected: " + std::string("ALPHABLENDENABLE, ALPHAFUNC, ALPHAREF, "
                                                                   "ALPHATESTENABLE, AMBIENT, AMBIENTMATERIALSOURCE, "),
        "Error: Find: Repeat; expected: BORDER, CLAMP, MIRROR, MIRRORONCE, WRAP.",
    };
    ASSERT_EQ(expected.size(), m_Messages.size());
    // Only the beginning is compared, because the expected text for ScissorTestEnable stops after
    // the first few names of the list.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(0u, m_Messages[i].find(expected[i])) << m_Messages[i];
    const Pass& pass = OnlyPass();
    EXPECT_TRUE(pass.GetTextures().empty());
    EXPECT_TRUE(pass.GetTransforms().empty());
    EXPECT_TRUE(pass.GetRenderStates().empty());
    EXPECT_TRUE(pass.GetSamplerStates().empty());
}

TEST_F(EffectParserTest, ElementsWithoutRequiredAttributesAreSkippedWithAMessage)
{
    // Two kinds of reports appear for a missing attribute. The state elements name the attribute
    // that is not there, while constants, registers and Match treat it as an empty value, which
    // explains the gap after "Find" in their messages. The VertexShader has no Code, which brings
    // no message of its own and does not drop the technique.
    ASSERT_TRUE(Read(OnePass("<Stage><TextureStageState State=\"ColorOp\"/><Texture/><SamplerState Value=\"Wrap\"/>"
                             "</Stage><Transform Value=\"Variable:View\"/>"
                             "<VertexShaderConstant Value=\"Variable:World\"/>"
                             "<PixelShaderConstant Type=\"Float4\"/>"
                             "<VertexShader><Declaration><Stream><Register Number=\"0\" Semantics=\"Position\"/>"
                             "</Stream></Declaration><Match/></VertexShader>")));
    EXPECT_EQ(Messages({"Error: TextureStageState without Value attribute.", "Error: Texture without Value attribute.",
                        "Error: SamplerState without State attribute.", "Error: Transform without State attribute.",
                        "Error in VertexShaderConstant->Type: Find ; Expected \"Matrix\", \"Float4\", "
                        "\"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"\n",
                        "Error in PixelShaderConstant->Value: Find ; Expected variable or vector\n",
                        "Error in Declaration->Stream->Register->Type: Find ; Expected one of: COLOR, FLOAT1, "
                        "FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4\n",
                        "Expected variable in 'Value' attribute\n"}),
              m_Messages);
    const Pass& pass = OnlyPass();
    EXPECT_TRUE(pass.GetTextureStageStates().empty());
    EXPECT_TRUE(pass.GetTextures().empty());
    EXPECT_TRUE(pass.GetVertexShaderConstants().empty());
    EXPECT_TRUE(pass.GetPixelShaderConstants().empty());
}

TEST_F(EffectParserTest, EffectElementsConditionsAndDocuments)
{
    // Two Effect roots fill one effect; the later name wins.
    ASSERT_TRUE(Read("<Effect><Name>First</Name><Condition><Texture>Diffuse</Texture><Texture Type=\"L\"/>"
                     "<Texture Type=\"Light\">Light</Texture></Condition></Effect>"
                     "<Effect><Name>Second</Name></Effect>"));
    EXPECT_EQ("Second", m_pEffect->GetName());
    ASSERT_EQ(2u, m_pEffect->GetConditionTextures().size()) << "a Texture without text is skipped";
    EXPECT_EQ("", m_pEffect->GetConditionTextures()[0].second);
    EXPECT_EQ("Light", m_pEffect->GetConditionTextures()[1].second);

    // A root other than Effect makes Parse return false without any message, unlike a text that is
    // not well formed. A caller cannot tell the two apart by the result alone.
    EXPECT_FALSE(Read("<Material><Name>Other</Name></Material>"));
    EXPECT_TRUE(m_Messages.empty());

    // A broken document is refused as a whole, with a message; the effect stays as it was.
    EXPECT_FALSE(Read("<Effect><Name>Broken</Name><Technique></Effect>"));
    ASSERT_EQ(1u, m_Messages.size());
    EXPECT_EQ(0u, m_Messages[0].find("Error: effect description not read: ")) << m_Messages[0];
    EXPECT_EQ("", m_pEffect->GetName());
    // An empty text counts as a document that cannot be read, so it gives a message too.
    EXPECT_FALSE(Read(""));
    EXPECT_EQ(1u, m_Messages.size());
}

TEST_F(EffectParserTest, ShaderConstantsTakeTheirRegistersAndKinds)
{
    // A constant without a Register attribute takes the next free register, and the counter moves
    // on by the size of the constant. The two matrices take 0 to 3 and 4 to 7, and the vector
    // takes 8. Bones sets the counter to 10 and needs 5 * 3 = 15 registers, so Lights starts at 25
    // and the next matrix at 29.
    ASSERT_TRUE(Read(OnePass(
        "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:ViewProjectionMatrix\"/>"
        "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldMatrix\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"(1, 2, 3, 4)\"/>"
        "<VertexShaderConstant Register=\"10\" Type=\"MatrixArray4x3\" ArraySize=\"5\" Value=\"Variable:Bones\"/>"
        "<VertexShaderConstant Type=\"float4\" ArraySize=\"4\" Value=\"Variable:Lights\" Params=\"L\" ParamZ=\"Z\"/>"
        "<VertexShaderConstant Type=\"Matrix\" Value=\"(1,2,3,4)\"/>"
        "<VertexShaderConstant Type=\"Float3\" Value=\"Variable:Bad\"/>"
        "<VertexShaderConstant Register=\"c5\" Type=\"Float4\" Value=\"Variable:Bad\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:AfterBad\"/>"
        "<PixelShaderConstant Type=\"MatrixArray\" ArraySize=\"2\" Value=\"Variable:Palette\"/>"
        "<PixelShaderConstant Type=\"Float4Array\" Value=\"red\"/>"
        "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Tint\"/>")));
    const std::vector<Pass::ConstantEntry>& vertex = OnlyPass().GetVertexShaderConstants();
    const struct
    {
        DWORD reg;
        Pass::ConstantType type;
        const char* name;
    } expectedVertex[] = {
        {0, Pass::Matrix, "ViewProjectionMatrix"},   {4, Pass::Matrix, "WorldMatrix"},
        {8, Pass::Float4, "LocalVertexShaderConstant"}, {10, Pass::MatrixArray4x3, "Bones"},
        {25, Pass::Float4, "Lights"},                {29, Pass::Matrix, "LocalVertexShaderConstant"},
        {0, Pass::Float4, "AfterBad"},
    };
    ASSERT_EQ(sizeof(expectedVertex) / sizeof(expectedVertex[0]), vertex.size());
    for (size_t i = 0; i < vertex.size(); ++i)
    {
        EXPECT_EQ(expectedVertex[i].reg, vertex[i].dwRegister) << i;
        EXPECT_EQ(expectedVertex[i].type, vertex[i].Type) << i;
        EXPECT_EQ(expectedVertex[i].name, vertex[i].pVariable->GetName()) << i;
    }
    EXPECT_EQ(D3DXVECTOR4(1, 2, 3, 4), *vertex[2].pVariable->GetVector());
    EXPECT_EQ(D3DXVECTOR4(1, 2, 3, 4), *vertex[5].pVariable->GetVector());
    const Technique& technique = OnlyTechnique();
    const EffectVariablePtr& bones = technique.GetVariables().at("Bones").m_pVariable;
    EXPECT_EQ(EffectVariable::TVVectorArray, bones->GetType());
    EXPECT_EQ(15u, bones->GetArraySize()) << "three rows a matrix";
    EXPECT_EQ(4u, technique.GetVariables().at("Lights").m_pVariable->GetArraySize());
    // Params gives the default for the parameters and ParamZ replaces the one at index 2, so the
    // others stay at L.
    const std::string* params = technique.GetVariables().at("Lights").m_Params;
    EXPECT_EQ("L", params[0]);
    EXPECT_EQ("Z", params[2]);
    EXPECT_EQ("L", params[3]);
    EXPECT_EQ(EffectVariable::TVMatrixArray, technique.GetVariables().at("Palette").m_pVariable->GetType());

    const std::vector<Pass::ConstantEntry>& pixel = OnlyPass().GetPixelShaderConstants();
    ASSERT_EQ(2u, pixel.size());
    // Pixel shader constants have a counter of their own. Palette takes 2 * 4 = 8 registers from 0
    // to 7, the refused literal moves the counter from 8 to 9, and Tint gets 9.
    EXPECT_EQ(9u, pixel[1].dwRegister) << "a skipped literal still moved the counter";
    EXPECT_EQ(Messages({"Error in VertexShaderConstant->Type: Find Float3; Expected \"Matrix\", \"Float4\", "
                        "\"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"\n",
                        "Error in VertexShaderConstant->Register: Find c5; Expected Integer\n",
                        "Error in PixelShaderConstant->Value: Find red; Expected variable or vector\n"}),
              m_Messages);
}

TEST_F(EffectParserTest, HlslHeadersDeclareThePassesConstantsAndTextures)
{
    // The headers are made from what the parser keeps after Parse, so this test needs its own
    // parser; the one inside Read is gone when Read returns.
    EffectParser parser;
    Effect effect;
    const std::string text = OnePass(
        "<Stage><Texture Value=\"Variable:Diffuse\"/></Stage><Stage><Texture Value=\"Variable:Light\"/></Stage>"
        "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldMatrix\"/>"
        "<VertexShaderConstant Type=\"MatrixArray4x3\" ArraySize=\"5\" Value=\"Variable:Bones\"/>"
        "<VertexShaderConstant Type=\"Float4\" ArraySize=\"4\" Value=\"Variable:Lights\"/>"
        "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"3\" Value=\"Variable:Rows\"/>"
        "<VertexShaderConstant Type=\"MatrixArray\" ArraySize=\"2\" Value=\"Variable:Palette\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"(0, 0, 0, 1)\"/>"
        "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:EyePosition\"/>"
        "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:DepthFactor\"/>");
    ASSERT_TRUE(parser.Parse(text.data(), text.size(), &effect));
    // The registers follow the sizes: 4 for WorldMatrix, 15 for Bones, 4 for Lights and 3 for
    // Rows, which puts Palette at 4 + 15 + 4 + 3 = 26. Lights has no array brackets since its type
    // is Float4, though it takes 4 registers. The literal vector at the end has no variable to
    // name and is left out.
    EXPECT_EQ("float4x4 WorldMatrix : register(c0);\n"
              "float4x3 Bones[5] : register(c4);\n"
              "float4 Lights : register(c19);\n"
              "float4 Rows[3] : register(c23);\n"
              "float4x4 Palette[2] : register(c26);\n"
              "code",
              parser.MakeVertexShaderHeader("code"));
    // A sampler register is the index of the Stage that holds the texture. An empty line divides
    // the samplers from the constants, which count from c0 again.
    EXPECT_EQ("sampler Diffuse : register(s0);\n"
              "sampler Light : register(s1);\n"
              "\n"
              "float4 EyePosition : register(c0);\n"
              "float4 DepthFactor : register(c1);\n"
              "main",
              parser.MakePixelShaderHeader("main"));
}

TEST_F(EffectParserTest, AssembledShadersAreCreatedWithTheirDeclarationAndLinked)
{
    // The links in technique B refer to names given in technique A, so shader names hold across
    // the techniques of one description. A link to an unknown name adds a message but no shader,
    // and its technique stays.
    ASSERT_TRUE(Read(Description(
        "<Technique><Name>A</Name><Pass>" + VertexShader(" Name=\"BumpVS\"") + PixelShader(" Name=\"BumpPS\"") +
        "</Pass></Technique>"
        "<Technique><Name>B</Name><Pass><VertexShader Link=\"BumpVS\"/><PixelShader Link=\"BumpPS\"/>"
        "<PixelShader Link=\"Missing\"/></Pass></Technique>")));
    ASSERT_EQ(2, m_pEffect->GetTechniqueCount());
    const Pass& first = *m_pEffect->GetTechnique(0)->GetPass(0);
    const Pass& linked = *m_pEffect->GetTechnique(1)->GetPass(0);
    ASSERT_EQ(1u, first.GetVertexShaders().size());
    ASSERT_EQ(1u, linked.GetVertexShaders().size());
    EXPECT_NE(nullptr, first.GetVertexShaders()[0].pShader);
    // A link shares the shader and declaration already created and does not create them again.
    EXPECT_EQ(first.GetVertexShaders()[0].pShader, linked.GetVertexShaders()[0].pShader);
    EXPECT_EQ(first.GetVertexShaders()[0].pDeclaration, linked.GetVertexShaders()[0].pDeclaration);
    ASSERT_EQ(1u, linked.GetPixelShaders().size());
    EXPECT_EQ(first.GetPixelShaders()[0].pShader, linked.GetPixelShaders()[0].pShader);
    EXPECT_TRUE(linked.HasStreamSemantic(Pass::StreamTexCoord)) << "a link brings its semantics";
    EXPECT_EQ(Messages({"Can't find link to pixel shader Missing\n"}), m_Messages);

    const std::vector<D3DVERTEXELEMENT9> elements = DeclarationElements(first.GetVertexShaders()[0].pDeclaration);
    ASSERT_EQ(3u, elements.size());
    EXPECT_EQ(D3DDECLTYPE_FLOAT2, elements[1].Type);
    EXPECT_EQ(12, elements[1].Offset);
    EXPECT_EQ(D3DDECLUSAGE_TEXCOORD, elements[1].Usage);
    // Stream 0xFF is the end marker with which Direct3D closes a vertex declaration.
    EXPECT_EQ(0xFF, elements[2].Stream);
}

TEST_F(EffectParserTest, DeclarationsLayOutStreamsAndCountUsages)
{
    // Three registers of the first stream are refused: one without Semantics, one without Number
    // and one of an unknown type. The others still make up a valid declaration, so the shader is
    // created.
    ASSERT_TRUE(Read(OnePass(
        "<VertexShader><Declaration>"
        "<Stream><Register Type=\"Float3\" Number=\"0\" Semantics=\"Position\"/>"
        "<Register Type=\"Float3\" Number=\"1\" Semantics=\"Texcoord\"/>"
        "<Register Type=\"Float3\" Number=\"2\" Semantics=\"Texcoord\"/>"
        "<Register Type=\"Float3\" Number=\"3\"/>"
        "<Register Type=\"Float3\" Semantics=\"Normal\"/>"
        "<Register Type=\"Half2\" Number=\"4\" Semantics=\"Normal\"/></Stream>"
        "<Stream><Register Type=\"Float4\" Number=\"5\" Semantics=\"Tangent\"/>"
        "<Register Type=\"Float3\" Number=\"6\" Semantics=\"Normal\"/></Stream>"
        "</Declaration><Code><![CDATA[vs_1_1\ndcl_position v0\nmov oPos, v0\n]]></Code></VertexShader>")));
    EXPECT_EQ(Messages({"Error in Declaration->Stream->Register->Semantics: empty value\n",
                        "Error in Declaration->Stream->Register->Number: Find ; Expected Integer\n",
                        "Error in Declaration->Stream->Register->Type: Find Half2; Expected one of: COLOR, FLOAT1, "
                        "FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4\n"}),
              m_Messages);
    const Pass& pass = OnlyPass();
    ASSERT_EQ(1u, pass.GetVertexShaders().size());
    const std::vector<D3DVERTEXELEMENT9> elements = DeclarationElements(pass.GetVertexShaders()[0].pDeclaration);
    const struct
    {
        WORD stream, offset;
        BYTE usage, usageIndex;
    } expected[] = {
        {0, 0, D3DDECLUSAGE_POSITION, 0}, {0, 12, D3DDECLUSAGE_TEXCOORD, 0}, {0, 24, D3DDECLUSAGE_TEXCOORD, 1},
        {1, 0, D3DDECLUSAGE_TANGENT, 0},  {1, 16, D3DDECLUSAGE_NORMAL, 1},
    };
    // The additional entry is the end marker, which the loop below leaves out.
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]) + 1, elements.size());
    for (size_t i = 0; i < elements.size() - 1; ++i)
    {
        EXPECT_EQ(expected[i].stream, elements[i].Stream) << i;
        EXPECT_EQ(expected[i].offset, elements[i].Offset) << i;
        EXPECT_EQ(expected[i].usage, elements[i].Usage) << i;
        EXPECT_EQ(expected[i].usageIndex, elements[i].UsageIndex) << "the refused Normal was counted too, " << i;
    }
    // The usage in the declaration is found without regard to case, but the stream semantics of
    // the pass need the exact spelling. That is why Texcoord gives a TEXCOORD element above and
    // yet no StreamTexCoord here.
    EXPECT_TRUE(pass.HasStreamSemantic(Pass::StreamPosition)) << "Texcoord is not TexCoord";
    EXPECT_FALSE(pass.HasStreamSemantic(Pass::StreamTexCoord));
    EXPECT_TRUE(pass.NeedsTangentStream());
}

TEST_F(EffectParserTest, MatchElementsMakeAlternativeShaders)
{
    // The six shaders all stay in the pass, whatever their Match says; a faulty Match only leaves
    // its shader without a variable or with the value 0.
    ASSERT_TRUE(Read(OnePass(
        PixelShader("", "", "<Match Value=\"Variable:Early\" Equal=\"1\"/>") +
        PixelShader("", "<Match Value=\"Variable:Mode\" Equal=\"3\" Default=\"3\"/>") +
        PixelShader("", "<Match Value=\"Variable:Mode\" Equal=\"4\"/>") +
        PixelShader("", "<Match Value=\"Variable:Mode\" Equal=\"5\" Default=\"-1\"/>") +
        PixelShader("", "<Match Value=\"Mode\" Equal=\"6\"/>") +
        PixelShader("", "<Match Value=\"Variable:Other\" Equal=\"many\"/>"))));
    const std::vector<Pass::PixelShaderEntry>& shaders = OnlyPass().GetPixelShaders();
    ASSERT_EQ(6u, shaders.size());
    EXPECT_EQ(nullptr, shaders[0].pMatchVariable) << "a Match after the Code governs nothing";
    const EffectVariablePtr& mode = OnlyTechnique().GetVariables().at("Mode").m_pVariable;
    // The shaders at index 1 to 3 were given Equal 3, 4 and 5, which is 2 + i. They share one
    // variable, so its value chooses among them.
    for (size_t i = 1; i <= 3; ++i)
    {
        EXPECT_EQ(mode, shaders[i].pMatchVariable);
        EXPECT_EQ(static_cast<DWORD>(2 + i), shaders[i].dwMatchValue);
    }
    EXPECT_EQ(EffectVariable::TVDWORD, mode->GetType());
    EXPECT_EQ(3u, *mode->GetDWORD()) << "the default of the first Match, not changed by -1";
    EXPECT_EQ(nullptr, shaders[4].pMatchVariable);
    EXPECT_EQ(OnlyTechnique().GetVariables().at("Other").m_pVariable, shaders[5].pMatchVariable)
        << "a Match without Equal still names its variable";
    EXPECT_EQ(0u, shaders[5].dwMatchValue);
    EXPECT_EQ(Messages({"Expected variable in 'Value' attribute\n", "Expected integer in 'Equal' attribute\n"}),
              m_Messages);
}

TEST_F(EffectParserTest, ShaderThatCannotBeCreatedDropsItsTechnique)
{
    // The three calls fail one at a time. Each one drops the technique Shaded with a single
    // message, even when the vertex shader was already created and only the pixel shader fails.
    const struct
    {
        const char* failingCall;
        const char* message;
    } cases[] = {
        {"CreateVertexDeclaration", "Effect Test: Failed to create vertex declaration: D3DERR_OUTOFVIDEOMEMORY\n"},
        {"CreateVertexShader", "Effect Test: Failed to create vertex shader: D3DERR_OUTOFVIDEOMEMORY\n"},
        {"CreatePixelShader", "Effect Test: Failed to create pixel shader: D3DERR_OUTOFVIDEOMEMORY\n"},
    };
    for (const auto& c : cases)
    {
        m_pDevice->m_pFake->Fail(c.failingCall, D3DERR_OUTOFVIDEOMEMORY);
        ASSERT_TRUE(Read(Description("<Technique><Name>Shaded</Name><Pass>" + VertexShader() + PixelShader() +
                                     "</Pass></Technique>"
                                     "<Technique><Name>Fixed</Name><Pass/></Technique>")));
        // Healed directly after reading, so that the next case fails only at its own call.
        m_pDevice->m_pFake->Heal(c.failingCall);
        ASSERT_EQ(1, m_pEffect->GetTechniqueCount()) << c.failingCall;
        EXPECT_EQ("Fixed", m_pEffect->GetTechnique(0)->GetName()) << "reading went on after the dropped technique";
        EXPECT_EQ(Messages({c.message}), m_Messages);
    }

    // A vertex shader before any declaration of the text has nothing to declare.
    ASSERT_TRUE(Read(OnePass("<VertexShader><Code><![CDATA[" + std::string(VERTEX_SHADER_ASM) +
                             "]]></Code></VertexShader>")));
    EXPECT_EQ(0, m_pEffect->GetTechniqueCount());
    EXPECT_EQ(Messages({"Effect Test: Failed to create vertex declaration: D3DERR_INVALIDCALL\n"}), m_Messages);
}

TEST_F(EffectParserTest, ShaderThatDoesNotBuildKeepsItsTechnique)
{
    // A shader whose code does not compile or assemble is left out, and its technique stays
    // without it. That differs from a shader the device refuses to create, which costs the whole
    // technique. The first vertex shader is valid and shows that the pass goes on.
    ASSERT_TRUE(Read(OnePass(
        VertexShader("", "") +
        "<VertexShader><Code Type=\"HLSL\"><![CDATA[float4 main(float4 p : POSITION) : POSITION { return p +; }]]>"
        "</Code></VertexShader>"
        "<PixelShader><Code><![CDATA[ps_2_0\ndcl t0\nbogus r0, t0\n]]></Code></PixelShader>")));
    const Pass& pass = OnlyPass();
    EXPECT_EQ(1u, pass.GetVertexShaders().size()) << "only the shader that built";
    EXPECT_TRUE(pass.GetPixelShaders().empty());
    ASSERT_EQ(2u, m_Messages.size());
    EXPECT_EQ(0u, m_Messages[0].find("Error in vertex shader: ")) << m_Messages[0];
    // The length shows that more than the fixed prefix was written.
    EXPECT_GT(m_Messages[0].size(), std::string("Error in vertex shader: \n").size()) << "the compiler's text";
    EXPECT_EQ(0u, m_Messages[1].find("Error in pixel shader: \n")) << m_Messages[1];
}

TEST_F(EffectParserTest, HlslShaderCompilesWithTheGeneratedHeader)
{
    // Arithmetic that Wine's compiler manages: the constant is used by its name.
    ASSERT_TRUE(Read(OnePass("<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Offset\"/>"
                             "<VertexShader>" + PositionDeclaration() +
                             "<Code Type=\"hlsl\"><![CDATA[float4 main(float4 p : POSITION) : POSITION "
                             "{ return p + Offset; }]]></Code></VertexShader>")));
    // The message is only evaluated when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
    ASSERT_EQ(1u, OnlyPass().GetVertexShaders().size());
    EXPECT_NE(nullptr, OnlyPass().GetVertexShaders()[0].pShader);
}

TEST(AnnotateCompileErrorsTest, ShowsTheNamedLineAndAColumnCaret)
{
    const std::string source = "ps_2_0\r\ndcl t0\r\nbogus r0, t0\r\nmov oC0, r0";
    const struct
    {
        const char* errors;
        std::string annotated;
    } cases[] = {
        {"memory(3,1): error X5200: unknown instruction", "memory(3,1): error X5200: unknown instruction\n"
                                                          "bogus r0, t0\n"
                                                          " ^\n"},
        {"shader.asm(4,9): error: bad register\r\nwarning without a place\n(2,0): note",
         "shader.asm(4,9): error: bad register\nmov oC0, r0\n         ^\n(2,0): note\ndcl t0\n^\n"},
        {"a(1,1): b(2,3): last place counts", "a(1,1): b(2,3): last place counts\ndcl t0\n   ^\n"},
        {"memory(0,4): line zero", "memory(0,4): line zero\n"},
        {"memory(5,1): past the end", "memory(5,1): past the end\n"},
        {"memory(3,x): no column\nmemory(3,1) no colon\n(,1): no line", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.annotated, AnnotateCompileErrors(source, c.errors)) << c.errors;
}
