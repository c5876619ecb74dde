/*
 * Keeps one process-wide manager that finds effects by material set, name pattern and texture
 * maps, loads effect files and refreshes them when they change on disk. The list of effect files
 * is built at the first lookup, and all of them share the manager's one Lua state. Lookups hand
 * out raw pointers, while ownership stays with the file entries and the compiled effect cache. An
 * update empties that cache, rereads the changed files and then tells the observers.
 */
#include <Engine/Graphics/EffectManager.h>

#include <Engine/Graphics/EffectUpdateObserver.h>

#include "EffectParser.h"

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/RegexMatch.h>

#include <algorithm>

EffectManager* EffectManager::ms_pInstance = nullptr;

namespace
{
// Destroys whatever manager exists at process exit.
struct ExitOwner
{
    ~ExitOwner() { EffectManager::ReleaseInstance(); }
};

// Library files come from the program's own resources only, even when folders are
// mounted in front of them.
Storage::IStorage* RequireStorage(Storage::IStorage* pStorage)
{
    Storage::CMainStorage* pRoot = dynamic_cast<Storage::CMainStorage*>(pStorage);
    return pRoot ? &pRoot->m_ResourceStorage : pStorage;
}

// Every map name is one of the conditions, and there are as many of each.
bool ConditionsAreMaps(const std::vector<std::string>& conditions, const std::vector<std::string>& mapNames)
{
    // Order does not matter: conditions {A, B} accept maps {B, A}, but not {A} alone.
    if (conditions.size() != mapNames.size())
        return false;
    for (const std::string& name : mapNames)
        if (std::find(conditions.begin(), conditions.end(), name) == conditions.end())
            return false;
    return true;
}
}

void EffectUpdateManager::AddObserver(EffectUpdateObserver* pObserver)
{
    m_Observers.push_back(pObserver);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* pObserver)
{
    // Drops every registration of the observer, and does nothing if it was never added.
    m_Observers.erase(std::remove(m_Observers.begin(), m_Observers.end(), pObserver), m_Observers.end());
}

// Observers run inside the loop over the list, so a callback must not add or remove observers.
void EffectUpdateManager::NotifyObservers(const std::weak_ptr<Effect>& effect)
{
    for (EffectUpdateObserver* pObserver : m_Observers)
        pObserver->OnEffectUpdated(effect);
}

// The storage counts only when this call creates the manager; later calls return the existing one
// and ignore the argument.
EffectManager& EffectManager::Instance(Storage::IStorage& storage)
{
    static ExitOwner s_Owner;
    if (!ms_pInstance)
        ms_pInstance = new EffectManager(&storage);
    return *ms_pInstance;
}

EffectManager* EffectManager::PeekInstance()
{
    return ms_pInstance;
}

void EffectManager::ReleaseInstance()
{
    // The pointer is cleared before the delete, so PeekInstance already returns null while the
    // destructor runs. Deleting null is harmless, so a repeated release does nothing.
    EffectManager* pInstance = ms_pInstance;
    ms_pInstance = nullptr;
    delete pInstance;
}

EffectManager::EffectManager(Storage::IStorage* pStorage) : m_pStorage(pStorage)
{
    m_WorkingFolder.SetRoot(".");
    // With these two patterns, require "x" tries "x.lua" first and then "x".
    EffectLuaHost::AddSearchPattern("?.lua");
    EffectLuaHost::AddSearchPattern("?");
    EffectLuaHost::SetRequireStorage(RequireStorage(pStorage));
    m_LuaState.SetVariableTableName("Variable");
    m_LuaState.RegisterFunction(EffectLuaHost::PrintToLog, "PrintToLog");
    m_LuaState.RegisterFunction(EffectLuaHost::LoadLuaLibraries, "require");
    m_LuaState.RegisterFunction(EffectLuaHost::Print, "print");
}

EffectManager::~EffectManager()
{
    // A later update must not reach a storage that may go with this manager.
    if (EffectLuaHost::GetRequireStorage() == RequireStorage(m_pStorage))
        EffectLuaHost::SetRequireStorage(nullptr);
}

void EffectManager::EnumerateEffectFiles()
{
    // Set before the search, so a missing storage or a failed search is not tried again on each
    // lookup.
    m_bListBuilt = true;
    std::vector<std::string> names;
    if (!m_pStorage || !m_pStorage->Find(".*\\.xml", &names))
        return;
    m_EffectFiles.reserve(names.size());
    for (const std::string& name : names)
        m_EffectFiles.emplace_back(name, m_pStorage, &m_LuaState);
}

// With set "Stone" and template "Bump.*", the pattern "Stone\.Bump.*" is tried on all files before
// plain "Bump.*", so an effect of the set wins over a general one. Within a pattern the first file
// in list order wins. The set name goes in unescaped, as part of the expression.
Effect* EffectManager::FindEffect(const std::vector<std::string>& mapNames, const char* nameTemplate)
{
    if (!m_bListBuilt)
        EnumerateEffectFiles();
    const std::string effectTemplate = nameTemplate ? nameTemplate : "";
    std::vector<std::string> patterns;
    if (!m_MaterialSetName.empty())
        patterns.push_back(m_MaterialSetName + "\\." + effectTemplate);
    patterns.push_back(effectTemplate);
    for (const std::string& pattern : patterns)
    {
        const RegexMatch::CPattern expression(pattern, false, "EffectManager::FindEffect");
        if (!expression.IsValid())
            continue;
        for (EffectFile& file : m_EffectFiles)
            if (RegexMatch::MatchWhole(expression, file.GetEffectName()) &&
                ConditionsAreMaps(file.GetConditionTextures(), mapNames))
                return file.GetEffect().lock().get();
    }
    return nullptr;
}

Effect* EffectManager::GetWaterDepthEffect()
{
    if (!m_bListBuilt)
        EnumerateEffectFiles();
    // These are compared as exact names, not as patterns, and the texture conditions are not
    // checked.
    const std::string names[2] = {m_MaterialSetName + ".WaterDepth", "WaterDepth"};
    for (const std::string& name : names)
        for (EffectFile& file : m_EffectFiles)
            if (file.GetEffectName() == name)
                return file.GetEffect().lock().get();
    return nullptr;
}

// The pointer belongs to the cache and dies when UpdateEffectFiles clears it, so callers must not
// keep it across an update.
Effect* EffectManager::FindCompiledEffect(const std::string& fileName, const VariableValues& variables)
{
    const auto it = m_CompiledEffects.find(CompiledEffectKey(fileName, variables));
    return it == m_CompiledEffects.end() ? nullptr : it->second.get();
}

void EffectManager::StoreCompiledEffect(const std::string& fileName, const VariableValues& variables,
                                        const Effect& effect)
{
    // A key already stored keeps its effect: someone may be reading it.
    m_CompiledEffects.emplace(CompiledEffectKey(fileName, variables), std::unique_ptr<Effect>(new Effect(effect)));
}

// A file that cannot be opened gives an empty effect, while one that fails to parse gives null.
// Text accepted by SetMetaText skips the parser here.
std::shared_ptr<Effect> EffectManager::LoadEffectFromFile(const std::string& fileName)
{
    std::shared_ptr<Effect> pEffect = std::make_shared<Effect>();
    EffectParser parser;
    bool bRead = true;
    Storage::IStorageFile* pFile = m_pStorage ? m_pStorage->Open(fileName) : nullptr;
    if (!pFile)
        return pEffect;
    const int size = std::max(pFile->GetSize(), 0);
    // One byte longer: the text ends with a zero.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    // After a failed read only the terminating zero is left, so a partly filled buffer is never
    // parsed.
    if (size > 0 && !pFile->Read(buffer.data(), size))
        buffer.assign(1, '\0');
    const size_t length = buffer.size();
    pEffect->GetMetaText().SetLuaState(&m_LuaState);
    pEffect->SetFileName(fileName);
    if (!pEffect->SetMetaText(buffer.data(), length))
    {
        bRead = parser.Parse(buffer.data(), length, pEffect.get());
        if (!parser.GetMessages().empty())
        {
            LogPrintf(g_Log, "Messages on load effect file %s:\n", fileName.c_str());
            for (const std::string& message : parser.GetMessages())
                LogPrintf(g_Log, "%s\n", message.c_str());
        }
    }
    m_pStorage->Close(pFile);
    return bRead ? pEffect : std::shared_ptr<Effect>();
}

void EffectManager::UpdateEffectFiles()
{
    // Changes are collected first, so the cache is already empty when the first observer is called
    // and cannot give it a stale compiled effect.
    std::vector<size_t> changed;
    for (size_t i = 0; i < m_EffectFiles.size(); ++i)
    {
        EffectFile& file = m_EffectFiles[i];
        if (file.IsWatched() && file.IsModified())
        {
            LogPrintf(g_Log, "Update effect file: %s\n", file.GetEffectName().c_str());
            changed.push_back(i);
        }
    }
    if (changed.empty())
        return;
    // Any compiled meta effect may come from a changed file or its libraries.
    m_CompiledEffects.clear();
    for (const size_t i : changed)
    {
        EffectFile& file = m_EffectFiles[i];
        // The header is reread from the working folder, not from the manager's storage, and before
        // observers are told.
        file.ReadHeaderFrom(&m_WorkingFolder);
        NotifyObservers(file.GetEffect());
    }
}

// Replacing a name that is already set only logs a warning; the new name still steers later
// lookups.
void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_MaterialSetName.empty())
        LogPrintf(g_Log, "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials "
                         "won't be changed.\n");
    m_MaterialSetName = name;
}
