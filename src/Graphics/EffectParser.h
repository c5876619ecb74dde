// The reader of effect descriptions: one XML text (without Lua blocks) into an Effect
// with its techniques, passes, variables and shaders, which it creates on the state
// cache's device. Build one per text, call Parse once and log its messages.
#pragma once

#include <Engine/Graphics/Effect.h>

#include <d3d9.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// Thrown when a shader or vertex declaration cannot be created: the technique being
// read is dropped. Caught by the technique reader only.
class ErrorShaderLoading
{
};
class ErrorVertexShaderLoading : public ErrorShaderLoading
{
};
class ErrorPixelShaderLoading : public ErrorShaderLoading
{
};

class EffectParser
{
public:
    // A constant of the pass with a name, for the HLSL header of a later shader.
    struct ShaderConstantDeclaration
    {
        int nRegister;
        std::string Type;
        std::string Name;
        unsigned nCount;
    };

    struct SamplerDeclaration
    {
        unsigned nStage;
        std::string Name;
    };

    // A shader that a later shader element may Link to. The reader keeps a reference to
    // the shader and the declaration until it is destroyed.
    struct NamedVertexShader
    {
        IDirect3DVertexShader9* pShader;
        std::vector<std::string> Semantics;
        IDirect3DVertexDeclaration9* pDeclaration;
    };

    EffectParser();
    ~EffectParser();
    EffectParser(const EffectParser&) = delete;
    EffectParser& operator=(const EffectParser&) = delete;

    // Reads length bytes of text (no terminating zero needed) into the effect. True when
    // a root element named Effect was read; a text that is not well-formed XML is
    // refused with a message and leaves the effect unchanged.
    bool Parse(const char* text, size_t length, Effect* pEffect);
    // The same for a document already loaded.
    bool ReadDocument(const TiXmlDocument& document, Effect* pEffect);
    // Adds the condition textures of a Condition element to the effect.
    void ReadCondition(const TiXmlElement* pElement);
    void SetTargetEffect(Effect* pEffect) { m_pEffect = pEffect; }

    // Warnings and errors of the last text, one text each.
    const std::vector<std::string>& GetMessages() const { return m_Messages; }
    void AddMessage(const std::string& text) { m_Messages.push_back(text); }

    // The text of the element's first child when that is a text or CDATA node, else "".
    static std::string GetElementText(const TiXmlElement* pElement);

    // The declarations of the pass read so far, followed by the code.
    std::string MakeVertexShaderHeader(const std::string& code) const;
    std::string MakePixelShaderHeader(const std::string& code) const;

private:
    bool ReadRoot(const TiXmlDocument& document);
    void ReadEffect(const TiXmlElement* pElement);
    void ReadTechnique(const TiXmlElement* pElement);
    void ReadPass(const TiXmlElement* pElement);
    void ReadStage(const TiXmlElement* pElement, DWORD stage);
    void ReadTextureStageState(const TiXmlElement* pElement, DWORD stage);
    void ReadSamplerState(const TiXmlElement* pElement, DWORD sampler);
    void ReadRenderState(const TiXmlElement* pElement);
    void ReadTexture(const TiXmlElement* pElement, DWORD stage);
    void ReadTransform(const TiXmlElement* pElement);

    // Shader elements.
    void ReadVertexShaderConstant(const TiXmlElement* pElement);
    void ReadPixelShaderConstant(const TiXmlElement* pElement);
    void ReadShaderConstant(const TiXmlElement* pElement, bool bPixel);
    void ReadVertexShader(const TiXmlElement* pElement);
    void ReadPixelShader(const TiXmlElement* pElement);
    void ReadDeclaration(const TiXmlElement* pElement);
    void ReadStream(const TiXmlElement* pElement);
    void ReadRegister(const TiXmlElement* pElement);
    void ReadVertexShaderCode(const TiXmlElement* pElement);
    void ReadPixelShaderCode(const TiXmlElement* pElement);
    void ReadMatch(const TiXmlElement* pElement);
    // The match variable of the shader element being read (null without a Match).
    EffectVariablePtr TakeMatchVariable();
    // Binds a state to the variable: declared for the pass being read.
    const EffectVariablePtr& DeclareVariable(const std::string& name);
    // Shader constants and textures of the pass read so far, in HLSL.
    std::string MakeConstantDeclarations(const std::vector<ShaderConstantDeclaration>& declarations) const;

    std::vector<std::string> m_Messages;
    Effect* m_pEffect = nullptr;
    Technique m_Technique;
    Pass m_Pass;
    int m_nPassIndex = 0;

    // The vertex declaration being read; kept for the whole text.
    WORD m_nStream = 0;
    std::vector<D3DVERTEXELEMENT9> m_VertexElements;
    std::vector<std::string> m_Semantics;
    std::map<int, int> m_UsageCounters;
    WORD m_nStreamOffset = 0;

    std::string m_ShaderName;
    int m_nVertexShaderRegister = 0;
    int m_nPixelShaderRegister = 0;
    std::map<std::string, NamedVertexShader> m_NamedVertexShaders;
    std::map<std::string, IDirect3DPixelShader9*> m_NamedPixelShaders;
    std::string m_MatchVariableName;
    DWORD m_dwMatchValue = 0;
    int m_nMatchDefault = -1;
    std::vector<ShaderConstantDeclaration> m_VertexShaderConstants;
    std::vector<ShaderConstantDeclaration> m_PixelShaderConstants;
    std::vector<SamplerDeclaration> m_Samplers;
};

// The error lines of a compiler text in the "name(line,col):" form, each followed by
// the source line it names and a caret under the column; other lines are left out.
std::string AnnotateCompileErrors(const std::string& source, const std::string& errors);

// The five constant kinds, compared without regard to case; a miss fills "expected".
Pass::ConstantType ParseConstantType(const std::string& text, std::string& expected);
// "(x, y, z, w)": true when four floats were read; the variable takes them when it is
// undefined or a vector.
bool ParseConstantVector(const std::string& text, EffectVariable& variable);
// "Variable:" in any case, then the name (possibly empty).
bool IsVariableReference(const std::string& value, std::string& name);
