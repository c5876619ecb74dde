// A unit's animations on a walker whose root dummy carries a two-second matrix track: the sets
// in list order with the overshoot carried into the next entry, the pace they give the unit,
// speed-dependent playback, unblocked starts and the script methods' checks.
#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitManager.h>

#include "ScriptTestSupport.h"

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Utils/GlobalDebugTimer.h>


namespace
{
// The variable is never read. Its initializer registers the clock environment before main runs,
// and the test framework takes ownership of the object, so nothing here deletes it.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// One clock step in seconds. Most frame counts in the tests rest on it: 1 / 0.04 = 25 frames for a
// one-second entry and 50 for the two-second one, so changing it means recalculating them.
const float FRAME_SECONDS = 0.04f;

// Builds the scene in memory: a root dummy at (5, 5, 0) whose keys move it one unit along y per
// second, and a separate mesh with one material. A failed step is reported with EXPECT, because
// the fatal ASSERT macros can't be used in a function that returns a value.
std::string WalkerPack()
{
    using namespace ScenePackWriter;
    Pack pack;
    ScriptFixture::AddWhiteMaterial(pack, "Cloth");
    GeomObjectDesc dummy(ObjectDesc("Walker01", "", Translation(5, 5, 0)));
    // The end time equals the time of the last key, so the track is exactly two seconds long,
    // which the expected lengths and progress values rely on.
    dummy.object.animTimeEndMs = 2000;
    dummy.object.frames.push_back({1000, Translation(5, 6, 0)});
    dummy.object.frames.push_back({2000, Translation(5, 7, 0)});
    std::string error;
    EXPECT_TRUE(pack.AddGeomObject(dummy, &error)) << error;
    ScriptFixture::AddGeometry(pack, "Walker01mesh", "", Identity(), {"Cloth"});
    return pack.Serialize();
}

// Gives each test a fresh scene, unit and Lua state. The script methods are called directly on the
// unit through Call, without a script object in between, and time moves only where a test calls
// Frame or sets the track's clock itself.
class UnitAnimationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetGlobalTimer()->SetSpeed(FRAME_SECONDS);
        m_Storage.m_Files["Walker.sss"] = WalkerPack();
        // The storage is mounted by address, so TearDown has to unmount it before this member is
        // destroyed.
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        m_pScene.reset(new Scene(CTestDevice::Get()));
        ASSERT_TRUE(m_pScene->Load("Walker.sss", nullptr));
        m_pScene->GetRoot()->UpdateHierarchy();
        m_Manager.SetUnitScene(m_pScene.get());
        m_pUnit = m_Manager.CreateUnitObject("Walker01", "Walker01mesh", "Walker");
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs. That
        // is why L starts as null and is checked before it is closed.
        ASSERT_NE(nullptr, m_pUnit);
        m_pDummy = m_pScene->GetObject("Walker01", Scene::OBJECT_ANY);
        L = InitLuaState();
        // Frames 0 to 60 are two seconds of the track, 0 to 30 one second.
        Call(&CUnit::LuaAddMatrixAnimation, "'Walk', 0, 60");
        // These four share the first second of the same track, so they differ in name only and the
        // tests can tell which one was started.
        for (const char* name : {"A", "B", "C", "Stand"})
            Call(&CUnit::LuaAddMatrixAnimation, std::string("'") + name + "', 0, 30");
    }
    void TearDown() override
    {
        // The unit goes first, while the scene holding its dummy and mesh and the manager that
        // created it still exist. Deleting a null pointer does nothing, so a SetUp that failed
        // early is covered.
        delete m_pUnit;
        if (L)
            lua_close(L);
        m_pScene.reset();
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
    }

    // Calls a method of the unit with the arguments of a Lua expression list on the stack, as
    // the class frame does; the results as text, and the stack height left over.
    std::string Call(int (CUnit::*method)(lua_State*), const std::string& arguments, int* pLeft = nullptr)
    {
        // The stack is emptied first so that the arguments take the positions from 1 upward and
        // leftovers of an earlier call can't be counted.
        lua_settop(L, 0);
        // The chunk's return values stay on the stack as the arguments. An empty list gives the
        // chunk "return ", which is valid and leaves nothing.
        EXPECT_EQ(0, luaL_dostring(L, ("return " + arguments).c_str())) << arguments;
        const int results = (m_pUnit->*method)(L);
        std::string text;
        // The results are the topmost values. With 2 arguments left and 1 result the top is 3, so
        // the loop starts at 3 - 1 + 1 = 3. Its body pops what it pushes, so the top is the same
        // at each check.
        for (int i = lua_gettop(L) - results + 1; i <= lua_gettop(L); ++i)
        {
            // Lua's own tostring also turns booleans and nil into text, where lua_tostring would
            // return a null pointer. It is given a copy, so the result itself stays unchanged.
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            text += (text.empty() ? "" : " ") + std::string(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        // What lies below the results is what the method did not pop: 0 means that it consumed all
        // its arguments.
        if (pLeft)
            *pLeft = lua_gettop(L) - results;
        lua_settop(L, 0);
        return text;
    }
    // Goes through the script method, so a name the controller doesn't know takes the logged error
    // path and adds nothing.
    void AddToSet(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            Call(&CUnit::LuaAddAnimationToSet, std::string("'") + name + "'");
    }
    // One frame: the clock steps, the hierarchy plays its tracks, the set moves on.
    void Frame()
    {
        // The order matters: the tracks have to see the new time before the set looks at how far
        // its current entry has come.
        GetGlobalTimer()->Update();
        m_pScene->GetRoot()->UpdateHierarchy();
        m_pUnit->UpdateAnimationSet();
    }
    // The entries started over the frames, in order.
    std::vector<std::string> PlayedOver(int frames)
    {
        // A start is recognised by its changed start time and not by its name, so an entry that
        // restarts under the same name is counted again. The empty name of an exhausted set is
        // skipped. An entry already running when the call begins counts as the first one.
        std::vector<std::string> played;
        // Below any start time on the clock, so an entry started at time 0 is noticed too.
        float lastStart = -1;
        for (int i = 0; i < frames; ++i)
        {
            Frame();
            const AnimationStartParams& current = m_pUnit->GetCurrentSetAnimation();
            if (current.m_fStartTime != lastStart && !current.m_Name.empty())
            {
                played.push_back(current.m_Name);
                lastStart = current.m_fStartTime;
            }
        }
        return played;
    }

    CMemoryStorage m_Storage;
    std::unique_ptr<Scene> m_pScene;
    UnitManager m_Manager;
    // Owned by the fixture and deleted in TearDown.
    CUnit* m_pUnit = nullptr;
    // Borrowed from the scene; invalid once the scene is reset. All the unit's animations play on
    // this one object.
    Object* m_pDummy = nullptr;
    lua_State* L = nullptr;
};
}

TEST_F(UnitAnimationsTest, SetsPlayInListOrderCyclingOrConsumed)
{
    AddToSet({"A", "B", "C"});
    Call(&CUnit::LuaSetAnimationSetLoop, "true");
    Call(&CUnit::LuaSetUseAnimationSet, "true");
    // One second each at 0.04 s a frame, the overshoot carried on: 25 frames an entry.
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "A", "B", "C"}), PlayedOver(140));
    // Two full rounds have passed and the count is still three: a looping set keeps its entries.
    EXPECT_EQ("3", Call(&CUnit::LuaGetNumAnimationsInSet, ""));

    Call(&CUnit::LuaSetAnimationSetLoop, "false");
    // C was the last entry started, yet the current entry read after looping goes off is A. The
    // calls below then answer B, C and an empty string, after which no entry is left.
    EXPECT_EQ("A", Call(&CUnit::LuaGetCurrentSetAnimation, ""));
    EXPECT_EQ("B", m_pUnit->NextSetAnimation());
    EXPECT_EQ("C", m_pUnit->NextSetAnimation());
    EXPECT_EQ("", m_pUnit->NextSetAnimation());
    EXPECT_EQ("0", Call(&CUnit::LuaGetNumAnimationsInSet, ""));
    EXPECT_EQ("", Call(&CUnit::LuaGetCurrentSetAnimation, ""));
    // Advancing a set that is already empty is allowed and gives the empty string again.
    EXPECT_EQ("", m_pUnit->NextSetAnimation());
}

TEST_F(UnitAnimationsTest, LoopOffPlaysEachEntryOnce)
{
    // Looping is not set here, so this also fixes the default of a new unit: entries are consumed.
    AddToSet({"A", "B", "C"});
    Call(&CUnit::LuaSetUseAnimationSet, "true");
    // The three entries need about 75 of the 130 frames. The remaining 55 or so have to pass
    // without another start.
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), PlayedOver(5 * 26));
    EXPECT_EQ("0", Call(&CUnit::LuaGetNumAnimationsInSet, ""));
    // Exhausted: the pace is no longer set.
    m_pUnit->SetSpeed(7);
    Frame();
    EXPECT_EQ(7, m_pUnit->GetSpeed());
}

TEST_F(UnitAnimationsTest, TheSetParametersGiveTheUnitItsPace)
{
    AddToSet({"Walk"});
    Call(&CUnit::LuaAddSetAnimationParameters, "'Walk', 1, 1");
    // The second call for the same name replaces the first: the pace below starts at 2, not at 1,
    // and runs from 2 to 6 over the entry.
    Call(&CUnit::LuaAddSetAnimationParameters, "'Walk', 2, 6");
    Call(&CUnit::LuaSetAnimationSetLoop, "true");
    Call(&CUnit::LuaSetUseAnimationSet, "true");
    // Starts the entry without stepping the clock, so the speed is read at progress 0.
    m_pUnit->UpdateAnimationSet();
    EXPECT_FLOAT_EQ(2, m_pUnit->GetSpeed());
    // Two seconds long: half way after 25 frames, nearly at the end after 49.
    for (int i = 0; i < 25; ++i)
        Frame();
    // 25 frames of 0.04 s are 1 s of 2 s, so progress is 0.5 and the pace is 2 + (6 - 2) * 0.5 =
    // 4.
    EXPECT_NEAR(4, m_pUnit->GetSpeed(), 0.01f);
    for (int i = 0; i < 23; ++i)
        Frame();
    // 25 + 23 = 48 frames are 1.92 s, a progress of 0.96, which gives 5.84.
    EXPECT_NEAR(2 + 4 * 0.96f, m_pUnit->GetSpeed(), 0.01f);
    // Within the next two frames the entry ends: it starts again and the pace falls back.
    Frame();
    Frame();
    // The restart may carry over up to one frame: 0.04 s of 2 s is a progress of 0.02, a pace of
    // 2.08. The limit of 2.1 lies just above that.
    EXPECT_LT(m_pUnit->GetSpeed(), 2.1f);

    // An entry without parameters stands the unit still.
    Call(&CUnit::LuaClearAnimationSet, "");
    AddToSet({"Stand"});
    // A speed other than zero beforehand, so that the zero below must come from the set.
    m_pUnit->SetSpeed(5);
    Frame();
    EXPECT_EQ(0, m_pUnit->GetSpeed());
}

TEST_F(UnitAnimationsTest, TheNextEntryStartsWithTheOvershootOfTheFrame)
{
    AddToSet({"A", "B"});
    // B runs at double speed so that the test can tell an overshoot in seconds from one scaled by
    // the speed of the new entry.
    Call(&CUnit::LuaSetAnimationSpeed, "'B', 2");
    Call(&CUnit::LuaSetUseAnimationSet, "true");
    m_pUnit->UpdateAnimationSet();
    ASSERT_EQ("A", m_pUnit->GetCurrentSetAnimation().m_Name);
    // A stands 0.01 s before its end when the next 0.04 s frame begins.
    AnimationController& controller = *m_pUnit->GetAnimationController();
    const float length = controller.GetAnimationLength("A");
    // The clock is set as a share of the range, so the line doesn't depend on the unit the range
    // is measured in: with a length of 1 s it lands at 0.99 of the range.
    m_pDummy->GetAnimationState().m_Clock.SetTime(m_pDummy->GetAnimationState().m_fRangeLength * (1 - 0.01f / length));
    const float remaining = length * (1 - controller.GetAnimationProgress("A"));
    // Confirms through the controller's own progress that the starting point is right; otherwise
    // the offset checked below would mean nothing.
    ASSERT_NEAR(0.01f, remaining, 1e-4f);

    m_pUnit->UpdateAnimationSet();
    const AnimationStartParams& next = m_pUnit->GetCurrentSetAnimation();
    EXPECT_EQ("B", next.m_Name);
    // The frame lasts 0.04 s and A used 0.01 s of it. The other 0.03 s belong to B, which covers
    // 0.03 * 2 = 0.06 at its speed.
    EXPECT_NEAR(0.03f * 2, next.m_fStartOffset, 1e-4f);
    EXPECT_EQ(1, next.m_nCycles);
    EXPECT_TRUE(next.m_bStartChildAnimation);
    EXPECT_FALSE(next.m_bResetOnEnd);
    // The offset has to reach the track's clock too, not just the remembered start parameters.
    EXPECT_NEAR(0.06f, m_pDummy->GetAnimationState().m_Clock.GetTime(), 1e-4);
}

TEST_F(UnitAnimationsTest, EntriesOfOneNameFromTheCurrentOneAndUnknownNames)
{
    AddToSet({"Walk", "Walk", "Stand", "Walk"});
    // Counts the unbroken run that begins at the current entry: two Walks, then Stand ends it, so
    // the fourth entry is not included.
    EXPECT_EQ("2", Call(&CUnit::LuaGetNumAnimationsInSetName, "'Walk'"));
    // Stand is in the set, but the current entry is a Walk, so its run has length 0.
    EXPECT_EQ("0", Call(&CUnit::LuaGetNumAnimationsInSetName, "'Stand'"));
    Call(&CUnit::LuaSetAnimationSetLoop, "true");
    // Two advances move the position from 0 to 2, onto Stand. Looping was turned on first so that
    // the entries passed over stay in the list.
    m_pUnit->NextSetAnimation();
    m_pUnit->NextSetAnimation();
    EXPECT_EQ("1", Call(&CUnit::LuaGetNumAnimationsInSetName, "'Stand'"));

    CLogWatch log;
    AddToSet({"Run"});
    EXPECT_EQ("Error at CUnit::AddAnimationToSet failed to add animation Run to set,\n"
              " animation with given name was not added to controller\n",
              log.Lines());
    // The refused name left the set as it was.
    EXPECT_EQ("4", Call(&CUnit::LuaGetNumAnimationsInSet, ""));
    // A known name goes to the end and brings the position back to the first entry.
    AddToSet({"A"});
    EXPECT_EQ((std::vector<std::string>{"Walk", "Walk", "Stand", "Walk", "A"}), m_pUnit->GetAnimationSet());
    EXPECT_EQ(0u, m_pUnit->GetAnimationSetPosition());
}

TEST_F(UnitAnimationsTest, SpeedDependentPlaybackFollowsTheWalkingSpeedAndScale)
{
    Call(&CUnit::LuaStartUnblockedAnimation, "'Walk', -1, false, false");
    Call(&CUnit::LuaAddSpeedDependentAnimation, "'Walk', 4");
    Call(&CUnit::LuaAddSpeedDependentAnimation, "'Walk', 2");
    Call(&CUnit::LuaAddSpeedDependentAnimation, "'A', 0.0001");
    // Three calls but two entries: the second call for Walk replaced its base speed of 4 with 2.
    ASSERT_EQ(2u, m_pUnit->GetSpeedDependentAnimations().size());
    EXPECT_FLOAT_EQ(2, m_pUnit->GetSpeedDependentAnimations()[0].m_fBaseSpeed);
    // A base speed of 0.0001 is raised to 0.001, which keeps the later division bounded.
    EXPECT_FLOAT_EQ(0.001f, m_pUnit->GetSpeedDependentAnimations()[1].m_fBaseSpeed);

    m_pUnit->SetSpeed(10);
    m_pUnit->UpdateSpeedDependentAnimations();
    // The playback speed is the unit's speed divided by base speed times scale: 10 / (2 * 1) = 5
    // here, and 10 / (2 * 2) = 2.5 once the scale is 2.
    EXPECT_FLOAT_EQ(5, m_pUnit->GetAnimationController()->FindAnimation("Walk")->m_fSpeed);
    // The playing current animation gets its speed at once; the other one only keeps it.
    EXPECT_FLOAT_EQ(5, m_pDummy->GetAnimationSpeed());
    // 10 / 0.001, so the raised minimum is the value used in the division.
    EXPECT_FLOAT_EQ(10000, m_pUnit->GetAnimationController()->FindAnimation("A")->m_fSpeed);
    m_pUnit->SetScale(2);
    m_pUnit->UpdateSpeedDependentAnimations();
    EXPECT_FLOAT_EQ(2.5f, m_pUnit->GetAnimationController()->FindAnimation("Walk")->m_fSpeed);
    EXPECT_FLOAT_EQ(2.5f, m_pDummy->GetAnimationSpeed());
    EXPECT_EQ("2.5", Call(&CUnit::LuaGetAnimationSpeed, "'Walk'"));
    // An unknown name answers 0.
    EXPECT_EQ("0", Call(&CUnit::LuaGetAnimationSpeed, "'Run'"));

    CLogWatch log;
    Call(&CUnit::LuaAddSpeedDependentAnimation, "'Walk', 0");
    Call(&CUnit::LuaAddSpeedDependentAnimation, "'Run', 3");
    EXPECT_EQ("Failed to add speed dependent animation, unit speed must be > 0.\n"
              "Failed to add speed dependent animation, no animation with name Run at unit Walker.\n",
              log.Lines());
    // Neither refused call changed the list. Zero is rejected outright, unlike the tiny positive
    // value above, which is raised.
    EXPECT_EQ(2u, m_pUnit->GetSpeedDependentAnimations().size());
}

TEST_F(UnitAnimationsTest, UnblockedStartsAreRememberedOnlyWhenTheyStart)
{
    int left = -1;
    EXPECT_EQ("", Call(&CUnit::LuaStartUnblockedAnimation, "'Walk', 2.9, true, true", &left));
    EXPECT_EQ(0, left);
    // A reference into the unit, not a copy: the checks after the later starts read the new values
    // through it.
    const AnimationStartParams& last = m_pUnit->GetLastUnblockedAnimation();
    EXPECT_EQ("Walk", last.m_Name);
    // The script's number is cut to a whole count, so 2.9 becomes 2 cycles.
    EXPECT_EQ(2, last.m_nCycles);
    EXPECT_TRUE(last.m_bStartChildAnimation);
    EXPECT_TRUE(last.m_bResetOnEnd);
    EXPECT_EQ("true", Call(&CUnit::LuaIsAnimationStarted, "'Walk'"));
    EXPECT_EQ("true", Call(&CUnit::LuaIsAnimationStarted, ""));

    Call(&CUnit::LuaStartUnblockedAnimationBlending, "'A', -1, 0.5, false, false");
    EXPECT_EQ("A", last.m_Name);
    // A negative count is passed through as it is.
    EXPECT_EQ(-1, last.m_nCycles);
    EXPECT_FLOAT_EQ(0.5f, last.m_fBlendTime);

    CLogWatch log;
    Call(&CUnit::LuaStartUnblockedAnimation, "'Run', 1, false, false");
    EXPECT_TRUE(log.InOrder({"no animation with given name \"Run\"", "\tFailed to start animation \"Run\" for unit "
                                                                      "\"Walker\"\n"}))
        << log.Text();
    // The failed start of Run did not overwrite the remembered one, so what could be resumed later
    // is still an animation that exists.
    EXPECT_EQ("A", last.m_Name);

    // Stopped, the track still counts as started; a length is the controller's.
    Call(&CUnit::LuaStopAnimation, "'A', false");
    EXPECT_FLOAT_EQ(0, m_pDummy->GetAnimationSpeed());
    EXPECT_NEAR(2, std::stof(Call(&CUnit::LuaGetAnimationLength, "'Walk'")), 1e-5);
}

TEST_F(UnitAnimationsTest, ArgumentChecksFromTheTopOfTheStack)
{
    // One call with a single bad argument and everything it has to leave behind: the log, the
    // results as text and the stack height.
    struct Case
    {
        int (CUnit::*method)(lua_State*);
        const char* arguments;
        std::string log;
        const char* results;
        // The methods check and pop from the top down and stop at the first bad argument, leaving
        // it and those below it. In "{}, 1, false, true" three good ones are popped and 1 is left.
        // For StopAnimation with just 'Walk', the name is on top where the flag belongs, so 1 is
        // left as well.
        int left;
    };
    // Follows the error of each method that reports for the unit. The length query's error comes
    // from the controller and has no such line, and it still returns 0.
    const std::string unitLine = "\tUnit name: \"Walker\"\n";
    const Case cases[] = {
        {&CUnit::LuaAddSpeedDependentAnimation, "'Walk', 'fast'",
         "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n" + unitLine, "", 2},
        {&CUnit::LuaAddSpeedDependentAnimation, "{}, 2",
         "Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n" + unitLine, "", 1},
        {&CUnit::LuaGetAnimationLength, "5, {}",
         "Units Error: bad parameters at function AnimationController::GetAnimationLength\n", "0", 2},
        {&CUnit::LuaStartUnblockedAnimation, "'Walk', 1, false, 1",
         "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n" + unitLine, "", 4},
        {&CUnit::LuaStartUnblockedAnimation, "{}, 1, false, true",
         "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n" + unitLine, "",
         1},
        {&CUnit::LuaStartUnblockedAnimationBlending, "'Walk', 1, 'x', false, true",
         "Units Error: bad parameter 3 at function Unit::StartUnblockedAnimationBlending\n" + unitLine, "", 3},
        {&CUnit::LuaSetAnimationSpeed, "'Walk', {}",
         "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n" + unitLine, "", 2},
        {&CUnit::LuaGetAnimationSpeed, "{}",
         "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n" + unitLine, "", 1},
        {&CUnit::LuaSetCollisionExternalAnimation, "'Walk', 1, 0, false, nil",
         "Units Error: bad parameter 5 at function Unit::SetCollisionExternalAnimation\n" + unitLine, "", 5},
        {&CUnit::LuaEnableCollisionExtarnalAnimation, "1",
         "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n" + unitLine,
         "", 1},
        {&CUnit::LuaAddSetAnimationParameters, "'Walk', {}, 3",
         "Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.\n" + unitLine, "", 2},
        {&CUnit::LuaAddSetAnimationParameters, "{}, 2, 3",
         "Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n" + unitLine, "", 1},
        {&CUnit::LuaStopAnimation, "'Walk'",
         "Units Error: bad parameters at function Unit::StopAnimation\n" + unitLine, "", 1},
    };
    for (const Case& c : cases)
    {
        // A new watch for each case, so that its log is compared without the lines of the cases
        // before it.
        CLogWatch log;
        int left = -1;
        EXPECT_EQ(c.results, Call(c.method, c.arguments, &left)) << c.arguments;
        EXPECT_EQ(c.log, log.Lines()) << c.arguments;
        EXPECT_EQ(c.left, left) << c.arguments;
    }
    // The first two cases try to add an entry with one valid argument each; neither may have
    // registered anything.
    EXPECT_TRUE(m_pUnit->GetSpeedDependentAnimations().empty());
}

TEST_F(UnitAnimationsTest, DebugTextsOfTheSetInOneColumnPerUnit)
{
    CDebugInfo& debug = CDebugInfo::Instance();
    // The debug queue is a singleton shared by the whole process, so it is emptied before the test
    // and again at its end.
    debug.ClearFrame();
    AddToSet({"Walk", "A"});
    Call(&CUnit::LuaSetUseAnimationSet, "true");
    m_pUnit->SetOutputDebugInfo(true);
    m_pUnit->UpdateAnimationSet();
    // A little past half way through the two seconds: 51 of the 100 bars.
    m_pDummy->GetAnimationState().m_Clock.SetTime(1.013f);
    // The update above started Walk and queued its own texts. Dropping them leaves one round of
    // lines to count.
    debug.ClearFrame();
    // The clock at 1.013 of 2 s is 50.65 percent, which is shown as 51 bars.
    m_pUnit->UpdateAnimationSet();
    CUnit* pOther = m_Manager.CreateUnitObject("Walker01", "Walker01mesh", "Other");
    ASSERT_NE(nullptr, pOther);
    pOther->GetAnimationController()->AddMatrixAnimation("Walk", m_pDummy, 0, 60);
    pOther->AddAnimationToSet("Walk");
    pOther->SetUseAnimationSet(true);
    pOther->SetOutputDebugInfo(true);
    pOther->UpdateAnimationSet();

    std::vector<const CachedText::TextLine*> lines;
    for (const CachedText::TextLine& line : debug.GetQueuedText().GetLines())
        lines.push_back(&line);
    // Walker gives five lines (name, count, progress and two entries) and Other, with one entry,
    // gives four.
    ASSERT_EQ(9u, lines.size());
    EXPECT_EQ("Walker", lines[0]->m_Text);
    EXPECT_EQ("Num animations in set: 2", lines[1]->m_Text);
    EXPECT_EQ("Walk, progress: [[[" + std::string(51, '|') + std::string(49, ' ') + "]]]", lines[2]->m_Text);
    EXPECT_EQ("Walk (1.000000)", lines[3]->m_Text);
    EXPECT_EQ("A (1.000000)", lines[4]->m_Text);
    const float column = lines[0]->m_fX;
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(column, lines[i]->m_fX);
    EXPECT_FLOAT_EQ(lines[3]->m_fY + 10, lines[4]->m_fY);
    EXPECT_FLOAT_EQ(lines[1]->m_fY + 10, lines[2]->m_fY);
    EXPECT_EQ("Other", lines[5]->m_Text);
    // The second unit's texts stand 330 to the right of the first unit's, so the two blocks don't
    // overlap.
    EXPECT_FLOAT_EQ(column + 330, lines[5]->m_fX);
    EXPECT_EQ("Num animations in set: 1", lines[6]->m_Text);
    // An entry that has just begun already shows one bar.
    EXPECT_EQ("Walk, progress: [[[|" + std::string(99, ' ') + "]]]", lines[7]->m_Text);
    debug.ClearFrame();
    delete pOther;
}

TEST_F(UnitAnimationsTest, TheCollisionAnimationPlaysWhileStuckAndTheLastStartReturnsAfter)
{
    AnimationController& controller = *m_pUnit->GetAnimationController();
    Call(&CUnit::LuaStartUnblockedAnimation, "'Walk', -1, false, false");
    Call(&CUnit::LuaSetCollisionExternalAnimation, "'A', -1, 0, false, false");
    // Another unit on the same spot, and no net to find a way round it: the unit is stuck.
    CUnit* pOther = m_Manager.CreateUnitObject("Walker01", "Walker01mesh", "Other");
    ASSERT_NE(nullptr, pOther);
    // Both units come from the same dummy and so stand on the same point, where any two positive
    // radii overlap.
    m_pUnit->SetRadius(1);
    pOther->SetRadius(1);
    ASSERT_TRUE(m_pUnit->DetectCollisions());
    // Finding a collision is not enough: this call has to fail to get round it before the unit
    // counts as stuck.
    m_pUnit->ResolveCollision(0.1f);
    // Every animation here plays the dummy's one track: while Walk runs, A counts as playing.
    m_pUnit->UpdateCollisionAnimation();
    EXPECT_EQ("Walk", controller.GetCurrentAnimation()->m_Name);
    // Stops the shared track, so that the collision animation no longer counts as playing and can
    // be started.
    m_pDummy->StopMatrixAnimation(true, false);
    m_pUnit->UpdateCollisionAnimation();
    EXPECT_EQ("A", controller.GetCurrentAnimation()->m_Name);
    // While it plays it is left alone; stopped, it starts again.
    Call(&CUnit::LuaStartUnblockedAnimation, "'B', -1, false, false");
    EXPECT_EQ("B", controller.GetCurrentAnimation()->m_Name);
    m_pUnit->UpdateCollisionAnimation();
    // B keeps running although the unit is still stuck, for the same reason as Walk above: the
    // shared track is busy.
    EXPECT_EQ("B", controller.GetCurrentAnimation()->m_Name);
    m_pDummy->StopMatrixAnimation(true, false);
    m_pUnit->UpdateCollisionAnimation();
    EXPECT_EQ("A", controller.GetCurrentAnimation()->m_Name);

    // Free again: the last unblocked start comes back once.
    delete pOther;
    // The check has to run again after the other unit is gone; its negative result is what ends
    // the stuck state.
    EXPECT_FALSE(m_pUnit->DetectCollisions());
    m_pUnit->UpdateCollisionAnimation();
    // B returns and not A: starting the collision animation does not replace the remembered
    // unblocked start.
    EXPECT_EQ("B", controller.GetCurrentAnimation()->m_Name);
    Call(&CUnit::LuaStartUnblockedAnimation, "'C', -1, false, false");
    m_pUnit->UpdateCollisionAnimation();
    // A second update while free must not resume anything, or it would cut off the C just started.
    EXPECT_EQ("C", controller.GetCurrentAnimation()->m_Name);

    // Turning the sets on turns the collision animation off.
    pOther = m_Manager.CreateUnitObject("Walker01", "Walker01mesh", "Other");
    pOther->SetRadius(1);
    ASSERT_TRUE(m_pUnit->DetectCollisions());
    m_pUnit->ResolveCollision(0.1f);
    Call(&CUnit::LuaSetUseAnimationSet, "true");
    // With the track stopped, the unit is stuck and nothing is playing, which earlier was enough
    // to start A. Now the switch alone holds it back.
    m_pDummy->StopMatrixAnimation(true, false);
    m_pUnit->UpdateCollisionAnimation();
    EXPECT_EQ("C", controller.GetCurrentAnimation()->m_Name);
    // Same situation, only the switch changed: A starts, so the animation set up earlier was kept
    // while it was off.
    Call(&CUnit::LuaEnableCollisionExtarnalAnimation, "true");
    m_pUnit->UpdateCollisionAnimation();
    EXPECT_EQ("A", controller.GetCurrentAnimation()->m_Name);
    // Deleted here because TearDown knows only the fixture's own unit and resets the scene
    // afterwards.
    delete pOther;
}
