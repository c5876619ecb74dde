/*
 * Turns Direct3D 9 state into readable text and writes a snapshot of the device to a folder.
 * Static tables tie a state number to a name and a way of writing its value; FindState finds the
 * row and ValueText formats the value by it. The text functions do this for single states, while
 * DumpDeviceState walks the render-state and texture-stage tables and prints one line per row.
 * Matrices come from the CDeviceStateManager cache, the other contents from the device that the
 * cache returns.
 */
#include <Engine/D3DApplication/DeviceStateDump.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

#include <d3dx9tex.h>

#include <cstdio>
#include <cstdarg>
#include <cstring>

namespace
{
// One number and its text in a value list. The null text ends a list, not the number 0, because 0
// is a real value in several of them.
struct TValueName
{
    DWORD dwValue;
    const char* pText;
};

// The value lists, each ended by a null text.
const TValueName FILL_MODES[] = {{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}, {0, nullptr}};
const TValueName SHADE_MODES[] = {{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}, {0, nullptr}};
const TValueName BLENDS[] = {{1, "Zero"},          {2, "One"},          {3, "SrcColor"},    {4, "InvSrcColor"},
                             {5, "SrcAlpha"},      {6, "InvSrcAlpha"},  {7, "DestAlpha"},   {8, "InvDestAlpha"},
                             {9, "DestColor"},     {10, "InvDestColor"}, {11, "SrcAlphaSat"}, {12, "BothSrcAlpha"},
                             {13, "BothInvSrcAlpha"}, {0, nullptr}};
const TValueName CULL_MODES[] = {{1, "None"}, {2, "Front"}, {3, "Back"}, {0, nullptr}};
const TValueName COMPARISONS[] = {{1, "Never"},   {2, "Less"},     {3, "Equal"},        {4, "LessEqual"},
                                  {5, "Greater"}, {6, "NotEqual"}, {7, "GreaterEqual"}, {8, "Always"},
                                  {0, nullptr}};
// The first entry and the end mark both have the number 0; ValueText stops at the null text, so 0
// still gives "None".
const TValueName FOG_MODES[] = {{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}, {0, nullptr}};
const TValueName STENCIL_OPERATIONS[] = {{1, "Keep"},    {2, "Zero"},   {3, "Replace"}, {4, "IncrSat"},
                                         {5, "DecrSat"}, {6, "Invert"}, {7, "Incr"},    {8, "Decr"},
                                         {0, nullptr}};
const TValueName MATERIAL_SOURCES[] = {{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}, {0, nullptr}};
// The numbers are not consecutive (3 is followed by 255 and 256), so a list has to be searched and
// cannot be indexed by value.
const TValueName VERTEX_BLENDS[] = {{0, "Disable"},  {1, "1Weights"},   {2, "2Weights"}, {3, "3Weights"},
                                    {255, "Tweening"}, {256, "0Weights"}, {0, nullptr}};
const TValueName PATCH_EDGE_STYLES[] = {{0, "Discrete"}, {1, "Continuous"}, {0, nullptr}};
const TValueName BLEND_OPERATIONS[] = {{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"},
                                       {0, nullptr}};
const TValueName TEXTURE_OPERATIONS[] = {
    {1, "Disable"},
    {2, "SelectArg1"},
    {3, "SelectArg2"},
    {4, "Modulate"},
    {5, "Modulate2x"},
    {6, "Modulate4x"},
    {7, "Add"},
    {8, "AddSigned"},
    {9, "AddSigned2x"},
    {10, "Subtract"},
    {11, "AddSmooth"},
    {12, "BlendDiffuseAlpha"},
    {13, "BlendTextureAlpha"},
    {14, "BlendFactorAlpha"},
    {15, "BlendTextureAlphaPM"},
    {16, "BlendCurrentAlpha"},
    {17, "Premodulate"},
    {18, "ModulateAlpha_AddColor"},
    {19, "ModulateAlpha_AddAlpha"},
    {20, "ModulateInvAlpha_AddColor"},
    {21, "ModulateInvColor_AddAlpha"},
    {22, "BumpenvMap"},
    {23, "BumpenvMapLuminance"},
    {24, "DotProduct3"},
    {25, "MultiplyAdd"},
    {26, "Lerp"},
    {0, nullptr},
};
// Whole values only: a source with a modifier bit (0x12) is not named.
const TValueName TEXTURE_ARGUMENTS[] = {{0, "Diffuse"},     {1, "Current"},     {2, "Texture"},
                                        {3, "TFactor"},     {4, "Specular"},    {5, "Temp"},
                                        {15, "SelectMask"}, {16, "Complement"}, {32, "AlphaReplicate"},
                                        {0, nullptr}};
// Matched whole, like the texture arguments: 259, Projected combined with Count3, has no entry and
// gives an empty text.
const TValueName TRANSFORM_FLAGS[] = {{0, "Disable"}, {1, "Count1"}, {2, "Count2"},     {3, "Count3"},
                                      {4, "Count4"},  {256, "Projected"}, {0, nullptr}};
const TValueName ADDRESS_MODES[] = {{1, "Wrap"}, {2, "Mirror"}, {3, "Clamp"}, {4, "Border"}, {5, "MirrorOnce"},
                                    {0, nullptr}};
const TValueName FILTERS[] = {{0, "None"}, {1, "Point"}, {2, "Linear"}, {3, "Anisotropic"}, {0, nullptr}};

// How a value is written when it is not looked up in a list.
enum EValueFormat
{
    FORMAT_LIST,
    FORMAT_BOOLEAN, // "True" for any value but 0
    FORMAT_HEX,     // "0x%08x"
    FORMAT_FLOAT,   // the bits as a float, "%f"
};

// One row of a state table: the state's number, the name printed for it and how its value is
// written. pValues is set for FORMAT_LIST and null for the other formats; ValueText reads it only
// in the list case.
struct TStateText
{
    DWORD dwState;
    const char* pName;
    EValueFormat Format;
    const TValueName* pValues;
};

// Each macro fills the last two fields of a row together, so that format and list stay matched.
// BOOLEAN and FLOAT are also Windows type names, which the macros hide until they are undefined
// after the tables.
#define BOOLEAN FORMAT_BOOLEAN, nullptr
#define HEX FORMAT_HEX, nullptr
#define FLOAT FORMAT_FLOAT, nullptr
#define LIST(values) FORMAT_LIST, values

// The render states of the device-state cache's initial table, in its order; two names
// differ from the cache's own.
const TStateText RENDER_STATES[] = {
    {D3DRS_ZENABLE, "ZEnable", BOOLEAN},
    {D3DRS_FILLMODE, "FillMode", LIST(FILL_MODES)},
    {D3DRS_SHADEMODE, "ShadeMode", LIST(SHADE_MODES)},
    {D3DRS_ZWRITEENABLE, "ZWriteEnable", BOOLEAN},
    {D3DRS_ALPHATESTENABLE, "AlphaTestEnable", BOOLEAN},
    {D3DRS_LASTPIXEL, "LastPixel", BOOLEAN},
    {D3DRS_SRCBLEND, "SrcBlend", LIST(BLENDS)},
    {D3DRS_DESTBLEND, "DestBlend", LIST(BLENDS)},
    {D3DRS_CULLMODE, "CullMode", LIST(CULL_MODES)},
    {D3DRS_ZFUNC, "ZFunc", LIST(COMPARISONS)},
    {D3DRS_ALPHAREF, "AlphaRef", HEX},
    {D3DRS_ALPHAFUNC, "AlphaFunc", LIST(COMPARISONS)},
    {D3DRS_DITHERENABLE, "DitherEnable", BOOLEAN},
    {D3DRS_ALPHABLENDENABLE, "AlphaBlendEnable", BOOLEAN},
    {D3DRS_FOGENABLE, "FogEnable", BOOLEAN},
    {D3DRS_SPECULARENABLE, "SpecularEnable", BOOLEAN},
    {D3DRS_FOGCOLOR, "FogColor", HEX},
    {D3DRS_FOGTABLEMODE, "FogTableMode", LIST(FOG_MODES)},
    {D3DRS_FOGSTART, "FogStart", FLOAT},
    {D3DRS_FOGEND, "FogEnd", FLOAT},
    {D3DRS_FOGDENSITY, "FogDensity", FLOAT},
    {D3DRS_DEPTHBIAS, "DepthBias", HEX},
    {D3DRS_RANGEFOGENABLE, "RangeFogEnable", BOOLEAN},
    {D3DRS_STENCILENABLE, "StencilEnable", BOOLEAN},
    {D3DRS_STENCILFAIL, "StencilFail", LIST(STENCIL_OPERATIONS)},
    {D3DRS_STENCILZFAIL, "StencilZFail", LIST(STENCIL_OPERATIONS)},
    {D3DRS_STENCILPASS, "StencilPass", LIST(STENCIL_OPERATIONS)},
    {D3DRS_STENCILFUNC, "StencilFunc", LIST(COMPARISONS)},
    {D3DRS_STENCILREF, "StencilRef", HEX},
    {D3DRS_STENCILMASK, "StencilMask", HEX},
    {D3DRS_STENCILWRITEMASK, "StencilWriteMask", HEX},
    {D3DRS_TEXTUREFACTOR, "TextureFactor", HEX},
    {D3DRS_WRAP0, "Wrap0", HEX},
    {D3DRS_WRAP1, "Wrap1", HEX},
    {D3DRS_WRAP2, "Wrap2", HEX},
    {D3DRS_WRAP3, "Wrap3", HEX},
    {D3DRS_WRAP4, "Wrap4", HEX},
    {D3DRS_WRAP5, "Wrap5", HEX},
    {D3DRS_WRAP6, "Wrap6", HEX},
    {D3DRS_WRAP7, "Wrap7", HEX},
    {D3DRS_CLIPPING, "Clipping", BOOLEAN},
    {D3DRS_LIGHTING, "Lighting", BOOLEAN},
    {D3DRS_AMBIENT, "Ambient", HEX},
    {D3DRS_FOGVERTEXMODE, "FogVertexMode", LIST(FOG_MODES)},
    {D3DRS_COLORVERTEX, "ColorVertex", BOOLEAN},
    {D3DRS_LOCALVIEWER, "LocalViewer", BOOLEAN},
    {D3DRS_NORMALIZENORMALS, "NormalizeNormals", BOOLEAN},
    {D3DRS_DIFFUSEMATERIALSOURCE, "DiffuseMaterialSource", LIST(MATERIAL_SOURCES)},
    {D3DRS_SPECULARMATERIALSOURCE, "SpecularMaterialSource", LIST(MATERIAL_SOURCES)},
    {D3DRS_AMBIENTMATERIALSOURCE, "AmbientMaterialSource", LIST(MATERIAL_SOURCES)},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EmissiveMaterialSource", LIST(MATERIAL_SOURCES)},
    {D3DRS_VERTEXBLEND, "VertexBlend", LIST(VERTEX_BLENDS)},
    {D3DRS_CLIPPLANEENABLE, "ClipPlaneEnable", BOOLEAN},
    {D3DRS_POINTSIZE, "PointSize", FLOAT},
    {D3DRS_POINTSIZE_MIN, "PointSizeMin", FLOAT},
    {D3DRS_POINTSPRITEENABLE, "PointSpriteEnable", BOOLEAN},
    {D3DRS_POINTSCALEENABLE, "PointScaleEnable", BOOLEAN},
    {D3DRS_POINTSCALE_A, "PointScaleA", FLOAT},
    {D3DRS_POINTSCALE_B, "PointScaleB", FLOAT},
    {D3DRS_POINTSCALE_C, "PointScaleC", FLOAT},
    {D3DRS_MULTISAMPLEANTIALIAS, "MultisampleAntialias", BOOLEAN},
    {D3DRS_MULTISAMPLEMASK, "MustisampleMask", HEX},
    {D3DRS_PATCHEDGESTYLE, "PatchEdgeStyle", LIST(PATCH_EDGE_STYLES)},
    {D3DRS_DEBUGMONITORTOKEN, "DebugMonitorToken", BOOLEAN},
    {D3DRS_POINTSIZE_MAX, "PointSizeMax", FLOAT},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "IndexedVertexBlendEnable", BOOLEAN},
    {D3DRS_COLORWRITEENABLE, "ColorWriteEnable", BOOLEAN},
    {D3DRS_TWEENFACTOR, "TweenFactor", FLOAT},
    {D3DRS_BLENDOP, "BlendOp", LIST(BLEND_OPERATIONS)},
};
// Stops the build when a row is added or lost. It checks the number of rows, not their order or
// content.
static_assert(sizeof(RENDER_STATES) / sizeof(RENDER_STATES[0]) == 69, "the cache's initial render states");

// The texture-stage types of the dump, in its order.
const TStateText STAGE_STATES[] = {
    {D3DTSS_COLOROP, "ColorOp", LIST(TEXTURE_OPERATIONS)},
    {D3DTSS_COLORARG1, "ColorArg1", LIST(TEXTURE_ARGUMENTS)},
    {D3DTSS_COLORARG2, "ColorArg2", LIST(TEXTURE_ARGUMENTS)},
    {D3DTSS_ALPHAOP, "AlphaOp", LIST(TEXTURE_OPERATIONS)},
    {D3DTSS_ALPHAARG1, "AlphaArg1", LIST(TEXTURE_ARGUMENTS)},
    {D3DTSS_ALPHAARG2, "AlphaArg2", LIST(TEXTURE_ARGUMENTS)},
    {D3DTSS_BUMPENVMAT00, "BumpenvMat00", FLOAT},
    {D3DTSS_BUMPENVMAT01, "BumpenvMat01", FLOAT},
    {D3DTSS_BUMPENVMAT10, "BumpenvMat10", FLOAT},
    {D3DTSS_BUMPENVMAT11, "BumpenvMat11", FLOAT},
    {D3DTSS_TEXCOORDINDEX, "TexcoordIndex", HEX},
    {D3DTSS_BUMPENVLSCALE, "BumpenvScale", FLOAT},
    {D3DTSS_BUMPENVLOFFSET, "BumpenvLoffSet", FLOAT},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags", LIST(TRANSFORM_FLAGS)},
    {D3DTSS_COLORARG0, "ColorArg0", LIST(TEXTURE_ARGUMENTS)},
    {D3DTSS_ALPHAARG0, "AlphaArg0", LIST(TEXTURE_ARGUMENTS)},
    {D3DTSS_RESULTARG, "ResultArg", LIST(TEXTURE_ARGUMENTS)},
};

// Used by GetSamplerStateText and GetSamplerValueText; DumpDeviceState writes no sampler states.
const TStateText SAMPLER_STATES[] = {
    {D3DSAMP_ADDRESSU, "AddressU", LIST(ADDRESS_MODES)},   {D3DSAMP_ADDRESSV, "AddressV", LIST(ADDRESS_MODES)},
    {D3DSAMP_ADDRESSW, "AddressW", LIST(ADDRESS_MODES)},   {D3DSAMP_BORDERCOLOR, "BorderColor", HEX},
    {D3DSAMP_MAGFILTER, "MagFilter", LIST(FILTERS)},       {D3DSAMP_MINFILTER, "MinFilter", LIST(FILTERS)},
    {D3DSAMP_MIPFILTER, "MipFilter", LIST(FILTERS)},       {D3DSAMP_MIPMAPLODBIAS, "MipMapLodBias", FLOAT},
    {D3DSAMP_MAXMIPLEVEL, "MaxMipLevel", HEX},             {D3DSAMP_MAXANISOTROPY, "MaxAnisotropy", HEX},
};

#undef BOOLEAN
#undef HEX
#undef FLOAT
#undef LIST

// In the order of D3DCUBEMAP_FACES, where positive X is 0 and negative Z is 5, because
// DumpTextures uses the face number as index.
const char* const CUBE_FACE_NAMES[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};

// Linear search that returns a pointer into the table passed in, not a copy of the row; null when
// the state has no row.
const TStateText* FindState(const TStateText* pTable, size_t count, DWORD state)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (pTable[i].dwState == state)
            return &pTable[i];
    }
    return nullptr;
}

// Takes the row count from the array type, so callers cannot pass a wrong one. The inner call has
// three arguments and therefore reaches the overload above, not itself.
template <size_t N>
const TStateText* FindState(const TStateText (&table)[N], DWORD state)
{
    return FindState(table, N, state);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 63 characters is cut by vsnprintf. The longest float through %f has a sign, 39
// digits, a point and six decimals, 47 characters in all, so it fits.
std::string Format(const char* format, ...)
{
    char text[64];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}

// Direct3D passes float states as raw bits in a DWORD: 0x3F800000 is 1.0, where a numeric cast
// would give 1065353216. memcpy reinterprets the bits without breaking the aliasing rules.
float BitsAsFloat(DWORD value)
{
    float number;
    std::memcpy(&number, &value, sizeof(number));
    return number;
}

// Writes a value as its row prescribes. A FORMAT_LIST value that is not in the list gives an empty
// string, so the dump then shows the name with nothing after the equals sign. With CULL_MODES, 3
// gives "Back" and 4 gives nothing.
std::string ValueText(const TStateText& state, DWORD value)
{
    switch (state.Format)
    {
    case FORMAT_BOOLEAN:
        return value ? "True" : "False";
    case FORMAT_HEX:
        return Format("0x%08x", static_cast<unsigned>(value));
    case FORMAT_FLOAT:
        return Format("%f", static_cast<double>(BitsAsFloat(value)));
    case FORMAT_LIST:
        for (const TValueName* pName = state.pValues; pName->pText; ++pName)
        {
            if (pName->dwValue == value)
                return pName->pText;
        }
        break;
    }
    return std::string();
}

// Opened for text writing, or null when the path is too long or the file cannot be made.
FILE* OpenTextFile(const std::string& folder, const char* name)
{
    const std::string path = folder + "\\" + name;
    // MAX_PATH counts the terminating zero, so the longest path accepted has 259 characters. A
    // non-null result is the caller's to close.
    if (path.size() >= MAX_PATH)
        return nullptr;
    return std::fopen(path.c_str(), "wt");
}

void WriteMatrix(FILE* file, const char* label, const D3DXMATRIX& matrix)
{
    std::fputs(label, file);
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
            std::fprintf(file, "%f ", static_cast<double>(matrix.m[row][column]));
        std::fputs("\n", file);
    }
}

// Overlong paths and failed saves are passed over silently, so one bad surface does not end the
// dump. The null palette and rectangle mean no palette and the whole surface.
void SaveSurface(IDirect3DSurface9* pSurface, const std::string& path)
{
    if (path.size() < MAX_PATH)
        D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, pSurface, nullptr, nullptr);
}

// Saves each mip level of 2D and cube textures as its own bitmap, such as Texture_0_1.bmp for
// stage 0, level 1, or Texture_0_PosX_0.bmp for a cube face. Textures of another type are released
// without being saved.
void DumpTextures(IDirect3DDevice9* pDevice, const std::string& folder)
{
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        IDirect3DBaseTexture9* pTexture = nullptr;
        // The loop ends at the first stage with no texture, so textures bound after a gap are not
        // saved.
        if (FAILED(pDevice->GetTexture(stage, &pTexture)) || !pTexture)
            break;
        const D3DRESOURCETYPE type = pTexture->GetType();
        const DWORD levels = pTexture->GetLevelCount();
        if (type == D3DRTYPE_TEXTURE)
        {
            IDirect3DTexture9* pTexture2D = static_cast<IDirect3DTexture9*>(pTexture);
            for (DWORD level = 0; level < levels; ++level)
            {
                IDirect3DSurface9* pSurface = nullptr;
                if (SUCCEEDED(pTexture2D->GetSurfaceLevel(level, &pSurface)) && pSurface)
                {
                    SaveSurface(pSurface, folder + Format("\\Texture_%u_%u.bmp", unsigned(stage), unsigned(level)));
                    // GetSurfaceLevel adds a reference, which has to be given back here or the
                    // surface would stay alive after its owner releases it.
                    pSurface->Release();
                }
            }
        }
        else if (type == D3DRTYPE_CUBETEXTURE)
        {
            IDirect3DCubeTexture9* pCube = static_cast<IDirect3DCubeTexture9*>(pTexture);
            for (DWORD level = 0; level < levels; ++level)
            {
                for (int face = 0; face < 6; ++face)
                {
                    IDirect3DSurface9* pSurface = nullptr;
                    if (SUCCEEDED(pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &pSurface)) &&
                        pSurface)
                    {
                        SaveSurface(pSurface, folder + Format("\\Texture_%u_%s_%u.bmp", unsigned(stage),
                                                              CUBE_FACE_NAMES[face], unsigned(level)));
                        pSurface->Release();
                    }
                }
            }
        }
        // Balances the reference taken by GetTexture; reached for each texture type, because the
        // branches above do not leave the loop.
        pTexture->Release();
    }
}
}

// A state without a row gives its number, as in "Undefined: 999", so unknown states can still be
// told apart.
std::string GetRenderStateText(D3DRENDERSTATETYPE state)
{
    const TStateText* pState = FindState(RENDER_STATES, state);
    return pState ? pState->pName : Format("Undefined: %u", static_cast<unsigned>(state));
}

// Empty both for a state without a row and for a listed value without a name; the texture-stage
// and sampler versions below answer "Undefined: " and the type's number for a missing row.
std::string GetRenderStateValueText(D3DRENDERSTATETYPE state, DWORD value)
{
    const TStateText* pState = FindState(RENDER_STATES, state);
    return pState ? ValueText(*pState, value) : std::string();
}

std::string GetTextureStageStateText(D3DTEXTURESTAGESTATETYPE type)
{
    const TStateText* pState = FindState(STAGE_STATES, type);
    return pState ? pState->pName : Format("Undefined: %u", static_cast<unsigned>(type));
}

std::string GetTextureStageValueText(D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    const TStateText* pState = FindState(STAGE_STATES, type);
    return pState ? ValueText(*pState, value) : Format("Undefined: %u", static_cast<unsigned>(type));
}

std::string GetSamplerStateText(D3DSAMPLERSTATETYPE type)
{
    const TStateText* pState = FindState(SAMPLER_STATES, type);
    return pState ? pState->pName : Format("Undefined: %u", static_cast<unsigned>(type));
}

std::string GetSamplerValueText(D3DSAMPLERSTATETYPE type, DWORD value)
{
    const TStateText* pState = FindState(SAMPLER_STATES, type);
    return pState ? ValueText(*pState, value) : Format("Undefined: %u", static_cast<unsigned>(type));
}

// Transform numbers fall into ranges, so the name is computed and not looked up: 18 is
// D3DTS_TEXTURE0 (16) plus 2 and gives "Texture2"; 258 is world matrix 2 and gives "World2". World
// matrices from 4 up give "Undefined".
std::string GetTransformTypeText(D3DTRANSFORMSTATETYPE type)
{
    const DWORD value = type;
    if (value == D3DTS_VIEW)
        return "View";
    if (value == D3DTS_PROJECTION)
        return "Projection";
    if (value >= D3DTS_TEXTURE0 && value <= D3DTS_TEXTURE7)
        return Format("Texture%u", static_cast<unsigned>(value - D3DTS_TEXTURE0));
    if (value == D3DTS_WORLDMATRIX(0))
        return "World";
    if (value >= D3DTS_WORLDMATRIX(1) && value <= D3DTS_WORLDMATRIX(3))
        return Format("World%u", static_cast<unsigned>(value - D3DTS_WORLDMATRIX(0)));
    return "Undefined";
}

// Writes the text files and texture bitmaps into folder. Each text file is opened, filled and
// closed in its own block, so one that cannot be opened is left out and the others are still
// written. Text files of the same name from an earlier dump are overwritten.
void DumpDeviceState(const std::string& folder)
{
    // The result is ignored because an existing folder is fine. Only the last part of the path is
    // created, so the parent has to exist; without the folder, OpenTextFile returns null and the
    // text files are skipped.
    CreateDirectoryA(folder.c_str(), nullptr);
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    IDirect3DDevice9* pDevice = cache.GetDevice();
    if (!pDevice)
        return;

    if (FILE* file = OpenTextFile(folder, "RenderStates.txt"))
    {
        for (const TStateText& state : RENDER_STATES)
        {
            // Starts at 0 so that a query that fails without writing, as on a pure device, prints
            // the text for 0 and not a leftover value.
            DWORD value = 0;
            pDevice->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state.dwState), &value);
            std::fprintf(file, "%s = %s\n", state.pName, ValueText(state, value).c_str());
        }
        std::fclose(file);
    }

    if (FILE* file = OpenTextFile(folder, "TextureStageStates.txt"))
    {
        for (DWORD stage = 0; stage < 8; ++stage)
        {
            std::fprintf(file, "Stage: %u\n", static_cast<unsigned>(stage));
            for (const TStateText& state : STAGE_STATES)
            {
                DWORD value = 0;
                pDevice->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state.dwState), &value);
                std::fprintf(file, "\t%s = %s\n", state.pName, ValueText(state, value).c_str());
            }
        }
        std::fclose(file);
    }

    if (FILE* file = OpenTextFile(folder, "Matrices.txt"))
    {
        WriteMatrix(file, "World:\n", cache.GetTransformSlot(D3DTS_WORLD));
        WriteMatrix(file, "View:\n", cache.GetTransformSlot(D3DTS_VIEW));
        WriteMatrix(file, "Projections:\n", cache.GetTransformSlot(D3DTS_PROJECTION));
        for (int stage = 0; stage < 8; ++stage)
        {
            const std::string label = Format("Texture%02i:\n", stage);
            // The texture transforms are numbered consecutively from D3DTS_TEXTURE0, so adding the
            // stage gives its slot; stage 3 is labelled "Texture03:".
            WriteMatrix(file, label.c_str(),
                        cache.GetTransformSlot(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage)));
        }
        std::fclose(file);
    }

    DumpTextures(pDevice, folder);

    if (FILE* file = OpenTextFile(folder, "Material.txt"))
    {
        D3DMATERIAL9 material = {};
        pDevice->GetMaterial(&material);
        // The rows hold references into material, not copies, so material has to outlive the
        // table.
        const struct
        {
            const char* label;
            const D3DCOLORVALUE& colour;
        } colours[] = {{"Ambient", material.Ambient},
                       {"Diffuse", material.Diffuse},
                       {"Emissive", material.Emissive},
                       {"Specular", material.Specular}};
        for (const auto& entry : colours)
            std::fprintf(file, "%s: R:%f G:%f B:%f A:%f\n", entry.label, static_cast<double>(entry.colour.r),
                         static_cast<double>(entry.colour.g), static_cast<double>(entry.colour.b),
                         static_cast<double>(entry.colour.a));
        std::fprintf(file, "Power: %f\n", static_cast<double>(material.Power));
        std::fclose(file);
    }

    if (FILE* file = OpenTextFile(folder, "Shaders.txt"))
    {
        IDirect3DVertexShader9* pVertexShader = nullptr;
        IDirect3DPixelShader9* pPixelShader = nullptr;
        pDevice->GetVertexShader(&pVertexShader);
        pDevice->GetPixelShader(&pPixelShader);
        std::fprintf(file, "VertexShader: 0x%p\n", static_cast<void*>(pVertexShader));
        std::fprintf(file, "PixelShader: 0x%p\n", static_cast<void*>(pPixelShader));
        // The device adds a reference when it hands out a bound shader, so each non-null pointer
        // is released. The file holds just the addresses, not the shader code.
        if (pVertexShader)
            pVertexShader->Release();
        if (pPixelShader)
            pPixelShader->Release();
        std::fclose(file);
    }
}
