// One effect description file of the effect manager's list: the header (effect name and
// condition textures) read when the list is built, the effect read in full at its first
// request and kept, and the file's time on disk for reloading.
#pragma once

#include <Engine/Graphics/Effect.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

class EffectLuaState;

namespace Storage
{
class IStorage;
class IStorageFile;
}

class EffectFile
{
public:
    // Looks the name up in the current folder (watched when it is there), then reads
    // the header through the storage.
    EffectFile(const std::string& fileName, Storage::IStorage* pStorage, EffectLuaState* pLuaState);
    ~EffectFile();
    EffectFile(EffectFile&& other) noexcept;
    EffectFile& operator=(EffectFile&& other) noexcept;
    EffectFile(const EffectFile&) = delete;
    EffectFile& operator=(const EffectFile&) = delete;

    // Opens the file again (closing it first), reads the name and condition textures
    // anew and drops the loaded effect.
    void ReadHeader();
    // The same through another storage, which the entry reads from from then on.
    void ReadHeaderFrom(Storage::IStorage* pStorage);
    // The entry's effect, read in full first when the entry holds none. The entry stays
    // its only owner.
    std::weak_ptr<Effect> GetEffect();
    // For watched entries: looks the file up again, keeps its new time and tells whether
    // it differs from the one kept before. A file that can no longer be looked up counts
    // as unchanged.
    bool IsModified();

    bool IsWatched() const { return m_bWatched; }
    const std::string& GetFileName() const { return m_FileName; }
    const std::string& GetEffectName() const { return m_EffectName; }
    const std::vector<std::string>& GetConditionTextures() const { return m_ConditionTextures; }
    // The loaded effect or null, without loading.
    Effect* GetLoadedEffect() const { return m_pEffect.get(); }

private:
    void CloseFile();

    Storage::IStorage* m_pStorage;
    Storage::IStorageFile* m_pFile = nullptr;
    EffectLuaState* m_pLuaState;
    std::string m_FileName;
    std::string m_EffectName;
    std::vector<std::string> m_ConditionTextures;
    std::shared_ptr<Effect> m_pEffect;
    struct _stat64 m_Status;
    bool m_bWatched = false;
};
