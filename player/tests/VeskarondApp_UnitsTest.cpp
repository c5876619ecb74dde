// The units' share of the scene application on the shipped content: the walking net the player
// carries matches the main pack's walking surface, and the units set-up turns the graphics
// quality into the script's counts, runs the shipped scripts, keeps the "Units" switches and
// turns the cart wheel by the scripts' messages.
#include "GraphicsClockEnvironment.h"
#include "LuaEval.h"
#include "MemoryStorage.h"
#include "VeskarondApp.h"
#include "WaterFixture.h"

#include <Engine/Graphics/EngineGraphicsServices.h>
#include <Engine/Scene/DonkeyWheelRotation.h>
#include <Engine/Scene/MessageListener.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Units/LuaProxy.h>
#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitController.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Units/UnitSurface.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/ResourceStorage.h>
#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using WaterFixture::Device;
using WaterFixture::LoadShippedTuning;

namespace
{
const auto* const s_pClock = ::testing::AddGlobalTestEnvironment(new CGraphicsClockEnvironment);

std::string ResourceBytes(const char* name)
{
    Storage::CResourceStorage resources;
    Storage::IStorageFile* pFile = resources.Open(name);
    if (!pFile)
        return std::string();
    std::string bytes(size_t(pFile->GetSize()), '\0');
    pFile->Read(&bytes[0], pFile->GetSize());
    resources.Close(pFile);
    return bytes;
}

// The harbour's main pack, loaded once for the program as the player loads it.
Scene& MainScene()
{
    static std::unique_ptr<Scene> s_pScene;
    if (!s_pScene)
    {
        s_pScene.reset(new Scene(Device()));
        EXPECT_TRUE(s_pScene->Load("veskarond.SSS", nullptr));
        s_pScene->GetRoot()->UpdateHierarchy();
    }
    return *s_pScene;
}

class CUnitsApp : public CVeskarondApp
{
public:
    explicit CUnitsApp(int quality) : CVeskarondApp("")
    {
        m_pd3dDevice = Device();
        LoadShippedTuning(m_Tuning);
        m_Settings.Get("GraphicsQuality") = NodeValue(quality);
        ApplyGraphicsQuality();
        m_pMainScene = &MainScene();
    }
    ~CUnitsApp() override
    {
        // The main scene is the program's; the walking surface is visible again for the next one.
        if (GeomObject* pSurface = m_pMainScene->GetGeomObject("Unit_walk01"))
            pSurface->SetVisible(true, false);
        m_pMainScene = nullptr;
    }

    std::string Global(const char* expression) { return LuaEvalText(m_pUnitController->GetLuaState(), expression); }
};

TEST(UnitSurfaceShipped, TheShippedNetMatchesTheMainPacksWalkingSurface)
{
    GeomObject* pWalk = MainScene().GetGeomObject("Unit_walk01");
    ASSERT_NE(nullptr, pWalk);
    CUnitSurface shipped;
    ASSERT_TRUE(shipped.Load("UnitSurface.bin", pWalk))
        << "resources/UnitSurface.bin no longer matches Unit_walk01: run scripts/make-unit-surface.sh";
    EXPECT_EQ(200, shipped.GetNet().GetLastColumn());
    EXPECT_EQ(300, shipped.GetNet().GetLastRow());
    EXPECT_GT(shipped.GetNet().GetNodeList().size(), 10000u);

    // Made again now, the net is the shipped one byte for byte.
    CUnitSurface fresh;
    ASSERT_TRUE(fresh.Generate(pWalk, 200, 300));
    fresh.Save("Fresh.bin");
    std::ifstream in("Fresh.bin", std::ios::binary);
    const std::string made((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string carried = ResourceBytes("UnitSurface.bin");
    ASSERT_EQ(made.size(), carried.size());
    EXPECT_TRUE(made == carried);
}

TEST(UnitsSetUp, QualityGivesTheCountsAndTheShippedScriptsStart)
{
    CUnitsApp app(2);
    CLogWatch log;
    app.InitUnits();
    const std::string text = log.Text();
    EXPECT_EQ(6.0f, *app.GetTuning().GetValue("Units.People.NumStanding"));
    EXPECT_EQ(15.0f, *app.GetTuning().GetValue("Units.People.NumWalking"));
    EXPECT_EQ(4.0f, *app.GetTuning().GetValue("Units.People.NumHorses"));
    EXPECT_EQ(20.0f, *app.GetTuning().GetValue("Units.People.NumPeople"));
    ASSERT_NE(nullptr, app.m_pUnitController);
    EXPECT_TRUE(app.m_pUnitController->IsInitialised()) << text;
    EXPECT_EQ(std::string::npos, text.find("LUA:")) << text;
    EXPECT_EQ(std::string::npos, text.find("Generating surface")) << "the shipped net was not used";
    EXPECT_TRUE(app.m_pUnitController->GetUnitSurface().IsInitialized());
    EXPECT_FALSE(app.GetMainScene()->GetGeomObject("Unit_walk01")->IsVisible());
    EXPECT_TRUE(app.m_bUnitsEnabled);
    // 20 people, 4 horses with their 4 riders, a walker for each of the 4 walking groups and the
    // 6 standers of the harbour's stand dummies.
    EXPECT_EQ(38, app.m_pUnitController->GetUnitManager()->GetUnitCount());

    // The unit scene shares the main scene's lights, and its material carriers are hidden.
    EXPECT_EQ(app.GetMainScene()->GetLightSystem(), app.m_pUnitScene->GetLightSystem());
    EXPECT_FALSE(app.m_pUnitScene->OwnsLightSystem());
    int carriers = 0;
    for (ObjectRegexIterator<GeomObject> it(app.m_pUnitScene->FindObjects("Unit.*mat01")); it.IsValid(); ++it, ++carriers)
        EXPECT_FALSE(it->IsVisible()) << it->GetName();
    EXPECT_EQ(15, carriers);

    // Four seconds of the shipped scripts in frames of 0.04 s, with a cut, log no script error.
    CLogWatch frames;
    GetGlobalTimer()->SetSpeed(0.04f);
    for (int frame = 0; frame < 100; ++frame)
    {
        GetGlobalTimer()->Update();
        if (frame == 10)
            app.m_pUnitController->OnCameraChanged();
        app.UpdateUnits();
    }
    EXPECT_EQ(std::string::npos, frames.Text().find("LUA:")) << frames.Text();
    EXPECT_EQ(std::string::npos, frames.Text().find("rror")) << frames.Text();

    // Standers keep their dummies' places; walkers are on their streets' paths. (The unit names
    // are the scripts' own only in a program's first units set-up: the manager counts the
    // names it was given over the whole process.)
    int standers = 0;
    int walkers = 0;
    for (CUnit* pUnit : app.m_pUnitController->GetUnitManager()->GetUnits())
    {
        const std::string& name = pUnit->GetName();
        if (name.find("_StandingUnit_") != std::string::npos)
            ++standers;
        if (name.find("_WalkingUnit_") != std::string::npos)
            ++walkers;
    }
    EXPECT_EQ(6, standers);
    EXPECT_EQ(4, walkers);
}

TEST(UnitsSetUp, TheLowestQualityHasNoUnitsAndTheDebugSwitchPicksThem)
{
    {
        CUnitsApp app(0);
        app.InitUnits();
        ASSERT_TRUE(app.m_pUnitController->IsInitialised());
        EXPECT_EQ(0, app.m_pUnitController->GetUnitManager()->GetUnitCount());
    }
    CUnitsApp app(1);
    app.InitUnits();
    UnitManager& manager = *app.m_pUnitController->GetUnitManager();
    const int count = manager.GetUnitCount();
    ASSERT_GT(count, 3);
    struct Case
    {
        float value;
        int only;    // 0: none, -1: all, else the unit counted from 1
    };
    const Case cases[] = {{-1, -1}, {3, 3}, {0, 0}, {-2, 0}, {float(count + 1), 0}, {2.9f, 2}, {float(count), count}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        *app.GetTuning().GetValue("Units.OutputDebugInfo") = c.value;
        app.OnTuningChange("Units.OutputDebugInfo", c.value);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(c.only == -1 || c.only == i + 1, manager.GetUnitAt(i)->GetOutputDebugInfo()) << i;
    }
}

TEST(UnitsSetUp, TheUnitsSwitchFreezesTheScriptFrame)
{
    CUnitsApp app(0);
    app.InitUnits();
    ASSERT_TRUE(app.m_pUnitController->IsInitialised());
    app.UpdateUnits();
    const std::string running = app.Global("Proxy_Coroutine");

    *app.GetTuning().GetValue("Units.Enable") = 0.0f;
    app.OnTuningChange("Units.Enable", 0.0f);
    EXPECT_FALSE(app.m_bUnitsEnabled);
    app.UpdateUnits();
    EXPECT_EQ(running, app.Global("Proxy_Coroutine")) << "no script frame while the units are off";
    // The changed name waits for the next unit step.
    EXPECT_TRUE(app.m_pUnitController->GetLuaProxy()->IsValueChanged("Units.Enable"));

    *app.GetTuning().GetValue("Units.Enable") = 1.0f;
    app.OnTuningChange("Units.Enable", 1.0f);
    app.UpdateUnits();
    EXPECT_NE(running, app.Global("Proxy_Coroutine"));
    EXPECT_FALSE(app.m_pUnitController->GetLuaProxy()->IsValueChanged("Units.Enable"));
}

TEST(UnitsSetUp, TheWheelStopsAndTurnsByTheScriptsMessages)
{
    CUnitsApp app(0);
    *app.GetTuning().GetValue("RotationObjects.Unit_horse_donkey02wheel01.Speed") = 1.5f;
    app.InitUnits();
    ASSERT_NE(nullptr, app.m_pDonkeyWheel);
    Object* pWheel = app.m_pUnitScene->GetObject("Unit_horse_donkey02wheel01", Scene::OBJECT_ANY);
    ASSERT_NE(nullptr, pWheel);
    EXPECT_EQ(1u, pWheel->GetModifierCount());
    EXPECT_FALSE(app.m_pDonkeyWheel->IsStopped());
    EXPECT_DOUBLE_EQ(1.5, app.m_pDonkeyWheel->GetClock().GetSpeed());

    lua_Proxy* pProxy = app.m_pUnitController->GetLuaProxy();
    pProxy->BroadcastMessage("StopDonekyWheel");
    EXPECT_TRUE(app.m_pDonkeyWheel->IsStopped());
    // A start takes the speed tuned meanwhile; other spellings are ignored.
    *app.GetTuning().GetValue("RotationObjects.Unit_horse_donkey02wheel01.Speed") = 2.5f;
    pProxy->BroadcastMessage("startDonekyWheel");
    EXPECT_TRUE(app.m_pDonkeyWheel->IsStopped());
    pProxy->BroadcastMessage("StartDonekyWheel");
    EXPECT_FALSE(app.m_pDonkeyWheel->IsStopped());
    EXPECT_DOUBLE_EQ(2.5, app.m_pDonkeyWheel->GetClock().GetSpeed());
}

// Records the scripts' messages beside the application's listeners.
class CMessages : public IMessageListener
{
public:
    void OnMessage(const std::string& message) override { m_Messages.push_back(message); }
    std::vector<std::string> m_Messages;
};

TEST(UnitsSetUp, TheDonkeyStopsItsWheelAtTheLanesEndAndTurnsBackAtACut)
{
    CUnitsApp app(2);
    app.InitUnits();
    ASSERT_TRUE(app.m_pUnitController->IsInitialised());
    CMessages messages;
    app.m_pUnitController->GetLuaProxy()->AddMessageListener(&messages);
    // Fast horses reach their lanes' ends within seconds; no cut comes meanwhile.
    *app.GetTuning().GetValue("Units.Horses.Speed") = 300.0f;
    GetGlobalTimer()->SetSpeed(0.04f);
    // The donkey sets off in the first frame.
    GetGlobalTimer()->Update();
    app.UpdateUnits();
    EXPECT_EQ(std::vector<std::string>{"StartDonekyWheel"}, messages.m_Messages);
    messages.m_Messages.clear();
    int frame = 0;
    for (; frame < 600 && messages.m_Messages.empty(); ++frame)
    {
        GetGlobalTimer()->Update();
        app.UpdateUnits();
    }
    ASSERT_EQ(std::vector<std::string>{"StopDonekyWheel"}, messages.m_Messages) << frame;
    EXPECT_TRUE(app.m_pDonkeyWheel->IsStopped());
    CUnit* pDonkey = app.m_pUnitController->GetUnitManager()->GetUnitAt(0);
    ASSERT_NE(nullptr, pDonkey);
    const D3DXVECTOR3 stopped = pDonkey->GetPosition();
    for (int i = 0; i < 25; ++i)
    {
        GetGlobalTimer()->Update();
        app.UpdateUnits();
    }
    EXPECT_EQ(stopped, pDonkey->GetPosition()) << "it waits while the camera stays";
    EXPECT_EQ(1u, messages.m_Messages.size());

    // A cut lets the horses at the end turn, and the donkey walks on.
    for (int i = 0; i < 50 && messages.m_Messages.size() < 2; ++i)
    {
        GetGlobalTimer()->Update();
        app.m_pUnitController->OnCameraChanged();
        app.UpdateUnits();
    }
    ASSERT_EQ(2u, messages.m_Messages.size());
    EXPECT_EQ("StartDonekyWheel", messages.m_Messages[1]);
    EXPECT_FALSE(app.m_pDonkeyWheel->IsStopped());
    app.m_pUnitController->GetLuaProxy()->RemoveMessageListener(&messages);
}

TEST(UnitsSetUp, FailingScriptsAreLoggedAndThePlayerGoesOn)
{
    CMemoryStorage scripts;
    scripts.m_Files["UnitUtil.lua"] = "-- the library\r\nx = = 1";
    UnitController::SetScriptStorage(&scripts);
    CUnitsApp app(1);
    CLogWatch log;
    app.InitUnits();
    UnitController::SetScriptStorage(nullptr);
    EXPECT_FALSE(app.m_pUnitController->IsInitialised());
    EXPECT_NE(std::string::npos, log.Text().find("[UnitUtil.lua] [string \"-- the library...\"]:2: unexpected symbol near '='\n"));
    EXPECT_NE(std::string::npos, log.Text().find("2: x = = 1 <<<--- unexpected symbol near '='\n"));
    // The wheel still turns at its tuned speed; the frame's unit step does nothing.
    ASSERT_NE(nullptr, app.m_pDonkeyWheel);
    EXPECT_FALSE(app.m_pDonkeyWheel->IsStopped());
    CLogWatch frames;
    app.UpdateUnits();
    app.OnTuningChange("Units.Enable", 1.0f);
    EXPECT_EQ("", frames.Text());
}
}
