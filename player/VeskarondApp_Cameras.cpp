// The scene's cameras: their names carry the shot plan (group, shot length, animation length),
// the camera selector cuts between them, and each frame one camera is set up for the main and
// the unit scene.
#include "VeskarondApp.h"

#include <Engine/Scene/Camera.h>
#include <Engine/Scene/ControlledCamera.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Units/UnitController.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/RegexMatch.h>
#include <Engine/Utils/TuningControl.h>

#include <cstdlib>

// The whole name has to fit the pattern, and plan is written only when it does.
// "Camera2_15c30_top" gives group 2, a 15 second shot, bContinuous true and a 30 second animation.
// "Camera2_15cut" also fits, but without digits after the "c" it counts as not continuous and
// animationSeconds becomes 0.
bool CVeskarondApp::ParseCameraName(const std::string& name, CameraNamePlan& plan)
{
    static const RegexMatch::CPattern s_CameraName("Camera(\\d+)_(\\d+)(c(\\d+))?.*", false, "camera names");
    RegexMatch::CMatch groups;
    if (!RegexMatch::MatchWhole(s_CameraName, name, &groups))
        return false;
    plan.group = std::atoi(groups.str(1).c_str());
    plan.shotSeconds = std::atoi(groups.str(2).c_str());
    // Group 3 is the whole optional part, such as "c30", and group 4 is its digits alone.
    plan.bContinuous = groups.matched(3);
    plan.animationSeconds = plan.bContinuous ? std::atoi(groups.str(4).c_str()) : 0;
    return true;
}

void CVeskarondApp::InitCameras()
{
    for (ObjectRegexIterator<Camera> it(m_pMainScene->FindObjects(".*")); it.IsValid(); ++it)
    {
        Camera* pCamera = *it;
        // Set before the name is checked, because a camera left out of the selector can still be
        // shown through "CameraNo".
        pCamera->SetAspectRatio(m_fAspectRatio);
        CameraNamePlan plan;
        // A length of 0 would divide the animation by zero: such a name counts as not fitting.
        if (!ParseCameraName(pCamera->GetName(), plan) || plan.shotSeconds == 0 ||
            (plan.bContinuous && plan.animationSeconds == 0))
        {
            LogPrintf(g_Log, "FAILED to match camera name: %s\n", pCamera->GetName().c_str());
            continue;
        }
        const float animationMs =
            static_cast<float>(pCamera->GetAnimationEnd()) - static_cast<float>(pCamera->GetAnimationStart());
        // Without a "c" part the animation lasts the shot, with one its own length.
        const int seconds = plan.bContinuous ? plan.animationSeconds : plan.shotSeconds;
        // Length of the animation in seconds over the seconds it may take: 10000 ms spread over 20
        // seconds gives 10000 / 20 * 0.001 = 0.5, half speed.
        const float speed = animationMs / static_cast<float>(seconds) * 0.001f;
        m_CameraSelector.AddCamera(
            CameraRecord(pCamera, speed, static_cast<float>(plan.shotSeconds), plan.group, plan.bContinuous));
    }
    ApplyCameraSelectorSettings();
}

void CVeskarondApp::ApplyCameraSelectorSettings()
{
    m_CameraSelector.SetGroupIndex(static_cast<int>(*m_Tuning.GetValue("CameraSelector.InitialCameraGroup")));
}

// One of three sources picks the camera, in fixed priority: the steered camera, then the selector,
// then a plain camera number. The lower ones are not consulted while a higher one is enabled.
void CVeskarondApp::UpdateCameras()
{
    if (*m_Tuning.GetValue("ControlledCamera.Enable") > 0.0f)
    {
        // Fetched from the current camera before replacing it. From the next frame on, the camera
        // passed in is normally the steered one itself.
        CControlledCamera* pSteered = GetControlledCamera(m_pMainScene->GetCurrentCamera());
        m_pMainScene->SetCurrentCamera(pSteered);
        pSteered->SetFOV(*m_Tuning.GetValue("ControlledCamera.FOV"));
        pSteered->SetAspectRatio(*m_Tuning.GetValue("ControlledCamera.AspectRatio"));
        pSteered->SetFarPlane(*m_Tuning.GetValue("ControlledCamera.FarPlane"));
        pSteered->SetNearPlane(*m_Tuning.GetValue("ControlledCamera.NearPlane"));
        pSteered->SetSpeeds(*m_Tuning.GetValue("ControlledCamera.fForwardBackMoveSpeed"),
                            *m_Tuning.GetValue("ControlledCamera.fLeftRightMoveSpeed"),
                            *m_Tuning.GetValue("ControlledCamera.fUpDownMoveSpeed"),
                            *m_Tuning.GetValue("ControlledCamera.fYawRotationSpeed"),
                            *m_Tuning.GetValue("ControlledCamera.fPitchRotationSpeed"),
                            *m_Tuning.GetValue("ControlledCamera.fRollRotationSpeed"));
        pSteered->SetSwizzleYZ(*m_Tuning.GetValue("ControlledCamera.SwizzleYZ") > 0.5f);
    }
    else if (*m_Tuning.GetValue("CameraSelector.Enable") > 0.0f)
    {
        m_CameraSelector.SetBlackTime(*m_Tuning.GetValue("CameraSelector.BlackTime"));
        // Kept from before Update, since a changed counter afterwards is the only sign of a cut
        // used here.
        const int shotCounter = m_CameraSelector.GetShotCounter();
        Camera* pCamera = m_CameraSelector.Update();
        // A cut tells the unit scripts (horses turn back out of sight).
        if (m_CameraSelector.GetShotCounter() != shotCounter && m_pUnitController)
            m_pUnitController->OnCameraChanged();
        m_fFadeLevel = m_CameraSelector.GetFade();
        if (pCamera)
            m_pMainScene->SetCurrentCamera(pCamera);
    }
    else
    {
        // Counts from 0 in the order of FindObjects, so 2 picks the third camera. A number outside
        // the range leaves the current camera in place.
        const int number = static_cast<int>(*m_Tuning.GetValue("CameraNo"));
        int position = 0;
        for (ObjectRegexIterator<Camera> it(m_pMainScene->FindObjects(".*")); it.IsValid(); ++it, ++position)
            if (position == number)
                m_pMainScene->SetCurrentCamera(*it);
        // Undoes the axis swap that the steered mode may have switched on.
        if (Camera* pCurrent = m_pMainScene->GetCurrentCamera())
            pCurrent->SetSwizzleYZ(false);
    }

    // Read again, as the branches above may have changed it. The unit scene receives the same
    // pointer, even a null one, so both scenes share one view.
    Camera* pCurrent = m_pMainScene->GetCurrentCamera();
    if (pCurrent)
        pCurrent->SetupView(m_pd3dDevice);
    if (m_pUnitScene)
        m_pUnitScene->SetCurrentCamera(pCurrent);
}
