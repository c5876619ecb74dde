/*
 * Runs UnitController over a small scene pack and short Lua scripts, both kept in memory, and
 * checks the results in Lua globals, the surface net and the log. The fixture mounts the pack,
 * loads the scene from it and hands the scripts to the controller through a separate storage. A
 * test puts its own Units.lua there first and then makes a controller, because Init is what runs
 * the scripts. Global reads values back from the controller's Lua state, and a CLogWatch made
 * before the controller catches what set-up logs. The script storage is set by a static call and
 * outlasts a single controller, so TearDown sets it back to null; tests that want the program's
 * own scripts set null themselves.
 */
#include <Engine/Units/UnitController.h>

#include <Engine/Units/LuaProxy.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Utils/ResourceStorage.h>

#include "NetFixture.h"
#include "ScriptTestSupport.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace
{
// Registered while statics are initialised, since googletest wants its environments before
// RUN_ALL_TESTS. The framework takes ownership of the object, so nothing here deletes it.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// Lines joined with the scripts' own line ends.
std::string Crlf(const std::vector<std::string>& lines)
{
    // The line end goes between lines only: {"a", "b"} becomes "a\r\nb". The last line has no line
    // end, and the error listings expected below depend on that.
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
    return text;
}

// The lines of the log since the mark, without time stamps.
std::vector<std::string> LogLines(const CLogWatch& mark)
{
    // getline drops the final line feed without adding an empty entry, so an empty log gives an
    // empty vector, while blank lines in the middle are kept.
    std::vector<std::string> lines;
    std::istringstream in(mark.Lines());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A library and a behaviour script that do what the program needs and nothing else.
const std::string LIBRARY = Crlf({"-- the test library", "function Unit:Continue() coroutine.yield() end"});
// The extra lines go after the standard ones. A Lua function statement is an assignment, so an
// extra definition of UnitManager:Init replaces the one given here. The counters start at 0 so
// that a hook that was not called reads "0" and not "nil".
std::string Behaviour(const std::vector<std::string>& extra = {})
{
    std::vector<std::string> lines = {
        "-- the test behaviour",
        "RenderCount = 0",
        "CameraCount = 0",
        "function lua_Proxy:Init() MainScene = self:GetScene() end",
        "function lua_Proxy:Render() RenderCount = RenderCount + 1 end",
        "function lua_Proxy:CameraChanged() CameraCount = CameraCount + 1 end",
        "function UnitManager:Init() InitRan = true end",
    };
    lines.insert(lines.end(), extra.begin(), extra.end());
    return Crlf(lines);
}

// Serialises a pack with Walk01, the object the tests name as UnitSurface, and Box01, a one-unit
// quad used where another object is needed.
std::string PackWithSurface()
{
    using namespace ScenePackWriter;
    Pack pack;
    MaterialDesc material;
    material.name = "Ground";
    material.diffuse = {1, 1, 1, 1};
    pack.AddMaterial(material);
    // 1000 x 1500 units of walkable ground rising from height 5 to 6 at one corner (so that its
    // hash differs from the flat box's), and a box that is not walkable.
    GeomObjectDesc walk(ObjectDesc("Walk01", "", Identity()));
    MeshDesc mesh;
    mesh.materialName = "Ground";
    mesh.vertexFormat = FVF_POSITION_NORMAL_TEX1;
    // The local matrix is the identity, so these are world coordinates too. The 1000 x 1500 extent
    // is what the expected cell counts are worked out from: cells of 5 give 200 x 300. The raised
    // corner lies on the diagonal that both triangles share, so both of them slope.
    mesh.vertices = {MakeVertex(0, 0, 5), MakeVertex(1000, 0, 5),
                     MakeVertex(1000, 1500, 6), MakeVertex(0, 1500, 5)};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    walk.AddStaticMesh(mesh);
    EXPECT_TRUE(pack.AddGeomObject(walk, nullptr));
    ScriptFixture::AddGeometry(pack, "Box01", "", Translation(1, 2, 3), {"Ground"});
    return pack.Serialize();
}

// Owns the storages, the scene and the tuning tree that controllers get as raw pointers.
// Controllers made by MakeController outlive the fixture, so none of them may be used once its
// test has ended.
class UnitControllerTest : public ::testing::Test
{
protected:
    // The order matters: the pack must be in the storage and the storage mounted before Load can
    // find the file by name. A failed ASSERT here makes googletest skip the test body, but
    // TearDown still runs.
    void SetUp() override
    {
        m_Packs.m_Files["Controller.sss"] = PackWithSurface();
        Storage::CMainStorage::Instance().Mount(&m_Packs, true);
        m_pScene.reset(new Scene(CTestDevice::Get()));
        ASSERT_TRUE(m_pScene->Load("Controller.sss", nullptr));
        m_pScene->GetRoot()->UpdateHierarchy();
        m_Scripts.m_Files["UnitUtil.lua"] = LIBRARY;
        m_Scripts.m_Files["Units.lua"] = Behaviour();
        // A test may still replace entries of m_Scripts after this, since the storage is handed
        // over by pointer and read when a controller runs its scripts.
        UnitController::SetScriptStorage(&m_Scripts);
    }
    void TearDown() override
    {
        // The static pointer would otherwise be left aiming at a member of a destroyed fixture.
        // The mounted pack storage is a member as well, so it has to be unmounted before the
        // fixture goes.
        UnitController::SetScriptStorage(nullptr);
        m_pScene.reset();
        Storage::CMainStorage::Instance().Unmount(&m_Packs);
    }

    // A new controller set up over the scene (never deleted, as in the program).
    UnitController& MakeController(const std::string& surfaceFile = "UnitSurface.bin")
    {
        // Init runs the scripts at once, so the Units.lua a test wants must be in m_Scripts before
        // this call.
        UnitController* pController = new UnitController;
        pController->Init(m_pScene.get(), &m_Tuning, "Units.lua", surfaceFile);
        return *pController;
    }

    // Takes any Lua expression and gives its value as text, so numbers and booleans are compared
    // as strings and an unset global reads "nil".
    static std::string Global(UnitController& controller, const char* expression)
    {
        return LuaEvalText(controller.GetLuaState(), expression);
    }

    CMemoryStorage m_Packs;
    // Not mounted in the root storage; the controller reaches it only through SetScriptStorage.
    CMemoryStorage m_Scripts;
    std::unique_ptr<Scene> m_pScene;
    TuningControl m_Tuning;
};

TEST(UnitScripts, ShippedScriptsAreProgramResourcesWithCrlfLinesThatCompile)
{
    Storage::CResourceStorage resources;
    for (const char* name : {"UnitUtil.lua", "Units.lua"})
    {
        SCOPED_TRACE(name);
        Storage::IStorageFile* pFile = resources.Open(name);
        ASSERT_NE(nullptr, pFile);
        std::string text(size_t(pFile->GetSize()), '\0');
        // A successful read of the whole block is reported as 1, not as a byte count.
        ASSERT_EQ(1, pFile->Read(&text[0], pFile->GetSize()));
        resources.Close(pFile);
        EXPECT_NE(std::string::npos, text.find("\r\n"));
        // The check above only shows that some CRLF exists. This one visits each line feed and so
        // rules out a file with mixed line ends.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            ASSERT_EQ('\r', text[at - 1]) << "a bare line feed at " << at;

        // Loading compiles the chunk without running it, so a bare state without the unit classes
        // is enough. The message is streamed only on failure, when the top of the stack holds the
        // error text.
        lua_State* L = InitLuaState();
        EXPECT_EQ(0, luaL_loadstring(L, text.c_str())) << lua_tostring(L, -1);
        lua_close(L);
    }
}

TEST_F(UnitControllerTest, ShippedScriptsSetUpAndRunFramesWithoutScriptErrors)
{
    // The program's own scripts, over a scene that has none of the harbour's objects.
    UnitController::SetScriptStorage(nullptr);
    CLogWatch log;
    // Built by hand because AddScene has to come before Init, and MakeController calls Init
    // straight away.
    UnitController& controller = *new UnitController;
    controller.AddScene(m_pScene.get(), "UnitScene");
    controller.Init(m_pScene.get(), &m_Tuning, "Units.lua", "Missing.bin");
    ASSERT_TRUE(controller.IsInitialised()) << log.Lines();
    GetGlobalTimer()->SetSpeed(0.04f);
    for (int frame = 0; frame < 50; ++frame)
    {
        GetGlobalTimer()->Update();
        // Frames 0, 10, 20, 30 and 40 report a camera change just before their update, so both
        // kinds of call reach the scripts interleaved.
        if (frame % 10 == 0)
            controller.OnCameraChanged();
        controller.Update();
    }
    const std::string text = log.Lines();
    // Script errors do not stop the loop; they show up only as log lines, so the absence of these
    // markers is the actual check.
    EXPECT_EQ(std::string::npos, text.find("LUA:")) << text;
    EXPECT_EQ(std::string::npos, text.find("Script error")) << text;
    EXPECT_EQ(std::string::npos, text.find("Error in UnitManager:Init")) << text;
    // These values come from the shipped scripts. They name a surface object that this scene does
    // not have, which leads to the two log lines checked at the end.
    EXPECT_EQ("Unit_walk01", Global(controller, "UnitSurface"));
    EXPECT_EQ("200", Global(controller, "WidthCells"));
    EXPECT_EQ("300", Global(controller, "HeightCells"));
    EXPECT_EQ("true", Global(controller, "LoadSurface"));
    EXPECT_EQ("false", Global(controller, "SaveSurface"));
    EXPECT_EQ("nil", Global(controller, "CellSize"));
    // No walking surface in this scene: the two lines, and the set-up went on.
    EXPECT_NE(std::string::npos, text.find("Error while initializing units. \"UnitSurface\" was not set.\n"
                                           "\tSet value like UnitSurface = \"Plane01\";.\n"));
}

TEST_F(UnitControllerTest, SetUpPublishesTheGlobalsAndHidesTheSurfaceObject)
{
    m_Scripts.m_Files["Units.lua"] = Behaviour({"UnitSurface = \"Walk01\"", "WidthCells = 20", "HeightCells = 30"});
    CLogWatch log;
    UnitController& controller = MakeController();
    ASSERT_TRUE(controller.IsInitialised()) << log.Lines();
    // InitRan and MainScene are set by the script's own Init functions, so finding them shows that
    // both hooks ran, besides the globals that the controller publishes.
    for (const char* name : {"Proxy", "UnitScene", "Ctrl", "Manager", "_ToLog", "_DebugBreak", "dofileFromStorage",
                             "Proxy_Coroutine", "Manager_Coroutine", "InitRan", "MainScene"})
        EXPECT_NE("nil", Global(controller, name)) << name;
    for (const char* name : {"lua_Proxy", "lua_Scene", "lua_Object", "lua_GeomObject", "Unit", "UnitManager",
                             "Material", "Mesh", "Object", "GeomObject", "Scene", "TuningControl"})
        EXPECT_NE("nil", Global(controller, name)) << name;
    EXPECT_FALSE(m_pScene->GetGeomObject("Walk01")->IsVisible());
    // The unit scene was never set: the main scene stands in for it.
    EXPECT_EQ(m_pScene.get(), controller.GetUnitManager()->GetUnitScene());
    EXPECT_EQ(&controller.GetUnitSurface(), controller.GetUnitManager()->GetSurface());
    // No surface file: the net is generated with the script's counts.
    EXPECT_TRUE(log.Has("Generating surface UnitSurface.bin at UnitController::InitRegularNet.\n"));
    // The last column is an index: 20 cells lie between columns 0 and 20, which makes 21 columns.
    EXPECT_EQ(20, controller.GetUnitSurface().GetNet().GetLastColumn());
    EXPECT_EQ(30, controller.GetUnitSurface().GetNet().GetLastRow());
}

TEST_F(UnitControllerTest, ASurfaceFileWithoutNodesIsRefusedAndTheNetGenerated)
{
    // The surface object's own hash and a grid of 512 x 8192 slots, but not one node record.
    NetFixture::Header header;
    // With the right hash the file is not turned down as belonging to another object, so loading
    // gets as far as the missing nodes.
    header.hash = SurfaceHash::Of(m_pScene->GetGeomObject("Walk01"));
    header.sizeX = 1000;
    header.sizeY = 1500;
    // Columns 0 to 511 enclose 511 cells, so the box width is divided by the last index and not by
    // the 512 slots.
    header.cellX = 1000.0f / 511;
    header.cellY = 1500.0f / 8191;
    header.lastColumn = 511;
    header.lastRow = 8191;
    m_Packs.m_Files["Empty.bin"] = NetFixture::HeaderBytes(header);
    // Exactly one header long, which proves that no node record follows it.
    ASSERT_EQ(size_t(RegularNet::FILE_HEADER_BYTES), m_Packs.m_Files["Empty.bin"].size());
    m_Scripts.m_Files["Units.lua"] =
        Behaviour({"UnitSurface = \"Walk01\"", "WidthCells = 20", "HeightCells = 30", "LoadSurface = true"});
    CLogWatch log;
    UnitController& controller = MakeController("Empty.bin");
    ASSERT_TRUE(controller.IsInitialised()) << log.Lines();
    EXPECT_TRUE(log.Has("Error while loading surface, surface file without nodes. \n")) << log.Lines();
    EXPECT_TRUE(log.Has("Generating surface Empty.bin at UnitController::InitRegularNet.\n")) << log.Lines();
    const RegularNet& net = controller.GetUnitSurface().GetNet();
    // The script's 20 x 30 and not the header's 511 x 8191: nothing of the refused file's grid is
    // left in the net.
    EXPECT_EQ(20, net.GetLastColumn());
    EXPECT_EQ(30, net.GetLastRow());
    EXPECT_FALSE(net.GetNodeList().empty()) << "the rays found the ground";
}

TEST_F(UnitControllerTest, CellCountsFromTheSurfaceBoxWhenTheScriptGivesNone)
{
    struct Case
    {
        const char* globals;
        int columns;
        int rows;
    };
    // The box is 1000 x 1500. A cell of 5 gives 1000 / 5 = 200 and 1500 / 5 = 300. With WidthCells
    // unset the default cell of 10 gives 100 x 150, and the script's HeightCells of 15 is not
    // used. A WidthCells of 0 together with a CellSize of 0 leaves the script's counts as they
    // are, 0 and 7. Fractions are cut off, not rounded: 12.9 becomes 12.
    const Case cases[] = {
        {"WidthCells = 0 CellSize = 5", 200, 300},
        {"HeightCells = 15", 100, 150},           // no width: the default cell of 10
        {"WidthCells = 0 HeightCells = 7 CellSize = 0", 0, 7},
        {"WidthCells = 12.9 HeightCells = 8.2", 12, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.globals);
        m_Scripts.m_Files["Units.lua"] = Behaviour({"UnitSurface = \"Walk01\"", c.globals});
        UnitController& controller = MakeController();
        ASSERT_TRUE(controller.IsInitialised());
        EXPECT_EQ(c.columns, controller.GetUnitSurface().GetNet().GetLastColumn());
        EXPECT_EQ(c.rows, controller.GetUnitSurface().GetNet().GetLastRow());
    }
}

TEST_F(UnitControllerTest, AMatchingSurfaceFileIsLoadedInsteadOfGenerated)
{
    {
        // Makes the file from the same object the controller will use, so that the hash stored in
        // it matches.
        CUnitSurface surface;
        ASSERT_TRUE(surface.Generate(m_pScene->GetGeomObject("Walk01"), 10, 15));
        surface.Save("Net.bin");
    }
    std::ifstream in("Net.bin", std::ios::binary);
    // Save writes to the working directory, but the controller looks for its surface file in the
    // mounted storage, so the bytes are carried over.
    m_Packs.m_Files["Net.bin"] = std::string(std::istreambuf_iterator<char>(in), {});
    m_Scripts.m_Files["Units.lua"] = Behaviour({"UnitSurface = \"Walk01\"", "LoadSurface = true"});
    CLogWatch log;
    UnitController& loaded = MakeController("Net.bin");
    EXPECT_TRUE(loaded.IsInitialised());
    EXPECT_FALSE(log.Has("Generating surface"));
    // The script gives no counts, so a generated net would have had 100 columns from the default
    // cell of 10. Ten can only come from the file.
    EXPECT_EQ(10, loaded.GetUnitSurface().GetNet().GetLastColumn());

    // Against another object the file does not match: generated with the script's counts.
    m_Scripts.m_Files["Units.lua"] =
        Behaviour({"UnitSurface = \"Box01\"", "LoadSurface = true", "WidthCells = 4", "HeightCells = 3"});
    CLogWatch other;
    UnitController& generated = MakeController("Net.bin");
    EXPECT_TRUE(other.Has("Generating surface Net.bin at UnitController::InitRegularNet.\n"));
    EXPECT_EQ(4, generated.GetUnitSurface().GetNet().GetLastColumn());
}

TEST_F(UnitControllerTest, SetUpFailuresAreListedAndLeaveTheControllerUninitialised)
{
    // A null library or an empty behaviour means that the file is left out of the storage
    // altogether. The expected lines are the complete log of the set-up, in order.
    struct Case
    {
        const char* what;
        const char* library;
        std::string behaviour;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> twelveLines = {"-- the test behaviour", "a = 2", "b = 3", "c = 4", "d = 5", "e = 6",
                                                  "f = 7", "g = 8", "h = 9", "line10 = 10", "line11 = 11",
                                                  "x = = 12", "line13 = 13", "line14 = 14", "line15 = 15"};
    const Case cases[] = {
        {"no library", nullptr, Behaviour(), {"Error at UnitController::RunLuaFiles failed to open file 'UnitUtil.lua'"}},
        {"no behaviour", LIBRARY.c_str(), "", {"Error at UnitController::RunLuaFiles failed to open file 'Units.lua'"}},
        {"syntax error on line 12",
         LIBRARY.c_str(),
         Crlf(twelveLines),
         {"[Units.lua] [string \"-- the test behaviour...\"]:12: unexpected symbol near '='", "10: line10 = 10",
          "11: line11 = 11", "12: x = = 12 <<<--- unexpected symbol near '='", "13: line13 = 13", "14: line14 = 14"}},
        {"run-time error on line 1",
         LIBRARY.c_str(),
         Crlf({"error('first')", "b = 2"}),
         {"[Units.lua] [string \"error('first')...\"]:1: first", "1: error('first') <<<--- first", "2: b = 2", "3: "}},
        {"error without a position",
         LIBRARY.c_str(),
         Crlf({"-- the test behaviour", "error('plain', 0)"}),
         {"[Units.lua] plain"}},
        {"error raised in the behaviour during UnitManager:Init",
         LIBRARY.c_str(),
         Crlf({"-- the test behaviour", "function lua_Proxy:Init() end", "function lua_Proxy:Render() end",
               "function UnitManager:Init()", "  error('broken init')", "end"}),
         {"Error while initializing units. \"UnitSurface\" was not set.", "\tSet value like UnitSurface = \"Plane01\";.",
          "Error in UnitManager:Init()", "[Units.lua] [string \"-- the test behaviour...\"]:5: broken init",
          "3: function lua_Proxy:Render() end", "4: function UnitManager:Init()",
          "5:   error('broken init') <<<--- broken init", "6: end", "7: "}},
        {"error raised in the library during UnitManager:Init",
         "-- the test library\r\nfunction Unit:Continue() coroutine.yield() end\r\n"
         "function Broken()\r\n  error('library fault')\r\nend",
         Crlf({"-- the test behaviour", "function lua_Proxy:Init() end", "function lua_Proxy:Render() end",
               "function UnitManager:Init() Broken() end"}),
         {"Error while initializing units. \"UnitSurface\" was not set.", "\tSet value like UnitSurface = \"Plane01\";.",
          "Error in UnitManager:Init()", "[UnitUtil.lua] [string \"-- the test library...\"]:4: library fault",
          "2: function Unit:Continue() coroutine.yield() end", "3: function Broken()",
          "4:   error('library fault') <<<--- library fault", "5: end", "6: "}},
        {"no lua_Proxy:Init",
         LIBRARY.c_str(),
         Crlf({"-- the test behaviour", "function UnitManager:Init() end"}),
         {"LUA: bad argument #1 to '?' (function expected, got nil)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Files of the previous case must not stay behind, or the "no behaviour" case would find
        // an old Units.lua.
        m_Scripts.m_Files.clear();
        if (c.library)
            m_Scripts.m_Files["UnitUtil.lua"] = c.library;
        if (!c.behaviour.empty())
            m_Scripts.m_Files["Units.lua"] = c.behaviour;
        CLogWatch log;
        UnitController& controller = MakeController();
        EXPECT_FALSE(controller.IsInitialised());
        // Compares the whole log, so an extra line fails the case just as a missing one does.
        EXPECT_EQ(c.expected, LogLines(log));
        // Not initialised: no frame and no tuning step.
        CLogWatch after;
        // Both calls must return quietly on a controller whose set-up failed; the empty log shows
        // that neither of them ran into a script error.
        controller.Update();
        controller.OnTuningValueChanged("Units.Enable");
        EXPECT_EQ("", after.Lines());
    }
}

// PrintLuaError is static and works on plain text, so message parsing is tested here without a
// controller or a Lua state.
TEST(UnitControllerListing, ListsTheLinesAroundTheLastPositionOfTheMessage)
{
    const std::string text = Crlf({"one", "two", "three", "four"});
    struct Case
    {
        const char* message;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a:3: bad", {"[f] a:3: bad", "1: one", "2: two", "3: three <<<--- bad", "4: four", "5: "}},
        // The last run of digits between two colons; the mark is what follows the last colon.
        {"x:1: in y:2: at z", {"[f] x:1: in y:2: at z", "1: one", "2: two <<<--- at z", "3: three", "4: four"}},
        {"[string \"a:9\"]:4: w: v", {"[f] [string \"a:9\"]:4: w: v", "2: two", "3: three", "4: four <<<--- v",
                                      "5: ", "6: "}},
        {"a:3: two\nlines", {"[f] a:3: two", "lines"}},
        {"no position", {"[f] no position"}},
        {"a:99999999999: huge", {"[f] a:99999999999: huge"}},
        {"a:2147483648: over", {"[f] a:2147483648: over"}},
        {":1:", {"[f] :1:", "1: one <<<---", "2: two", "3: three"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        CLogWatch log;
        UnitController::PrintLuaError("f", text.c_str(), c.message);
        EXPECT_EQ(c.expected, LogLines(log));
    }
}

TEST_F(UnitControllerTest, NativeFunctionsLogAndRunResourceScripts)
{
    m_Scripts.m_Files["Extra.lua"] = Crlf({"-- extra", "ExtraRan = true"});
    // The percent signs must come out unchanged, which would fail if the text were used as a
    // format string. The number checks that a value other than a string is logged as text.
    m_Scripts.m_Files["Units.lua"] = Behaviour({
        "_ToLog('100% sure %s %d')",
        "_ToLog(42)",
        "_DebugBreak()",
        "dofileFromStorage('Missing.lua')",
        "dofileFromStorage('Extra.lua')",
        "AfterMissing = true",
    });
    CLogWatch log;
    UnitController& controller = MakeController();
    EXPECT_TRUE(controller.IsInitialised());
    const std::vector<std::string> lines = LogLines(log);
    // Guards the indexing below. Set-up logs more after the script's own lines, because this
    // script names no surface.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("100% sure %s %d", lines[0]);
    EXPECT_EQ("42", lines[1]);
    // Directly follows the "42" line, so _DebugBreak returned and logged nothing. The missing file
    // is only logged and raises no Lua error, which is why AfterMissing gets set.
    EXPECT_EQ("Error at UnitController::RunLuaFiles failed to open file 'Missing.lua'", lines[2]);
    EXPECT_EQ("true", Global(controller, "ExtraRan"));
    EXPECT_EQ("true", Global(controller, "AfterMissing"));
}

TEST_F(UnitControllerTest, ScriptsComeOnlyFromTheProgramResources)
{
    // A script in a mounted storage is not a program resource.
    UnitController::SetScriptStorage(nullptr);
    // If the mounted copy were picked up, its error text would appear in the log, and the check
    // for "mounted" below would catch it.
    m_Packs.m_Files["UnitUtil.lua"] = "error('mounted')";
    m_Packs.m_Files["Injected.lua"] = "Injected = true";
    lua_State* L = InitLuaState();
    CLogWatch log;
    EXPECT_FALSE(UnitController::RunLuaFiles(L, "Injected.lua", nullptr));
    EXPECT_TRUE(log.Has("Error at UnitController::RunLuaFiles failed to open file 'Injected.lua'\n"));
    // The program's library runs (and fails here, in a state without the unit classes) with
    // its text kept, zero included.
    std::vector<char> text;
    EXPECT_FALSE(UnitController::RunLuaFiles(L, "UnitUtil.lua", &text));
    EXPECT_FALSE(log.Has("mounted"));
    EXPECT_TRUE(log.Has("[UnitUtil.lua] [string \"-- UnitUtil.lua: the library of the unit scri...\"]:"));
    ASSERT_FALSE(text.empty());
    // The kept text ends in a zero, which is what lets the next line build a string from the bare
    // data pointer. A find result of 0 means that the text starts with the words.
    EXPECT_EQ('\0', text.back());
    EXPECT_EQ(0, std::string(text.data()).find("-- UnitUtil.lua"));
    lua_close(L);
}

TEST_F(UnitControllerTest, ManagerInitRunsOnlyToItsFirstYield)
{
    m_Scripts.m_Files["Units.lua"] = Crlf({"-- the test behaviour", "function lua_Proxy:Init() end",
                                           "function lua_Proxy:Render() end",
                                           "function UnitManager:Init() Before = true coroutine.yield() After = true end"});
    UnitController& controller = MakeController();
    // A yield inside UnitManager:Init counts as success, not as an error or an unfinished set-up.
    EXPECT_TRUE(controller.IsInitialised());
    EXPECT_EQ("true", Global(controller, "Before"));
    controller.Update();
    // Update does not resume the coroutine, so code after the first yield in UnitManager:Init does
    // not run, even once frames are going.
    EXPECT_EQ("nil", Global(controller, "After"));
}

TEST_F(UnitControllerTest, FramesCamerasAndTuningReachTheScripts)
{
    UnitController& controller = MakeController();
    ASSERT_TRUE(controller.IsInitialised());
    controller.Update();
    controller.Update();
    // One Render call per Update, and none during set-up, or the count would be higher than 2.
    EXPECT_EQ("2", Global(controller, "RenderCount"));
    controller.OnCameraChanged();
    EXPECT_EQ("1", Global(controller, "CameraCount"));

    controller.OnTuningValueChanged("Units.People.Speeds.Unit_male01");
    // The mark stays set until the next Update has run, so scripts can see the change for one
    // frame; after that it is cleared.
    EXPECT_TRUE(controller.GetLuaProxy()->IsValueChanged("Units.People.Speeds.Unit_male01"));
    controller.Update();
    EXPECT_FALSE(controller.GetLuaProxy()->IsValueChanged("Units.People.Speeds.Unit_male01"));

    // An uninitialised controller still tells its scripts of a cut.
    m_Scripts.m_Files["Units.lua"] = Behaviour({"function UnitManager:Init() error('no') end"});
    CLogWatch log;
    UnitController& failed = MakeController();
    ASSERT_FALSE(failed.IsInitialised());
    failed.Update();
    failed.OnCameraChanged();
    // Update was held back while the camera call went through: the counters read 0 and 1 although
    // each function was called once.
    EXPECT_EQ("0", Global(failed, "RenderCount"));
    EXPECT_EQ("1", Global(failed, "CameraCount"));

    // Without a state nothing runs.
    UnitController idle;
    idle.OnCameraChanged();
    idle.Update();
    // The Lua state is created by Init, not by the constructor, so both calls above had to cope
    // with a null state.
    EXPECT_EQ(nullptr, idle.GetLuaState());
}
}
