// The camera check on a small fixture: walls and a post, and cameras that pass them at known
// distances, so each rule's edge shows (the side of the view, the near plane, one surface or
// two, what the player never draws).
#include "CameraCheck.h"
#include "MeshBuilder.h"

#include <gtest/gtest.h>

using namespace scenegen;

namespace
{
// Everything stands far apart, so each camera sees only what its case is about.
Scene Fixture()
{
    Scene scene;
    MeshBuilder wall, corner, post, box, shadow;
    // A wall in the plane y = 0, facing -y.
    wall.QuadMapped("Stone", {-500, 0, 0}, {500, 0, 0}, {500, 0, 200}, {-500, 0, 200}, {0, -1, 0}, 100, 100);
    scene.Add(MakeGeometry("Wall01", wall.Take()));
    // Two tall walls of one object meeting in a corner at (12000, 1000).
    corner.QuadMapped("Stone", {12000, 0, -3000}, {12000, 1000, -3000}, {12000, 1000, 3000}, {12000, 0, 3000},
                      {-1, 0, 0}, 100, 100);
    corner.QuadMapped("Stone", {11000, 1000, -3000}, {12000, 1000, -3000}, {12000, 1000, 3000},
                      {11000, 1000, 3000}, {0, -1, 0}, 100, 100);
    scene.Add(MakeGeometry("Corner01", corner.Take()));
    // A post 4 units thick from x = 4998 to 5002.
    post.Box("Timber", {4998, -2, 0}, {5002, 2, 200}, 10);
    scene.Add(MakeGeometry("Post01", post.Take()));
    // A box the player never draws, and one it draws, around two eyes: 12 from each face.
    shadow.Box("Shade", {-12, -3012, 88}, {12, -2988, 112}, 10);
    scene.Add(MakeGeometry("Shadow_box01", shadow.Take()));
    box.Box("Shade", {-12, -6012, 88}, {12, -5988, 112}, 10);
    scene.Add(MakeGeometry("Crate01", box.Take()));
    return scene;
}

// A camera moving in a straight line over `seconds`, 25 keys a second, as the shots are.
Object Camera(const std::string& name, const Vec3& eye0, const Vec3& eye1, const Vec3& target0, const Vec3& target1,
              int seconds)
{
    Object camera;
    camera.name = name;
    camera.kind = ObjectKind::Camera;
    camera.fovY = 0.9f;
    const int keys = seconds * 25;
    for (int k = 0; k <= keys; ++k)
    {
        const float t = float(k) / keys;
        camera.matrixFrames.push_back({KeyTime(k), Mat4::CameraAt(Lerp(eye0, eye1, t), Lerp(target0, target1, t))});
    }
    camera.animTimeEnd = camera.matrixFrames.back().time;
    return camera;
}

const CameraFault* Find(const std::vector<CameraFault>& faults, const std::string& camera, CameraFault::Kind kind)
{
    for (const CameraFault& f : faults)
        if (f.camera == camera && f.kind == kind)
            return &f;
    return nullptr;
}

TEST(CameraCheck, FindsWhatComesNearInViewAndWhatFillsThePicture)
{
    const float tanX = std::tan(0.45f) * 4 / 3;
    struct Case
    {
        const char* what;
        Object camera;
        bool tooNear;
        float nearestMetres;   // when too near
        bool covered;
        const char* object;    // of the fault
    };
    const Case cases[] = {
        {"the wall 80 m ahead, a third of the picture",
         Camera("Camera1_4_clear", {0, -600, 100}, {10, -600, 100}, {0, 0, 100}, {10, 0, 100}, 4), false, 0, false, ""},
        // Looking along the wall 1 m beside it: the nearest of it in view is where the side of
        // the view meets it.
        {"along the wall 1 m beside it",
         Camera("Camera2_4_graze", {-300, -7.5f, 100}, {300, -7.5f, 100}, {1000, -7.5f, 100}, {1600, -7.5f, 100}, 4),
         true, std::sqrt(7.5f * 7.5f + (7.5f / tanX) * (7.5f / tanX)) / METRE, false, "Wall01"},
        {"1 m from the wall, looking away",
         Camera("Camera3_4_away", {0, -7.5f, 100}, {10, -7.5f, 100}, {0, -1000, 100}, {10, -1000, 100}, 4), false, 0,
         false, ""},
        {"the wall 4 m ahead fills the picture",
         Camera("Camera4_4_facing", {0, -30, 100}, {10, -30, 100}, {0, 0, 100}, {10, 0, 100}, 4), false, 0, true,
         "Wall01"},
        {"into a corner: two surfaces of one object, half the picture each",
         Camera("Camera5_4_corner", {11000, 0, 0}, {11010, 10, 0}, {12000, 1000, 0}, {12010, 1010, 0}, 4), false, 0,
         false, ""},
        {"inside a box the player never draws",
         Camera("Camera6_4_shade", {0, -3000, 100}, {1, -3000, 100}, {0, -4000, 100}, {1, -4000, 100}, 4), false, 0,
         false, ""},
        {"inside a box the player draws",
         Camera("Camera7_4_crate", {0, -6000, 100}, {1, -6000, 100}, {0, -7000, 100}, {1, -7000, 100}, 4), true,
         12.0f / METRE, true, "Crate01"},
    };
    Scene scene = Fixture();
    for (const Case& c : cases)
        scene.Add(c.camera);
    const std::vector<CameraFault> faults = CheckCameras(scene, CameraCheckLimits(), 3);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CameraFault* near = Find(faults, c.camera.name, CameraFault::Kind::TooNear);
        const CameraFault* covered = Find(faults, c.camera.name, CameraFault::Kind::Covered);
        ASSERT_EQ(c.tooNear, near != nullptr) << (near ? near->Text() : "");
        ASSERT_EQ(c.covered, covered != nullptr) << (covered ? covered->Text() : "");
        if (near)
        {
            EXPECT_EQ(c.object, near->object);
            EXPECT_NEAR(c.nearestMetres, near->worst, 0.01f);
            // Along the whole path.
            EXPECT_EQ(0.0f, near->firstSeconds);
            EXPECT_NEAR(4.0f, near->lastSeconds, 0.01f);
        }
        if (covered)
        {
            EXPECT_EQ(c.object, covered->object);
            EXPECT_GT(covered->worst, 0.95f);
        }
    }
    EXPECT_EQ(4u, faults.size());
}

TEST(CameraCheck, NamesTheFirstAndLastTimeOfAFaultAndLooksBeyondTheNearPlaneOnly)
{
    // Straight at the post over 10 s, from 40 m to 1 m before its face: it comes within 2 m
    // after 9.76 s; at the end its face is nearer than the near plane (10) and only its sides
    // show, sqrt(10^2 + 2^2) away.
    Scene scene = Fixture();
    scene.Add(Camera("Camera1_10_post", {4700, 0, 100}, {4990, 0, 100}, {6000, 0, 100}, {6000, 0, 100}, 10));
    const std::vector<CameraFault> faults = CheckCameras(scene);
    ASSERT_EQ(1u, faults.size());
    const CameraFault& f = faults[0];
    EXPECT_EQ(CameraFault::Kind::TooNear, f.kind);
    EXPECT_EQ("Post01", f.object);
    EXPECT_NEAR(9.8f, f.firstSeconds, 1e-4f);
    EXPECT_NEAR(10.0f, f.lastSeconds, 0.01f);
    EXPECT_NEAR(std::sqrt(104.0f) / METRE, f.worst, 0.01f);
    EXPECT_EQ("camera Camera1_10_post at 9.80 s to 10.00 s: Post01 comes within 1.36 m of the eye in view", f.Text());

    // However coarse the step, the path's end is a sample.
    CameraCheckLimits coarse;
    coarse.step = 3;
    const std::vector<CameraFault> atTheEnd = CheckCameras(scene, coarse);
    ASSERT_EQ(1u, atTheEnd.size());
    EXPECT_NEAR(10.0f, atTheEnd[0].firstSeconds, 0.01f);
    EXPECT_NEAR(std::sqrt(104.0f) / METRE, atTheEnd[0].worst, 0.01f);
}
}
