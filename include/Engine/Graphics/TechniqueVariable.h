// One entry of a technique's variable table: the shared variable and, per vector
// component, the suffix of the tuning variable that drives it (empty for none).
#pragma once

#include <Engine/Graphics/EffectVariable.h>

#include <string>
#include <unordered_map>

class TechniqueVariable
{
public:
    // May be empty in a table entry.
    EffectVariablePtr m_pVariable;
    // Components x, y, z and w.
    std::string m_Params[4];
};

typedef std::unordered_map<std::string, TechniqueVariable> TechniqueVariableTable;
