// The unit object as the manager makes it and steps it: its coroutines resumed each frame with
// the script object, culling against the camera, the culling box, the field of view, variables,
// the one-frame debug strings, the debug panel on the overlay, destruction and the handle that a
// deleted unit leaves behind in Lua.
#include <Engine/Units/Unit.h>

#include "UnitFixture.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/SimpleMesh.h>
#include <Engine/Scene/Camera.h>

#include <cmath>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

const char IDLE[] = "function Unit:Idle() while true do coroutine.yield() end end\n";

class UnitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ("", m_Units.Run(IDLE));
        m_pMan = m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Man", "Idle");
        ASSERT_NE(nullptr, m_pMan);
    }

    CUnitFixture m_Units;
    CUnit* m_pMan = nullptr;
};
}

// The behaviour function runs as a coroutine, resumed once a frame with the unit's script
// object; every yield hands it back the same object. Once it has returned, every frame's resume
// fails and is logged, and the unit still updates.
TEST_F(UnitTest, CoroutinesRunOncePerFrameAndAFinishedOneIsLoggedEveryFrame)
{
    ASSERT_EQ("", m_Units.Run("Seen = {}\n"
                              "function Unit:Twice(self2)\n"
                              "  Seen[#Seen + 1] = (self == Walker) and 'self' or 'other'\n"
                              "  local again = coroutine.yield()\n"
                              "  Seen[#Seen + 1] = (again == Walker) and 'yield' or 'other'\n"
                              "end\n"));
    ASSERT_NE(nullptr, m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Walker", "Twice"));
    EXPECT_EQ("thread", m_Units.Eval("type(Walker_coroutine)"));
    EXPECT_EQ("0", m_Units.Eval("#Seen"));

    CLogWatch log;
    m_Units.Step();
    EXPECT_EQ("self", m_Units.Eval("Seen[1]"));
    m_Units.Step();
    EXPECT_EQ("yield", m_Units.Eval("Seen[2]"));
    EXPECT_EQ("", log.Lines());

    CLogWatch finished;
    m_Units.Step(2);
    const std::string once = "Error while updating units (coroutine Walker_coroutine).\n"
                             "LUA: cannot resume dead coroutine\n";
    EXPECT_EQ(once + once, finished.Lines());
    EXPECT_EQ(2u, m_Units.Manager().GetUnitCount());
}

// Coroutines added later are numbered from 2 and resumed after the first, in order, each with
// the script object; a function that is no function still makes an entry, logged every frame.
TEST_F(UnitTest, AddedCoroutinesAreNumberedAndResumedInOrder)
{
    ASSERT_EQ("", m_Units.Run("Order = ''\n"
                              "function Unit.Tick(u)\n"
                              "  while true do Order = Order .. u:GetName() .. '1 '; coroutine.yield() end\n"
                              "end\n"
                              "function Unit.Tock(u)\n"
                              "  while true do Order = Order .. tostring(u == Ticker) .. '2 '; coroutine.yield() end\n"
                              "end\n"
                              "function Unit.Tack(u) while true do Order = Order .. '3 '; coroutine.yield() end end\n"));
    CUnit* pTicker = m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Ticker", "Tick");
    ASSERT_NE(nullptr, pTicker);
    CLogWatch log;
    EXPECT_EQ("", m_Units.Run("Ticker:AddCoroutine('Tock'); Ticker:AddCoroutine('Tack')"));
    ASSERT_EQ(3u, pTicker->GetCoroutines().size());
    EXPECT_EQ("Ticker_coroutine", pTicker->GetCoroutines()[0].m_Name);
    EXPECT_EQ("Ticker_coroutine2", pTicker->GetCoroutines()[1].m_Name);
    EXPECT_EQ("Ticker_coroutine3", pTicker->GetCoroutines()[2].m_Name);
    EXPECT_EQ("thread", m_Units.Eval("type(Ticker_coroutine3)"));
    m_Units.Step(2);
    EXPECT_EQ("Ticker1 true2 3 Ticker1 true2 3 ", m_Units.Eval("Order"));
    EXPECT_EQ("", log.Lines());

    // Not a function: coroutine.create fails, the entry stays and fails at every resume.
    CLogWatch missing;
    EXPECT_EQ("", m_Units.Run("Ticker:AddCoroutine('NoSuchFunction')"));
    const std::string created = missing.Lines();
    EXPECT_EQ(0u, created.find("Error in CUnit::AddCoroutine (unit: Ticker, coroutine: NoSuchFunction).\nLUA: "))
        << created;
    CLogWatch resumed;
    m_Units.Step();
    EXPECT_EQ(0u, resumed.Lines().find("Error while updating units (coroutine Ticker_coroutine4).\nLUA: "))
        << resumed.Lines();
}

// Behind the camera a culled unit hides its mesh object and the geometry below it and stops its
// skeletons; switching culling off shows and animates everything again.
TEST_F(UnitTest, FrustumCullingHidesAndStopsSkeletons)
{
    Scene& scene = m_Units.UnitScene();
    GeomObject* pMesh = scene.GetGeomObject("Man01_Mesh");
    GeomObject* pHat = new GeomObject("Hat01");
    ASSERT_TRUE(scene.AddObject(pHat));
    pMesh->Link(pHat);
    m_pMan->GetAnimationController()->AddAnimation("Walk", 0, 30, &scene, "Man01_Bip01", "Man01_Mesh");
    ASSERT_EQ(1u, m_pMan->GetAnimationController()->GetSkeletalBindings().size());
    const SkeletalAnimationModifierSSE& skin = *m_pMan->GetAnimationController()->GetSkeletalBindings()[0]->m_pModifier;
    static_cast<Camera*>(m_Units.SceneObject("Camera01"))->SetupView(nullptr);

    EXPECT_EQ("", m_Units.Run("Man:SetUsageFrustumCulling(true)"));
    m_Units.Step();
    EXPECT_TRUE(m_pMan->GetInFrustum());
    EXPECT_TRUE(pMesh->IsVisible());
    EXPECT_EQ("true", m_Units.Eval("Man:LyingInFrustum()"));

    D3DXMATRIX behind;
    D3DXMatrixTranslation(&behind, 10, -60, 0);
    m_Units.SceneObject("Man01_Dummy")->SetLocalMatrix(behind);
    scene.GetRoot()->UpdateHierarchy();
    m_Units.Step();
    EXPECT_FALSE(pMesh->IsVisible());
    EXPECT_FALSE(pHat->IsVisible());
    EXPECT_FALSE(skin.IsEnabled());
    EXPECT_EQ("false", m_Units.Eval("Man:LyingInFrustum()"));

    EXPECT_EQ("", m_Units.Run("Man:SetUsageFrustumCulling(false)"));
    EXPECT_TRUE(pMesh->IsVisible());
    EXPECT_TRUE(pHat->IsVisible());
    EXPECT_TRUE(skin.IsEnabled());
    // Without culling the answer is computed on the spot.
    EXPECT_EQ("false", m_Units.Eval("Man:LyingInFrustum()"));
    m_Units.Step();
    EXPECT_TRUE(pMesh->IsVisible());
    EXPECT_TRUE(skin.IsEnabled());
}

// The culling box is the mesh's local box, enlarged by (scale - 1) / 2 of its size on each side.
TEST_F(UnitTest, BoundingBoxScale)
{
    const struct
    {
        float scale;
        D3DXVECTOR3 minimum, maximum;
    } cases[] = {
        {1.0f, {-1, -0.5f, 0}, {1, 0.5f, 4}},
        {1.2f, {-1.2f, -0.6f, -0.4f}, {1.2f, 0.6f, 4.4f}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ("", m_Units.Run("Man:SetBoundingBoxScale(" + std::to_string(c.scale) + ")"));
        const D3DXVECTOR3* pBox = m_pMan->GetBoundingBoxCorners();
        const D3DXVECTOR3 expected[8] = {
            {c.minimum.x, c.minimum.y, c.minimum.z}, {c.maximum.x, c.minimum.y, c.minimum.z},
            {c.maximum.x, c.maximum.y, c.minimum.z}, {c.minimum.x, c.maximum.y, c.minimum.z},
            {c.minimum.x, c.minimum.y, c.maximum.z}, {c.maximum.x, c.minimum.y, c.maximum.z},
            {c.maximum.x, c.maximum.y, c.maximum.z}, {c.minimum.x, c.maximum.y, c.maximum.z}};
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_NEAR(expected[i].x, pBox[i].x, 1e-5f) << c.scale << " corner " << i;
            EXPECT_NEAR(expected[i].y, pBox[i].y, 1e-5f) << c.scale << " corner " << i;
            EXPECT_NEAR(expected[i].z, pBox[i].z, 1e-5f) << c.scale << " corner " << i;
        }
    }
}

// A unit straight ahead is seen with any field of view, one straight behind only with 2 pi; a
// unit never sees itself. The eye is made with a seed whose heading is exactly +x.
TEST_F(UnitTest, FieldOfView)
{
    unsigned seed = 1;
    for (;; ++seed)
    {
        srand(seed);
        const int x = rand();
        if (rand() == 0 && x != 0)
            break;
    }
    const struct
    {
        const char* dummy;
        float x;
    } places[] = {{"Cart01_Dummy", 2}, {"Man02_Dummy", 10}, {"Marker01", -6}};
    for (const auto& place : places)
    {
        D3DXMATRIX translation;
        D3DXMatrixTranslation(&translation, place.x, 12, 0);
        m_Units.SceneObject(place.dummy)->SetLocalMatrix(translation);
    }
    m_Units.UnitScene().GetRoot()->UpdateHierarchy();
    srand(seed);
    CUnit* pEye = m_Units.AddUnit("Cart01_Dummy", "Cart01_Mesh", "Eye", "Idle");
    ASSERT_NE(nullptr, pEye);
    ASSERT_EQ(D3DXVECTOR3(1, 0, 0), pEye->GetHeading());
    ASSERT_NE(nullptr, m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Ahead", "Idle"));
    ASSERT_NE(nullptr, m_Units.AddUnit("Marker01", "Man02_Mesh", "Behind", "Idle"));

    const struct
    {
        const char* fov;
        const char* ahead;
        const char* behind;
    } cases[] = {
        {"0", "true", "false"},
        {"math.pi / 2", "true", "false"},
        {"2 * math.pi - 0.01", "true", "false"},
        {"2 * math.pi", "true", "true"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ("", m_Units.Run(std::string("Eye:SetFOV(") + c.fov + ")"));
        EXPECT_EQ(c.ahead, m_Units.Eval("Eye:IsInFOV(Ahead)")) << c.fov;
        EXPECT_EQ(c.behind, m_Units.Eval("Eye:IsInFOV(Behind)")) << c.fov;
        EXPECT_EQ("false", m_Units.Eval("Eye:IsInFOV(Eye)")) << c.fov;
    }
}

TEST_F(UnitTest, VariablesKeepTheLastValue)
{
    EXPECT_EQ("nil", m_Units.Eval("Man:GetVariable('Anim')"));
    EXPECT_EQ("", m_Units.Run("Man:SetVariable('Anim', 'Walk'); Man:SetVariable('Anim', 'Run'); Man:SetVariable('N', 3)"));
    EXPECT_EQ("Run", m_Units.Eval("Man:GetVariable('Anim')"));
    EXPECT_EQ("3", m_Units.Eval("Man:GetVariable('N')"));
    EXPECT_EQ(2u, m_pMan->GetVariables().size());
}

namespace
{
// The overlay's world lines: start and end of each, and its colour.
struct QueuedLine
{
    D3DXVECTOR3 from, to;
    D3DCOLOR colour;
};

std::vector<QueuedLine> WorldLines()
{
    struct Vertex
    {
        float x, y, z;
        D3DCOLOR colour;
    };
    const SimpleMesh& lines = CDebugInfo::Instance().GetWorldLines();
    std::vector<QueuedLine> result;
    for (unsigned i = 0; i + 1 < lines.GetVertexCount(); i += 2)
    {
        const Vertex& a = *static_cast<const Vertex*>(lines.GetVertex(i));
        const Vertex& b = *static_cast<const Vertex*>(lines.GetVertex(i + 1));
        result.push_back({{a.x, a.y, a.z}, {b.x, b.y, b.z}, a.colour});
    }
    return result;
}

std::vector<std::string> QueuedTexts()
{
    std::vector<std::string> texts;
    for (const CachedText::TextLine& line : CDebugInfo::Instance().GetQueuedText().GetLines())
        texts.push_back(line.m_Text);
    return texts;
}
}

// The panel: the texts at the unit's place on the screen, 10 pixels apart (a debug string only in
// the frame it was added), the heading triangle in red and the culling box in white.
TEST_F(UnitTest, DebugPanelOnTheOverlay)
{
    CDeviceStateManager& states = CDeviceStateManager::Instance();
    states.Initialize(CTestDevice::Get());
    const D3DXVECTOR3 eye(10, -30, 10), at(10, 10, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&states.GetTransformSlot(D3DTS_VIEW), &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&states.GetTransformSlot(D3DTS_PROJECTION), 1.0f, 1.0f, 1.0f, 1000.0f);
    CDebugInfo& debug = CDebugInfo::Instance();
    debug.ClearFrame();

    m_Units.Step();
    EXPECT_EQ(0u, debug.GetWorldLines().GetPrimitiveCount());

    EXPECT_EQ("", m_Units.Run("Man:OutputDebugInfo(true); Man:SetVariable('Anim', 'Walk');"
                              "Man:AddDebugString('first frame')"));
    m_Units.Step();
    std::vector<std::string> expected = {"Man", "Angle: ", "Speed: 10.000000",
                                               "State: Moving",
                                               "Position: 5.0, 5.0, 0.0",
                                               "first frame",
                                               "Anim: Walk"};
    std::vector<std::string> shown = QueuedTexts();
    // The angle is still unset: only its label is compared.
    ASSERT_LT(1u, shown.size());
    EXPECT_EQ(0u, shown[1].find("Angle: "));
    shown[1] = "Angle: ";
    EXPECT_EQ(expected, shown);
    const std::list<CachedText::TextLine>& texts = debug.GetQueuedText().GetLines();
    ASSERT_EQ(expected.size(), texts.size());
    EXPECT_FLOAT_EQ(texts.front().m_fY + 10, std::next(texts.begin())->m_fY);
    EXPECT_FLOAT_EQ(texts.front().m_fX, std::next(texts.begin())->m_fX);
    // (5, 5) seen from (10, -30) toward (10, 10) lies right of the centre (world x runs to the
    // left in this view) and low on the screen.
    EXPECT_GT(texts.front().m_fX, 32);
    EXPECT_GT(texts.front().m_fY, 32);

    const std::vector<QueuedLine> lines = WorldLines();
    ASSERT_EQ(3u + 12u, lines.size());
    const D3DXVECTOR3 position = m_pMan->GetPosition();
    const float d = m_pMan->GetRadius() * 5;
    const D3DXVECTOR3 ahead = position + m_pMan->GetHeading() * d;
    const D3DXVECTOR3 above = position + D3DXVECTOR3(0, 0, d * 0.5f);
    const D3DXVECTOR3 triangle[3][2] = {{position, ahead}, {position, above}, {ahead, above}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(D3DCOLOR(0xFFFF0000), lines[i].colour) << i;
        EXPECT_NEAR(triangle[i][0].x, lines[i].from.x, 1e-4f) << i;
        EXPECT_NEAR(triangle[i][1].y, lines[i].to.y, 1e-4f) << i;
        EXPECT_NEAR(triangle[i][1].z, lines[i].to.z, 1e-4f) << i;
    }
    // The box in world space: the mesh's box around the dummy at (5, 5, 0), corners 0-1 first.
    EXPECT_EQ(D3DCOLOR(0xFFFFFFFF), lines[3].colour);
    EXPECT_NEAR(4, lines[3].from.x, 1e-4f);
    EXPECT_NEAR(4.5f, lines[3].from.y, 1e-4f);
    EXPECT_NEAR(6, lines[3].to.x, 1e-4f);
    EXPECT_NEAR(4, lines[14].to.z, 1e-4f);

    debug.ClearFrame();
    m_Units.Step();
    std::vector<std::string> next = QueuedTexts();
    ASSERT_EQ(6u, next.size());
    next[1] = "Angle: ";
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(expected, next);
    debug.ClearFrame();
}

// A unit a script makes with the class itself has no objects and no manager: its methods answer
// without them and the collector destroys it.
TEST_F(UnitTest, AUnitMadeByAScriptHasNoObjects)
{
    CLogWatch log;
    EXPECT_EQ("", m_Units.Run("Loose = Unit()\n"
                              "Loose:SetVisible(false); Loose:SetUsageFrustumCulling(true); Loose:SetUsageFrustumCulling(false)\n"
                              "Loose:SetBoundingBoxScale(2); Loose:OutputDebugInfo(true)\n"
                              "Dummy = Proxy:GetScene():GetObject('Marker01')\n"));
    EXPECT_EQ("", m_Units.Eval("Loose:GetName()"));
    EXPECT_EQ("", m_Units.Eval("Loose:GetRootDummyName()"));
    EXPECT_EQ("", m_Units.Eval("Loose:GetGeomObjectName()"));
    EXPECT_EQ("false", m_Units.Eval("Loose:LyingInFrustum()"));
    EXPECT_EQ("nil", m_Units.Eval("Loose:GetNearestUnit()"));
    EXPECT_EQ("Moving", m_Units.Eval("Loose:GetUnitState()"));
    EXPECT_EQ("", log.Lines());
    // No global holds it: its coroutine has no function and is only logged.
    CLogWatch coroutine;
    EXPECT_EQ("", m_Units.Run("Loose:AddCoroutine('Idle')"));
    EXPECT_EQ("Error in CUnit::AddCoroutine (unit: , coroutine: Idle).\nLUA: attempt to index a nil value\n",
              coroutine.Lines());

    CLogWatch links;
    EXPECT_EQ("", m_Units.Run("Loose:Link(Dummy); Loose:Unlink(Dummy)"));
    EXPECT_EQ("Error at function CUnit::Link the unit has no root dummy or scene.\n\tUnit name: \"\"\n"
              "Error at function CUnit::Unlink the unit has no root dummy or scene.\n\tUnit name: \"\"\n",
              links.Lines());

    CLogWatch collected;
    EXPECT_EQ("", m_Units.Run("Loose = nil; collectgarbage(); collectgarbage()"));
    EXPECT_EQ("\tUnit \"\" deleted.\n", collected.Lines());
    EXPECT_EQ(1u, m_Units.Manager().GetUnitCount());
}
