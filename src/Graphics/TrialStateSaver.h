// Technique choices apply passes to try or prime them, and can happen in the middle of someone
// else's draw (a depth pass that draws a mesh without its material after binding shaders of its
// own): this puts back what the cache's save levels do not.
#pragma once

#include <Engine/D3DApplication/DeviceStateManager.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstddef>

// What passes applied on trial change beyond the cache's save levels (shaders, declaration,
// constants, textures, transforms): a device state block of everything, and the cache's own
// copies of the transforms. Restore puts them back (also at the end when asked for); it can be
// called more than once.
class CTrialStateSaver
{
public:
    explicit CTrialStateSaver(CDeviceStateManager& cache, bool bRestoreAtEnd = false)
        : m_Cache(cache), m_bRestoreAtEnd(bRestoreAtEnd)
    {
        if (IDirect3DDevice9* pDevice = cache.GetDevice())
            if (FAILED(pDevice->CreateStateBlock(D3DSBT_ALL, &m_pBlock)))
                m_pBlock = nullptr;
        for (size_t i = 0; i < TRANSFORM_COUNT; ++i)
            m_Transforms[i] = cache.GetTransformSlot(TRANSFORMS[i]);
    }
    ~CTrialStateSaver()
    {
        if (m_bRestoreAtEnd)
            Restore();
        if (m_pBlock)
            m_pBlock->Release();
    }
    CTrialStateSaver(const CTrialStateSaver&) = delete;
    CTrialStateSaver& operator=(const CTrialStateSaver&) = delete;

    void Restore()
    {
        if (m_pBlock)
            m_pBlock->Apply();
        // In reverse, so that types sharing a slot end with the value saved first.
        for (size_t i = TRANSFORM_COUNT; i-- > 0;)
            m_Cache.GetTransformSlot(TRANSFORMS[i]) = m_Transforms[i];
    }

private:
    static constexpr size_t TRANSFORM_COUNT = 11;
    static constexpr D3DTRANSFORMSTATETYPE TRANSFORMS[TRANSFORM_COUNT] = {
        D3DTS_WORLD,    D3DTS_VIEW,     D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE1, D3DTS_TEXTURE2,
        D3DTS_TEXTURE3, D3DTS_TEXTURE4, D3DTS_TEXTURE5,   D3DTS_TEXTURE6, D3DTS_TEXTURE7};
    CDeviceStateManager& m_Cache;
    bool m_bRestoreAtEnd;
    IDirect3DStateBlock9* m_pBlock = nullptr;
    D3DXMATRIX m_Transforms[TRANSFORM_COUNT];
};
