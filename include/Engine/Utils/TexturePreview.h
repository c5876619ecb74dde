// An on-screen look at an intermediate texture (a water pass, a shadow map),
// switched on and placed by tuning variables: <prefix>.Enable, .X, .Y, .Width,
// .Height and .Alpha. Called once a frame inside the scene by the texture's owner.
#pragma once

#include <d3d9.h>

#include <string>

class TuningControl;

// Nothing is drawn while <prefix>.Enable is 0 (it is created with 0 when missing);
// then the texture is drawn alpha-blended at (X, Y) with the size Width × Height,
// whose variables are created with 200, 10, 300, 300 and Alpha 255 when missing.
// The prefix may end with "." or not.
void DrawTexturePreview(TuningControl& tuning, IDirect3DTexture9* pTexture, const std::string& prefix);
