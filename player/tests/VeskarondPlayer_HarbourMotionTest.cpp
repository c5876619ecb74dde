// The scene player's testing mode held on one viewpoint of the quay, with a brazier's fire in
// front: two frames two seconds apart on the debug clock show the ships rocking, the tower's flags
// waving and the fire's flip-book moving on, both as golden pictures and as the objects' own
// states at the frames the pictures were taken.
#include "TestDevice.h"
#include "TestPicture.h"
#include "VeskarondApp.h"

#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/Registry.h>
#include <Engine/Utils/Timer.h>
#include <Engine/Utils/TuningControl.h>

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char* const QUARRYDYNE_KEY = "Software\\Quarrydyne";
const char* const LOG_NAME = "Veskarond.log";
// The first picture after the three seconds of fade-in, the second two seconds later.
const char* const TESTING_SWITCH = "/TESTINGMODE=2,4,2";
const int FIRST_SECONDS = 4;
const int INTERVAL_SECONDS = 2;
const int FRAMES_PER_SECOND = 25;
// On the quay east of its western brazier, looking west along it: the fire in front, the cog in
// the basin beyond, the tower with its flags at the far end.
const char* const LENS_CAMERA = "Camera2_9_quayFire";
const char* const VIEW_CAMERA = "HarbourMotionView";
const D3DXVECTOR3 EYE(-230, -110, 36);
const D3DXVECTOR3 TARGET(-1096, 390, 123);
const char* const FIRE = "bb_Fire01";
const char* const FLAG = "Tower_flag01";
// The cog in the basin, in view, and a boat at the quay.
const char* const SHIPS[] = {"Ship02", "Boat01"};
const int SHIP_COUNT = sizeof(SHIPS) / sizeof(SHIPS[0]);
// Compared as the player's own run compares: a quarter of the screen, box-filtered, both sides
// JPEG-coded, per channel. Only in three windows, around the flame, the flags and the cog: the
// quay's paving comes out textured in some runs and plain white in others, which is no part of
// what moves. Between the two frames each window has some 90 to 160 pixels beyond the tolerance,
// so the allowance stays far under that: a fire, flag or ship standing still fails.
const UINT SMALL_WIDTH = 320;
const UINT SMALL_HEIGHT = 256;
const int TOLERANCE = 24;
const unsigned ALLOWED_PIXELS = 8;
struct Window
{
    const char* what;
    RECT rect;
};
const Window WINDOWS[] = {
    {"flame", {72, 120, 106, 170}},
    {"flags", {240, 36, 290, 80}},
    {"cog", {160, 110, 220, 160}},
};

// What moves, as one frame left it.
struct MotionState
{
    double time = 0;
    D3DXMATRIX ships[SHIP_COUNT];
    int flagMs = -1;
    int fireFrame = -1;
    int fireFrames = 0;
};

// The player as it runs, with its fixed camera (both steering switches off, "CameraNo" on the
// viewpoint above, which none of the player's shots uses) and a record of every scene frame.
class CFixedCameraPlayer : public CVeskarondApp
{
public:
    CFixedCameraPlayer() : CVeskarondApp(TESTING_SWITCH) {}

    // Quality 3 on every machine: the pictures do not depend on the adapter's defaults.
    HRESULT ReadSettings() override
    {
        const HRESULT hr = CVeskarondApp::ReadSettings();
        m_Settings.Get("GraphicsQuality") = NodeValue(3);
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
        MotionState state;
        state.time = m_pGlobalTimer->GetTime();
        for (int i = 0; i < SHIP_COUNT; ++i)
            if (Object* pShip = m_pMainScene->GetObject(SHIPS[i], Scene::OBJECT_ANY))
                state.ships[i] = pShip->GetWorldMatrix();
        if (GeomObject* pFlag = m_pMainScene->GetGeomObject(FLAG))
            state.flagMs = pFlag->GetCurrentMeshFrameTime();
        GeomObject* pFire = m_pMainScene->GetGeomObject(FIRE);
        if (pFire && pFire->GetMeshCount() > 0 && pFire->GetMesh(0)->GetMaterial())
        {
            DiffuseAlphaMap* pMap = pFire->GetMesh(0)->GetMaterial()->GetEffect().GetDiffuseAlphaMap();
            state.fireFrame = pMap->GetFrameIndex();
            state.fireFrames = static_cast<int>(pMap->GetFrames().size());
        }
        if (Camera* pCurrent = m_pMainScene->GetCurrentCamera())
            m_CurrentCamera = pCurrent->GetName();
        m_Frames.push_back(state);
        return hr;
    }

    int m_nCameraNo = -1;
    std::string m_CurrentCamera;
    std::vector<MotionState> m_Frames;
};

void DeleteLogsRootDir()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, 0, KEY_SET_VALUE | RegistryViewFlag(true), &key) ==
        ERROR_SUCCESS)
    {
        RegDeleteValueA(key, "LogsRootDir");
        RegCloseKey(key);
    }
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string PictureName(int shot)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Veskarond%02d.jpg", shot);
    return name;
}

// The screenshot at a quarter size (box filtered), saved beside it for new goldens.
bool SaveSmall(IDirect3DDevice9* pDevice, const std::string& path, const std::string& smallPath)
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
IDirect3DSurface9* LoadPicture(IDirect3DDevice9* pDevice, const std::string& path)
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

// The pixels of the window where some channel differs by more than the tolerance; -1 when a
// picture cannot be read.
int CountDiffering(IDirect3DDevice9* pDevice, const std::string& path, const std::string& goldenPath,
                   const RECT& window)
{
    IDirect3DSurface9* pictures[2] = {LoadPicture(pDevice, path), LoadPicture(pDevice, goldenPath)};
    int count = -1;
    D3DLOCKED_RECT locked[2] = {};
    if (pictures[0] && pictures[1] && SUCCEEDED(pictures[0]->LockRect(&locked[0], &window, D3DLOCK_READONLY)))
    {
        if (SUCCEEDED(pictures[1]->LockRect(&locked[1], &window, D3DLOCK_READONLY)))
        {
            count = 0;
            for (LONG y = 0; y < window.bottom - window.top; ++y)
            {
                const BYTE* a = static_cast<const BYTE*>(locked[0].pBits) + y * locked[0].Pitch;
                const BYTE* b = static_cast<const BYTE*>(locked[1].pBits) + y * locked[1].Pitch;
                for (LONG x = 0; x < (window.right - window.left) * 4; x += 4)
                    if (std::abs(a[x] - b[x]) > TOLERANCE || std::abs(a[x + 1] - b[x + 1]) > TOLERANCE ||
                        std::abs(a[x + 2] - b[x + 2]) > TOLERANCE)
                        ++count;
            }
            pictures[1]->UnlockRect();
        }
        pictures[0]->UnlockRect();
    }
    for (IDirect3DSurface9* pPicture : pictures)
        if (pPicture)
            pPicture->Release();
    return count;
}

// The angle in radians between an object's up axis and the scene's (z up).
float Tilt(const D3DXMATRIX& world)
{
    const D3DXVECTOR3 up(world._31, world._32, world._33);
    return std::acos(std::min(1.0f, up.z / D3DXVec3Length(&up)));
}
}

TEST(VeskarondPlayerHarbourMotion, TwoFramesOfAFixedCameraShowShipsFlagsAndFireMoving)
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    WriteRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "LogsRootDir", folder, true);
    DeleteFileA(LOG_NAME);
    for (int shot = 1; shot <= 2; ++shot)
        DeleteFileA(PictureName(shot).c_str());

    // The rocking's phases are drawn at loading: the same at every run.
    std::srand(1);
    int exitCode = -1;
    std::vector<MotionState> frames;
    int cameraNo = -1;
    std::string shown;
    {
        CFixedCameraPlayer player;
        if (SUCCEEDED(player.Create(GetModuleHandleA(nullptr))))
            exitCode = player.Run();
        player.ReleaseWindow();
        frames = player.m_Frames;
        cameraNo = player.m_nCameraNo;
        shown = player.m_CurrentCamera;
    }
    DeleteLogsRootDir();
    EXPECT_EQ(0, exitCode) << ReadText(LOG_NAME);
    ASSERT_GE(cameraNo, 0) << "the pack has no camera " << LENS_CAMERA;
    EXPECT_EQ(VIEW_CAMERA, shown);

    // One scene frame per step of the testing mode: the pictures are of the last frame of each
    // stretch.
    ASSERT_EQ(static_cast<size_t>((FIRST_SECONDS + INTERVAL_SECONDS) * FRAMES_PER_SECOND), frames.size());
    const MotionState& first = frames[FIRST_SECONDS * FRAMES_PER_SECOND - 1];
    const MotionState& second = frames.back();
    EXPECT_NEAR(INTERVAL_SECONDS, second.time - first.time, 1e-4);

    for (int i = 0; i < SHIP_COUNT; ++i)
    {
        EXPECT_GT(Tilt(first.ships[i]), 0.002f) << SHIPS[i];
        EXPECT_GT(Tilt(second.ships[i]), 0.002f) << SHIPS[i];
        EXPECT_NE(0, std::memcmp(&first.ships[i], &second.ships[i], sizeof(D3DXMATRIX))) << SHIPS[i] << " rocks";
    }
    EXPECT_GE(first.flagMs, 0);
    EXPECT_NE(first.flagMs, second.flagMs) << "the flag waves";
    ASSERT_GT(first.fireFrames, 1) << "the fire's flip-book";
    EXPECT_GE(first.fireFrame, 0);
    EXPECT_LT(first.fireFrame, first.fireFrames);
    EXPECT_GE(second.fireFrame, 0);
    EXPECT_LT(second.fireFrame, second.fireFrames);
    EXPECT_NE(first.fireFrame, second.fireFrame) << "the fire flickers on";

    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    for (int shot = 1; shot <= 2; ++shot)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "HarbourMotion%02d.jpg", shot);
        ASSERT_TRUE(SaveSmall(pDevice, PictureName(shot), name)) << "no picture " << shot;
        // Both sides as the same JPEG coding left them.
        for (const Window& window : WINDOWS)
        {
            const int differing = CountDiffering(pDevice, name, TestDataPath(name), window.rect);
            EXPECT_GE(differing, 0) << name;
            EXPECT_LE(differing, static_cast<int>(ALLOWED_PIXELS)) << name << ", " << window.what;
        }
    }
    // The goldens tell the two frames apart in every window.
    for (const Window& window : WINDOWS)
        EXPECT_GT(CountDiffering(pDevice, TestDataPath("HarbourMotion01.jpg"), TestDataPath("HarbourMotion02.jpg"),
                                 window.rect),
                  static_cast<int>(4 * ALLOWED_PIXELS))
            << window.what;
}
