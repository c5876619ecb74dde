/*
 * Checks how scene pack messages become plain colours, matrices and records. The tests build small
 * protobuf messages in memory, convert them and compare the results with values worked out by
 * hand; address modes are decoded from a plain int. No device or pack file is needed, and the
 * tests share no state. The cases lean towards the edges: NaN, channels out of range, short and
 * long matrices, absent optional fields and duplicate image names.
 */
#include <Engine/Scene/PackConversion.h>

#include <Engine/Scene/Scene.pb.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
ScenePack::Color Colour(float r, float g, float b, float a)
{
    ScenePack::Color colour;
    colour.set_r(r), colour.set_g(g), colour.set_b(b), colour.set_a(a);
    return colour;
}
}

TEST(PackConversion, AmbientColourChannelsAreClampedAndRounded)
{
    // A channel is clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 0x80, 0.25
    // gives 63.75 and so 0x40, 0.002 gives 0.51 and so 1. NaN becomes 0. The alpha byte is FF
    // whatever the message holds, even 7.
    const struct
    {
        ScenePack::Color colour;
        D3DCOLOR expected;
    } cases[] = {
        {Colour(255, 255, 255, 0), 0xFFFFFFFF},
        {Colour(255, 255, 255, 0.3f), 0xFFFFFFFF},
        {Colour(0.5f, 0, 1, 0), 0xFF8000FF},
        {Colour(-1, 2, 0.25f, 7), 0xFF00FF40},
        {Colour(NAN, 0.999f, 0.002f, 0), 0xFF00FF01},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ToAmbientColor(c.colour)) << std::hex << c.expected;
}

TEST(PackConversion, ColoursAndMatricesAreCopied)
{
    // Unlike the ambient colour, these floats are not clamped: 2 and -3 come through as they are.
    const D3DCOLORVALUE value = ToColorValue(Colour(0.1f, 2, -3, 0));
    EXPECT_FLOAT_EQ(0.1f, value.r);
    EXPECT_FLOAT_EQ(2, value.g);
    EXPECT_FLOAT_EQ(-3, value.b);
    EXPECT_FLOAT_EQ(0, value.a);

    D3DXMATRIX destination;
    for (int i = 0; i < 16; ++i)
        static_cast<float*>(destination)[i] = -1;
    ScenePack::Matrix matrix;
    // A matrix without values leaves the destination alone, which the fill of -1 makes visible.
    ToMatrix(matrix, destination);
    EXPECT_EQ(-1, destination._11);
    for (int i = 0; i < 12; ++i)
        matrix.add_values(float(i));
    // Twelve values fill the first three rows; the fourth keeps its -1.
    ToMatrix(matrix, destination);
    EXPECT_EQ(0, destination._11);
    EXPECT_EQ(11, destination._34);
    EXPECT_EQ(-1, destination._41);
    // The list now holds 20 values. The first 16 are taken, so _44 is 15 and the values 16 to 19
    // are dropped.
    for (int i = 12; i < 20; ++i)
        matrix.add_values(float(i));
    ToMatrix(matrix, destination);
    EXPECT_EQ(12, destination._41);
    EXPECT_EQ(15, destination._44);
}

TEST(PackConversion, AddressModes)
{
    // Bits 4 and 8 select u, bits 16 and 32 select v: 40 is 8 + 32, clamp for both. Bit 2 sets
    // merge; bits 1 and 64 change nothing here.
    const struct
    {
        int bits;
        DWORD u, v;
        bool merge;
    } cases[] = {
        {0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, false},
        {40, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false},
        {2, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, true},
        {4 | 48 | 1 | 64, D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER, false},
    };
    for (const auto& c : cases)
    {
        DWORD u = 0, v = 0;
        // Starts as the opposite of the expected value, so a decoder that leaves merge unwritten
        // fails.
        bool merge = !c.merge;
        DecodeAddressModes(c.bits, u, v, merge);
        EXPECT_EQ(c.u, u) << c.bits;
        EXPECT_EQ(c.v, v) << c.bits;
        EXPECT_EQ(c.merge, merge) << c.bits;
    }
}

TEST(PackConversion, MaterialRecordsKeepWhichOptionalFieldsArePresent)
{
    ScenePack::Material material;
    material.set_name("Stone01");
    material.mutable_diffuse()->set_r(0.5f);
    material.mutable_specular()->set_a(0.25f);
    material.set_power(12);
    material.set_twosided(true);
    material.add_texturemap()->set_typename_("Diffuse");
    material.add_texturemap()->set_typename_("Light");
    MaterialRecord record = ToMaterialRecord(material);
    EXPECT_EQ("Stone01", record.name);
    EXPECT_EQ(0.5f, record.diffuse.r);
    EXPECT_EQ(0.25f, record.specular.a);
    EXPECT_EQ(12.0f, record.power);
    EXPECT_TRUE(record.hasTwoSided && record.twoSided);
    // The flags tell an absent field from one stored with its default value, which the value alone
    // cannot do.
    EXPECT_FALSE(record.hasAlphaRef);
    EXPECT_FALSE(record.hasMetadata);
    ASSERT_EQ(2u, record.textureMaps.size());
    EXPECT_EQ("Light", record.textureMaps[1].typeName);

    material.set_alpharef(100);
    material.set_metadata("{}");
    record = ToMaterialRecord(material);
    EXPECT_TRUE(record.hasAlphaRef);
    EXPECT_EQ(100, record.alphaRef);
    EXPECT_TRUE(record.hasMetadata);
    EXPECT_EQ("{}", record.metadata);
}

TEST(PackConversion, TextureMapsAndImagesAsMapLoadingReadsThem)
{
    ScenePack::TextureMap map;
    map.set_typename_("DiffuseAlpha");
    map.set_addressmodes(0x25);
    map.set_texcoordchannel(2);
    map.set_width(512);
    map.set_height(256);
    map.add_texture("fire01.png");
    map.add_texture("fire02.png");
    const TextureMapRecord record = ToTextureMapRecord(map);
    EXPECT_EQ("DiffuseAlpha", record.typeName);
    EXPECT_EQ(0x25, record.addressModes);
    EXPECT_EQ(2, record.texCoordChannel);
    EXPECT_EQ(512, record.width);
    EXPECT_EQ(256, record.height);
    EXPECT_EQ((std::vector<std::string>{"fire01.png", "fire02.png"}), record.textures);

    ScenePack::Scene pack;
    ScenePack::TextureImage* pImage = pack.add_textureimage();
    pImage->set_name("fire01.png");
    // The explicit length keeps the zero byte and the one after it; a plain C string would end at
    // four bytes.
    pImage->set_data(std::string("\x89PNG\0\1", 6));
    ScenePack::TextureImage* pSecond = pack.add_textureimage();
    pSecond->set_name("fire01.png");
    pSecond->set_data("later");
    const SceneTextureImages images = ToSceneTextureImages(pack);
    // Two images share a name and the first one wins. The entry points into the pack's own string,
    // so the pack must outlive the map and stay unchanged.
    ASSERT_EQ(1u, images.size());
    const TextureBytes& bytes = images.at("fire01.png");
    EXPECT_EQ(pack.textureimage(0).data().data(), bytes.pData) << "the bytes stay in the pack";
    EXPECT_EQ(6u, bytes.nLength);
}
