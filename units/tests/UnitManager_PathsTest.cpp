// The unit manager's custom paths and node collections as scripts drive them: pending points,
// the four path kinds, rebuilding, loops, lengths, collections, and the argument checks.
#include <Engine/Units/UnitManager.h>

#include <Engine/Units/LuaClass.h>
#include <Engine/Units/Path.h>
#include <Engine/Units/UnitSurface.h>
#include <Engine/Utils/MainStorage.h>

#include "MemoryStorage.h"
#include "NetFixture.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
// Each argument is copied into a local first, so an expression passed in is evaluated once
// although three components are compared. The do and while wrapper makes the macro a single
// statement, which keeps it valid in an if without braces.
#define EXPECT_VECTOR_NEAR(expected, actual, tolerance)                                                           \
    do                                                                                                             \
    {                                                                                                              \
        const D3DXVECTOR3 e_ = (expected), a_ = (actual);                                                          \
        EXPECT_NEAR(e_.x, a_.x, tolerance);                                                                        \
        EXPECT_NEAR(e_.y, a_.y, tolerance);                                                                        \
        EXPECT_NEAR(e_.z, a_.z, tolerance);                                                                        \
    } while (0)

// A manager over a 9 x 9 net of cells of 1 whose column 7 is empty: column 8 is an island.
class UnitManagerPathsTest : public ::testing::Test
{
protected:
    // The net comes from a file image held in memory, so the real loader builds it. The image must
    // be in m_Files before Load asks for it, and the storage stays mounted just for that call. The
    // manager gets the surface afterwards, because paths it builds take their surface pointer from
    // it.
    void SetUp() override
    {
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        std::set<NetFixture::Slot> wall;
        // A slot is row then column, and columns run along x. Emptying column 7 in all nine rows
        // leaves no gap, so a route from x 0 to 6 has no way across to x 8.
        for (int r = 0; r < 9; ++r)
            wall.insert({r, 7});
        m_Storage.m_Files["UnitSurface.bin"] = NetFixture::FileBytes(9, 9, 1, wall);
        ASSERT_TRUE(m_Surface.Load("UnitSurface.bin", nullptr));
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
        m_Manager.SetSurface(&m_Surface);
        L = InitLuaState();
        ASSERT_NE(nullptr, L);
    }
    void TearDown() override { lua_close(L); }

    // The arguments go through the Lua stack as a script would pass them, z on top. Points pile up
    // in the manager's pending list until a build takes them, so the order of calls is the order
    // along the path.
    void Point(float x, float y, float z)
    {
        lua_pushnumber(L, x);
        lua_pushnumber(L, y);
        lua_pushnumber(L, z);
        m_Manager.LuaAddCustomPathPoint(L);
    }
    // The name goes below the kind because the methods take their arguments from the top, last one
    // first. Nothing is popped here: the tests check the stack height themselves to see that the
    // method removed both.
    void Build(const char* name, const char* kind, bool rebuild = false)
    {
        lua_pushstring(L, name);
        lua_pushstring(L, kind);
        if (rebuild)
            m_Manager.LuaRebuildCustomPath(L);
        else
            m_Manager.LuaBuildCustomPath(L);
    }
    // The method leaves its result on the stack, so it is popped here to keep later height checks
    // at zero. A name without a path also yields a number, 0, together with an error in the log.
    float Length(const char* name)
    {
        lua_pushstring(L, name);
        EXPECT_EQ(1, m_Manager.LuaGetCustomPathLength(L));
        const float length = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return length;
    }
    // Returns a reference into the path's own spline, so do not use it after that path is rebuilt.
    // The static empty vector gives a missing path something that outlives the call, and size
    // checks then fail instead of crashing.
    const std::vector<D3DXVECTOR3>& Controls(const char* name)
    {
        static const std::vector<D3DXVECTOR3> none;
        CPath* pPath = m_Manager.GetCustomPath(name);
        return pPath ? pPath->m_Spline.m_ControlPoints : none;
    }

    CMemoryStorage m_Storage;
    CUnitSurface m_Surface;
    // Declared after the surface so that it is destroyed first: the manager and its paths hold
    // pointers to m_Surface.
    UnitManager m_Manager;
    lua_State* L = nullptr;
};
}

TEST_F(UnitManagerPathsTest, BuildingRebuildingAndTheirFailures)
{
    // Take returns what was logged since the last Take and starts afresh, so a call whose result
    // is dropped just discards messages.
    CLogWatch log;
    Point(0, 0, 0);
    Point(3, 4, 0);
    Build("Quay", "Points");
    ASSERT_NE(nullptr, m_Manager.GetCustomPath("Quay"));
    // The kind name a script gives is not the stored kind: "Points" produces a polyline.
    EXPECT_EQ(CPath::KIND_POLYLINE, m_Manager.GetCustomPath("Quay")->GetKind());
    EXPECT_EQ(&m_Surface, m_Manager.GetCustomPath("Quay")->GetSurface());
    EXPECT_TRUE(m_Manager.GetPendingPathPoints().empty());
    // The points are 3 apart in x and 4 in y, so the segment is exactly 5 long and needs no
    // tolerance.
    EXPECT_EQ(5.0f, Length("Quay"));
    EXPECT_EQ(0, lua_gettop(L));
    EXPECT_EQ("", log.Take());

    struct Case
    {
        const char* what;
        int points;
        const char* name;
        const char* kind;
        // Chooses LuaRebuildCustomPath over LuaBuildCustomPath; the two log under different
        // function names.
        bool rebuild;
        const char* log;
        // Tells how far a failed call got. A bad kind, one surface point or two fillet points are
        // turned down with the pending list untouched, so the points are still there for the next
        // build. The other failures in the table empty the list.
        size_t pendingAfter;
    } cases[] = {
        {"existing name", 2, "Quay", "Points", false,
         "Error at function UnitManager::BuildCustomPath failed to build new path, path with name Quay already exist.\n",
         0},
        {"unknown kind", 2, "Pier", "points", false,
         "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n", 2},
        {"empty name", 2, "", "Points", false,
         "Error at function UnitManager::BuildCustomPath failed to build new path, path name is empty string.\n", 0},
        {"no points", 0, "Pier", "Points", false,
         "Error at function UnitManager::BuildCustomPath failed to build new path, no added path points.\n", 0},
        {"one point", 1, "Pier", "Points", false,
         "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n"
         "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n",
         0},
        {"one polyline point", 1, "Pier", "Polyline", false,
         "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n"
         "Error at function UnitManager::BuildCustomPathPolyline failed to build new path.\n",
         0},
        {"rebuild unknown kind", 2, "Pier", "Fillet", true,
         "Error at function UnitManager::RebuildCustomPath failed to build new path, bad path type.\n", 2},
        {"rebuild empty name", 2, "", "Points", true,
         "Error at function UnitManager::RebuildCustomPath failed to build new path, path name is empty string.\n", 0},
        {"rebuild no points", 0, "Pier", "Points", true,
         "Error at function UnitManager::RebuildCustomPath failed to build new path, no added path points.\n", 0},
        {"surface, one point", 1, "Pier", "PointsSurface", false,
         "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n", 1},
        {"fillet, two points", 2, "Pier", "FilletRect", false,
         "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of points for fillet "
         "rect path must be 3.\n",
         2},
    };
    // The cases share one manager, so each must start from an empty pending list and leave "Pier"
    // unbuilt, or a later case would fail for the wrong reason.
    for (const Case& item : cases)
    {
        SCOPED_TRACE(item.what);
        // An empty name clears what an earlier case left pending.
        m_Manager.BuildCustomPath("", "Points");
        // The clearing call above logs its own empty name error, which must not be counted as part
        // of the case.
        log.Take();
        for (int i = 0; i < item.points; ++i)
            Point(float(i), 1, 0);
        Build(item.name, item.kind, item.rebuild);
        EXPECT_EQ(item.log, log.Take());
        EXPECT_EQ(item.pendingAfter, m_Manager.GetPendingPathPoints().size());
        EXPECT_EQ(nullptr, m_Manager.GetCustomPath("Pier"));
        EXPECT_EQ(0, lua_gettop(L));
    }
    EXPECT_EQ(5.0f, Length("Quay")) << "the old path is unchanged";
    // GetCustomPath gives null both for an absent name and for a name bound to no path, so the
    // size of the map is checked as well. Only "Quay" may be in it.
    EXPECT_EQ(1u, m_Manager.GetCustomPaths().size()) << "no name bound by a failed build";
    log.Take();

    // Rebuilding a name not in the map builds it; a failed rebuild leaves the name without a path.
    m_Manager.BuildCustomPath("", "Points");
    Point(0, 0, 0);
    Point(0, 2, 0);
    Build("Pier", "Polyline", true);
    EXPECT_EQ(2.0f, Length("Pier"));
    Point(0, 0, 0);
    Point(0, 6, 0);
    Build("Pier", "Points", true);
    EXPECT_EQ(6.0f, Length("Pier")) << "rebuilt in place";
    // A single point is too few, so this rebuild fails after the name has already been found in
    // the map.
    Point(0, 0, 0);
    Build("Pier", "Points", true);
    log.Take();
    EXPECT_EQ(0.0f, Length("Pier"));
    EXPECT_EQ("Error at function UnitManager::GetCustomPathLength no path with name Pier\n", log.Take());
    Point(0, 0, 0);
    Point(0, 6, 0);
    // The failed rebuild left "Pier" as a key with no path behind it. The length lookup therefore
    // finds nothing, yet a plain build with two good points is still refused as a duplicate name.
    Build("Pier", "Points");
    EXPECT_EQ("Error at function UnitManager::BuildCustomPath failed to build new path, path with name Pier already "
              "exist.\n",
              log.Take());
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(UnitManagerPathsTest, ReversedPointsAndLoops)
{
    Point(0, 0, 0);
    Point(4, 0, 0);
    Point(4, 3, 0);
    // Reverses the pending list in place: (0, 0), (4, 0), (4, 3) becomes (4, 3), (4, 0), (0, 0).
    // The path built from it below is 3 + 4 = 7 long.
    m_Manager.LuaReversePathPoints(L);
    EXPECT_EQ(D3DXVECTOR3(4, 3, 0), m_Manager.GetPendingPathPoints().front());
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), m_Manager.GetPendingPathPoints().back());

    // A loop set before the path exists is lost; set after building, it wraps.
    lua_pushstring(L, "Back");
    lua_pushboolean(L, 1);
    m_Manager.LuaSetPathLoop(L);
    Build("Back", "Polyline");
    CPath* pPath = m_Manager.GetCustomPath("Back");
    ASSERT_NE(nullptr, pPath);
    // Setting the loop flag did not create or reserve the name, and the build starts with looping
    // off.
    EXPECT_FALSE(pPath->GetLoop());
    lua_pushstring(L, "Back");
    lua_pushboolean(L, 1);
    m_Manager.LuaSetPathLoop(L);
    EXPECT_TRUE(pPath->GetLoop());
    // One more than the length of 7. GetPosition takes the distance by reference and writes the
    // wrapped value back, so 8 becomes 8 - 7 = 1.
    float distance = 8;
    D3DXVECTOR3 out;
    EXPECT_TRUE(pPath->GetPosition(distance, out));
    EXPECT_EQ(1.0f, distance);
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(UnitManagerPathsTest, FilletRectIsAClosedRacetrack)
{
    Point(0, 0, 0);
    Point(10, 0, 0);
    // Not a place on the path: x is the radius of the turns, here 2, and y is the number of
    // subdivisions, here 5. The first two points are the centres of the half circles.
    Point(2, 5, 0);
    Point(99, 99, 99); // ignored
    Build("Track", "FilletRect");
    const std::vector<D3DXVECTOR3>& points = Controls("Track");
    // With n = 5 the steps are n / 2 = 2 from the middle of the upper side to its end, n + 2 = 7
    // round P1, n = 5 back along the lower side, 7 round P0 and 2 to the start. That is 23 steps
    // and so 24 points, and it puts the corners at indices 2, 9, 14 and 21.
    ASSERT_EQ(24u, points.size());
    EXPECT_EQ(CPath::KIND_SPLINE, m_Manager.GetCustomPath("Track")->GetKind());
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(5, 2, 0), points[0], 1e-5f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(7.5f, 2, 0), points[1], 1e-5f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(10, 2, 0), points[2], 1e-5f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(10, -2, 0), points[9], 1e-5f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(0, -2, 0), points[14], 1e-5f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(0, 2, 0), points[21], 1e-5f);
    EXPECT_VECTOR_NEAR(D3DXVECTOR3(2.5f, 2, 0), points[22], 1e-5f);
    // Compared without a tolerance: the closing point must equal the first one exactly, not merely
    // lie near it.
    EXPECT_EQ(points.front(), points.back());
    // Half circles of radius 2, clockwise seen from above: y falls around P1.
    for (size_t i = 3; i <= 8; ++i)
    {
        EXPECT_NEAR(2, std::hypot(points[i].x - 10, points[i].y), 1e-5f) << i;
        EXPECT_LT(points[i].y, points[i - 1].y) << i;
    }
    for (size_t i = 15; i <= 21; ++i)
        EXPECT_NEAR(2, std::hypot(points[i].x, points[i].y), 1e-5f) << i;
    // The build takes the whole pending list, including the fourth point it did not use.
    EXPECT_TRUE(m_Manager.GetPendingPathPoints().empty());

    // A subdivision of 3.9 is cut to 3 and raised to 5.
    Point(0, 0, 0);
    Point(10, 0, 0);
    Point(2, 3.9f, 0);
    Build("Track2", "FilletRect");
    // The same count as for 5 subdivisions; 3 would have given 2 * 1 + 3 * 3 + 5 = 16.
    EXPECT_EQ(24u, Controls("Track2").size());
    // Eight subdivisions: 2 * 4 + 3 * 8 + 5 points.
    Point(0, 0, 0);
    Point(10, 0, 0);
    Point(2, 8, 0);
    Build("Track3", "FilletRect");
    // Half of the subdivisions, rounded down, goes to each half of the upper side: 8 / 2 = 4 here,
    // but 2 for the 5 used above.
    EXPECT_EQ(37u, Controls("Track3").size());
}

TEST_F(UnitManagerPathsTest, SurfaceRoutesThroughThePoints)
{
    CLogWatch log;
    // Closed: first and last pending points equal, the route is closed where it began.
    Point(1.5f, 1.5f, 0);
    Point(6, 6, 0);
    Point(1.5f, 1.5f, 0);
    Build("Round", "PointsSurface");
    const std::vector<D3DXVECTOR3>& points = Controls("Round");
    ASSERT_GE(points.size(), 4u);
    // The start (1.5, 1.5) lies inside a cell, and the route begins at a node. Of the cell's
    // corners (2, 2) is the nearest to the next point, and since nodes sit on whole coordinates
    // the comparison can be exact.
    EXPECT_EQ(D3DXVECTOR3(2, 2, 0), points.front()) << "the entry corner toward (6, 6)";
    EXPECT_EQ(points.front(), points.back());
    EXPECT_TRUE(std::find(points.begin(), points.end(), D3DXVECTOR3(6, 6, 0)) != points.end());
    EXPECT_EQ("", log.Take());

    // A point off the net is skipped with a warning.
    Point(1, 1, 0);
    // The net ends at y = 8, so no node is found for this point. The route then runs from (1, 1)
    // to (5, 1), and the path is still stored.
    Point(6, 100, 0);
    Point(5, 1, 0);
    Build("Skip", "PointsSurface");
    EXPECT_EQ("Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n", log.Take());
    ASSERT_NE(nullptr, m_Manager.GetCustomPath("Skip"));

    // The island beyond the empty column cannot be reached: nothing is stored, and a stored
    // path rebuilt toward it keeps its shape.
    Point(1, 1, 0);
    // Although x is beyond the last column at 8, a node is found for it: the message below is the
    // one for a failed route, not the warning about a missing node.
    Point(8.2f, 4, 0);
    Build("Island", "PointsSurface");
    EXPECT_EQ("Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n",
              log.Take());
    EXPECT_EQ(nullptr, m_Manager.GetCustomPath("Island"));
    // Unlike a failed "Points" rebuild, this failure must not leave the name in the map without a
    // path, which the null check alone could not show.
    EXPECT_EQ(0u, m_Manager.GetCustomPaths().count("Island"));
    // Once routing has begun the points are used up, even if it fails. The single surface point in
    // the failure table was turned down earlier and stayed pending.
    EXPECT_TRUE(m_Manager.GetPendingPathPoints().empty());
    const float before = Length("Round");
    Point(1, 1, 0);
    Point(8.2f, 4, 0);
    Build("Round", "PointsSurface", true);
    log.Take();
    EXPECT_EQ(before, Length("Round"));
}

TEST_F(UnitManagerPathsTest, CollectionsAndRandomPositions)
{
    lua_pushstring(L, "Well");
    // Position x, y, z and then the radius, pushed above the collection name.
    for (float value : {3.0f, 3.0f, 0.0f, 0.0f})
        lua_pushnumber(L, value);
    m_Manager.LuaAddNodesToCollectionByPosition(L);
    EXPECT_EQ(0, lua_gettop(L));
    NodeCollection* pWell = m_Surface.GetNet().FindCollection("Well");
    ASSERT_NE(nullptr, pWell);
    EXPECT_EQ((std::vector<NetNode*>{m_Surface.GetNet().GetNode(3, 3)}), pWell->m_Nodes) << "radius 0: exact";
    // The collection holds one node, so the random choice has a single possible outcome and the
    // test is repeatable.
    EXPECT_EQ(D3DXVECTOR3(3, 3, 0), m_Manager.GetRandomCollectionPosition("Well"));
    // An unknown name gives the origin, which is also a real node of this net, so a caller cannot
    // tell the two apart by the value.
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), m_Manager.GetRandomCollectionPosition("Nowhere"));

    // A bad argument: nothing happens, nothing is logged.
    CLogWatch log;
    lua_pushstring(L, "Market");
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 1);
    // Stands in the place of z. The text has to be one that is not a numeral, because Lua accepts
    // a string such as "0" where a number is wanted.
    lua_pushstring(L, "zero");
    lua_pushnumber(L, 2);
    m_Manager.LuaAddNodesToCollectionByPosition(L);
    EXPECT_EQ("", log.Take());
    EXPECT_EQ(nullptr, m_Surface.GetNet().FindCollection("Market"));
    // Drops whatever the refused call left behind, so the height check at the end measures the
    // next call alone.
    lua_settop(L, 0);

    lua_pushstring(L, "Market");
    // No scene has been given to this manager, so no object can be found by the name. In contrast
    // to a bad argument, this failure is logged and both arguments are removed.
    lua_pushstring(L, "Box01");
    m_Manager.LuaAddNodesToCollectionByBoundingBox(L);
    EXPECT_EQ("Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name Box01.\n",
              log.Take());
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(UnitManagerPathsTest, BadArguments)
{
    CLogWatch log;
    struct Case
    {
        const char* what;
        int (UnitManager::*method)(lua_State*);
        std::vector<const char*> arguments; // "#n" pushes the number n, "?" a boolean
        const char* log;
        // Arguments are checked from the top down and each is removed once accepted, while a
        // rejected one stays. For the point (1, boolean, 3) the 3 is taken and the boolean
        // refused, which leaves 2. With only two numbers both are taken as z and y, x is looked
        // for on an empty stack, and 0 remain.
        int leftOnStack;
    } cases[] = {
        {"point z", &UnitManager::LuaAddCustomPathPoint, {"#1", "#2", "?"},
         "Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n", 3},
        {"point y", &UnitManager::LuaAddCustomPathPoint, {"#1", "?", "#3"},
         "Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected number.\n", 2},
        {"point x", &UnitManager::LuaAddCustomPathPoint, {"#2", "#3"},
         "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n", 0},
        {"build kind", &UnitManager::LuaBuildCustomPath, {"Quay", "?"},
         "Error at function UnitManager::BuildCustomPath bad parameter 2, string expected. \n", 2},
        {"build name", &UnitManager::LuaBuildCustomPath, {"?", "Points"},
         "Error at function UnitManager::BuildCustomPath bad parameter 1, string expected. \n", 1},
        {"rebuild kind", &UnitManager::LuaRebuildCustomPath, {"Quay", "?"},
         "Error at function UnitManager::RebuildCustomPath bad parameter 2, string expected. \n", 2},
        {"rebuild name", &UnitManager::LuaRebuildCustomPath, {"Points"},
         "Error at function UnitManager::RebuildCustomPath bad parameter 1, string expected. \n", 0},
        {"loop flag", &UnitManager::LuaSetPathLoop, {"Quay", "#1"},
         "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n", 2},
        {"loop name", &UnitManager::LuaSetPathLoop, {"?", "?"},
         "Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n", 1},
        {"length name", &UnitManager::LuaGetCustomPathLength, {"?"},
         "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n", 1},
    };
    for (const Case& item : cases)
    {
        SCOPED_TRACE(item.what);
        // A failed case leaves arguments behind, which would otherwise be read as parameters of
        // the next one.
        lua_settop(L, 0);
        for (const char* argument : item.arguments)
        {
            if (argument[0] == '#')
                lua_pushnumber(L, std::atof(argument + 1));
            else if (argument[0] == '?')
                lua_pushboolean(L, 1);
            else
                lua_pushstring(L, argument);
        }
        // The length method also returns 0 here, so a script that passes a bad name receives nil
        // and not the number 0 it gets for an unknown path.
        EXPECT_EQ(0, (m_Manager.*item.method)(L)) << "no result";
        EXPECT_EQ(item.log, log.Take());
        EXPECT_EQ(item.leftOnStack, lua_gettop(L)) << "what was taken stays removed";
    }
    // The bad point calls had already taken one or two good coordinates, and none of them may end
    // up as a partly filled point.
    EXPECT_TRUE(m_Manager.GetPendingPathPoints().empty());
}
