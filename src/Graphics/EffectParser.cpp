/*
 * Walks an XML effect description and fills the caller's Effect with its name, condition textures
 * and techniques. Parse loads the text, ReadDocument refuses a broken one, and the element readers
 * call each other from the root down to the single states. The technique and the pass under
 * construction live in members: each is cleared when its element starts and handed on only when
 * its end is reached. Element order matters, because a shader is built from what its pass has
 * collected so far.
 */
#include "EffectParser.h"

#include "EffectKeywords.h"
#include "EffectParserText.h"

#include <tinyxml.h>

EffectParser::EffectParser() = default;

EffectParser::~EffectParser()
{
    for (auto& entry : m_NamedVertexShaders)
    {
        if (entry.second.pShader)
            entry.second.pShader->Release();
        if (entry.second.pDeclaration)
            entry.second.pDeclaration->Release();
    }
    for (auto& entry : m_NamedPixelShaders)
        if (entry.second)
            entry.second->Release();
}

bool EffectParser::Parse(const char* text, size_t length, Effect* pEffect)
{
    m_Messages.clear();
    // The XML reader wants a zero-terminated string, which the caller need not supply, hence the
    // copy. Null text or length 0 gives an empty string, which the reader reports as an error.
    const std::string copy(text && length ? text : "", text ? length : 0);
    TiXmlDocument document;
    document.Parse(copy.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return ReadDocument(document, pEffect);
}

bool EffectParser::ReadDocument(const TiXmlDocument& document, Effect* pEffect)
{
    m_pEffect = pEffect;
    if (document.Error())
    {
        // A broken document is refused as a whole: what the XML reader kept of it is
        // not a description anyone wrote.
        m_Messages.clear();
        AddMessage(FormatText("Error: effect description not read: %s (line %i, column %i)\n",
                              document.ErrorDesc(), document.ErrorRow(), document.ErrorCol()));
        return false;
    }
    // ReadEffect and ReadTechnique use m_pEffect without a test and count on this one.
    if (!m_pEffect)
        return false;
    return ReadRoot(document);
}

// TinyXML accepts several elements at the top level, so each one called Effect is read, all into
// the same object. The result stays true even when techniques were dropped.
bool EffectParser::ReadRoot(const TiXmlDocument& document)
{
    m_Messages.clear();
    bool bRead = false;
    for (const TiXmlElement* pChild = document.FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
        if (ElementIs(pChild, "Effect"))
        {
            ReadEffect(pChild);
            bRead = true;
        }
    return bRead;
}

std::string EffectParser::GetElementText(const TiXmlElement* pElement)
{
    const TiXmlNode* pFirst = pElement ? pElement->FirstChild() : nullptr;
    if (pFirst && pFirst->ToText())
        return pFirst->Value();
    return std::string();
}

// Children are handled in document order, so Name belongs before the techniques: ReadTechnique
// copies the effect's name as it stands at that moment. Unknown elements are passed over without a
// message.
void EffectParser::ReadEffect(const TiXmlElement* pElement)
{
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (ElementIs(pChild, "Name"))
            m_pEffect->SetName(GetElementText(pChild));
        else if (ElementIs(pChild, "Condition"))
            ReadCondition(pChild);
        else if (ElementIs(pChild, "Technique"))
            ReadTechnique(pChild);
    }
}

void EffectParser::ReadCondition(const TiXmlElement* pElement)
{
    if (!pElement || !m_pEffect)
        return;
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        const TiXmlNode* pFirst = pChild->FirstChild();
        if (!ElementIs(pChild, "Texture") || !pFirst || !pFirst->ToText())
            continue;
        const char* type = pChild->Attribute("Type");
        m_pEffect->AddConditionTexture(pFirst->Value(), type ? type : "");
    }
}

// Builds into m_Technique and adds it as the last step, so a technique is taken whole or not at
// all; a Disabled child drops it even after complete passes. Shaders named before that stay in the
// parser's maps and can still be linked to.
void EffectParser::ReadTechnique(const TiXmlElement* pElement)
{
    m_Technique.Clear();
    m_Technique.SetEffectName(m_pEffect->GetName());
    m_nPassIndex = 0;
    try
    {
        for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild;
             pChild = pChild->NextSiblingElement())
        {
            if (ElementIs(pChild, "Name"))
                m_Technique.SetName(GetElementText(pChild));
            else if (ElementIs(pChild, "Pass"))
                ReadPass(pChild);
            else if (ElementIs(pChild, "Disabled"))
                return;
        }
    }
    catch (const ErrorShaderLoading&)
    {
        // The message is in the list already; the technique is not added.
        return;
    }
    m_pEffect->AddTechnique(m_Technique);
}

void EffectParser::ReadPass(const TiXmlElement* pElement)
{
    m_Pass.Clear();
    // These lists feed the HLSL headers; left filled, they would declare an earlier pass's names
    // in this one's shaders. The vertex declaration is not cleared, so a pass without one uses the
    // last one read.
    m_VertexShaderConstants.clear();
    m_PixelShaderConstants.clear();
    m_Samplers.clear();
    m_nVertexShaderRegister = 0;
    m_nPixelShaderRegister = 0;
    // A Stage is numbered by its position: the third Stage element is stage 2. A disabled one
    // still takes its number.
    DWORD stage = 0;
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (ElementIs(pChild, "Stage"))
            ReadStage(pChild, stage++);
        else if (ElementIs(pChild, "RenderState"))
            ReadRenderState(pChild);
        else if (ElementIs(pChild, "Transform"))
            ReadTransform(pChild);
        else if (ElementIs(pChild, "VertexShaderConstant"))
            ReadVertexShaderConstant(pChild);
        else if (ElementIs(pChild, "PixelShaderConstant"))
            ReadPixelShaderConstant(pChild);
        else if (ElementIs(pChild, "VertexShader"))
            ReadVertexShader(pChild);
        else if (ElementIs(pChild, "PixelShader"))
            ReadPixelShader(pChild);
        else if (ElementIs(pChild, "Disabled"))
            return;
    }
    // Disabled returns before this point, so a disabled pass is not added and the next pass gets
    // its index.
    m_Technique.AddPass(m_Pass);
    ++m_nPassIndex;
}

// Disabled only ends the reading here: what the stage set before it stays in the pass, whereas
// ReadPass and ReadTechnique discard the pass or technique.
void EffectParser::ReadStage(const TiXmlElement* pElement, DWORD stage)
{
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (ElementIs(pChild, "TextureStageState"))
            ReadTextureStageState(pChild, stage);
        else if (ElementIs(pChild, "Texture"))
            ReadTexture(pChild, stage);
        else if (ElementIs(pChild, "SamplerState"))
            ReadSamplerState(pChild, stage);
        else if (ElementIs(pChild, "Disabled"))
            return;
    }
}

const EffectVariablePtr& EffectParser::DeclareVariable(const std::string& name)
{
    // The name is tagged with the pass being read and gets four empty parameters;
    // ReadShaderConstant calls AddVariable itself because it has parameters to give.
    m_Technique.AddVariable(name, m_nPassIndex, "", "", "", "");
    return m_Technique.GetVariable(name);
}

namespace
{
// The State and Value attributes that every state element needs; a missing one skips
// the element with a message.
bool ReadStateAttributes(EffectParser& parser, const TiXmlElement* pElement, const char*& state, const char*& value)
{
    state = pElement->Attribute("State");
    value = pElement->Attribute("Value");
    const char* missing = !state ? "State" : !value ? "Value" : nullptr;
    if (missing)
        parser.AddMessage(FormatText("Error: %s without %s attribute.", pElement->Value(), missing));
    return !missing;
}

std::string FindMessage(const char* text, const std::string& expected)
{
    return FormatText("Error: Find: %s; expected: %s.", text, expected.c_str());
}
}

// Looks up the state first, because the words allowed as value depend on it. The Find functions
// signal a miss by filling expected, so the returned number counts only while that is empty.
void EffectParser::ReadTextureStageState(const TiXmlElement* pElement, DWORD stage)
{
    const char* stateText;
    const char* valueText;
    if (!ReadStateAttributes(*this, pElement, stateText, valueText))
        return;
    std::string expected;
    const DWORD state = FindTextureStageState(stateText, expected);
    if (!expected.empty())
        return AddMessage(FindMessage(stateText, expected));
    std::string name;
    // The variable is bound in place of a number; the 0 only fills the value's place.
    if (IsVariableReference(valueText, name))
        return m_Pass.AddTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), 0,
                                           DeclareVariable(name));
    const DWORD value = FindTextureStageValue(state, valueText, expected);
    if (!expected.empty())
        return AddMessage(FindMessage(valueText, expected));
    m_Pass.AddTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value, nullptr);
}

void EffectParser::ReadSamplerState(const TiXmlElement* pElement, DWORD sampler)
{
    const char* stateText;
    const char* valueText;
    if (!ReadStateAttributes(*this, pElement, stateText, valueText))
        return;
    std::string expected;
    const DWORD state = FindSamplerState(stateText, expected);
    if (!expected.empty())
        return AddMessage(FindMessage(stateText, expected));
    std::string name;
    if (IsVariableReference(valueText, name))
        return m_Pass.AddSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(state), 0, DeclareVariable(name));
    const DWORD value = FindSamplerValue(state, valueText, expected);
    if (!expected.empty())
        return AddMessage(FindMessage(valueText, expected));
    m_Pass.AddSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(state), value, nullptr);
}

void EffectParser::ReadRenderState(const TiXmlElement* pElement)
{
    const char* stateText;
    const char* valueText;
    if (!ReadStateAttributes(*this, pElement, stateText, valueText))
        return;
    std::string expected;
    const DWORD state = FindRenderState(stateText, expected);
    if (!expected.empty())
        return AddMessage(FindMessage(stateText, expected));
    std::string name;
    if (IsVariableReference(valueText, name))
        return m_Pass.AddRenderState(static_cast<D3DRENDERSTATETYPE>(state), 0, DeclareVariable(name));
    // This lookup takes the text before the state, the other way round from the texture stage and
    // sampler ones.
    const DWORD value = FindRenderStateValue(valueText, state, expected);
    if (!expected.empty())
        return AddMessage(FindMessage(valueText, expected));
    m_Pass.AddRenderState(static_cast<D3DRENDERSTATETYPE>(state), value, nullptr);
}

void EffectParser::ReadTexture(const TiXmlElement* pElement, DWORD stage)
{
    const char* valueText = pElement->Attribute("Value");
    if (!valueText)
        return AddMessage(FormatText("Error: %s without %s attribute.", pElement->Value(), "Value"));
    std::string name;
    if (!IsVariableReference(valueText, name))
        return AddMessage(FormatText("Warning: Texture value is not a variable(\"%s\").", valueText));
    m_Pass.AddTexture(stage, DeclareVariable(name));
    // MakePixelShaderHeader turns this into a declaration: Variable:Base in the second Stage gives
    // "sampler Base : register(s1);". A PixelShader placed before that Stage is built without it.
    m_Samplers.push_back({stage, name});
}

void EffectParser::ReadTransform(const TiXmlElement* pElement)
{
    const char* stateText;
    const char* valueText;
    if (!ReadStateAttributes(*this, pElement, stateText, valueText))
        return;
    std::string expected;
    const DWORD transform = FindTransform(stateText, expected);
    if (!expected.empty())
        return AddMessage(FormatText("Error: Find %s; Expected: %s\n", stateText, expected.c_str()));
    std::string name;
    if (!IsVariableReference(valueText, name))
        return AddMessage("Transformation value must be variable\n");
    m_Pass.AddTransform(static_cast<D3DTRANSFORMSTATETYPE>(transform), DeclareVariable(name));
}

bool IsVariableReference(const std::string& value, std::string& name)
{
    static const char PREFIX[] = "Variable:";
    // sizeof counts the terminating zero, 10 in all, so the prefix is 9 characters long.
    const size_t length = sizeof(PREFIX) - 1;
    // On a mismatch name keeps its old value. "variable:World" gives World, and "Variable:" alone
    // gives an empty name that still counts as a reference.
    if (value.size() < length || !EqualIgnoringCase(value.substr(0, length), PREFIX))
        return false;
    name = value.substr(length);
    return true;
}
