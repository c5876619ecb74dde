/*
 * Fills the scene with the cameras described by two tables: straight moves between two eye and
 * target points, and orbits around a centre. BuildCameras turns each row into a name and a path
 * function of t from 0 to 1, and AddCamera samples that function into matrix keys. Both kinds of
 * path pass t through Ease, so they share the same softened start and end. A new view needs only a
 * new row, as long as its duration is above zero.
 */
#include "Cameras.h"
#include "Layout.h"

#include <cstdio>
#include <functional>

namespace scenegen
{
namespace
{
struct Shot
{
    // seconds goes into the camera's name, and sets the length of the path only when
    // animationSeconds is 0.
    int group, seconds, animationSeconds;   // animationSeconds 0: the animation lasts the shot
    const char* place;
    Vec3 eye0, eye1, target0, target1;
    float fov;
};

// An orbit around a point: eyes on a circle from angle a0 to a1, looking at the centre.
struct Orbit
{
    int group, seconds;
    const char* place;
    Vec3 centre;
    // Angles are in radians, from the x axis towards the y axis; height is added to the centre's
    // z.
    float radius, height, a0, a1, fov;
};

// The average of a smooth step and a straight line: 0, 0.5 and 1 map to themselves, 0.25 gives
// about 0.203. The speed is half the mean at both ends and 1.25 times the mean in the middle, so
// the camera is already moving when the shot begins.
float Ease(float t) { return t * t * (3 - 2 * t) * 0.5f + t * 0.5f; }

const float EYE = GROUND + 13;   // a walker's eye

// Each row gives the eye's start and end before the target's start and end, then the vertical
// field of view in radians (0.85 is about 49 degrees). Heights at street level are built on GROUND
// or EYE, so they follow a change of the ground's level.
const Shot SHOTS[] = {
    // 1: the harbour as a whole.
    {1, 12, 0, "_eastHeadland", {1900, 320, 95}, {1850, 150, 90}, {0, -500, 40}, {-100, 500, 20}, 0.85f},
    {1, 12, 0, "_fromTheStrait", {250, 2300, 70}, {200, 1800, 60}, {0, -300, 70}, {0, -350, 60}, 0.75f},
    {1, 12, 0, "_westHill", {-2300, 900, 310}, {-2100, 450, 280}, {0, 250, 0}, {100, 0, 0}, 0.8f},
    {1, 10, 0, "_towerTop", {-1150, 35, 285}, {-1140, 45, 285}, {-300, -200, 40}, {200, -100, 40}, 0.8f},
    // 2: walking the quay.
    {2, 10, 0, "_quayWest", {-720, -65, EYE}, {-440, -75, EYE}, {0, -20, GROUND + 12}, {300, -10, GROUND + 10}, 0.95f},
    {2, 10, 0, "_quayEast", {820, -100, EYE}, {470, -95, EYE}, {-1200, 0, 110}, {-1200, 0, 120}, 0.9f},
    {2, 9, 0, "_quayPinta", {-300, -15, EYE - 3}, {-360, -12, EYE - 3}, {-430, 470, 60}, {-450, 470, 70}, 0.8f},
    {2, 9, 0, "_quayFire", {360, -95, EYE - 2}, {330, -80, EYE - 2}, {420, -40, GROUND + 14}, {560, 300, 20}, 0.9f},
    // 3: the Santa Maria.
    {3, 10, 0, "_stmariaLow", {430, 520, 9}, {380, 460, 9}, {180, 720, 110}, {160, 720, 90}, 0.95f},
    {3, 10, 0, "_stmariaHigh", {300, 1100, 170}, {250, 1150, 160}, {170, 600, 25}, {190, 610, 25}, 0.8f},
    {3, 9, 0, "_quayFromTheRoads", {-40, 640, 60}, {-30, 600, 62}, {0, -400, 70}, {-200, -400, 60}, 0.9f},
    // 4: the Pinta and the Nina.
    {4, 10, 0, "_ninaBow", {900, 620, 18}, {860, 560, 18}, {640, 430, 40}, {620, 420, 40}, 0.85f},
    {4, 9, 0, "_betweenShips", {120, 380, 30}, {220, 360, 30}, {-430, 470, 60}, {640, 430, 60}, 0.95f},
    // 5: the market square.
    {5, 10, 0, "_squareCorner", {-420, -770, EYE}, {-200, -760, EYE}, {100, -1000, GROUND + 15}, {250, -1000, GROUND + 15}, 0.95f},
    {5, 10, 0, "_squareAbove", {0, -690, 150}, {0, -820, 140}, {0, -1250, GROUND + 10}, {0, -1300, GROUND + 10}, 0.9f},
    {5, 9, 0, "_squareWell", {40, -880, EYE}, {60, -870, EYE}, {0, -300, 60}, {350, -500, 60}, 0.9f},
    {5, 9, 0, "_squareStall", {-300, -1000, EYE - 4}, {-200, -1000, EYE - 4}, {-130, -1050, GROUND + 18}, {0, -1050, GROUND + 18}, 0.95f},
    // 6: the streets.
    {6, 10, 0, "_mainStreet", {0, -650, EYE}, {0, -420, EYE}, {0, 400, 45}, {0, 400, 45}, 0.8f},
    {6, 10, 0, "_backStreet", {-1000, -295, EYE}, {-700, -295, EYE}, {1000, -295, 45}, {1000, -300, 45}, 0.85f},
    {6, 10, 0, "_westStreet", {-530, -1000, EYE}, {-530, -800, EYE}, {-530, 0, 45}, {-530, 200, 45}, 0.85f},
    {6, 9, 0, "_upperTown", {700, -1560, EYE}, {350, -1560, EYE}, {-800, -1560, 50}, {-800, -1560, 50}, 0.85f},
    // 7: the tower and its flags.
    {7, 10, 0, "_towerFoot", {-1000, -70, GROUND + 6}, {-1050, -90, GROUND + 6}, {-1200, -10, 250}, {-1200, -10, 280}, 0.95f},
    {7, 9, 0, "_towerFlags", {-1110, 140, 300}, {-1140, 160, 305}, {-1200, -10, 320}, {-1200, -10, 315}, 0.8f},
    {7, 10, 0, "_towerSea", {-1150, 520, 28}, {-1000, 460, 28}, {-1200, 0, 150}, {-1150, 0, 150}, 0.85f},
    // 8: from the water.
    {8, 10, 0, "_quayFront", {-200, 260, 9}, {150, 260, 9}, {-100, -100, 45}, {250, -100, 45}, 0.85f},
    {8, 10, 0, "_boats", {-470, 170, 9}, {-170, 160, 9}, {300, 40, 10}, {500, 40, 12}, 0.9f},
    {8, 10, 0, "_offshore", {500, 1550, 16}, {420, 1450, 16}, {180, 720, 40}, {150, 700, 40}, 0.7f},
    {8, 9, 0, "_mole", {1075, 860, GROUND + 12}, {1075, 700, GROUND + 12}, {600, 300, 20}, {0, -200, 60}, 0.9f},
    // 9: long flights over the harbour, each shot a stretch of a 30 s flight.
    {9, 10, 30, "_flightEast", {1600, 1400, 380}, {-900, 900, 220}, {200, 300, 0}, {-400, -300, 40}, 0.8f},
    {9, 10, 30, "_flightTown", {-700, -2300, 420}, {700, -300, 260}, {0, -800, 0}, {0, 600, 0}, 0.8f},
    // 10: into the low sun over the water.
    {10, 10, 0, "_sunsetQuay", {60, -40, EYE + 4}, {-60, -40, EYE + 4}, {-1300, 1100, 480}, {-1400, 1000, 470}, 0.8f},
    {10, 10, 0, "_sunsetShips", {900, 0, 40}, {750, -20, 40}, {-600, 1300, 250}, {-700, 1250, 240}, 0.75f},
};

// The first row swings from -0.6 to 0.6 around (180, 720, 40); halfway the angle is 0 and the eye
// is at (510, 720, 110).
const Orbit ORBITS[] = {
    {3, 12, "_stmariaOrbit", {180, 720, 40}, 330, 70, -0.6f, 0.6f, 0.85f},
    {4, 12, "_pintaOrbit", {-430, 470, 35}, 260, 50, -2.4f, -1.4f, 0.85f},
    {7, 12, "_towerOrbit", {-1200, -10, 160}, 420, 140, 0.2f, 1.4f, 0.85f},
    {9, 10, "_highOrbit", {0, 200, 0}, 1800, 700, 2.0f, 3.2f, 0.75f},
    {10, 12, "_duskOrbit", {640, 430, 40}, 300, 35, 1.6f, 2.5f, 0.85f},
};

// Declared ahead because BuildCameras calls it before its definition below.
void AddCamera(Scene& scene, const std::string& name, float fov, int seconds, const std::function<void(float, Vec3&, Vec3&)>& path);
}

void BuildCameras(Scene& scene)
{
    for (const Shot& s : SHOTS)
    {
        char name[96];
        // The long form carries both durations, as in "Camera9_10c30_flightEast"; the plain one
        // looks like "Camera1_12_eastHeadland". The underscore before the place comes from the
        // table.
        if (s.animationSeconds > 0)
            std::snprintf(name, sizeof name, "Camera%d_%dc%d%s", s.group, s.seconds, s.animationSeconds, s.place);
        else
            std::snprintf(name, sizeof name, "Camera%d_%d%s", s.group, s.seconds, s.place);
        const int length = s.animationSeconds > 0 ? s.animationSeconds : s.seconds;
        // Capturing the row by reference is fine, since the tables outlive the call.
        AddCamera(scene, name, s.fov, length, [&s](float t, Vec3& eye, Vec3& target) {
            const float e = Ease(t);
            // Eye and target use the same eased value, so they start, speed up and arrive
            // together.
            eye = Lerp(s.eye0, s.eye1, e);
            target = Lerp(s.target0, s.target1, e);
        });
    }
    for (const Orbit& o : ORBITS)
    {
        char name[96];
        std::snprintf(name, sizeof name, "Camera%d_%d%s", o.group, o.seconds, o.place);
        AddCamera(scene, name, o.fov, o.seconds, [&o](float t, Vec3& eye, Vec3& target) {
            const float a = o.a0 + (o.a1 - o.a0) * Ease(t);
            // The distance to the centre stays constant along the orbit, because radius and height
            // do not change with t.
            eye = o.centre + Vec3(std::cos(a) * o.radius, std::sin(a) * o.radius, o.height);
            target = o.centre;
        });
    }
}

namespace
{
void AddCamera(Scene& scene, const std::string& name, float fov, int seconds,
               const std::function<void(float, Vec3&, Vec3&)>& path)
{
    Object camera;
    camera.name = name;
    camera.kind = ObjectKind::Camera;
    camera.fovY = fov;
    camera.aspect = 4.0f / 3.0f;
    // The camera check clips at this near plane and ends its rays at the far one, so a change here
    // also moves what it measures.
    camera.nearPlane = 10;
    camera.farPlane = 30000;
    // There are 25 steps per second and one more key than steps, so t reaches exactly 1: 12
    // seconds give 301 keys. A duration of 0 would divide by zero below.
    const int keys = seconds * 25;
    for (int k = 0; k <= keys; ++k)
    {
        Vec3 eye, target;
        path(float(k) / keys, eye, target);
        camera.matrixFrames.push_back({KeyTime(k), Mat4::CameraAt(eye, target)});
    }
    camera.animTimeStart = 0;
    // Taken from the last key rather than from seconds, so the end time matches the final key
    // whatever KeyTime returns.
    camera.animTimeEnd = camera.matrixFrames.back().time;
    scene.Add(camera);
}
}
}
