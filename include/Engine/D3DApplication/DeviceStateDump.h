// A debugging aid: the device state of one drawing pass written into a folder (render and
// texture-stage states read back from the device, the cached transforms, the bound
// textures as bitmaps, the material and the shaders). A mesh whose dump flag is set calls
// it for each pass, right before drawing.
#pragma once

#include <d3d9.h>

#include <string>

// Writes RenderStates.txt, TextureStageStates.txt, Matrices.txt, Texture_*.bmp,
// Material.txt and Shaders.txt into the folder (made when missing) for the device of the
// device-state cache. A file that cannot be written is skipped.
void DumpDeviceState(const std::string& folder);

// The texts of the dump: names of states and types, and their values. A value that its
// state's list does not name gives an empty text.
std::string GetRenderStateText(D3DRENDERSTATETYPE state);
std::string GetRenderStateValueText(D3DRENDERSTATETYPE state, DWORD value);
std::string GetTextureStageStateText(D3DTEXTURESTAGESTATETYPE type);
std::string GetTextureStageValueText(D3DTEXTURESTAGESTATETYPE type, DWORD value);
std::string GetSamplerStateText(D3DSAMPLERSTATETYPE type);
std::string GetSamplerValueText(D3DSAMPLERSTATETYPE type, DWORD value);
std::string GetTransformTypeText(D3DTRANSFORMSTATETYPE type);
