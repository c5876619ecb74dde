// The device state of one drawing pass: render, texture-stage and sampler states,
// textures, transforms, alternative shaders and their constants. Every entry reads an
// effect variable when the pass is applied, so one pass serves every material; a
// constant from the description lives in a private variable of the pass.
#pragma once

#include <Engine/Graphics/EffectVariable.h>
#include <Engine/Graphics/TechniqueVariable.h>

#include <d3d9.h>

#include <string>
#include <vector>

class Pass
{
public:
    enum ConstantType
    {
        Float4 = 0,
        Matrix = 1,
        MatrixArray = 2,
        MatrixArray4x3 = 3,
        Float4Array = 4,
    };

    enum StreamSemantic
    {
        StreamPosition = 0,
        StreamNormal = 1,
        StreamTexCoord = 2,
        StreamTangent = 3,
        StreamBinormal = 4,
        STREAM_SEMANTIC_COUNT = 5,
    };

    struct StageStateEntry
    {
        DWORD dwStage;
        DWORD dwState;
        EffectVariablePtr pVariable;
    };

    struct StateEntry
    {
        DWORD dwState;
        EffectVariablePtr pVariable;
    };

    // Holds one reference to its shader from being added or copied until it is destroyed.
    struct PixelShaderEntry
    {
        PixelShaderEntry(IDirect3DPixelShader9* shader, DWORD matchValue, const EffectVariablePtr& matchVariable);
        PixelShaderEntry(const PixelShaderEntry& other);
        PixelShaderEntry& operator=(const PixelShaderEntry& other);
        ~PixelShaderEntry();

        DWORD dwMatchValue;
        EffectVariablePtr pMatchVariable;
        IDirect3DPixelShader9* pShader;
    };

    // Holds one reference to its shader and one to its declaration.
    struct VertexShaderEntry
    {
        VertexShaderEntry(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                          DWORD matchValue, const EffectVariablePtr& matchVariable);
        VertexShaderEntry(const VertexShaderEntry& other);
        VertexShaderEntry& operator=(const VertexShaderEntry& other);
        ~VertexShaderEntry();

        DWORD dwMatchValue;
        EffectVariablePtr pMatchVariable;
        IDirect3DVertexShader9* pShader;
        IDirect3DVertexDeclaration9* pDeclaration;
    };

    struct ConstantEntry
    {
        DWORD dwRegister;
        ConstantType Type;
        EffectVariablePtr pVariable;
    };

    Pass();

    // Building. A null variable makes the pass keep the value in a private variable.
    void AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value,
                              const EffectVariablePtr& pVariable);
    void AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value, const EffectVariablePtr& pVariable);
    void AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& pVariable);
    void AddTexture(DWORD stage, const EffectVariablePtr& pVariable);
    void AddTransform(D3DTRANSFORMSTATETYPE type, const EffectVariablePtr& pVariable);
    // The entry takes its own references; the caller keeps its own. A null match variable
    // makes the alternative unconditional.
    void AddPixelShader(IDirect3DPixelShader9* pShader, DWORD matchValue, const EffectVariablePtr& pMatchVariable);
    void AddVertexShader(IDirect3DVertexShader9* pShader, IDirect3DVertexDeclaration9* pDeclaration,
                         DWORD matchValue, const EffectVariablePtr& pMatchVariable);
    // Constants bound to a variable, and the value forms, which keep a full copy of the
    // given variable as a private block.
    void AddPixelShaderConstant(DWORD firstRegister, ConstantType type, const EffectVariablePtr& pVariable);
    void AddVertexShaderConstant(DWORD firstRegister, ConstantType type, const EffectVariablePtr& pVariable);
    void AddPixelShaderConstant(DWORD firstRegister, ConstantType type, const EffectVariable& value);
    void AddVertexShaderConstant(DWORD firstRegister, ConstantType type, const EffectVariable& value);
    // Sets the flag of each name ("Position", "Normal", "TexCoord", "Tangent", "Binormal",
    // exact); any other name sets the Position flag. Flags already set stay set.
    void SetStreamSemantics(const std::vector<std::string>& names);
    bool NeedsTangentStream() const { return m_StreamSemantics[StreamTangent]; }
    bool HasStreamSemantic(StreamSemantic semantic) const { return m_StreamSemantics[semantic]; }
    void Clear();

    // Sets the pass on the state cache's device. Render, texture-stage and sampler states
    // go through the cache (the caller's save level gets them back); textures, shaders,
    // constants, the declaration and transforms stay set.
    void Apply() const;
    // Makes every entry whose variable's name is in the table read the table's variable.
    void RebindVariables(const TechniqueVariableTable& table);

    const std::vector<StageStateEntry>& GetTextureStageStates() const { return m_TextureStageStates; }
    const std::vector<StageStateEntry>& GetSamplerStates() const { return m_SamplerStates; }
    const std::vector<StateEntry>& GetRenderStates() const { return m_RenderStates; }
    const std::vector<StateEntry>& GetTextures() const { return m_Textures; }
    const std::vector<StateEntry>& GetTransforms() const { return m_Transforms; }
    const std::vector<PixelShaderEntry>& GetPixelShaders() const { return m_PixelShaders; }
    const std::vector<VertexShaderEntry>& GetVertexShaders() const { return m_VertexShaders; }
    const std::vector<ConstantEntry>& GetPixelShaderConstants() const { return m_PixelShaderConstants; }
    const std::vector<ConstantEntry>& GetVertexShaderConstants() const { return m_VertexShaderConstants; }

private:
    std::vector<StageStateEntry> m_TextureStageStates;
    std::vector<StageStateEntry> m_SamplerStates;
    std::vector<StateEntry> m_RenderStates;
    std::vector<StateEntry> m_Textures;
    std::vector<StateEntry> m_Transforms;
    std::vector<PixelShaderEntry> m_PixelShaders;
    std::vector<VertexShaderEntry> m_VertexShaders;
    std::vector<ConstantEntry> m_PixelShaderConstants;
    std::vector<ConstantEntry> m_VertexShaderConstants;
    bool m_StreamSemantics[STREAM_SEMANTIC_COUNT];
};
