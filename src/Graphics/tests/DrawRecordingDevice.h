// A recording device for the image passes: besides the call list it keeps what each
// draw drew (its vertices and the textures bound then), can refuse the first validations,
// report another number of texture stages, and show another Direct3D object.
#pragma once

#include <Engine/D3DApplication/DeviceStateManager.h>

#include "FakeDevice.h"

#include <cstring>
#include <vector>

// Each call is noted and then passed on to CFakeDevice. SetTexture and SetFVF keep the present
// bindings in m_Textures and m_dwFVF, and both user-pointer draws go through Keep, which copies
// those bindings, the vertex bytes and the values of the CDeviceStateManager singleton into
// m_Draws. Stage and blend states are therefore the cache's, not ones gathered from device calls.
// A test sets the public members first to choose refusals, then reads the recorded vectors after
// the code has run.
class DrawRecordingDevice : public CFakeDevice
{
public:
    struct Draw
    {
        UINT primitives;
        UINT stride;
        std::vector<BYTE> vertices;
        // Plain addresses without a reference of their own, good for comparing; a texture may be
        // gone by the time a test looks at the draw.
        IDirect3DBaseTexture9* textures[8];
        DWORD fvf;
        // In the layout of StageStates, whose length depends on which stages are enabled.
        std::vector<DWORD> states;
        // The device-state cache's values at the draw.
        DWORD textureFactor;
        // The blend values are also inside states, but at a position that shifts with the disabled
        // stages, so they are kept by name as well.
        DWORD alphaBlend, sourceBlend, destinationBlend;
        // The first two floats of vertex i.
        float X(UINT i) const { return Float(i, 0); }
        float Y(UINT i) const { return Float(i, 1); }
        // The index counts 4-byte values from the start of the vertex: with a stride of 24, vertex
        // 2 and index 1 read byte 2 * 24 + 4 = 52. Both must lie within the recorded bytes.
        // Copying the bytes avoids reading a float through a BYTE pointer.
        float Float(UINT vertex, UINT index) const
        {
            float value;
            std::memcpy(&value, vertices.data() + vertex * stride + index * 4, 4);
            return value;
        }
    };

    explicit DrawRecordingDevice(IDirect3DDevice9* pInner) : CFakeDevice(pInner) {}

    STDMETHOD(SetTexture)(DWORD stage, IDirect3DBaseTexture9* pTexture) override
    {
        // Sampler numbers from 8 up, such as D3DVERTEXTEXTURESAMPLER0 (257), have no slot in the
        // array and are only passed on.
        if (stage < 8)
            m_Textures[stage] = pTexture;
        return CFakeDevice::SetTexture(stage, pTexture);
    }
    STDMETHOD(SetFVF)(DWORD fvf) override
    {
        m_dwFVF = fvf;
        return CFakeDevice::SetFVF(fvf);
    }
    STDMETHOD(DrawPrimitiveUP)(D3DPRIMITIVETYPE type, UINT count, const void* pData, UINT stride) override
    {
        // Vertices are counted as for a triangle list: 2 primitives copy 6 vertices. Keeping comes
        // before the call, so a draw the device refuses is recorded too.
        Keep(count, pData, stride, 3 * count);
        return CFakeDevice::DrawPrimitiveUP(type, count, pData, stride);
    }
    STDMETHOD(DrawIndexedPrimitiveUP)(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                      const void* pIndices, D3DFORMAT format, const void* pData,
                                      UINT stride) override
    {
        // Here the call states its vertex count, so a quad of 2 triangles is kept as 4 vertices.
        // The indices themselves are not kept.
        Keep(count, pData, stride, vertices);
        return CFakeDevice::DrawIndexedPrimitiveUP(type, minIndex, vertices, count, pIndices, format, pData, stride);
    }
    STDMETHOD(SetViewport)(const D3DVIEWPORT9* pViewport) override
    {
        // A null viewport is left to the base class. With the default width of 0 only a viewport
        // of zero width is refused.
        if (pViewport && pViewport->Width == m_nRefusedViewportWidth)
        {
            Record("SetViewport() refused");
            return D3DERR_INVALIDCALL;
        }
        return CFakeDevice::SetViewport(pViewport);
    }
    STDMETHOD(ValidateDevice)(DWORD* pPasses) override
    {
        Record("ValidateDevice()");
        // Taken before the refusal is decided, so entry n belongs to attempt n whether it was
        // refused or not.
        m_ValidatedStates.push_back(StageStates());
        if (m_nRefusedValidations > 0)
        {
            // Counts down to zero: set to 2, the first two validations fail and the third reaches
            // the inner device.
            --m_nRefusedValidations;
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        }
        return m_pInner->ValidateDevice(pPasses);
    }
    STDMETHOD(GetDeviceCaps)(D3DCAPS9* pCaps) override
    {
        const HRESULT hr = CFakeDevice::GetDeviceCaps(pCaps);
        // Zero keeps the device's own number, and a failed query leaves the structure alone.
        if (SUCCEEDED(hr) && m_nTextureStages)
            pCaps->MaxSimultaneousTextures = m_nTextureStages;
        return hr;
    }
    STDMETHOD(GetDirect3D)(IDirect3D9** ppD3D) override
    {
        if (!m_pDirect3D)
            return CFakeDevice::GetDirect3D(ppD3D);
        Record("GetDirect3D()");
        *ppD3D = m_pDirect3D;
        return D3D_OK;
    }

    // The stage set-up through the device-state cache: for stages 0 to 2 their colour and
    // alpha operations and arguments and coordinate set, the blend states, and the textures
    // of stages 0 and 1.
    static std::vector<DWORD> StageStates(IDirect3DBaseTexture9* const* pTextures)
    {
        CDeviceStateManager& cache = CDeviceStateManager::Instance();
        std::vector<DWORD> states;
        for (DWORD stage = 0; stage < 3; ++stage)
        {
            const DWORD colourOp = cache.GetTextureStageState(stage, D3DTSS_COLOROP);
            states.push_back(colourOp);
            // A disabled stage adds one value and an enabled one seven. With only stage 0 enabled
            // the vector has 7 + 1 + 1 values, 3 blend states and 1 texture, 13 in all.
            if (colourOp == D3DTOP_DISABLE)
                continue;
            for (D3DTEXTURESTAGESTATETYPE type : {D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
                                                  D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX})
                states.push_back(cache.GetTextureStageState(stage, type));
        }
        for (D3DRENDERSTATETYPE state : {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND})
            states.push_back(cache.GetRenderState(state));
        // The address is narrowed to a DWORD to fit the vector; it serves only to compare set-ups.
        states.push_back(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pTextures[0])));
        // A disabled stage's texture is not part of the set-up.
        if (cache.GetTextureStageState(1, D3DTSS_COLOROP) != D3DTOP_DISABLE)
            states.push_back(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pTextures[1])));
        return states;
    }
    std::vector<DWORD> StageStates() const { return StageStates(m_Textures); }

    std::vector<Draw> m_Draws;
    std::vector<std::vector<DWORD>> m_ValidatedStates;
    IDirect3DBaseTexture9* m_Textures[8] = {};
    DWORD m_dwFVF = 0;
    int m_nRefusedValidations = 0;
    // Viewports of this width are refused.
    DWORD m_nRefusedViewportWidth = 0;
    DWORD m_nTextureStages = 0;
    IDirect3D9* m_pDirect3D = nullptr;

private:
    void Keep(UINT count, const void* pData, UINT stride, UINT vertexCount)
    {
        Draw draw;
        draw.primitives = count;
        draw.stride = stride;
        const BYTE* pBytes = static_cast<const BYTE*>(pData);
        draw.vertices.assign(pBytes, pBytes + vertexCount * stride);
        // Copies all eight slots, so a stage that was never set shows up as null.
        std::memcpy(draw.textures, m_Textures, sizeof(m_Textures));
        draw.fvf = m_dwFVF;
        draw.states = StageStates();
        CDeviceStateManager& cache = CDeviceStateManager::Instance();
        draw.textureFactor = cache.GetRenderState(D3DRS_TEXTUREFACTOR);
        draw.alphaBlend = cache.GetRenderState(D3DRS_ALPHABLENDENABLE);
        draw.sourceBlend = cache.GetRenderState(D3DRS_SRCBLEND);
        draw.destinationBlend = cache.GetRenderState(D3DRS_DESTBLEND);
        m_Draws.push_back(draw);
    }
};
