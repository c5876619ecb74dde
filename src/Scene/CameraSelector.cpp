/*
 * Cuts between cameras: each shot lasts for the length given by its record, after which Update
 * picks another record and starts or resumes its animation. AddCamera sorts the records into
 * groups that the selector owns. Update and GetFade share the shot timer and shot length, so the
 * fade follows the cut that Update last made.
 */
#include <Engine/Scene/CameraSelector.h>

#include <Engine/Scene/Camera.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

CameraSelector::CameraSelector() : m_ShotTimer(1.0f, 0.0f)
{
}

CameraSelector::~CameraSelector()
{
    for (int index = 0; index < m_Groups.GetCount(); ++index)
        delete m_Groups.GetItem(index);
}

void CameraSelector::AddCamera(const CameraRecord& record)
{
    const int group = record.GetGroup() - 1;
    if (group < 0)
    {
        LogPrintf(g_Log, "Bad camera %s.\n", record.GetCamera() ? record.GetCamera()->GetName().c_str() : "");
        return;
    }
    // Group numbers start at 1. Adding a camera to group 3 first also creates groups 1 and 2,
    // which stay empty until they get records.
    while (m_Groups.GetCount() <= group)
        m_Groups.Add(new Group);
    m_Groups.GetItem(group)->Add(record);
}

Camera* CameraSelector::Update()
{
    if (m_ShotTimer.GetTime() < m_fShotLength)
        return m_Current.GetCamera();

    // The outgoing camera keeps its pose: its animation all but stops.
    Camera* pOutgoing = m_Current.GetCamera();
    if (pOutgoing && pOutgoing->IsAnimationStarted(true))
        pOutgoing->SetAnimationSpeed(0.0001f);

    ++m_nShotCounter;
    m_ShotTimer.SetTime(0.0f);
    ++m_nNumCameraChanges;
    if (++m_nGroupIndex >= m_Groups.GetCount())
        m_nGroupIndex = 0;

    Group* pGroup = nullptr;
    if (m_bFirstSwitch && m_nGroupIndex < m_Groups.GetCount())
    {
        m_bFirstSwitch = false;
        pGroup = m_Groups.GetItem(m_nGroupIndex);
    }
    else if (m_Groups.GetCount() > 0)
        pGroup = m_Groups.Select();

    CameraRecord empty;
    // A reference, so the use count is raised in the record that Select returned, before m_Current
    // is assigned. The empty record lets the same steps run without a group.
    CameraRecord& chosen = pGroup ? pGroup->Select() : empty;
    chosen.IncrementUseCount();
    m_Current = chosen;
    m_fShotLength = m_Current.GetShotLength();

    Camera* pCamera = m_Current.GetCamera();
    if (!pCamera)
        return nullptr;
    const unsigned start = pCamera->GetAnimationStart();
    const unsigned end = pCamera->GetAnimationEnd();
    if (!m_Current.IsContinuous())
        pCamera->StartMatrixAnimation(start, end, 0.0f, m_Current.GetSpeed(), -1, true, false);
    else if (pCamera->IsAnimationStarted(true))
        pCamera->SetAnimationSpeed(m_Current.GetSpeed());
    else
    {
        // Picks a random point in the range: with start 100, end 300 and a rand() of 16384 it
        // begins at about 200.
        const float startTime =
            static_cast<float>(std::rand()) / 32767.0f * static_cast<float>(end - start) + static_cast<float>(start);
        pCamera->StartMatrixAnimation(start, end, startTime, m_Current.GetSpeed(), -1, true, false);
    }
    return pCamera;
}

float CameraSelector::GetFade()
{
    const float t = static_cast<float>(m_ShotTimer.GetTime());
    const float black = m_fBlackTime;
    const float shot = m_fShotLength;
    float a = 1.0f;
    if (t <= black)
        a = t / black;
    else if (t > shot - black)
        a = 1.0f - (t - (shot - black)) / black;
    // Past the end of the shot the ramp goes below zero, and the clamp holds it there. The sine
    // then eases both ends: 0, 0.25, 0.5 and 1 become 0, about 0.15, 0.5 and 1.
    a = std::min(1.0f, std::max(0.0f, a));
    return (std::sin(a * PI - HALF_PI) + 1.0f) * 0.5f;
}
