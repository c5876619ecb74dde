/*
 * Records the device state of one rendering pass and replays it on the Direct3D 9 device. The Add
 * methods append entries whose values live in EffectVariable objects, either shared with the
 * caller or made here for a fixed value, so Apply sends what the variables hold at that moment.
 * Shaders are kept as lists of alternatives, and Apply takes the first that fits the current value
 * of its match variable. RebindVariables redirects the entries by name to the variables of another
 * table, without rebuilding the pass.
 */
#include <Engine/Graphics/Pass.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

#include <algorithm>

namespace
{
// Highest texture stage handled here; stages run from 0 to 7.
const DWORD LAST_STAGE = 7;

// Returns its argument so that it can be used in initializer lists; null passes through uncounted.
template <class TInterface>
TInterface* AddReference(TInterface* pInterface)
{
    if (pInterface)
        pInterface->AddRef();
    return pInterface;
}

// Takes the pointer by reference and sets it to null, so a second call on the same member does not
// release again.
template <class TInterface>
void ReleaseReference(TInterface*& pInterface)
{
    if (pInterface)
        pInterface->Release();
    pInterface = nullptr;
}

// The name is more than a label: Rebind looks variables up by name, so a table that has a variable
// called "LocalRenderState", for instance, would replace such a block.
EffectVariablePtr MakeBlock(const char* name)
{
    return std::make_shared<EffectVariable>(name, "");
}

// The alternative the pass uses now: the first without a match variable or whose
// variable holds its match value.
template <class TEntry>
const TEntry* ChooseShader(const std::vector<TEntry>& entries)
{
    // The order of the entries decides. With match values 0 and 1 and a variable that holds 1, the
    // second entry is returned. An entry without a match variable ends the search, so alternatives
    // added after it are not reached. Null means that none fits or the list is empty.
    for (const TEntry& entry : entries)
        if (!entry.pMatchVariable || *entry.pMatchVariable->GetDWORD() == entry.dwMatchValue)
            return &entry;
    return nullptr;
}

// The pixel and vertex shader setters of the device share this signature, so one upload routine
// serves both. The calling convention is part of the type and has to match the COM interface.
typedef HRESULT (STDMETHODCALLTYPE IDirect3DDevice9::*ConstantSetter)(UINT, const float*, UINT);

// The last argument of the setter counts registers of four floats, not floats or matrices: a
// matrix takes 4, and an array of 3 matrices takes 4 * 3 = 12, starting at dwRegister.
void UploadConstants(IDirect3DDevice9* pDevice, ConstantSetter setter, const std::vector<Pass::ConstantEntry>& entries)
{
    for (const Pass::ConstantEntry& entry : entries)
    {
        const EffectVariable& variable = *entry.pVariable;
        switch (entry.Type)
        {
        case Pass::Float4:
            (pDevice->*setter)(entry.dwRegister, *variable.GetVector(), 1);
            break;
        case Pass::Matrix:
            (pDevice->*setter)(entry.dwRegister, *variable.GetMatrix(), 4);
            break;
        case Pass::MatrixArray:
            // An empty array is skipped, which leaves its registers with their earlier contents.
            if (variable.GetMatrixCount() > 0 && variable.GetMatrixArray())
                (pDevice->*setter)(entry.dwRegister, *variable.GetMatrixArray(), 4 * variable.GetMatrixCount());
            break;
        // Both kinds are held as vectors, and the count is in vectors, one register for each.
        case Pass::MatrixArray4x3:
        case Pass::Float4Array:
            if (variable.GetVectorCount() > 0 && variable.GetVectorArray())
                (pDevice->*setter)(entry.dwRegister, *variable.GetVectorArray(), variable.GetVectorCount());
            break;
        }
    }
}

// Entries whose name is not in the table, or is there without a variable, keep the variable they
// have. Each entry must hold a variable, since its name is read unchecked; the Add methods see to
// that.
template <class TEntry>
void Rebind(std::vector<TEntry>& entries, const TechniqueVariableTable& table)
{
    for (TEntry& entry : entries)
    {
        const auto it = table.find(entry.pVariable->GetName());
        if (it != table.end() && it->second.m_pVariable)
            entry.pVariable = it->second.m_pVariable;
    }
}

// Differs from Rebind in that the match variable may be null; such an entry stays unconditional.
template <class TEntry>
void RebindMatch(std::vector<TEntry>& entries, const TechniqueVariableTable& table)
{
    for (TEntry& entry : entries)
    {
        if (!entry.pMatchVariable)
            continue;
        const auto it = table.find(entry.pMatchVariable->GetName());
        if (it != table.end() && it->second.m_pVariable)
            entry.pMatchVariable = it->second.m_pVariable;
    }
}
}

// The entry takes a reference of its own; the caller keeps the one it had.
Pass::PixelShaderEntry::PixelShaderEntry(IDirect3DPixelShader9* shader, DWORD matchValue,
                                         const EffectVariablePtr& matchVariable)
    : dwMatchValue(matchValue), pMatchVariable(matchVariable), pShader(AddReference(shader))
{
}

// The vector copies entries when it grows, and each copy needs its own reference because each
// destructor releases one.
Pass::PixelShaderEntry::PixelShaderEntry(const PixelShaderEntry& other)
    : dwMatchValue(other.dwMatchValue), pMatchVariable(other.pMatchVariable), pShader(AddReference(other.pShader))
{
}

// The new reference is taken before the old one is released. In a self-assignment the other order
// could destroy the shader while it is still needed.
Pass::PixelShaderEntry& Pass::PixelShaderEntry::operator=(const PixelShaderEntry& other)
{
    IDirect3DPixelShader9* shader = AddReference(other.pShader);
    ReleaseReference(pShader);
    pShader = shader;
    dwMatchValue = other.dwMatchValue;
    pMatchVariable = other.pMatchVariable;
    return *this;
}

Pass::PixelShaderEntry::~PixelShaderEntry()
{
    ReleaseReference(pShader);
}

// Shader and declaration are counted separately, and either may be null.
Pass::VertexShaderEntry::VertexShaderEntry(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                                           DWORD matchValue, const EffectVariablePtr& matchVariable)
    : dwMatchValue(matchValue), pMatchVariable(matchVariable), pShader(AddReference(shader)),
      pDeclaration(AddReference(declaration))
{
}

Pass::VertexShaderEntry::VertexShaderEntry(const VertexShaderEntry& other)
    : dwMatchValue(other.dwMatchValue), pMatchVariable(other.pMatchVariable), pShader(AddReference(other.pShader)),
      pDeclaration(AddReference(other.pDeclaration))
{
}

// Both new references are taken before either old one is released, for the same reason as in the
// pixel shader entry.
Pass::VertexShaderEntry& Pass::VertexShaderEntry::operator=(const VertexShaderEntry& other)
{
    IDirect3DVertexShader9* shader = AddReference(other.pShader);
    IDirect3DVertexDeclaration9* declaration = AddReference(other.pDeclaration);
    ReleaseReference(pShader);
    ReleaseReference(pDeclaration);
    pShader = shader;
    pDeclaration = declaration;
    dwMatchValue = other.dwMatchValue;
    pMatchVariable = other.pMatchVariable;
    return *this;
}

Pass::VertexShaderEntry::~VertexShaderEntry()
{
    ReleaseReference(pShader);
    ReleaseReference(pDeclaration);
}

Pass::Pass()
{
    std::fill(std::begin(m_StreamSemantics), std::end(m_StreamSemantics), false);
}

// With a variable given, the value argument is ignored and Apply follows later changes of that
// variable. Without one, the value is fixed in a block of this entry's own. Entries are appended
// and not merged: if a stage and state are added twice, the later entry is applied last and wins.
void Pass::AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value,
                                const EffectVariablePtr& pVariable)
{
    EffectVariablePtr variable = pVariable;
    if (!variable)
    {
        variable = MakeBlock("LocalTextureStageState");
        variable->SetDWORD(value);
    }
    m_TextureStageStates.push_back({stage, static_cast<DWORD>(state), variable});
}

// Chooses between variable and fixed value in the same way as AddTextureStageState.
void Pass::AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value, const EffectVariablePtr& pVariable)
{
    EffectVariablePtr variable = pVariable;
    if (!variable)
    {
        variable = MakeBlock("LocalSamplerState");
        variable->SetDWORD(value);
    }
    m_SamplerStates.push_back({sampler, static_cast<DWORD>(state), variable});
}

// The value counts only when no variable is given.
void Pass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& pVariable)
{
    EffectVariablePtr variable = pVariable;
    if (!variable)
    {
        variable = MakeBlock("LocalRenderState");
        variable->SetDWORD(value);
    }
    m_RenderStates.push_back({static_cast<DWORD>(state), variable});
}

// Without a variable the entry holds a null texture, so Apply unbinds that stage instead of
// leaving the earlier texture there.
void Pass::AddTexture(DWORD stage, const EffectVariablePtr& pVariable)
{
    EffectVariablePtr variable = pVariable;
    if (!variable)
    {
        variable = MakeBlock("LocalTexture");
        variable->SetTexture(nullptr);
    }
    m_Textures.push_back({stage, variable});
}

void Pass::AddTransform(D3DTRANSFORMSTATETYPE type, const EffectVariablePtr& pVariable)
{
    // A new variable holds the identity matrix.
    m_Transforms.push_back({static_cast<DWORD>(type), pVariable ? pVariable : MakeBlock("LocalTransformationVariable")});
}

// The order of calls is the order of preference; an alternative without a match variable belongs
// last.
void Pass::AddPixelShader(IDirect3DPixelShader9* pShader, DWORD matchValue, const EffectVariablePtr& pMatchVariable)
{
    m_PixelShaders.emplace_back(pShader, matchValue, pMatchVariable);
}

void Pass::AddVertexShader(IDirect3DVertexShader9* pShader, IDirect3DVertexDeclaration9* pDeclaration,
                           DWORD matchValue, const EffectVariablePtr& pMatchVariable)
{
    m_VertexShaders.emplace_back(pShader, pDeclaration, matchValue, pMatchVariable);
}

// A null variable adds nothing here, whereas the state methods make a local block, because there
// is no plain value to fall back on.
void Pass::AddPixelShaderConstant(DWORD firstRegister, ConstantType type, const EffectVariablePtr& pVariable)
{
    if (pVariable)
        m_PixelShaderConstants.push_back({firstRegister, type, pVariable});
}

void Pass::AddVertexShaderConstant(DWORD firstRegister, ConstantType type, const EffectVariablePtr& pVariable)
{
    if (pVariable)
        m_VertexShaderConstants.push_back({firstRegister, type, pVariable});
}

// The entry refers to a new block and not to the caller's object, which therefore need not outlive
// the call.
void Pass::AddPixelShaderConstant(DWORD firstRegister, ConstantType type, const EffectVariable& value)
{
    EffectVariablePtr block = MakeBlock("LocalPixelShaderConstant");
    *block = value;
    m_PixelShaderConstants.push_back({firstRegister, type, block});
}

void Pass::AddVertexShaderConstant(DWORD firstRegister, ConstantType type, const EffectVariable& value)
{
    EffectVariablePtr block = MakeBlock("LocalVertexShaderConstant");
    *block = value;
    m_VertexShaderConstants.push_back({firstRegister, type, block});
}

// Flags add up over several calls until Clear. Names are compared exactly, and one that is not in
// the table counts as Position: "Normal" and "Foo" together set the Normal and Position flags.
void Pass::SetStreamSemantics(const std::vector<std::string>& names)
{
    static const char* const SEMANTIC_NAMES[STREAM_SEMANTIC_COUNT] = {"Position", "Normal", "TexCoord", "Tangent",
                                                                      "Binormal"};
    for (const std::string& name : names)
    {
        int flag = StreamPosition;
        for (int i = 0; i < STREAM_SEMANTIC_COUNT; ++i)
            if (name == SEMANTIC_NAMES[i])
                flag = i;
        m_StreamSemantics[flag] = true;
    }
}

// Emptying the shader lists also releases their references through the entry destructors. A new
// entry list has to be added here as well as in RebindVariables.
void Pass::Clear()
{
    m_TextureStageStates.clear();
    m_SamplerStates.clear();
    m_RenderStates.clear();
    m_Textures.clear();
    m_Transforms.clear();
    m_PixelShaders.clear();
    m_VertexShaders.clear();
    m_PixelShaderConstants.clear();
    m_VertexShaderConstants.clear();
    std::fill(std::begin(m_StreamSemantics), std::end(m_StreamSemantics), false);
}

// Sends the states in a fixed order, since later steps override earlier ones. Without a device
// nothing happens.
void Pass::Apply() const
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    IDirect3DDevice9* pDevice = cache.GetDevice();
    if (!pDevice)
        return;

    for (const StateEntry& entry : m_RenderStates)
        cache.SetRenderState(static_cast<D3DRENDERSTATETYPE>(entry.dwState), *entry.pVariable->GetDWORD());
    for (const StageStateEntry& entry : m_TextureStageStates)
        cache.SetTextureStageState(entry.dwStage, static_cast<D3DTEXTURESTAGESTATETYPE>(entry.dwState),
                                   *entry.pVariable->GetDWORD());
    for (const StageStateEntry& entry : m_SamplerStates)
        cache.SetSamplerState(entry.dwStage, static_cast<D3DSAMPLERSTATETYPE>(entry.dwState),
                              *entry.pVariable->GetDWORD());
    for (const StateEntry& entry : m_Textures)
        pDevice->SetTexture(entry.dwState, *entry.pVariable->GetTexture());

    // The stage after the last one the pass names ends the fixed-function cascade.
    long lastStage = -1;
    // The highest stage named by any of the three lists counts. Entries for stages 0 and 1 make
    // stage 2 the disabled one; with no entries lastStage stays -1 and stage 0 is disabled. If
    // stage 7 is used, there is none left to disable.
    for (const StageStateEntry& entry : m_TextureStageStates)
        lastStage = std::max(lastStage, static_cast<long>(entry.dwStage));
    for (const StageStateEntry& entry : m_SamplerStates)
        lastStage = std::max(lastStage, static_cast<long>(entry.dwStage));
    for (const StateEntry& entry : m_Textures)
        lastStage = std::max(lastStage, static_cast<long>(entry.dwState));
    if (lastStage < static_cast<long>(LAST_STAGE))
    {
        const DWORD next = static_cast<DWORD>(lastStage + 1);
        cache.SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache.SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        pDevice->SetTexture(next, nullptr);
    }

    for (const StateEntry& entry : m_Transforms)
        cache.SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(entry.dwState), *entry.pVariable->GetMatrix());

    // With no fitting pixel shader the device's shader is reset, so one from an earlier pass does
    // not stay active; the constants are then not sent.
    const PixelShaderEntry* pPixelShader = ChooseShader(m_PixelShaders);
    if (!pPixelShader)
        pDevice->SetPixelShader(nullptr);
    else
    {
        UploadConstants(pDevice, &IDirect3DDevice9::SetPixelShaderConstantF, m_PixelShaderConstants);
        pDevice->SetPixelShader(pPixelShader->pShader);
    }

    // Without a vertex shader alternative the vertex processing is left as it was.
    const VertexShaderEntry* pVertexShader = ChooseShader(m_VertexShaders);
    if (!pVertexShader)
        return;
    UploadConstants(pDevice, &IDirect3DDevice9::SetVertexShaderConstantF, m_VertexShaderConstants);
    // Gives each stage its own coordinate set and no texture transform. This comes after the
    // pass's stage states, so with a vertex shader it overrides any values they set for these two
    // states.
    for (DWORD stage = 0; stage <= LAST_STAGE; ++stage)
    {
        cache.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        cache.SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    pDevice->SetVertexShader(pVertexShader->pShader);
    pDevice->SetVertexDeclaration(pVertexShader->pDeclaration);
}

// Match variables are redirected too; otherwise the choice of shader would still follow the old
// table's values.
void Pass::RebindVariables(const TechniqueVariableTable& table)
{
    Rebind(m_TextureStageStates, table);
    Rebind(m_SamplerStates, table);
    Rebind(m_RenderStates, table);
    Rebind(m_Textures, table);
    Rebind(m_Transforms, table);
    RebindMatch(m_PixelShaders, table);
    RebindMatch(m_VertexShaders, table);
    Rebind(m_PixelShaderConstants, table);
    Rebind(m_VertexShaderConstants, table);
}
