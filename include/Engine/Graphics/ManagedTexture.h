// A texture described once and made on first use: render targets of the blur passes,
// the water and the wallpaper ask it for their Direct3D texture whenever they draw.
// Before a device reset it gives a default-pool texture back; the next use makes a
// new, empty one. Holders share it through CountedPtr.
#pragma once

#include <Engine/D3DApplication/DeviceObject.h>
#include <Engine/Utils/RefCounter.h>

#include <d3d9.h>

class CManagedTexture : public CDeviceObject, public RefCounter
{
public:
    // One level always; the third argument is not used.
    CManagedTexture(UINT width, UINT height, UINT reserved, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    ~CManagedTexture() override;

    // Made on the device-state cache's device when absent; null while making it fails
    // (every call tries again).
    IDirect3DTexture9* GetTexture();
    // The result of the last attempt to make the texture (0 before the first).
    HRESULT GetLastResult() const { return m_hrLastResult; }
    void OnLostDevice() override;

    UINT GetWidth() const { return m_nWidth; }
    UINT GetHeight() const { return m_nHeight; }
    D3DFORMAT GetFormat() const { return m_Format; }

    IDirect3DTexture9* m_pTexture = nullptr;
    UINT m_nWidth;
    UINT m_nHeight;
    UINT m_nLevels = 1;
    D3DFORMAT m_Format;
    DWORD m_dwUsage;
    D3DPOOL m_Pool;
    // A managed-pool texture survives device resets.
    bool m_bKeepOnLostDevice;
    HRESULT m_hrLastResult = 0;
};

typedef CountedPtr<CManagedTexture> CManagedTexturePtr;
