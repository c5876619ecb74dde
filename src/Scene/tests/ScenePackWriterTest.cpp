/*
 * Builds packs from descriptions, writes or serialises them, and checks the bytes, the messages
 * read back and the error texts. Most of the tests start from PackFixture::SmallPack, whose
 * contents the literal expectations rely on, so a change to that fixture shows up here. The layout
 * tests compare raw bytes, and the matrix test holds the writer's own helpers against D3DX. The
 * tests that write files do so in the current folder under fixed names and remove what they made.
 */
#include <Engine/Scene/ScenePackWriter.h>

#include "PackFixture.h"
#include "TestMaths.h"

#include <d3dx9math.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

using namespace ScenePackWriter;

namespace
{
// Every entry ends in a newline, so an empty list gives an empty string and the expected texts of
// the refusal table end in "\n".
std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

bool FileExists(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return file.good();
}

D3DXMATRIX AsD3DX(const Matrix& matrix)
{
    // The D3DXMATRIX constructor copies sixteen floats in row order, so the result does not depend
    // on the life of a temporary Matrix.
    return D3DXMATRIX(matrix.data());
}

std::string FloatBytes(const float* values, int count)
{
    // The length is given explicitly because floats hold zero bytes: 1.0f is 00 00 80 3F in
    // memory, and a C string would stop at once.
    return std::string(reinterpret_cast<const char*>(values), 4 * count);
}
}

TEST(ScenePackWriter, PackRoundTripsThroughTheReader)
{
    const Pack pack = PackFixture::SmallPack();
    std::vector<std::string> problems;
    ASSERT_TRUE(pack.Write("RoundTrip.sss", &problems)) << Join(problems);

    ScenePack::Scene read;
    ASSERT_TRUE(ScenePack::ReadSceneFile("RoundTrip.sss", read, &problems)) << Join(problems);
    // Protobuf messages have no equality operator, so their serialised forms are compared instead.
    EXPECT_EQ(pack.Message().SerializeAsString(), read.SerializeAsString());

    // What the descriptions turned into, field by field where the mapping is not one to one.
    ASSERT_EQ(1, read.textureimage_size());
    // The explicit length 6 keeps the bytes after the embedded zero; without it the literal would
    // end at "BM".
    EXPECT_EQ(std::string("BM\0\1\2\3", 6), read.textureimage(0).data());
    const ScenePack::Material& material = read.material(0);
    EXPECT_EQ(128, material.alpharef());
    EXPECT_FLOAT_EQ(0.5f, material.diffuse().g());
    EXPECT_EQ(2, material.texturemap(0).addressmodes());
    EXPECT_EQ(40, material.texturemap(1).addressmodes());
    EXPECT_EQ(1, material.texturemap(1).texcoordchannel());
    EXPECT_EQ("StoneLight.jpg", material.texturemap(1).texture(0));
    EXPECT_EQ("Scene Root", read.geomobject(0).object().parentname());
    EXPECT_EQ(0, read.geomobject(0).meshframe_size());
    // has_parentname tells an absent field from one stored as an empty string, which parentname()
    // alone can't.
    EXPECT_FALSE(read.geomobject(2).object().has_parentname());
    const ScenePack::Mesh& wall = read.geomobject(1).meshframe(0).mesh(0);
    // 0x112 is position (0x002), normal (0x010) and one texture set (0x100): 12 + 12 + 8 = 32
    // bytes a vertex, so four vertices make the 128 bytes below.
    EXPECT_EQ(0x112, wall.vertexformat());
    EXPECT_EQ(4, wall.numvertices());
    EXPECT_EQ(128u, wall.vertices().size());
    // Six little-endian 16-bit indices: 0, 1, 2 and 0, 2, 3, two triangles sharing an edge.
    EXPECT_EQ(std::string("\0\0\1\0\2\0\0\0\2\0\3\0", 12), wall.indices());
    EXPECT_EQ(2, read.geomobject(2).meshframe_size());
    EXPECT_EQ(40, read.geomobject(2).object().animtimeend());
    EXPECT_EQ(40, read.geomobject(2).object().matrixframe(1).time());
    const ScenePack::Light& light = read.light(0);
    EXPECT_EQ(ScenePack::Light::SPOT, light.type());
    EXPECT_FLOAT_EQ(0.75f, light.phi());
    EXPECT_EQ("Flag01", light.excludedobject(0));
    EXPECT_EQ(16, read.camera(0).projectionmatrix().values_size());
    EXPECT_FLOAT_EQ(0.5f, read.environment().ambient().r());
    EXPECT_EQ("Flag01", read.environment().ambientexcludedobject(0));
    std::remove("RoundTrip.sss");
}

TEST(ScenePackWriter, PackedAndSeparateMatricesReadTheSame)
{
    const Pack pack = PackFixture::SmallPack();
    WriteOptions packed;
    packed.packedMatrices = true;
    const std::string separateBytes = pack.Serialize();
    const std::string packedBytes = pack.Serialize(packed);

    // The projection appears as tag 13 before each value in one form and as one record
    // of tag 10 and 64 bytes in the other.
    const Matrix projection = PerspectiveFovLH(1.0f, 1.5f, 5, 5000);
    const std::string values = FloatBytes(projection.data(), 16);
    // A protobuf tag is the field number times 8 plus the wire type. Field 1 as a length-delimited
    // record gives 10, followed by the length 0x40 = 16 * 4; field 1 as a single 32-bit value
    // gives 13.
    EXPECT_NE(std::string::npos, packedBytes.find(std::string("\x0A\x40", 2) + values));
    // With a tag before each value the 64 bytes are never contiguous.
    EXPECT_EQ(std::string::npos, separateBytes.find(values));
    EXPECT_NE(std::string::npos, separateBytes.find(std::string("\x0D", 1) + FloatBytes(&projection[0], 1) + "\x0D" +
                                                    FloatBytes(&projection[1], 1)));
    // A separate matrix takes 16 * 5 = 80 bytes, a packed one 2 + 64 = 66.
    EXPECT_LT(packedBytes.size(), separateBytes.size());

    ScenePack::Scene fromPacked, fromSeparate;
    std::vector<std::string> problems;
    ASSERT_TRUE(ScenePack::ParseScene(packedBytes.data(), packedBytes.size(), fromPacked, &problems)) << Join(problems);
    ASSERT_TRUE(ScenePack::ParseScene(separateBytes.data(), separateBytes.size(), fromSeparate, &problems));
    EXPECT_EQ(fromSeparate.SerializeAsString(), fromPacked.SerializeAsString());
    // The parser accepts both forms, but serialising the message again uses the form its schema
    // declares, which is the separate one.
    EXPECT_EQ(separateBytes, fromPacked.SerializeAsString());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(projection[i], fromPacked.camera(0).projectionmatrix().values(i));
}

TEST(ScenePackWriter, SkinnedVertexLayout)
{
    // 0x111C: position, three weights, four palette indices, normal, one set: 48 bytes.
    Vertex vertex;
    const float position[3] = {1, 2, 3}, weights[3] = {0.5f, 0.25f, 0.25f}, normal[3] = {0, 0, 1};
    std::memcpy(vertex.position, position, sizeof(position));
    std::memcpy(vertex.weights, weights, sizeof(weights));
    std::memcpy(vertex.normal, normal, sizeof(normal));
    const uint8_t indices[4] = {3, 7, 255, 255};
    std::memcpy(vertex.boneIndices, indices, 4);
    vertex.texCoords[0][0] = 0.25f;
    vertex.texCoords[0][1] = 0.75f;

    std::string bytes;
    ASSERT_TRUE(EncodeVertices(FVF_SKINNED_NORMAL_TEX1, {vertex, vertex}, bytes, nullptr));
    ASSERT_EQ(96u, bytes.size());
    EXPECT_EQ(FloatBytes(position, 3), bytes.substr(0, 12));
    EXPECT_EQ(FloatBytes(weights, 3), bytes.substr(12, 12));
    EXPECT_EQ(std::string("\x03\x07\xFF\xFF", 4), bytes.substr(24, 4));
    EXPECT_EQ(FloatBytes(normal, 3), bytes.substr(28, 12));
    EXPECT_EQ(FloatBytes(vertex.texCoords[0], 2), bytes.substr(40, 8));
    // The second vertex starts right at byte 48, with no padding between vertices.
    EXPECT_EQ(bytes.substr(0, 48), bytes.substr(48, 48));

    // Colours sit between normal and texture sets; a three-float set takes three floats.
    vertex.diffuse = 0x11223344;
    // Bits 16 and 17 give the size of texture set 0, where 1 means three floats. The vertex is
    // then 12 + 4 + 12 = 28 bytes.
    const uint32_t withColour = ScenePack::FVF_XYZ | ScenePack::FVF_DIFFUSE | ScenePack::FvfTexCount(1) | (1u << 16);
    ASSERT_TRUE(EncodeVertices(withColour, {vertex}, bytes, nullptr));
    // The string still held 96 bytes from the call before, so 28 also shows that the output is
    // replaced and not appended to.
    ASSERT_EQ(28u, bytes.size());
    EXPECT_EQ(std::string("\x44\x33\x22\x11", 4), bytes.substr(12, 4));

    std::string error;
    EXPECT_FALSE(EncodeVertices(0x104, {vertex}, bytes, &error));
    EXPECT_EQ("vertex format 0x104 is not one the packs use", error);
}

TEST(ScenePackWriter, MatrixHelpersAgreeWithD3DX)
{
    D3DXMATRIX expected;
    // D3DX functions return their output pointer, which lets one matrix serve every comparison in
    // turn.
    ExpectMatrixNear(*D3DXMatrixTranslation(&expected, 1, -2, 3), AsD3DX(Translation(1, -2, 3)), 1e-5f,
                     "translation");
    ExpectMatrixNear(*D3DXMatrixScaling(&expected, 2, 3, 4), AsD3DX(Scaling(2, 3, 4)), 1e-5f, "scaling");
    ExpectMatrixNear(*D3DXMatrixRotationX(&expected, 0.3f), AsD3DX(RotationX(0.3f)), 1e-5f, "rotation x");
    ExpectMatrixNear(*D3DXMatrixRotationY(&expected, 0.4f), AsD3DX(RotationY(0.4f)), 1e-5f, "rotation y");
    ExpectMatrixNear(*D3DXMatrixRotationZ(&expected, -0.5f), AsD3DX(RotationZ(-0.5f)), 1e-5f, "rotation z");
    ExpectMatrixNear(*D3DXMatrixPerspectiveFovLH(&expected, 1.0f, 1.5f, 5, 5000),
                     AsD3DX(PerspectiveFovLH(1.0f, 1.5f, 5, 5000)), 1e-5f, "perspective");
    ExpectMatrixNear(*D3DXMatrixOrthoLH(&expected, 300, 200, 1, 900), AsD3DX(OrthoLH(300, 200, 1, 900)), 1e-5f,
                     "orthographic");

    D3DXMATRIX a, b;
    D3DXMatrixRotationZ(&a, 0.5f);
    D3DXMatrixTranslation(&b, 4, 5, 6);
    // Vectors are rows here, so the left factor applies first: rotate, then translate.
    ExpectMatrixNear(*D3DXMatrixMultiply(&expected, &a, &b), AsD3DX(Multiply(RotationZ(0.5f), Translation(4, 5, 6))),
                     1e-5f, "product");

    // A camera's view is the inverse of its world matrix with the third row negated.
    const D3DXVECTOR3 eye(10, -40, 20), at(0, 0, 5), up(0, 0, 1);
    Matrix world = CameraWorldMatrix({10, -40, 20}, {0, 0, 5}, {0, 0, 1});
    // Elements 8 to 11 are the third row, which points from the target back to the eye, here along
    // (10, -40, 15). LookAtLH wants the axis towards the target.
    for (int i = 8; i < 12; ++i)
        world[i] = -world[i];
    D3DXMATRIX view;
    D3DXMatrixInverse(&view, nullptr, reinterpret_cast<const D3DXMATRIX*>(world.data()));
    D3DXMatrixLookAtLH(&expected, &eye, &at, &up);
    Matrix viewValues;
    std::memcpy(viewValues.data(), static_cast<const float*>(view), 64);
    ExpectMatrixNear(expected, AsD3DX(viewValues), 1e-5f, "camera view");
}

TEST(ScenePackWriter, AddressModeBits)
{
    // The values fit (u - 1) << 2 | (v - 1) << 4, with 2 added for the flag: (3, 3) gives 8 + 32 =
    // 40.
    EXPECT_EQ(0, AddressModes(1, 1));
    EXPECT_EQ(40, AddressModes(3, 3));
    EXPECT_EQ(2, AddressModes(1, 1, true));
    EXPECT_EQ(4 | 48, AddressModes(2, 4));
}

TEST(ScenePackWriter, WriteRefusesWhatAReaderRefuses)
{
    // A file left by an earlier run would make the FileExists checks below fail.
    std::remove("Refused.sss");
    struct TCase
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*mutate)(ScenePack::Scene&);
        const char* problems;
    };
    const TCase cases[] = {
        {"object metadata not JSON",
         [](ScenePack::Scene& s) { s.mutable_geomobject(1)->mutable_object()->set_metadata("{kind: wall}"); },
         "object \"Wall01\": metadata is not JSON\n"},
        {"material metadata with a comment",
         [](ScenePack::Scene& s) { s.mutable_material(0)->set_metadata("{\"a\": 1 /* one */}"); },
         "material \"Stone\": metadata is not JSON\n"},
        {"object metadata nested 65 deep",
         [](ScenePack::Scene& s) {
             // The brackets balance, so the depth is the only thing to object to.
             s.mutable_geomobject(1)->mutable_object()->set_metadata(std::string(65, '[') + std::string(65, ']'));
         },
         "object \"Wall01\": metadata is not JSON\n"},
        {"required field missing", [](ScenePack::Scene& s) { s.mutable_material(0)->clear_power(); },
         "required fields missing: material[0].power\n"},
        {"format check", [](ScenePack::Scene& s) { s.mutable_camera(0)->mutable_projectionmatrix()->clear_values(); },
         "camera \"Camera1_10\", projection: matrix of 0 values, not 16\n"},
    };
    for (const TCase& c : cases)
    {
        // A fresh pack for each case keeps the mutations apart, so each list holds one problem
        // only.
        Pack pack = PackFixture::SmallPack();
        c.mutate(pack.Message());
        std::vector<std::string> problems;
        EXPECT_FALSE(pack.Write("Refused.sss", &problems)) << c.what;
        EXPECT_EQ(c.problems, Join(problems)) << c.what;
        EXPECT_FALSE(FileExists("Refused.sss")) << c.what;
    }

    // A mesh past 16-bit indices is not even added.
    Pack pack;
    GeomObjectDesc huge(ObjectDesc("Huge", "", Identity()));
    MeshDesc mesh;
    // Indices 0 to 65535 would still fit 16 bits, but the limit is on the count: 65535 vertices
    // pass, with 65534 as the highest index.
    mesh.vertices.resize(65536);
    huge.AddStaticMesh(mesh);
    std::string error;
    EXPECT_FALSE(pack.AddGeomObject(huge, &error));
    EXPECT_EQ("object Huge: a mesh of 65536 vertices, more than 65535", error);
    EXPECT_EQ(0, pack.Message().geomobject_size());
    mesh.vertices.resize(65535);
    GeomObjectDesc largest(ObjectDesc("Largest", "", Identity()));
    largest.AddStaticMesh(mesh);
    EXPECT_TRUE(pack.AddGeomObject(largest, &error));
}

TEST(ScenePackWriter, ImageFilesAndMerge)
{
    {
        // The inner block closes the stream, so the bytes are on disk before the pack reads the
        // file.
        std::ofstream image("Image.bin", std::ios::binary);
        image << std::string("\x89PNG\0\1", 6);
    }
    Pack pack;
    std::string error;
    ASSERT_TRUE(pack.AddTextureImageFile("Tile.png", "Image.bin", &error)) << error;
    EXPECT_EQ(std::string("\x89PNG\0\1", 6), pack.Message().textureimage(0).data());
    EXPECT_FALSE(pack.AddTextureImageFile("Gone.png", "NoSuchImage.bin", &error));
    EXPECT_EQ("cannot open NoSuchImage.bin", error);
    std::remove("Image.bin");

    pack.Merge(PackFixture::SmallPack().Message());
    // One image from the file and one merged: the failed add of Gone.png left nothing behind, and
    // Merge appends after what is there.
    EXPECT_EQ(2, pack.Message().textureimage_size());
    EXPECT_EQ("Stone.bmp", pack.Message().textureimage(1).name());
    EXPECT_EQ(3, pack.Message().geomobject_size());
}
