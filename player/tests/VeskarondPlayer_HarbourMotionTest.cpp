// The scene player's testing mode held on one viewpoint of the quay, with a brazier's fire in
// front: two frames two seconds apart on the debug clock show the ships rocking, the tower's flags
// waving and the fire's flip-book moving on, both as golden pictures and as the objects' own
// states at the frames the pictures were taken.
#include "HarbourViewPlayer.h"
#include "TestDevice.h"
#include "TestPicture.h"

#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace harbour_view;

namespace
{
// The first picture after the three seconds of fade-in, the second two seconds later.
const char* const TESTING_SWITCH = "/TESTINGMODE=2,4,2";
const int FIRST_SECONDS = 4;
const int INTERVAL_SECONDS = 2;
const int FRAMES_PER_SECOND = 25;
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

// The fixed camera at quality 3 on every machine (the pictures do not depend on the adapter's
// defaults), with a record of every scene frame.
class CFixedCameraPlayer : public CHarbourViewPlayer
{
public:
    CFixedCameraPlayer() : CHarbourViewPlayer(TESTING_SWITCH, 3) {}

    HRESULT RenderScene() override
    {
        const HRESULT hr = CHarbourViewPlayer::RenderScene();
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
        m_Frames.push_back(state);
        return hr;
    }

    std::vector<MotionState> m_Frames;
};

// The angle in radians between an object's up axis and the scene's (z up).
float Tilt(const D3DXMATRIX& world)
{
    const D3DXVECTOR3 up(world._31, world._32, world._33);
    return std::acos(std::min(1.0f, up.z / D3DXVec3Length(&up)));
}
}

TEST(VeskarondPlayerHarbourMotion, TwoFramesOfAFixedCameraShowShipsFlagsAndFireMoving)
{
    SetLogsRootDir();
    const CLocalAnalytics analytics;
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
    EXPECT_EQ(0, exitCode) << ReadTestFile(LOG_NAME);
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
            const int differing = CountDiffering(pDevice, name, TestDataPath(name), window.rect, TOLERANCE);
            EXPECT_GE(differing, 0) << name;
            EXPECT_LE(differing, static_cast<int>(ALLOWED_PIXELS)) << name << ", " << window.what;
        }
    }
    // The goldens tell the two frames apart in every window.
    for (const Window& window : WINDOWS)
        EXPECT_GT(CountDiffering(pDevice, TestDataPath("HarbourMotion01.jpg"), TestDataPath("HarbourMotion02.jpg"),
                                 window.rect, TOLERANCE),
                  static_cast<int>(4 * ALLOWED_PIXELS))
            << window.what;
}
