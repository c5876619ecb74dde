/*
 * Turns effect text into an object that can be drawn with. CreateTextEffect gives the text to D3DX
 * first and, when that yields no effect, to CAssemblyEffect, whose nested Reader understands a
 * small part of the effect language with assembly shaders. The Reader blanks out the #ifdef blocks
 * that do not apply, then parses declarations and techniques straight into the effect's lists,
 * which refer to each other by index. Setters store values in the parameters, and BeginPass sends
 * them to the device. Calls run Begin, BeginPass, EndPass, End; unless told otherwise, Begin saves
 * the shaders, states and textures the passes touch and End puts them back.
 */
#include <Engine/Graphics/TextEffect.h>

#include <d3dx9shader.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace
{
// Shared by the whole process and read without a lock. Null means the real D3DXCreateEffect.
CreateD3DXEffectFunction s_CreateD3DXEffect = nullptr;

// The single way to D3DX, so that a replacement function sees each call. No include handler, flags
// or effect pool are passed, so text with #include lines cannot be resolved here.
HRESULT CreateWithD3DX(IDirect3DDevice9* pDevice, const void* pText, UINT size, const D3DXMACRO* pMacros,
                       ID3DXEffect** ppEffect, ID3DXBuffer** ppErrors)
{
    if (s_CreateD3DXEffect)
        return s_CreateD3DXEffect(pDevice, pText, size, pMacros, ppEffect, ppErrors);
    return D3DXCreateEffect(pDevice, pText, size, pMacros, nullptr, 0, nullptr, ppEffect, ppErrors);
}

// D3DX's effect behind the interface.
class CD3DXTextEffect : public ITextEffect
{
public:
    // Takes over the caller's reference without adding one. The pointer must not be null, since no
    // method tests it.
    explicit CD3DXTextEffect(ID3DXEffect* pEffect) : m_pEffect(pEffect) {}
    ~CD3DXTextEffect() override { m_pEffect->Release(); }
    // The handles are D3DX's own and mean nothing to a CAssemblyEffect; a caller must look them up
    // again after making another effect.
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParent, const char* semantic) override
    {
        return m_pEffect->GetParameterBySemantic(hParent, semantic);
    }
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* pTexture) override { return m_pEffect->SetTexture(h, pTexture); }
    HRESULT SetFloat(D3DXHANDLE h, float value) override { return m_pEffect->SetFloat(h, value); }
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* pVector) override { return m_pEffect->SetVector(h, pVector); }
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* pMatrix) override { return m_pEffect->SetMatrix(h, pMatrix); }
    HRESULT Begin(UINT* pPasses, DWORD flags) override { return m_pEffect->Begin(pPasses, flags); }
    HRESULT BeginPass(UINT pass) override { return m_pEffect->BeginPass(pass); }
    HRESULT EndPass() override { return m_pEffect->EndPass(); }
    HRESULT End() override { return m_pEffect->End(); }

private:
    ID3DXEffect* m_pEffect;
};

// Compares whole words without regard to case. The lengths are compared first, so "VertexShader"
// does not match "VertexShaderConstant".
bool SameText(const std::string& a, const char* b)
{
    const size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One row of a table that maps a word of the effect text to its Direct3D number.
struct NamedValue
{
    const char* name;
    DWORD value;
};

// The render states a pass may set, by their effect-text names.
const NamedValue RENDER_STATES[] = {
    {"ZEnable", D3DRS_ZENABLE},
    {"ZWriteEnable", D3DRS_ZWRITEENABLE},
    {"ZFunc", D3DRS_ZFUNC},
    {"FillMode", D3DRS_FILLMODE},
    {"CullMode", D3DRS_CULLMODE},
    {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE},
    {"SrcBlend", D3DRS_SRCBLEND},
    {"DestBlend", D3DRS_DESTBLEND},
    {"BlendOp", D3DRS_BLENDOP},
    {"AlphaTestEnable", D3DRS_ALPHATESTENABLE},
    {"AlphaRef", D3DRS_ALPHAREF},
    {"AlphaFunc", D3DRS_ALPHAFUNC},
    {"FogEnable", D3DRS_FOGENABLE},
    {"Lighting", D3DRS_LIGHTING},
    {"SpecularEnable", D3DRS_SPECULARENABLE},
    {"StencilEnable", D3DRS_STENCILENABLE},
    {"ColorWriteEnable", D3DRS_COLORWRITEENABLE},
};

// The states a sampler_state block may set besides Texture, which ReadSamplerState handles on its
// own.
const NamedValue SAMPLER_STATES[] = {
    {"AddressU", D3DSAMP_ADDRESSU},   {"AddressV", D3DSAMP_ADDRESSV},   {"AddressW", D3DSAMP_ADDRESSW},
    {"BorderColor", D3DSAMP_BORDERCOLOR}, {"MagFilter", D3DSAMP_MAGFILTER}, {"MinFilter", D3DSAMP_MINFILTER},
    {"MipFilter", D3DSAMP_MIPFILTER}, {"MaxAnisotropy", D3DSAMP_MAXANISOTROPY},
};

// Value words of states (D3DX's spellings without their prefixes).
const NamedValue STATE_VALUES[] = {
    {"True", 1},
    {"False", 0},
    {"None", 0},
    {"Point", D3DTEXF_POINT},
    {"Linear", D3DTEXF_LINEAR},
    {"Anisotropic", D3DTEXF_ANISOTROPIC},
    {"Wrap", D3DTADDRESS_WRAP},
    {"Mirror", D3DTADDRESS_MIRROR},
    {"Clamp", D3DTADDRESS_CLAMP},
    {"Border", D3DTADDRESS_BORDER},
    {"CW", D3DCULL_CW},
    {"CCW", D3DCULL_CCW},
    {"Zero", D3DBLEND_ZERO},
    {"One", D3DBLEND_ONE},
    {"SrcColor", D3DBLEND_SRCCOLOR},
    {"InvSrcColor", D3DBLEND_INVSRCCOLOR},
    {"SrcAlpha", D3DBLEND_SRCALPHA},
    {"InvSrcAlpha", D3DBLEND_INVSRCALPHA},
    {"DestAlpha", D3DBLEND_DESTALPHA},
    {"InvDestAlpha", D3DBLEND_INVDESTALPHA},
    {"Never", D3DCMP_NEVER},
    {"Less", D3DCMP_LESS},
    {"Equal", D3DCMP_EQUAL},
    {"LessEqual", D3DCMP_LESSEQUAL},
    {"Greater", D3DCMP_GREATER},
    {"NotEqual", D3DCMP_NOTEQUAL},
    {"GreaterEqual", D3DCMP_GREATEREQUAL},
    {"Always", D3DCMP_ALWAYS},
    {"Solid", D3DFILL_SOLID},
    {"Wireframe", D3DFILL_WIREFRAME},
};

// Searches from the front, and the first match wins. On false the value is left as it was, so
// callers must test the result before using it.
bool FindNamed(const NamedValue* pTable, size_t count, const std::string& name, DWORD& value)
{
    for (size_t i = 0; i < count; ++i)
        if (SameText(name, pTable[i].name))
        {
            value = pTable[i].value;
            return true;
        }
    return false;
}

// Takes the element count from the array type, so a table can grow without a count to keep in
// step.
template <size_t N>
bool FindNamed(const NamedValue (&table)[N], const std::string& name, DWORD& value)
{
    return FindNamed(table, N, name, value);
}

// The float counts of the value types.
const std::pair<const char*, unsigned> FLOAT_TYPES[] = {
    {"float", 1}, {"float1", 1}, {"float2", 2}, {"float3", 3}, {"float4", 4}, {"float3x3", 9}, {"float4x4", 16},
    {"half", 1},  {"half2", 2},  {"half3", 3},  {"half4", 4},  {"int", 1},    {"bool", 1},
};
}    // namespace

// Passing null goes back to D3DXCreateEffect. It affects effects created from then on, not
// existing ones.
void SetCreateD3DXEffectFunction(CreateD3DXEffectFunction function) { s_CreateD3DXEffect = function; }

// The reader: a line-based pass for the #ifdef choices, then a small recursive-descent parser
// over the tokens. Shader blocks are handed to D3DXAssembleShader as written.
class CAssemblyEffect::Reader
{
public:
    // Writes into the effect while reading. After a failure the effect is half filled and must be
    // dropped, as Create does.
    Reader(CAssemblyEffect& effect, IDirect3DDevice9* pDevice) : m_Effect(effect), m_pDevice(pDevice) {}

    // Runs the #ifdef pass over the whole text, then reads declarations until nothing is left.
    // Returns false at the first error, with the reason in m_Errors.
    bool Read(const std::string& text, const D3DXMACRO* pMacros)
    {
        // The array ends at an entry with a null name. Only names are kept: a macro can steer
        // #ifdef, but its value is not put into the text.
        for (const D3DXMACRO* p = pMacros; p && p->Name; ++p)
            m_Defined.insert(p->Name);
        if (!Preprocess(text))
            return false;
        m_nPosition = 0;
        // Space is skipped before the length is tested, so blank lines or a comment at the end do
        // not count as the start of another declaration.
        while (SkipSpace(), m_nPosition < m_Text.size())
            if (!ReadDeclaration())
                return false;
        if (m_Effect.m_Techniques.empty())
        {
            // Reported at the last line that holds anything.
            const size_t last = m_Text.find_last_not_of(" \t\r\n");
            m_nPosition = last == std::string::npos ? 0 : last;
            return Fail("no technique");
        }
        return true;
    }

    // Public so that Create can hand the text to its caller after Read fails.
    std::string m_Errors;

private:
    // Returns false so that callers can write "return Fail(...)". The line is that of m_nPosition,
    // usually just behind the token that did not fit; some callers move the position back first to
    // name a better line.
    bool Fail(const std::string& message)
    {
        std::ostringstream line;
        line << "(" << LineAt(m_nPosition) << "): " << message << "\n";
        m_Errors += line.str();
        return false;
    }

    // Counts line breaks before the position, starting at 1. It walks the text from the front each
    // time, which is fine for errors and the start of a shader but too slow to call per token.
    unsigned LineAt(size_t position) const
    {
        unsigned line = 1;
        for (size_t i = 0; i < position && i < m_Text.size(); ++i)
            line += m_Text[i] == '\n';
        return line;
    }

    // Lines of blocks whose condition does not hold become empty, so that line numbers stay.
    bool Preprocess(const std::string& text)
    {
        // Two stacks with one entry per open block: active tells whether its lines are kept, taken
        // whether a branch of it has already held. They must be pushed and popped together.
        std::vector<bool> active;
        std::vector<bool> taken;
        std::istringstream lines(text);
        std::string line;
        unsigned number = 0;
        while (std::getline(lines, line))
        {
            ++number;
            // getline cuts at the line feed only, so text with Windows line ends still carries a
            // carriage return here.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t first = line.find_first_not_of(" \t");
            // The state before this line's directive acts; outside all blocks lines are kept.
            const bool on = active.empty() || active.back();
            if (first != std::string::npos && line[first] == '#')
            {
                // Reading by words allows space between '#' and the directive, and drops anything
                // after the name.
                std::istringstream words(line.substr(first + 1));
                std::string directive, name;
                words >> directive >> name;
                if (directive == "ifdef" || directive == "ifndef")
                {
                    // The two comparisons cover both directives: for #ifndef A with A defined it
                    // is true == false, so the block does not hold.
                    const bool holds = (m_Defined.count(name) != 0) == (directive == "ifdef");
                    // The outer state is included, so a block nested in a skipped one stays off
                    // even if its own condition holds.
                    active.push_back(on && holds);
                    taken.push_back(holds);
                }
                else if (directive == "else")
                {
                    if (active.empty())
                        return PreprocessFail(number, "#else without #ifdef");
                    // Needed because active.back() already mixes the outer state with the
                    // condition. In a skipped outer block the #else branch must stay off too.
                    const bool outer = active.size() < 2 || active[active.size() - 2];
                    active.back() = outer && !taken.back();
                    // A second #else in the same block then finds a branch taken and stays off.
                    taken.back() = true;
                }
                else if (directive == "endif")
                {
                    if (active.empty())
                        return PreprocessFail(number, "#endif without #ifdef");
                    active.pop_back();
                    taken.pop_back();
                }
                else if (directive == "define")
                {
                    // Blocks that are off must not change the names, or later conditions would
                    // depend on skipped text. As with macros passed in, only the name counts.
                    if (on)
                        m_Defined.insert(name);
                }
                else if (directive == "undef")
                {
                    if (on)
                        m_Defined.erase(name);
                }
                else if (on)
                    return PreprocessFail(number, "unsupported directive #" + directive);
                // Directive lines leave an empty line behind. Each input line thus adds one line
                // break to m_Text, which keeps LineAt true to the source.
                m_Text += "\n";
                continue;
            }
            m_Text += on ? line + "\n" : "\n";
        }
        // Reported with the number of the last line, where the missing #endif was noticed.
        if (!active.empty())
            return PreprocessFail(number, "#ifdef without #endif");
        return true;
    }

    // Takes the line number from its caller because Fail works from m_nPosition, which is not in
    // use before the preprocessing is done.
    bool PreprocessFail(unsigned line, const std::string& message)
    {
        m_Errors += "(" + std::to_string(line) + "): " + message + "\n";
        return false;
    }

    // Skips blanks and both kinds of comment, as often as they follow each other. A block comment
    // without an end swallows the rest of the text, and the reader then meets the end of input.
    void SkipSpace()
    {
        while (m_nPosition < m_Text.size())
        {
            const char c = m_Text[m_nPosition];
            if (std::isspace(static_cast<unsigned char>(c)))
                ++m_nPosition;
            else if (m_Text.compare(m_nPosition, 2, "//") == 0)
            {
                const size_t end = m_Text.find('\n', m_nPosition);
                m_nPosition = end == std::string::npos ? m_Text.size() : end;
            }
            else if (m_Text.compare(m_nPosition, 2, "/*") == 0)
            {
                const size_t end = m_Text.find("*/", m_nPosition + 2);
                m_nPosition = end == std::string::npos ? m_Text.size() : end + 2;
            }
            else
                break;
        }
    }

    // A word (letters, digits, '_', '.', and a leading '-' for numbers), or one character.
    std::string Next()
    {
        // An empty string means the end of the text, so loops that wait for a closing token must
        // test for it or they would not end. "c[4]" comes out as "c", "[", "4" and "]", and "-1.5"
        // as one token.
        SkipSpace();
        if (m_nPosition >= m_Text.size())
            return std::string();
        const size_t start = m_nPosition;
        const auto isWord = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
        };
        if (isWord(m_Text[start]) || (m_Text[start] == '-' && start + 1 < m_Text.size() && isWord(m_Text[start + 1])))
        {
            ++m_nPosition;
            while (m_nPosition < m_Text.size() && isWord(m_Text[m_nPosition]))
                ++m_nPosition;
        }
        else
            ++m_nPosition;
        return m_Text.substr(start, m_nPosition - start);
    }

    // Reads a token and puts the position back, so the next call of Next returns the same one.
    std::string Peek()
    {
        const size_t saved = m_nPosition;
        std::string token = Next();
        m_nPosition = saved;
        return token;
    }

    // Uses up the token even when it is the wrong one; there is no way back to try another rule,
    // so alternatives are chosen with Peek first.
    bool Expect(const char* token)
    {
        const std::string found = Next();
        if (found == token)
            return true;
        return Fail(std::string("expected '") + token + "' but found '" + found + "'");
    }

    // Checks the first character only, which is enough to tell a name from a number, a symbol or
    // the end of the text.
    static bool IsName(const std::string& token)
    {
        return !token.empty() && (std::isalpha(static_cast<unsigned char>(token[0])) || token[0] == '_');
    }

    // Annotations are read over and dropped.
    bool SkipAnnotations()
    {
        // Annotations are optional, so their absence counts as success.
        if (Peek() != "<")
            return true;
        Next();
        for (std::string token = Next(); token != ">"; token = Next())
            if (token.empty())
                return Fail("annotations without '>'");
        return true;
    }

    // Reads either a technique or one parameter of the form "type name : semantic <annotations> =
    // value;", where the last three parts may be missing.
    bool ReadDeclaration()
    {
        std::string type = Next();
        // Storage words have no effect here, and several may stand in a row.
        while (type == "uniform" || type == "static" || type == "shared" || type == "const" || type == "extern")
            type = Next();
        if (type == "technique" || type == "technique9")
            return ReadTechnique();
        Parameter parameter;
        bool known = false;
        for (const auto& floatType : FLOAT_TYPES)
            if (type == floatType.first)
            {
                parameter.kind = PK_FLOAT;
                // The size of the type, 16 for a float4x4. It later limits the initial values and
                // decides how BeginPass packs the registers.
                parameter.floatCount = floatType.second;
                known = true;
            }
        if (type == "texture" || type == "texture2D" || type == "textureCUBE" || type == "texture3D")
        {
            parameter.kind = PK_TEXTURE;
            known = true;
        }
        if (type == "sampler" || type == "sampler2D" || type == "samplerCUBE" || type == "sampler3D")
        {
            parameter.kind = PK_SAMPLER;
            known = true;
        }
        if (!known)
            return Fail("unknown type '" + type + "'");
        parameter.name = Next();
        if (!IsName(parameter.name))
            return Fail("expected a name but found '" + parameter.name + "'");
        // Names are the keys for references from samplers and passes, so they must be unique; the
        // comparison is case-sensitive.
        if (FindParameter(parameter.name) >= 0)
            return Fail("'" + parameter.name + "' declared twice");
        if (Peek() == ":")
        {
            Next();
            parameter.semantic = Next();
            if (!IsName(parameter.semantic))
                return Fail("expected a semantic but found '" + parameter.semantic + "'");
        }
        if (!SkipAnnotations())
            return false;
        // What may follow depends on the kind: a state block for samplers, numbers for values,
        // nothing for textures.
        if (Peek() == "=")
        {
            Next();
            if (parameter.kind == PK_SAMPLER)
            {
                if (!ReadSamplerState(parameter))
                    return false;
            }
            else if (parameter.kind == PK_FLOAT)
            {
                if (!ReadInitialValues(parameter))
                    return false;
            }
            else
                return Fail("a texture takes no initial value");
        }
        if (!Expect(";"))
            return false;
        // Added only once the closing semicolon is read. Its place in the list is the index that
        // samplers and passes store, so entries must not be moved or removed later.
        m_Effect.m_Parameters.push_back(parameter);
        return true;
    }

    bool ReadNumber(float& value)
    {
        const std::string token = Next();
        char* pEnd = nullptr;
        std::string number = token;
        // Drops the suffix of literals such as "0.5f", which strtof would leave unread and which
        // would then count as an error.
        if (!number.empty() && (number.back() == 'f' || number.back() == 'F'))
            number.pop_back();
        value = std::strtof(number.c_str(), &pEnd);
        // The whole token must be a number; anything left over is tried as true or false, giving 1
        // or 0, and otherwise reported.
        if (number.empty() || *pEnd != '\0')
        {
            if (SameText(token, "true") || SameText(token, "false"))
            {
                value = SameText(token, "true") ? 1.0f : 0.0f;
                return true;
            }
            return Fail("expected a number but found '" + token + "'");
        }
        return true;
    }

    // A number, "{a, b, ...}" or "floatN(a, b, ...)".
    bool ReadInitialValues(Parameter& parameter)
    {
        // Fewer values than the type holds are accepted and leave the rest of the parameter alone:
        // "{1, 2}" for a float4 sets the first two.
        std::string open = Peek();
        std::string close;
        if (open == "{")
            close = "}";
        else if (open.compare(0, 5, "float") == 0)
        {
            Next();
            open = Peek();
            close = ")";
            if (open != "(")
                return Fail("expected '(' after the type");
        }
        // Neither a brace nor a constructor was found, so a single number is read into the first
        // float.
        if (close.empty())
            return ReadNumber(parameter.values[0]);
        Next();
        unsigned count = 0;
        for (;;)
        {
            float value;
            if (!ReadNumber(value))
                return false;
            // Tested before the store, so the index stays below the type's float count.
            if (count >= parameter.floatCount)
                return Fail("too many values for '" + parameter.name + "'");
            parameter.values[count++] = value;
            const std::string separator = Next();
            if (separator == close)
                return true;
            if (separator != ",")
                return Fail("expected ',' or '" + close + "' but found '" + separator + "'");
        }
    }

    // "<name>" or "(name)": a parameter reference.
    bool ReadReference(std::string& name)
    {
        // Checks the brackets but not the name; the callers look it up and test its kind, since
        // they know which kind they need.
        const std::string open = Next();
        const char* close = open == "<" ? ">" : open == "(" ? ")" : nullptr;
        if (!close)
            return Fail("expected '<' or '(' but found '" + open + "'");
        name = Next();
        return Expect(close);
    }

    // Reads "sampler_state { name = value; ... }" into the sampler parameter, which joins the
    // effect's list only after this returns.
    bool ReadSamplerState(Parameter& sampler)
    {
        if (!Expect("sampler_state") || !Expect("{"))
            return false;
        for (std::string state = Next(); state != "}"; state = Next())
        {
            if (state.empty())
                return Fail("sampler_state without '}'");
            if (!Expect("="))
                return false;
            if (SameText(state, "Texture"))
            {
                std::string name;
                if (!ReadReference(name))
                    return false;
                // The texture must be declared above the sampler, because only parameters already
                // in the list are found.
                const int index = FindParameter(name);
                if (index < 0 || m_Effect.m_Parameters[index].kind != PK_TEXTURE)
                    return Fail("'" + name + "' is no texture");
                // Stored as an index because the list may still grow, and a pointer into it would
                // then dangle.
                sampler.textureParameter = index;
            }
            else
            {
                DWORD type;
                if (!FindNamed(SAMPLER_STATES, state, type))
                    return Fail("unknown sampler state '" + state + "'");
                DWORD value;
                if (!ReadStateValue(value))
                    return false;
                sampler.samplerStates.push_back({static_cast<D3DSAMPLERSTATETYPE>(type), value});
            }
            if (!Expect(";"))
                return false;
        }
        return true;
    }

    // Tries the words first, then a number. Base 0 lets strtoul read decimal, 0x hexadecimal and,
    // with a leading 0, octal; the whole token must be used up.
    bool ReadStateValue(DWORD& value)
    {
        const std::string token = Next();
        if (FindNamed(STATE_VALUES, token, value))
            return true;
        char* pEnd = nullptr;
        const unsigned long number = std::strtoul(token.c_str(), &pEnd, 0);
        if (token.empty() || *pEnd != '\0')
            return Fail("unknown state value '" + token + "'");
        value = static_cast<DWORD>(number);
        return true;
    }

    // Returns the index in the effect's list, or -1 for an unknown name, so the sign must be
    // tested before indexing.
    int FindParameter(const std::string& name) const
    {
        for (size_t i = 0; i < m_Effect.m_Parameters.size(); ++i)
            if (m_Effect.m_Parameters[i].name == name)
                return static_cast<int>(i);
        return -1;
    }

    // Reads the name and the passes and adds the technique at its closing brace. Begin and
    // BeginPass use the first technique of the text; further ones are read and checked but not
    // drawn.
    bool ReadTechnique()
    {
        TechniqueRecord technique;
        technique.name = Next();
        if (!IsName(technique.name))
            return Fail("expected a technique name but found '" + technique.name + "'");
        if (!SkipAnnotations() || !Expect("{"))
            return false;
        for (std::string token = Next(); token != "}"; token = Next())
        {
            if (token != "pass")
                return Fail("expected 'pass' but found '" + token + "'");
            Pass pass;
            if (!ReadPass(pass))
            {
                // The pass that failed may already own a shader, and it will not reach the effect
                // whose destructor releases them.
                ReleasePass(pass);
                return false;
            }
            // The copy carries the raw shader pointers and with them the ownership, so the local
            // pass must not be released after this.
            technique.passes.push_back(pass);
        }
        m_Effect.m_Techniques.push_back(technique);
        return true;
    }

    // The pointers are set to null after the release, so that calling it twice on a pass does no
    // harm.
    static void ReleasePass(Pass& pass)
    {
        if (pass.pVertexShader)
            pass.pVertexShader->Release();
        if (pass.pPixelShader)
            pass.pPixelShader->Release();
        pass.pVertexShader = nullptr;
        pass.pPixelShader = nullptr;
    }

    // "Name" or "Name[n]".
    bool ReadStateName(std::string& name, int& index)
    {
        name = Next();
        // -1 stands for a state without brackets. Constants, samplers and textures insist on an
        // index, while render states refuse one.
        index = -1;
        if (!IsName(name))
            return Fail("expected a state but found '" + name + "'");
        if (Peek() == "[")
        {
            Next();
            float number;
            if (!ReadNumber(number) || !Expect("]"))
                return false;
            // Checked before the cast to int, so an odd number cannot lead to an index beyond 255
            // or below 0.
            if (number < 0 || number > 255)
                return Fail("index out of range");
            index = static_cast<int>(number);
        }
        return true;
    }

    // Reads states of the form "name[n] = value;" up to the closing brace. At the end of the text
    // Peek gives an empty token, ReadStateName refuses it and the loop ends.
    bool ReadPass(Pass& pass)
    {
        pass.name = Next();
        if (!IsName(pass.name))
            return Fail("expected a pass name but found '" + pass.name + "'");
        if (!SkipAnnotations() || !Expect("{"))
            return false;
        for (;;)
        {
            if (Peek() == "}")
            {
                Next();
                return true;
            }
            std::string state;
            int index;
            // The order of the calls is the grammar: each one uses up its part of the text, and
            // the first failure stops the rest.
            if (!ReadStateName(state, index) || !Expect("=") || !ReadPassState(pass, state, index) || !Expect(";"))
                return false;
        }
    }

    // How many registers a constant state names ("VertexShaderConstant4[n]" four), 0 when the
    // parameter decides; -1 for no constant state.
    static int ConstantRegisters(const std::string& state, const char* prefix)
    {
        // "PixelShaderConstant4" gives 4 with the pixel prefix, "PixelShaderConstantF" gives 0,
        // and "PixelShaderConstantB" gives -1 and is later reported as an unknown state.
        const size_t length = std::strlen(prefix);
        if (state.size() < length || !SameText(state.substr(0, length), prefix))
            return -1;
        const std::string rest = state.substr(length);
        if (rest.empty() || SameText(rest, "F"))
            return 0;
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4')
            return rest[0] - '0';
        return -1;
    }

    // Tries shaders, constants, samplers and textures, then render states, and files the result in
    // the matching list of the pass.
    bool ReadPassState(Pass& pass, const std::string& state, int index)
    {
        if (SameText(state, "VertexShader") || SameText(state, "PixelShader"))
            return ReadShader(pass, SameText(state, "VertexShader"));
        const int vertexRegisters = ConstantRegisters(state, "VertexShaderConstant");
        const int pixelRegisters = ConstantRegisters(state, "PixelShaderConstant");
        if (vertexRegisters >= 0 || pixelRegisters >= 0)
        {
            if (index < 0)
                return Fail("'" + state + "' needs a register index");
            std::string name;
            if (!ReadReference(name))
                return false;
            const int parameter = FindParameter(name);
            if (parameter < 0 || m_Effect.m_Parameters[parameter].kind != PK_FLOAT)
                return Fail("'" + name + "' is no value parameter");
            const unsigned floats = m_Effect.m_Parameters[parameter].floatCount;
            ConstantBinding binding;
            binding.pixelShader = pixelRegisters >= 0;
            binding.firstRegister = static_cast<unsigned>(index);
            const int named = binding.pixelShader ? pixelRegisters : vertexRegisters;
            // A count in the state's name wins. Otherwise the type decides: 4 registers for a 4 x
            // 4 matrix, 3 for a 3 x 3 one, 1 for the rest.
            binding.registerCount = named > 0 ? unsigned(named) : floats == 16 ? 4u : floats == 9 ? 3u : 1u;
            binding.parameter = parameter;
            pass.constants.push_back(binding);
            return true;
        }
        // "Sampler[n]" binds a sampler parameter, that is its texture and its states; "Texture[n]"
        // binds a texture alone and leaves the stage's sampler states as they are.
        if (SameText(state, "Sampler") || SameText(state, "Texture"))
        {
            if (index < 0)
                return Fail("'" + state + "' needs a stage index");
            std::string name;
            if (!ReadReference(name))
                return false;
            const int parameter = FindParameter(name);
            const bool sampler = SameText(state, "Sampler");
            if (parameter < 0 || m_Effect.m_Parameters[parameter].kind != (sampler ? PK_SAMPLER : PK_TEXTURE))
                return Fail("'" + name + "' is no " + (sampler ? "sampler" : "texture"));
            if (sampler)
                pass.samplers.push_back({static_cast<unsigned>(index), parameter});
            else
                pass.stageTextures.push_back({static_cast<unsigned>(index), parameter});
            return true;
        }
        DWORD type;
        if (index >= 0 || !FindNamed(RENDER_STATES, state, type))
            return Fail("unknown state '" + state + "'");
        DWORD value;
        if (!ReadStateValue(value))
            return false;
        pass.renderStates.push_back({static_cast<D3DRENDERSTATETYPE>(type), value});
        return true;
    }

    // Reads NULL or an "asm { ... }" block. The block is assembled and made into a device shader
    // at once, so a bad shader shows up when the effect is created and not when it is drawn.
    bool ReadShader(Pass& pass, bool vertex)
    {
        const std::string keyword = Next();
        // NULL sets the flag with no shader, so BeginPass switches the device's shader off. A pass
        // that does not mention the shader leaves the flag unset and the device's shader in place.
        if (keyword == "NULL" || keyword == "null")
        {
            (vertex ? pass.hasVertexShader : pass.hasPixelShader) = true;
            return true;
        }
        if (keyword != "asm")
            return Fail("only assembly shaders can be read here, found '" + keyword + "'");
        if (!Expect("{"))
            return false;
        const size_t start = m_nPosition;
        // The block ends at the first closing brace, wherever it stands, so a brace in a comment
        // inside the shader would cut it short.
        const size_t end = m_Text.find('}', start);
        if (end == std::string::npos)
            return Fail("shader without '}'");
        const unsigned firstLine = LineAt(start);
        // Moved past the block before assembling; on failure it goes back to the start, so that
        // the error names the shader's first line.
        m_nPosition = end + 1;
        // Leading empty lines keep the assembler's line numbers those of the file.
        const std::string code = std::string(firstLine - 1, '\n') + m_Text.substr(start, end - start);
        ID3DXBuffer* pCode = nullptr;
        ID3DXBuffer* pErrors = nullptr;
        // The text goes in without macros or includes: #ifdef choices have been made by Preprocess
        // already.
        HRESULT hr = D3DXAssembleShader(code.c_str(), static_cast<UINT>(code.size()), nullptr, nullptr, 0, &pCode,
                                        &pErrors);
        std::string messages;
        if (pErrors)
        {
            // The buffer's size counts the closing zero, which is stripped with the last line
            // breaks so that Fail can add its own.
            messages.assign(static_cast<const char*>(pErrors->GetBufferPointer()), pErrors->GetBufferSize());
            while (!messages.empty() && (messages.back() == '\0' || messages.back() == '\n'))
                messages.pop_back();
            pErrors->Release();
        }
        // Wine's assembler can succeed without code: the code buffer is what counts.
        if (FAILED(hr) || !pCode)
        {
            if (pCode)
                pCode->Release();
            m_nPosition = start;
            return Fail(std::string(vertex ? "vertex" : "pixel") + " shader does not assemble: " + messages);
        }
        const DWORD* pFunction = static_cast<const DWORD*>(pCode->GetBufferPointer());
        // The shader comes with one reference, which the pass owns from here on.
        hr = vertex ? m_pDevice->CreateVertexShader(pFunction, &pass.pVertexShader)
                    : m_pDevice->CreatePixelShader(pFunction, &pass.pPixelShader);
        // Released whatever the result, since the device keeps its own copy of the code.
        pCode->Release();
        if (FAILED(hr))
        {
            m_nPosition = start;
            return Fail(std::string("the device refuses the ") + (vertex ? "vertex" : "pixel") + " shader");
        }
        (vertex ? pass.hasVertexShader : pass.hasPixelShader) = true;
        return true;
    }

    CAssemblyEffect& m_Effect;
    IDirect3DDevice9* m_pDevice;
    // Names known to #ifdef: the caller's macros plus those of #define lines read so far.
    std::set<std::string> m_Defined;
    // The text after Preprocess, with as many lines as the source; m_nPosition is an offset into
    // it.
    std::string m_Text;
    size_t m_nPosition = 0;
};

CAssemblyEffect::CAssemblyEffect(IDirect3DDevice9* pDevice) : m_pDevice(pDevice) {}

// Ends an effect still in use first, so that the device gets its saved state back before the
// shaders of the passes are released.
CAssemblyEffect::~CAssemblyEffect()
{
    if (m_bBegun)
        End();
    for (TechniqueRecord& technique : m_Techniques)
        for (Pass& pass : technique.passes)
        {
            if (pass.pVertexShader)
                pass.pVertexShader->Release();
            if (pass.pPixelShader)
                pass.pPixelShader->Release();
        }
}

// Hands out an effect only after the whole text was read; on failure effect stays empty and errors
// says why. The size decides where the text ends, so no closing zero is needed.
HRESULT CAssemblyEffect::Create(IDirect3DDevice9* pDevice, const char* pText, size_t size, const D3DXMACRO* pMacros,
                                std::unique_ptr<CAssemblyEffect>& effect, std::string& errors)
{
    effect.reset();
    if (!pDevice || !pText)
    {
        errors = "no device or no text\n";
        return D3DERR_INVALIDCALL;
    }
    // Held here while reading, so that a return on error destroys the half-filled effect together
    // with the shaders of its finished techniques.
    std::unique_ptr<CAssemblyEffect> created(new CAssemblyEffect(pDevice));
    Reader reader(*created, pDevice);
    if (!reader.Read(std::string(pText, size), pMacros))
    {
        errors = reader.m_Errors;
        return E_FAIL;
    }
    errors.clear();
    effect = std::move(created);
    return S_OK;
}

// A handle is the address of a parameter in the list, so it holds while the list keeps its size,
// which it does once reading is done. It is compared and not followed, so a handle from another
// effect gives null.
const CAssemblyEffect::Parameter* CAssemblyEffect::FindParameter(D3DXHANDLE hParameter) const
{
    for (const Parameter& parameter : m_Parameters)
        if (reinterpret_cast<D3DXHANDLE>(&parameter) == hParameter)
            return &parameter;
    return nullptr;
}

// Finds the same parameters by name, case-sensitively, and gives null for an unknown one.
const CAssemblyEffect::Parameter* CAssemblyEffect::FindParameterByName(const std::string& name) const
{
    for (const Parameter& parameter : m_Parameters)
        if (parameter.name == name)
            return &parameter;
    return nullptr;
}

// Lets the setters share the const search; the cast is sound because this method is not const
// itself.
CAssemblyEffect::Parameter* CAssemblyEffect::ParameterOf(D3DXHANDLE hParameter)
{
    return const_cast<Parameter*>(FindParameter(hParameter));
}

// Parameters have no members here, so a parent handle finds nothing. Semantics are compared
// without regard to case, and the first declared match wins.
D3DXHANDLE CAssemblyEffect::GetParameterBySemantic(D3DXHANDLE hParent, const char* semantic)
{
    if (hParent || !semantic)
        return nullptr;
    for (const Parameter& parameter : m_Parameters)
        if (SameText(parameter.semantic, semantic))
            return reinterpret_cast<D3DXHANDLE>(&parameter);
    return nullptr;
}

// Keeps the pointer for BeginPass. Like the other setters it does not touch the device, so a value
// set inside an open pass shows at the next BeginPass.
HRESULT CAssemblyEffect::SetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture)
{
    Parameter* pParameter = ParameterOf(hParameter);
    if (!pParameter || pParameter->kind != PK_TEXTURE)
        return D3DERR_INVALIDCALL;
    pParameter->pTexture = pTexture;
    return S_OK;
}

HRESULT CAssemblyEffect::SetFloat(D3DXHANDLE hParameter, float value)
{
    Parameter* pParameter = ParameterOf(hParameter);
    if (!pParameter || pParameter->kind != PK_FLOAT)
        return D3DERR_INVALIDCALL;
    // On a vector or matrix only the first float changes.
    pParameter->values[0] = value;
    return S_OK;
}

HRESULT CAssemblyEffect::SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector)
{
    Parameter* pParameter = ParameterOf(hParameter);
    if (!pParameter || pParameter->kind != PK_FLOAT || !pVector)
        return D3DERR_INVALIDCALL;
    const float* pValues = *pVector;
    // Copies as many floats as both sides have: a float3 takes x, y and z, and a float4x4 has only
    // its first row replaced.
    for (unsigned i = 0; i < 4 && i < pParameter->floatCount; ++i)
        pParameter->values[i] = pValues[i];
    return S_OK;
}

// Takes 4 x 4 parameters only and keeps the rows as D3DX stores them; the turn into columns waits
// until BeginPass.
HRESULT CAssemblyEffect::SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix)
{
    Parameter* pParameter = ParameterOf(hParameter);
    if (!pParameter || pParameter->kind != PK_FLOAT || pParameter->floatCount != 16 || !pMatrix)
        return D3DERR_INVALIDCALL;
    std::memcpy(pParameter->values, static_cast<const float*>(*pMatrix), sizeof(pParameter->values));
    return S_OK;
}

// Records the device's current value for each state, texture and sampler state the pass will set.
// Shader constants are not saved, so End leaves the pass's values in the registers.
void CAssemblyEffect::SaveStates(const Pass& pass)
{
    for (const auto& state : pass.renderStates)
    {
        DWORD value = 0;
        m_pDevice->GetRenderState(state.first, &value);
        m_SavedRenderStates.push_back({state.first, value});
    }
    for (const SamplerBinding& binding : pass.samplers)
    {
        const DWORD stage = binding.stage;
        IDirect3DBaseTexture9* pTexture = nullptr;
        // GetTexture adds a reference, which stays with the saved entry until RestoreStates. An
        // empty stage is recorded as null, so that it ends up empty again.
        m_pDevice->GetTexture(stage, &pTexture);
        m_SavedTextures.push_back({stage, pTexture});
        for (const SamplerState& state : m_Parameters[binding.parameter].samplerStates)
        {
            DWORD value = 0;
            m_pDevice->GetSamplerState(stage, state.type, &value);
            m_SavedSamplerStates.push_back({{stage, state.type}, value});
        }
    }
    for (const auto& stageTexture : pass.stageTextures)
    {
        IDirect3DBaseTexture9* pTexture = nullptr;
        m_pDevice->GetTexture(stageTexture.first, &pTexture);
        m_SavedTextures.push_back({stageTexture.first, pTexture});
    }
}

void CAssemblyEffect::RestoreStates()
{
    // Backwards, so that a state saved twice ends with its first value.
    for (auto it = m_SavedRenderStates.rbegin(); it != m_SavedRenderStates.rend(); ++it)
        m_pDevice->SetRenderState(it->first, it->second);
    for (auto it = m_SavedSamplerStates.rbegin(); it != m_SavedSamplerStates.rend(); ++it)
        m_pDevice->SetSamplerState(it->first.first, it->first.second, it->second);
    for (auto it = m_SavedTextures.rbegin(); it != m_SavedTextures.rend(); ++it)
    {
        // Set on the device before the saved reference is released, so that the texture cannot
        // vanish in between.
        m_pDevice->SetTexture(it->first, it->second);
        if (it->second)
            it->second->Release();
    }
    // Also done for null, which brings back a device that had no shader set.
    m_pDevice->SetVertexShader(m_pSavedVertexShader);
    m_pDevice->SetPixelShader(m_pSavedPixelShader);
    if (m_pSavedVertexShader)
        m_pSavedVertexShader->Release();
    if (m_pSavedPixelShader)
        m_pSavedPixelShader->Release();
    m_pSavedVertexShader = nullptr;
    m_pSavedPixelShader = nullptr;
    // The lists must be empty for the next Begin, which adds to their ends.
    m_SavedRenderStates.clear();
    m_SavedSamplerStates.clear();
    m_SavedTextures.clear();
}

// Starts the use of the first technique. A second Begin without End is refused, as it would mix
// two sets of saved states.
HRESULT CAssemblyEffect::Begin(UINT* pPasses, DWORD flags)
{
    if (m_bBegun || m_Techniques.empty())
        return D3DERR_INVALIDCALL;
    m_bBegun = true;
    // Remembered for End, which gets no flags. Of the flags only this one is looked at.
    m_bSaveStates = (flags & D3DXFX_DONOTSAVESTATE) == 0;
    if (m_bSaveStates)
    {
        m_pDevice->GetVertexShader(&m_pSavedVertexShader);
        m_pDevice->GetPixelShader(&m_pSavedPixelShader);
        // All passes are saved here, before the first one changes anything, so what one pass sets
        // is not taken for the caller's state in the next.
        for (const Pass& pass : m_Techniques[0].passes)
            SaveStates(pass);
    }
    if (pPasses)
        *pPasses = static_cast<UINT>(m_Techniques[0].passes.size());
    return S_OK;
}

// Sends one pass to the device: shaders, render states, samplers, textures, then constants.
// Refused outside Begin and End, while another pass is open, or for an index beyond the first
// technique's passes.
HRESULT CAssemblyEffect::BeginPass(UINT index)
{
    if (!m_bBegun || m_nActivePass >= 0 || index >= m_Techniques[0].passes.size())
        return D3DERR_INVALIDCALL;
    const Pass& pass = m_Techniques[0].passes[index];
    m_nActivePass = static_cast<int>(index);
    // The flag and not the pointer decides, because a null pointer with the flag set means that
    // the pass wants no shader.
    if (pass.hasVertexShader)
        m_pDevice->SetVertexShader(pass.pVertexShader);
    if (pass.hasPixelShader)
        m_pDevice->SetPixelShader(pass.pPixelShader);
    for (const auto& state : pass.renderStates)
        m_pDevice->SetRenderState(state.first, state.second);
    for (const SamplerBinding& binding : pass.samplers)
    {
        const Parameter& sampler = m_Parameters[binding.parameter];
        // A sampler declared without a texture empties its stage, so no texture is carried over
        // from an earlier draw.
        m_pDevice->SetTexture(binding.stage,
                              sampler.textureParameter >= 0 ? m_Parameters[sampler.textureParameter].pTexture : nullptr);
        for (const SamplerState& state : sampler.samplerStates)
            m_pDevice->SetSamplerState(binding.stage, state.type, state.value);
    }
    for (const auto& stageTexture : pass.stageTextures)
        m_pDevice->SetTexture(stageTexture.first, m_Parameters[stageTexture.second].pTexture);
    for (const ConstantBinding& binding : pass.constants)
    {
        const Parameter& parameter = m_Parameters[binding.parameter];
        // Room for four registers of four floats. Zeroed because short values fill only part of
        // it: a float3 leaves w at 0.
        float registers[16] = {};
        if (parameter.floatCount == 16)
        {
            // Column-major packing, as effects pack matrices by default: register i holds column i,
            // so that "dp4 r.x, v, c[i]" gives the row-vector product.
            for (unsigned column = 0; column < 4; ++column)
                for (unsigned row = 0; row < 4; ++row)
                    registers[column * 4 + row] = parameter.values[row * 4 + column];
        }
        else if (parameter.floatCount == 9)
        {
            // Each column gets a register of its own, and the fourth float stays 0. The value in
            // row 0, column 2 is values[2] and goes to registers[8], the x of the third register.
            for (unsigned column = 0; column < 3; ++column)
                for (unsigned row = 0; row < 3; ++row)
                    registers[column * 4 + row] = parameter.values[row * 3 + column];
        }
        else
            std::memcpy(registers, parameter.values, parameter.floatCount * sizeof(float));
        // Kept to the four registers the array holds. The count may exceed the value's own size: a
        // float4 bound with VertexShaderConstant4 fills one register and sets the next three to 0.
        const UINT count = binding.registerCount > 4 ? 4 : binding.registerCount;
        if (binding.pixelShader)
            m_pDevice->SetPixelShaderConstantF(binding.firstRegister, registers, count);
        else
            m_pDevice->SetVertexShaderConstantF(binding.firstRegister, registers, count);
    }
    return S_OK;
}

// Only marks the pass as closed. Its states stay on the device until another pass replaces them or
// End restores the saved ones.
HRESULT CAssemblyEffect::EndPass()
{
    if (m_nActivePass < 0)
        return D3DERR_INVALIDCALL;
    m_nActivePass = -1;
    return S_OK;
}

// Also closes a pass left open, so End alone is enough to clean up, as the destructor does.
HRESULT CAssemblyEffect::End()
{
    if (!m_bBegun)
        return D3DERR_INVALIDCALL;
    m_nActivePass = -1;
    m_bBegun = false;
    if (m_bSaveStates)
        RestoreStates();
    return S_OK;
}

// Tries D3DX, then the assembly reader. On success errors is empty; on failure effect is empty and
// the code is a failure code.
HRESULT CreateTextEffect(IDirect3DDevice9* pDevice, const void* pText, UINT size, const D3DXMACRO* pMacros,
                         std::unique_ptr<ITextEffect>& effect, std::string& errors)
{
    effect.reset();
    errors.clear();
    ID3DXEffect* pEffect = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const HRESULT hr = CreateWithD3DX(pDevice, pText, size, pMacros, &pEffect, &pErrors);
    std::string d3dxErrors;
    if (pErrors)
    {
        // Copied at once so that the buffer can be released on all paths. The text is used only
        // when the reader fails as well; warnings from a successful D3DX call are dropped.
        d3dxErrors.assign(static_cast<const char*>(pErrors->GetBufferPointer()), pErrors->GetBufferSize());
        while (!d3dxErrors.empty() && (d3dxErrors.back() == '\0' || d3dxErrors.back() == '\n'))
            d3dxErrors.pop_back();
        pErrors->Release();
    }
    // Both are tested, since a success code without an effect must lead on to the reader.
    if (SUCCEEDED(hr) && pEffect)
    {
        // The wrapper takes over the reference and releases it when it is destroyed.
        effect.reset(new CD3DXTextEffect(pEffect));
        return hr;
    }
    if (pEffect)
        pEffect->Release();
    std::unique_ptr<CAssemblyEffect> assembly;
    std::string readerErrors;
    if (SUCCEEDED(CAssemblyEffect::Create(pDevice, static_cast<const char*>(pText), size, pMacros, assembly,
                                          readerErrors)))
    {
        effect = std::move(assembly);
        return S_OK;
    }
    // The reader's message comes first and D3DX's follows with a label, so a caller sees why each
    // of them turned the text down.
    errors = readerErrors;
    if (!d3dxErrors.empty())
        errors += "D3DX: " + d3dxErrors;
    // If D3DX claimed success without giving an effect, its code would hide the failure, so E_FAIL
    // stands in for it.
    return FAILED(hr) ? hr : E_FAIL;
}
