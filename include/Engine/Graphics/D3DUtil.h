// Free-standing Direct3D 9 helpers of the framework: material and light records, a
// texture or vertex shader from a file, colour keys, cube-face views, a rotation from
// the mouse cursor, and the device cursor made from a Windows cursor or icon.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>
#include <windows.h>

// The icon's picture as the device's hardware cursor (A8R8G8B8, opaque where the mask
// is clear). S_OK when the device took it; E_FAIL when the icon cannot be read.
HRESULT SetDeviceCursor(IDirect3DDevice9* pDevice, HICON hIcon);
// Diffuse and ambient (r, g, b, a); specular, emissive and power 0.
void FillMaterial(D3DMATERIAL9& material, float r, float g, float b, float a);
// White diffuse with alpha 0 at (x, y, z), pointing along the normalised (x, y, z), range 1000.
void FillLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z);
// A managed texture of the file's size with a full mip chain, counted when it was made.
HRESULT LoadTextureFromFile(IDirect3DDevice9* pDevice, const char* fileName, IDirect3DTexture9** ppTexture,
                            D3DFORMAT format);
// Pixels of level 0 equal to the key (in A4R4G4B4, A1R5G5B5 or A8R8G8B8) become 0.
HRESULT ApplyColourKey(IDirect3DTexture9* pTexture, D3DCOLOR colour);
// Assembles the shader file and creates the shader. A relative name is found in the
// program's own folder, never in the current one.
HRESULT LoadVertexShaderFromFile(IDirect3DDevice9* pDevice, const char* fileName,
                                 IDirect3DVertexShader9** ppShader);
// The view from the origin along a cube face (D3DCUBEMAP_FACES); identity for another number.
D3DXMATRIX* CubeFaceViewMatrix(D3DXMATRIX* pOut, DWORD face);
// The rotation the cursor's place in the window's client area stands for: a sphere of
// the radius near the centre, a hyperbolic sheet outside.
D3DXQUATERNION CursorRotation(HWND hWnd, float radius);
