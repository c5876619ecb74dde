// A full-screen glow with the fixed-function pipeline: Begin redirects drawing into a
// scene texture; Render scales the scene down to 512 × 512, optionally keeps only its
// brilliant pixels, smears it with shifted additive copies (horizontally, then
// vertically), and draws scene and glow onto the render target that Begin found.
#pragma once

#include <Engine/Graphics/BrillianceSelector.h>
#include <Engine/Graphics/ManagedTexture.h>

#include <d3d9.h>
#include <d3dx9math.h>

class CBrillianceBlur
{
public:
    // A size of 0 gives the scene texture the render target's size. Additive adds scene
    // and glow to what the target holds; otherwise the scene is copied and the glow
    // blended over it.
    CBrillianceBlur(IDirect3DDevice9* pDevice, bool bAdditive, bool bUseSelector, unsigned size);
    ~CBrillianceBlur();
    CBrillianceBlur(const CBrillianceBlur&) = delete;
    CBrillianceBlur& operator=(const CBrillianceBlur&) = delete;

    HRESULT Begin();
    // The four floats are the vertex colour of the blur passes.
    HRESULT Render(float r, float g, float b, float a);
    // Ignored while not valid; steps of 0 or less become 1.
    void SetParams(int startAlpha, int endAlpha, int steps, int step, int finalAlpha);
    void SetSelectorColour(const D3DXCOLOR& colour, const D3DXVECTOR3& threshold);
    IDirect3DTexture9* GetSceneTexture();
    IDirect3DTexture9* GetResultTexture();
    bool IsValid() const { return m_bValid; }
    CBrillianceSelector* GetSelector() const { return m_pSelector; }
    D3DFORMAT GetGlowFormat() const { return m_pGlowTexture ? m_pGlowTexture->GetFormat() : D3DFMT_UNKNOWN; }

    // The alpha of each copy of one pass, outermost first: steps copies on each side
    // (alpha, offset) and then the unshifted copy at the end alpha.
    int GetPassAlpha(int n) const;

    // Fields in declaration order.
    bool m_bAdditive;
    bool m_bUseSelector;
    D3DSURFACE_DESC m_TargetDesc;
    CManagedTexturePtr m_pSceneTexture;
    CManagedTexturePtr m_pSelectionSource;
    CManagedTexturePtr m_pSelectionResult;
    CBrillianceSelector* m_pSelector;
    CManagedTexturePtr m_pHorizontalTexture;
    CManagedTexturePtr m_pGlowTexture;
    IDirect3DSurface9* m_pSavedTarget;
    IDirect3DSurface9* m_pSavedDepth;
    IDirect3DDevice9* m_pDevice;
    D3DVIEWPORT9 m_SavedViewport;
    D3DVIEWPORT9 m_GlowViewport;
    int m_nStartAlpha;
    int m_nEndAlpha;
    int m_nSteps;
    int m_nFinalAlpha;
    int m_nStep;
    bool m_bValid;

private:
    // Level 0 of the texture as render target 0 without depth (with the viewport when one
    // is given), cleared to black.
    HRESULT SetTarget(CManagedTexture* pTexture, unsigned line, const D3DVIEWPORT9* pViewport);
    void DrawPass(IDirect3DTexture9* pInput, bool bVertical, D3DCOLOR colour);
};
