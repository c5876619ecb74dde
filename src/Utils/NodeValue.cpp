/*
 * Holds one value under a type tag that the constructor picks. The getters check that tag before
 * reading their field, and a mismatch yields zero, false, an empty string or null. Nothing is
 * converted: GetFloat on the int 3 returns 0.0f.
 */
#include <Engine/Utils/NodeValue.h>

NodeValue::NodeValue() : m_pChild(nullptr), m_fValue(0.0f), m_iValue(0), m_uType(TYPE_EMPTY) {}

NodeValue::NodeValue(int value) : m_pChild(nullptr), m_fValue(0.0f), m_iValue(value), m_uType(TYPE_INT) {}

NodeValue::NodeValue(float value) : m_pChild(nullptr), m_fValue(value), m_iValue(0), m_uType(TYPE_FLOAT) {}

NodeValue::NodeValue(const std::string& value)
    : m_pChild(nullptr), m_fValue(0.0f), m_iValue(0), m_strValue(value), m_uType(TYPE_STRING)
{
}

NodeValue::NodeValue(Node* pChild) : m_pChild(pChild), m_fValue(0.0f), m_iValue(0), m_uType(TYPE_NODE) {}

int NodeValue::GetInt() const
{
    return m_uType == TYPE_INT ? m_iValue : 0;
}

bool NodeValue::GetBool() const
{
    // Only integers can be true; a float 1.0f gives false.
    return m_uType == TYPE_INT && m_iValue != 0;
}

float NodeValue::GetFloat() const
{
    return m_uType == TYPE_FLOAT ? m_fValue : 0.0f;
}

std::string NodeValue::GetString() const
{
    return m_uType == TYPE_STRING ? m_strValue : std::string();
}

Node* NodeValue::GetNode() const
{
    return m_uType == TYPE_NODE ? m_pChild : nullptr;
}
