// Effects built from effect text (techniques, passes, states and shader blocks): D3DX's own
// effect when D3DX can compile the text, and otherwise our reader of effects whose shaders are
// all assembly blocks, which D3DX builds without an effect compiler (under Wine, for one). Both
// stand behind the few effect operations that the water surface uses.
#pragma once

#include <d3d9.h>
#include <d3dx9effect.h>

#include <memory>
#include <string>
#include <vector>

class ITextEffect
{
public:
    virtual ~ITextEffect() = default;
    // The first parameter with the semantic (any case); null when there is none. Only top-level
    // parameters: the parent must be null.
    virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParent, const char* semantic) = 0;
    virtual HRESULT SetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE hParameter, float value) = 0;
    virtual HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
    // The default technique (the first). Flags 0 save the states the passes set and End puts
    // them back; D3DXFX_DONOTSAVESTATE saves nothing.
    virtual HRESULT Begin(UINT* pPasses, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
};

// Our reader's effect, public so that tests can see what it holds.
class CAssemblyEffect : public ITextEffect
{
public:
    enum ParameterKind
    {
        PK_FLOAT,      // float, floatN, floatNxM
        PK_TEXTURE,    // texture, texture2D, textureCUBE
        PK_SAMPLER,    // sampler, sampler2D, samplerCUBE with its sampler_state
    };
    struct SamplerState
    {
        D3DSAMPLERSTATETYPE type;
        DWORD value;
    };
    struct Parameter
    {
        std::string name;
        std::string semantic;
        ParameterKind kind = PK_FLOAT;
        // Number of floats: 1, 2, 3, 4, 9 or 16.
        unsigned floatCount = 1;
        float values[16] = {};
        IDirect3DBaseTexture9* pTexture = nullptr;
        // Samplers: the texture parameter (index) and the states.
        int textureParameter = -1;
        std::vector<SamplerState> samplerStates;
    };
    // A constant register range fed from a parameter.
    struct ConstantBinding
    {
        bool pixelShader = false;
        unsigned firstRegister = 0;
        unsigned registerCount = 0;
        int parameter = -1;
    };
    struct SamplerBinding
    {
        unsigned stage = 0;
        int parameter = -1;    // a sampler parameter
    };
    struct Pass
    {
        std::string name;
        IDirect3DVertexShader9* pVertexShader = nullptr;
        IDirect3DPixelShader9* pPixelShader = nullptr;
        bool hasVertexShader = false;
        bool hasPixelShader = false;
        std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> renderStates;
        std::vector<ConstantBinding> constants;
        std::vector<SamplerBinding> samplers;
        // Fixed-function stage textures ("Texture[n] = <texture>").
        std::vector<std::pair<unsigned, int>> stageTextures;
    };
    struct TechniqueRecord
    {
        std::string name;
        std::vector<Pass> passes;
    };

    // Reads the text after the macro list's #ifdef choices and assembles its shaders. S_OK, or a
    // failure with "(line): message" lines in errors; nothing is kept then.
    static HRESULT Create(IDirect3DDevice9* pDevice, const char* pText, size_t size, const D3DXMACRO* pMacros,
                          std::unique_ptr<CAssemblyEffect>& effect, std::string& errors);
    ~CAssemblyEffect() override;

    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParent, const char* semantic) override;
    HRESULT SetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture) override;
    HRESULT SetFloat(D3DXHANDLE hParameter, float value) override;
    HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) override;
    HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) override;
    HRESULT Begin(UINT* pPasses, DWORD flags) override;
    HRESULT BeginPass(UINT pass) override;
    HRESULT EndPass() override;
    HRESULT End() override;

    const std::vector<Parameter>& GetParameters() const { return m_Parameters; }
    const std::vector<TechniqueRecord>& GetTechniques() const { return m_Techniques; }
    // The parameter of a handle, or null.
    const Parameter* FindParameter(D3DXHANDLE hParameter) const;
    const Parameter* FindParameterByName(const std::string& name) const;

private:
    class Reader;
    explicit CAssemblyEffect(IDirect3DDevice9* pDevice);
    Parameter* ParameterOf(D3DXHANDLE hParameter);
    void SaveStates(const Pass& pass);
    void RestoreStates();

    IDirect3DDevice9* m_pDevice;
    std::vector<Parameter> m_Parameters;
    std::vector<TechniqueRecord> m_Techniques;
    bool m_bBegun = false;
    bool m_bSaveStates = false;
    int m_nActivePass = -1;
    // What Begin found, put back by End.
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> m_SavedRenderStates;
    std::vector<std::pair<std::pair<DWORD, D3DSAMPLERSTATETYPE>, DWORD>> m_SavedSamplerStates;
    std::vector<std::pair<DWORD, IDirect3DBaseTexture9*>> m_SavedTextures;
    IDirect3DVertexShader9* m_pSavedVertexShader = nullptr;
    IDirect3DPixelShader9* m_pSavedPixelShader = nullptr;
};

// D3DXCreateEffect (no include handler, no pool, flags 0), and when it fails our reader of the
// same text. The result of D3DXCreateEffect is returned when both fail, with the reader's
// messages (and D3DX's, after them) in errors.
HRESULT CreateTextEffect(IDirect3DDevice9* pDevice, const void* pText, UINT size, const D3DXMACRO* pMacros,
                         std::unique_ptr<ITextEffect>& effect, std::string& errors);

// The seam of the tests: what D3DXCreateEffect answers (null puts D3DX back).
typedef HRESULT (*CreateD3DXEffectFunction)(IDirect3DDevice9* pDevice, const void* pText, UINT size,
                                            const D3DXMACRO* pMacros, ID3DXEffect** ppEffect,
                                            ID3DXBuffer** ppErrors);
void SetCreateD3DXEffectFunction(CreateD3DXEffectFunction function);
