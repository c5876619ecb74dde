/*
 * Draws screen-aligned textured rectangles, loads textures from the root storage, sets gamma and
 * fog, and wraps timing, debug output, the registry and text conversion. Render, sampler and stage
 * states go through the registered IGraphicsServices, while textures, shaders and streams are set
 * on the device directly. The drawing, loading and fog functions need those services registered
 * first; without them they log once and do nothing. The rectangle's buffers, the saved gamma ramp
 * and the stopwatch are static and live on between calls, with no locking here.
 */
#include <Engine/Utils/DXUtil.h>

#include "DXUtilInternal.h"

#include <Engine/Utils/GraphicsServices.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// From dxerr9; its header would rename DXTrace to the library's own DXTraceA.
extern "C" const char* WINAPI DXGetErrorString9A(HRESULT hr);

namespace
{
// The field order is fixed by QUAD_FVF: position with rhw, then diffuse colour, then one texture
// coordinate pair. Direct3D reads the vertices by that layout, so a change here needs the same
// change in the FVF.
struct QuadVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 28, "DrawTextureQuad draws with a stride of 28 bytes");

// As QuadVertex without the colour, matching RECT_FVF. Positions with rhw are already in screen
// pixels and skip the vertex transformation.
struct RectVertex
{
    float x, y, z, rhw;
    float u, v;
};
static_assert(sizeof(RectVertex) == 24, "DrwaRect's vertex buffer has 24-byte vertices");

const DWORD QUAD_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const DWORD RECT_FVF = D3DFVF_XYZRHW | D3DFVF_TEX1;

DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The drawing helpers need the state cache; a missing one is a set-up fault,
// reported once per helper rather than every frame.
IGraphicsServices* RequireServices(const char* function, bool& bReported)
{
    IGraphicsServices* services = GetGraphicsServices();
    if (!services && !bReported)
    {
        bReported = true;
        LogPrintf(g_Log, "Error: %s: no device-state cache registered\n", function);
    }
    return services;
}
}

// Draws the texture over the rectangle as two triangles from user memory. The cull mode is left as
// the caller has it, and the states changed through the cache are put back at the end.
void DrawTextureQuad(IDirect3DDevice9* pDevice, const RECT& rect,
                     IDirect3DBaseTexture9* pTexture, BYTE alpha, D3DBLEND srcBlend,
                     D3DBLEND destBlend, bool bAlphaBlend, D3DCOLOR color)
{
    static bool s_bReported = false;
    IGraphicsServices* cache = RequireServices("DrawTextureQuad", s_bReported);
    if (!pDevice || !cache)
        return;

    // Direct3D 9 has pixel centres at whole coordinates, so the half pixel shift lines texels up
    // with pixels. A rectangle from 0 to 64 is drawn from -0.5 to 63.5; without the shift a
    // texture drawn at its own size would be blurred under linear filtering.
    const float l = rect.left - 0.5f, t = rect.top - 0.5f;
    const float r = rect.right - 0.5f, b = rect.bottom - 0.5f;
    // Both triangles run clockwise on the screen, which the default cull mode keeps.
    const QuadVertex vertices[6] = {
        {l, t, 0, 1, color, 0, 0}, {r, t, 0, 1, color, 1, 0}, {r, b, 0, 1, color, 1, 1},
        {l, t, 0, 1, color, 0, 0}, {r, b, 0, 1, color, 1, 1}, {l, b, 0, 1, color, 0, 1},
    };

    // Must be matched by the PopStates at the end. An early return added in between would leave
    // the stack unbalanced and this quad's states in force.
    cache->PushStates();
    cache->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    cache->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZENABLE, FALSE);
    cache->SetRenderState(D3DRS_DEPTHBIAS, 0);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, bAlphaBlend ? TRUE : FALSE);
    cache->SetRenderState(D3DRS_SRCBLEND, srcBlend);
    cache->SetRenderState(D3DRS_DESTBLEND, destBlend);
    cache->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);

    // The alpha sits in the top byte of the texture factor: 0x80 gives 0x80000000, and a texel of
    // alpha 255 then comes out at 128.
    const DWORD alphaFactor = static_cast<DWORD>(alpha) << 24;
    // This pair of blend factors ignores the source alpha, so the fade has to be done in the
    // colour itself, with a second texture stage.
    if (srcBlend == D3DBLEND_DESTCOLOR && destBlend == D3DBLEND_SRCCOLOR)
    {
        // Modulate-twice: the destination is scaled by twice the source, so half
        // grey (0x7F) leaves it as it is.
        cache->SetRenderState(D3DRS_TEXTUREFACTOR, alphaFactor | 0x7F7F7F);
        cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        // Mixes the colour of stage 0 with the grey of the factor by the alpha of stage 0. At
        // alpha 255 the colour stays whole; at alpha 0 only the grey is left, and the quad all but
        // vanishes.
        cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
        cache->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        cache->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        cache->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    else
    {
        // Here the colour is the texture's alone, and the fade is carried by the alpha for the
        // blend factors to use.
        cache->SetRenderState(D3DRS_TEXTUREFACTOR, alphaFactor);
        cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    // Textures, FVF and shaders are not cached state: set on the device, not restored.
    pDevice->SetTexture(0, pTexture);
    pDevice->SetFVF(QUAD_FVF);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(QuadVertex));
    cache->PopStates();
}

// Ordinary blending computes source * alpha + destination * (1 - alpha); the additive form keeps
// the destination whole and so can only brighten it.
void DrawTextureQuadSimple(IDirect3DDevice9* pDevice, const RECT& rect,
                           IDirect3DBaseTexture9* pTexture, BYTE alpha, bool bAdditive,
                           bool bAlphaBlend, D3DCOLOR color)
{
    DrawTextureQuad(pDevice, rect, pTexture, alpha, D3DBLEND_SRCALPHA,
                    bAdditive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA, bAlphaBlend, color);
}

// Draws the texture over the width and height from the top left corner of the target, alpha
// blended. Unlike DrawTextureQuad it does not push or pop states, so what it sets stays in force
// after the call. The pixel shader is not touched either: one set by the caller takes the place of
// the texture stages below.
void DXUtil::DrwaRect(IDirect3DDevice9* pDevice, UINT width, UINT height,
                      IDirect3DBaseTexture9* pTexture)
{
    // The buffers are made on the first call that gets this far and kept for later ones, whatever
    // device is passed then.
    static bool s_bReported = false;
    static std::shared_ptr<IGraphicsServices::IBuffer> s_pVertices;
    static std::shared_ptr<IGraphicsServices::IBuffer> s_pIndices;
    if (!pDevice)
        return;
    IGraphicsServices* services = RequireServices("DXUtil::DrwaRect", s_bReported);
    if (!services)
        return;

    if (!s_pVertices)
        s_pVertices = services->CreateBuffer(false, 4 * sizeof(RectVertex), RECT_FVF,
                                             D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                             D3DPOOL_DEFAULT, true, "DXUtil::DrwaRect");
    if (!s_pIndices)
    {
        s_pIndices = services->CreateBuffer(true, 6 * sizeof(WORD), D3DFMT_INDEX16,
                                            D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
                                            "DXUtil::DrwaRect");
        if (s_pIndices)
        {
            // The indices never change, so they are written once, when the buffer is made. The
            // vertices are numbered top left, top right, bottom left, bottom right, and the two
            // triangles share the edge from 1 to 2.
            static const WORD indices[6] = {0, 1, 2, 1, 3, 2};
            std::memcpy(s_pIndices->GetData(true), indices, sizeof(indices));
        }
    }
    // Without its buffers the frame is skipped; making them is tried again next call.
    if (!s_pVertices || !s_pIndices)
    {
        static bool s_bBuffersReported = false;
        if (!s_bBuffersReported)
        {
            s_bBuffersReported = true;
            LogPrintf(g_Log, "Error: DXUtil::DrwaRect could not make its buffers\n");
        }
        return;
    }

    // The same half pixel shift as in DrawTextureQuad: a width of 800 spans -0.5 to 799.5.
    const float w = width - 0.5f, h = height - 0.5f;
    const RectVertex vertices[4] = {
        {-0.5f, -0.5f, 0, 1, 0, 0}, {w, -0.5f, 0, 1, 1, 0},
        {-0.5f, h, 0, 1, 0, 1}, {w, h, 0, 1, 1, 1},
    };
    // Written on every call, since the size may differ from the last one.
    std::memcpy(s_pVertices->GetData(true), vertices, sizeof(vertices));
    s_pVertices->Upload();
    s_pIndices->Upload();
    IDirect3DVertexBuffer9* vertexBuffer = s_pVertices->GetVertexBuffer();
    IDirect3DIndexBuffer9* indexBuffer = s_pIndices->GetIndexBuffer();
    // Having the wrapper objects does not guarantee the Direct3D buffers behind them, so these are
    // checked as well, before any device state is changed.
    if (!vertexBuffer || !indexBuffer)
        return;

    // The data may start anywhere inside the Direct3D buffer. The vertex offset is given to the
    // stream in bytes, which lets the draw call use a base vertex of 0.
    pDevice->SetStreamSource(0, vertexBuffer, s_pVertices->GetOffset(), sizeof(RectVertex));
    pDevice->SetIndices(indexBuffer);
    pDevice->SetFVF(RECT_FVF);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetTexture(0, pTexture);
    pDevice->SetTexture(1, nullptr);
    pDevice->SetTexture(2, nullptr);
    services->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    services->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    services->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    services->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    services->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        services->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        services->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    services->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    services->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    services->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    services->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    services->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    services->SetRenderState(D3DRS_ZENABLE, FALSE);
    services->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    services->SetRenderState(D3DRS_FOGENABLE, FALSE);
    services->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    services->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    // The start index counts indices, not bytes, hence the division: a byte offset of 48 means
    // index 24.
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4,
                                  s_pIndices->GetOffset() / sizeof(WORD), 2);
}

namespace
{
// The whole content of a file of the root storage; false when it is missing,
// empty or cannot be read.
bool ReadStorageFile(const char* name, std::vector<BYTE>& content)
{
    Storage::CMainStorage& root = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = root.Open(name ? name : "");
    if (!file)
        return false;
    // A size of zero or less counts as a failure, so a caller that gets true has at least one byte
    // to decode.
    const int size = file->GetSize();
    bool read = size > 0;
    if (read)
    {
        content.resize(static_cast<size_t>(size));
        read = file->Read(content.data(), size) == 1;
    }
    // Also reached when the file was empty or the read failed, so that the handle is given back in
    // those cases too.
    root.Close(file);
    return read;
}
}

// Returns null when the services, the file or the decoding fail; only the missing services are
// logged here. The services are tested first, so without them the file is not even opened.
IDirect3DCubeTexture9* DXUtil::LoadCubeTexture(const char* name)
{
    static bool s_bReported = false;
    std::vector<BYTE> content;
    IGraphicsServices* cache = RequireServices("DXUtil::LoadCubeTexture", s_bReported);
    if (!cache || !ReadStorageFile(name, content))
        return nullptr;
    IDirect3DCubeTexture9* texture = nullptr;
    if (FAILED(cache->CreateCubeTextureFromFileInMemory(
            content.data(), static_cast<UINT>(content.size()), &texture)))
        return nullptr;
    return texture;
}

// Works as LoadCubeTexture does, but passes on a fixed size of 512 x 256 whatever the picture's
// own size. pInfo goes through to the services and is not touched when the file cannot be read.
IDirect3DTexture9* CreateTextureFromStorage(const char* name, D3DXIMAGE_INFO* pInfo)
{
    static bool s_bReported = false;
    std::vector<BYTE> content;
    IGraphicsServices* cache = RequireServices("CreateTextureFromStorage", s_bReported);
    if (!cache || !ReadStorageFile(name, content))
        return nullptr;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(cache->CreateTextureFromFileInMemoryEx(
            content.data(), static_cast<UINT>(content.size()), 512, 256, 1, D3DFMT_UNKNOWN,
            D3DX_DEFAULT, D3DX_DEFAULT, pInfo, &texture)))
        return nullptr;
    return texture;
}

IDirect3DTexture9* CreateBumpTexture()
{
    static bool s_bReported = false;
    std::vector<BYTE> content;
    IGraphicsServices* cache = RequireServices("CreateBumpTexture", s_bReported);
    if (!cache || !ReadStorageFile("Bump.dds", content))
        return nullptr;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(cache->CreateTextureFromFileInMemory(content.data(),
                                                    static_cast<UINT>(content.size()), &texture)))
        return nullptr;
    return texture;
}

// A GammaCurve for ApplyGammaRamp. The result may leave the range of a WORD: 40000 at a factor of
// 2 gives 80000, which the caller has to clamp.
int GammaScale(WORD entry, double factor)
{
    return static_cast<int>(entry * factor);
}

// Raises the entry, taken as a fraction of 65535, to the power 1 / gamma. Gamma 2 lifts 16384,
// about a quarter, to 32767, about a half; 0 and 65535 stay put for any positive gamma.
int GammaPower(WORD entry, double gamma)
{
    return static_cast<int>(65535.0 * std::pow(entry / 65535.0, 1.0 / gamma));
}

// Each call bends the ramp saved by the first one, not the ramp now in force. So repeated calls do
// not add up: a factor of 0.5 given twice still halves once.
void ApplyGammaRamp(IDirect3DDevice9* pDevice, GammaCurve curve, double parameter)
{
    static D3DGAMMARAMP s_Saved;
    static bool s_bSaved = false;
    if (!pDevice || !curve)
        return;
    if (!s_bSaved)
    {
        pDevice->GetGammaRamp(0, &s_Saved);
        for (int i = 0; i < 256; ++i)
        {
            s_Saved.red[i] = static_cast<WORD>(s_Saved.red[i] << 8);
            s_Saved.green[i] = static_cast<WORD>(s_Saved.green[i] << 8);
            s_Saved.blue[i] = static_cast<WORD>(s_Saved.blue[i] << 8);
        }
        s_bSaved = true;
    }
    // Clamped before the cast, which would otherwise wrap: 80000 would turn into 14464 instead of
    // 65535.
    const auto apply = [&](WORD entry) {
        const int value = curve(entry, parameter);
        return static_cast<WORD>(value < 0 ? 0 : value > 0xFFFF ? 0xFFFF : value);
    };
    D3DGAMMARAMP ramp = s_Saved;
    // The first two entries keep their saved values.
    for (int i = 2; i < 256; ++i)
    {
        ramp.red[i] = apply(s_Saved.red[i]);
        ramp.green[i] = apply(s_Saved.green[i]);
        ramp.blue[i] = apply(s_Saved.blue[i]);
    }
    pDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

// Runs one command on a stopwatch with the time handed in, in counter ticks or in seconds as
// bUsingQPF says. A stop time of 0 means that the watch runs. Any other command than these three
// returns -1 and leaves the watch alone.
float DxStopwatchCommand(DxStopwatch& watch, int command, LONGLONG counterNow,
                         double secondsNow)
{
    if (command != DXTIMER_START && command != DXTIMER_STOP && command != DXTIMER_GETAPPTIME)
        return -1.0f;
    if (watch.bUsingQPF)
    {
        // While stopped, the stop time stands in for the present, so the elapsed time stands
        // still. Starting needs the real present, to measure the pause.
        const LONGLONG now =
            (watch.llStopTime == 0 || command == DXTIMER_START) ? counterNow : watch.llStopTime;
        switch (command)
        {
        case DXTIMER_START:
            // The base moves forward by the length of the pause, which drops it from the elapsed
            // time. With base 0, stopped at 300 and started at 500, the base becomes 200; at 600
            // the watch shows 400 ticks, 300 before the pause and 100 after. Starting a running
            // watch changes nothing.
            if (watch.bStopped)
                watch.llBaseTime += now - watch.llStopTime;
            watch.llStopTime = 0;
            watch.bStopped = false;
            return 0.0f;
        case DXTIMER_STOP:
            // A second stop keeps the time of the first.
            if (!watch.bStopped)
                watch.llStopTime = now;
            watch.bStopped = true;
            return 0.0f;
        default:
            // The difference is taken in whole ticks before the conversion, so large counter
            // values lose no precision.
            return static_cast<float>(static_cast<double>(now - watch.llBaseTime) /
                                      static_cast<double>(watch.llFrequency));
        }
    }
    // The same steps as above, in seconds.
    const double now =
        (watch.fStopTime == 0.0 || command == DXTIMER_START) ? secondsNow : watch.fStopTime;
    switch (command)
    {
    case DXTIMER_START:
        if (watch.bStopped)
            watch.fBaseTime += now - watch.fStopTime;
        watch.fStopTime = 0.0;
        watch.bStopped = false;
        return 0.0f;
    case DXTIMER_STOP:
        if (!watch.bStopped)
            watch.fStopTime = now;
        watch.bStopped = true;
        return 0.0f;
    default:
        return static_cast<float>(now - watch.fBaseTime);
    }
}

// One stopwatch for the whole process. The first call chooses the clock and later calls keep it,
// because the stored times of the two clocks have different units.
float DxTimer(int command)
{
    static DxStopwatch s_Watch;
    static bool s_bInitialized = false;
    if (!s_bInitialized)
    {
        LARGE_INTEGER frequency;
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart != 0)
        {
            s_Watch.bUsingQPF = true;
            s_Watch.llFrequency = frequency.QuadPart;
        }
        s_bInitialized = true;
    }
    LONGLONG counter = 0;
    double seconds = 0.0;
    if (s_Watch.bUsingQPF)
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        counter = now.QuadPart;
    }
    else
        seconds = timeGetTime() * 0.001;
    return DxStopwatchCommand(s_Watch, command, counter, seconds);
}

// Writes the place, the message and, for a failure, the code to the debugger. It hands hr back
// unchanged, so a call can be wrapped in a return statement.
HRESULT DXTrace(const char* file, DWORD line, HRESULT hr, const char* message)
{
    // Bounded formatting: a long path must not run past the 256 characters.
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s(%ld): ", file ? file : "",
                  static_cast<long>(line));
    OutputDebugStringA(buffer);
    // Sent by itself rather than through the buffer, so a long message is not cut.
    OutputDebugStringA(message ? message : "");
    if (FAILED(hr))
    {
        std::snprintf(buffer, sizeof(buffer), "(hr=%08lx)\n", static_cast<unsigned long>(hr));
        OutputDebugStringA(buffer);
    }
    OutputDebugStringA("\n");
    return hr;
}

const char* GetDirectXErrorText(HRESULT hr)
{
    return DXGetErrorString9A(hr);
}

// Leaves desc untouched when it returns false.
bool GetRenderTargetDesc(IDirect3DDevice9* pDevice, D3DSURFACE_DESC& desc)
{
    IDirect3DSurface9* surface = nullptr;
    if (!pDevice || FAILED(pDevice->GetRenderTarget(0, &surface)) || !surface)
        return false;
    surface->GetDesc(&desc);
    // GetRenderTarget added a reference to the surface; keeping it would stop a later device reset
    // from succeeding.
    surface->Release();
    return true;
}

namespace
{
// Linear fog is defined by its start and end, the exponential modes by a density; only the states
// the mode uses are set.
void ApplyFogRange(IGraphicsServices& cache, const FogParameters& fog)
{
    if (fog.mode == D3DFOG_LINEAR)
    {
        cache.SetRenderState(D3DRS_FOGSTART, FloatBits(fog.fStart));
        cache.SetRenderState(D3DRS_FOGEND, FloatBits(fog.fEnd));
    }
    else
        cache.SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.fDensity));
}
}

// Switches fog on for any mode, unlike ApplyVertexFog, which switches it off for D3DFOG_NONE.
void ApplyTableFog(const FogParameters& fog)
{
    static bool s_bReported = false;
    IGraphicsServices* cache = RequireServices("ApplyTableFog", s_bReported);
    if (!cache)
        return;
    cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    cache->SetRenderState(D3DRS_FOGCOLOR, fog.color);
    cache->SetRenderState(D3DRS_FOGTABLEMODE, fog.mode);
    ApplyFogRange(*cache, fog);
}

void ApplyVertexFog(const FogParameters& fog)
{
    static bool s_bReported = false;
    IGraphicsServices* cache = RequireServices("ApplyVertexFog", s_bReported);
    if (!cache)
        return;
    cache->SetRenderState(D3DRS_FOGENABLE, fog.mode != D3DFOG_NONE);
    cache->SetRenderState(D3DRS_FOGCOLOR, fog.color);
    cache->SetRenderState(D3DRS_FOGVERTEXMODE, fog.mode);
    ApplyFogRange(*cache, fog);
    if (fog.bRangeFog)
        cache->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
}

// rdtsc at a known address, so that the fault handler recognises it. The handler
// sets ecx to 1 and eax:edx to all bits when the instruction faults.
extern "C" int DXUtilReadTimeStampCounter(unsigned long long* pValue);
extern "C" const char DXUtilTimeStampCounterInstruction[];
// The function follows the 32-bit cdecl convention. ecx is cleared before the label, so a 1 put
// there by the handler survives to become the return value. esi belongs to the caller and is
// saved; that push moves the argument from 4(%esp) to 8(%esp). rdtsc leaves the low half in eax
// and the high half in edx, stored in that order as one 64-bit value.
asm(".text\n"
    ".globl _DXUtilReadTimeStampCounter\n"
    "_DXUtilReadTimeStampCounter:\n"
    "    xorl %ecx, %ecx\n"
    ".globl _DXUtilTimeStampCounterInstruction\n"
    "_DXUtilTimeStampCounterInstruction:\n"
    "    rdtsc\n"
    "    pushl %esi\n"
    "    movl 8(%esp), %esi\n"
    "    movl %eax, (%esi)\n"
    "    movl %edx, 4(%esi)\n"
    "    popl %esi\n"
    "    movl %ecx, %eax\n"
    "    ret\n");

const void* TimeStampCounterInstruction()
{
    return DXUtilTimeStampCounterInstruction;
}

// Makes a fault of the one rdtsc look like a finished instruction with a marked result. Every
// other exception is passed on, because a vectored handler sees those of the whole process.
LONG CALLBACK TimeStampCounterFaultHandler(EXCEPTION_POINTERS* pInfo)
{
    // Any fault at exactly that instruction means the counter cannot be read: Windows
    // reports a privileged instruction, Wine an access violation.
    const EXCEPTION_RECORD* record = pInfo->ExceptionRecord;
    if (record->ExceptionAddress != TimeStampCounterInstruction() ||
        (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE))
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT* context = pInfo->ContextRecord;
    context->Eax = 0xFFFFFFFF;
    context->Edx = 0xFFFFFFFF;
    context->Ecx = 1;
    // Without this step the same instruction would run and fault again for ever.
    context->Eip += 2; // rdtsc is 0F 31
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Returns false when the instruction faulted; value then holds all bits set, since the stores
// after rdtsc still run. CpuSpeed reads the counter through this function by default.
bool TryReadTimeStampCounter(unsigned long long& value)
{
    // MinGW has no __try: a vectored handler guards the one instruction.
    void* const handler = AddVectoredExceptionHandler(1, TimeStampCounterFaultHandler);
    // The handler must be in place before this call and is removed right after it, so it is
    // installed only for the length of one reading.
    const int faulted = DXUtilReadTimeStampCounter(&value);
    if (handler)
        RemoveVectoredExceptionHandler(handler);
    return faulted == 0;
}

unsigned long long ReadTimeStampCounter()
{
    unsigned long long value = 0;
    if (!TryReadTimeStampCounter(value))
        return ~0ull;
    return value;
}

// Fills the destination with the stored text or the default, ended by a zero in both cases. The
// result is S_OK even when the default was used, so the caller cannot tell the two apart.
HRESULT RegReadString(HKEY hKey, const char* name, char* destination, DWORD destinationBytes,
                      const char* defaultText)
{
    if (!destination || destinationBytes == 0)
        return S_OK;
    DWORD type = 0;
    // In: the room in the destination. Out: the bytes stored, which decide where the terminator
    // goes. With room for 10, a text of 4 bytes gets its zero at index 4; one that fills all 10
    // loses its last byte to it.
    DWORD size = destinationBytes;
    const LONG result = RegQueryValueExA(hKey, name, nullptr, &type,
                                         reinterpret_cast<BYTE*>(destination), &size);
    if (result != ERROR_SUCCESS)
    {
        // Also a value longer than the destination: the default, cut to fit.
        CopyString(destination, defaultText ? defaultText : "",
                   static_cast<int>(destinationBytes));
        return S_OK;
    }
    // A stored text need not carry its terminator.
    destination[size < destinationBytes ? size : destinationBytes - 1] = 0;
    return S_OK;
}

HRESULT RegWriteString(HKEY hKey, const char* name, const char* text)
{
    const char* value = text ? text : "";
    // The size of a REG_SZ value includes the terminator, hence the 1 added. A null text is stored
    // as an empty one.
    return RegSetValueExA(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>(std::strlen(value) + 1)) == ERROR_SUCCESS
               ? S_OK
               : E_FAIL;
}

namespace
{
// Reads a value of exactly the size of T, or takes the default. The registry type is not asked
// for; the size alone decides.
template <class T>
void ReadFixedValue(HKEY hKey, const char* name, T& value, const T& defaultValue)
{
    DWORD size = sizeof(T);
    // Read into a local first, so a failed or short read cannot leave value half overwritten.
    T read;
    // A value that is too short still reads successfully: 2 bytes for a DWORD set size to 2, and
    // the comparison turns it down. One that is too long fails in the call itself.
    if (RegQueryValueExA(hKey, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) ==
            ERROR_SUCCESS &&
        size == sizeof(T))
        value = read;
    else
        value = defaultValue;
}

HRESULT WriteFixedValue(HKEY hKey, const char* name, DWORD type, const void* data, DWORD size)
{
    return RegSetValueExA(hKey, name, 0, type, static_cast<const BYTE*>(data), size) ==
                   ERROR_SUCCESS
               ? S_OK
               : E_FAIL;
}
}

HRESULT RegReadInt(HKEY hKey, const char* name, DWORD& value, DWORD defaultValue)
{
    ReadFixedValue(hKey, name, value, defaultValue);
    return S_OK;
}

HRESULT RegWriteInt(HKEY hKey, const char* name, DWORD value)
{
    return WriteFixedValue(hKey, name, REG_DWORD, &value, sizeof(value));
}

HRESULT RegReadBool(HKEY hKey, const char* name, BOOL& value, BOOL defaultValue)
{
    ReadFixedValue(hKey, name, value, defaultValue);
    return S_OK;
}

// BOOL has the four bytes of a DWORD, so it is stored as one and read back by the same size check.
HRESULT RegWriteBool(HKEY hKey, const char* name, BOOL value)
{
    return WriteFixedValue(hKey, name, REG_DWORD, &value, sizeof(value));
}

HRESULT RegReadGuid(HKEY hKey, const char* name, GUID& value, const GUID& defaultValue)
{
    ReadFixedValue(hKey, name, value, defaultValue);
    return S_OK;
}

// Stored as the 16 raw bytes of the structure, the size RegReadGuid expects.
HRESULT RegWriteGuid(HKEY hKey, const char* name, const GUID& value)
{
    return WriteFixedValue(hKey, name, REG_BINARY, &value, sizeof(value));
}

// count is the room in the destination in WCHARs, terminator included, and the destination must
// really have it. With -1 the length of the source decides. Nothing is written for a null pointer
// or a count of 0.
void AnsiToWide(WCHAR* destination, const char* source, int count)
{
    if (!destination || !source)
        return;
    if (count == -1)
        count = static_cast<int>(std::strlen(source)) + 1;
    if (count <= 0)
        return;
    // Converted whole first: a too small buffer leaves an undefined one otherwise.
    const int length = MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);
    std::vector<WCHAR> converted(length > 0 ? length : 1, 0);
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, source, -1, converted.data(), length);
    // Cuts the text when it is too long: "hello" with a count of 4 becomes "hel" and a zero,
    // written by the last line. A shorter text brings its own terminator along, and the elements
    // between it and the last one are not touched.
    const size_t copied = std::min(converted.size(), static_cast<size_t>(count));
    std::memcpy(destination, converted.data(), copied * sizeof(WCHAR));
    destination[count - 1] = 0;
}

// The counterpart of AnsiToWide, with count in bytes of the destination.
void WideToAnsi(char* destination, const WCHAR* source, int count)
{
    if (!destination || !source)
        return;
    if (count == -1)
        count = lstrlenW(source) + 1;
    if (count <= 0)
        return;
    const int length = WideCharToMultiByte(CP_ACP, 0, source, -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> converted(length > 0 ? length : 1, 0);
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, source, -1, converted.data(), length, nullptr, nullptr);
    const size_t copied = std::min(converted.size(), static_cast<size_t>(count));
    std::memcpy(destination, converted.data(), copied);
    destination[count - 1] = 0;
}

// Copies at most count bytes and ends them with a zero. RegReadString relies on this to cut its
// default to the room it has.
void CopyString(char* destination, const char* source, int count)
{
    if (!destination || !source)
        return;
    if (count == -1)
        count = static_cast<int>(std::strlen(source)) + 1;
    if (count <= 0)
        return;
    // strncpy adds no terminator when the source fills the count, so the next line sets it. For a
    // shorter source it pads with zeros up to count, so the whole of the stated room gets written.
    std::strncpy(destination, source, static_cast<size_t>(count));
    destination[count - 1] = 0;
}
