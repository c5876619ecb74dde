/*
 * Creates a Direct3D texture on first use and releases it when the device is lost, unless it lives
 * in the managed pool, which Direct3D restores itself.
 */
#include <Engine/Graphics/ManagedTexture.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

CManagedTexture::CManagedTexture(UINT width, UINT height, UINT, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : m_nWidth(width), m_nHeight(height), m_Format(format), m_dwUsage(usage), m_Pool(pool),
      m_bKeepOnLostDevice(pool == D3DPOOL_MANAGED)
{
}

CManagedTexture::~CManagedTexture()
{
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
}

IDirect3DTexture9* CManagedTexture::GetTexture()
{
    // A failed creation leaves the pointer null, so the next call tries again; m_hrLastResult
    // keeps the reason.
    if (!m_pTexture)
    {
        IDirect3DDevice9* pDevice = CDeviceStateManager::Instance().GetDevice();
        m_hrLastResult = pDevice ? pDevice->CreateTexture(m_nWidth, m_nHeight, m_nLevels, m_dwUsage, m_Format,
                                                          m_Pool, &m_pTexture, nullptr)
                                 : D3DERR_INVALIDCALL;
        if (FAILED(m_hrLastResult))
            m_pTexture = nullptr;
    }
    return m_pTexture;
}

void CManagedTexture::OnLostDevice()
{
    if (!m_bKeepOnLostDevice && m_pTexture)
    {
        m_pTexture->Release();
        // The null pointer makes the next GetTexture create the texture anew, without its former
        // contents.
        m_pTexture = nullptr;
    }
}
