/*
 * Checks the rules a scene pack must meet before it is read, and the wording of the messages when
 * it does not. Most tests take the small pack of PackFixture, damage one thing and compare the
 * full problem text, so a changed message or an extra line fails. CheckScene looks at a message
 * already in memory; ParseScene adds decoding, required fields and a byte limit and then applies
 * the same checks; ReadSceneFile starts from a path. The damage addresses elements by index, so
 * the order in which SmallPack adds its objects matters: 0 is Group01, 1 is Wall01, 2 is Flag01.
 */
#include <Engine/Scene/ScenePackFormat.h>

#include "PackFixture.h"

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <functional>

namespace
{
// Ends every line with a newline, so a comparison with the joined text also fixes the number of
// problems.
std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Returns a reference into the scene, so changes through it damage that scene directly. It relies
// on Wall01 being the second object and having one frame with one mesh.
ScenePack::Mesh& WallMesh(ScenePack::Scene& scene) { return *scene.mutable_geomobject(1)->mutable_meshframe(0)->mutable_mesh(0); }
}

TEST(ScenePackFormat, VertexSizes)
{
    // Sizes add up by component: 0x112 is position 12, normal 12 and one texture set of two floats
    // 8, so 32. In 0x111C the position carries three float weights and four packed index bytes: 12
    // + 12 + 4, then 12 + 8, gives 48. A size of 0 means the position kind is not supported.
    const struct
    {
        uint32_t fvf;
        unsigned size;
    } cases[] = {
        // The formats of the shipped packs.
        {0x012, 24},
        {0x112, 32},
        {0x212, 40},
        {0x111C, 48},
        // Colours, and texture sets of 3, 4 and 1 floats by their size bits.
        {0x0C2, 20},
        {0x102 | (1u << 16), 24},
        {0x202 | (2u << 18), 36},
        {0x102 | (3u << 16), 16},
        // Position kinds the packs do not use.
        {0x00C, 0},
        {0x004, 0},
        {0x4002, 0},
        {0x000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.size, ScenePack::GetPackVertexSize(c.fvf)) << std::hex << c.fvf;
}

TEST(ScenePackFormat, ChecksWhatReadersAssume)
{
    using Mutation = std::function<void(ScenePack::Scene&)>;
    // Every case expects exactly one line, so one fault must not set off follow-up reports. 65536
    // vertices would also lack bytes, yet the count alone is reported. Indices are 16-bit with the
    // low byte first: byte 8 is the low half of index 4, so writing 4 there gives "index 4 is 4",
    // the position first and then the value.
    const struct
    {
        const char* what;
        Mutation mutate;
        const char* problem;
    } cases[] = {
        {"15 matrix values", [](ScenePack::Scene& s) {
             s.mutable_geomobject(1)->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values()->RemoveLast();
         },
         "object \"Wall01\", matrix frame 0: matrix of 15 values, not 16"},
        {"17 projection values", [](ScenePack::Scene& s) { s.mutable_camera(0)->mutable_projectionmatrix()->add_values(1); },
         "camera \"Camera1_10\", projection: matrix of 17 values, not 16"},
        {"no matrix frame", [](ScenePack::Scene& s) { s.mutable_light(0)->mutable_object()->clear_matrixframe(); },
         "light \"Spot01\": no matrix frame"},
        {"map width 0", [](ScenePack::Scene& s) { s.mutable_material(0)->mutable_texturemap(1)->set_width(0); },
         "material \"Stone\", map \"Light\": size 0 x 16, width and height must be above 0"},
        {"map height absent", [](ScenePack::Scene& s) { s.mutable_material(0)->mutable_texturemap(0)->clear_height(); },
         "material \"Stone\", map \"Diffuse\": size 64 x 0, width and height must be above 0"},
        {"index past the vertices", [](ScenePack::Scene& s) { (*WallMesh(s).mutable_indices())[8] = 4; },
         "object \"Wall01\", mesh 0 of frame 0: index 4 is 4, not below the vertex count 4"},
        {"short vertex bytes", [](ScenePack::Scene& s) { WallMesh(s).mutable_vertices()->resize(127); },
         "object \"Wall01\", mesh 0 of frame 0: 127 vertex bytes, 4 vertices of 32 bytes need 128"},
        {"index count not a multiple of 3", [](ScenePack::Scene& s) { WallMesh(s).set_numindices(5); },
         "object \"Wall01\", mesh 0 of frame 0: 5 indices, not a multiple of 3"},
        {"short index bytes", [](ScenePack::Scene& s) { WallMesh(s).mutable_indices()->resize(11); },
         "object \"Wall01\", mesh 0 of frame 0: 11 index bytes for 6 indices"},
        {"65536 vertices", [](ScenePack::Scene& s) { WallMesh(s).set_numvertices(65536); },
         "object \"Wall01\", mesh 0 of frame 0: 65536 vertices, not 0 to 65535"},
        {"negative vertex count", [](ScenePack::Scene& s) { WallMesh(s).set_numvertices(-1); },
         "object \"Wall01\", mesh 0 of frame 0: -1 vertices, not 0 to 65535"},
        {"unknown position kind", [](ScenePack::Scene& s) { WallMesh(s).set_vertexformat(0x104); },
         "object \"Wall01\", mesh 0 of frame 0: vertex format 0x104 has no pack position kind"},
        {"bone slot 255", [](ScenePack::Scene& s) {
             ScenePack::Bone& bone = *WallMesh(s).add_bone();
             bone.set_name("Pelvis");
             // 254 is the highest slot accepted, so this is the first value past the range.
             bone.set_index(255);
         },
         "object \"Wall01\", mesh 0 of frame 0: bone \"Pelvis\" has slot 255, not 0 to 254"},
        {"animation frame with another vertex format", [](ScenePack::Scene& s) {
             ScenePack::Mesh& mesh = *s.mutable_geomobject(2)->mutable_meshframe(1)->mutable_mesh(0);
             // This format needs 24 bytes a vertex, 96 for the four, while 128 are stored. The
             // surplus gets no line of its own; the difference from frame 0 is what is reported.
             mesh.set_vertexformat(0x012);
         },
         "object \"Flag01\", mesh 0 of frame 1: vertex format or count differs from frame 0"},
        {"animation frame with another mesh count", [](ScenePack::Scene& s) {
             // With no mesh left to name, the message names the object and both mesh counts.
             s.mutable_geomobject(2)->mutable_meshframe(1)->clear_mesh();
         },
         "object \"Flag01\": frame 1 has 0 meshes, frame 0 has 1"},
    };

    for (const auto& c : cases)
    {
        // A fresh copy for every case, so that damage does not carry over to the next.
        ScenePack::Scene scene = PackFixture::SmallPack().Message();
        // Shows that the undamaged pack passes, so the problem found below comes from the
        // mutation. It also shows that the problem list may be null.
        ASSERT_TRUE(ScenePack::CheckScene(scene, nullptr));
        c.mutate(scene);
        std::vector<std::string> problems;
        EXPECT_FALSE(ScenePack::CheckScene(scene, &problems)) << c.what;
        EXPECT_EQ(std::string(c.problem) + "\n", Join(problems)) << c.what;
    }
}

TEST(ScenePackFormat, ManyBadIndicesGiveOneLineAndManyProblemsAreCapped)
{
    ScenePack::Scene scene = PackFixture::SmallPack().Message();
    // Every index of the wall is bad: one line tells it.
    for (char& byte : *WallMesh(scene).mutable_indices())
        byte = '\x7F';
    // Each index reads as 0x7F7F, or 32639, far above the four vertices.
    std::vector<std::string> problems;
    EXPECT_FALSE(ScenePack::CheckScene(scene, &problems));
    EXPECT_EQ(1u, problems.size());

    // 150 objects without frames: 100 lines and a count of the rest.
    for (int i = 0; i < 150; ++i)
        scene.add_camera()->mutable_object()->set_name("Camera" + std::to_string(i));
    problems.clear();
    // Each added camera lacks both a matrix frame and a projection, which makes two problems. With
    // the wall still bad that is 1 + 300 = 301; 100 are listed and the last line counts the other
    // 201.
    EXPECT_FALSE(ScenePack::CheckScene(scene, &problems));
    ASSERT_EQ(101u, problems.size());
    EXPECT_EQ("... and 201 more problems", problems.back());
}

TEST(ScenePackFormat, ParseRefusesDamagedAndIncompletePacks)
{
    const std::string good = PackFixture::SmallPack().Serialize();
    ScenePack::Scene scene;
    std::vector<std::string> problems;
    EXPECT_TRUE(ScenePack::ParseScene(good.data(), good.size(), scene, &problems)) << Join(problems);
    // Group, wall and flag: the message was really filled, not just accepted.
    EXPECT_EQ(3, scene.geomobject_size());

    // Cut in the middle of a record.
    problems.clear();
    EXPECT_FALSE(ScenePack::ParseScene(good.data(), good.size() - 7, scene, &problems));
    EXPECT_EQ("not a valid scene message (damaged, or longer than the byte limit)\n", Join(problems));

    // A light whose type is 3 on the wire: the value goes to the unknown fields and the
    // required type counts as absent.
    PackFixture::Pack pack = PackFixture::SmallPack();
    ScenePack::Light& light = *pack.Message().mutable_light(0);
    // The valid type has to go first. If it were still written, the parser would find the required
    // field present and accept the light.
    light.clear_type();
    // Field 2 is written as a raw varint because the typed setter takes enumeration values, and 3
    // is not one of them.
    light.mutable_unknown_fields()->AddVarint(2, 3);
    const std::string typeThree = pack.Serialize();
    problems.clear();
    EXPECT_FALSE(ScenePack::ParseScene(typeThree.data(), typeThree.size(), scene, &problems));
    // The message gives the path of the missing field, with the index of the light.
    EXPECT_EQ("required fields missing: light[0].type\n", Join(problems));

    // A structurally valid message that fails the checks is refused too.
    PackFixture::Pack badIndex = PackFixture::SmallPack();
    (*WallMesh(badIndex.Message()).mutable_indices())[0] = 9;
    const std::string bad = badIndex.Serialize();
    problems.clear();
    // Decoding succeeds here, so the refusal comes from the checks that follow it, with the same
    // text CheckScene gives.
    EXPECT_FALSE(ScenePack::ParseScene(bad.data(), bad.size(), scene, &problems));
    EXPECT_EQ("object \"Wall01\", mesh 0 of frame 0: index 0 is 9, not below the vertex count 4\n", Join(problems));
}

TEST(ScenePackFormat, ByteLimit)
{
    // The packs' limit is far above the library's historical 64 MiB; the same mechanism
    // with a small limit shows that a pack past it is refused, from memory or a stream.
    const std::string bytes = PackFixture::SmallPack().Serialize();
    ScenePack::Scene scene;
    std::vector<std::string> problems;
    // The limit is inclusive: a pack of exactly that many bytes passes, and one byte less refuses
    // it.
    EXPECT_TRUE(ScenePack::ParseScene(bytes.data(), bytes.size(), scene, &problems, bytes.size()));
    EXPECT_FALSE(ScenePack::ParseScene(bytes.data(), bytes.size(), scene, &problems, bytes.size() - 1));
    // From memory the size is known beforehand, so the message can state it. The stream below does
    // not tell its length, and passing the limit there looks the same as damage.
    EXPECT_EQ(std::to_string(bytes.size()) + " bytes, more than the byte limit of packs", problems.back());

    // Blocks of 16 bytes make the parser fetch the pack in many pieces, so the limit has to hold
    // across them.
    google::protobuf::io::ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()), 16);
    problems.clear();
    EXPECT_FALSE(ScenePack::ParseScene(stream, scene, &problems, bytes.size() - 1));
    EXPECT_EQ("not a valid scene message (damaged, or longer than the byte limit)\n", Join(problems));
}

TEST(ScenePackFormat, ReadSceneFileOfAMissingFile)
{
    ScenePack::Scene scene;
    std::vector<std::string> problems;
    // Relies on no file of this name in the working directory. The failure is returned and
    // described with the path, not thrown.
    EXPECT_FALSE(ScenePack::ReadSceneFile("NoSuchPack.sss", scene, &problems));
    EXPECT_EQ("cannot open NoSuchPack.sss\n", Join(problems));
}
