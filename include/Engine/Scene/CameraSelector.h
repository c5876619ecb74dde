// Turns the scene's cameras into a film: one camera for a shot of its own length, then a cut to
// another, first choosing a group and then a camera of it, each among the least-used at random.
// Around each cut GetFade goes to black and back; the application darkens picture and sound by it.
#pragma once

#include <Engine/Utils/LocalTimer.h>
#include <Engine/Utils/RandomSelector.h>

#include <cstdint>

class Camera;

// One camera of the film. The defaults are the record of "no camera".
class CameraRecord
{
public:
    CameraRecord() = default;
    CameraRecord(Camera* pCamera, float speed, float shotLength, int group, bool bContinuous)
        : m_pCamera(pCamera), m_fSpeed(speed), m_fShotLength(shotLength), m_nGroup(group), m_bContinuous(bContinuous)
    {
    }

    Camera* GetCamera() const { return m_pCamera; }
    float GetSpeed() const { return m_fSpeed; }
    float GetShotLength() const { return m_fShotLength; }
    int GetGroup() const { return m_nGroup; }
    int GetUseCount() const { return m_nUseCount; }
    bool IsContinuous() const { return m_bContinuous; }
    void IncrementUseCount() { ++m_nUseCount; }

private:
    Camera* m_pCamera = nullptr;
    // Matrix-animation clock speed.
    float m_fSpeed = 1.0f;
    // Seconds.
    float m_fShotLength = 10.0f;
    // 1-based.
    int m_nGroup = 1;
    int m_nUseCount = 0;
    // The animation runs on across shots instead of restarting at each.
    bool m_bContinuous = false;
};

class CameraSelector
{
public:
    typedef CRandomSelector<CameraRecord> Group;

    CameraSelector();
    ~CameraSelector();
    CameraSelector(const CameraSelector&) = delete;
    CameraSelector& operator=(const CameraSelector&) = delete;

    // Files the record in its group (made empty as needed, gaps included); a group below 1 is
    // refused with "Bad camera %s.\n".
    void AddCamera(const CameraRecord& record);
    // Cuts when the shot has run out and returns the camera to show (null while none).
    Camera* Update();
    // 1 full picture, 0 black: an S-curve over the black time at both ends of the shot.
    float GetFade();

    void SetBlackTime(float seconds) { m_fBlackTime = seconds; }
    float GetBlackTime() const { return m_fBlackTime; }
    int GetShotCounter() const { return m_nShotCounter; }
    int GetNumCameraChanges() const { return m_nNumCameraChanges; }
    // The ordered group index: group number n gives n - 1, at least 0. It is advanced at
    // every cut but only taken when the first-switch flag is set, which nothing sets.
    void SetGroupIndex(int groupNumber) { m_nGroupIndex = groupNumber - 1 < 0 ? 0 : groupNumber - 1; }
    int GetGroupIndex() const { return m_nGroupIndex; }
    int GetGroupCount() { return m_Groups.GetCount(); }
    Group* GetGroup(int index) { return m_Groups.GetItem(index); }
    const CameraRecord& GetCurrentRecord() const { return m_Current; }
    CLocalTimer& GetShotTimer() { return m_ShotTimer; }
    float GetShotLength() const { return m_fShotLength; }

private:
    int32_t m_nNumCameraChanges = 0;
    int32_t m_nGroupIndex = 2;
    CRandomSelector<Group*> m_Groups;
    bool m_bFirstSwitch = false;
    CameraRecord m_Current;
    CLocalTimer m_ShotTimer;
    float m_fShotLength = 0.0f;
    int32_t m_nShotCounter = 0;
    float m_fBlackTime = 1.0f;
};
