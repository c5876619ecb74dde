// The conversions from scene-pack messages that the scene's readers share: colours to
// Direct3D colour values, matrices to 4x4 float matrices, and the environment's ambient
// colour to a 32-bit A8R8G8B8 value.
#pragma once

#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/TexMap.h>

#include <d3d9.h>
#include <d3dx9math.h>

namespace ScenePack
{
class Color;
class Material;
class Matrix;
class Scene;
class TextureMap;
}

// r, g, b, a unchanged.
D3DCOLORVALUE ToColorValue(const ScenePack::Color& colour);
// Copies the values present, in order (_11, _12 ... _44), over the destination; values past
// the sixteenth are not read, and no values leave the destination as it was.
void ToMatrix(const ScenePack::Matrix& matrix, D3DXMATRIX& destination);
// 255 at or above 1, 0 at or below 0, else v x 255 + 0.5 truncated.
BYTE ToD3DColorByte(float value);
// A = 255 and R, G, B from the colour's r, g, b.
D3DCOLOR ToAmbientColor(const ScenePack::Color& colour);
// A texture map's address bits: U from bits 2-3 and V from bits 4-5, each plus 1 (1 wrap,
// 2 mirror, 3 clamp, 4 border); bit 1 asks a "Diffuse" map to merge the "Alpha" map after it.
void DecodeAddressModes(int addressModes, DWORD& addressU, DWORD& addressV, bool& mergeAlpha);
// A texture map message as map loading reads it: the fields copied, the names in order.
TextureMapRecord ToTextureMapRecord(const ScenePack::TextureMap& map);
// A material message as the material reads it: colours, flags, texture maps and metadata, with
// the presence of the optional fields.
MaterialRecord ToMaterialRecord(const ScenePack::Material& material);
// The pack's embedded texture files by name (the first of a name counts); the bytes stay
// in the pack, which must outlive the loading of its maps.
SceneTextureImages ToSceneTextureImages(const ScenePack::Scene& pack);
