// The scene player's testing mode with the harbour's people and animals: one picture from the
// quay, where horses, donkeys and the cart go along their lanes, and one over the square, where
// people stroll, stand and talk by the well. Both are golden pictures; the units' own states at
// the two frames say who walks, stands and talks.
#include "HarbourViewPlayer.h"
#include "TestDevice.h"
#include "TestPicture.h"

#include <Engine/Scene/AnimationController.h>
#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitController.h>
#include <Engine/Units/UnitManager.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace harbour_view;

namespace
{
// The first picture after six seconds (the fade-in over, everyone under way), the second four
// seconds later from the other viewpoint.
const char* const TESTING_SWITCH = "/TESTINGMODE=2,6,4";
const int FIRST_SECONDS = 6;
const int INTERVAL_SECONDS = 4;
const int FRAMES_PER_SECOND = 25;

struct Viewpoint
{
    const char* name;
    D3DXVECTOR3 eye;
    D3DXVECTOR3 target;
};
// On the quay, looking east over the horse lanes where the donkey with the cart and a heavy
// horse with its rider pass at six seconds; by the well, looking at the minstrels and the talk
// zone south of it.
const Viewpoint VIEWS[] = {
    {"HarbourUnitsQuay", D3DXVECTOR3(250, -30, 30), D3DXVECTOR3(400, -120, 12)},
    {"HarbourUnitsSquare", D3DXVECTOR3(-130, -925, 26), D3DXVECTOR3(0, -1010, 12)},
};

// Compared as the player's own run compares (a quarter of the screen, box-filtered, both sides
// JPEG-coded, per channel): tolerance 24 in at most 1 % of the pixels.
const int TOLERANCE = 24;
const int ALLOWED_PIXELS = SMALL_WIDTH * SMALL_HEIGHT / 100;

// What the units were doing at one frame.
struct UnitsState
{
    int units = 0;
    int walking = 0;
    int standing = 0;
    int talking = 0;
    std::map<std::string, D3DXVECTOR3> horses;
};

// The clip the unit plays now (skeletal clips of one skeleton all report the bones' state, so
// the controller's current animation tells them apart), or empty.
std::string CurrentClip(CUnit& unit)
{
    AnimationController* pController = unit.GetAnimationController();
    if (!pController || !pController->GetCurrentAnimation())
        return std::string();
    const std::string& name = pController->GetCurrentAnimation()->m_Name;
    return pController->IsAnimationStarted(name) ? name : std::string();
}

// The player at quality 3 with both viewpoints as cameras; the first shows until the first
// picture, the second after it.
class CUnitsViewPlayer : public CHarbourViewPlayer
{
public:
    CUnitsViewPlayer() : CHarbourViewPlayer(TESTING_SWITCH, 3) {}

    HRESULT LoadScene() override
    {
        const HRESULT hr = CHarbourViewPlayer::LoadScene();
        Camera* pLens = static_cast<Camera*>(m_pMainScene->GetObject(LENS_CAMERA, Scene::OBJECT_ANY));
        for (const Viewpoint& view : VIEWS)
            if (pLens)
            {
                Camera* pView = new Camera(*pLens, view.name);
                D3DXMATRIX matrix, world;
                const D3DXVECTOR3 up(0, 0, 1);
                D3DXMatrixLookAtLH(&matrix, &view.eye, &view.target, &up);
                D3DXMatrixInverse(&world, nullptr, &matrix);
                world._31 = -world._31, world._32 = -world._32, world._33 = -world._33;
                pView->SetLocalMatrix(world);
                pView->SetWorldMatrix(world);
                if (!m_pMainScene->AddObject(pView))
                    delete pView;
            }
        for (int i = 0; i < 2; ++i)
        {
            int position = 0;
            for (ObjectRegexIterator<Camera> it(m_pMainScene->FindObjects(".*")); it.IsValid(); ++it, ++position)
                if ((*it)->GetName() == VIEWS[i].name)
                    m_Cameras[i] = position;
        }
        *m_Tuning.GetValue("CameraNo") = static_cast<float>(m_Cameras[0]);
        return hr;
    }

    HRESULT RenderScene() override
    {
        const HRESULT hr = CHarbourViewPlayer::RenderScene();
        ++m_nFrames;
        if (m_nFrames == FIRST_SECONDS * FRAMES_PER_SECOND || m_nFrames == (FIRST_SECONDS + INTERVAL_SECONDS) * FRAMES_PER_SECOND)
            m_States.push_back(Record());
        if (m_nFrames == FIRST_SECONDS * FRAMES_PER_SECOND)
            *m_Tuning.GetValue("CameraNo") = static_cast<float>(m_Cameras[1]);
        m_Shown.push_back(m_CurrentCamera);
        return hr;
    }

    UnitsState Record() const
    {
        UnitsState state;
        UnitManager* pManager = m_pUnitController ? m_pUnitController->GetUnitManager() : nullptr;
        if (!pManager)
            return state;
        state.units = pManager->GetUnitCount();
        for (CUnit* pUnit : pManager->GetUnits())
        {
            if (pUnit->GetName().compare(0, 11, "Unit_horse_") == 0 && pUnit->GetName().find("master") == std::string::npos)
                state.horses[pUnit->GetName()] = pUnit->GetPosition();
            if (pUnit->GetName()[0] != '_')
                continue;
            const std::string clip = CurrentClip(*pUnit);
            if (clip == "Walk")
                ++state.walking;
            else if (clip == "Talk1" || clip == "Talk2" || clip == "Talk3")
                ++state.talking;
            else if (clip == "Stand" || clip == "Look1" || clip == "Look2")
                ++state.standing;
        }
        return state;
    }

    int m_Cameras[2] = {-1, -1};
    int m_nFrames = 0;
    std::vector<UnitsState> m_States;
    std::vector<std::string> m_Shown;
};
}

TEST(VeskarondPlayerHarbourUnits, PeopleAndHorsesInTheQuayAndSquarePictures)
{
    SetLogsRootDir();
    const CLocalAnalytics analytics;
    for (int shot = 1; shot <= 2; ++shot)
        DeleteFileA(PictureName(shot).c_str());
    std::srand(1);
    int exitCode = -1;
    std::vector<UnitsState> states;
    std::vector<std::string> shown;
    bool bInitialised = false;
    {
        CUnitsViewPlayer player;
        if (SUCCEEDED(player.Create(GetModuleHandleA(nullptr))))
            exitCode = player.Run();
        bInitialised = player.m_pUnitController && player.m_pUnitController->IsInitialised();
        player.ReleaseWindow();
        states = player.m_States;
        shown = player.m_Shown;
    }
    DeleteLogsRootDir();
    const std::string log = ReadTestFile(LOG_NAME);
    EXPECT_EQ(0, exitCode) << log;
    EXPECT_TRUE(bInitialised) << log;
    EXPECT_EQ(std::string::npos, log.find("LUA:")) << log;
    EXPECT_EQ(std::string::npos, log.find("Script error")) << log;
    ASSERT_EQ(2u, states.size());
    ASSERT_EQ(static_cast<size_t>((FIRST_SECONDS + INTERVAL_SECONDS) * FRAMES_PER_SECOND), shown.size());
    EXPECT_EQ(VIEWS[0].name, shown[FIRST_SECONDS * FRAMES_PER_SECOND - 1]);
    EXPECT_EQ(VIEWS[1].name, shown.back());

    // Quality 3: 30 people, 5 horses, riders for four, four walkers and the six standers.
    EXPECT_EQ(30 + 5 + 4 + 4 + 6, states[0].units);
    for (const UnitsState& state : states)
    {
        EXPECT_GT(state.walking, 0);
        EXPECT_GT(state.standing, 0);
    }
    EXPECT_GT(states[0].talking + states[1].talking, 0) << "someone talks by the well";
    // The horses keep to their lanes along the quay and move on between the pictures.
    ASSERT_EQ(5u, states[0].horses.size());
    int moved = 0;
    for (const auto& horse : states[1].horses)
    {
        EXPECT_GT(horse.second.y, -150.0f) << horse.first;
        EXPECT_LT(horse.second.y, -90.0f) << horse.first;
        const D3DXVECTOR3 step = horse.second - states[0].horses[horse.first];
        if (D3DXVec3Length(&step) > 5.0f)
            ++moved;
    }
    EXPECT_GT(moved, 0);

    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    const RECT whole = {0, 0, LONG(SMALL_WIDTH), LONG(SMALL_HEIGHT)};
    for (int shot = 1; shot <= 2; ++shot)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "HarbourUnits%02d.jpg", shot);
        ASSERT_TRUE(SaveSmall(pDevice, PictureName(shot), name)) << "no picture " << shot;
        const int differing = CountDiffering(pDevice, name, TestDataPath(name), whole, TOLERANCE);
        EXPECT_GE(differing, 0) << name;
        EXPECT_LE(differing, ALLOWED_PIXELS) << name;
    }
}
