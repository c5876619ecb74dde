// The frame step: the audio hook before drawing (the three-second fade-in, the sounds following
// the camera cuts, the music), and the scene step in its fixed order.
#include "VeskarondApp.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Scene/CameraSelector.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Sound/MusicPlayer.h>
#include <Engine/Utils/TuningControl.h>

#include <cmath>
#include <cstring>

namespace
{
// The picture and the sounds come in over the first seconds of the run.
const double FADE_IN_SECONDS = 3.0;

DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A step of the frame named for graphics debuggers, as the water names its passes.
class CFrameEvent
{
public:
    explicit CFrameEvent(const wchar_t* name) { D3DPERF_BeginEvent(0xFFFFFFFF, name); }
    ~CFrameEvent() { D3DPERF_EndEvent(); }
    CFrameEvent(const CFrameEvent&) = delete;
    CFrameEvent& operator=(const CFrameEvent&) = delete;
};
}

HRESULT CVeskarondApp::UpdateAudio()
{
    const double t = m_AppClock.GetTime();
    if (t < FADE_IN_SECONDS)
    {
        const float f = static_cast<float>(t / FADE_IN_SECONDS);
        const float fade = std::sin(f * 3.1415927f / 2.0f);
        m_fFadeLevel = fade;
        if (m_bSoundOn)
            SetSoundsVolume(static_cast<int>(f * 100.0f), false);
        if (m_bMusicOn && m_pMusicPlayer)
        {
            const int music = GetIntSetting("MusicVolumePercentage");
            m_pMusicPlayer->SetVolume(static_cast<int>(static_cast<float>(music) * fade));
            if (!m_bMusicStarted)
            {
                m_bMusicStarted = true;
                m_pMusicPlayer->SetVolume(0);
                // The built-in track repeats; a playlist is played through.
                m_pMusicPlayer->Play(GetIntSetting("UsePlaylist") == 0, false);
            }
        }
    }
    else if (!(*m_Tuning.GetValue("ControlledCamera.Enable") > 0.0f))
        SetSoundsVolume(static_cast<int>(m_CameraSelector.GetFade() * 100.0f), false);

    UpdateAmbientSounds();
    if (m_pMusicPlayer)
        m_pMusicPlayer->RunMusicCommands();
    return 0;
}

void CVeskarondApp::SetFrameStates()
{
    if (!m_bFrameValuesRead)
    {
        m_bFrameValuesRead = true;
        m_fMipMapBias = *m_Tuning.GetValue("MipMapLODBias");
        m_AmbientColour = ToColour(*m_Tuning.GetValue("Ambient.r"), *m_Tuning.GetValue("Ambient.g"),
                                   *m_Tuning.GetValue("Ambient.b"), 1.0f);
    }
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, FloatBits(m_fMipMapBias));
    cache.SetSamplerState(1, D3DSAMP_MIPMAPLODBIAS, FloatBits(m_fMipMapBias));
    cache.SetRenderState(D3DRS_AMBIENT, m_AmbientColour);
}

HRESULT CVeskarondApp::FrameMove()
{
    {
        CFrameEvent event(L"Update_scene");
        CDebugInfo::Instance().ClearFrame();
        SetFrameStates();
        m_pMainScene->GetRoot()->UpdateHierarchy();
        m_pSkyboxScene->GetRoot()->UpdateHierarchy();
        UpdateCameras();
        m_FogController.SetCamera(m_pMainScene->GetCurrentCamera());
        UpdateNoiseAnimations();
        UpdateFog();
    }
    RenderWaterTextures();
    {
        CFrameEvent event(L"Update_units");
        UpdateUnits();
    }
    {
        CFrameEvent event(L"Update_shadow_volumes_and_flock");
        UpdateShadowVolumes();
        if (m_bBoids)
            UpdateBoids();
    }
    {
        CFrameEvent event(L"Render_scene");
        m_pMainScene->Render();
    }
    if (m_pUnitScene)
    {
        CFrameEvent event(L"Render_units");
        m_pUnitScene->Render();
    }
    {
        // Then the ship masks, before the water surface.
        CFrameEvent event(L"Render_ship_masks");
        RenderShipMasks();
    }
    RenderWaterSurface();
    // The framework's overlays and the late objects are drawn without fog.
    CDeviceStateManager::Instance().SetRenderState(D3DRS_FOGENABLE, FALSE);
    if (m_bProjectionShadowsReady)
        UpdateProjectionShadows();
    {
        CFrameEvent event(L"Render_late_alpha_objects");
        RenderLateAlphaObjects();
    }
    return S_OK;
}
