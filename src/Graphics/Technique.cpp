/*
 * Holds the passes of an effect together with the named variables they read, and keeps both
 * consistent when a technique is copied, renamed or cleared. m_Variables owns the values and
 * tuning parameter names, while m_VariableUsage records which passes read each name. AddVariable
 * fills both maps, and the SetVariable overloads all go through SetFound to reach an existing
 * value. ApplyPass runs the callback first and then applies the pass. Tuning handlers write single
 * vector components back through the same variables. Construction, assignment and Clear each take
 * a new serial.
 */
#include <Engine/Graphics/Technique.h>

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/TuningControl.h>

namespace
{
// Process-wide, main thread only.
int s_nSerialCounter = 0;

// Writes component i of the variable's vector when the technique reads the variable.
void SetVariableComponent(Technique& technique, const std::string& name, int component, float value)
{
    // This test comes before GetVariable, which would otherwise create an entry for an unknown
    // name.
    if (!technique.IsVariableUsed(name))
        return;
    const EffectVariablePtr& variable = technique.GetVariable(name);
    // The whole vector is read, changed in one place and written back, so the other three
    // components keep their values.
    D3DXVECTOR4 vector = *variable->GetVector();
    reinterpret_cast<float*>(&vector)[component] = value;
    variable->SetVector(vector);
}

template <class THandlerFactory>
void BindComponents(const Technique& technique, TuningControl& tuning, const std::string& prefix,
                    const THandlerFactory& makeHandler)
{
    for (const auto& entry : technique.GetVariables())
        for (int component = 0; component < 4; ++component)
        {
            // An empty parameter name means that this component has no tuning control.
            const std::string& param = entry.second.m_Params[component];
            if (!param.empty())
                tuning.RegisterChangeHandler(prefix + param, makeHandler(entry.first, component));
        }
}
}

int Technique::NextSerial()
{
    // Incremented before it is returned, so the first serial is 1.
    return ++s_nSerialCounter;
}

Technique::Technique() : m_nSerial(NextSerial()) {}

// The delegated constructor takes one serial and the assignment another, so a copy never shares
// the serial of its source.
Technique::Technique(const Technique& other) : Technique()
{
    *this = other;
}

Technique& Technique::operator=(const Technique& other)
{
    if (this == &other)
        return *this;
    m_Passes = other.m_Passes;
    m_Name = other.m_Name;
    m_EffectName = other.m_EffectName;
    m_BeforePass = other.m_BeforePass;
    m_VariableUsage = other.m_VariableUsage;

    m_Variables.clear();
    for (const auto& entry : other.m_Variables)
    {
        TechniqueVariable& copy = m_Variables[entry.first];
        // Each value is cloned rather than shared, so setting a variable on the copy leaves the
        // source technique alone.
        if (entry.second.m_pVariable)
            copy.m_pVariable = std::make_shared<EffectVariable>(*entry.second.m_pVariable);
        for (int i = 0; i < 4; ++i)
            copy.m_Params[i] = entry.second.m_Params[i];
    }
    // The passes were copied from the other technique, so they are tied to this object's variables
    // here. This has to wait until m_Variables is complete.
    for (Pass& pass : m_Passes)
        pass.RebindVariables(m_Variables);
    m_nSerial = NextSerial();
    return *this;
}

const EffectVariablePtr& Technique::GetVariable(const std::string& name)
{
    // Creates the entry on first use, with empty parameter names and no usage record, so
    // IsVariableUsed stays false for a name known only from here.
    TechniqueVariable& entry = m_Variables[name];
    if (!entry.m_pVariable)
        entry.m_pVariable = std::make_shared<EffectVariable>(name.c_str(), m_EffectName.c_str());
    return entry.m_pVariable;
}

void Technique::AddVariable(const std::string& name, int passIndex, const std::string& paramX,
                            const std::string& paramY, const std::string& paramZ, const std::string& paramW)
{
    // The first entry for a name wins: a second call with other parameter names changes none of
    // them and only adds its pass to the usage set.
    if (!m_Variables.count(name))
    {
        TechniqueVariable& entry = m_Variables[name];
        entry.m_pVariable = std::make_shared<EffectVariable>(name.c_str(), m_EffectName.c_str());
        entry.m_Params[0] = paramX;
        entry.m_Params[1] = paramY;
        entry.m_Params[2] = paramZ;
        entry.m_Params[3] = paramW;
    }
    m_VariableUsage[name].insert(passIndex);
}

bool Technique::IsVariableUsed(const std::string& name) const
{
    return m_VariableUsage.count(name) != 0;
}

bool Technique::IsVariableUsedByPass(int passIndex, const std::string& name) const
{
    const auto it = m_VariableUsage.find(name);
    return it != m_VariableUsage.end() && it->second.count(passIndex) != 0;
}

template <class TValue>
void Technique::SetFound(const std::string& name, const TValue& setter)
{
    // A lookup with find keeps a mistyped name from creating a variable; it is logged and the
    // value is dropped.
    const auto it = m_Variables.find(name);
    if (it == m_Variables.end() || !it->second.m_pVariable)
    {
        LogPrintf(g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(), m_EffectName.c_str());
        return;
    }
    setter(*it->second.m_pVariable);
}

void Technique::SetVariable(const std::string& name, IDirect3DBaseTexture9* pTexture)
{
    SetFound(name, [pTexture](EffectVariable& variable) { variable.SetTexture(pTexture); });
}

void Technique::SetVariable(const std::string& name, DWORD value)
{
    SetFound(name, [value](EffectVariable& variable) { variable.SetDWORD(value); });
}

void Technique::SetVariable(const std::string& name, const D3DXMATRIX& value)
{
    SetFound(name, [&value](EffectVariable& variable) { variable.SetMatrix(value); });
}

void Technique::SetVariable(const std::string& name, const D3DXVECTOR4& value)
{
    SetFound(name, [&value](EffectVariable& variable) { variable.SetVector(value); });
}

void Technique::SetVariable(const std::string& name, const D3DXMATRIX* pMatrices, unsigned count)
{
    SetFound(name, [pMatrices, count](EffectVariable& variable) { variable.SetMatrixArray(pMatrices, count); });
}

void Technique::SetVariable(const std::string& name, const D3DXVECTOR4* pVectors, unsigned count)
{
    SetFound(name, [pVectors, count](EffectVariable& variable) { variable.SetVectorArray(pVectors, count); });
}

const Pass* Technique::GetPass(int index) const
{
    // Valid indices run from 0 to GetPassCount() - 1; with no passes even 0 gives null.
    if (index < 0 || index >= GetPassCount())
        return nullptr;
    return &m_Passes[index];
}

void Technique::CallBeforePass()
{
    if (m_BeforePass)
        m_BeforePass(*this);
}

void Technique::ApplyPass(int index)
{
    // The callback gets the technique before the pass is looked up, so variables it sets are in
    // place when the pass is applied. It runs even when the index turns out to be invalid.
    CallBeforePass();
    if (const Pass* pPass = GetPass(index))
        pPass->Apply();
}

bool Technique::NeedsTangentStream() const
{
    for (const Pass& pass : m_Passes)
        if (pass.NeedsTangentStream())
            return true;
    return false;
}

void Technique::SetEffectName(const std::string& name)
{
    // Stored as well as passed on, because variables created later take their effect name from
    // here.
    m_EffectName = name;
    for (auto& entry : m_Variables)
        if (entry.second.m_pVariable)
            entry.second.m_pVariable->SetEffectName(name);
}

void Technique::Clear()
{
    m_Name.clear();
    m_Passes.clear();
    m_Variables.clear();
    m_VariableUsage.clear();
    // A new serial marks the contents as changed. The effect name and the before-pass callback are
    // kept.
    m_nSerial = NextSerial();
}

void Technique::PrintVariables() const
{
    LogPrintf(g_Log, "Variables========================= \n");
    for (const auto& entry : m_Variables)
    {
        LogPrintf(g_Log, ">>> %s >>>", entry.first.c_str());
        if (entry.second.m_pVariable)
            entry.second.m_pVariable->Print();
        LogPrintf(g_Log, "\n");
    }
    LogPrintf(g_Log, "================================== \n");
}

void Technique::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    // The handlers keep this raw address, so the technique must stay in place for as long as they
    // can be called. Assigning new contents to it is fine, since variables are looked up by name
    // on each change.
    Technique* pTechnique = this;
    BindComponents(*this, tuning, prefix, [pTechnique](const std::string& name, int component) {
        return [pTechnique, name, component](float value) {
            SetVariableComponent(*pTechnique, name, component, value);
        };
    });
}

void BindMaterialTuning(Technique& technique, IMaterialTechniqueSource& material, TuningControl& tuning,
                        const std::string& prefix)
{
    // Only the material's address is kept. Each change asks it for its current technique, so a
    // replaced technique still receives values; the technique passed in merely supplies the names
    // to register.
    IMaterialTechniqueSource* pMaterial = &material;
    BindComponents(technique, tuning, prefix, [pMaterial](const std::string& name, int component) {
        return [pMaterial, name, component](float value) {
            if (Technique* pCurrent = pMaterial->GetUpdatedTechnique())
                SetVariableComponent(*pCurrent, name, component, value);
        };
    });
}
