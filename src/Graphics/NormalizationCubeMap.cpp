/*
 * Builds one cube map, 256 texels to an edge, whose texels hold their own unit direction packed as
 * a colour, so a lookup by an unnormalized vector gives its normalized form. Creation makes the
 * managed texture and then calls the fill function, which can also be run again alone on an
 * existing cube. The texture pointer and the failure flag are file-wide state; a failure blocks
 * further creation until the release function resets both.
 */
#include <Engine/Graphics/NormalizationCubeMap.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/LogFile.h>

#include <d3dx9math.h>
#include <dxerr9.h>

namespace
{
const UINT EDGE = 256;

IDirect3DCubeTexture9* s_pCube = nullptr;
bool s_bFailed = false;

// Maps -1..1 to 0..255, rounded to the nearest: a component of 0 becomes 0.5, then 127.5 + 0.5, so
// 128.
DWORD ToByte(float component)
{
    const float scaled = 0.5f * component + 0.5f;
    if (scaled >= 1.0f)
        return 255;
    if (scaled <= 0.0f)
        return 0;
    return static_cast<DWORD>(scaled * 255.0f + 0.5f);
}

// The direction of texel (x, y) of a face, from the texel's left and top edge.
D3DXVECTOR3 FaceDirection(D3DCUBEMAP_FACES face, UINT x, UINT y)
{
    // For x = 0, 128 and 255, u is -1, 0 and about 0.992.
    const float u = 2.0f * x / EDGE - 1.0f;
    const float v = 2.0f * y / EDGE - 1.0f;
    switch (face)
    {
    case D3DCUBEMAP_FACE_POSITIVE_X:
        return D3DXVECTOR3(1.0f, -v, -u);
    case D3DCUBEMAP_FACE_NEGATIVE_X:
        return D3DXVECTOR3(-1.0f, -v, u);
    case D3DCUBEMAP_FACE_POSITIVE_Y:
        return D3DXVECTOR3(u, 1.0f, v);
    case D3DCUBEMAP_FACE_NEGATIVE_Y:
        return D3DXVECTOR3(u, -1.0f, -v);
    case D3DCUBEMAP_FACE_POSITIVE_Z:
        return D3DXVECTOR3(u, -v, 1.0f);
    default:
        return D3DXVECTOR3(-u, -v, -1.0f);
    }
}
}

bool CreateNormalizationCubeMap()
{
    // Tested before the pointer: after a failed fill the cube still exists, yet creation must go
    // on returning false.
    if (s_bFailed)
        return false;
    if (s_pCube)
        return true;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    const HRESULT hr = cache.CreateCubeTexture(EDGE, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &s_pCube, nullptr);
    if (FAILED(hr) || !s_pCube)
    {
        LogPrintf(g_Log, "Failed to create normalization cube map: %s\n", DXGetErrorString9A(hr));
        s_pCube = nullptr;
        s_bFailed = true;
        return false;
    }
    if (!FillNormalizationCubeMap())
        s_bFailed = true;
    return !s_bFailed;
}

IDirect3DCubeTexture9* GetNormalizationCubeMap()
{
    return s_pCube;
}

bool FillNormalizationCubeMap()
{
    if (!s_pCube)
        return true;
    for (int f = 0; f < 6; ++f)
    {
        const D3DCUBEMAP_FACES face = static_cast<D3DCUBEMAP_FACES>(f);
        IDirect3DSurface9* pSurface = nullptr;
        HRESULT hr = s_pCube->GetCubeMapSurface(face, 0, &pSurface);
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(hr))
            hr = pSurface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "Failed to lock face %d of the normalization cube map: %s\n", f, DXGetErrorString9A(hr));
            // The surface is set when only the lock failed; its reference has to be given back on
            // this path too.
            if (pSurface)
                pSurface->Release();
            return false;
        }
        for (UINT y = 0; y < EDGE; ++y)
        {
            // Rows are stepped by the pitch in bytes, which may exceed 256 * 4.
            DWORD* pRow = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < EDGE; ++x)
            {
                D3DXVECTOR3 direction = FaceDirection(face, x, y);
                D3DXVec3Normalize(&direction, &direction);
                pRow[x] = (ToByte(direction.x) << 16) | (ToByte(direction.y) << 8) | ToByte(direction.z);
            }
        }
        pSurface->UnlockRect();
        pSurface->Release();
    }
    return true;
}

bool HasNormalizationCubeMapFailed()
{
    return s_bFailed;
}

void ReleaseNormalizationCubeMap()
{
    if (s_pCube)
        s_pCube->Release();
    s_pCube = nullptr;
    s_bFailed = false;
}
