/*
 * Checks the walk over scene objects whose names match a regular expression. Walk collects the
 * names an iterator of a given type yields, so the tests can compare lists in order. They cover
 * the filter by type, patterns that fail to compile or to finish, and null map entries.
 */
#include <Engine/Scene/ObjectRegexIterator.h>

#include "TestLog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace
{
template <typename T>
std::vector<std::string> Walk(const Scene& scene, const std::string& pattern)
{
    std::vector<std::string> names;
    for (ObjectRegexIterator<T> it(scene.FindObjects(pattern)); it.IsValid(); ++it)
        names.push_back(it->GetName());
    return names;
}

typedef std::vector<std::string> Names;
}

TEST(ObjectRegexIterator, WholeNamesOfTheKindInNameOrder)
{
    Scene scene(nullptr);
    scene.AddObject(new GeomObject("Unit_horse_mat01"));
    scene.AddObject(new GeomObject("Unit_horse_mat01b"));
    scene.AddObject(new GeomObject("unit_cart_mat01"));
    scene.AddObject(new GeomObject("Camera2_8_box"));
    scene.AddObject(new Camera("Camera1_10"));
    scene.AddObject(new Object("Camera3_4_dummy"));

    // The whole name has to match, case included: mat01b leaves a letter over, and unit_cart
    // starts in lower case.
    EXPECT_EQ(Names({"Unit_horse_mat01"}), Walk<Object>(scene, "Unit.*mat01"));
    const std::string cameras = "Camera(\\d+)_(\\d+)(c(\\d+))?.*";
    // The closing .* also takes in the box and dummy names, so the type alone separates the next
    // results.
    EXPECT_EQ(Names({"Camera1_10"}), Walk<Camera>(scene, cameras));
    EXPECT_EQ(Names({"Camera2_8_box"}), Walk<GeomObject>(scene, cameras));
    EXPECT_EQ(Names({"Camera1_10", "Camera2_8_box", "Camera3_4_dummy"}), Walk<Object>(scene, cameras));
    EXPECT_TRUE(Walk<Object>(scene, "Nothing.*").empty());
    // A pattern that does not compile matches nothing.
    EXPECT_TRUE(Walk<Object>(scene, "Unit(").empty());
}

TEST(ObjectRegexIterator, APatternThatWouldBacktrackWithoutEndGivesUpOnThatName)
{
    // A name list line from a mounted folder against a name it nearly matches: a backtracking
    // matcher tries every split of the a's between the two loops before it fails. The walk then
    // tries the pattern on no later name.
    Scene scene(nullptr);
    const std::string nearly = std::string(60, 'a') + "01";
    scene.AddObject(new GeomObject(nearly));
    scene.AddObject(new GeomObject("aaa"));
    scene.AddObject(new GeomObject(std::string(61, 'a')));
    scene.AddObject(new GeomObject("b"));
    const CLogWatch log;
    // In name order, "aaa" comes first, then the long near miss, because '0' sorts before 'a'. The
    // 61 a's would match but come after it, so they are missing here.
    EXPECT_EQ(Names({"aaa"}), Walk<Object>(scene, "(a+)+"));
    EXPECT_EQ(Names({"aaa"}), Walk<GeomObject>(scene, "(a+)+")) << "a second walk gives up again";
    const std::string lines = log.Lines();
    EXPECT_EQ(0u, lines.find("Error: scene object names: regular expression \"(a+)+\" gave up on \"" + nearly + "\" ("))
        << lines;
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), '\n')) << "logged once";
}

TEST(ObjectRegexIterator, NullEntriesAreSkipped)
{
    Scene::ObjectMap objects;
    Object named("B");
    objects["A"] = nullptr;
    objects["B"] = &named;
    objects["C"] = nullptr;
    ObjectMatchSet matches;
    matches.pObjects = &objects;
    matches.pPattern = std::make_shared<const RegexMatch::CPattern>(".*", false, "test");
    ObjectRegexIterator<Object> it(matches);
    ASSERT_TRUE(it.IsValid());
    EXPECT_EQ(&named, *it);
    ++it;
    EXPECT_FALSE(it.IsValid());
    // Stepping an iterator that is already at its end leaves it at the end.
    ++it;
    EXPECT_FALSE(it.IsValid());
}
