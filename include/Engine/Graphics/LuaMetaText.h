// A text with Lua blocks between "<lua>" and "</lua>" (a meta effect description):
// split into literal pieces and blocks, run with a material's variables, and joined
// again with each block replaced by what it printed.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class EffectLuaState;

// Material variables by exact name; a null pointer reads as 0.
typedef std::map<std::string, const int*> LuaVariableMap;

class CLuaMetaText
{
public:
    CLuaMetaText();

    // Not owned; copies keep the same state.
    void SetLuaState(EffectLuaState* pState) { m_pLuaState = pState; }
    EffectLuaState* GetLuaState() const { return m_pLuaState; }
    // Replaces the source text and clears the updated flag; the pieces stay until Split.
    void SetText(const char* text, size_t length);
    void Split();
    bool HasBlocks() const { return !m_Blocks.empty(); }

    // Rebuilds the Lua state, runs every block in order with the variables current and
    // builds the output text. Returns the names the blocks read that the map lacks (the
    // process-wide set, valid until the next update of any text). A block that fails is
    // logged; the output text is then empty, so that no half-expanded text is used.
    const std::set<std::string>& Update(const LuaVariableMap& variables);
    bool IsUpdated() const { return m_bUpdated; }
    // Whether a block failed in the last update.
    bool HasFailedBlocks() const { return m_bFailed; }
    const std::string& GetOutput() const { return m_Output; }
    const std::string& GetText() const { return m_Text; }
    void ClearOutput();

    // The split, for tests and tools: literal pieces, block code and the order of both.
    struct Piece
    {
        bool bBlock;
        int nIndex;
    };
    const std::vector<std::string>& GetLiterals() const { return m_Literals; }
    std::vector<std::string> GetBlockCode() const;
    const std::list<Piece>& GetPieceOrder() const { return m_Order; }

private:
    struct Block
    {
        std::string m_Code;
        std::string m_Output;
    };

    bool RunBlock(Block& block, int index);

    bool m_bUpdated = false;
    EffectLuaState* m_pLuaState = nullptr;
    std::string m_OpenTag;
    std::string m_CloseTag;
    std::string m_Text;
    std::string m_Output;
    std::vector<std::string> m_Literals;
    std::vector<Block> m_Blocks;
    std::list<Piece> m_Order;
    bool m_bFailed = false;
};
