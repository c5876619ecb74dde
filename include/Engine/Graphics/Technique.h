// A named list of passes with the table of every variable they read. A copy gets
// variables of its own (its passes are rebound to them) while the private state
// blocks of the passes stay shared: a material changes its copy freely.
#pragma once

#include <Engine/Graphics/Pass.h>
#include <Engine/Graphics/TechniqueVariable.h>

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class TuningControl;

class Technique
{
public:
    typedef std::function<void(Technique&)> BeforePassHandler;

    Technique();
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);

    // The table's variable of that name, created (undefined, named after this technique's
    // effect) when missing; the usage table is not touched.
    const EffectVariablePtr& GetVariable(const std::string& name);
    // The reader's declaration of a variable that the pass of that index reads; an
    // existing entry keeps its variable and parameter names.
    void AddVariable(const std::string& name, int passIndex, const std::string& paramX, const std::string& paramY,
                     const std::string& paramZ, const std::string& paramW);
    bool IsVariableUsed(const std::string& name) const;
    bool IsVariableUsedByPass(int passIndex, const std::string& name) const;

    // Writes through the variable's own setter; a missing name is logged and ignored.
    void SetVariable(const std::string& name, IDirect3DBaseTexture9* pTexture);
    void SetVariable(const std::string& name, DWORD value);
    void SetVariable(const std::string& name, const D3DXMATRIX& value);
    void SetVariable(const std::string& name, const D3DXVECTOR4& value);
    void SetVariable(const std::string& name, const D3DXMATRIX* pMatrices, unsigned count);
    void SetVariable(const std::string& name, const D3DXVECTOR4* pVectors, unsigned count);

    void AddPass(const Pass& pass) { m_Passes.push_back(pass); }
    int GetPassCount() const { return static_cast<int>(m_Passes.size()); }
    const Pass* GetPass(int index) const;
    // The before-pass handler (when set), then the pass when the index is in range.
    void ApplyPass(int index);
    void SetBeforePassHandler(const BeforePassHandler& handler) { m_BeforePass = handler; }
    bool HasBeforePassHandler() const { return static_cast<bool>(m_BeforePass); }
    void CallBeforePass();
    bool NeedsTangentStream() const;

    void SetName(const std::string& name) { m_Name = name; }
    std::string GetName() const { return m_Name; }
    // Also renames the effect of every variable in the table.
    void SetEffectName(const std::string& name);
    const std::string& GetEffectName() const { return m_EffectName; }
    int GetSerial() const { return m_nSerial; }
    const TechniqueVariableTable& GetVariables() const { return m_Variables; }

    // Empties the name, passes and tables and takes a new serial number; the effect name
    // and the before-pass handler stay.
    void Clear();
    void PrintVariables() const;

    // Registers a tuning handler under prefix + parameter name for every vector component
    // that the description bound to a tuning variable; it writes that component.
    void BindTuning(TuningControl& tuning, const std::string& prefix);

private:
    static int NextSerial();
    template <class TValue>
    void SetFound(const std::string& name, const TValue& value);

    int m_nSerial;
    std::vector<Pass> m_Passes;
    TechniqueVariableTable m_Variables;
    std::unordered_map<std::string, std::set<int>> m_VariableUsage;
    std::string m_Name;
    std::string m_EffectName;
    BeforePassHandler m_BeforePass;
};

// What a tuning handler bound for a material asks of it: the technique it draws with
// now, its effect brought up to date first when a reselection is pending; null without
// a technique. The material implements it.
class IMaterialTechniqueSource
{
public:
    virtual Technique* GetUpdatedTechnique() = 0;

protected:
    ~IMaterialTechniqueSource() = default;
};

// As Technique::BindTuning, for a material: each handler looks the material's current
// technique up at every call, so the binding survives a change of its effect.
void BindMaterialTuning(Technique& technique, IMaterialTechniqueSource& material, TuningControl& tuning,
                        const std::string& prefix);
