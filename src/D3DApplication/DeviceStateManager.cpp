/*
 * Keeps a cache of Direct3D 9 device state between the program and the device, so that an in-range
 * render, texture-stage or sampler state equal to its cached value is not sent again. Initialize
 * must supply the device first; it loads the cache with assumed defaults and sends nothing.
 * PushStates opens a level in which each setter records the value a state had before its first
 * change, and PopStates writes those values back. Transforms, lights and one clip plane are held
 * too, so ResetDevice can restore them after a reset. Creation wrappers forward to the device or
 * D3DX and add the size of what was created to memory counters.
 */
#include <Engine/D3DApplication/DeviceStateManager.h>

#include <Engine/D3DApplication/DeviceObject.h>
#include <Engine/Utils/ImageFileHeader.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/PreciseSleep.h>

#include <dxerr9.h>
#include <mmsystem.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

// Owns one reference, which is given up when CreateEnvironmentCubeTexture replaces the cube or
// when DeleteInstance runs. Being static, it does not go with the destructor of an instance.
IDirect3DCubeTexture9* CDeviceStateManager::ms_pEnvironmentCubeTexture = nullptr;

namespace
{
// Null until Instance() first runs and again after DeleteInstance(), which is why PeekInstance()
// can return null.
CDeviceStateManager* g_pDeviceStateManager = nullptr;

// Serves as the threshold below which a depth bias, a change of bias or a matrix term counts as
// zero.
const float FLOAT_EPSILON = 1.1920929e-7f;

DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// How TestConsistency picks a value that is valid for a state.
enum EValueKind
{
    VALUE_RANGE,    // an integer from Low to High
    VALUE_ANY,      // any 32 bits
    VALUE_FLOAT,    // a float from fLow to fHigh
    VALUE_ARGUMENT, // a D3DTA_ argument with its modifiers
    VALUE_TEXCOORD, // a coordinate set with a D3DTSS_TCI_ mode
    VALUE_TRANSFORMFLAGS, // D3DTTFF_ count, perhaps projected
};

// One row describes a state for two users: Initialize reads dwInitial, and TestConsistency draws a
// value by Kind. Which limits count depends on Kind: dwLow and dwHigh for VALUE_RANGE, fLow and
// fHigh for VALUE_FLOAT, and none for the other kinds.
struct TStateInfo
{
    DWORD dwState;
    // Holds raw bits, so float states carry patterns such as 0x3F800000 for 1.0f. Just the
    // render-state rows are read for this; the stage rows leave it 0 because Initialize writes the
    // stage values itself.
    DWORD dwInitial;
    const char* pName;
    EValueKind Kind;
    DWORD dwLow;
    DWORD dwHigh;
    float fLow;
    float fHigh;
};

// These macros fill the last five fields of a row, from Kind to fHigh, so their order must follow
// TStateInfo. BOOLEAN is also a Windows type name, hence the #undef lines after the tables.
#define RANGE(low, high) VALUE_RANGE, low, high, 0.0f, 0.0f
#define BOOLEAN VALUE_RANGE, 0, 1, 0.0f, 0.0f
#define ANY VALUE_ANY, 0, 0, 0.0f, 0.0f
#define FLOATS(low, high) VALUE_FLOAT, 0, 0, low, high

// The render states Initialize takes to be on the device, in this order; the
// values are the cache's own (D3DRS_POINTSIZE_MAX 0, the point scales 1.0f and
// D3DRS_FOGSTART 1.0f differ from a fresh device and are kept so on purpose).
const TStateInfo RENDER_STATE_TABLE[] = {
    {D3DRS_ZENABLE, 1, "ZEnable", RANGE(0, 2)},
    {D3DRS_FILLMODE, 3, "FillMode", RANGE(1, 3)},
    {D3DRS_SHADEMODE, 2, "ShadeMode", RANGE(1, 3)},
    {D3DRS_ZWRITEENABLE, 1, "ZWriteEnable", BOOLEAN},
    {D3DRS_ALPHATESTENABLE, 0, "AlphaTestEnable", BOOLEAN},
    {D3DRS_LASTPIXEL, 1, "LastPixel", BOOLEAN},
    {D3DRS_SRCBLEND, 2, "SrcBlend", RANGE(1, 13)},
    {D3DRS_DESTBLEND, 1, "DestBlend", RANGE(1, 13)},
    {D3DRS_CULLMODE, 3, "CullMode", RANGE(1, 3)},
    {D3DRS_ZFUNC, 4, "ZFunc", RANGE(1, 8)},
    {D3DRS_ALPHAREF, 0, "AlphaRef", RANGE(0, 255)},
    {D3DRS_ALPHAFUNC, 8, "AlphaFunc", RANGE(1, 8)},
    {D3DRS_DITHERENABLE, 0, "DitherEnable", BOOLEAN},
    {D3DRS_ALPHABLENDENABLE, 0, "AlphaBlendEnable", BOOLEAN},
    {D3DRS_FOGENABLE, 0, "FogEnable", BOOLEAN},
    {D3DRS_SPECULARENABLE, 0, "SpecularEnable", BOOLEAN},
    {D3DRS_FOGCOLOR, 0, "FogColor", ANY},
    {D3DRS_FOGTABLEMODE, 0, "FogTableMode", RANGE(0, 3)},
    {D3DRS_FOGSTART, 0x3F800000, "FogStart", FLOATS(0.0f, 100.0f)},
    {D3DRS_FOGEND, 0x3F800000, "FogEnd", FLOATS(0.0f, 100.0f)},
    {D3DRS_FOGDENSITY, 0x3F800000, "FogDensity", FLOATS(0.0f, 1.0f)},
    {D3DRS_DEPTHBIAS, 0, "DepthBias", FLOATS(0.0f, 0.01f)},
    {D3DRS_RANGEFOGENABLE, 0, "RangeFogEnable", BOOLEAN},
    {D3DRS_STENCILENABLE, 0, "StencilEnable", BOOLEAN},
    {D3DRS_STENCILFAIL, 1, "StencilFail", RANGE(1, 8)},
    {D3DRS_STENCILZFAIL, 1, "StencilZFail", RANGE(1, 8)},
    {D3DRS_STENCILPASS, 1, "StencilPass", RANGE(1, 8)},
    {D3DRS_STENCILFUNC, 8, "StencilFunc", RANGE(1, 8)},
    {D3DRS_STENCILREF, 0, "StencilRef", RANGE(0, 255)},
    {D3DRS_STENCILMASK, 0xFFFFFFFF, "StencilMask", ANY},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF, "StencilWriteMask", ANY},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF, "TextureFactor", ANY},
    {D3DRS_WRAP0, 0, "Wrap0", RANGE(0, 15)},
    {D3DRS_WRAP1, 0, "Wrap1", RANGE(0, 15)},
    {D3DRS_WRAP2, 0, "Wrap2", RANGE(0, 15)},
    {D3DRS_WRAP3, 0, "Wrap3", RANGE(0, 15)},
    {D3DRS_WRAP4, 0, "Wrap4", RANGE(0, 15)},
    {D3DRS_WRAP5, 0, "Wrap5", RANGE(0, 15)},
    {D3DRS_WRAP6, 0, "Wrap6", RANGE(0, 15)},
    {D3DRS_WRAP7, 0, "Wrap7", RANGE(0, 15)},
    {D3DRS_CLIPPING, 1, "Clipping", BOOLEAN},
    {D3DRS_LIGHTING, 1, "Lighting", BOOLEAN},
    {D3DRS_AMBIENT, 0, "Ambient", ANY},
    {D3DRS_FOGVERTEXMODE, 0, "FogVertexMode", RANGE(0, 3)},
    {D3DRS_COLORVERTEX, 1, "ColorVertex", BOOLEAN},
    {D3DRS_LOCALVIEWER, 1, "LocalViewer", BOOLEAN},
    {D3DRS_NORMALIZENORMALS, 0, "NormalizeNormals", BOOLEAN},
    {D3DRS_DIFFUSEMATERIALSOURCE, 1, "DiffuseMaterialSource", RANGE(0, 2)},
    {D3DRS_SPECULARMATERIALSOURCE, 2, "SpecularMaterialSource", RANGE(0, 2)},
    {D3DRS_AMBIENTMATERIALSOURCE, 0, "AmbientMaterialSource", RANGE(0, 2)},
    {D3DRS_EMISSIVEMATERIALSOURCE, 0, "EmissiveMaterialSource", RANGE(0, 2)},
    {D3DRS_VERTEXBLEND, 0, "VertexBlend", RANGE(0, 3)},
    {D3DRS_CLIPPLANEENABLE, 0, "ClipPlaneEnable", RANGE(0, 63)},
    {D3DRS_POINTSIZE, 0x3F800000, "PointSize", FLOATS(0.0f, 64.0f)},
    {D3DRS_POINTSIZE_MIN, 0x3F800000, "PointSizeMin", FLOATS(0.0f, 64.0f)},
    {D3DRS_POINTSPRITEENABLE, 0, "PointSpriteEnable", BOOLEAN},
    {D3DRS_POINTSCALEENABLE, 0, "PointScaleEnable", BOOLEAN},
    {D3DRS_POINTSCALE_A, 0x3F800000, "PointScaleA", FLOATS(0.0f, 10.0f)},
    {D3DRS_POINTSCALE_B, 0x3F800000, "PointScaleB", FLOATS(0.0f, 10.0f)},
    {D3DRS_POINTSCALE_C, 0x3F800000, "PointScaleC", FLOATS(0.0f, 10.0f)},
    {D3DRS_MULTISAMPLEANTIALIAS, 1, "MultiSampleAntialias", BOOLEAN},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, "MultiSampleMask", ANY},
    {D3DRS_PATCHEDGESTYLE, 0, "PatchEdgeStyle", RANGE(0, 1)},
    {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE, "DebugMonitorToken", RANGE(0, 1)},
    {D3DRS_POINTSIZE_MAX, 0, "PointSizeMax", FLOATS(0.0f, 64.0f)},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, 0, "IndexedVertexBlendEnable", BOOLEAN},
    {D3DRS_COLORWRITEENABLE, 0xF, "ColorWriteEnable", RANGE(0, 15)},
    {D3DRS_TWEENFACTOR, 0, "TweenFactor", FLOATS(0.0f, 1.0f)},
    {D3DRS_BLENDOP, 1, "BlendOp", RANGE(1, 5)},
};

// The texture-stage types TestConsistency changes (stage 0 initial values where they differ by stage).
const TStateInfo STAGE_STATE_TABLE[] = {
    {D3DTSS_COLOROP, 0, "ColorOp", RANGE(1, 26)},
    {D3DTSS_COLORARG1, 0, "ColorArg1", VALUE_ARGUMENT, 0, 0, 0.0f, 0.0f},
    {D3DTSS_COLORARG2, 0, "ColorArg2", VALUE_ARGUMENT, 0, 0, 0.0f, 0.0f},
    {D3DTSS_ALPHAOP, 0, "AlphaOp", RANGE(1, 26)},
    {D3DTSS_ALPHAARG1, 0, "AlphaArg1", VALUE_ARGUMENT, 0, 0, 0.0f, 0.0f},
    {D3DTSS_ALPHAARG2, 0, "AlphaArg2", VALUE_ARGUMENT, 0, 0, 0.0f, 0.0f},
    {D3DTSS_BUMPENVMAT00, 0, "BumpEnvMat00", FLOATS(-1.0f, 1.0f)},
    {D3DTSS_BUMPENVMAT01, 0, "BumpEnvMat01", FLOATS(-1.0f, 1.0f)},
    {D3DTSS_BUMPENVMAT10, 0, "BumpEnvMat10", FLOATS(-1.0f, 1.0f)},
    {D3DTSS_BUMPENVMAT11, 0, "BumpEnvMat11", FLOATS(-1.0f, 1.0f)},
    {D3DTSS_TEXCOORDINDEX, 0, "TexCoordIndex", VALUE_TEXCOORD, 0, 0, 0.0f, 0.0f},
    {D3DTSS_BUMPENVLSCALE, 0, "BumpEnvLScale", FLOATS(0.0f, 4.0f)},
    {D3DTSS_BUMPENVLOFFSET, 0, "BumpEnvLOffset", FLOATS(-1.0f, 1.0f)},
    {D3DTSS_TEXTURETRANSFORMFLAGS, 0, "TextureTransformFlags", VALUE_TRANSFORMFLAGS, 0, 0, 0.0f, 0.0f},
    {D3DTSS_COLORARG0, 0, "ColorArg0", VALUE_ARGUMENT, 0, 0, 0.0f, 0.0f},
    {D3DTSS_ALPHAARG0, 0, "AlphaArg0", VALUE_ARGUMENT, 0, 0, 0.0f, 0.0f},
    {D3DTSS_RESULTARG, 0, "ResultArg", RANGE(D3DTA_CURRENT, D3DTA_TEMP)},
};

#undef RANGE
#undef BOOLEAN
#undef ANY
#undef FLOATS

// Both sizes follow the arrays, so a row added to a table is picked up by the random choice in
// TestConsistency without further edits.
const unsigned RENDER_STATE_TABLE_SIZE = sizeof(RENDER_STATE_TABLE) / sizeof(RENDER_STATE_TABLE[0]);
const unsigned STAGE_STATE_TABLE_SIZE = sizeof(STAGE_STATE_TABLE) / sizeof(STAGE_STATE_TABLE[0]);

// Texture-stage and sampler types whose value Initialize writes.
bool IsInitialStageType(DWORD type)
{
    // ResendAfterReset skips these types, so the ranges must match what Initialize writes. A type
    // listed here but not written there would keep its old cached value while the reset device
    // holds the default, and later sets of that value would be skipped.
    return (type >= D3DTSS_COLOROP && type <= D3DTSS_TEXCOORDINDEX) ||
           (type >= D3DTSS_BUMPENVLSCALE && type <= D3DTSS_TEXTURETRANSFORMFLAGS) ||
           (type >= D3DTSS_COLORARG0 && type <= D3DTSS_RESULTARG);
}

// The sampler types run without a gap from D3DSAMP_ADDRESSU to D3DSAMP_DMAPOFFSET, so one range
// covers the values Initialize writes. It has to stay in step with Initialize for the same reason
// as the stage types.
bool IsInitialSamplerType(DWORD type)
{
    return type >= D3DSAMP_ADDRESSU && type <= D3DSAMP_DMAPOFFSET;
}

// Searches the table row by row, which is enough for error messages. A state without a row gives
// an empty string rather than null, so the result can go straight to a %s.
const char* RenderStateName(DWORD state)
{
    for (const TStateInfo& info : RENDER_STATE_TABLE)
        if (info.dwState == state)
            return info.pName;
    return "";
}

const char* StageStateName(DWORD type)
{
    for (const TStateInfo& info : STAGE_STATE_TABLE)
        if (info.dwState == type)
            return info.pName;
    return "";
}

// Assumes rand() yields 15 bits, as the Microsoft runtime does. The three draws then fill bits 0
// to 14, bits 15 to 29 and, from the two lowest bits of the first one, bits 30 and 31.
DWORD RandomBits()
{
    return (DWORD(std::rand()) << 30) ^ (DWORD(std::rand()) << 15) ^ DWORD(std::rand());
}

// Turns one table row into a random value that is legal for that state, so that a difference found
// by TestConsistency comes from the caching and not from a value the device refuses.
DWORD RandomValue(const TStateInfo& info)
{
    switch (info.Kind)
    {
    case VALUE_RANGE:
        // Both ends are included: for RANGE(1, 8) a draw of 10 gives 1 + 10 % 8 = 3. A range over
        // all 32 bits would make the divisor wrap to 0, so such states use VALUE_ANY.
        return info.dwLow + DWORD(std::rand()) % (info.dwHigh - info.dwLow + 1);
    case VALUE_ANY:
        return RandomBits();
    case VALUE_FLOAT:
        // Dividing by 32767, the largest rand() of the Microsoft runtime, maps the draw to 0 to 1
        // inclusive. For FLOATS(-1.0f, 1.0f) a draw of 0 gives -1.0f and a draw of 32767 gives
        // 1.0f.
        return FloatBits(info.fLow + float(std::rand()) / 32767.0f * (info.fHigh - info.fLow));
    case VALUE_ARGUMENT:
        // The values 0 to 6 are the argument sources from D3DTA_DIFFUSE to D3DTA_CONSTANT; the two
        // modifier flags lie above them and are added independently, each in about half of the
        // draws.
        return DWORD(std::rand() % 7) | ((std::rand() & 1) ? D3DTA_COMPLEMENT : 0) |
               ((std::rand() & 1) ? D3DTA_ALPHAREPLICATE : 0);
    case VALUE_TEXCOORD:
        // The low word is the coordinate set and the high word the generation mode, from
        // pass-through 0 to sphere map 4. Draws of 3 and 2 give 0x20003: set 3 with the
        // camera-space position mode.
        return DWORD(std::rand() % 8) | (DWORD(std::rand() % 5) << 16);
    case VALUE_TRANSFORMFLAGS:
        // The values 0 to 4 run from D3DTTFF_DISABLE to D3DTTFF_COUNT4, and D3DTTFF_PROJECTED is a
        // separate flag bit above them.
        return DWORD(std::rand() % 5) | ((std::rand() & 1) ? D3DTTFF_PROJECTED : 0);
    }
    return 0;
}

// The transform types that have a slot of their own, in slot order from slot 1.
const D3DTRANSFORMSTATETYPE NAMED_TRANSFORMS[] = {
    D3DTS_VIEW, D3DTS_WORLD, D3DTS_PROJECTION, D3DTS_WORLD1, D3DTS_WORLD2, D3DTS_WORLD3,
    D3DTS_TEXTURE0, D3DTS_TEXTURE1, D3DTS_TEXTURE2, D3DTS_TEXTURE3,
    D3DTS_TEXTURE4, D3DTS_TEXTURE5, D3DTS_TEXTURE6, D3DTS_TEXTURE7,
};

// Returns the bytes of one mip level. DXT2 to DXT5 store a 4x4 block in 16 bytes, which is one
// byte per pixel; DXT1 needs 8 bytes per block, so 64x64 pixels take 4096 / 16 * 8 = 2048 bytes. A
// format unknown to BytesPerPixel counts as 0.
unsigned LevelSize(D3DFORMAT format, unsigned width, unsigned height)
{
    switch (format)
    {
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return width * height;
    case D3DFMT_DXT1:
        return (width * height / 16) * 8;
    default:
        return BytesPerPixel(format) * width * height;
    }
}

void LogInternalError(const char* file, unsigned line)
{
    LogPrintf(g_Log, "Error in %s, line %u\n", file, line);
}
}

// Brings the cache to a state that needs no device: zeroed values, identity transforms and unlit
// lights. Initialize has to follow before the state setters do anything.
CDeviceStateManager::CDeviceStateManager()
{
    std::memset(m_TextureStageStates, 0, sizeof(m_TextureStageStates));
    std::memset(m_TextureStageMarks, 0, sizeof(m_TextureStageMarks));
    std::memset(m_TextureStageSaved, 0, sizeof(m_TextureStageSaved));
    std::memset(m_SamplerStates, 0, sizeof(m_SamplerStates));
    std::memset(m_SamplerMarks, 0, sizeof(m_SamplerMarks));
    std::memset(m_SamplerSaved, 0, sizeof(m_SamplerSaved));
    std::memset(m_RenderStates, 0, sizeof(m_RenderStates));
    std::memset(m_RenderStateMarks, 0, sizeof(m_RenderStateMarks));
    std::memset(m_RenderStateSaved, 0, sizeof(m_RenderStateSaved));
    // Recording starts at level 0, so the setters can use these pointers without a null check even
    // before the first PushStates.
    m_pTextureStageMarks = m_TextureStageMarks[0];
    m_pTextureStageSaved = &m_TextureStageSaved[0];
    m_pSamplerMarks = m_SamplerMarks[0];
    m_pSamplerSaved = &m_SamplerSaved[0];
    m_pRenderStateMarks = m_RenderStateMarks[0];
    m_pRenderStateSaved = &m_RenderStateSaved[0];

    for (D3DXMATRIX& matrix : m_Transforms)
        D3DXMatrixIdentity(&matrix);

    for (TLightEntry& entry : m_Lights)
    {
        std::memset(&entry, 0, sizeof(entry));
        // The zeroed point light stands for a light that was never set. ResendAfterReset builds
        // the same value to recognise such entries, so both places must change together.
        entry.Light.Type = D3DLIGHT_POINT;
    }

    m_ClipSpaceClipPlane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    m_WorldClipPlane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    // Outside a walk in ReleaseDeviceObjects this iterator rests at the end of the list.
    m_NextDeviceObject = m_DeviceObjects.end();
}

// DeleteInstance has already cleared the pointer when it gets here; the test covers an instance
// destroyed in another way, so that the global never points at a dead object.
CDeviceStateManager::~CDeviceStateManager()
{
    if (g_pDeviceStateManager == this)
        g_pDeviceStateManager = nullptr;
}

CDeviceStateManager& CDeviceStateManager::Instance()
{
    // Made before the cache, so it runs after the exit-time owners of whatever
    // the first users built; device objects that outlive the cache find it gone.
    static struct CExitOwner
    {
        ~CExitOwner() { CDeviceStateManager::DeleteInstance(); }
    } s_Owner;
    // The manager is built on demand, so a call after DeleteInstance makes a fresh one with an
    // empty cache and no device.
    if (!g_pDeviceStateManager)
        g_pDeviceStateManager = new CDeviceStateManager;
    return *g_pDeviceStateManager;
}

// Unlike Instance(), this never creates the manager, so callers must handle null. It suits code
// that may run during shutdown, when making a new manager would be wrong.
CDeviceStateManager* CDeviceStateManager::PeekInstance()
{
    return g_pDeviceStateManager;
}

// May be called repeatedly: deleting null does nothing, and the cube pointer is cleared after its
// release.
void CDeviceStateManager::DeleteInstance()
{
    CDeviceStateManager* pInstance = g_pDeviceStateManager;
    // Cleared before the delete, so that code reached from the destructor finds no manager through
    // PeekInstance() instead of a half-destroyed one.
    g_pDeviceStateManager = nullptr;
    delete pInstance;
    if (ms_pEnvironmentCubeTexture)
    {
        ms_pEnvironmentCubeTexture->Release();
        ms_pEnvironmentCubeTexture = nullptr;
    }
}

// Writes the cache and not the device, so the device must be new or just reset when this runs. If
// it held other values, a later set equal to an assumed one would be skipped and the device would
// stay wrong. States outside the tables keep their cached value, which ResendAfterReset relies on.
void CDeviceStateManager::Initialize(IDirect3DDevice9* pDevice)
{
    m_pDevice = pDevice;

    for (const TStateInfo& info : RENDER_STATE_TABLE)
        m_RenderStates[info.dwState] = info.dwInitial;

    for (DWORD stage = 0; stage < STAGE_COUNT; ++stage)
    {
        // The cache is one flat array with STAGE_STATE_COUNT entries per stage, indexed directly
        // by the D3DTSS_ value. The setters and PopStates use the same layout.
        DWORD* pStage = &m_TextureStageStates[stage * STAGE_STATE_COUNT];
        // Stage 0 starts active and the later ones disabled, because the fixed-function cascade
        // ends at the first disabled stage.
        pStage[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        pStage[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        pStage[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        pStage[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        pStage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        pStage[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        pStage[D3DTSS_BUMPENVMAT00] = 0;
        pStage[D3DTSS_BUMPENVMAT01] = 0;
        pStage[D3DTSS_BUMPENVMAT10] = 0;
        pStage[D3DTSS_BUMPENVMAT11] = 0;
        // Each stage starts with the coordinate set of its own number, for example set 2 for stage
        // 2.
        pStage[D3DTSS_TEXCOORDINDEX] = stage;
        pStage[D3DTSS_BUMPENVLSCALE] = 0;
        pStage[D3DTSS_BUMPENVLOFFSET] = 0;
        pStage[D3DTSS_TEXTURETRANSFORMFLAGS] = 0;
        pStage[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        pStage[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        pStage[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }

    for (DWORD sampler = 0; sampler < SAMPLER_COUNT; ++sampler)
    {
        DWORD* pSampler = &m_SamplerStates[sampler * SAMPLER_STATE_COUNT];
        pSampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        pSampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        pSampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        pSampler[D3DSAMP_BORDERCOLOR] = 0;
        pSampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        pSampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        pSampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        pSampler[D3DSAMP_MIPMAPLODBIAS] = 0;
        pSampler[D3DSAMP_MAXMIPLEVEL] = 0;
        // The bit pattern of 1.0f, not the integer 1 a fresh device holds.
        pSampler[D3DSAMP_MAXANISOTROPY] = 0x3F800000;
        pSampler[D3DSAMP_SRGBTEXTURE] = 0;
        pSampler[D3DSAMP_ELEMENTINDEX] = 0;
        pSampler[D3DSAMP_DMAPOFFSET] = 0;
    }
}

// Sends a value just when it differs from the cache. Without a device the call is dropped and not
// remembered, so a state set before Initialize has to be set again.
void CDeviceStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (!m_pDevice)
        return;
    // A state beyond the cache goes straight to the device. It is neither compared nor recorded,
    // so PopStates does not undo it.
    if (DWORD(state) >= RENDER_STATE_COUNT)
    {
        m_pDevice->SetRenderState(state, value);
        return;
    }
    DWORD& cached = m_RenderStates[state];
    if (cached == value)
        return;
    // Only the first change within a level is recorded, because the pop must return to the value
    // from before the push. With ZEnable at 1, setting 0 and then 2 records just the 1. The mark
    // also keeps nCount from growing past one record per state.
    if (!m_pRenderStateMarks[state])
    {
        m_pRenderStateMarks[state] = 1;
        TRenderStateRecord& record = m_pRenderStateSaved->Records[m_pRenderStateSaved->nCount++];
        record.dwState = state;
        record.dwPrevious = cached;
    }
    m_pDevice->SetRenderState(state, value);
    cached = value;
}

// Works like SetRenderState, but with a key made of stage and type. Both parts are range-checked,
// since a type that is too large would otherwise land in the entries of the next stage.
void CDeviceStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (!m_pDevice)
        return;
    if (stage >= STAGE_COUNT || DWORD(type) >= STAGE_STATE_COUNT)
    {
        m_pDevice->SetTextureStageState(stage, type, value);
        return;
    }
    const unsigned index = stage * STAGE_STATE_COUNT + type;
    DWORD& cached = m_TextureStageStates[index];
    if (cached == value)
        return;
    if (!m_pTextureStageMarks[index])
    {
        m_pTextureStageMarks[index] = 1;
        TStageRecord& record = m_pTextureStageSaved->Records[m_pTextureStageSaved->nCount++];
        record.dwStage = stage;
        record.dwType = type;
        record.dwPrevious = cached;
    }
    m_pDevice->SetTextureStageState(stage, type, value);
    cached = value;
}

// Follows the same steps as the stage setter. The undo entries share TStageRecord with it, and
// dwStage then holds the sampler number.
void CDeviceStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (!m_pDevice)
        return;
    if (sampler >= SAMPLER_COUNT || DWORD(type) >= SAMPLER_STATE_COUNT)
    {
        m_pDevice->SetSamplerState(sampler, type, value);
        return;
    }
    const unsigned index = sampler * SAMPLER_STATE_COUNT + type;
    DWORD& cached = m_SamplerStates[index];
    if (cached == value)
        return;
    if (!m_pSamplerMarks[index])
    {
        m_pSamplerMarks[index] = 1;
        TStageRecord& record = m_pSamplerSaved->Records[m_pSamplerSaved->nCount++];
        record.dwStage = sampler;
        record.dwType = type;
        record.dwPrevious = cached;
    }
    m_pDevice->SetSamplerState(sampler, type, value);
    cached = value;
}

// Answers from the cache, without a call to the device. A state beyond the cache gives 0, which
// cannot be told from a real value of 0.
DWORD CDeviceStateManager::GetRenderState(D3DRENDERSTATETYPE state) const
{
    return DWORD(state) < RENDER_STATE_COUNT ? m_RenderStates[state] : 0;
}

DWORD CDeviceStateManager::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    if (stage >= STAGE_COUNT || DWORD(type) >= STAGE_STATE_COUNT)
        return 0;
    return m_TextureStageStates[stage * STAGE_STATE_COUNT + type];
}

DWORD CDeviceStateManager::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    if (sampler >= SAMPLER_COUNT || DWORD(type) >= SAMPLER_STATE_COUNT)
        return 0;
    return m_SamplerStates[sampler * SAMPLER_STATE_COUNT + type];
}

// Opens a new undo level by clearing its marks and record counts; no state is copied, so a push
// costs the same however much was changed before. Each call needs one matching PopStates.
void CDeviceStateManager::PushStates()
{
    // The valid levels are 0 to SAVE_LEVEL_COUNT - 1. With a count of 10, a push at level 9 would
    // already be counted as overflow.
    if (m_nSaveLevel + 1 >= SAVE_LEVEL_COUNT)
    {
        // Too deep: the changes of this level stay recorded in the deepest one
        // and are undone with it; the matching pop only counts down.
        LogInternalError(__FILE__, __LINE__);
        ++m_nOverflowLevels;
        return;
    }
    ++m_nSaveLevel;

    m_pRenderStateMarks = m_RenderStateMarks[m_nSaveLevel];
    m_pRenderStateSaved = &m_RenderStateSaved[m_nSaveLevel];
    // The length is a number of marks used as a number of bytes, which holds as long as a mark is
    // one byte wide. Old marks left here would stop the new level from recording those states.
    std::memset(m_pRenderStateMarks, 0, RENDER_STATE_COUNT);
    m_pRenderStateSaved->nCount = 0;

    m_pTextureStageMarks = m_TextureStageMarks[m_nSaveLevel];
    m_pTextureStageSaved = &m_TextureStageSaved[m_nSaveLevel];
    std::memset(m_pTextureStageMarks, 0, STAGE_COUNT * STAGE_STATE_COUNT);
    m_pTextureStageSaved->nCount = 0;

    m_pSamplerMarks = m_SamplerMarks[m_nSaveLevel];
    m_pSamplerSaved = &m_SamplerSaved[m_nSaveLevel];
    std::memset(m_pSamplerMarks, 0, SAMPLER_COUNT * SAMPLER_STATE_COUNT);
    m_pSamplerSaved->nCount = 0;
}

// Writes back the values recorded since the matching push and returns to the level below. Each
// state has at most one record per level, so the order of the records does not matter.
void CDeviceStateManager::PopStates()
{
    // Pushes that overflowed are the innermost ones, so their pops come first and must not touch
    // the records of the deepest real level.
    if (m_nOverflowLevels > 0)
    {
        --m_nOverflowLevels;
        return;
    }
    if (m_nSaveLevel == 0)
    {
        LogInternalError(__FILE__, __LINE__);
        return;
    }

    // Restoring writes the device and the cache directly: nothing is recorded
    // in the level below.
    for (unsigned i = 0; i < m_pRenderStateSaved->nCount; ++i)
    {
        const TRenderStateRecord& record = m_pRenderStateSaved->Records[i];
        // A state that was changed and then set back by the caller already holds the old value and
        // needs no device call.
        if (m_RenderStates[record.dwState] != record.dwPrevious)
        {
            if (m_pDevice)
                m_pDevice->SetRenderState(D3DRENDERSTATETYPE(record.dwState), record.dwPrevious);
            // The cache is updated even without a device, so that it matches the level returned
            // to.
            m_RenderStates[record.dwState] = record.dwPrevious;
        }
    }
    for (unsigned i = 0; i < m_pTextureStageSaved->nCount; ++i)
    {
        const TStageRecord& record = m_pTextureStageSaved->Records[i];
        // Rebuilds the flat index from the record just as SetTextureStageState formed it.
        DWORD& cached = m_TextureStageStates[record.dwStage * STAGE_STATE_COUNT + record.dwType];
        if (cached != record.dwPrevious)
        {
            if (m_pDevice)
                m_pDevice->SetTextureStageState(record.dwStage, D3DTEXTURESTAGESTATETYPE(record.dwType),
                                                record.dwPrevious);
            cached = record.dwPrevious;
        }
    }
    for (unsigned i = 0; i < m_pSamplerSaved->nCount; ++i)
    {
        const TStageRecord& record = m_pSamplerSaved->Records[i];
        DWORD& cached = m_SamplerStates[record.dwStage * SAMPLER_STATE_COUNT + record.dwType];
        if (cached != record.dwPrevious)
        {
            if (m_pDevice)
                m_pDevice->SetSamplerState(record.dwStage, D3DSAMPLERSTATETYPE(record.dwType),
                                           record.dwPrevious);
            cached = record.dwPrevious;
        }
    }

    --m_nSaveLevel;
    // The marks and records of the lower level are left as they were before the push, so recording
    // continues there and its first-change values stay valid.
    m_pRenderStateMarks = m_RenderStateMarks[m_nSaveLevel];
    m_pRenderStateSaved = &m_RenderStateSaved[m_nSaveLevel];
    m_pTextureStageMarks = m_TextureStageMarks[m_nSaveLevel];
    m_pTextureStageSaved = &m_TextureStageSaved[m_nSaveLevel];
    m_pSamplerMarks = m_SamplerMarks[m_nSaveLevel];
    m_pSamplerSaved = &m_SamplerSaved[m_nSaveLevel];
}

// Maps a transform type to its place in m_Transforms. Slots 1 to 14 belong to one type each, for
// example D3DTS_TEXTURE2 to 7 + 2 = 9. Any other type shares slot 0, so such matrices overwrite
// each other there and are not given back after a reset.
unsigned CDeviceStateManager::TransformSlotIndex(D3DTRANSFORMSTATETYPE type)
{
    // The switch runs over a DWORD because the world transforms are macros that cast a number to
    // the type, not named members of the enumeration.
    switch (DWORD(type))
    {
    case D3DTS_VIEW:
        return 1;
    case D3DTS_WORLD:
        return 2;
    case D3DTS_PROJECTION:
        return 3;
    case D3DTS_WORLD1:
        return 4;
    case D3DTS_WORLD2:
        return 5;
    case D3DTS_WORLD3:
        return 6;
    default:
        if (DWORD(type) >= D3DTS_TEXTURE0 && DWORD(type) <= D3DTS_TEXTURE7)
            return 7 + (DWORD(type) - D3DTS_TEXTURE0);
        return 0;
    }
}

D3DXMATRIX& CDeviceStateManager::GetTransformSlot(D3DTRANSFORMSTATETYPE type)
{
    return m_Transforms[TransformSlotIndex(type)];
}

// Sends a matrix to the device and, for a projection with a depth bias, a changed copy instead.
// The cache is left alone, so GetTransformSlot keeps returning what the caller set. Callers must
// make sure that there is a device.
void CDeviceStateManager::SendTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix)
{
    // The bias must be positive to take effect, and the test of _33 prevents the division by zero
    // below. The rebuild reads the matrix as a centred left-handed perspective, so a bias should
    // be in force only with projections of that form.
    if (type == D3DTS_PROJECTION && m_fDepthBias > FLOAT_EPSILON && std::fabs(matrix._33) > FLOAT_EPSILON)
    {
        // Rebuild the left-handed perspective with the near plane pushed out.
        const float farPlane = matrix._43 / (1.0f - matrix._33);
        // _22 is the cotangent of half the vertical field of view, and _11 is the same value
        // divided by the aspect ratio; the two lines undo this.
        const float fieldOfView = 2.0f * std::atan(1.0f / matrix._22);
        const float aspect = matrix._22 / matrix._11;
        // The first two factors recover the near plane: (1 - 1 / 1.25) * 5 = 1 in the example
        // above. A bias of 0.1 moves it to 1.1, which lowers the depth written for the same
        // distance and so draws the geometry slightly in front.
        const float nearPlane = (1.0f - 1.0f / matrix._33) * farPlane * (1.0f + m_fDepthBias);
        D3DXMATRIX biased;
        D3DXMatrixPerspectiveFovLH(&biased, fieldOfView, aspect, nearPlane, farPlane);
        m_pDevice->SetTransform(type, &biased);
        return;
    }
    m_pDevice->SetTransform(type, &matrix);
}

// Stores the matrix even without a device and sends it every time, without a comparison with the
// old one. PushStates and PopStates do not cover transforms.
void CDeviceStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix)
{
    GetTransformSlot(type) = D3DXMATRIX(matrix);
    if (m_pDevice)
        SendTransform(type, matrix);
    // The clip-space plane is derived from view and projection, so a change to either makes it out
    // of date; it is recomputed when next needed.
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_bClipPlaneStale = 1;
}

void CDeviceStateManager::SetDepthBias(float bias)
{
    if (std::fabs(m_fDepthBias - bias) > FLOAT_EPSILON)
    {
        m_fDepthBias = bias;
        // Sends the cached projection again. The cache holds it without any bias, so successive
        // biases replace each other instead of adding up.
        SetTransform(D3DTS_PROJECTION, GetTransformSlot(D3DTS_PROJECTION));
    }
}

// Brings m_ClipSpaceClipPlane up to date if the plane, the view or the projection has changed, and
// tells whether it had to. It only computes; sending the plane is left to the callers.
bool CDeviceStateManager::RecomputeClipSpacePlane()
{
    if (!m_bClipPlaneStale)
        return false;
    m_bClipPlaneStale = 0;
    // Planes transform by the inverse transpose of the matrix that takes points
    // from world to clip space; the cached projection is the callers' one.
    m_ClipSpaceClipPlane = m_WorldClipPlane;
    // D3DX uses row vectors, so the view comes first in the product. As a check, a matrix that
    // moves points by 5 along y turns the plane (0, 1, 0, 0) into (0, 1, 0, -5), which again
    // contains the moved points.
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &GetTransformSlot(D3DTS_VIEW), &GetTransformSlot(D3DTS_PROJECTION));
    D3DXMatrixInverse(&viewProjection, nullptr, &viewProjection);
    D3DXMatrixTranspose(&viewProjection, &viewProjection);
    D3DXPlaneTransform(&m_ClipSpaceClipPlane, &m_ClipSpaceClipPlane, &viewProjection);
    return true;
}

// Takes the plane in world space and sends it in that form, which fits fixed-function drawing.
// Before drawing with a vertex shader, UpdateClipPlane or SetClipPlaneForShaders must replace it,
// since Direct3D then reads clip planes in clip space. Storing the plane does not enable it.
void CDeviceStateManager::SetClipPlane(const D3DXPLANE& plane)
{
    m_bWorldPlaneOnDevice = 1;
    m_bClipPlaneStale = 1;
    m_WorldClipPlane = plane;
    if (m_pDevice)
        m_pDevice->SetClipPlane(0, m_WorldClipPlane);
}

bool CDeviceStateManager::IsClipPlaneEnabled() const
{
    // Bit 0 stands for clip plane 0, the one plane handled here. The cached state is read, so this
    // also works without a device.
    return (m_RenderStates[D3DRS_CLIPPLANEENABLE] & 1) != 0;
}

// Chooses the form of the plane by asking the device whether a vertex shader is set, so it must
// run after the shader for the next draw is chosen. True means that the device held the world
// plane and was switched to the clip-space one; other cases give false.
bool CDeviceStateManager::UpdateClipPlane()
{
    if (!IsClipPlaneEnabled() || !m_pDevice)
        return false;
    IDirect3DVertexShader9* pShader = nullptr;
    if (FAILED(m_pDevice->GetVertexShader(&pShader)))
        pShader = nullptr;
    if (pShader)
    {
        // GetVertexShader adds a reference, which has to be given back. The pointer is needed just
        // to see that a shader is set.
        pShader->Release();
        const bool wasWorldPlane = m_bWorldPlaneOnDevice != 0;
        RecomputeClipSpacePlane();
        m_pDevice->SetClipPlane(0, m_ClipSpaceClipPlane);
        m_bWorldPlaneOnDevice = 0;
        return wasWorldPlane;
    }
    m_pDevice->SetClipPlane(0, m_WorldClipPlane);
    m_bWorldPlaneOnDevice = 1;
    return false;
}

// For callers that already know a vertex shader will draw, this saves the query made by
// UpdateClipPlane.
void CDeviceStateManager::SetClipPlaneForShaders()
{
    if (!IsClipPlaneEnabled() || !m_pDevice)
        return;
    RecomputeClipSpacePlane();
    // Sent even when nothing was recomputed, because the device may currently hold the world
    // plane.
    m_pDevice->SetClipPlane(0, m_ClipSpaceClipPlane);
    m_bWorldPlaneOnDevice = 0;
}

// The counterpart for drawing without a vertex shader. The world plane needs no update, since the
// device applies the transforms itself.
void CDeviceStateManager::SetClipPlaneForFixedFunction()
{
    if (!IsClipPlaneEnabled() || !m_pDevice)
        return;
    m_pDevice->SetClipPlane(0, m_WorldClipPlane);
    m_bWorldPlaneOnDevice = 1;
}

// Skips the device when the light already has the wanted state and reports S_OK. An index beyond
// the cache is passed on but is not counted in m_nEnabledLights.
HRESULT CDeviceStateManager::LightEnable(DWORD index, BOOL enable)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    if (index >= LIGHT_COUNT)
        return m_pDevice->LightEnable(index, enable);
    // Any non-zero value is one enabled state, so the count cannot drift.
    enable = enable ? TRUE : FALSE;
    TLightEntry& entry = m_Lights[index];
    if (entry.bEnabled == enable)
        return S_OK;
    const HRESULT hr = m_pDevice->LightEnable(index, enable);
    if (FAILED(hr))
        return hr;
    // The entry and the count change only after the device has accepted the call, so a failure can
    // be retried and is not taken for an existing state.
    entry.bEnabled = enable;
    m_nEnabledLights += enable ? 1 : -1;
    return hr;
}

// Sends the light every time and caches it only on success, so the cache does not claim a light
// the device refused. Enabling it is a separate step through LightEnable.
HRESULT CDeviceStateManager::SetLight(DWORD index, const D3DLIGHT9& light)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->SetLight(index, &light);
    if (SUCCEEDED(hr) && index < LIGHT_COUNT)
        m_Lights[index].Light = light;
    return hr;
}

// E_FAIL here means that the light is disabled, yet its data has still been copied out. Only an
// index out of range leaves the output untouched.
HRESULT CDeviceStateManager::GetLight(DWORD index, D3DLIGHT9& light) const
{
    if (index >= LIGHT_COUNT)
        return D3DERR_INVALIDCALL;
    light = m_Lights[index].Light;
    return m_Lights[index].bEnabled ? S_OK : E_FAIL;
}

bool CDeviceStateManager::IsLightEnabled(DWORD index) const
{
    return index < LIGHT_COUNT && m_Lights[index].bEnabled;
}

// The result points to one static buffer that each call clears and fills again, so copy it if it
// must last. Without a device the caps are all zero.
const D3DCAPS9* CDeviceStateManager::GetDeviceCaps()
{
    static D3DCAPS9 s_Caps;
    std::memset(&s_Caps, 0, sizeof(s_Caps));
    if (m_pDevice)
        m_pDevice->GetDeviceCaps(&s_Caps);
    return &s_Caps;
}

// Runs 1000 passes of 5000 changes, five million in all, each with a query to the device, so it is
// meant for diagnosis and not for normal running.
void CDeviceStateManager::TestConsistency()
{
    TestConsistency(1000, 5000);
}

// Sets random states through the cached setters, reads each one back from the device and logs a
// difference from the cache, with random pushes and pops in between. The closing pops undo changes
// made in levels opened here; those made at the caller's own level remain.
void CDeviceStateManager::TestConsistency(unsigned passes, unsigned changesPerPass)
{
    if (!m_pDevice)
        return;
    unsigned openedHere = 0;
    for (unsigned pass = 0; pass < passes; ++pass)
    {
        for (unsigned change = 0; change < changesPerPass; ++change)
        {
            if (std::rand() & 1)
            {
                const DWORD stage = DWORD(std::rand() % 4);
                const TStateInfo& info = STAGE_STATE_TABLE[std::rand() % STAGE_STATE_TABLE_SIZE];
                const D3DTEXTURESTAGESTATETYPE type = D3DTEXTURESTAGESTATETYPE(info.dwState);
                SetTextureStageState(stage, type, RandomValue(info));
                // Starts at 0 so that a query that fails, as state queries do on a pure device,
                // compares a defined value.
                DWORD deviceValue = 0;
                m_pDevice->GetTextureStageState(stage, type, &deviceValue);
                const DWORD cachedValue = GetTextureStageState(stage, type);
                if (deviceValue != cachedValue)
                    LogPrintf(g_Log,
                              "Error: TextureStageState values not equal(Stage: %u; State: %s; "
                              "ManagerValue: %s; DeviceValue: %s)\n",
                              unsigned(stage), StageStateName(type), FormatTemp("%i", int(cachedValue)),
                              FormatTemp("%i", int(deviceValue)));
            }
            else
            {
                const TStateInfo& info = RENDER_STATE_TABLE[std::rand() % RENDER_STATE_TABLE_SIZE];
                const D3DRENDERSTATETYPE state = D3DRENDERSTATETYPE(info.dwState);
                SetRenderState(state, RandomValue(info));
                DWORD deviceValue = 0;
                m_pDevice->GetRenderState(state, &deviceValue);
                const DWORD cachedValue = GetRenderState(state);
                if (deviceValue != cachedValue)
                    LogPrintf(g_Log,
                              "Error: RenderState values not equal(State: %s; ManagerValue: %s; "
                              "DeviceValue: %s)\n",
                              RenderStateName(state), FormatTemp("%i", int(cachedValue)),
                              FormatTemp("%i", int(deviceValue)));
            }
        }
        // About one pass in ten attempts to change the save level, opening or closing one with
        // equal chance.
        if (std::rand() % 10 == 0)
        {
            if (std::rand() & 1)
            {
                if (GetSaveLevel() < 9)
                {
                    PushStates();
                    ++openedHere;
                }
            }
            else if (openedHere > 0)
            {
                // Guarded by openedHere, so the test never closes a level that belongs to the
                // caller.
                PopStates();
                --openedHere;
            }
        }
    }
    // Leave the caller's save levels as they were.
    while (openedHere-- > 0)
        PopStates();
}

// The list keeps a plain pointer, so the object must be taken out through RemoveDeviceObject
// before it dies; otherwise the next ReleaseDeviceObjects would call into freed memory.
void CDeviceStateManager::AddDeviceObject(CDeviceObject* pObject)
{
    m_DeviceObjects.push_back(pObject);
}

// Removes each entry for the object, even if it was added more than once, and does nothing if it
// is not listed. It may be called from inside OnLostDevice.
void CDeviceStateManager::RemoveDeviceObject(CDeviceObject* pObject)
{
    for (auto it = m_DeviceObjects.begin(); it != m_DeviceObjects.end();)
    {
        if (*it != pObject)
        {
            ++it;
            continue;
        }
        // When the entry to be erased is the one the running walk would visit next, the walk is
        // moved on first, because erasing makes that iterator invalid.
        if (m_bReleasingDeviceObjects && it == m_NextDeviceObject)
            ++m_NextDeviceObject;
        it = m_DeviceObjects.erase(it);
    }
}

// Tells the listed objects to let go of their device resources. They stay in the list unless they
// remove themselves, so the next reset reaches them again.
void CDeviceStateManager::ReleaseDeviceObjects()
{
    // Keeps an OnLostDevice that calls back in here from starting a second walk, which would
    // overwrite the shared m_NextDeviceObject.
    if (m_bReleasingDeviceObjects)
        return;
    // An object's release may destroy other listed objects: the walk keeps its
    // next entry where RemoveDeviceObject can move it on.
    m_bReleasingDeviceObjects = true;
    for (auto it = m_DeviceObjects.begin(); it != m_DeviceObjects.end(); it = m_NextDeviceObject)
    {
        // Must be set before the call below: the object may remove itself there, after which its
        // own iterator can no longer be advanced.
        m_NextDeviceObject = std::next(it);
        (*it)->OnLostDevice();
    }
    m_NextDeviceObject = m_DeviceObjects.end();
    m_bReleasingDeviceObjects = false;
}

// Returns false without a device or when the reset fails; the cache is then untouched and the call
// can be repeated. Save levels and their records stay as they are across a reset.
bool CDeviceStateManager::ResetDevice(D3DPRESENT_PARAMETERS& parameters)
{
    if (!m_pDevice)
        return false;
    // Has to come before the reset, since Direct3D refuses to reset a device while resources from
    // the default pool still exist.
    ReleaseDeviceObjects();
    const HRESULT hr = m_pDevice->Reset(&parameters);
    if (FAILED(hr))
    {
        LogPrintf(g_Log, "FAILED to reset device: %s\n", DXGetErrorString9A(hr));
        // A caller that retries in a loop until the device comes back is slowed down by this
        // pause.
        PreciseSleep(500);
        return false;
    }
    // Loads the assumed defaults into the table states but leaves the other cached values alone,
    // and those are what the next call sends to the device.
    Initialize(m_pDevice);
    ResendAfterReset();
    return true;
}

void CDeviceStateManager::ResendAfterReset()
{
    // The reset put every device state to its default. The states of the initial
    // table are taken to be there again, as on a new device; every other state the
    // program changed, the lights, the transforms and clip plane 0 are given back
    // to the device, so that the cache holds nothing the device lacks and no later
    // set is skipped because of a stale entry.
    bool inTable[RENDER_STATE_COUNT] = {};
    for (const TStateInfo& info : RENDER_STATE_TABLE)
        inTable[info.dwState] = true;
    for (DWORD state = 0; state < RENDER_STATE_COUNT; ++state)
        if (!inTable[state] && m_RenderStates[state] != 0)
            m_pDevice->SetRenderState(D3DRENDERSTATETYPE(state), m_RenderStates[state]);

    for (DWORD stage = 0; stage < STAGE_COUNT; ++stage)
        for (DWORD type = 0; type < STAGE_STATE_COUNT; ++type)
        {
            const DWORD value = m_TextureStageStates[stage * STAGE_STATE_COUNT + type];
            if (!IsInitialStageType(type) && value != 0)
                m_pDevice->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), value);
        }

    for (DWORD sampler = 0; sampler < SAMPLER_COUNT; ++sampler)
        for (DWORD type = 0; type < SAMPLER_STATE_COUNT; ++type)
        {
            const DWORD value = m_SamplerStates[sampler * SAMPLER_STATE_COUNT + type];
            if (!IsInitialSamplerType(type) && value != 0)
                m_pDevice->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(type), value);
        }

    TLightEntry unset;
    std::memset(&unset, 0, sizeof(unset));
    unset.Light.Type = D3DLIGHT_POINT;
    for (DWORD index = 0; index < LIGHT_COUNT; ++index)
    {
        TLightEntry& entry = m_Lights[index];
        bool usable = true;
        // The light data goes before the enable call, because enabling an index without data makes
        // Direct3D supply a default light of its own. Entries still equal to the unset light are
        // not sent.
        if (std::memcmp(&entry.Light, &unset.Light, sizeof(D3DLIGHT9)) != 0)
            usable = SUCCEEDED(m_pDevice->SetLight(index, &entry.Light));
        if (entry.bEnabled && (!usable || FAILED(m_pDevice->LightEnable(index, TRUE))))
        {
            // A light that could not be restored is marked as off, so that a later LightEnable is
            // not skipped as already done and the count stays right.
            entry.bEnabled = FALSE;
            --m_nEnabledLights;
        }
    }

    // Goes through SendTransform so that the projection gets its depth bias again. The matrices
    // still at identity are sent as well.
    for (D3DTRANSFORMSTATETYPE type : NAMED_TRANSFORMS)
        SendTransform(type, GetTransformSlot(type));

    // Gives back the form of the plane the device held before the reset, in agreement with
    // m_bWorldPlaneOnDevice. Whether the plane is applied depends on D3DRS_CLIPPLANEENABLE.
    m_pDevice->SetClipPlane(0, m_bWorldPlaneOnDevice ? m_WorldClipPlane : m_ClipSpaceClipPlane);
}

// Counts the requested length once the buffer exists. The counters do not follow the buffer
// itself: whoever releases it has to report the same length through ReleaseVertexBufferMemory.
HRESULT CDeviceStateManager::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                IDirect3DVertexBuffer9** ppBuffer)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateVertexBuffer(length, usage, fvf, pool, ppBuffer, nullptr);
    if (SUCCEEDED(hr) && ppBuffer && *ppBuffer)
    {
        m_nVertexBufferMemory += int(length);
        m_nTotalMemory += int(length);
    }
    return hr;
}

HRESULT CDeviceStateManager::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DIndexBuffer9** ppBuffer)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateIndexBuffer(length, usage, format, pool, ppBuffer, nullptr);
    if (SUCCEEDED(hr) && ppBuffer && *ppBuffer)
    {
        m_nIndexBufferMemory += int(length);
        m_nTotalMemory += int(length);
    }
    return hr;
}

// Makes a texture with one level in the default pool, so its owner must release it before
// ResetDevice and create it again afterwards.
HRESULT CDeviceStateManager::CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format,
                                                       IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                                D3DPOOL_DEFAULT, ppTexture, nullptr);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddCreatedTextureMemory(int(GetTextureMemorySize(*ppTexture)));
    return hr;
}

// Differs from CreateRenderTargetTexture in that D3DX may adjust the size or format to what the
// device supports. The memory is therefore measured on the finished texture and not computed from
// the arguments.
HRESULT CDeviceStateManager::CreateRenderTargetTextureD3DX(UINT width, UINT height, D3DFORMAT format,
                                                           IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateTexture(m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                         D3DPOOL_DEFAULT, ppTexture);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddCreatedTextureMemory(int(GetTextureMemorySize(*ppTexture)));
    return hr;
}

// Makes a cube with 256-pixel faces and one level, which adds 6 * 256 * 256 * 4 = 1572864 bytes to
// the counters. The managed pool lets it survive a reset, so it needs no entry among the device
// objects.
HRESULT CDeviceStateManager::CreateEnvironmentCubeTexture()
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    IDirect3DCubeTexture9* pTexture = nullptr;
    const HRESULT hr = m_pDevice->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                    &pTexture, nullptr);
    if (SUCCEEDED(hr) && pTexture)
    {
        // A second call replaces the cube instead of leaking the first one.
        if (ms_pEnvironmentCubeTexture)
            ms_pEnvironmentCubeTexture->Release();
        ms_pEnvironmentCubeTexture = pTexture;
        AddCreatedTextureMemory(int(GetCubeTextureMemorySize(pTexture)));
    }
    return hr;
}

// The short form fixes one level and the managed pool and goes through D3DX; the longer overload
// passes its arguments to the device unchanged.
HRESULT CDeviceStateManager::CreateCubeTexture(UINT size, D3DFORMAT format, IDirect3DCubeTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateCubeTexture(m_pDevice, size, 1, 0, format, D3DPOOL_MANAGED, ppTexture);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddCreatedTextureMemory(int(GetCubeTextureMemorySize(*ppTexture)));
    return hr;
}

HRESULT CDeviceStateManager::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                               D3DPOOL pool, IDirect3DCubeTexture9** ppTexture,
                                               HANDLE* pSharedHandle)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr =
        m_pDevice->CreateCubeTexture(edgeLength, levels, usage, format, pool, ppTexture, pSharedHandle);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddCreatedTextureMemory(int(GetCubeTextureMemorySize(*ppTexture)));
    return hr;
}

// The TRUE argument lets the driver discard the contents when another depth surface is set, so
// they must not be expected to last. The size is added to the counter for created textures, as
// depth surfaces have none of their own.
HRESULT CDeviceStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                       IDirect3DSurface9** ppSurface)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0,
                                                            TRUE, ppSurface, nullptr);
    if (SUCCEEDED(hr) && ppSurface && *ppSurface)
        AddCreatedTextureMemory(int(GetSurfaceMemorySize(*ppSurface)));
    return hr;
}

// The loaders for images in memory call this before D3DX sees the data. The size limits come from
// the device caps, which is why a device is needed. The reason text stays local; callers see just
// D3DXERR_INVALIDDATA.
HRESULT CDeviceStateManager::CheckTextureFile(const void* pData, UINT size)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const D3DCAPS9* pCaps = GetDeviceCaps();
    std::string reason;
    return ImageFileHeader::Check(pData, size, pCaps->MaxTextureWidth, pCaps->MaxTextureHeight, reason)
               ? D3D_OK
               : D3DXERR_INVALIDDATA;
}

// Leaves size, levels, format and filters to the caller but fixes the managed pool, so the texture
// survives a reset. It is counted as loaded memory, apart from textures created empty.
HRESULT CDeviceStateManager::CreateTextureFromFileInMemoryEx(const void* pData, UINT size, UINT width,
                                                             UINT height, UINT levels, D3DFORMAT format,
                                                             DWORD filter, DWORD mipFilter,
                                                             D3DXIMAGE_INFO* pInfo,
                                                             IDirect3DTexture9** ppTexture)
{
    // Without a device the check answers D3DERR_INVALIDCALL.
    const HRESULT check = CheckTextureFile(pData, size);
    if (FAILED(check))
        return check;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_pDevice, pData, size, width, height, levels, 0,
                                                           format, D3DPOOL_MANAGED, filter, mipFilter, 0,
                                                           pInfo, nullptr, ppTexture);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddLoadedTextureMemory(int(GetTextureMemorySize(*ppTexture)));
    return hr;
}

HRESULT CDeviceStateManager::CreateTextureFromFileInMemory(const void* pData, UINT size,
                                                           IDirect3DTexture9** ppTexture)
{
    // Without a device the check answers D3DERR_INVALIDCALL.
    const HRESULT check = CheckTextureFile(pData, size);
    if (FAILED(check))
        return check;
    const HRESULT hr = D3DXCreateTextureFromFileInMemory(m_pDevice, pData, size, ppTexture);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddLoadedTextureMemory(int(GetTextureMemorySize(*ppTexture)));
    return hr;
}

// Takes size and format from the file but makes a single level. CreateTextureFromFile leaves the
// choice to D3DX, which builds a full mip chain.
HRESULT CDeviceStateManager::CreateTextureFromFileEx(const char* file, D3DXIMAGE_INFO* pInfo,
                                                     IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateTextureFromFileExA(m_pDevice, file, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                    D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                    D3DX_DEFAULT, 0, pInfo, nullptr, ppTexture);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddLoadedTextureMemory(int(GetTextureMemorySize(*ppTexture)));
    return hr;
}

HRESULT CDeviceStateManager::CreateTextureFromFile(const char* file, IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateTextureFromFileA(m_pDevice, file, ppTexture);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddLoadedTextureMemory(int(GetTextureMemorySize(*ppTexture)));
    return hr;
}

// Looks for the resource in the program's own executable, since GetModuleHandleA(nullptr) names
// that module, and makes a single level. For a resource in a DLL, CreateTextureFromResource takes
// the module as an argument.
HRESULT CDeviceStateManager::CreateTextureFromResourceEx(const char* resource, D3DXIMAGE_INFO* pInfo,
                                                         IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateTextureFromResourceExA(m_pDevice, GetModuleHandleA(nullptr), resource,
                                                        D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, pInfo,
                                                        nullptr, ppTexture);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddLoadedTextureMemory(int(GetTextureMemorySize(*ppTexture)));
    return hr;
}

HRESULT CDeviceStateManager::CreateTextureFromResource(HMODULE module, const char* resource,
                                                       IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateTextureFromResourceA(m_pDevice, module, resource, ppTexture);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddLoadedTextureMemory(int(GetTextureMemorySize(*ppTexture)));
    return hr;
}

// The data must hold a cube map, as D3DX does not build a cube from an ordinary picture. The size
// counts all six faces.
HRESULT CDeviceStateManager::CreateCubeTextureFromFileInMemory(const void* pData, UINT size,
                                                               IDirect3DCubeTexture9** ppTexture)
{
    // Without a device the check answers D3DERR_INVALIDCALL.
    const HRESULT check = CheckTextureFile(pData, size);
    if (FAILED(check))
        return check;
    const HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(m_pDevice, pData, size, ppTexture);
    if (SUCCEEDED(hr) && ppTexture && *ppTexture)
        AddLoadedTextureMemory(int(GetCubeTextureMemorySize(*ppTexture)));
    return hr;
}

// Takes the bytes off both counters that CreateVertexBuffer raised, so the amount must equal the
// length given there or the totals drift.
void CDeviceStateManager::ReleaseVertexBufferMemory(int bytes)
{
    m_nVertexBufferMemory -= bytes;
    m_nTotalMemory -= bytes;
}

void CDeviceStateManager::ReleaseIndexBufferMemory(int bytes)
{
    m_nIndexBufferMemory -= bytes;
    m_nTotalMemory -= bytes;
}

// Every change goes to the total as well, which keeps it equal to the sum of the separate
// counters.
void CDeviceStateManager::AddLoadedTextureMemory(int bytes)
{
    m_nLoadedTextureMemory += bytes;
    m_nTotalMemory += bytes;
}

void CDeviceStateManager::AddCreatedTextureMemory(int bytes)
{
    m_nCreatedTextureMemory += bytes;
    m_nTotalMemory += bytes;
}

// Knows just the uncompressed formats listed and returns 0 for others, so a texture in another
// format adds nothing to the counters. Block-compressed formats are handled by LevelSize before it
// gets here.
unsigned BytesPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
        return 2;
    default:
        return 0;
    }
}

// Adds up the mip levels, each with its own size. A 256x256 texture with 4 bytes per pixel and all
// nine levels has 87381 pixels and so counts 349524 bytes. This is the size of the pixel data, not
// what the driver really reserves.
unsigned GetTextureMemorySize(IDirect3DTexture9* pTexture)
{
    if (!pTexture)
        return 0;
    unsigned total = 0;
    const DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(pTexture->GetLevelDesc(level, &desc)))
            total += LevelSize(desc.Format, desc.Width, desc.Height);
    }
    return total;
}

// The six faces of a cube have equal levels, so one face is measured and multiplied. Null gives 0,
// as in the other size functions.
unsigned GetCubeTextureMemorySize(IDirect3DCubeTexture9* pTexture)
{
    if (!pTexture)
        return 0;
    unsigned face = 0;
    const DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(pTexture->GetLevelDesc(level, &desc)))
            face += LevelSize(desc.Format, desc.Width, desc.Height);
    }
    return 6 * face;
}

// A surface is a single level, so one description is enough. A 1024x768 surface in D3DFMT_D24S8
// counts 3145728 bytes; if the description cannot be read, the result is 0.
unsigned GetSurfaceMemorySize(IDirect3DSurface9* pSurface)
{
    if (!pSurface)
        return 0;
    D3DSURFACE_DESC desc;
    if (FAILED(pSurface->GetDesc(&desc)))
        return 0;
    return LevelSize(desc.Format, desc.Width, desc.Height);
}
