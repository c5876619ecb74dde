/*
 * Drives a CameraSelector by setting the debug clock and calling Update, which returns the camera
 * of the running shot and cuts to another once the shot's length has passed. The cameras are built
 * in memory and owned by the tests, and the selector gets them in records with a speed, a shot
 * length, a group number and a flag for continuous play. The cases check when cuts happen, how
 * groups alternate, how the fade runs, and how animations are started, frozen and resumed at a
 * cut.
 */
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/CameraSelector.h>

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// A camera with an animation from 0 to endMs over two matrix frames.
std::unique_ptr<Camera> AnimatedCamera(const std::string& name, int endMs)
{
    // The projection has to be a usable one because the Camera constructor decodes it; its values
    // play no part in these tests.
    ScenePack::Camera message;
    *message.mutable_object() = Properties(name, {0, endMs}, static_cast<unsigned>(endMs));
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    SetMatrixValues(*message.mutable_projectionmatrix(), projection);
    return std::unique_ptr<Camera>(new Camera(message));
}

// Maps a linear fraction to a smooth one: 0 gives (sin(-90°) + 1) / 2 = 0, 0.5 gives 0.5 and 1
// gives 1, with a flat slope at both ends.
float ExpectedFade(float a)
{
    return (std::sin(a * 3.1415927f - 1.5707964f) + 1.0f) * 0.5f;
}
}

TEST(CameraSelector, FirstUpdateCutsAtOnceAndStartsBlack)
{
    SetClock(100.0f);
    std::unique_ptr<Camera> camera = AnimatedCamera("Camera1_6", 6000);
    CameraSelector selector;
    selector.AddCamera(CameraRecord(camera.get(), 1.0f, 6.0f, 1, false));
    EXPECT_EQ(camera.get(), selector.Update());
    EXPECT_EQ(1, selector.GetShotCounter());
    EXPECT_FLOAT_EQ(0.0f, selector.GetFade());
    EXPECT_TRUE(camera->IsAnimationStarted(true));
    // Mid-shot nothing changes.
    SetClock(103.0f);
    EXPECT_EQ(camera.get(), selector.Update());
    EXPECT_EQ(1, selector.GetShotCounter());
    EXPECT_FLOAT_EQ(1.0f, selector.GetFade());
}

TEST(CameraSelector, FadeIsAnSCurveAtBothEndsOfTheShot)
{
    struct Case
    {
        // The shot length, the black time and the time since the cut, then the linear fraction
        // expected before smoothing. In a 6 s shot with 1 s of black, t = 5.5 leaves 0.5 s, so a
        // is 0.5.
        float shot, black, t, a;
    };
    const Case cases[] = {
        {6, 1, 0.0f, 0.0f},   {6, 1, 0.5f, 0.5f}, {6, 1, 1.0f, 1.0f}, {6, 1, 3.0f, 1.0f},
        {6, 1, 5.5f, 0.5f},   {6, 1, 6.0f, 0.0f}, {6, 1, 7.0f, 0.0f}, // past the end clamps to black
        {1.5f, 1, 0.75f, 0.75f},                                       // D < 2B: the fade-in wins while t <= B
        {1.5f, 1, 1.25f, 0.25f},                                       // and the fade-out follows with a jump
    };
    for (const Case& c : cases)
    {
        SetClock(200.0f);
        std::unique_ptr<Camera> camera = AnimatedCamera("Camera1_x", 1000);
        CameraSelector selector;
        selector.SetBlackTime(c.black);
        selector.AddCamera(CameraRecord(camera.get(), 1.0f, c.shot, 1, false));
        selector.Update();
        // Only the clock moves. GetFade follows it by itself, and another Update at t = 6 or 7
        // would cut and begin a new fade.
        SetClock(200.0f + c.t);
        EXPECT_NEAR(ExpectedFade(c.a), selector.GetFade(), 1e-5) << "shot " << c.shot << " at " << c.t;
    }
}

TEST(CameraSelector, TwoGroupsTakeTurnsAndCamerasOfAGroupNeverRepeat)
{
    SetClock(300.0f);
    // Owns the cameras while the records hold plain pointers. Growing the vector moves the owners,
    // not the cameras, so the pointers stay good.
    std::vector<std::unique_ptr<Camera>> cameras;
    CameraSelector selector;
    // Group 1 with three cameras, group 2 with one.
    for (int i = 0; i < 4; ++i)
    {
        cameras.push_back(AnimatedCamera("Camera" + std::to_string(i), 2000));
        selector.AddCamera(CameraRecord(cameras.back().get(), 1.0f, 2.0f, i < 3 ? 1 : 2, false));
    }
    float now = 300.0f;
    Camera* pLastOfGroup1 = nullptr;
    // No group has the number 0, so the first cut passes the comparison with the group before it.
    int lastGroup = 0;
    for (int cut = 0; cut < 12; ++cut)
    {
        SetClock(now);
        Camera* pCamera = selector.Update();
        ASSERT_NE(nullptr, pCamera);
        const int group = selector.GetCurrentRecord().GetGroup();
        EXPECT_NE(lastGroup, group) << "cut " << cut;
        if (group == 1)
        {
            EXPECT_NE(pLastOfGroup1, pCamera) << "cut " << cut;
            pLastOfGroup1 = pCamera;
        }
        else
            EXPECT_EQ(cameras[3].get(), pCamera);
        lastGroup = group;
        // Each record has a shot length of 2 s, so each Update falls just when the shot ends and
        // has to cut.
        now += 2.0f;
    }
    EXPECT_EQ(12, selector.GetShotCounter());
    EXPECT_EQ(12, selector.GetNumCameraChanges());
}

TEST(CameraSelector, GapsAndEmptySelectorsGiveNoCameraForTheDefaultShot)
{
    SetClock(400.0f);
    CameraSelector empty;
    EXPECT_EQ(nullptr, empty.Update());
    EXPECT_FLOAT_EQ(10.0f, empty.GetShotLength());
    // At 9 s the default shot of 10 s still runs, and at exactly 10 s it is over: the end belongs
    // to the next shot.
    SetClock(409.0f);
    empty.Update();
    EXPECT_EQ(1, empty.GetShotCounter());
    SetClock(410.0f);
    empty.Update();
    EXPECT_EQ(2, empty.GetShotCounter());

    // Groups 1 and 3 without 2: group 2 exists and is empty.
    std::unique_ptr<Camera> first = AnimatedCamera("Camera1_5", 1000);
    std::unique_ptr<Camera> third = AnimatedCamera("Camera3_5", 1000);
    CameraSelector gap;
    gap.AddCamera(CameraRecord(first.get(), 1.0f, 5.0f, 1, false));
    gap.AddCamera(CameraRecord(third.get(), 1.0f, 5.0f, 3, false));
    ASSERT_EQ(3, gap.GetGroupCount());
    // GetGroup counts from 0 while records count groups from 1, so index 1 is the missing group 2.
    EXPECT_EQ(0, gap.GetGroup(1)->GetCount());
    bool bEmptyShot = false;
    float now = 420.0f;
    for (int cut = 0; cut < 6; ++cut)
    {
        SetClock(now);
        Camera* pCamera = gap.Update();
        if (!pCamera)
        {
            bEmptyShot = true;
            EXPECT_FLOAT_EQ(10.0f, gap.GetShotLength());
        }
        // Advances by the length of the shot just chosen, 5 s for a camera and 10 s for the empty
        // group, so the next Update cuts again.
        now += gap.GetShotLength();
    }
    EXPECT_TRUE(bEmptyShot);
}

TEST(CameraSelector, GroupBelowOneIsRefusedWithItsName)
{
    std::unique_ptr<Camera> camera = AnimatedCamera("Camera0_5", 1000);
    CameraSelector selector;
    CLogWatch log;
    selector.AddCamera(CameraRecord(camera.get(), 1.0f, 5.0f, 0, false));
    EXPECT_EQ("Bad camera Camera0_5.\n", log.Lines());
    // The refused record must not create a group either.
    EXPECT_EQ(0, selector.GetGroupCount());
}

TEST(CameraSelector, ContinuousCamerasResumeAndOthersRestart)
{
    SetClock(500.0f);
    std::unique_ptr<Camera> plain = AnimatedCamera("Camera1_2", 4000);
    std::unique_ptr<Camera> continuous = AnimatedCamera("Camera2_2c4", 4000);
    CameraSelector selector;
    selector.AddCamera(CameraRecord(plain.get(), 2.0f, 2.0f, 1, false));
    selector.AddCamera(CameraRecord(continuous.get(), 1.0f, 2.0f, 2, true));

    float now = 500.0f;
    // Negative until the continuous camera has had its first shot, since there is no earlier time
    // to compare with before that.
    float continuousTimeAtFreeze = -1.0f;
    for (int cut = 0; cut < 6; ++cut)
    {
        SetClock(now);
        Camera* pCamera = selector.Update();
        if (pCamera == continuous.get())
        {
            if (continuousTimeAtFreeze >= 0.0f)
                // Frozen meanwhile at 0.0001 times its speed: it goes on where it stood.
                EXPECT_NEAR(continuousTimeAtFreeze, continuous->GetAnimationTime(), 5.0f);
            EXPECT_FLOAT_EQ(1.0f, continuous->GetAnimationSpeed());
        }
        else
        {
            // The plain camera begins from 0 at each of its shots, at the speed of 2 from its
            // record.
            EXPECT_NEAR(0.0f, plain->GetAnimationTime(), 1e-3);
            EXPECT_FLOAT_EQ(2.0f, plain->GetAnimationSpeed());
        }
        now += 2.0f;
        // The clock goes to the end of the shot before the time is read. No Update has run yet, so
        // this is the last moment before the camera is frozen.
        SetClock(now);
        if (pCamera == continuous.get())
            continuousTimeAtFreeze = continuous->GetAnimationTime();
    }
    // The outgoing camera was frozen at the last cut.
    selector.Update();
    // With one camera in each of two groups, the outgoing camera is the one that is not current.
    Camera* pOutgoing = selector.GetCurrentRecord().GetCamera() == plain.get() ? continuous.get() : plain.get();
    EXPECT_FLOAT_EQ(0.0001f, pOutgoing->GetAnimationSpeed());
}
