// Direct3D chores shared by the framework and the graphics code: texture quads, the
// gamma ramp, the DirectX stopwatch, textures from the virtual file system, traces and
// error texts, registry, string and fog helpers; state goes through GraphicsServices.h.
#pragma once

#include <d3d9.h>
#include <d3dx9tex.h>
#include <windows.h>

// Draws the texture (or none) into the rectangle as two pre-transformed triangles,
// inside a save level of the state cache. Source blend D3DBLEND_DESTCOLOR with
// destination D3DBLEND_SRCCOLOR selects modulate-twice: transparent texels give a
// neutral half grey. The texture, FVF and shaders stay set afterwards.
void DrawTextureQuad(IDirect3DDevice9* pDevice, const RECT& rect,
                     IDirect3DBaseTexture9* pTexture, BYTE alpha, D3DBLEND srcBlend,
                     D3DBLEND destBlend, bool bAlphaBlend, D3DCOLOR color);
// DrawTextureQuad with source alpha over one (additive) or over inverse source alpha.
void DrawTextureQuadSimple(IDirect3DDevice9* pDevice, const RECT& rect,
                           IDirect3DBaseTexture9* pTexture, BYTE alpha, bool bAdditive,
                           bool bAlphaBlend, D3DCOLOR color);

namespace DXUtil
{
// Draws the texture over (0, 0)-(width, height) through two pooled buffers named
// "DXUtil::DrwaRect", made on first use. Nothing without a device or buffers.
void DrwaRect(IDirect3DDevice9* pDevice, UINT width, UINT height,
              IDirect3DBaseTexture9* pTexture);
// A cube texture from a file of the root storage; null when missing or unreadable.
IDirect3DCubeTexture9* LoadCubeTexture(const char* name);
}

// A curve of ApplyGammaRamp: a 16-bit ramp entry and the parameter give the new entry.
using GammaCurve = int (*)(WORD entry, double parameter);
// entry × factor, truncated.
int GammaScale(WORD entry, double factor);
// 65535 × (entry / 65535)^(1 / gamma), truncated.
int GammaPower(WORD entry, double gamma);
// Sets swap chain 0's gamma ramp to the curve over the ramp read at the first call
// (whose entries keep only their low byte, moved up: the usual ramp i × 257 reads
// as i × 256). Entries 0 and 1 of each channel stay; results are clamped to 16 bits.
void ApplyGammaRamp(IDirect3DDevice9* pDevice, GammaCurve curve, double parameter);

// The process-wide stopwatch. The application time runs from the first start and
// stands still between a stop and the next start. Other commands return -1.
enum DxTimerCommand
{
    DXTIMER_START = 1,
    DXTIMER_STOP = 2,
    DXTIMER_GETAPPTIME = 5,
};
float DxTimer(int command);

// A texture from a file of the root storage, made 512 × 256 with one level in the
// file's format (the information block is filled); null when missing or unreadable.
IDirect3DTexture9* CreateTextureFromStorage(const char* name, D3DXIMAGE_INFO* pInfo);
// The texture of "Bump.dds" from the root storage, or null.
IDirect3DTexture9* CreateBumpTexture();

// Writes "file(line): message" and, for a failure code, "(hr=xxxxxxxx)" to the
// debugger output; returns hr.
HRESULT DXTrace(const char* file, DWORD line, HRESULT hr, const char* message);
// The symbolic name of a DirectX or COM result code, such as "D3DERR_DEVICELOST".
const char* GetDirectXErrorText(HRESULT hr);

// The description of render target 0; false when there is none.
bool GetRenderTargetDesc(IDirect3DDevice9* pDevice, D3DSURFACE_DESC& desc);

struct FogParameters
{
    D3DCOLOR color;
    D3DFOGMODE mode;
    DWORD bRangeFog;
    float fDensity;
    float fStart;
    float fEnd;
};
// Pixel (table) fog and vertex fog through the state cache.
void ApplyTableFog(const FogParameters& fog);
void ApplyVertexFog(const FogParameters& fog);

// The processor's time-stamp counter. A processor that faults on rdtsc gives false
// (and ReadTimeStampCounter gives all bits set) instead of ending the process.
bool TryReadTimeStampCounter(unsigned long long& value);
unsigned long long ReadTimeStampCounter();

// Registry values of an open key. Readers put the default in place when the value
// cannot be read and return S_OK; writers return E_FAIL on failure, else S_OK.
HRESULT RegReadString(HKEY hKey, const char* name, char* destination, DWORD destinationBytes,
                      const char* defaultText);
HRESULT RegWriteString(HKEY hKey, const char* name, const char* text);
HRESULT RegReadInt(HKEY hKey, const char* name, DWORD& value, DWORD defaultValue);
HRESULT RegWriteInt(HKEY hKey, const char* name, DWORD value);
HRESULT RegReadBool(HKEY hKey, const char* name, BOOL& value, BOOL defaultValue);
HRESULT RegWriteBool(HKEY hKey, const char* name, BOOL value);
HRESULT RegReadGuid(HKEY hKey, const char* name, GUID& value, const GUID& defaultValue);
HRESULT RegWriteGuid(HKEY hKey, const char* name, const GUID& value);

// Copies and code-page conversions into a buffer of count characters; -1 means the
// source's length plus one. At most count - 1 characters are written and the
// terminator goes to count - 1. Nothing happens for a null pointer or a count of 0.
void AnsiToWide(WCHAR* destination, const char* source, int count);
void WideToAnsi(char* destination, const WCHAR* source, int count);
void CopyString(char* destination, const char* source, int count);
