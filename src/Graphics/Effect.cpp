/*
 * Keeps an effect as a list of techniques plus the texture names of its condition, and picks the
 * first technique the device accepts. A plain effect is read straight from XML. A meta effect
 * keeps its text: SetMetaText reads only the name and condition, and the techniques appear once
 * MakeMetaEffectWithoutStaticVariables has updated the text with Lua variables and CompileMetaText
 * has parsed the output. Until then FindValidTechnique has no technique to try.
 */
#include <Engine/Graphics/Effect.h>

#include "EffectParser.h"
#include "TrialStateSaver.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/LogFile.h>

#include <tinyxml.h>

#include <algorithm>

namespace
{
// What FindValidTechnique gives when nothing validates: no passes, draws nothing.
Technique& EmptyTechnique()
{
    // One object shared by every effect that finds nothing, so a change made through the returned
    // reference shows in all of them.
    static Technique s_Empty;
    return s_Empty;
}

// The header is itself the format string and must hold exactly one %s, which takes the name.
void LogMessages(const char* header, const std::string& name, const EffectParser& parser)
{
    if (parser.GetMessages().empty())
        return;
    LogPrintf(g_Log, header, name.c_str());
    // Messages go in as arguments, so a percent sign inside one is printed as it stands.
    for (const std::string& message : parser.GetMessages())
        LogPrintf(g_Log, "%s\n", message.c_str());
}

// The first "<name>...</name>" from position on whose closing tag stands on the line of
// its opening tag, as the lazy expression "(<name>)(.*?)(</name>)" finds it ("." stops
// at line breaks). Searched by hand: the text can be long, and the library's matcher
// recurses per character.
bool FindOneLineBlock(const std::string& text, const std::string& name, size_t from, size_t& begin, size_t& end)
{
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    // With "<Name>", a line break and "<Name>A</Name>", the tag at 0 fails because the break at 6
    // comes before the closing tag. The search goes on from 1, finds the tag at 7 and gives begin
    // 7, end 21, one past the block. On failure begin and end keep their values.
    for (size_t position = from;;)
    {
        const size_t start = text.find(open, position);
        if (start == std::string::npos)
            return false;
        const size_t inner = start + open.size();
        const size_t closing = text.find(close, inner);
        const size_t lineBreak = text.find_first_of("\r\n", inner);
        if (closing != std::string::npos && (lineBreak == std::string::npos || closing < lineBreak))
        {
            begin = start;
            end = closing + close.size();
            return true;
        }
        position = start + 1;
    }
}
}

Effect& Effect::operator=(const Effect& other)
{
    if (this == &other)
        return *this;
    // Techniques are assigned in place as far as both lists reach, then the rest is dropped or
    // appended. Going from 3 to 5 assigns three and adds two; going from 5 to 3 assigns three and
    // pops two.
    const size_t common = std::min(m_Techniques.size(), other.m_Techniques.size());
    for (size_t i = 0; i < common; ++i)
        m_Techniques[i] = other.m_Techniques[i];
    while (m_Techniques.size() > other.m_Techniques.size())
        m_Techniques.pop_back();
    for (size_t i = common; i < other.m_Techniques.size(); ++i)
        m_Techniques.push_back(other.m_Techniques[i]);
    m_Name = other.m_Name;
    m_ConditionTextures = other.m_ConditionTextures;
    m_MetaText = other.m_MetaText;
    m_bMeta = other.m_bMeta;
    m_bCompiled = other.m_bCompiled;
    m_FileName = other.m_FileName;
    return *this;
}

void Effect::AddTechnique(const Technique& technique)
{
    // The stored copy gets the name the effect has now. A later change of m_Name does not reach it
    // from here.
    m_Techniques.push_back(technique);
    m_Techniques.back().SetEffectName(m_Name);
}

Technique* Effect::GetTechnique(int index)
{
    if (index < 0 || index >= GetTechniqueCount())
        return nullptr;
    // Points into m_Techniques, so it must not be kept across a change of the list.
    return &m_Techniques[index];
}

const Technique* Effect::GetTechnique(int index) const
{
    if (index < 0 || index >= GetTechniqueCount())
        return nullptr;
    return &m_Techniques[index];
}

void Effect::AddConditionTexture(const std::string& name, const char* type)
{
    // A null type is stored as an empty string, since std::string cannot be built from null.
    m_ConditionTextures.emplace_back(name, type ? type : "");
}

void Effect::GetConditionTextureNames(std::vector<std::string>& names) const
{
    // Appends to what the caller's list already holds.
    for (const auto& texture : m_ConditionTextures)
        names.push_back(texture.first);
}

// Order does not matter: the condition A, B matches B, A but neither A alone nor A, C. An effect
// without condition textures matches only an empty list.
bool Effect::MatchesConditionTextures(const std::vector<std::string>& names) const
{
    if (names.size() != m_ConditionTextures.size())
        return false;
    for (const auto& texture : m_ConditionTextures)
        if (std::find(names.begin(), names.end(), texture.first) == names.end())
            return false;
    return true;
}

Technique* Effect::FindValidTechnique()
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // The choice can happen in the middle of someone else's draw (a depth pass that drew the
    // mesh without its material, after binding shaders of its own): the trial must leave the
    // device as it found it.
    CTrialStateSaver saver(cache);
    for (Technique& technique : m_Techniques)
    {
        // A technique without passes has nothing to validate and is taken at once, so one placed
        // early hides those after it.
        if (technique.GetPassCount() == 0)
            return &technique;
        bool bValid = true;
        // The first pass that fails ends the trial of this technique. Techniques are tried in list
        // order, so that order is the order of preference.
        for (int pass = 0; pass < technique.GetPassCount() && bValid; ++pass)
        {
            cache.PushStates();
            technique.ApplyPass(pass);
            IDirect3DDevice9* pDevice = cache.GetDevice();
            DWORD passes = 0;
            // ValidateDevice judges the states currently set, so the pass must be applied before
            // it and undone after it. Without a device each pass counts as failed.
            bValid = pDevice && SUCCEEDED(pDevice->ValidateDevice(&passes));
            cache.PopStates();
            saver.Restore();
        }
        if (bValid)
            return &technique;
    }
    LogPrintf(g_Log, "Error: Can't find valid technique in effect %s\n", m_Name.c_str());
    return &EmptyTechnique();
}

bool Effect::LoadFromFile(const char* path)
{
    TiXmlDocument document(path ? path : "");
    const bool bLoaded = document.LoadFile(TIXML_DEFAULT_ENCODING);
    EffectParser parser;
    // Reading goes on even when loading failed, so the parser's messages still reach the log. The
    // result is true only if both steps succeed.
    const bool bRead = parser.ReadDocument(document, this);
    LogMessages("Messages on load effect file %s:\n", path ? path : "", parser);
    return bLoaded && bRead;
}

bool Effect::SetMetaText(const char* text, size_t length)
{
    m_MetaText.SetText(text, length);
    m_MetaText.Split();
    // False tells the caller that this is a plain effect to parse directly. Name, techniques and
    // condition are then left alone.
    if (!m_MetaText.HasBlocks())
        return false;
    m_Name.clear();
    m_Techniques.clear();
    m_ConditionTextures.clear();
    m_bMeta = true;
    ReadMetaBlock("Name");
    ReadMetaBlock("Condition");
    return true;
}

void Effect::ReadMetaBlock(const std::string& blockName)
{
    const std::string& text = m_MetaText.GetText();
    size_t begin = 0, end = 0;
    // A block that is absent or spread over several lines is passed over, and the effect keeps
    // what it has.
    if (!FindOneLineBlock(text, blockName, 0, begin, end))
        return;
    // Only the cut-out block is parsed, because the whole text need not be XML before its Lua
    // blocks are expanded.
    TiXmlDocument document;
    document.Parse(text.substr(begin, end - begin).c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    const TiXmlElement* pRoot = document.Error() ? nullptr : document.RootElement();
    if (blockName == "Name")
        m_Name = EffectParser::GetElementText(pRoot);
    else if (blockName == "Condition")
    {
        EffectParser parser;
        parser.SetTargetEffect(this);
        parser.ReadCondition(pRoot);
    }
    else
        LogPrintf(g_Log, "Error: unknown block name '%s' in meta effect \n", blockName.c_str());

    size_t secondBegin = 0, secondEnd = 0;
    // The search resumes behind the first block. A second condition is logged but not read.
    if (blockName == "Condition" && FindOneLineBlock(text, blockName, end, secondBegin, secondEnd))
        LogPrintf(g_Log, "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::CompileMetaText()
{
    // Emptied first, so nothing from SetMetaText or an earlier compile stays beside the new
    // result.
    m_ConditionTextures.clear();
    m_Techniques.clear();
    // A text whose blocks failed is not read at all: half an effect is no effect. The
    // block errors are in the log already.
    if (!m_MetaText.HasFailedBlocks())
    {
        EffectParser parser;
        const std::string& output = m_MetaText.GetOutput();
        parser.Parse(output.c_str(), output.size(), this);
        LogMessages("Messages on load meta effect %s:\n", m_Name, parser);
    }
    // Set after a failure too, so a broken text is not compiled again on each call, only after
    // ResetCompiled.
    m_bCompiled = true;
}

void MakeMetaEffectWithoutStaticVariables(Effect* pEffect, const LuaVariableMap* pVariables)
{
    if (!pEffect || !pEffect->IsMeta())
        return;
    CLuaMetaText& metaText = pEffect->GetMetaText();
    // While the text counts as updated, pVariables is not looked at, so new values take effect
    // only once IsUpdated gives false.
    if (!metaText.IsUpdated())
    {
        pEffect->ResetCompiled();
        const LuaVariableMap empty;
        // Variables reported as unknown are only logged; the compile below still runs.
        const std::set<std::string>& unknown = metaText.Update(pVariables ? *pVariables : empty);
        if (!unknown.empty())
            LogPrintf(g_Log, "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!pEffect->IsCompiled())
        pEffect->CompileMetaText();
}
