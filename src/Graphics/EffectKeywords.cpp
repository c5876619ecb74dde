/*
 * Turns the words and numbers of an effect description into Direct3D 9 constants. A state is read
 * in two steps: its name gives the state number, and that number then selects how the value is
 * read: by keyword, float, integer, boolean or texture coordinate index. On a bad word the lookups
 * return 0 and append what would have been accepted to the expected string. Since 0 is also a real
 * value of several states, callers must pass an empty string and test it afterwards, not the
 * result. The tables are built on first use and not changed after that.
 */
#include "EffectKeywords.h"

#include <d3d9.h>

#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
// These phrases are appended to the expected string when a value cannot be read, in place of a
// keyword list.
const char* const FLOAT_EXPECTED = "float number";
const char* const INTEGER_EXPECTED = "dec or hex number";
const char* const BOOLEAN_EXPECTED = "TRUE or FALSE";
// Ends in "or" because the list of keywords is appended right behind it.
const char* const TEXCOORD_INDEX_EXPECTED = "Dec or Hex number or ";

// Changes only a to z, whatever the locale, and trims nothing: " add" becomes " ADD" and matches
// no key.
std::string UpperCase(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// How the Value of a state is read.
enum ValueKind
{
    // One word out of the row's own map.
    VALUE_KEYWORDS,
    // A float, handed on as its bit pattern.
    VALUE_FLOAT,
    // Decimal, hexadecimal or octal, as ReadInteger takes it.
    VALUE_INTEGER,
    // Only the words TRUE and FALSE; the digits 0 and 1 are refused.
    VALUE_BOOLEAN,
    // A plain number or else a word from the row's map.
    VALUE_TEXCOORD_INDEX,
};

struct StateRow
{
    const char* key;
    DWORD state;
    ValueKind kind;
    // Must be set for VALUE_KEYWORDS and VALUE_TEXCOORD_INDEX, which dereference it unchecked. The
    // other kinds do not use it and have null here.
    const EffectKeywordMap* pValues;
};

// One state table: the names and, per state, how its value is read.
class StateTable
{
public:
    // Not explicit, so the tables below can be written as a brace list after an equals sign. A key
    // listed twice would keep its last state in m_Names.
    StateTable(std::initializer_list<StateRow> rows) : m_Rows(rows)
    {
        for (const StateRow& row : m_Rows)
            m_Names[row.key] = row.state;
    }

    // Case does not matter, as the text is raised to the capitals the keys are written in. On
    // failure expected receives the names of all states in this table.
    DWORD FindState(const std::string& text, std::string& expected) const
    {
        return FindKeyword(m_Names, UpperCase(text), expected);
    }

    DWORD FindValue(DWORD state, const std::string& text, std::string& expected) const
    {
        // A state number without a row returns 0 and leaves expected untouched, so it does not
        // show as an error. The number should therefore come from FindState of the same table.
        for (const StateRow& row : m_Rows)
            if (row.state == state)
                return ReadValue(row, text, expected);
        return 0;
    }

private:
    static DWORD ReadValue(const StateRow& row, const std::string& text, std::string& expected)
    {
        switch (row.kind)
        {
        case VALUE_KEYWORDS:
            return FindKeyword(*row.pValues, UpperCase(text), expected);
        case VALUE_FLOAT:
        {
            float value = 0.0f;
            if (!ReadFloat(text.c_str(), value))
            {
                expected += FLOAT_EXPECTED;
                return 0;
            }
            // Direct3D takes float states as a DWORD holding the same bits, so the value is
            // copied, not converted: 0.5 becomes 0x3F000000, where a cast would give 0.
            DWORD bits;
            std::memcpy(&bits, &value, sizeof(bits));
            return bits;
        }
        case VALUE_INTEGER:
        {
            long value = 0;
            if (!ReadInteger(text.c_str(), value))
            {
                expected += INTEGER_EXPECTED;
                return 0;
            }
            // A colour such as 0xFF0000FF comes out of ReadInteger as a negative long, and this
            // cast brings back the same 32 bits.
            return static_cast<DWORD>(value);
        }
        case VALUE_BOOLEAN:
        {
            const std::string upper = UpperCase(text);
            if (upper == "FALSE")
                return 0;
            if (upper == "TRUE")
                return 1;
            expected += BOOLEAN_EXPECTED;
            return 0;
        }
        case VALUE_TEXCOORD_INDEX:
        {
            long value = 0;
            // The number is tried first, so "2" selects coordinate set 2. A generation flag
            // together with a set can only be given as a number: 0x10001 is CAMERASPACENORMAL with
            // set 1.
            if (ReadInteger(text.c_str(), value))
                return static_cast<DWORD>(value);
            // The list is collected apart so that the hint about numbers can be put in front of
            // it. It stays empty when the word was found.
            std::string keys;
            const DWORD keyword = FindKeyword(*row.pValues, UpperCase(text), keys);
            if (!keys.empty())
                expected += TEXCOORD_INDEX_EXPECTED + keys;
            return keyword;
        }
        }
        return 0;
    }

    // Searched by state number when a value is read.
    std::vector<StateRow> m_Rows;
    // Searched by name when a state is read; filled from the same rows, so the two cannot
    // disagree.
    EffectKeywordMap m_Names;
};

// Serves both COLOROP and ALPHAOP. Keys leave out the underscore of the Direct3D names, so
// D3DTOP_MODULATEALPHA_ADDCOLOR is written MODULATEALPHAADDCOLOR.
const EffectKeywordMap& TextureOperations()
{
    static const EffectKeywordMap s_Map = {
        {"DISABLE", D3DTOP_DISABLE},
        {"SELECTARG1", D3DTOP_SELECTARG1},
        {"SELECTARG2", D3DTOP_SELECTARG2},
        {"MODULATE", D3DTOP_MODULATE},
        {"MODULATE2X", D3DTOP_MODULATE2X},
        {"MODULATE4X", D3DTOP_MODULATE4X},
        {"ADD", D3DTOP_ADD},
        {"ADDSIGNED", D3DTOP_ADDSIGNED},
        {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
        {"SUBTRACT", D3DTOP_SUBTRACT},
        {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
        {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA},
        {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
        {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA},
        {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
        {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
        {"PREMODULATE", D3DTOP_PREMODULATE},
        {"MODULATEALPHAADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
        {"MODULATECOLORADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
        {"MODULATEINVALPHAADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
        {"MODULATEINVCOLORADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
        {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
        {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE},
        {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
        {"MULTIPLYADD", D3DTOP_MULTIPLYADD},
        {"LERP", D3DTOP_LERP},
    };
    return s_Map;
}

// Serves the colour, alpha and result arguments alike. The modifiers for complement and alpha
// replicate have no key, and a combination with a bar is not split, so it is reported as unknown.
const EffectKeywordMap& TextureArguments()
{
    static const EffectKeywordMap s_Map = {
        {"DIFFUSE", D3DTA_DIFFUSE}, {"CURRENT", D3DTA_CURRENT},   {"TEXTURE", D3DTA_TEXTURE},
        {"TFACTOR", D3DTA_TFACTOR}, {"SPECULAR", D3DTA_SPECULAR}, {"TEMP", D3DTA_TEMP},
        {"SELECTMASK", D3DTA_SELECTMASK},
    };
    return s_Map;
}

// Consulted only after the text has failed to read as a number. There is no key for the sphere map
// flag, which can still be given by its number.
const EffectKeywordMap& TexCoordIndexFlags()
{
    static const EffectKeywordMap s_Map = {
        {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
        {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
        {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
    };
    return s_Map;
}

// The whole text is compared as one key, so "COUNT2|PROJECTED" gives 2 | 256 = 258, while the
// reverse order or spaces around the bar find nothing. DISABLE is 0, the same as the result of a
// failed lookup.
const EffectKeywordMap& TextureTransformFlags()
{
    // Each combination with PROJECTED is one key of its own.
    static const EffectKeywordMap s_Map = {
        {"DISABLE", D3DTTFF_DISABLE},
        {"COUNT1", D3DTTFF_COUNT1},
        {"COUNT2", D3DTTFF_COUNT2},
        {"COUNT3", D3DTTFF_COUNT3},
        {"COUNT4", D3DTTFF_COUNT4},
        {"PROJECTED", D3DTTFF_PROJECTED},
        {"COUNT1|PROJECTED", D3DTTFF_COUNT1 | D3DTTFF_PROJECTED},
        {"COUNT2|PROJECTED", D3DTTFF_COUNT2 | D3DTTFF_PROJECTED},
        {"COUNT3|PROJECTED", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
        {"COUNT4|PROJECTED", D3DTTFF_COUNT4 | D3DTTFF_PROJECTED},
    };
    return s_Map;
}

// Building the table calls the map functions in its rows, so each map is finished before the table
// and, as statics are destroyed in reverse order, outlives it. The stored pointers therefore stay
// valid as long as the table does. The same holds for the sampler and render state tables.
const StateTable& TextureStageStates()
{
    static const StateTable s_Table = {
        {"COLOROP", D3DTSS_COLOROP, VALUE_KEYWORDS, &TextureOperations()},
        {"COLORARG1", D3DTSS_COLORARG1, VALUE_KEYWORDS, &TextureArguments()},
        {"COLORARG2", D3DTSS_COLORARG2, VALUE_KEYWORDS, &TextureArguments()},
        {"ALPHAOP", D3DTSS_ALPHAOP, VALUE_KEYWORDS, &TextureOperations()},
        {"ALPHAARG1", D3DTSS_ALPHAARG1, VALUE_KEYWORDS, &TextureArguments()},
        {"ALPHAARG2", D3DTSS_ALPHAARG2, VALUE_KEYWORDS, &TextureArguments()},
        {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00, VALUE_FLOAT, nullptr},
        {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01, VALUE_FLOAT, nullptr},
        {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10, VALUE_FLOAT, nullptr},
        {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11, VALUE_FLOAT, nullptr},
        {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX, VALUE_TEXCOORD_INDEX, &TexCoordIndexFlags()},
        {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE, VALUE_FLOAT, nullptr},
        {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET, VALUE_FLOAT, nullptr},
        {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS, VALUE_KEYWORDS, &TextureTransformFlags()},
        {"COLORARG0", D3DTSS_COLORARG0, VALUE_KEYWORDS, &TextureArguments()},
        {"ALPHAARG0", D3DTSS_ALPHAARG0, VALUE_KEYWORDS, &TextureArguments()},
        {"RESULTARG", D3DTSS_RESULTARG, VALUE_KEYWORDS, &TextureArguments()},
    };
    return s_Table;
}

const EffectKeywordMap& AddressModes()
{
    static const EffectKeywordMap s_Map = {
        {"WRAP", D3DTADDRESS_WRAP},     {"MIRROR", D3DTADDRESS_MIRROR},         {"CLAMP", D3DTADDRESS_CLAMP},
        {"BORDER", D3DTADDRESS_BORDER}, {"MIRRORONCE", D3DTADDRESS_MIRRORONCE},
    };
    return s_Map;
}

// One map for the magnifying, minifying and mip filters. It does not check whether a filter suits
// the state it is used for. NONE is 0.
const EffectKeywordMap& TextureFilters()
{
    static const EffectKeywordMap s_Map = {
        {"NONE", D3DTEXF_NONE},
        {"POINT", D3DTEXF_POINT},
        {"LINEAR", D3DTEXF_LINEAR},
        {"ANISOTROPIC", D3DTEXF_ANISOTROPIC},
    };
    return s_Map;
}

// BORDERCOLOR is one integer with alpha in the top byte, so opaque red is 0xFFFF0000.
// MIPMAPLODBIAS goes through the float path, so "-1" is stored as the bits of -1.0 and not as the
// integer -1.
const StateTable& SamplerStates()
{
    static const StateTable s_Table = {
        {"ADDRESSU", D3DSAMP_ADDRESSU, VALUE_KEYWORDS, &AddressModes()},
        {"ADDRESSV", D3DSAMP_ADDRESSV, VALUE_KEYWORDS, &AddressModes()},
        {"ADDRESSW", D3DSAMP_ADDRESSW, VALUE_KEYWORDS, &AddressModes()},
        {"BORDERCOLOR", D3DSAMP_BORDERCOLOR, VALUE_INTEGER, nullptr},
        {"MAGFILTER", D3DSAMP_MAGFILTER, VALUE_KEYWORDS, &TextureFilters()},
        {"MINFILTER", D3DSAMP_MINFILTER, VALUE_KEYWORDS, &TextureFilters()},
        {"MIPFILTER", D3DSAMP_MIPFILTER, VALUE_KEYWORDS, &TextureFilters()},
        {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS, VALUE_FLOAT, nullptr},
        {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL, VALUE_INTEGER, nullptr},
        {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY, VALUE_INTEGER, nullptr},
    };
    return s_Table;
}

// ZENABLE has a map instead of the boolean reading because USEW is a third choice beside TRUE and
// FALSE.
const EffectKeywordMap& ZBufferTypes()
{
    static const EffectKeywordMap s_Map = {{"FALSE", D3DZB_FALSE}, {"TRUE", D3DZB_TRUE}, {"USEW", D3DZB_USEW}};
    return s_Map;
}

const EffectKeywordMap& FillModes()
{
    static const EffectKeywordMap s_Map = {
        {"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME}, {"SOLID", D3DFILL_SOLID}};
    return s_Map;
}

const EffectKeywordMap& ShadeModes()
{
    static const EffectKeywordMap s_Map = {
        {"FLAT", D3DSHADE_FLAT}, {"GOURAUD", D3DSHADE_GOURAUD}, {"PHONG", D3DSHADE_PHONG}};
    return s_Map;
}

const EffectKeywordMap& Blends()
{
    // Up to BOTHINVSRCALPHA: the blend-factor blends are not read.
    static const EffectKeywordMap s_Map = {
        {"ZERO", D3DBLEND_ZERO},
        {"ONE", D3DBLEND_ONE},
        {"SRCCOLOR", D3DBLEND_SRCCOLOR},
        {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
        {"SRCALPHA", D3DBLEND_SRCALPHA},
        {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
        {"DESTALPHA", D3DBLEND_DESTALPHA},
        {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
        {"DESTCOLOR", D3DBLEND_DESTCOLOR},
        {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
        {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
        {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA},
        {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA},
    };
    return s_Map;
}

// NONE is 1 in Direct3D, so the 0 of a failed lookup is no cull mode at all and must not be passed
// on.
const EffectKeywordMap& CullModes()
{
    static const EffectKeywordMap s_Map = {{"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}};
    return s_Map;
}

// Shared by the depth, alpha and stencil tests. NEVER is 1, so here too a 0 can only mean a failed
// lookup.
const EffectKeywordMap& CompareFunctions()
{
    static const EffectKeywordMap s_Map = {
        {"NEVER", D3DCMP_NEVER},       {"LESS", D3DCMP_LESS},         {"EQUAL", D3DCMP_EQUAL},
        {"LESSEQUAL", D3DCMP_LESSEQUAL}, {"GREATER", D3DCMP_GREATER}, {"NOTEQUAL", D3DCMP_NOTEQUAL},
        {"GREATEREQUAL", D3DCMP_GREATEREQUAL}, {"ALWAYS", D3DCMP_ALWAYS},
    };
    return s_Map;
}

// Shared by table fog and vertex fog. NONE is 0.
const EffectKeywordMap& FogModes()
{
    static const EffectKeywordMap s_Map = {
        {"NONE", D3DFOG_NONE}, {"EXP", D3DFOG_EXP}, {"EXP2", D3DFOG_EXP2}, {"LINEAR", D3DFOG_LINEAR}};
    return s_Map;
}

// One map for the three outcomes: stencil fail, depth fail and pass. INCRSAT and DECRSAT stop at
// the ends of the range, INCR and DECR wrap around.
const EffectKeywordMap& StencilOperations()
{
    static const EffectKeywordMap s_Map = {
        {"KEEP", D3DSTENCILOP_KEEP},       {"ZERO", D3DSTENCILOP_ZERO},       {"REPLACE", D3DSTENCILOP_REPLACE},
        {"INCRSAT", D3DSTENCILOP_INCRSAT}, {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
        {"INCR", D3DSTENCILOP_INCR},       {"DECR", D3DSTENCILOP_DECR},
    };
    return s_Map;
}

const EffectKeywordMap& MaterialSources()
{
    static const EffectKeywordMap s_Map = {
        {"MATERIAL", D3DMCS_MATERIAL}, {"COLOR1", D3DMCS_COLOR1}, {"COLOR2", D3DMCS_COLOR2}};
    return s_Map;
}

// The number of weights does not always equal the value: 0WEIGHTS is 256, because 0 is already
// taken by DISABLE.
const EffectKeywordMap& VertexBlendFlags()
{
    static const EffectKeywordMap s_Map = {
        {"DISABLE", D3DVBF_DISABLE},   {"1WEIGHTS", D3DVBF_1WEIGHTS}, {"2WEIGHTS", D3DVBF_2WEIGHTS},
        {"3WEIGHTS", D3DVBF_3WEIGHTS}, {"TWEENING", D3DVBF_TWEENING}, {"0WEIGHTS", D3DVBF_0WEIGHTS},
    };
    return s_Map;
}

const EffectKeywordMap& PatchEdgeStyles()
{
    static const EffectKeywordMap s_Map = {{"DISCRETE", D3DPATCHEDGE_DISCRETE}, {"CONTINUOUS", D3DPATCHEDGE_CONTINUOUS}};
    return s_Map;
}

// The values run against the usual sense: ENABLE is 0 and DISABLE is 1. That is why this state has
// a map and cannot be read as a boolean.
const EffectKeywordMap& DebugMonitorTokens()
{
    static const EffectKeywordMap s_Map = {{"ENABLE", D3DDMT_ENABLE}, {"DISABLE", D3DDMT_DISABLE}};
    return s_Map;
}

const EffectKeywordMap& BlendOperations()
{
    static const EffectKeywordMap s_Map = {
        {"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT}, {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
        {"MIN", D3DBLENDOP_MIN}, {"MAX", D3DBLENDOP_MAX},
    };
    return s_Map;
}

// The 69 render states an effect description may set. The point-size states are
// written without the underscore of their Direct3D names.
const StateTable& RenderStates()
{
    // A new state needs its row here with the kind that Direct3D expects for it: DEPTHBIAS read as
    // an integer, for example, would arrive as the wrong bits. Bit masks such as COLORWRITEENABLE
    // are plain numbers, so red, green and blue without alpha is 1 + 2 + 4 = 7. A flag combination
    // cannot be spelled with words.
    static const StateTable s_Table = {
        {"ZENABLE", D3DRS_ZENABLE, VALUE_KEYWORDS, &ZBufferTypes()},
        {"FILLMODE", D3DRS_FILLMODE, VALUE_KEYWORDS, &FillModes()},
        {"SHADEMODE", D3DRS_SHADEMODE, VALUE_KEYWORDS, &ShadeModes()},
        {"ZWRITEENABLE", D3DRS_ZWRITEENABLE, VALUE_BOOLEAN, nullptr},
        {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, VALUE_BOOLEAN, nullptr},
        {"LASTPIXEL", D3DRS_LASTPIXEL, VALUE_BOOLEAN, nullptr},
        {"SRCBLEND", D3DRS_SRCBLEND, VALUE_KEYWORDS, &Blends()},
        {"DESTBLEND", D3DRS_DESTBLEND, VALUE_KEYWORDS, &Blends()},
        {"CULLMODE", D3DRS_CULLMODE, VALUE_KEYWORDS, &CullModes()},
        {"ZFUNC", D3DRS_ZFUNC, VALUE_KEYWORDS, &CompareFunctions()},
        {"ALPHAREF", D3DRS_ALPHAREF, VALUE_INTEGER, nullptr},
        {"ALPHAFUNC", D3DRS_ALPHAFUNC, VALUE_KEYWORDS, &CompareFunctions()},
        {"DITHERENABLE", D3DRS_DITHERENABLE, VALUE_BOOLEAN, nullptr},
        {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, VALUE_BOOLEAN, nullptr},
        {"FOGENABLE", D3DRS_FOGENABLE, VALUE_BOOLEAN, nullptr},
        {"SPECULARENABLE", D3DRS_SPECULARENABLE, VALUE_BOOLEAN, nullptr},
        {"FOGCOLOR", D3DRS_FOGCOLOR, VALUE_INTEGER, nullptr},
        {"FOGTABLEMODE", D3DRS_FOGTABLEMODE, VALUE_KEYWORDS, &FogModes()},
        {"FOGSTART", D3DRS_FOGSTART, VALUE_FLOAT, nullptr},
        {"FOGEND", D3DRS_FOGEND, VALUE_FLOAT, nullptr},
        {"FOGDENSITY", D3DRS_FOGDENSITY, VALUE_FLOAT, nullptr},
        {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE, VALUE_BOOLEAN, nullptr},
        {"STENCILENABLE", D3DRS_STENCILENABLE, VALUE_BOOLEAN, nullptr},
        {"STENCILFAIL", D3DRS_STENCILFAIL, VALUE_KEYWORDS, &StencilOperations()},
        {"STENCILZFAIL", D3DRS_STENCILZFAIL, VALUE_KEYWORDS, &StencilOperations()},
        {"STENCILPASS", D3DRS_STENCILPASS, VALUE_KEYWORDS, &StencilOperations()},
        {"STENCILFUNC", D3DRS_STENCILFUNC, VALUE_KEYWORDS, &CompareFunctions()},
        {"STENCILREF", D3DRS_STENCILREF, VALUE_INTEGER, nullptr},
        {"STENCILMASK", D3DRS_STENCILMASK, VALUE_INTEGER, nullptr},
        {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, VALUE_INTEGER, nullptr},
        {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR, VALUE_INTEGER, nullptr},
        {"WRAP0", D3DRS_WRAP0, VALUE_INTEGER, nullptr},
        {"WRAP1", D3DRS_WRAP1, VALUE_INTEGER, nullptr},
        {"WRAP2", D3DRS_WRAP2, VALUE_INTEGER, nullptr},
        {"WRAP3", D3DRS_WRAP3, VALUE_INTEGER, nullptr},
        {"WRAP4", D3DRS_WRAP4, VALUE_INTEGER, nullptr},
        {"WRAP5", D3DRS_WRAP5, VALUE_INTEGER, nullptr},
        {"WRAP6", D3DRS_WRAP6, VALUE_INTEGER, nullptr},
        {"WRAP7", D3DRS_WRAP7, VALUE_INTEGER, nullptr},
        {"CLIPPING", D3DRS_CLIPPING, VALUE_BOOLEAN, nullptr},
        {"LIGHTING", D3DRS_LIGHTING, VALUE_BOOLEAN, nullptr},
        {"AMBIENT", D3DRS_AMBIENT, VALUE_INTEGER, nullptr},
        {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE, VALUE_KEYWORDS, &FogModes()},
        {"COLORVERTEX", D3DRS_COLORVERTEX, VALUE_BOOLEAN, nullptr},
        {"LOCALVIEWER", D3DRS_LOCALVIEWER, VALUE_BOOLEAN, nullptr},
        {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS, VALUE_BOOLEAN, nullptr},
        {"DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE, VALUE_KEYWORDS, &MaterialSources()},
        {"SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE, VALUE_KEYWORDS, &MaterialSources()},
        {"AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE, VALUE_KEYWORDS, &MaterialSources()},
        {"EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE, VALUE_KEYWORDS, &MaterialSources()},
        {"VERTEXBLEND", D3DRS_VERTEXBLEND, VALUE_KEYWORDS, &VertexBlendFlags()},
        {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE, VALUE_INTEGER, nullptr},
        {"POINTSIZE", D3DRS_POINTSIZE, VALUE_FLOAT, nullptr},
        {"POINTSIZEMIN", D3DRS_POINTSIZE_MIN, VALUE_FLOAT, nullptr},
        {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE, VALUE_BOOLEAN, nullptr},
        {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE, VALUE_BOOLEAN, nullptr},
        {"POINTSCALEA", D3DRS_POINTSCALE_A, VALUE_FLOAT, nullptr},
        {"POINTSCALEB", D3DRS_POINTSCALE_B, VALUE_FLOAT, nullptr},
        {"POINTSCALEC", D3DRS_POINTSCALE_C, VALUE_FLOAT, nullptr},
        {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS, VALUE_BOOLEAN, nullptr},
        {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK, VALUE_INTEGER, nullptr},
        {"PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE, VALUE_KEYWORDS, &PatchEdgeStyles()},
        {"DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN, VALUE_KEYWORDS, &DebugMonitorTokens()},
        {"POINTSIZEMAX", D3DRS_POINTSIZE_MAX, VALUE_FLOAT, nullptr},
        {"INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE, VALUE_BOOLEAN, nullptr},
        {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, VALUE_INTEGER, nullptr},
        {"TWEENFACTOR", D3DRS_TWEENFACTOR, VALUE_FLOAT, nullptr},
        {"BLENDOP", D3DRS_BLENDOP, VALUE_KEYWORDS, &BlendOperations()},
        {"DEPTHBIAS", D3DRS_DEPTHBIAS, VALUE_FLOAT, nullptr},
    };
    return s_Table;
}

// Texture transforms are numbered from 16 on in Direct3D, so the keys name constants and not stage
// indices.
const EffectKeywordMap& Transforms()
{
    // There is no key for the world transform.
    static const EffectKeywordMap s_Map = {
        {"VIEW", D3DTS_VIEW},         {"PROJECTION", D3DTS_PROJECTION}, {"TEXTURE0", D3DTS_TEXTURE0},
        {"TEXTURE1", D3DTS_TEXTURE1}, {"TEXTURE2", D3DTS_TEXTURE2},     {"TEXTURE3", D3DTS_TEXTURE3},
        {"TEXTURE4", D3DTS_TEXTURE4}, {"TEXTURE5", D3DTS_TEXTURE5},     {"TEXTURE6", D3DTS_TEXTURE6},
        {"TEXTURE7", D3DTS_TEXTURE7},
    };
    return s_Map;
}

// Name, type and size stand in one row, so DeclTypes and DeclTypeSize draw on the same list and a
// new type is added in one place.
struct DeclTypeRow
{
    const char* key;
    DWORD type;
    // In bytes: FLOAT3 is 3 * 4 = 12, SHORT4 is 4 * 2 = 8, and COLOR packs its four channels into
    // 4.
    unsigned size;
};

const DeclTypeRow DECL_TYPES[] = {
    {"FLOAT1", D3DDECLTYPE_FLOAT1, 4}, {"FLOAT2", D3DDECLTYPE_FLOAT2, 8},   {"FLOAT3", D3DDECLTYPE_FLOAT3, 12},
    {"FLOAT4", D3DDECLTYPE_FLOAT4, 16}, {"COLOR", D3DDECLTYPE_D3DCOLOR, 4}, {"UBYTE4", D3DDECLTYPE_UBYTE4, 4},
    {"SHORT2", D3DDECLTYPE_SHORT2, 4}, {"SHORT4", D3DDECLTYPE_SHORT4, 8},
};

const EffectKeywordMap& DeclTypes()
{
    // The map is filled by a lambda called on the spot, so it can be const and is still built only
    // once.
    static const EffectKeywordMap s_Map = [] {
        EffectKeywordMap map;
        for (const DeclTypeRow& row : DECL_TYPES)
            map[row.key] = row.type;
        return map;
    }();
    return s_Map;
}

// COLOR is a key here and among the types, with different values. The maps are separate, so the
// caller chooses the meaning by calling FindDeclUsage or FindDeclType. POSITION is 0.
const EffectKeywordMap& DeclUsages()
{
    static const EffectKeywordMap s_Map = {
        {"POSITION", D3DDECLUSAGE_POSITION}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}, {"TANGENT", D3DDECLUSAGE_TANGENT},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL}, {"COLOR", D3DDECLUSAGE_COLOR},
    };
    return s_Map;
}

const char* SkipSpace(const char* text)
{
    // The cast is needed because isspace is undefined for negative values, which a plain char
    // above 127 can have. The loop also ends at the terminator.
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Larger than every base in use, so one comparison in ReadDigits rejects foreign characters
    // and the terminator as well.
    return 99;
}

// Digits of the base from text; false when there is none. Wraps modulo 2^32.
bool ReadDigits(const char* text, unsigned base, unsigned long& value)
{
    unsigned long result = 0;
    const char* start = text;
    // Stops at the first character that is no digit of the base and ignores what follows. "1F" in
    // base 16 goes from 1 to 1 * 16 + 15 = 31; "19" in base 8 ends at 1.
    while (DigitValue(*text) < static_cast<int>(base))
    {
        // The mask keeps 32 bits even where unsigned long is wider, so 4294967296 becomes 0.
        result = (result * base + static_cast<unsigned>(DigitValue(*text))) & 0xFFFFFFFFul;
        ++text;
    }
    // Written even when no digit was found, so callers must go by the return value.
    value = result;
    return text != start;
}

// Takes at most one sign. In "--5" the second minus is left over, is no digit, and makes the
// number fail.
const char* ReadSign(const char* text, bool& bNegative)
{
    bNegative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    return text;
}
}

// The key must match exactly, so callers pass it in capitals. On success expected is not touched;
// on failure the keys are appended to it, separated by commas, in the order of the map.
DWORD FindKeyword(const EffectKeywordMap& map, const std::string& key, std::string& expected)
{
    const auto it = map.find(key);
    if (it != map.end())
        return it->second;
    bool bFirst = true;
    for (const auto& entry : map)
    {
        if (!bFirst)
            expected += ", ";
        expected += entry.first;
        bFirst = false;
    }
    return 0;
}

// Direct3D has no listed stage state numbered 0, but testing expected works for this and for the
// values below alike.
DWORD FindTextureStageState(const std::string& text, std::string& expected)
{
    return TextureStageStates().FindState(text, expected);
}

// The state should be one that FindTextureStageState found, since an unlisted number gives 0
// without any message.
DWORD FindTextureStageValue(DWORD state, const std::string& text, std::string& expected)
{
    return TextureStageStates().FindValue(state, text, expected);
}

DWORD FindSamplerState(const std::string& text, std::string& expected)
{
    return SamplerStates().FindState(text, expected);
}

DWORD FindSamplerValue(DWORD state, const std::string& text, std::string& expected)
{
    return SamplerStates().FindValue(state, text, expected);
}

DWORD FindRenderState(const std::string& text, std::string& expected)
{
    return RenderStates().FindState(text, expected);
}

// Text and state come in the opposite order to the stage and sampler versions, and are swapped
// back for FindValue.
DWORD FindRenderStateValue(const std::string& text, DWORD state, std::string& expected)
{
    return RenderStates().FindValue(state, text, expected);
}

DWORD FindTransform(const std::string& text, std::string& expected)
{
    return FindKeyword(Transforms(), UpperCase(text), expected);
}

// FLOAT1 is type 0, so a result of 0 is a failure only if expected was filled.
DWORD FindDeclType(const std::string& text, std::string& expected)
{
    return FindKeyword(DeclTypes(), UpperCase(text), expected);
}

DWORD FindDeclUsage(const std::string& text, std::string& expected)
{
    return FindKeyword(DeclUsages(), UpperCase(text), expected);
}

// Goes by the Direct3D number, not the name, and returns 0 for a type that is not in the table.
// Type 0 is FLOAT1 and gives 4.
unsigned DeclTypeSize(DWORD type)
{
    for (const DeclTypeRow& row : DECL_TYPES)
        if (row.type == type)
            return row.size;
    return 0;
}

// The prefix chooses the base as in C: "31" and "0x1F" are both 31, and "010" is 8. Leading white
// space and one sign are allowed, and text behind the digits is ignored. When it returns false,
// value is unchanged.
bool ReadInteger(const char* text, long& value)
{
    if (!text)
        return false;
    bool bNegative = false;
    text = ReadSign(SkipSpace(text), bNegative);
    unsigned long magnitude = 0;
    bool bRead;
    // The prefix counts only with a hex digit behind it. A bare "0x" falls through to the octal
    // branch, which reads the 0 and stops at the x.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && DigitValue(text[2]) < 16)
        bRead = ReadDigits(text + 2, 16, magnitude);
    else if (text[0] == '0')
        bRead = ReadDigits(text, 8, magnitude);
    else
        bRead = ReadDigits(text, 10, magnitude);
    if (!bRead)
        return false;
    // Negation modulo 2^32: for -1 this is 0x100000000 - 1 = 0xFFFFFFFF. The 64-bit constant makes
    // room for the subtraction, and the mask turns -0 back into 0.
    const unsigned long bits = bNegative ? (0x100000000ull - magnitude) & 0xFFFFFFFFul : magnitude;
    // The step through int32_t gives the sign of a 32-bit number even where long is wider, so
    // 0xFFFFFFFF is -1.
    value = static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(bits)));
    return true;
}

// Decimal only, unlike ReadInteger: "010" is 10 here, and "0x10" gives 0 because reading stops at
// the x. A minus is accepted and wraps, so "-1" gives 4294967295.
bool ReadUnsigned(const char* text, unsigned long& value)
{
    if (!text)
        return false;
    bool bNegative = false;
    text = ReadSign(SkipSpace(text), bNegative);
    unsigned long magnitude = 0;
    if (!ReadDigits(text, 10, magnitude))
        return false;
    value = bNegative ? (0x100000000ull - magnitude) & 0xFFFFFFFFul : magnitude;
    return true;
}

bool ReadFloat(const char* text, float& value)
{
    // sscanf skips leading white space and ignores what follows the number, so "1.5f" reads as
    // 1.5. Null or text without a number gives false and leaves value as it was.
    return text && std::sscanf(text, "%f", &value) == 1;
}
