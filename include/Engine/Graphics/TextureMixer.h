// Renders, every frame, a blend of two textures into a render-target texture, each
// with texture coordinates that scroll at their own speed. The water mixes its surface
// texture this way. The blend is made with the fixed-function stages: one of several
// techniques by mix mode and by what the device validates, with a two-pass fallback.
#pragma once

#include <Engine/Utils/LocalTimer.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstddef>
#include <vector>

struct DrawStateRow;

// The mixer is its own clock: speed 1, started at construction.
class TextureMixer : public CLocalTimer
{
public:
    // The layout of D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2.
    struct Vertex
    {
        float x, y, z, rhw;
        DWORD diffuse;
        DWORD specular;
        float u1, v1, u2, v2;
    };
    static const DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

    // No references are taken; texture 2 may be null. A null target leaves the mixer
    // without its quad until SetTarget.
    TextureMixer(IDirect3DTexture9* pTexture1, IDirect3DTexture9* pTexture2, IDirect3DTexture9* pTarget);

    // A target of the size in use keeps the quad and its scrolled coordinates; another
    // size builds the quad again with coordinates 0 … 1.
    void SetTarget(IDirect3DTexture9* pTarget);
    // Makes the next Render choose its technique again.
    void SetMode(unsigned mode);
    void SetMoveSpeed1(const D3DXVECTOR2& speed);
    void SetMoveSpeed2(const D3DXVECTOR2& speed);
    // S_OK after drawing, E_FAIL otherwise.
    HRESULT Render(IDirect3DDevice9* pDevice);
    // Coordinate set 1 (or 2) back to 0 … 1 plus the offset; scrolling goes on from there.
    void SetOffset1(float du, float dv);
    void SetOffset2(float du, float dv);
    // One pass in which texture 1's alpha chooses between the textures.
    bool ValidateTechnique3();
    void DrawTechnique3(IDirect3DDevice9* pDevice);
    // Texture 1 × texture 2 × 2 in one pass, drawn as technique 4 is validated.
    void DrawModulate2X(IDirect3DDevice9* pDevice);
    // The target at twice its size onto the current render target, its left edge at x 600.
    void DrawPreview(IDirect3DDevice9* pDevice);

    unsigned GetTechnique() const { return m_nTechnique; }
    bool NeedsValidation() const { return m_bNeedsValidation; }
    const std::vector<Vertex>& GetVertices() const { return m_Vertices; }

    // Fields after the clock, in declaration order.
    IDirect3DTexture9* m_pTexture1;
    IDirect3DTexture9* m_pTexture2;
    IDirect3DTexture9* m_pTarget;
    D3DVIEWPORT9 m_Viewport;
    std::vector<Vertex> m_Vertices;
    WORD m_nVertexCount;
    std::vector<WORD> m_Indices;
    WORD m_nIndexCount;
    float m_MoveSpeed1[2];
    float m_MoveSpeed2[2];
    BYTE m_nMixFactor;
    bool m_bNeedsValidation;
    unsigned m_nTechnique;
    unsigned m_nMixMode;

private:
    void BuildQuad(UINT width, UINT height);
    bool ChooseTechnique(IDirect3DDevice9* pDevice);
    // What Render sets around every technique: no culling, depth or fog, blending off.
    void ApplyTargetStates(IDirect3DDevice9* pDevice);
    // The passes of a technique: 1 draws both textures in one; 2, 4 and 5 draw texture 1
    // and then blend texture 2 over it (only one pass without texture 2).
    unsigned GetPassCount(unsigned technique) const;
    void ApplyPass(IDirect3DDevice9* pDevice, unsigned technique, unsigned pass);
    bool Validate(IDirect3DDevice9* pDevice, unsigned technique);
    void DrawTechnique(IDirect3DDevice9* pDevice);
    void DrawQuad(IDirect3DDevice9* pDevice, const Vertex* pVertices);
    // Texture 1 on stage 0 and, with texture 2, the rows that set stage 1 on it (and stage 2 off).
    void DrawOnePass(IDirect3DDevice9* pDevice, const DrawStateRow* pSecondStage, size_t count);
    void SetWrapAddressing(bool bWrapW);
    void SetFactor();
};
