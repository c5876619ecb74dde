// The scene player held on one fixed viewpoint on the quay, looking over the basin, and the
// helpers its tests share: the log's folder, the screenshots at a quarter size and a windowed
// per-channel comparison of two JPEG pictures.
#pragma once

#include "TestFiles.h"
#include "TestHttpCollector.h"
#include "TestPicture.h"
#include "TestRegistryValue.h"
#include "VeskarondApp.h"

#include <Engine/Scene/Camera.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/Registry.h>
#include <Engine/Utils/TuningControl.h>

#include <d3dx9.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace harbour_view
{
const char* const QUARRYDYNE_KEY = "Software\\Quarrydyne";
const char* const LOG_NAME = "Veskarond.log";
// On the quay east of its western brazier, looking west along it: the fire in front, the cog in
// the basin beyond, the tower with its flags at the far end.
const char* const LENS_CAMERA = "Camera2_9_quayFire";
const char* const VIEW_CAMERA = "HarbourMotionView";
const D3DXVECTOR3 EYE(-230, -110, 36);
const D3DXVECTOR3 TARGET(-1096, 390, 123);
// Pictures are compared at a quarter of the screen's size.
const UINT SMALL_WIDTH = 320;
const UINT SMALL_HEIGHT = 256;

// The player as it runs, with its fixed camera (both steering switches off, "CameraNo" on the
// viewpoint above, which none of the player's shots uses). A quality of 0 to 4 replaces the
// settings' one; a negative quality keeps what the settings read.
class CHarbourViewPlayer : public CVeskarondApp
{
public:
    CHarbourViewPlayer(const char* testingSwitch, int quality) : CVeskarondApp(testingSwitch), m_nQuality(quality) {}

    HRESULT ReadSettings() override
    {
        const HRESULT hr = CVeskarondApp::ReadSettings();
        if (m_nQuality >= 0)
            m_Settings.Get("GraphicsQuality") = NodeValue(m_nQuality);
        return hr;
    }

    // After the player's own loading: a viewpoint on the quay beside a brazier, with the lens of the
    // pack's camera that looks at the quay's other brazier, shown as the fixed camera.
    HRESULT LoadScene() override
    {
        const HRESULT hr = CVeskarondApp::LoadScene();
        if (Camera* pLens = static_cast<Camera*>(m_pMainScene->GetObject(LENS_CAMERA, Scene::OBJECT_ANY)))
        {
            Camera* pView = new Camera(*pLens, VIEW_CAMERA);
            D3DXMATRIX view, world;
            const D3DXVECTOR3 up(0, 0, 1);
            D3DXMatrixLookAtLH(&view, &EYE, &TARGET, &up);
            D3DXMatrixInverse(&world, nullptr, &view);
            // The engine's cameras look along their negative z.
            world._31 = -world._31, world._32 = -world._32, world._33 = -world._33;
            pView->SetLocalMatrix(world);
            pView->SetWorldMatrix(world);
            if (!m_pMainScene->AddObject(pView))
                delete pView;
        }
        int position = 0;
        for (ObjectRegexIterator<Camera> it(m_pMainScene->FindObjects(".*")); it.IsValid(); ++it, ++position)
            if ((*it)->GetName() == VIEW_CAMERA)
                m_nCameraNo = position;
        *m_Tuning.GetValue("ControlledCamera.Enable") = 0.0f;
        *m_Tuning.GetValue("CameraSelector.Enable") = 0.0f;
        *m_Tuning.GetValue("CameraNo") = static_cast<float>(m_nCameraNo);
        return hr;
    }

    HRESULT RenderScene() override
    {
        const HRESULT hr = CVeskarondApp::RenderScene();
        if (Camera* pCurrent = m_pMainScene->GetCurrentCamera())
            m_CurrentCamera = pCurrent->GetName();
        return hr;
    }

    const int m_nQuality;
    int m_nCameraNo = -1;
    std::string m_CurrentCamera;
};

// The player's analytics hits go to a collector on 127.0.0.1 while the object lives (the hits
// themselves are no part of these runs; the client is still made, so the runs draw the same
// random numbers as the user's).
class CLocalAnalytics
{
public:
    CLocalAnalytics()
        : m_Host(QUARRYDYNE_KEY, "AnalyticsHost"), m_Scheme(QUARRYDYNE_KEY, "AnalyticsScheme"),
          m_Port(QUARRYDYNE_KEY, "AnalyticsPort")
    {
        m_Host.SetText("127.0.0.1");
        m_Scheme.SetText("http");
        m_Port.SetText(m_Collector.GetPortText());
    }

private:
    CTestHttpCollector m_Collector;
    CTestRegistryValue m_Host, m_Scheme, m_Port;
};

inline void DeleteRegistryValue(const char* keyPath, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_SET_VALUE | RegistryViewFlag(true), &key) == ERROR_SUCCESS)
    {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

// The log into the current folder.
inline void SetLogsRootDir()
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    WriteRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "LogsRootDir", folder, true);
    DeleteFileA(LOG_NAME);
}

inline void DeleteLogsRootDir()
{
    DeleteRegistryValue(QUARRYDYNE_KEY, "LogsRootDir");
}

// The testing mode's screenshot of a shot, counted from 1.
inline std::string PictureName(int shot)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Veskarond%02d.jpg", shot);
    return name;
}

// The screenshot at a quarter size (box filtered), saved beside it for new goldens.
inline bool SaveSmall(IDirect3DDevice9* pDevice, const std::string& path, const std::string& smallPath)
{
    IDirect3DSurface9* pSurface = nullptr;
    if (FAILED(pDevice->CreateOffscreenPlainSurface(SMALL_WIDTH, SMALL_HEIGHT, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                    &pSurface, nullptr)))
        return false;
    const bool bLoaded = SUCCEEDED(D3DXLoadSurfaceFromFileA(pSurface, nullptr, nullptr, path.c_str(), nullptr,
                                                            D3DX_FILTER_BOX, 0, nullptr));
    const bool bSaved =
        bLoaded && SUCCEEDED(D3DXSaveSurfaceToFileA(smallPath.c_str(), D3DXIFF_JPG, pSurface, nullptr, nullptr));
    pSurface->Release();
    return bSaved;
}

// A JPEG of the small size in system memory, or null.
inline IDirect3DSurface9* LoadPicture(IDirect3DDevice9* pDevice, const std::string& path)
{
    IDirect3DSurface9* pSurface = nullptr;
    if (FAILED(pDevice->CreateOffscreenPlainSurface(SMALL_WIDTH, SMALL_HEIGHT, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                    &pSurface, nullptr)))
        return nullptr;
    if (FAILED(D3DXLoadSurfaceFromFileA(pSurface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                        nullptr)))
    {
        pSurface->Release();
        return nullptr;
    }
    return pSurface;
}

// The pixels of the window of two small pictures where some channel differs by more than the
// tolerance; -1 when a picture cannot be read. A picture compared with its own golden becomes it
// in the goldens' update mode.
inline int CountDiffering(IDirect3DDevice9* pDevice, const std::string& path, const std::string& otherPath,
                          const RECT& window, int tolerance)
{
    if (otherPath == TestDataPath(path))
        UpdateGoldenFile(path, otherPath);
    IDirect3DSurface9* pictures[2] = {LoadPicture(pDevice, path), LoadPicture(pDevice, otherPath)};
    int count = -1;
    D3DLOCKED_RECT locked[2] = {};
    if (pictures[0] && pictures[1] && SUCCEEDED(pictures[0]->LockRect(&locked[0], &window, D3DLOCK_READONLY)))
    {
        if (SUCCEEDED(pictures[1]->LockRect(&locked[1], &window, D3DLOCK_READONLY)))
        {
            count = 0;
            const UINT width = UINT(window.right - window.left), height = UINT(window.bottom - window.top);
            VisitPixelDifferences(locked[0], locked[1], width, height,
                                  [&](UINT, UINT, int difference) { count += difference > tolerance ? 1 : 0; });
            pictures[1]->UnlockRect();
        }
        pictures[0]->UnlockRect();
    }
    for (IDirect3DSurface9* pPicture : pictures)
        if (pPicture)
            pPicture->Release();
    return count;
}
}    // namespace harbour_view
