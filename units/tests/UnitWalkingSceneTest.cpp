// A few units made through the script classes walk for some seconds over the fixture net,
// each driven by a small behaviour script round its own waypoints, crossing the others' ways:
// nothing is logged as an error, everybody gets round, nobody walks through anybody, and the
// overlay of their debug panels matches its golden picture.
#include <Engine/Units/Unit.h>

#include "UnitFixture.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>

#include "TestFiles.h"
#include "TestPicture.h"

#include <algorithm>
#include <cfloat>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// Seconds of walking at the fixed 0.04 s frame.
const int FRAMES = 135;
const UINT PICTURE_WIDTH = 640;
const UINT PICTURE_HEIGHT = 480;
// Text edges and line ends may round differently from one Mesa build to the next: up to 32
// per channel anywhere, and a tenth of a percent of the pixels beyond that.
const int PICTURE_TOLERANCE = 32;
const unsigned PICTURE_DIFFERING_PIXELS = 300;

// Routes round the net, each crossing another's; a third walker is a copy of the first figure.
const char BEHAVIOUR[] = R"(
Routes = {
    Walker1 = {{15, 15, 0}, {5, 15, 0}, {5, 5, 0}},
    Walker2 = {{5, 15, 0}, {15, 15, 0}, {15, 5, 0}},
    ["_Man01_Mesh_01"] = {{10, 2, 0}, {10, 18, 0}},
}
Reached = {}
function Unit:Walk()
    self:SetRadius(0.6)
    self:SetSpeed(3)
    self:AllowAvoidingCollisions(true)
    local name = self:GetName()
    local route = Routes[name]
    local next = 1
    Reached[name] = 0
    while true do
        local goal = route[next]
        self:FollowPath(goal[1], goal[2], goal[3])
        if self:OnPosition() then
            Reached[name] = Reached[name] + 1
            next = next % #route + 1
        end
        coroutine.yield()
    end
end
Walker1 = Manager:AddUnit('Man01_Dummy', 'Man01_Mesh', 'Walker1', 'Walk')
Walker2 = Manager:AddUnit('Man02_Dummy', 'Man02_Mesh', 'Walker2', 'Walk')
Walker3 = Manager:AddUnit('Man01_Dummy', 'Man01_Mesh', 'Walker1', 'Walk')
Walker3:ForceSetPosition(10, 9, 0)
)";

class UnitWalkingSceneTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The overlay reads its font from the working folder when it is first made.
        WriteTestFile("SmallFont.fnt", ResourceBytes("SMALLFONT.FNT"));
    }

    CUnitFixture m_Units;
};
}

TEST_F(UnitWalkingSceneTest, UnitsWalkTheirRoutesAvoidingEachOtherAndShowTheirPanels)
{
    CLogWatch log;
    ASSERT_EQ("", m_Units.Run(BEHAVIOUR));
    ASSERT_EQ(3, m_Units.Manager().GetUnitCount());
    std::vector<D3DXVECTOR3> last;
    for (const CUnit* pUnit : m_Units.Manager().GetUnits())
        last.push_back(pUnit->GetPosition());
    std::vector<float> walked(last.size(), 0.0f);

    float closest = FLT_MAX;
    for (int frame = 0; frame < FRAMES; ++frame)
    {
        m_Units.Step();
        const std::vector<CUnit*>& units = m_Units.Manager().GetUnits();
        for (size_t i = 0; i < units.size(); ++i)
        {
            const D3DXVECTOR3 step = units[i]->GetPosition() - last[i];
            walked[i] += D3DXVec3Length(&step);
            last[i] = units[i]->GetPosition();
        }
        for (size_t i = 0; i < units.size(); ++i)
            for (size_t j = i + 1; j < units.size(); ++j)
            {
                const D3DXVECTOR3 apart = units[i]->GetPosition() - units[j]->GetPosition();
                closest = std::min(closest, D3DXVec3Length(&apart));
            }
    }
    const std::string text = log.Lines();
    EXPECT_EQ(std::string::npos, text.find("rror")) << text;
    EXPECT_EQ(std::string::npos, text.find("ERROR")) << text;
    EXPECT_EQ(std::string::npos, text.find("LUA:")) << text;

    // Everybody walked and reached at least one waypoint; nobody walked through anybody.
    for (size_t i = 0; i < walked.size(); ++i)
    {
        const CUnit* pUnit = m_Units.Manager().GetUnitAt(int(i));
        EXPECT_GT(walked[i], 10.0f) << pUnit->GetName();
        EXPECT_LT(0, m_Units.State().Number("Reached['" + pUnit->GetName() + "']")) << pUnit->GetName();
    }
    EXPECT_GT(closest, 0.6f);

    // One more frame with the panels on, seen from straight above the net (in these left-handed
    // coordinates +x runs to the left of the picture), then the overlay: each unit's panel of
    // name, angle, speed, state and position, its heading triangle in red, its box in white,
    // its path in blue.
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    CDeviceStateManager& states = CDeviceStateManager::Instance();
    if (states.GetDevice() != pDevice)
        states.Initialize(pDevice);
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(10, 10, 20), at(10, 10, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, float(PICTURE_WIDTH) / float(PICTURE_HEIGHT), 1, 200);
    states.SetTransform(D3DTS_VIEW, view);
    states.SetTransform(D3DTS_PROJECTION, projection);
    CDebugInfo& overlay = CDebugInfo::Instance();
    overlay.ClearFrame();
    CTestPicture picture(pDevice, PICTURE_WIDTH, PICTURE_HEIGHT, D3DCOLOR_XRGB(40, 40, 48));
    ASSERT_EQ("", m_Units.Run("Walker1:OutputDebugInfo(true) Walker2:OutputDebugInfo(true) "
                              "Walker3:OutputDebugInfo(true)"));
    m_Units.Step();
    overlay.Render();
    overlay.ClearFrame();
    IDirect3DSurface9* pPicture = picture.Finish();
    // The picture as drawn, beside the test program, to look at when it differs.
    picture.SavePng("UnitWalkingScene.png");
    const ImageDifference difference =
        CompareWithGolden(pDevice, pPicture, TestDataPath("UnitWalkingScene.png"), PICTURE_TOLERANCE);
    EXPECT_TRUE(difference.bGoldenRead);
    EXPECT_TRUE(difference.bSameSize);
    EXPECT_LE(difference.nDifferingPixels, PICTURE_DIFFERING_PIXELS)
        << "largest difference " << difference.nLargestDifference << "; see UnitWalkingScene.png";
}
