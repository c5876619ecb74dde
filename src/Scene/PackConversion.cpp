/*
 * Turns the protobuf messages of a scene pack into plain records and Direct3D values.
 * ToMaterialRecord converts a whole material and calls ToColorValue and ToTextureMapRecord for its
 * parts; the other functions work on their own. Material records are copies, whereas texture
 * images only point into the pack's memory.
 */
#include <Engine/Scene/PackConversion.h>

#include <Engine/Scene/Scene.pb.h>

#include <algorithm>

D3DCOLORVALUE ToColorValue(const ScenePack::Color& colour)
{
    D3DCOLORVALUE value;
    value.r = colour.r();
    value.g = colour.g();
    value.b = colour.b();
    value.a = colour.a();
    return value;
}

void ToMatrix(const ScenePack::Matrix& matrix, D3DXMATRIX& destination)
{
    float* pValues = static_cast<float*>(destination);
    // Values past the sixteenth are ignored. With fewer, the rest of the destination keeps what it
    // held, so the caller has to initialise it.
    const int count = std::min(matrix.values_size(), 16);
    for (int i = 0; i < count; ++i)
        pValues[i] = matrix.values(i);
}

BYTE ToD3DColorByte(float value)
{
    if (value >= 1)
        return 255;
    // Also NaN: a channel the data cannot say becomes 0.
    if (!(value > 0))
        return 0;
    // Adding 0.5 rounds to the nearest step: an input of 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<BYTE>(value * 255 + 0.5f);
}

D3DCOLOR ToAmbientColor(const ScenePack::Color& colour)
{
    return D3DCOLOR_ARGB(255, ToD3DColorByte(colour.r()), ToD3DColorByte(colour.g()), ToD3DColorByte(colour.b()));
}

void DecodeAddressModes(int addressModes, DWORD& addressU, DWORD& addressV, bool& mergeAlpha)
{
    // Two-bit fields plus 1 land on Direct3D's address modes 1 (wrap) to 4 (border). For 38,
    // binary 100110, U is 2 (mirror), V is 3 (clamp) and mergeAlpha is true.
    addressU = ((addressModes >> 2) & 3) + 1;
    addressV = ((addressModes >> 4) & 3) + 1;
    mergeAlpha = (addressModes & 2) != 0;
}

TextureMapRecord ToTextureMapRecord(const ScenePack::TextureMap& map)
{
    TextureMapRecord record;
    record.typeName = map.typename_();
    record.addressModes = map.addressmodes();
    record.texCoordChannel = map.texcoordchannel();
    record.width = map.width();
    record.height = map.height();
    record.textures.assign(map.texture().begin(), map.texture().end());
    return record;
}

MaterialRecord ToMaterialRecord(const ScenePack::Material& material)
{
    MaterialRecord record;
    record.name = material.name();
    record.diffuse = ToColorValue(material.diffuse());
    record.ambient = ToColorValue(material.ambient());
    record.specular = ToColorValue(material.specular());
    record.emissive = ToColorValue(material.emissive());
    record.power = material.power();
    // The has flags keep a field that the pack left out apart from one that was set to its
    // default.
    record.hasTwoSided = material.has_twosided();
    record.twoSided = material.twosided();
    record.hasAlphaRef = material.has_alpharef();
    record.alphaRef = material.alpharef();
    for (const ScenePack::TextureMap& map : material.texturemap())
        record.textureMaps.push_back(ToTextureMapRecord(map));
    record.hasMetadata = material.has_metadata();
    record.metadata = material.metadata();
    return record;
}

SceneTextureImages ToSceneTextureImages(const ScenePack::Scene& pack)
{
    SceneTextureImages images;
    for (const ScenePack::TextureImage& image : pack.textureimage())
    {
        TextureBytes bytes;
        // This pointer is borrowed: the pack must stay alive and unchanged for as long as the
        // images are used.
        bytes.pData = image.data().data();
        bytes.nLength = static_cast<UINT>(image.data().size());
        images.emplace(image.name(), bytes);
    }
    return images;
}
