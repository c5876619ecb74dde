// The screen-saver application's sound objects, in the order they were added: the first one
// primes the sound output, every one takes the common volume, and all go at shut-down (their
// places stay, empty). The music player is not one of them.
#pragma once

#include <list>

class SoundObject;

class CSoundSet
{
public:
    CSoundSet() = default;
    CSoundSet(const CSoundSet&) = delete;
    CSoundSet& operator=(const CSoundSet&) = delete;

    // Takes the sound; the first sound of the set is played once at volume 0 to prime the
    // sound output.
    void Add(SoundObject* pSound);
    // Every sound (or every 3D sound) at the volume.
    void SetVolume(int volume, bool bOnly3D);
    // Stops and deletes every sound; the list keeps null entries.
    void Release();

    const std::list<SoundObject*>& GetSounds() const { return m_Sounds; }

    // Test seam: deletes the last sound added and its place.
    void DeleteLastForTest();

private:
    std::list<SoundObject*> m_Sounds;
};
