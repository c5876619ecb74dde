/*
 * Expands a text with embedded Lua blocks into plain text. SetText stores the source, Split cuts
 * it into literals and blocks and records their order, and Update runs the blocks and joins their
 * printed output with the literals. The blocks talk to the program through one shared host state,
 * which holds the print buffer, the variable map and the names found unknown. Split has to follow
 * SetText before Update, because Update works on the pieces and not on the text.
 */
#include <Engine/Graphics/LuaMetaText.h>

#include <Engine/Graphics/EffectLuaState.h>

#include "EffectLuaHostState.h"

#include <Engine/Utils/LogFile.h>

#include <lua.hpp>

#include <cstring>

namespace
{
// Every line feed that no carriage return precedes becomes "\r\n".
std::string WithWindowsLineEnds(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // "a\nb\r\n" becomes "a\r\nb\r\n": the second line feed already has its carriage return
        // and stays as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            result += '\r';
        result += text[i];
    }
    return result;
}
}

CLuaMetaText::CLuaMetaText() : m_OpenTag("<lua>"), m_CloseTag("</lua>") {}

void CLuaMetaText::SetText(const char* text, size_t length)
{
    // A null text counts as empty whatever length says. The pieces of an earlier Split stay until
    // Split runs again.
    m_Text.assign(text && length ? text : "", text ? length : 0);
    m_bUpdated = false;
}

void CLuaMetaText::Split()
{
    m_Literals.clear();
    m_Blocks.clear();
    m_Order.clear();
    // The tags are plain text, so a search for them finds what the lazy expression
    // "(<lua>)([\s\S]*?)(</lua>)" finds, without a matcher that recurses per character
    // over a text of shader source.
    size_t position = 0;
    for (;;)
    {
        const size_t open = m_Text.find(m_OpenTag, position);
        if (open == std::string::npos)
            break;
        const size_t codeStart = open + m_OpenTag.size();
        // Without a closing tag the loop ends, and the rest, opening tag included, becomes the
        // last literal.
        const size_t close = m_Text.find(m_CloseTag, codeStart);
        if (close == std::string::npos)
            break;
        if (open > position)
        {
            m_Literals.push_back(m_Text.substr(position, open - position));
            // Pieces are kept by index, not by pointer, since both vectors may still reallocate
            // while they grow.
            m_Order.push_back({false, static_cast<int>(m_Literals.size()) - 1});
        }
        m_Blocks.push_back({m_Text.substr(codeStart, close - codeStart), std::string()});
        m_Order.push_back({true, static_cast<int>(m_Blocks.size()) - 1});
        position = close + m_CloseTag.size();
    }
    if (position < m_Text.size())
    {
        m_Literals.push_back(m_Text.substr(position));
        m_Order.push_back({false, static_cast<int>(m_Literals.size()) - 1});
    }
}

bool CLuaMetaText::RunBlock(Block& block, int index)
{
    EffectLuaHostState& host = GetEffectLuaHostState();
    // The buffer is shared by the blocks; emptying it keeps the output of one block out of the
    // next.
    host.PrintBuffer.clear();
    host.nBlockNumber = index;

    lua_State* L = m_pLuaState ? m_pLuaState->GetState() : nullptr;
    const char* error = "no Lua state";
    bool bRan = false;
    int top = 0;
    if (L)
    {
        top = lua_gettop(L);
        // As the string load call does: the code is its own chunk name.
        if (luaL_loadbuffer(L, block.m_Code.c_str(), std::strlen(block.m_Code.c_str()), block.m_Code.c_str()) == 0 &&
            lua_pcall(L, 0, LUA_MULTRET, 0) == 0)
            bRan = true;
        else
            error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)";
    }
    if (!bRan)
    {
        LogPrintf(g_Log, "Error CLuaMetaText::Update in block:\n");
        g_Log.Write(block.m_Code);
        g_Log.Write("\n");
        LogPrintf(g_Log, "Error message: %s\n", error);
    }
    // The error text may live on the Lua stack, so the stack is cut back only after it has been
    // logged.
    if (L)
        lua_settop(L, top);
    block.m_Output = WithWindowsLineEnds(host.PrintBuffer);
    return bRan;
}

const std::set<std::string>& CLuaMetaText::Update(const LuaVariableMap& variables)
{
    EffectLuaHostState& host = GetEffectLuaHostState();
    // Done once before the first block and not between blocks, so the blocks of one update run in
    // the same state.
    if (!m_Blocks.empty() && m_pLuaState)
        m_pLuaState->Rebuild();
    host.LoadedNames.clear();
    host.pVariables = &variables;
    host.UnknownNames.clear();

    m_bFailed = false;
    // A failed block does not stop the loop, so one update logs the errors of every failing block.
    for (size_t i = 0; i < m_Blocks.size(); ++i)
        if (!RunBlock(m_Blocks[i], static_cast<int>(i)))
            m_bFailed = true;
    // The map belongs to the caller; no later read may reach it.
    host.pVariables = nullptr;

    m_Output.clear();
    // One failure leaves the whole output empty; a partly expanded text is never handed out.
    if (!m_bFailed)
        for (const Piece& piece : m_Order)
            m_Output += piece.bBlock ? m_Blocks[piece.nIndex].m_Output : m_Literals[piece.nIndex];
    m_bUpdated = true;
    // A reference into the shared host state: the next Update, of this or another text, clears it.
    return host.UnknownNames;
}

void CLuaMetaText::ClearOutput()
{
    m_Output.clear();
    m_bUpdated = false;
}

std::vector<std::string> CLuaMetaText::GetBlockCode() const
{
    std::vector<std::string> code;
    for (const Block& block : m_Blocks)
        code.push_back(block.m_Code);
    return code;
}
