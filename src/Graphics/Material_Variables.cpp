// A material's static variables, the diffuse mix mode of its metadata that sets two of them,
// and the expansion of a meta effect's Lua blocks with the material's own values.
#include <Engine/Graphics/Material.h>

#include <Engine/Graphics/EffectLuaState.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>

#include <windows.h>

#include <climits>
#include <cstdio>
#include <set>

namespace
{
bool s_bDumpCompiledMetaEffects = false;
int s_nMaxMetaRuns = 64;

const std::map<std::string, int>& MixModes()
{
    static const std::map<std::string, int> s_Modes = {
        {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5},
    };
    return s_Modes;
}

// An effect name as a file name of the dump folder: letters, digits and "_-." only, so that
// no name reaches outside the folder.
std::string DumpFileName(const std::string& effectName)
{
    std::string name;
    for (const char c : effectName.substr(0, 200))
    {
        const bool bPlain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '_' || c == '-' || c == '.';
        name += bPlain ? c : '_';
    }
    if (name.empty() || name.find_first_not_of('.') == std::string::npos)
        name = "_" + name;
    return name;
}

void DumpExpandedText(const std::string& effectName, const std::string& text)
{
    CreateDirectoryA("CompiledMetaEffects", nullptr);
    const std::string path = "CompiledMetaEffects\\" + DumpFileName(effectName) + ".xml";
    FILE* pFile = std::fopen(path.c_str(), "wb");
    if (!pFile)
        return;
    std::fwrite(text.data(), 1, text.size(), pFile);
    std::fclose(pFile);
}
}

void Material::SetStaticVariable(const char* name, int value)
{
    StaticVariable& entry = m_StaticVariables[name ? name : ""];
    const int old = entry.m_nValue;
    entry.m_nValue = value;
    if (!entry.m_bAccessed || value == old)
        return;
    m_bNeedsUpdate = true;
    // A handle of its own makes the next expansion take the value as a source.
    if (!entry.m_pVariable)
        entry.m_pVariable = std::make_shared<EffectVariable>("", "");
}

void Material::RefreshStaticVariables()
{
    // Brought up to date before the walk: an update may empty the table.
    if (m_bNeedsUpdate)
        for (const auto& entry : m_StaticVariables)
            if (!entry.second.m_pVariable)
            {
                UpdateEffect();
                break;
            }
    for (auto& entry : m_StaticVariables)
    {
        StaticVariable& variable = entry.second;
        if (!variable.m_pVariable)
        {
            if (m_Effect.IsTechniqueReady() && m_Effect.GetCurrentTechnique())
                variable.m_pVariable = m_Effect.GetCurrentTechnique()->GetVariable(entry.first);
        }
        if (variable.m_pVariable)
            variable.m_pVariable->SetDWORD(static_cast<DWORD>(variable.m_nValue));
    }
}

void Material::SetDiffuseMixMode()
{
    if (!m_Metadata.is_object() || !m_Metadata.contains("diffuseMixMode"))
        return;
    const nlohmann::json& mode = m_Metadata["diffuseMixMode"];
    if (!mode.is_string())
    {
        LogPrintf(g_Log, "Error: diffuseMixMode of material %s is not a text: %s\n", m_Name.c_str(),
                  mode.dump().substr(0, 200).c_str());
        return;
    }
    if (m_Effect.GetName().find("MatDiffMix") == std::string::npos)
    {
        // Kept: later updates choose from the mix-mode family directly.
        m_Effect.SetEffectNameTemplate("MatDiffMix.*");
        m_Effect.SelectEffectWithDevice();
    }
    for (const char* name : {"MatDiffMixType", "MatDiffMixIndex"})
        m_StaticVariables[name].m_bAccessed = true;

    const std::string text = mode.get<std::string>();
    int type = 1;
    const auto found = MixModes().find(text);
    if (found != MixModes().end())
        type = found->second;
    else
        LogPrintf(g_Log, "Error: Unknown color mix mode: %s in material %s.\n", text.c_str(), m_Name.c_str());
    SetStaticVariable("MatDiffMixType", type);

    int index = 0;
    if (m_Metadata.contains("diffuseMixIndex"))
    {
        const nlohmann::json& value = m_Metadata["diffuseMixIndex"];
        if (value.is_boolean())
            index = value.get<bool>() ? 1 : 0;
        else if (value.is_number_integer())
        {
            const long long number = value.get<long long>();
            index = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
        }
        else if (value.is_number())
        {
            // Truncated toward zero; past the integer range the nearest end.
            const double number = value.get<double>();
            index = number >= 2147483647.0 ? INT_MAX : number <= -2147483648.0 ? INT_MIN : static_cast<int>(number);
        }
        else
            LogPrintf(g_Log, "Error: diffuseMixIndex of material %s is not a number: %s\n", m_Name.c_str(),
                      value.dump().substr(0, 200).c_str());
    }
    SetStaticVariable("MatDiffMixIndex", index);
}

void Material::ResetAccessedVariables()
{
    m_AccessedVariables.clear();
    for (auto& entry : m_StaticVariables)
        entry.second.m_bAccessed = false;
}

void Material::SetDumpCompiledMetaEffects(bool dump)
{
    s_bDumpCompiledMetaEffects = dump;
}

void Material::SetMaxMetaRuns(int runs)
{
    s_nMaxMetaRuns = runs;
}

int Material::GetMaxMetaRuns()
{
    return s_nMaxMetaRuns;
}

void Material::UpdateMetaEffect()
{
    ExpandMetaEffect();
}

bool Material::ExpandMetaEffect()
{
    if (!m_Effect.IsMeta())
    {
        // The value sources point into the table.
        m_StaticVariables.clear();
        m_AccessedVariables.clear();
        return true;
    }
    if (m_Effect.GetResetVariables())
    {
        ResetAccessedVariables();
        m_Effect.ClearResetVariables();
    }
    CLuaMetaText& text = m_Effect.GetMetaText();
    if (!text.IsUpdated())
    {
        m_Effect.ResetCompiled();
        // Each run reads the names the previous ones found; it ends with the first run that
        // reads no new name, or, for blocks that make up a new name every run, at the cap.
        for (int run = 0;; ++run)
        {
            if (run == s_nMaxMetaRuns)
            {
                if (!m_bReportedRunaway)
                    LogPrintf(g_Log,
                              "Error: material %s: meta effect %s reads new variables at every run; "
                              "stopped after %d runs, no effect is used\n",
                              m_Name.c_str(), m_Effect.GetFileName().c_str(), s_nMaxMetaRuns);
                m_bReportedRunaway = true;
                text.ClearOutput();
                m_Effect.ForgetTechnique();
                m_Effect.SetTechniqueReady(false);
                return false;
            }
            EffectLuaHost::SetEffectName(m_Effect.GetFileName());
            // A copy: the set is the process's and the next update of any text replaces it.
            const std::set<std::string> names = text.Update(m_AccessedVariables);
            for (const std::string& name : names)
            {
                StaticVariable& variable = m_StaticVariables[name];
                variable.m_bAccessed = true;
                const int* pSource = nullptr;
                if (!m_Effect.ResolveTexCoordIndexVariable(name, pSource) && variable.m_pVariable)
                    pSource = &variable.m_nValue;
                m_AccessedVariables[name] = pSource;
            }
            if (names.empty())
                break;
        }
        if (s_bDumpCompiledMetaEffects)
            DumpExpandedText(m_Effect.GetName(), text.GetOutput());
    }
    if (m_Effect.IsCompiled())
        return true;

    EffectManager::VariableValues values;
    for (const auto& entry : m_AccessedVariables)
        if (entry.second)
            values[entry.first] = *entry.second;
    EffectManager& manager = EffectManager::Instance(Storage::CMainStorage::Instance());
    m_Effect.ForgetTechnique();
    if (const Effect* pCached = manager.FindCompiledEffect(m_Effect.GetFileName(), values))
        static_cast<Effect&>(m_Effect) = *pCached;
    else
    {
        m_Effect.CompileMetaText();
        manager.StoreCompiledEffect(m_Effect.GetFileName(), values, m_Effect);
    }
    m_Effect.SetTechniqueReady(false);
    return true;
}
