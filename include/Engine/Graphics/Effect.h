// One effect description in memory: its name, the maps it is written for (condition
// textures) and its techniques in description order; a meta effect also keeps its text
// with Lua blocks, expanded per material and then read into techniques. Materials take
// their own copy of the effect the effect manager chose.
#pragma once

#include <Engine/Graphics/LuaMetaText.h>
#include <Engine/Graphics/Technique.h>

#include <cstddef>
#include <string>
#include <utility>
#include <deque>
#include <vector>

class Effect
{
public:
    Effect() = default;
    Effect(const Effect& other) { *this = other; }
    // Existing techniques are assigned in place, so pointers to them stay valid.
    Effect& operator=(const Effect& other);

    std::string GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    std::string GetFileName() const { return m_FileName; }
    void SetFileName(const std::string& name) { m_FileName = name; }

    // Appends a copy named after this effect.
    void AddTechnique(const Technique& technique);
    int GetTechniqueCount() const { return static_cast<int>(m_Techniques.size()); }
    // Null outside the range.
    Technique* GetTechnique(int index);
    const Technique* GetTechnique(int index) const;

    // A null type is kept as an empty string.
    void AddConditionTexture(const std::string& name, const char* type);
    void GetConditionTextureNames(std::vector<std::string>& names) const;
    const std::vector<std::pair<std::string, std::string>>& GetConditionTextures() const
    {
        return m_ConditionTextures;
    }
    // As many names as condition textures, each condition map among them (exact names).
    bool MatchesConditionTextures(const std::vector<std::string>& names) const;

    // The first technique without passes, or whose passes all validate on the device;
    // else a process-wide empty technique (logged).
    Technique* FindValidTechnique();

    // Reads a description from a disk file; true when the file loaded and was read.
    bool LoadFromFile(const char* path);

    // Meta effects. SetMetaText keeps the text and, when it has Lua blocks, makes this a
    // meta effect named by its one-line Name and Condition blocks; true then.
    bool SetMetaText(const char* text, size_t length);
    void ReadMetaBlock(const std::string& blockName);
    // Reads the expanded text into techniques in place of the present ones.
    void CompileMetaText();
    bool IsMeta() const { return m_bMeta; }
    bool IsCompiled() const { return m_bCompiled; }
    void ResetCompiled() { m_bCompiled = false; }
    CLuaMetaText& GetMetaText() { return m_MetaText; }
    const CLuaMetaText& GetMetaText() const { return m_MetaText; }

private:
    // A deque keeps the techniques in place while more are appended.
    std::deque<Technique> m_Techniques;
    std::string m_Name;
    std::vector<std::pair<std::string, std::string>> m_ConditionTextures;
    CLuaMetaText m_MetaText;
    bool m_bMeta = false;
    bool m_bCompiled = false;
    std::string m_FileName;
};

// Expands and reads a meta effect with the given variables (none when null); an effect
// whose text is already expanded is only read, when not read yet.
void MakeMetaEffectWithoutStaticVariables(Effect* pEffect, const LuaVariableMap* pVariables);
