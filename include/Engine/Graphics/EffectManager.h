// The process-wide registry of effect descriptions: it lists every description of the
// virtual file system with its name and condition (the maps it is written for), finds
// the effect for a material's maps and name template, keeps the compiled meta effects
// by file and variable values, owns the effect Lua state, and tells its observers when
// a description was reloaded because its file changed on disk.
#pragma once

#include <Engine/Graphics/Effect.h>
#include <Engine/Graphics/EffectFile.h>
#include <Engine/Graphics/EffectLuaState.h>
#include <Engine/Utils/DiskStorage.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class EffectUpdateObserver;

namespace Storage
{
class IStorage;
}

// The observer list. Not deleted through this type: no virtual destructor.
class EffectUpdateManager
{
public:
    // Appends; the same observer may stand in the list more than once.
    virtual void AddObserver(EffectUpdateObserver* pObserver);
    // Removes every entry of the observer.
    virtual void RemoveObserver(EffectUpdateObserver* pObserver);
    // Calls every observer in list order. Observers must not add or remove observers there.
    virtual void NotifyObservers(const std::weak_ptr<Effect>& effect);

    size_t GetObserverCount() const { return m_Observers.size(); }

protected:
    ~EffectUpdateManager() = default;

private:
    std::vector<EffectUpdateObserver*> m_Observers;
};

class EffectManager final : public EffectUpdateManager
{
public:
    // Material variables of a compiled meta effect, by name.
    typedef std::map<std::string, int> VariableValues;

    // The manager, made with the storage at the first call (every caller passes the root
    // storage); later arguments are not used.
    static EffectManager& Instance(Storage::IStorage& storage);
    // The manager or null, without making one.
    static EffectManager* PeekInstance();
    // Destroys the manager; the next Instance makes a new one.
    static void ReleaseInstance();

    explicit EffectManager(Storage::IStorage* pStorage);
    ~EffectManager();
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // The effect of the first listed description whose name matches the template as a
    // whole (after the material set's own "<set>\.<template>"), whose condition textures
    // are exactly the map names (in any order). Loaded now if it was not; null when none
    // fits. The manager keeps it until its file is reloaded or the manager goes.
    Effect* FindEffect(const std::vector<std::string>& mapNames, const char* nameTemplate);
    // "<set>.WaterDepth", else "WaterDepth", whatever its maps; null when neither is listed.
    Effect* GetWaterDepthEffect();

    // The compiled meta effect of the file for exactly these values, or null; the cache
    // keeps it.
    Effect* FindCompiledEffect(const std::string& fileName, const VariableValues& variables);
    // Stores a copy under the key; callers store a key only after a miss.
    void StoreCompiledEffect(const std::string& fileName, const VariableValues& variables, const Effect& effect);
    size_t GetCompiledEffectCount() const { return m_CompiledEffects.size(); }

    // A new effect read from the named file of the storage, outside the list and uncached;
    // empty when the reader refused the description.
    std::shared_ptr<Effect> LoadEffectFromFile(const std::string& fileName);
    // Reloads the listed descriptions whose files changed on disk, from the files on disk,
    // and notifies the observers of each.
    void UpdateEffectFiles();
    // Put in front of every effect name looked for from now on; nothing chosen before changes.
    void SetMaterialSetName(const std::string& name);
    const std::string& GetMaterialSetName() const { return m_MaterialSetName; }

    // The list, built at the first lookup and then fixed.
    const std::vector<EffectFile>& GetEffectFiles() const { return m_EffectFiles; }
    EffectLuaState& GetLuaState() { return m_LuaState; }

private:
    typedef std::pair<std::string, VariableValues> CompiledEffectKey;

    void EnumerateEffectFiles();

    // Reloaded files are read from the current folder, where they are watched, rather
    // than from a storage that may hold a built-in file of the same name. Declared first:
    // the entries close their files through it.
    Storage::CDiskStorage m_WorkingFolder;
    std::vector<EffectFile> m_EffectFiles;
    bool m_bListBuilt = false;
    Storage::IStorage* m_pStorage;
    EffectLuaState m_LuaState;
    std::map<CompiledEffectKey, std::unique_ptr<Effect>> m_CompiledEffects;
    std::string m_MaterialSetName;

    static EffectManager* ms_pInstance;
};
