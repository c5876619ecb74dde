// The bright pass of the glow: one fixed-function draw through eight texture stages
// that keeps a pixel's colour where its channels, less a threshold held in a one-pixel
// texture, add up to more than 1.5, and gives black elsewhere.
#pragma once

#include <Engine/Graphics/ManagedTexture.h>

#include <d3d9.h>
#include <d3dx9math.h>

class CBrillianceSelector
{
public:
    // No references are taken on the device or the textures.
    CBrillianceSelector(IDirect3DDevice9* pDevice, IDirect3DTexture9* pSource, IDirect3DTexture9* pDestination);
    ~CBrillianceSelector();
    CBrillianceSelector(const CBrillianceSelector&) = delete;
    CBrillianceSelector& operator=(const CBrillianceSelector&) = delete;

    // The colour is added to the source in stage 0; the threshold texture takes
    // max(threshold − 0.5, 0) per channel.
    void SetColour(const D3DXCOLOR& colour, const D3DXVECTOR3& threshold);
    void SetTextures(IDirect3DTexture9* pSource, IDirect3DTexture9* pDestination);
    // Draws the selection of the source into the destination.
    HRESULT Render();
    // Whether the device validates the selection stages; asked once a process.
    static bool IsAvailable();

    void SetupStages(IDirect3DTexture9* pSource, IDirect3DTexture9* pThreshold);
    void Draw(int left, int top, int right, int bottom);
    bool IsValid() const { return m_bValid; }
    CManagedTexture* GetThresholdTexture() const { return m_pThreshold.get(); }

    // Fields in declaration order.
    bool m_bValid;
    IDirect3DDevice9* m_pDevice;
    IDirect3DTexture9* m_pSource;
    IDirect3DTexture9* m_pDestination;
    IDirect3DSurface9* m_pSavedDepth;
    IDirect3DSurface9* m_pSavedTarget;
    D3DXCOLOR m_Colour;
    CManagedTexturePtr m_pThreshold;

private:
    static void ApplyStages(IDirect3DDevice9* pDevice, IDirect3DTexture9* pSource, IDirect3DTexture9* pThreshold);
};
