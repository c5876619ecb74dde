/*
 * Exercises AnimationController against real scene objects, with the log captured and the debug
 * clock set by hand, so progress and lengths come out as exact numbers. Matrix animations run on a
 * small door-and-handle pair built in memory, while mesh and skeletal ones use the scene loaded by
 * SkinFixture. A case adds named frame ranges, starts one, moves the clock and then reads the
 * state back, from the controller and from the animated object itself. Frames count at 1/30 s. The
 * last case drives the same controller through a Lua stack and checks what each refused call
 * leaves there.
 */
#include <Engine/Scene/AnimationController.h>

#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Object.h>

#include "SceneTestSupport.h"
#include "SkinFixture.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <memory>

namespace
{
// The call matters, not the pointer: initialising a static registers the environment before main
// runs the tests, and GoogleTest then owns and deletes it.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// A door of matrix frames every second over four seconds (frames 0 to 120 at 1/30 s), with a
// handle that follows its parent's starts.
struct Door
{
    // Both objects get the same five key times in milliseconds and an end of 4000, so a range in
    // frames can be checked by hand: frame 30 is the key at 1000.
    Door()
        : door(Properties("Door", {0, 1000, 2000, 3000, 4000}, 4000)),
          handle(Properties("Handle", {0, 1000, 2000, 3000, 4000}, 4000))
    {
        // The clock is global and keeps the value an earlier test gave it, so it goes back to 0
        // before any animation can be started.
        SetClock(0);
        door.Link(&handle);
    }
    // Members are destroyed in reverse order, so the handle goes before the parent it is linked
    // to.
    Object door;
    Object handle;
};

// Checks how a frame range becomes a start and a length in seconds, and what each entry point does
// with a name that was never added.
TEST(AnimationController, MatrixRangesLengthsAndSentinels)
{
    Door d;
    AnimationController controller;
    controller.AddMatrixAnimation("Swing", &d.door, 38, 80);
    controller.AddMatrixAnimation("Whole", &d.door, AnimationController::FROM_ANIMATION_START,
                                  AnimationController::TO_ANIMATION_END);
    // Frames 0 to 10 would last a third of a second, so the 1.4 s expected below can only come
    // from the first record.
    controller.AddMatrixAnimation("Swing", &d.door, 0, 10);    // a second of a name: the first answers

    // 80 - 38 = 42 frames, and 42 / 30 is 1.4 s.
    EXPECT_FLOAT_EQ(1.4000001f, controller.GetAnimationLength("Swing"));
    ASSERT_TRUE(controller.Start(0, "Swing", 1, false, false));
    EXPECT_EQ(controller.FindAnimation("Swing"), controller.GetCurrentAnimation());
    EXPECT_EQ(controller.GetAnimations()[0], controller.GetCurrentAnimation());
    // A reference into the door, not a copy: the later start of "Whole" is read through it without
    // fetching the state again.
    const Object::AnimationState& state = d.door.GetAnimationState();
    // Frame 38 lies at 1.2667 s, but the range starts at 1.266: the part below a millisecond is
    // dropped. Frame 80 at 2.666 s then gives the length of 1.4 s.
    EXPECT_FLOAT_EQ(1.266f, state.m_fRangeStart);
    EXPECT_FLOAT_EQ(1.4f, state.m_fRangeLength);
    EXPECT_EQ(1, state.m_nLoops);

    // The sentinels stand for the object's own animation start and end.
    ASSERT_TRUE(controller.Start(0.5f, "Whole", -1, false, true));
    EXPECT_FLOAT_EQ(0.0f, state.m_fRangeStart);
    EXPECT_FLOAT_EQ(4.0f, state.m_fRangeLength);
    EXPECT_EQ(-1, state.m_nLoops);
    EXPECT_TRUE(state.m_bReturnToStart);

    // Speed divides the length; a stopped animation lasts for ever.
    controller.SetAnimationSpeed("Swing", 2);
    // 1.4 s at double speed is 0.7 s. The speed is set while "Whole" is the current animation, so
    // the length follows the record's own speed and needs no start.
    EXPECT_FLOAT_EQ(0.70000005f, controller.GetAnimationLength("Swing"));
    controller.SetAnimationSpeed("Swing", 0);
    EXPECT_TRUE(std::isinf(controller.GetAnimationLength("Swing")));

    // The watch is made after the successful calls, so the text compared below comes from the
    // unknown names alone.
    const CLogWatch log;
    EXPECT_EQ(0, controller.GetAnimationLength("Nothing"));
    EXPECT_FALSE(controller.Start(0, "Nothing", 1, false, false));
    EXPECT_FALSE(controller.StartBlended(1, "Nothing", 1, 0, false, false));
    controller.Stop("Nothing");
    controller.SetAnimationSpeed("Nothing", 1);
    EXPECT_FALSE(controller.IsAnimationStarted("Nothing"));
    // An unknown name gives progress 0 without a message: seven calls fail here, but the expected
    // log has six entries and none from GetAnimationProgress.
    EXPECT_EQ(0, controller.GetAnimationProgress("Nothing"));
    EXPECT_EQ("Error at function AnimationController::GetAnimationLength no animation with name \"Nothing\".\n"
              "Error at function AnimationController::Start no animation with given name \"Nothing\".\n"
              "Error at function AnimationController::StartBlended no animation with given name \"Nothing\".\n"
              "Error at function AnimationController::Stop no animation with given name \"Nothing\".\n"
              "Error at function AnimationController::SetAnimationSpeed no animation with given name \"Nothing\".\n"
              "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
              "animation \"Nothing\".\n",
              log.Lines());
    // None of the refused calls, Stop included, displaces the animation that was current before
    // them.
    EXPECT_EQ(controller.FindAnimation("Whole"), controller.GetCurrentAnimation());
}

// Follows two animations on linked objects through start, speed change, stop and restart, to
// separate what belongs to the controller from what belongs to the object.
TEST(AnimationController, StartedProgressStopAndSpeedStates)
{
    Door d;
    AnimationController controller;
    // "Swing" lasts 2 s and "Turn" 1 s, so the same clock time gives a different progress for
    // each.
    controller.AddMatrixAnimation("Swing", &d.door, 0, 60);
    controller.AddMatrixAnimation("Turn", &d.handle, 0, 30);

    // Before any start of this controller nothing counts as started, even a running object.
    d.handle.StartMatrixAnimation(0, 1000, 0, 1, -1, false, false);
    // The handle was started directly on the object, behind the controller's back, and the
    // controller does not report it yet.
    EXPECT_FALSE(controller.IsAnimationStarted("Turn"));
    EXPECT_EQ(0, controller.GetAnimationProgress("Turn"));

    // The child start is off here, so the handle keeps the 1 s run it was given directly.
    ASSERT_TRUE(controller.Start(0, "Swing", 1, false, false));
    // After one start it answers for any animation's object, current or not.
    EXPECT_TRUE(controller.IsAnimationStarted("Turn"));
    EXPECT_TRUE(controller.IsAnimationStarted("Swing"));
    SetClock(0.5f);
    // Half a second into 2 s is 0.25, and into the handle's own 1 s it is 0.5.
    EXPECT_FLOAT_EQ(0.25f, controller.GetAnimationProgress("Swing"));
    EXPECT_FLOAT_EQ(0.5f, controller.GetAnimationProgress("Turn"));

    // The speed of the current, running animation applies at once; of another only later.
    controller.SetAnimationSpeed("Swing", 2);
    EXPECT_FLOAT_EQ(2.0f, d.door.GetAnimationSpeed());
    // (the door's clock speed reaches its handle too)
    controller.SetAnimationSpeed("Turn", 3);
    // "Turn" is not the current animation, so its 3 is only recorded and the handle still runs at
    // the 2 it got from the door.
    EXPECT_FLOAT_EQ(2.0f, d.handle.GetAnimationSpeed());

    // A stop freezes the object and its descendants; the animation still counts as started.
    controller.Stop("Swing");
    EXPECT_EQ(0, d.door.GetAnimationSpeed());
    EXPECT_EQ(0, d.handle.GetAnimationSpeed());
    // Stopped and not started are different states: the speed is 0, but the name still counts as
    // started and stays current.
    EXPECT_TRUE(controller.IsAnimationStarted("Swing"));
    EXPECT_EQ(controller.FindAnimation("Swing"), controller.GetCurrentAnimation());
    // Read from the controller instead of written as a number, because only its standing still
    // matters. The clock then moves half a second, which would show in a running animation.
    const float frozen = controller.GetAnimationProgress("Swing");
    SetClock(1.0f);
    EXPECT_FLOAT_EQ(frozen, controller.GetAnimationProgress("Swing"));

    // The start with the child start reaches the handle, which follows its parent.
    ASSERT_TRUE(controller.Start(0, "Swing", 2, true, false));
    // With the child start on, the handle takes over the door's two loops and its 2 s range in
    // place of the 1 s run it had.
    EXPECT_EQ(2, d.handle.GetAnimationState().m_nLoops);
    EXPECT_FLOAT_EQ(2.0f, d.handle.GetAnimationState().m_fRangeLength);
}

// Covers starting from a parameter record: which start it leads to, what is written back into the
// record and what happens when it fails.
TEST(AnimationController, ParameterRecordsAndBlendedStarts)
{
    Door d;
    AnimationController controller;
    controller.AddMatrixAnimation("Swing", &d.door, 0, 60);
    // A clock that is not 0 lets a start time written by the controller be told from a zero.
    SetClock(0.25f);

    AnimationController::StartParameters parameters;
    const CLogWatch log;
    // A record left at its defaults is refused with its own message, before any animation becomes
    // current.
    EXPECT_FALSE(controller.Start(parameters));
    EXPECT_EQ("Error at function AnimationController::Start wrong animation parameters.\n", log.Lines());
    EXPECT_EQ(nullptr, controller.GetCurrentAnimation());

    // 0.001 s goes through the blended start, which does not blend below 0.005 s.
    parameters.m_Name = "Swing";
    parameters.m_nCycles = 3;
    parameters.m_fBlendTime = 0.001f;
    ASSERT_TRUE(controller.Start(parameters));
    EXPECT_FALSE(d.door.GetAnimationState().m_bBlending);
    EXPECT_EQ(3, d.door.GetAnimationState().m_nLoops);
    // A successful start stores the controller's time in the caller's record, so the record is
    // both input and output.
    EXPECT_FLOAT_EQ(controller.GetTime(), parameters.m_fStartTime);

    parameters.m_fBlendTime = 0.5f;
    // The -1 is a marker. The start must replace it with the clock's 0.75, which shows that the
    // field is written at each successful start.
    parameters.m_fStartTime = -1;
    SetClock(0.75f);
    ASSERT_TRUE(controller.Start(parameters));
    EXPECT_TRUE(d.door.GetAnimationState().m_bBlending);
    EXPECT_FLOAT_EQ(0.5f, d.door.GetAnimationState().m_fBlendTime);
    EXPECT_FLOAT_EQ(0.75f, parameters.m_fStartTime);

    // A failed start leaves the record's start time alone.
    parameters.m_Name = "Nothing";
    parameters.m_fStartTime = -1;
    EXPECT_FALSE(controller.Start(parameters));
    EXPECT_EQ(-1, parameters.m_fStartTime);
}

// Mesh animations share the naming and frame ranges of the others but play on the object's mesh
// state, and they can't be blended.
TEST(AnimationController, MeshAnimationsPlayFrameRangesAndRefuseBlending)
{
    SkinFixture::LoadedScene scene;
    ASSERT_TRUE(scene.IsLoaded());
    SetClock(0);
    GeomObject* pFlag = scene.Get().GetGeomObject("Flag");
    // The pointer is tested first, so a missing "Flag" ends the test here instead of being
    // dereferenced.
    ASSERT_TRUE(pFlag && pFlag->GetMeshFrameCount() == 3);
    AnimationController controller;
    controller.AddMeshAnimation("Wave", pFlag, 0, 60);
    EXPECT_EQ(AnimationController::KIND_MESH, controller.FindAnimation("Wave")->m_nKind);

    const CLogWatch log;
    EXPECT_FALSE(controller.StartBlended(0.5f, "Wave", -1, 0, false, false));
    EXPECT_EQ("Error at function AnimationController::StartBlended impossible to start mesh animation with "
              "blending.\n",
              log.Lines());
    // Unlike an unknown name, a refused blend does make the animation current, although nothing
    // was started. Code that reads the current animation must not take it for a running one.
    EXPECT_EQ(controller.FindAnimation("Wave"), controller.GetCurrentAnimation());
    EXPECT_FALSE(controller.IsAnimationStarted("Wave"));

    ASSERT_TRUE(controller.Start(0.5f, "Wave", -1, false, false));
    EXPECT_TRUE(controller.IsAnimationStarted("Wave"));
    const GeomObject::MeshAnimationState& state = pFlag->GetMeshAnimationState();
    EXPECT_FLOAT_EQ(2.0f, state.m_fRangeLength);
    EXPECT_EQ(-1, state.m_nLoops);
    SetClock(0.5f);
    // The 0.5 given to the start and the 0.5 s the clock has moved make 1 s, half of the 2 s
    // range.
    EXPECT_FLOAT_EQ(0.5f, controller.GetAnimationProgress("Wave"));
    controller.SetAnimationSpeed("Wave", 0.5f);
    EXPECT_FLOAT_EQ(0.5f, static_cast<float>(pFlag->GetMeshAnimationState().m_Clock.GetSpeed()));
}

// Follows a skeletal binding from creation to removal. A binding ties a skinning modifier to a
// mesh object, and the animations of that object in one controller share it.
TEST(AnimationController, SkeletalBindingsAreMadeOncePerMeshObjectAndClearedWithTheController)
{
    SkinFixture::LoadedScene scene;
    ASSERT_TRUE(scene.IsLoaded());
    SetClock(0);
    Scene& s = scene.Get();
    GeomObject* pBody = s.GetGeomObject("Body");
    Object* pLower = s.GetObject("Bone03", Scene::OBJECT_ANY);
    Object* pUpper = s.GetObject("Bone07", Scene::OBJECT_ANY);
    ASSERT_TRUE(pBody && pLower && pUpper);
    // Taken before any binding, as the baseline for the checks that a modifier was added once and
    // is gone after Clear.
    const size_t modifiers = pBody->GetModifierCount();

    AnimationController controller;
    {
        const CLogWatch log;
        // When the mesh object is missing nothing at all is kept, neither a record nor a binding.
        // A missing bone root further down behaves differently.
        controller.AddAnimation("Ghost", 0, 60, &s, "Bone03", "NoBody");
        EXPECT_EQ("Error while adding animation no GeomObject with name \"NoBody\"\n", log.Lines());
        EXPECT_TRUE(controller.GetAnimations().empty());
        EXPECT_TRUE(controller.GetSkeletalBindings().empty());
    }

    controller.AddAnimation("Bend", 0, 60, &s, "Bone03", "Body");
    ASSERT_EQ(1u, controller.GetSkeletalBindings().size());
    // Refers to an entry of the controller's list, so it must not be used after the Clear below,
    // which empties that list.
    const AnimationController::SkeletalBinding& binding = *controller.GetSkeletalBindings()[0];
    EXPECT_EQ("Body", binding.m_Name);
    EXPECT_EQ(pBody, binding.m_pObject);
    EXPECT_EQ(modifiers + 1, pBody->GetModifierCount());
    // The binding and the mesh object hold the same modifier, so it has to leave the object when
    // the binding goes.
    EXPECT_EQ(binding.m_pModifier.get(), pBody->FindModifier("SkeletalAnimationModifierSSE", 0));
    // Set up at once, from the kept world matrix; the local matrix stays the identity.
    EXPECT_TRUE(binding.m_pModifier->IsSetUp());
    EXPECT_FLOAT_EQ(1.0f, pBody->GetWorldMatrix()._41);
    EXPECT_FLOAT_EQ(0.0f, pBody->GetLocalMatrix()._41);
    // Binding switches the frustum test off for the meshes of the body; the end of the test checks
    // that Clear switches it on again.
    for (unsigned i = 0; i < pBody->GetNumMeshes(); ++i)
        EXPECT_FALSE(pBody->GetMesh(i)->GetFrustumTest()) << i;

    // A second animation of the same mesh object: a record, no second binding.
    controller.AddAnimation("Bow", 30, 60, &s, "Bone03", "Body");
    EXPECT_EQ(1u, controller.GetSkeletalBindings().size());
    EXPECT_EQ(2u, controller.GetAnimations().size());
    {
        // A missing bone root keeps the binding but adds no animation.
        const CLogWatch log;
        AnimationController other;
        other.AddAnimation("Lost", 0, 60, &s, "NoRoot", "Body");
        // Searches for the line instead of comparing the whole log, so other lines written while
        // the binding is made do no harm.
        EXPECT_NE(std::string::npos, log.Lines().find("Error while adding animation no object with name \"NoRoot\"\n"));
        EXPECT_EQ(1u, other.GetSkeletalBindings().size());
        EXPECT_TRUE(other.GetAnimations().empty());
        // The second controller has put a modifier of its own on the same body. Clearing takes it
        // off, so the count that follows is the first controller's one again.
        other.Clear();
    }
    EXPECT_EQ(modifiers + 1, pBody->GetModifierCount());

    // The start reaches the bones below the root; the skinning follows the upper bone.
    ASSERT_TRUE(controller.Start(0, "Bend", 1, true, false));
    EXPECT_TRUE(controller.IsAnimationStarted("Bend"));
    EXPECT_TRUE(pUpper->IsAnimationStarted(false));
    // The body comes before its bones in the walk, so a frame skins the previous frame's pose.
    SetClock(1.0f);
    // The first update poses the bones only after the body was skinned. The second, a 32nd of a
    // second later, skins with that pose, so a single update would leave the ribbon unbent.
    s.GetRoot()->UpdateHierarchy();
    SetClock(1.03125f);
    s.GetRoot()->UpdateHierarchy();
    const Mesh& ribbon = *pBody->GetMesh(0);
    float top[3];
    // Copies the three floats at the start of vertex 9, whose byte offset is nine strides; memcpy
    // avoids reading floats through a byte pointer.
    std::memcpy(top, ribbon.m_pVertexBuffer->GetData(false) + 9 * ribbon.GetStride(), 12);
    EXPECT_LT(top[2], 3.9f) << "the top row should have turned down";

    // The flag switches the modifier itself off and on, while the binding stays in place.
    controller.SetSkeletalFlag(false);
    EXPECT_FALSE(binding.m_pModifier->IsEnabled());
    controller.SetSkeletalFlag(true);
    EXPECT_TRUE(binding.m_pModifier->IsEnabled());

    controller.Clear();
    EXPECT_EQ(nullptr, controller.GetCurrentAnimation());
    EXPECT_TRUE(controller.GetAnimations().empty());
    EXPECT_TRUE(controller.GetSkeletalBindings().empty());
    // Back to the baseline: Clear removes the modifier from the mesh object as well as the entry
    // from the list.
    EXPECT_EQ(modifiers, pBody->GetModifierCount());
    for (unsigned i = 0; i < pBody->GetNumMeshes(); ++i)
        EXPECT_TRUE(pBody->GetMesh(i)->GetFrustumTest()) << i;
    EXPECT_FALSE(controller.IsAnimationStarted("Bend"));
}

// When the meshes are marked for hardware skinning there is nothing to skin on the processor, so
// no modifier is bound, yet the animation is still recorded and can be found.
TEST(AnimationController, NoBindingWhenEveryMeshSkinsOnTheGraphicsCard)
{
    SkinFixture::LoadedScene scene;
    ASSERT_TRUE(scene.IsLoaded());
    GeomObject* pBody = scene.Get().GetGeomObject("Body");
    ASSERT_NE(nullptr, pBody);
    for (unsigned i = 0; i < pBody->GetNumMeshes(); ++i)
        pBody->GetMesh(i)->m_bHardwareSkinning = true;
    AnimationController controller;
    controller.AddAnimation("Bend", 0, 60, &scene.Get(), "Bone03", "Body");
    EXPECT_TRUE(controller.GetSkeletalBindings().empty());
    EXPECT_EQ(1u, controller.GetAnimations().size());
    EXPECT_EQ(AnimationController::KIND_SKELETAL, controller.GetAnimations()[0]->m_nKind);
}

// Closes the Lua state on leaving the test, also when a failed ASSERT returns early.
struct LuaState
{
    lua_State* L = luaL_newstate();
    ~LuaState() { lua_close(L); }
};

// The Lua entry points read their arguments from the top of the stack down and pop each one they
// accept, so a good call leaves the stack empty.
TEST(AnimationController, LuaEntryPointsTakeTheirArgumentsOffTheStack)
{
    Door d;
    AnimationController controller;
    LuaState lua;
    lua_State* L = lua.L;

    // (name, from, to): the frames are truncated toward zero.
    lua_pushstring(L, "Open");
    lua_pushnumber(L, 0.9);
    lua_pushnumber(L, 60.7);
    controller.LuaAddAnimation(L, &d.door);
    EXPECT_EQ(0, lua_gettop(L));
    ASSERT_NE(nullptr, controller.FindAnimation("Open"));
    // 0.9 becomes frame 0 and 60.7 becomes frame 60; rounding would have given 1 and 61.
    EXPECT_EQ(0, controller.FindAnimation("Open")->m_nFrom);
    EXPECT_EQ(60, controller.FindAnimation("Open")->m_nTo);
    EXPECT_EQ(&d.door, controller.FindAnimation("Open")->m_pObject);

    // (name, cycles, start child animation, reset on end).
    lua_pushstring(L, "Open");
    lua_pushnumber(L, 2);
    lua_pushboolean(L, 1);
    lua_pushboolean(L, 0);
    controller.LuaStart(L);
    EXPECT_EQ(0, lua_gettop(L));
    EXPECT_TRUE(d.door.IsAnimationStarted(false));
    EXPECT_EQ(2, d.door.GetAnimationState().m_nLoops);
    EXPECT_TRUE(d.handle.IsAnimationStarted(false)) << "the child start reaches the handle";
    EXPECT_FALSE(d.door.GetAnimationState().m_bReturnToStart);

    struct BadCase
    {
        const char* what;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        void (*push)(lua_State*);
        bool start;
        // Shows where reading stopped. With "ten" on top nothing is popped and 3 stay; with a
        // table as the name both numbers are popped and 1 stays; a boolean in place of cycles is
        // met after two pops, so 2 stay.
        int left;    // values still on the stack
    };
    const BadCase cases[] = {
        {"add: a string where to is", [](lua_State* L) {
             lua_pushstring(L, "Close"), lua_pushnumber(L, 1), lua_pushstring(L, "ten");
         }, false, 3},
        {"add: a table where the name is", [](lua_State* L) {
             lua_newtable(L), lua_pushnumber(L, 1), lua_pushnumber(L, 10);
         }, false, 1},
        {"add: too few values", [](lua_State* L) { lua_pushnumber(L, 10); }, false, 0},
        {"start: a number where a boolean is", [](lua_State* L) {
             lua_pushstring(L, "Open"), lua_pushnumber(L, 2), lua_pushnumber(L, 1), lua_pushboolean(L, 0);
         }, true, 3},
        {"start: a boolean where cycles are", [](lua_State* L) {
             lua_pushstring(L, "Open"), lua_pushboolean(L, 1), lua_pushboolean(L, 1), lua_pushboolean(L, 0);
         }, true, 2},
    };
    for (const BadCase& c : cases)
    {
        // The door may still run from the good start above; stopped, it can prove that a refused
        // start did not start it.
        d.door.StopMatrixAnimation(true, false);
        const size_t animations = controller.GetAnimations().size();
        c.push(L);
        const CLogWatch log;
        if (c.start)
            controller.LuaStart(L);
        else
            controller.LuaAddAnimation(L, &d.door);
        // The message names the function without its Lua prefix and gives no hint of which
        // argument was wrong.
        EXPECT_EQ(std::string("Units Error: bad parameters at function AnimationController::") +
                      (c.start ? "Start\n" : "AddAnimation\n"),
                  log.Lines())
            << c.what;
        EXPECT_EQ(animations, controller.GetAnimations().size()) << c.what;
        EXPECT_FALSE(d.door.IsAnimationStarted(false)) << c.what;
        EXPECT_EQ(c.left, lua_gettop(L)) << c.what;
        // Values left by a refused call would be counted in the next case, so each case begins
        // with an empty stack.
        lua_settop(L, 0);
    }
}
}
