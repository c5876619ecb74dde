// Interchangeable sounds that a number of independent timers start from time to time at one
// of a set of scene objects (the animals' calls, the street musicians): each timer waits a
// random time in the group's range, then plays a sound a random number of times at a
// source, and the sound follows its source while it plays.
#pragma once

#include "SceneSoundCalls.h"

#include <Engine/Sound/SoundSourceObject.h>
#include <Engine/Utils/LocalTimer.h>
#include <Engine/Utils/RandomSelector.h>

#include <utility>
#include <vector>

class Object;

class CRandomSoundGroup
{
public:
    // Waits in seconds between two starts of one timer.
    void SetTimeRange(float minimum, float maximum);
    // How many times in a row a started sound plays; a maximum below the minimum counts as the
    // minimum.
    void SetRepeatRange(int minimum, int maximum);
    // Cuts or grows the timer list to n (a negative n counts as 0) and gives every timer a new
    // random wait, also those that were running.
    void SetTimerCount(int n);
    void AddSourceObject(Object* pObject) { m_SourceObjects.Add(pObject); }
    void AddSound(SoundObject* pSound) { m_Sounds.Add(pSound); }
    int GetSoundCount() const { return m_Sounds.GetCount(); }
    SoundObject* GetSound(int index) { return m_Sounds.GetItem(index); }
    // Starts the sounds of the timers that are due and moves the playing ones to their sources.
    void Update();

    // The calls go through `calls`, the timers run on `pClock` (the global clock unless set);
    // both before the first SetTimerCount.
    void SetCalls(CSceneSoundCalls& calls) { m_pCalls = &calls; }
    void SetClock(CTimer* pClock) { m_pClock = pClock; }
    int GetTimerCount() const { return m_nTimerCount; }
    double GetTimerTime(int index) { return m_Timers[index].GetTime(); }
    size_t GetPlayingCount() const { return m_Playing.size(); }

    float m_fMinTime = 0;
    float m_fMaxTime = 0;
    int32_t m_nMinRepeats = 1;
    int32_t m_nMaxRepeats = 1;
    int32_t m_nTimerCount = 0;
    std::vector<CLocalTimer> m_Timers;
    std::vector<std::pair<SoundObject*, Object*>> m_Playing;
    CRandomSelector<Object*> m_SourceObjects;
    CRandomSelector<SoundObject*> m_Sounds;

private:
    // Minus a random wait in the time range, rand() drawn anew.
    float NewWait() const;

    CSceneSoundCalls* m_pCalls = &CSceneSoundCalls::Direct();
    CTimer* m_pClock = nullptr;
};

// The world position of a scene object as a sound position.
D3DVECTOR GetSoundPosition(Object* pObject);

// A scene object as what a sound follows.
class CObjectSoundSource final : public ISoundSourceObject
{
public:
    explicit CObjectSoundSource(Object* pObject) : m_pObject(pObject) {}
    D3DVECTOR GetPosition() const override { return GetSoundPosition(m_pObject); }
    Object* GetSceneObject() const { return m_pObject; }

private:
    Object* m_pObject;
};
