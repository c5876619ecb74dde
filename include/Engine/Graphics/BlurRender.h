// Monte-Carlo blur of one texture: every pass draws the source several times, shifted
// by Gaussian random offsets and added with equal weights, ping-ponging between two
// render textures so that each pass blurs the one before. The water's reflection and
// the projection shadows ask it each frame for their blurred picture. A level's kernel
// is drawn in fewer passes of more taps where the device sums more taps in one draw.
#pragma once

#include <Engine/Graphics/ManagedTexture.h>

#include <d3d9.h>

#include <utility>
#include <vector>

class CRandomBlur
{
public:
    // A non-zero height and width override the source's size. Every constructor draws
    // the process-wide table of random offsets again.
    CRandomBlur(IDirect3DDevice9* pDevice, IDirect3DTexture9* pSource, int height, int width, bool bUseWeightFactor);
    CRandomBlur(IDirect3DDevice9* pDevice, IDirect3DTexture9* pSource, int size, bool bUseWeightFactor);
    ~CRandomBlur();
    CRandomBlur(const CRandomBlur&) = delete;
    CRandomBlur& operator=(const CRandomBlur&) = delete;

    // Level 0 or below is off; up to the threshold passes and taps grow with the level,
    // above it the radius does.
    void SetLevel(int level);
    // Negative counts become 0. These passes and taps are drawn as they are given.
    void SetParams(int passes, int taps, float radius);
    void SetSource(IDirect3DTexture9* pSource) { m_pSource = pSource; }
    void SetWeightFactor(float factor) { m_fWeightFactor = factor; }
    bool IsValid() const { return m_bValid; }
    // Marks the last result out of date (every Render draws all its passes anyway).
    void Invalidate() { m_bResultCurrent = false; }
    bool IsResultCurrent() const { return m_bResultCurrent; }

    // The blurred texture; the source itself while the blur is off; null when the blur
    // is not valid or a pass failed. Render target, depth surface and viewport stay.
    IDirect3DTexture9* Render();

    int GetPasses() const { return m_nPasses; }
    int GetTaps() const { return m_nTaps; }
    float GetRadius() const { return m_fRadius; }

    // What Render draws. From the threshold level on, a level's passes of taps are drawn as
    // fewer passes of as many taps as one draw sums (at most 8): the same tap count or
    // fewer, with the radius that gives the kernel the same spread (KernelSpread). Otherwise,
    // and for SetParams, the passes, taps and radius themselves.
    struct DrawPlan
    {
        int passes;
        int taps;
        float radius;
    };
    DrawPlan GetDrawPlan() const;
    // The spread of a kernel in texels squared, both axes summed: for every tap its offset from
    // its pass's centre squared plus its bilinear footprint's own variance f (1 - f), averaged
    // over the pass's taps and added over the passes (a chain of passes adds their spreads).
    double KernelSpread(int passes, int taps, float radius) const;

    // A rectangle of texture coordinates, 0 to 1 across the texture, the right and bottom edges
    // excluded; empty when right <= left or bottom <= top.
    struct UvRect
    {
        float left, top, right, bottom;
    };
    // Only this part of the result is read from the next Render on (null: all of it): every pass
    // draws only what the passes after it read, the rest of its target is left as it was. An
    // empty rectangle draws nothing, and Render gives the last result.
    void SetUsedRect(const UvRect* pRect);
    // The part of the source that Render reads to make the used part: it widened by the reach
    // of every pass's taps.
    UvRect GetReadRect() const;
    int GetTextureStages() const { return m_nTextureStages; }
    CManagedTexture* GetTarget(int index) const { return m_Targets[index].get(); }

    // The process-wide table of offsets (x, y): 10000 pairs.
    static const std::vector<std::pair<float, float>>& GetSampleTable();
    static const int SAMPLE_COUNT = 10000;

    // One pass of the passes, taps and radius themselves (Render draws its plan's).
    HRESULT RenderPass(IDirect3DTexture9* pSource, CManagedTexture* pTarget, int pass);
    HRESULT DrawTap(float weight, const float offset[2], IDirect3DTexture9* pSource);
    HRESULT DrawTaps(int firstTap, int count, int pass, IDirect3DTexture9* pSource, float weight);
    HRESULT RestoreRenderTarget();
    // D3DFVF_XYZRHW with that many texture-coordinate sets (0 to 8).
    static DWORD GetTextureFVF(int count);

    // Fields in declaration order.
    int m_Quad[4];
    bool m_bValid;
    int m_nPasses;
    int m_nTaps;
    float m_fRadius;
    IDirect3DDevice9* m_pDevice;
    IDirect3DTexture9* m_pSource;
    std::vector<CManagedTexturePtr> m_Targets;
    IDirect3DSurface9* m_pSavedDepth;
    IDirect3DSurface9* m_pSavedTarget;
    D3DVIEWPORT9 m_SavedViewport;
    D3DVIEWPORT9 m_Viewport;
    bool m_bUseWeightFactor;
    float m_fWeightFactor;
    int m_nTextureStages;
    std::vector<float> m_Vertices;
    UINT m_nVertexStride;

private:
    void Construct(IDirect3DDevice9* pDevice, IDirect3DTexture9* pSource, int height, int width,
                   bool bUseWeightFactor);
    // A rectangle of texels of the targets (and of a source of their size), right and bottom
    // excluded.
    struct TexelRect
    {
        int left, top, right, bottom;
    };
    HRESULT RenderPass(IDirect3DTexture9* pSource, CManagedTexture* pTarget, int pass, const DrawPlan& plan,
                       const TexelRect& rect);
    // What each pass of the plan draws for the used rectangle, the last pass first widened by
    // nothing; entry passes (one more) is what the first pass reads.
    std::vector<TexelRect> PassRects(const DrawPlan& plan) const;
    HRESULT DrawTaps(int firstTap, int count, int pass, IDirect3DTexture9* pSource, float weight,
                     const DrawPlan& plan);
    // The offset of tap j of the pass, in texture units: centred on the mean of the pass's taps,
    // plus half a texel.
    void TapOffset(int pass, int tap, const DrawPlan& plan, const float mean[2], float offset[2]) const;
    void TapMean(int pass, int taps, float mean[2]) const;
    DrawPlan GivenPlan() const { return {m_nPasses, m_nTaps, m_fRadius}; }
    void ReadDeviceTargets();

    bool m_bResultCurrent = false;
    // Set by SetLevel from the threshold on: the passes and taps stand for a kernel, not a drawing.
    bool m_bLevelKernel = false;
    bool m_bUsedRect = false;
    UvRect m_UsedRect = {0, 0, 1, 1};
};
