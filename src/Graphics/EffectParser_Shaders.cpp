// The shader elements of a pass: constants, shaders in assembly or HLSL, their vertex
// declarations, Match alternatives and Links to shaders named earlier in the text.
#include "EffectParser.h"

#include "EffectKeywords.h"
#include "EffectParserText.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/DXUtil.h>

#include <d3dx9shader.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace
{
// A D3DX buffer is a COM object and goes back through Release, not delete. unique_ptr calls this
// for non-null pointers only.
struct BufferRelease
{
    void operator()(ID3DXBuffer* pBuffer) const { pBuffer->Release(); }
};
typedef std::unique_ptr<ID3DXBuffer, BufferRelease> BufferHolder;

// Columns beyond this are shown at this column: a caret line is only a hint.
const unsigned long MAX_CARET_COLUMN = 4096;

// The length comes from the buffer, so a text without a terminating zero is not read past its end;
// everything from the first zero on is cut.
std::string BufferText(ID3DXBuffer* pBuffer)
{
    if (!pBuffer || !pBuffer->GetBufferPointer())
        return std::string();
    const char* text = static_cast<const char*>(pBuffer->GetBufferPointer());
    std::string result(text, pBuffer->GetBufferSize());
    const size_t end = result.find('\0');
    if (end != std::string::npos)
        result.resize(end);
    return result;
}

// Compiler texts hold warnings too; an error names itself.
bool ReportsError(const std::string& messages)
{
    std::string lower = messages;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower.find("error") != std::string::npos;
}

// Assembles or compiles the source. Only code that came back without an error counts:
// Wine's compiler can report success with an error text and no code.
BufferHolder BuildShader(const std::string& source, bool bHlsl, const char* entry, const char* profile,
                         std::string& errors, HRESULT& hr)
{
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    if (bHlsl)
        hr = D3DXCompileShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr, entry, profile, 0,
                               &pCode, &pErrors, nullptr);
    else
        hr = D3DXAssembleShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr, 0, &pCode,
                                &pErrors);
    // Both buffers get an owner before the first return, so each path gives them back.
    BufferHolder code(pCode);
    BufferHolder errorBuffer(pErrors);
    errors = BufferText(pErrors);
    // Shader code starts with a DWORD version token, so anything shorter is no code. Callers must
    // test the holder, not hr, which may still hold success here; errors and hr stay filled for
    // BuildFailureText.
    if (FAILED(hr) || !code || code->GetBufferSize() < sizeof(DWORD) || ReportsError(errors))
        return BufferHolder();
    return code;
}

// The failure text of a build: the annotated errors, else the compiler's own text,
// else the result code.
std::string BuildFailureText(const std::string& source, const std::string& errors, HRESULT hr)
{
    const std::string annotated = AnnotateCompileErrors(source, errors);
    if (!annotated.empty())
        return annotated;
    if (!errors.empty())
        return errors;
    return FormatText("no code and no message (%s)", GetDirectXErrorText(hr));
}

// Leading decimal digits, 0 when there are none.
unsigned ReadCount(const char* text)
{
    // Stops at the first character that is not a digit: "12abc" gives 12 and "-3" gives 0. The
    // mask keeps 32 bits at each step, so "4294967298" gives 2 whatever the width of unsigned
    // long.
    unsigned long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = (value * 10 + static_cast<unsigned>(*text - '0')) & 0xFFFFFFFFul;
    return static_cast<unsigned>(value);
}

IDirect3DDevice9* Device()
{
    return CDeviceStateManager::Instance().GetDevice();
}
}

void EffectParser::ReadVertexShaderConstant(const TiXmlElement* pElement)
{
    ReadShaderConstant(pElement, false);
}

void EffectParser::ReadPixelShaderConstant(const TiXmlElement* pElement)
{
    ReadShaderConstant(pElement, true);
}

// Works in a fixed order: type, registers, value. An unknown type returns before the register
// counter moves; a refused value returns after, so its registers stay taken. A variable is also
// listed for the HLSL header, while a literal is only bound.
void EffectParser::ReadShaderConstant(const TiXmlElement* pElement, bool bPixel)
{
    const char* elementName = bPixel ? "PixelShaderConstant" : "VertexShaderConstant";
    const char* registerText = pElement->Attribute("Register");
    const char* typeAttribute = pElement->Attribute("Type");
    const char* valueAttribute = pElement->Attribute("Value");
    const char* params = pElement->Attribute("Params");
    const char* componentParams[4] = {pElement->Attribute("ParamX"), pElement->Attribute("ParamY"),
                                      pElement->Attribute("ParamZ"), pElement->Attribute("ParamW")};
    const char* arraySize = pElement->Attribute("ArraySize");
    // A missing Type or Value reads as empty text, which both checks below refuse.
    const std::string typeText = typeAttribute ? typeAttribute : "";
    const std::string valueText = valueAttribute ? valueAttribute : "";

    std::string expected;
    const Pass::ConstantType type = ParseConstantType(typeText, expected);
    if (!expected.empty())
        return AddMessage(
            FormatText("Error in %s->Type: Find %s; Expected %s\n", elementName, typeText.c_str(), expected.c_str()));

    // Vertex and pixel constants count registers separately. Without a Register attribute the
    // constant follows the previous one: a Matrix at c0 fills c0 to c3, so the next starts at c4.
    int& counter = bPixel ? m_nPixelShaderRegister : m_nVertexShaderRegister;
    long firstRegister = counter;
    if (registerText)
    {
        firstRegister = -1;
        long value;
        if (ReadInteger(registerText, value))
            firstRegister = value;
        counter = static_cast<int>(firstRegister);
    }
    // The count ends up in matrices for Matrix and MatrixArray, and in registers for the other
    // types. With ArraySize 20 from c10, a MatrixArray keeps 20 and takes 80 registers, so the
    // counter becomes 90; a MatrixArray4x3 becomes 60 and takes 60, so 70. The product is formed
    // in 64 bits so that a large size cannot overflow it.
    unsigned count = arraySize ? ReadCount(arraySize) : 1;
    int registersPerElement = 1;
    if (type == Pass::Matrix || type == Pass::MatrixArray)
        registersPerElement = 4;
    else if (type == Pass::MatrixArray4x3)
        count *= 3;
    // The counter moves on before the register is checked.
    counter = static_cast<int>(static_cast<int64_t>(firstRegister) + static_cast<int64_t>(count) * registersPerElement);
    if (firstRegister == -1)
        return AddMessage(FormatText("Error in %s->Register: Find %s; Expected Integer\n", elementName,
                                     registerText ? registerText : ""));

    std::string name;
    if (IsVariableReference(valueText, name))
    {
        // Params fills all four components at once and ParamX to ParamW override it one by one:
        // Params "a" with ParamY "b" gives a, b, a, a.
        std::string paramNames[4];
        for (int i = 0; i < 4; ++i)
        {
            if (params)
                paramNames[i] = params;
            if (componentParams[i])
                paramNames[i] = componentParams[i];
        }
        m_Technique.AddVariable(name, m_nPassIndex, paramNames[0], paramNames[1], paramNames[2], paramNames[3]);
        const EffectVariablePtr& variable = m_Technique.GetVariable(name);
        variable->SetArraySize(count);
        if (type == Pass::MatrixArray)
            variable->SetMatrixArray(nullptr, 0);
        else if (type == Pass::MatrixArray4x3 || type == Pass::Float4Array)
            variable->SetVectorArray(nullptr, 0);
        const DWORD reg = static_cast<DWORD>(firstRegister);
        if (bPixel)
        {
            m_Pass.AddPixelShaderConstant(reg, type, variable);
            // Kept for MakeConstantDeclarations, with the type as written. Shaders read earlier in
            // the pass were built without this constant.
            m_PixelShaderConstants.push_back({static_cast<int>(firstRegister), typeText, name, count});
        }
        else
        {
            m_Pass.AddVertexShaderConstant(reg, type, variable);
            m_VertexShaderConstants.push_back({static_cast<int>(firstRegister), typeText, name, count});
        }
        return;
    }

    EffectVariable literal(bPixel ? "LocalPixelShaderConstant" : "LocalVertexShaderConstant", "");
    if (!ParseConstantVector(valueText, literal))
        return AddMessage(FormatText("Error in %s->Value: Find %s; Expected variable or vector\n", elementName,
                                     valueText.c_str()));
    // A literal has no name, so it never appears in a generated header.
    if (bPixel)
        m_Pass.AddPixelShaderConstant(static_cast<DWORD>(firstRegister), type, literal);
    else
        m_Pass.AddVertexShaderConstant(static_cast<DWORD>(firstRegister), type, literal);
}

// Handles the children in document order and gives each Code the Declaration and Match read before
// it, so those two must come first. Several pairs of Match and Code in one element add several
// alternatives to the pass.
void EffectParser::ReadVertexShader(const TiXmlElement* pElement)
{
    // Reset for each shader element, or a Match of an earlier shader would carry over to this one.
    m_MatchVariableName.clear();
    m_dwMatchValue = 0;
    m_nMatchDefault = -1;
    const char* shaderName = pElement->Attribute("Name");
    m_ShaderName = shaderName ? shaderName : "";
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (ElementIs(pChild, "Declaration"))
            ReadDeclaration(pChild);
        else if (ElementIs(pChild, "Code"))
            ReadVertexShaderCode(pChild);
        else if (ElementIs(pChild, "Match"))
            ReadMatch(pChild);
    }
    // Link is handled after the children, so a Match counts for it wherever it stands among them.
    const char* link = pElement->Attribute("Link");
    if (!link)
        return;
    // Entries stay for the parser's whole life, so names from earlier passes and techniques are
    // found, dropped techniques included. Unlike element names, they must match in case.
    const auto it = m_NamedVertexShaders.find(link);
    if (it == m_NamedVertexShaders.end())
        return AddMessage(FormatText("Can't find link to vertex shader %s\n", link));
    m_Pass.AddVertexShader(it->second.pShader, it->second.pDeclaration, m_dwMatchValue, TakeMatchVariable());
    m_Pass.SetStreamSemantics(it->second.Semantics);
}

// Works like ReadVertexShader, but has no declaration or semantics to handle. The constants and
// textures that HLSL code uses must come earlier in the pass.
void EffectParser::ReadPixelShader(const TiXmlElement* pElement)
{
    m_MatchVariableName.clear();
    m_dwMatchValue = 0;
    m_nMatchDefault = -1;
    const char* shaderName = pElement->Attribute("Name");
    m_ShaderName = shaderName ? shaderName : "";
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (ElementIs(pChild, "Code"))
            ReadPixelShaderCode(pChild);
        else if (ElementIs(pChild, "Match"))
            ReadMatch(pChild);
    }
    const char* link = pElement->Attribute("Link");
    if (!link)
        return;
    const auto it = m_NamedPixelShaders.find(link);
    if (it == m_NamedPixelShaders.end())
        return AddMessage(FormatText("Can't find link to pixel shader %s\n", link));
    m_Pass.AddPixelShader(it->second, m_dwMatchValue, TakeMatchVariable());
}

// Declares the Match variable only when a shader is about to be added. The Match is not forgotten
// afterwards, so several Code elements after one Match share its variable and value.
EffectVariablePtr EffectParser::TakeMatchVariable()
{
    if (m_MatchVariableName.empty())
        return nullptr;
    const EffectVariablePtr& variable = DeclareVariable(m_MatchVariableName);
    // The default goes only to a variable that is undefined or already a DWORD; one of another
    // type is left alone. Default 2 sets 2, and -1, the mark for none, sets nothing.
    if (m_nMatchDefault >= 0 &&
        (variable->GetType() == EffectVariable::TVUndefined || variable->GetType() == EffectVariable::TVDWORD))
        variable->SetDWORD(static_cast<DWORD>(m_nMatchDefault));
    return variable;
}

// Fills the members that the next Code or the Link uses; nothing is added to the pass here. A
// Value that is not a variable returns first and leaves the earlier Match in force.
void EffectParser::ReadMatch(const TiXmlElement* pElement)
{
    const char* value = pElement->Attribute("Value");
    const char* equal = pElement->Attribute("Equal");
    const char* defaultText = pElement->Attribute("Default");
    std::string name;
    if (!value || !IsVariableReference(value, name))
        return AddMessage("Expected variable in 'Value' attribute\n");
    m_MatchVariableName = name;
    unsigned long matchValue = 0;
    if (!equal || !ReadUnsigned(equal, matchValue))
        return AddMessage("Expected integer in 'Equal' attribute\n");
    m_dwMatchValue = static_cast<DWORD>(matchValue);
    // A missing or unreadable Default is no error: it ends as -1, whatever ReadInteger left in the
    // variable.
    long defaultValue = -1;
    if (!defaultText || !ReadInteger(defaultText, defaultValue))
        defaultValue = -1;
    m_nMatchDefault = static_cast<int>(defaultValue);
}

// Starts a fresh vertex declaration. Its elements and semantics stay in the members afterwards, so
// a vertex shader without its own Declaration, even in a later technique, uses the last one read.
void EffectParser::ReadDeclaration(const TiXmlElement* pElement)
{
    m_nStream = 0;
    m_VertexElements.clear();
    m_Semantics.clear();
    m_UsageCounters.clear();
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
        if (ElementIs(pChild, "Stream"))
            ReadStream(pChild);
    // Direct3D gets a bare pointer without a count, so the end marker is what stops it. It also
    // means that the list is empty only before the first Declaration, which ReadVertexShaderCode
    // relies on.
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    m_VertexElements.push_back(end);
}

// Offsets count from 0 inside each stream. The stream number goes up afterwards, so Stream
// elements are numbered 0, 1, 2 by position even when one holds no Register.
void EffectParser::ReadStream(const TiXmlElement* pElement)
{
    m_nStreamOffset = 0;
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
        if (ElementIs(pChild, "Register"))
            ReadRegister(pChild);
    ++m_nStream;
}

void EffectParser::ReadRegister(const TiXmlElement* pElement)
{
    const char* semantics = pElement->Attribute("Semantics");
    if (!semantics)
        return AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
    const char* numberText = pElement->Attribute("Number");
    long number = -1;
    if (numberText && !ReadInteger(numberText, number))
        number = -1;
    if (number == -1)
        return AddMessage(FormatText("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                     numberText ? numberText : ""));
    const char* typeAttribute = pElement->Attribute("Type");
    const std::string typeText = typeAttribute ? typeAttribute : "";
    std::string typeExpected, usageExpected;
    const DWORD type = FindDeclType(typeText, typeExpected);
    const DWORD usage = FindDeclUsage(semantics, usageExpected);
    // Usage indices count across all streams of the declaration.
    const int usageIndex = m_UsageCounters[static_cast<int>(usage)]++;
    if (!typeExpected.empty())
        AddMessage(FormatText("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                              typeText.c_str(), typeExpected.c_str()));
    if (!usageExpected.empty())
        AddMessage(FormatText("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                              semantics, usageExpected.c_str()));
    if (typeExpected.empty() && usageExpected.empty())
    {
        D3DVERTEXELEMENT9 element;
        element.Stream = m_nStream;
        // Elements are packed without gaps: after a 12-byte type at offset 0 the next one sits at
        // 12, and if that takes 4 bytes the third sits at 16.
        element.Offset = m_nStreamOffset;
        element.Type = static_cast<BYTE>(type);
        element.Method = D3DDECLMETHOD_DEFAULT;
        element.Usage = static_cast<BYTE>(usage);
        // The third element with the same usage gets index 2, even when the first two lie in
        // another stream.
        element.UsageIndex = static_cast<BYTE>(usageIndex);
        m_VertexElements.push_back(element);
        m_nStreamOffset = static_cast<WORD>(m_nStreamOffset + DeclTypeSize(type));
    }
    m_Semantics.push_back(semantics);
}

// Builds the code, creates the declaration and the shader, then adds both to the pass. Source that
// does not build leaves a message and the pass goes on without this shader, while a failed
// creation throws and costs the whole technique.
void EffectParser::ReadVertexShaderCode(const TiXmlElement* pElement)
{
    const TiXmlNode* pFirst = pElement->FirstChild();
    if (!pFirst || !pFirst->ToText())
        return;
    const std::string text = pFirst->Value();
    const char* type = pElement->Attribute("Type");
    const char* profile = pElement->Attribute("Profile");
    const char* entry = pElement->Attribute("Entry");
    // Any other Type, or none, means assembly, which gets no header and ignores Entry and Profile.
    const bool bHlsl = type && EqualIgnoringCase(type, "hlsl");
    const std::string source = bHlsl ? MakeVertexShaderHeader(text) : text;

    std::string errors;
    HRESULT hr = S_OK;
    const BufferHolder code = BuildShader(source, bHlsl, entry ? entry : "main", profile ? profile : "vs_2_0", errors, hr);
    if (!code)
        return AddMessage(FormatText("Error in vertex shader: %s\n", BuildFailureText(source, errors, hr).c_str()));

    // A shader read before any declaration has no elements to declare.
    IDirect3DDevice9* pDevice = Device();
    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    hr = !pDevice || m_VertexElements.empty() ? D3DERR_INVALIDCALL
                                              : pDevice->CreateVertexDeclaration(m_VertexElements.data(), &pDeclaration);
    if (FAILED(hr) || !pDeclaration)
    {
        AddMessage(FormatText("Effect %s: Failed to create vertex declaration: %s\n", m_pEffect->GetName().c_str(),
                              GetDirectXErrorText(FAILED(hr) ? hr : E_FAIL)));
        // Unwinds through ReadVertexShader and ReadPass to ReadTechnique. The half-filled pass
        // needs no repair, since ReadPass clears it before the next use.
        throw ErrorVertexShaderLoading();
    }
    IDirect3DVertexShader9* pShader = nullptr;
    hr = pDevice->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &pShader);
    if (FAILED(hr) || !pShader)
    {
        pDeclaration->Release();
        AddMessage(FormatText("Effect %s: Failed to create vertex shader: %s\n", m_pEffect->GetName().c_str(),
                              GetDirectXErrorText(FAILED(hr) ? hr : E_FAIL)));
        throw ErrorVertexShaderLoading();
    }
    // Must come before the references are given away or released below, and counts on the pass
    // taking its own.
    m_Pass.AddVertexShader(pShader, pDeclaration, m_dwMatchValue, TakeMatchVariable());
    m_Pass.SetStreamSemantics(m_Semantics);
    if (!m_ShaderName.empty())
    {
        // The map keeps references of its own, so a Link stays valid even when the
        // technique that named the shader is dropped.
        NamedVertexShader& named = m_NamedVertexShaders[m_ShaderName];
        // A new entry starts with null pointers. A filled one means the name was used before: its
        // references are released, the new ones move in, and later Links get the newer shader.
        if (named.pShader)
            named.pShader->Release();
        if (named.pDeclaration)
            named.pDeclaration->Release();
        named = {pShader, m_Semantics, pDeclaration};
    }
    else
    {
        pShader->Release();
        pDeclaration->Release();
    }
}

void EffectParser::ReadPixelShaderCode(const TiXmlElement* pElement)
{
    const TiXmlNode* pFirst = pElement->FirstChild();
    if (!pFirst || !pFirst->ToText())
        return;
    const std::string text = pFirst->Value();
    const char* type = pElement->Attribute("Type");
    const char* profile = pElement->Attribute("Profile");
    const char* entry = pElement->Attribute("Entry");
    const bool bHlsl = type && EqualIgnoringCase(type, "hlsl");
    const std::string source = bHlsl ? MakePixelShaderHeader(text) : text;

    std::string errors;
    HRESULT hr = S_OK;
    const BufferHolder code = BuildShader(source, bHlsl, entry ? entry : "main", profile ? profile : "ps_2_0", errors, hr);
    if (!code)
        return AddMessage(FormatText("Error in pixel shader: \n%s\n", BuildFailureText(source, errors, hr).c_str()));

    IDirect3DDevice9* pDevice = Device();
    IDirect3DPixelShader9* pShader = nullptr;
    hr = pDevice ? pDevice->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &pShader)
                 : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !pShader)
    {
        AddMessage(FormatText("Effect %s: Failed to create pixel shader: %s\n", m_pEffect->GetName().c_str(),
                              GetDirectXErrorText(FAILED(hr) ? hr : E_FAIL)));
        throw ErrorPixelShaderLoading();
    }
    m_Pass.AddPixelShader(pShader, m_dwMatchValue, TakeMatchVariable());
    if (!m_ShaderName.empty())
    {
        // Refers to the map's own slot, null for a new name, so the assignment below stores the
        // shader and hands over its reference.
        IDirect3DPixelShader9*& named = m_NamedPixelShaders[m_ShaderName];
        if (named)
            named->Release();
        named = pShader;
    }
    else
        pShader->Release();
}

// Writes one line per constant in the order read: a MatrixArray4x3 named Bones with ArraySize 20
// at c10 gives "float4x3 Bones[20] : register(c10);".
std::string EffectParser::MakeConstantDeclarations(const std::vector<ShaderConstantDeclaration>& declarations) const
{
    std::string text;
    for (const ShaderConstantDeclaration& declaration : declarations)
    {
        const char* hlslType = "float4";
        unsigned count = 1;
        if (EqualIgnoringCase(declaration.Type, "Matrix"))
            hlslType = "float4x4";
        else if (EqualIgnoringCase(declaration.Type, "MatrixArray"))
        {
            hlslType = "float4x4";
            count = declaration.nCount;
        }
        else if (EqualIgnoringCase(declaration.Type, "MatrixArray4x3"))
        {
            hlslType = "float4x3";
            // ReadShaderConstant stored three registers per matrix, but HLSL wants the number of
            // matrices, so 60 becomes 20 again.
            count = declaration.nCount / 3;
        }
        else if (EqualIgnoringCase(declaration.Type, "Float4Array"))
            count = declaration.nCount;
        const unsigned reg = static_cast<unsigned>(declaration.nRegister);
        // An ArraySize of 1 or 0 is declared as a plain value without brackets.
        if (count > 1)
            text += FormatText("%s %s[%u] : register(c%u);\n", hlslType, declaration.Name.c_str(), count, reg);
        else
            text += FormatText("%s %s : register(c%u);\n", hlslType, declaration.Name.c_str(), reg);
    }
    return text;
}

std::string EffectParser::MakeVertexShaderHeader(const std::string& code) const
{
    return MakeConstantDeclarations(m_VertexShaderConstants) + code;
}

std::string EffectParser::MakePixelShaderHeader(const std::string& code) const
{
    std::string text;
    for (const SamplerDeclaration& sampler : m_Samplers)
        text += FormatText("sampler %s : register(s%u);\n", sampler.Name.c_str(), sampler.nStage);
    text += "\n";
    return text + MakeConstantDeclarations(m_PixelShaderConstants) + code;
}

namespace
{
// Matches a whole error line against ".*\((\d+),(\d+)\):.*": the greedy start takes the
// last "(line,column):" of the line. Written out because the library's matcher recurses
// per character of the subject.
bool FindLineAndColumn(const std::string& piece, unsigned long& line, unsigned long& column)
{
    // The test comes before the decrement, so the scan runs from the last character down to index
    // 0 and skips an empty piece. In "a(12,5): error (1,2)" the last bracket has no colon after
    // it, so the scan goes on and finds 12 and 5.
    for (size_t start = piece.size(); start-- > 0;)
    {
        if (piece[start] != '(')
            continue;
        size_t i = start + 1;
        const size_t lineDigits = i;
        unsigned long lineValue = 0;
        for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
            lineValue = std::min(lineValue * 10 + static_cast<unsigned>(piece[i] - '0'), 0xFFFFFFFFul);
        if (i == lineDigits || i >= piece.size() || piece[i] != ',')
            continue;
        const size_t columnDigits = ++i;
        unsigned long columnValue = 0;
        for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
            columnValue = std::min(columnValue * 10 + static_cast<unsigned>(piece[i] - '0'), 0xFFFFFFFFul);
        // The length test comes before the two reads and keeps them inside the text. line and
        // column are written only on a full match.
        if (i == columnDigits || i + 1 >= piece.size() || piece[i] != ')' || piece[i + 1] != ':')
            continue;
        line = lineValue;
        column = columnValue;
        return true;
    }
    return false;
}
}

std::string AnnotateCompileErrors(const std::string& source, const std::string& errors)
{
    // Both line-end characters split the messages, so a CR LF pair yields an extra empty piece,
    // which matches nothing and is dropped.
    std::vector<std::string> pieces(1);
    for (const char c : errors)
        if (c == '\n' || c == '\r')
            pieces.emplace_back();
        else
            pieces.back() += c;
    // The source splits at LF alone, so that CR LF does not add lines and the compiler's numbers
    // still fit; the leftover CR is cut before a line is shown.
    std::vector<std::string> lines(1);
    for (const char c : source)
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;

    std::string result;
    for (const std::string& piece : pieces)
    {
        unsigned long line = 0, column = 0;
        if (!FindLineAndColumn(piece, line, column))
            continue;
        result += piece;
        result += "\n";
        // A line the source does not have (0, or past its end) shows the message alone.
        if (line == 0 || line > lines.size())
            continue;
        std::string shown = lines[line - 1];
        while (!shown.empty() && shown.back() == '\r')
            shown.pop_back();
        result += shown;
        result += "\n";
        result.append(std::min(column, MAX_CARET_COLUMN), ' ');
        result += "^\n";
    }
    return result;
}

Pass::ConstantType ParseConstantType(const std::string& text, std::string& expected)
{
    static const struct
    {
        const char* name;
        Pass::ConstantType type;
    } TYPES[] = {
        {"Float4", Pass::Float4},
        {"Matrix", Pass::Matrix},
        {"MatrixArray", Pass::MatrixArray},
        {"MatrixArray4x3", Pass::MatrixArray4x3},
        {"Float4Array", Pass::Float4Array},
    };
    for (const auto& row : TYPES)
        if (EqualIgnoringCase(text, row.name))
            return row.type;
    // Filled only on a miss, so callers must pass it in empty. The type returned with it is a
    // filler.
    expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    return Pass::Float4;
}

bool ParseConstantVector(const std::string& text, EffectVariable& variable)
{
    D3DXVECTOR4 vector;
    // sscanf returns the number of values it stored: "(1, 2, 3)" gives 3 and is refused. Spaces in
    // the format match any amount of white space, also none, so "(1,2,3,4)" is read as well.
    if (std::sscanf(text.c_str(), "(%f, %f, %f, %f)", &vector.x, &vector.y, &vector.z, &vector.w) != 4)
        return false;
    // Any other kind keeps its value; the literal still counts as read.
    variable.SetVector(vector);
    return true;
}
