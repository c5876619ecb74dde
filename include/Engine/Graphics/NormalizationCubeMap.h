// The process-wide cube texture of packed unit vectors that effects read through the engine
// variable "NormalizationCubeMap": the texel in direction d holds normalize(d) * 0.5 + 0.5 as
// X8R8G8B8. Made on first use in the managed pool and kept for the rest of the run.
#pragma once

#include <d3d9.h>

// Creates and fills the texture when it does not exist yet; after one failure (logged) nothing
// is tried again. True when the texture exists afterwards.
bool CreateNormalizationCubeMap();
// Null before creation.
IDirect3DCubeTexture9* GetNormalizationCubeMap();
// Writes the six faces; true on success and when there is no texture.
bool FillNormalizationCubeMap();
// Whether creation or filling failed.
bool HasNormalizationCubeMapFailed();
// Gives the texture back and forgets a failure (device shut-down and tests).
void ReleaseNormalizationCubeMap();
