/*
 * Drives scene objects through their whole range of work: building from pack properties, playing a
 * matrix track, linking into a hierarchy, running modifiers, turning billboards and drawing debug
 * shapes. Animation tests set a global clock, update the object and read the result from the x
 * translation in _41. The hierarchy tests link objects, walk down from the root and compare world
 * matrices or visiting order. The clock, the current camera, the debug drawing and the log are
 * shared state, so the tests set or clear what they depend on.
 */
#include <Engine/Scene/Object.h>

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/SimpleMesh.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/ObjectModifier.h>

#include "SceneTestSupport.h"
#include "TestMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Registered during static initialisation, so it is in place before the tests run; googletest
// takes ownership of the environment and deletes it.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

D3DXMATRIX Identity()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, x, y, z);
    return translation;
}

// Evaluates the animation at a clock time after the start (the global clock is at `start`
// when the animation starts).
class CAnimationClock
{
public:
    // Construct this before starting an animation, because the constructor moves the global clock
    // to the start time.
    explicit CAnimationClock(float start = 100.0f) : m_fStart(start) { SetClock(start); }
    // The seconds count from the start and not from the previous call, so At(0.25f) followed by
    // At(0.6f) advances the animation by 0.35 s. The identity parent adds no transform of its own.
    void At(Object& object, float seconds)
    {
        SetClock(m_fStart + seconds);
        const D3DXMATRIX identity = Identity();
        object.Update(&identity);
    }

private:
    float m_fStart;
};

// Stands in for a real modifier: it answers to a chosen name and runs the given function, or does
// nothing if none is given, which is enough for the lookup tests.
class CNamedModifier : public ObjectModifier
{
public:
    explicit CNamedModifier(const std::string& name, std::function<void(Object*)> apply = nullptr)
        : m_Name(name), m_Apply(std::move(apply))
    {
    }
    void Apply(Object* pObject) override
    {
        if (m_Apply)
            m_Apply(pObject);
    }
    std::string GetName() override { return m_Name; }

private:
    std::string m_Name;
    std::function<void(Object*)> m_Apply;
};
}

TEST(Object, FramesAreResampledOntoATickGrid)
{
    // times, end and tickLength are in milliseconds, frameTimes in seconds. The table gives a
    // frame index for each tick: gaps of 40 and 80 ms on a 40 ms grid have ticks at 0, 40, 80 and
    // 120, and the long gap repeats its frame, giving 0, 1, 1, 2.
    const struct
    {
        const char* what;
        std::vector<int> times;
        unsigned end;
        float tickLength;
        std::vector<int32_t> table;
        std::vector<float> frameTimes;
    } cases[] = {
        {"33 ms apart", {0, 33, 66, 100}, 100, 33.333332f, {0, 1, 2, 3}, {0, 0.033f, 0.067f, 0.1f}},
        {"40 and 80 ms gaps", {0, 40, 120}, 120, 40, {0, 1, 1, 2}, {0, 0.04f, 0.12f}},
        {"32 ms apart: the 30 fps step, the length from the end", {0, 32, 64}, 64, 32, {0, 1, 2}, {0, 0.032f, 0.064f}},
        {"25 fps as the packs write it", {0, 39, 79, 119}, 119, 39.666668f, {0, 1, 2, 3}, {0, 0.04f, 0.079f, 0.119f}},
        {"one frame", {0}, 0, 0, {0}, {0}},
        // Times that do not increase: a gap of 0 or less counts as one tick, never 0.
        {"zero gap", {0, 0, 40}, 40, 20, {0, 1, 2}, {0, 0.02f, 0.04f}},
        {"decreasing time", {0, 100, 50}, 100, 50, {0, 1, 2}, {0, 0.05f, 0.1f}},
        // A grid of a hundred million ticks is not built: the frames keep their own times.
        {"frames days apart", {0, 1, 100000000}, 100000000, 0, {}, {0, 0.001f, 100000}},
    };
    for (const auto& c : cases)
    {
        const std::unique_ptr<Object> object(new Object(Properties("Track", c.times, c.end)));
        // The tick length is fitted to the end time rather than taken from the first gap: three
        // ticks over 100 ms give 33.333 ms, and three over 119 ms give 39.667 ms.
        EXPECT_FLOAT_EQ(c.tickLength, object->GetTickLength()) << c.what;
        EXPECT_EQ(c.table, object->GetTickTable()) << c.what;
        ASSERT_EQ(c.frameTimes.size(), object->GetFrameTimes().size()) << c.what;
        // Frame times come from the grid, rounded to whole milliseconds, and can differ from the
        // input: a frame given at 66 ms sits on tick 2, at 66.67 ms, and is kept as 0.067 s.
        for (size_t i = 0; i < c.frameTimes.size(); ++i)
            EXPECT_FLOAT_EQ(c.frameTimes[i], object->GetFrameTimes()[i]) << c.what << " frame " << i;
        // Frame i of these tracks lies at x = 10 * i. The later tests rely on this to read the
        // playback position from _41.
        for (size_t i = 0; i < c.times.size(); ++i)
            EXPECT_FLOAT_EQ(10.0f * float(i), object->GetFrameMatrices()[i]._41) << c.what;
        EXPECT_FLOAT_EQ(0, object->GetLocalMatrix()._41) << c.what;
        for (float time : object->GetFrameTimes())
            EXPECT_TRUE(std::isfinite(time)) << c.what;
    }
}

TEST(Object, PackPropertiesGiveNameRangeFlagsAndMetadata)
{
    ScenePack::ObjectProperties properties = Properties("bb3_sign", {0, 40}, 40);
    properties.set_parentname("Scene Root");
    properties.set_animtimestart(-1);
    properties.set_metadata(R"({"kind": "sign", "size": 2})");
    const std::unique_ptr<Object> sign(new Object(properties));
    EXPECT_EQ("bb3_sign", sign->GetName());
    EXPECT_EQ("Scene Root", sign->GetParentName());
    // The start time of -1 comes back as an unsigned number, so it wraps to the largest 32-bit
    // value.
    EXPECT_EQ(0xFFFFFFFFu, sign->GetAnimationStart());
    EXPECT_EQ(40u, sign->GetAnimationEnd());
    EXPECT_TRUE(sign->IsBillboard());
    EXPECT_TRUE(sign->IsViewUp());
    EXPECT_TRUE(sign->IsAxial());
    // The frame step is 1/30 s even though the two frames lie 40 ms apart, so it is not derived
    // from the gap.
    EXPECT_FLOAT_EQ(0.033333335f, sign->GetFrameStep());
    EXPECT_EQ("sign", sign->GetMetadata()["kind"]);
    EXPECT_EQ(2, sign->GetMetadata()["size"]);
    EXPECT_EQ(3, sign->GetType());
    // A heap-allocated object has to start at a multiple of 16 bytes, the alignment that aligned
    // SSE loads and stores require.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(sign.get()) % 16);

    // "bb_" and "bb2_" billboards get their flags from the scene, not from the properties.
    const std::unique_ptr<Object> tree(new Object(Properties("bb_tree", {0}, 0)));
    EXPECT_FALSE(tree->IsBillboard());
    EXPECT_FALSE(tree->IsViewUp());

    // A plain object: no frame step, not axial, empty track.
    Object dummy("Dummy");
    EXPECT_EQ(0, dummy.GetFrameStep());
    EXPECT_FALSE(dummy.IsAxial());
    EXPECT_EQ(0u, dummy.GetMatrixFrameCount());
    EXPECT_TRUE(dummy.GetMetadata().is_null());
}

TEST(Object, MetadataThatIsNotJsonIsLoggedNotThrown)
{
    // An unquoted key, a comment, an empty text and an unclosed array: each one leaves the
    // metadata null and the object usable.
    for (const char* text : {"{kind: wall}", "{\"a\": 1 /* comment */}", "", "[1, 2"})
    {
        ScenePack::ObjectProperties properties = Properties("Wall01", {0}, 0);
        properties.set_metadata(text);
        // Created before the object, because the error is logged while the constructor runs.
        const CLogWatch log;
        std::unique_ptr<Object> wall;
        EXPECT_NO_THROW(wall.reset(new Object(properties))) << text;
        ASSERT_TRUE(wall) << text;
        EXPECT_TRUE(wall->GetMetadata().is_null()) << text;
        EXPECT_EQ(0u, log.Lines().find("Error: metadata of object Wall01 is not JSON: ")) << log.Lines();
    }
}

TEST(Object, MetadataNestedPastTheBoundIsRefused)
{
    // depth counts the object at the bottom too, so a depth of 64 is 63 arrays around one object
    // and is the deepest text kept. One more level is refused with a message of its own.
    const struct
    {
        int depth;
        bool kept;
    } depths[] = {{1, true}, {64, true}, {65, false}, {20000, false}};
    for (const auto& row : depths)
    {
        // Arrays in arrays, with an object at the bottom.
        const std::string text =
            std::string(size_t(row.depth - 1), '[') + "{\"a\":1}" + std::string(size_t(row.depth - 1), ']');
        ScenePack::ObjectProperties properties = Properties("Sign01", {0}, 0);
        properties.set_metadata(text);
        const CLogWatch log;
        const Object sign(properties);
        EXPECT_EQ(row.kept, !sign.GetMetadata().is_null()) << row.depth;
        EXPECT_EQ(row.kept ? "" : "Error: metadata of object Sign01 is not JSON: nested deeper than 64 levels\n",
                  log.Lines())
            << row.depth;
    }
}

TEST(Object, FramesAreBlendedElementWise)
{
    const std::unique_ptr<Object> object(new Object(Properties("Track", {0, 40, 120}, 120)));
    CAnimationClock clock;
    object->StartMatrixAnimation(0, 120, 0, 1, -1, false, false);
    // Halfway between 0.04 and 0.12 s: the mean of frames 1 and 2.
    clock.At(*object, 0.08f);
    EXPECT_NEAR(15, object->GetLocalMatrix()._41, 1e-3f);
    // 0.02 s is half of the first 40 ms gap, so x is 0.5 * 10 = 5. It is also earlier than the
    // previous update, so the frame search has to cope with a clock that steps back.
    clock.At(*object, 0.02f);
    EXPECT_NEAR(5, object->GetLocalMatrix()._41, 1e-3f);
    // At or past the animation end: the last frame.
    clock.At(*object, 0.1199f);
    // This time is just inside the range: (0.1199 - 0.04) / 0.08 = 0.99875, so x is 10 + 9.9875, a
    // little short of the last frame's 20.
    EXPECT_NEAR(19.99f, object->GetLocalMatrix()._41, 1e-2f);
    EXPECT_TRUE(object->IsAnimationStarted(false));
}

TEST(Object, LoopsEndAtTheRangeEndOrStart)
{
    // loops is the number of passes over the range: 0 ends at the first update, 1 is over by 1.25
    // s, 2 is then a quarter into its second pass at x = 2.5, and -1 still runs after 105 passes.
    // returnToStart matters once the animation has ended, when it picks the start pose (0) over
    // the end pose (10).
    const struct
    {
        int loops;
        bool returnToStart;
        float time;
        bool running;
        float x;
    } cases[] = {
        {0, false, 0.25f, false, 10},  {0, true, 0.25f, false, 0},   {1, false, 0.25f, true, 2.5f},
        {1, false, 1.25f, false, 10},  {1, true, 1.25f, false, 0},   {2, false, 1.25f, true, 2.5f},
        {-1, false, 5.25f, true, 2.5f}, {-1, true, 105.25f, true, 2.5f},
    };
    for (const auto& c : cases)
    {
        const std::unique_ptr<Object> object(new Object(Properties("Track", {0, 1000}, 1000)));
        CAnimationClock clock;
        object->StartMatrixAnimation(0, 1000, 0, 1, c.loops, false, c.returnToStart);
        clock.At(*object, c.time);
        EXPECT_EQ(c.running, object->IsAnimationStarted(false)) << c.loops << " at " << c.time;
        EXPECT_NEAR(c.x, object->GetLocalMatrix()._41, 1e-3f) << c.loops << " at " << c.time;
    }
}

TEST(Object, RangesStartTimesAndSpeeds)
{
    // From 800 down to 200 ms: the range runs through the end of a 1-second track, 0.4 s long.
    const std::unique_ptr<Object> object(new Object(Properties("Track", {0, 500, 1000}, 1000)));
    CAnimationClock clock;
    object->StartMatrixAnimation(800, 200, 0, 1, -1, false, false);
    // From 800 ms to the track end is 200 ms, and from 0 to 200 ms another 200, which makes 0.4 s.
    // After 0.1 s the position is 900 ms, 0.8 of the way from frame 1 to frame 2, so x is 18.
    EXPECT_FLOAT_EQ(0.4f, object->GetAnimationState().m_fRangeLength);
    clock.At(*object, 0.1f);
    EXPECT_NEAR(18, object->GetLocalMatrix()._41, 1e-3f);
    // Past the animation end the last frame holds.
    clock.At(*object, 0.3f);
    EXPECT_FLOAT_EQ(20, object->GetLocalMatrix()._41);

    // A start 500 ms into a 2-second range, at half speed.
    const std::unique_ptr<Object> slow(new Object(Properties("Track", {0, 2000}, 2000)));
    CAnimationClock slowClock;
    slow->StartMatrixAnimation(0, 2000, 500, 0.5f, -1, false, false);
    slowClock.At(*slow, 0.0f);
    EXPECT_NEAR(2.5f, slow->GetLocalMatrix()._41, 1e-3f);
    // One second at half speed adds 500 ms to the 500 ms offset. The position is then 1000 of 2000
    // ms, which gives x = 5 and a progress of 0.5; GetAnimationTime reports milliseconds.
    slowClock.At(*slow, 1.0f);
    EXPECT_NEAR(5, slow->GetLocalMatrix()._41, 1e-3f);
    EXPECT_NEAR(1000, slow->GetAnimationTime(), 0.1f);
    EXPECT_NEAR(0.5f, slow->GetAnimationProgress(), 1e-4f);
    EXPECT_FLOAT_EQ(0.5f, slow->GetAnimationSpeed());

    // A clock that has not moved changes nothing; a range of no length does not start.
    slow->SetLocalPosition(77, 0, 0);
    slowClock.At(*slow, 1.0f);
    EXPECT_FLOAT_EQ(77, slow->GetLocalMatrix()._41);
    const CLogWatch log;
    const std::unique_ptr<Object> empty(new Object(Properties("Empty", {0, 1000}, 1000)));
    // By the rule for ranges that run through the track end, 1000 down to 0 is (1000 - 1000) + 0 =
    // 0 ms, so the start is refused with a warning.
    empty->StartMatrixAnimation(1000, 0, 0, 1, -1, false, false);
    EXPECT_FALSE(empty->IsAnimationStarted(false));
    EXPECT_EQ("Warning: object Empty: matrix animation from 1000 to 0 ms has no length\n", log.Lines());
    empty->StartMatrixAnimation(300, 300, 0, 1, -1, false, false);
    EXPECT_FALSE(empty->IsAnimationStarted(false));
    // One frame: nothing to play.
    const std::unique_ptr<Object> still(new Object(Properties("Still", {0}, 0)));
    still->StartMatrixAnimation(0, 1000, 0, 1, -1, false, false);
    EXPECT_FALSE(still->IsAnimationStarted(false));
}

TEST(Object, BlendedStartMovesFromThePoseIntoTheRange)
{
    const std::unique_ptr<Object> object(new Object(Properties("Track", {0, 1000}, 1000)));
    // The pose is set before the start, since the blend sets out from the matrix the object holds.
    object->SetLocalMatrix(Translation(100, 0, 0));
    CAnimationClock clock;
    object->StartBlendedMatrixAnimation(0, 0, 1000, 1, 0.5f, -1, false, false);
    clock.At(*object, 0.25f);
    // Half the blend: halfway from the pose to the frame after the range start.
    EXPECT_NEAR(55, object->GetLocalMatrix()._41, 1e-3f);
    EXPECT_TRUE(object->GetAnimationState().m_bBlending);
    // Past the blend the clock restarts at the excess.
    clock.At(*object, 0.75f);
    EXPECT_FALSE(object->GetAnimationState().m_bBlending);
    // 0.75 s less the 0.5 s blend leaves 0.25 s of normal playback, hence x = 2.5.
    EXPECT_NEAR(2.5f, object->GetLocalMatrix()._41, 1e-3f);

    // A blend below 5 ms is a plain start.
    const std::unique_ptr<Object> plain(new Object(Properties("Track", {0, 1000}, 1000)));
    plain->StartBlendedMatrixAnimation(0, 0, 1000, 1, 0.004f, -1, false, false);
    EXPECT_FALSE(plain->GetAnimationState().m_bBlending);
    EXPECT_TRUE(plain->IsAnimationStarted(false));
}

TEST(Object, TimeCallbacksFireOncePerPassInsideTheRange)
{
    const std::unique_ptr<Object> object(new Object(Properties("Bell", {0, 1000}, 1000)));
    std::vector<std::string> fired;
    // Records the position that the update reached, in hundredths of a second, not the time the
    // callback was registered for: the one at 0.5 is recorded as 60 when the clock jumps from 0.25
    // to 0.6.
    auto record = [&fired](void* pUser, Object* pObject, float position) {
        fired.push_back(std::string(static_cast<const char*>(pUser)) + "@" + std::to_string(int(position * 100 + 0.5f)) +
                        " " + pObject->GetName());
    };
    object->AddTimeCallback(0.5f, record, const_cast<char*>("half"));
    object->AddTimeCallback(0.0f, record, const_cast<char*>("start"));
    object->AddTimeCallback(1.5f, record, const_cast<char*>("outside"));
    {
        const CLogWatch log;
        // An empty callback is turned away with a log line when it is added, rather than
        // discovered when its time comes.
        object->AddTimeCallback(0.3f, Object::Callback(), nullptr);
        EXPECT_EQ("Error: empty time callback at 0.300000 s for object Bell is not added\n", log.Lines());
    }

    CAnimationClock clock;
    object->StartMatrixAnimation(0, 1000, 0, 1, -1, false, false);
    // A step leaves out the position it starts from and includes the one it reaches. So "start"
    // stays silent in the first step from 0 to 0.25, and "half" fires on reaching 0.5 at 2.5 s but
    // not again in the step to 2.75 s.
    for (float time : {0.25f, 0.6f, 0.9f, 1.2f, 1.7f, 2.5f, 2.75f})
        clock.At(*object, time);
    // At 2.5 s the position wrapped past the range end and reached 0.5 exactly: both fire.
    const std::vector<std::string> expected = {"half@60 Bell", "start@20 Bell", "half@70 Bell", "half@50 Bell",
                                               "start@50 Bell"};
    // Callbacks due in the same update fire in the order they were added, not by time: in the step
    // that wraps from 0.7 to 0.5, "half" comes before "start" although position 0 is passed first.
    EXPECT_EQ(expected, fired);

    // A callback that clears the list while it runs.
    fired.clear();
    object->ClearTimeCallbacks();
    object->AddTimeCallback(0.9f, [&](void*, Object* pObject, float) {
        fired.push_back("clear");
        pObject->ClearTimeCallbacks();
    }, nullptr);
    object->AddTimeCallback(0.95f, record, const_cast<char*>("late"));
    // The step from 0.75 to 0.99 passes both 0.9 and 0.95. The first callback empties the list, so
    // the second must not run, and the loop over the list must not go on using the removed
    // entries.
    clock.At(*object, 2.99f);
    EXPECT_EQ(std::vector<std::string>{"clear"}, fired);
}

TEST(Object, StartsAndSpeedsReachTheDescendants)
{
    Object root("Root");
    std::unique_ptr<Object> withParent(new Object(Properties("A", {0, 1000}, 1000)));
    std::unique_ptr<Object> apart(new Object(Properties("B", {0, 1000}, 1000)));
    std::unique_ptr<Object> belowApart(new Object(Properties("C", {0, 1000}, 1000)));
    root.Link(withParent.get());
    root.Link(apart.get());
    apart->Link(belowApart.get());
    // Opts this object out of starts that come from its parent. The start does not skip over it to
    // its children either, so C stays still as well.
    apart->SetStartAnimationFromParent(false, false);

    root.StartMatrixAnimation(0, 1000, 0, 1, -1, true, false);
    EXPECT_TRUE(withParent->IsAnimationStarted(false));
    EXPECT_FALSE(apart->IsAnimationStarted(false));
    EXPECT_FALSE(belowApart->IsAnimationStarted(false));
    // With true, running descendants count too: the root has no track of its own and answers for
    // A.
    EXPECT_TRUE(root.IsAnimationStarted(true));
    EXPECT_FALSE(apart->IsAnimationStarted(true));

    // A speed change ignores the opt-out and reaches B and C, although neither was started.
    root.SetAnimationSpeed(0.0001f);
    EXPECT_FLOAT_EQ(0.0001f, belowApart->GetAnimationSpeed());
    EXPECT_FLOAT_EQ(0.0001f, withParent->GetAnimationSpeed());

    withParent->StopMatrixAnimation(false, true);
    EXPECT_FALSE(withParent->IsAnimationStarted(false));
    EXPECT_FLOAT_EQ(0, withParent->GetLocalMatrix()._41);
}

TEST(Object, ClonesShareTheTrackUntilDetached)
{
    Object root("Root");
    std::unique_ptr<Object> source(new Object(Properties("Flag", {0, 40, 120}, 120)));
    Object child("FlagChild");
    root.Link(source.get());
    source->Link(&child);
    CNamedModifier modifier("Wave");
    source->AddModifier(&modifier);

    // The copy is linked under the source's parent, behind the existing children, and shares the
    // track. Children and modifiers stay with the source.
    std::unique_ptr<Object> clone(new Object(*source, "FlagCopy"));
    EXPECT_EQ("FlagCopy", clone->GetName());
    EXPECT_EQ(&root, clone->GetParent());
    ASSERT_EQ(2u, root.GetChildren().size());
    EXPECT_EQ(clone.get(), root.GetChildren().back());
    EXPECT_TRUE(clone->GetChildren().empty());
    EXPECT_FALSE(clone->HasChildren());
    EXPECT_EQ(0u, clone->GetModifierCount());

    // The frames are shared, so reversing the clone turns the source's track round too: its first
    // frame becomes the old last one, at x = 20.
    clone->SetReversed(true);
    EXPECT_TRUE(clone->IsReversed());
    EXPECT_FLOAT_EQ(20, source->GetFrameMatrices()[0]._41);
    // Reversed times are measured from the end: 0.12 - 0.12 = 0, 0.12 - 0.04 = 0.08 and 0.12 - 0 =
    // 0.12, so they still increase.
    const std::vector<float> reversedTimes = {0, 0.08f, 0.12f};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(reversedTimes[i], source->GetFrameTimes()[i]);

    // Detaching gives the clone its own copy of the frames in their present, reversed order.
    // Undoing the reversal then affects the clone alone, and the source keeps x = 20 in front.
    clone->DetachAnimationTrack();
    clone->SetReversed(false);
    EXPECT_FLOAT_EQ(0, clone->GetFrameMatrices()[0]._41);
    EXPECT_FLOAT_EQ(20, source->GetFrameMatrices()[0]._41);
}

TEST(Object, HierarchyLinksAndWalks)
{
    Object root("Root"), a("A"), b("B"), c("C");
    root.Link(&a);
    root.Link(&b);
    b.Link(&c);
    a.Link(&c);    // moves c from b to a
    EXPECT_EQ(&a, c.GetParent());
    EXPECT_EQ("A", c.GetParentName());
    EXPECT_FALSE(b.HasChildren());
    b.Unlink(&c);    // not a child: nothing
    EXPECT_EQ(1u, a.GetChildren().size());

    {
        const CLogWatch log;
        // C lies below A, which lies below the root, so this link would close a cycle and a walk
        // down the children would not end. A refused link changes no parent.
        c.Link(&root);
        c.Link(&c);
        EXPECT_EQ("Error: object Root can't be linked under C, which lies below it\n"
                  "Error: object C can't be linked under itself\n",
                  log.Lines());
        EXPECT_EQ(nullptr, root.GetParent());
    }

    std::vector<std::string> order;
    // The walk leaves out the object it is called on and visits B before C, although C hangs under
    // A; the printed tree further down lists C directly below A.
    root.ForEachDescendant([&order](Object* pObject) { order.push_back(pObject->GetName()); });
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), order);

    const CLogWatch log;
    root.PrintHierarchy(">");
    EXPECT_EQ(">Root\n>\tA\n>\t\tC\n>\tB\n", log.Lines());
}

TEST(Object, ModifiersRunAfterTheObjectAndBeforeItsChildren)
{
    Object root("Root"), parent("Parent"), child("Child");
    root.Link(&parent);
    parent.Link(&child);
    parent.SetLocalMatrix(Translation(1, 0, 0));
    child.SetLocalMatrix(Translation(0, 2, 0));

    float parentXSeen = 0;
    // The modifier already sees x = 1, so the object's world matrix is computed before its
    // modifiers run. The children are placed afterwards, from the raised matrix.
    CNamedModifier lift("Lift", [&](Object* pObject) {
        parentXSeen = pObject->GetWorldMatrix()._41;
        D3DXMATRIX world = pObject->GetWorldMatrix();
        world._43 += 5;
        pObject->SetWorldMatrix(world);
    });
    CNamedModifier late("Late", [](Object* pObject) {
        D3DXMATRIX world = pObject->GetWorldMatrix();
        world._43 += 100;
        pObject->SetWorldMatrix(world);
    });
    CNamedModifier queueing("Queue", [&](Object* pObject) { pObject->QueueModifier(&late); });
    parent.AddModifier(&queueing);
    parent.AddModifier(&lift);

    root.UpdateHierarchy();
    // Removed so that the second walk does not queue Late again. World matrices are rebuilt from
    // the local ones in each walk, so the lift does not add up: the result is 5 + 100 = 105, not
    // 110.
    parent.RemoveModifier(&queueing);
    EXPECT_FLOAT_EQ(1, parentXSeen);
    // The lift moves the whole subtree; the queued modifier waits for the next walk.
    EXPECT_FLOAT_EQ(5, parent.GetWorldMatrix()._43);
    EXPECT_FLOAT_EQ(5, child.GetWorldMatrix()._43);
    EXPECT_FLOAT_EQ(2, child.GetWorldMatrix()._42);
    root.UpdateHierarchy();
    EXPECT_FLOAT_EQ(105, child.GetWorldMatrix()._43);

    CNamedModifier first("Wave"), other("Spin"), second("Wave");
    Object holder("Holder");
    holder.AddModifier(&first);
    holder.AddModifier(&other);
    holder.AddModifier(&second);
    // The index counts only modifiers of the same name, so Spin in between is skipped. Removing
    // the first Wave moves the second one to index 0.
    EXPECT_EQ(&second, holder.FindModifier("Wave", 1));
    EXPECT_EQ(&first, holder.FindModifier("Wave", 0));
    EXPECT_EQ(nullptr, holder.FindModifier("Wave", 2));
    EXPECT_EQ(nullptr, holder.FindModifier("Roll", 0));
    holder.RemoveModifier(&first);
    EXPECT_EQ(&second, holder.FindModifier("Wave", 0));
}

TEST(Object, StaticObjectsKeepTheirWorldMatrix)
{
    Object root("Root"), parent("Parent"), child("Child");
    root.Link(&parent);
    parent.Link(&child);
    parent.SetLocalMatrix(Translation(3, 0, 0));
    root.UpdateHierarchy();
    parent.SetStatic(true);
    child.SetStatic(true);
    parent.SetLocalPosition(9, 0, 0);    // clears this object's flag only
    EXPECT_FALSE(parent.IsStatic());
    EXPECT_TRUE(child.IsStatic());
    parent.SetStatic(true);
    // The local x is 9 by now while the world x is set to 3, so an update that ignored the static
    // flag would show up as 9.
    parent.GetWorldMatrixRef()._41 = 3;
    root.UpdateHierarchy();
    EXPECT_FLOAT_EQ(3, parent.GetWorldMatrix()._41);

    // Unlike SetLocalPosition, setting the whole local matrix clears the flag in the children too;
    // otherwise the child would keep its old place at x = 3.
    parent.SetLocalMatrix(Translation(4, 0, 0));    // clears the subtree
    EXPECT_FALSE(parent.IsStatic());
    EXPECT_FALSE(child.IsStatic());
    root.UpdateHierarchy();
    EXPECT_FLOAT_EQ(4, child.GetWorldMatrix()._41);
}

TEST(Object, BillboardsTurnTowardTheCamera)
{
    Camera camera("Camera");
    // The current camera is one pointer shared by all objects. It refers to a local here, so it
    // has to be set back to null before the test ends.
    Object::SetCurrentCamera(&camera);
    const D3DXMATRIX identity = Identity();

    // Axial: +y turns to the camera about the object's own z axis.
    camera.SetWorldMatrix(Translation(10, 0, 0));
    std::unique_ptr<Object> tree(new Object(Properties("bb_tree", {0}, 0)));
    tree->SetBillboard(true);
    tree->Update(&identity);
    D3DXMATRIX expected = Identity();
    // The second row is the object's y axis. It becomes (1, 0, 0), toward the camera at x = 10,
    // and the z row stays as it was.
    expected._11 = 0, expected._12 = -1, expected._21 = 1, expected._22 = 0;
    ExpectMatrixNear(expected, tree->GetWorldMatrix(), 1e-5f, "axial");

    // View-up: +y points along the camera's down direction seen in the object's frame.
    D3DXMATRIX eyeAt;
    const D3DXVECTOR3 eye(0, -10, 0), at(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&eyeAt, &eye, &at, &up);
    D3DXMATRIX cameraWorld;
    // The inverse of the view matrix has the view direction (0, 1, 0) in its third row. The
    // camera's z axis points the opposite way, so that row is negated afterwards.
    D3DXMatrixInverse(&cameraWorld, nullptr, &eyeAt);
    cameraWorld._31 = -cameraWorld._31, cameraWorld._32 = -cameraWorld._32, cameraWorld._33 = -cameraWorld._33;
    camera.SetWorldMatrix(cameraWorld);
    camera.UpdateView();
    std::unique_ptr<Object> sign(new Object(Properties("bb3_sign", {0}, 0)));
    D3DXMATRIX standing;
    D3DXMatrixRotationX(&standing, 1.5707964f);
    sign->SetLocalMatrix(standing);
    sign->Update(&identity);
    const D3DXMATRIX& turned = sign->GetWorldMatrix();
    // The standing matrix alone has +1 in _11 and _23. Both are now -1 while the third row is
    // unchanged, which is a half turn about the object's own z axis and leaves its y axis pointing
    // down.
    EXPECT_NEAR(-1, turned._11, 1e-5f);
    EXPECT_NEAR(-1, turned._23, 1e-5f);
    EXPECT_NEAR(-1, turned._32, 1e-5f);

    // Facing: +y at the camera, z toward the camera's up, the scale kept.
    Object flare("bb2_flare");
    flare.SetBillboard(true);
    D3DXMATRIX scaled, spun;
    D3DXMatrixScaling(&scaled, 2, 2, 2);
    D3DXMatrixRotationZ(&spun, 0.3f);
    flare.SetLocalMatrix(scaled * spun * Translation(0, 5, 0));
    flare.Update(&identity);
    D3DXMATRIX facing = Identity();
    // The camera is at y = -10 and the object at y = 5, so the y axis points along -y with its
    // length of 2. The spin of 0.3 is replaced, and x is negative to keep the axes right-handed.
    facing._11 = -2, facing._22 = -2, facing._33 = 2, facing._42 = 5;
    ExpectMatrixNear(facing, flare.GetWorldMatrix(), 1e-4f, "facing");

    // Without a camera, or with the camera on the object, nothing turns.
    Object::SetCurrentCamera(nullptr);
    flare.Update(&identity);
    ExpectMatrixNear(scaled * spun * Translation(0, 5, 0), flare.GetWorldMatrix(), 1e-5f, "no camera");
    Object::SetCurrentCamera(&camera);
    // With both at the origin there is no direction to turn to, and normalising it would divide by
    // zero. The tolerance of 0 demands an unchanged matrix.
    camera.SetWorldMatrix(Translation(0, 0, 0));
    tree->Update(&identity);
    ExpectMatrixNear(identity, tree->GetWorldMatrix(), 0, "camera on the object");
    Object::SetCurrentCamera(nullptr);
}

TEST(Object, DebugInfoDrawsAxesAndThePath)
{
    CDebugInfo& debug = CDebugInfo::Instance();
    // The debug drawing is one shared instance, so it is emptied before the counts are taken and
    // again at the end.
    debug.ClearFrame();
    Object root("Root");
    std::unique_ptr<Object> ship(new Object(Properties("Ship", {0, 40, 120}, 120)));
    root.Link(ship.get());
    EXPECT_TRUE(ship->SetShowDebugInfo(true));
    EXPECT_TRUE(ship->GetShowDebugInfo());
    const unsigned triangles = debug.GetTriangles().GetPrimitiveCount();
    const unsigned lines = debug.GetWorldLines().GetPrimitiveCount();
    ship->UpdateHierarchy();
    // Three arrows; two path segments between three frames.
    EXPECT_GT(debug.GetTriangles().GetPrimitiveCount(), triangles);
    EXPECT_EQ(lines + 2, debug.GetWorldLines().GetPrimitiveCount());
    debug.ClearFrame();
}

TEST(Object, HelpersDecomposeBlendAndTakeRoots)
{
    D3DXMATRIX scale, turn;
    D3DXMatrixScaling(&scale, 2, 3, 4);
    D3DXMatrixRotationZ(&turn, 0.7f);
    const D3DXMATRIX m = scale * turn * Translation(5, 6, 7);
    D3DXMATRIX t, s, r;
    DecomposeMatrix(m, t, s, r);
    ExpectMatrixNear(Translation(5, 6, 7), t, 1e-5f, "translation");
    // Column lengths: the rotation about z mixes x and y scales into the first two columns.
    for (int column = 0; column < 3; ++column)
    {
        // The scale is measured along columns, so it is not simply 2, 3, 4: the first column is (2
        // cos 0.7, -3 sin 0.7, 0), with a length of about 2.46.
        const float length = std::sqrt(m.m[0][column] * m.m[0][column] + m.m[1][column] * m.m[1][column] +
                                       m.m[2][column] * m.m[2][column]);
        EXPECT_NEAR(length, s.m[column][column], 1e-5f);
        const float rotated = std::sqrt(r.m[0][column] * r.m[0][column] + r.m[1][column] * r.m[1][column] +
                                        r.m[2][column] * r.m[2][column]);
        EXPECT_NEAR(1, rotated, 1e-5f);
    }
    EXPECT_EQ(1, r._44);
    EXPECT_EQ(0, r._41);

    const D3DXMATRIX mean = LerpMatrix(Translation(0, 0, 0), Translation(10, 20, 30), 0.25f);
    ExpectMatrixNear(Translation(2.5f, 5, 7.5f), mean, 1e-6f, "lerp");

    // The tolerance is relative, 1e-4 of the root, because the values run from the smallest normal
    // float up to 3e30.
    for (float value : {1.0f, 2.0f, 4.0f, 0.25f, 0.5f, 3.0f, 1e-6f, 12345.678f, 3e30f, 1.17549435e-38f})
        EXPECT_NEAR(std::sqrt(value), TableSquareRoot(value), std::sqrt(value) * 1e-4f) << value;
    EXPECT_EQ(0, TableSquareRoot(0));
    Object point("Point");
    point.SetWorldMatrix(Translation(3, 4, 0));
    EXPECT_NEAR(5, point.GetDistanceToPoint(0, 0, 0), 1e-3f);
    // The local distance uses the local position, set here apart from the world matrix above: from
    // (0, 0, 12) to (0, 5, 0) it is the root of 25 + 144, which is 13.
    point.SetLocalPosition(0, 0, 12);
    EXPECT_NEAR(13, point.GetLocalDistanceToPoint(0, 5, 0), 1e-3f);
    EXPECT_EQ(0, point.GetLocalDistanceToPoint(0, 0, 12));

    const CLogWatch log;
    PrintMatrix(g_Log, Translation(1, 2, 3));
    EXPECT_EQ("1.000000 0.000000 0.000000 0.000000\n0.000000 1.000000 0.000000 0.000000\n"
              "0.000000 0.000000 1.000000 0.000000\n1.000000 2.000000 3.000000 1.000000\n",
              log.Lines());
}

TEST(ObjectHierarchy, FlattenListsTheObjectAndItsDescendantsBreadthFirst)
{
    Object root("Root"), a("A"), b("B"), a1("A1"), a2("A2"), b1("B1"), a11("A11");
    root.Link(&a);
    root.Link(&b);
    a.Link(&a1);
    a.Link(&a2);
    b.Link(&b1);
    a1.Link(&a11);
    Object other("Before");
    std::vector<Object*> list = {&other};
    // The result is the length of the whole list, the one earlier entry plus seven from the root,
    // not the number added.
    EXPECT_EQ(8u, FlattenHierarchy(&root, list));
    std::vector<std::string> names;
    for (const Object* pObject : list)
        names.push_back(pObject->GetName());
    // A11 comes last because each level is finished before the next; a depth-first walk would put
    // it right after A1.
    EXPECT_EQ((std::vector<std::string>{"Before", "Root", "A", "B", "A1", "A2", "B1", "A11"}), names)
        << "entries already in the list are not walked";
    list.clear();
    EXPECT_EQ(1u, FlattenHierarchy(&a11, list));
    std::vector<Object*> none;
    // A null root adds nothing, so the empty list keeps its length of 0.
    EXPECT_EQ(0u, FlattenHierarchy(nullptr, none));
}
