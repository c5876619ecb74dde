// One entry of the settings tree (Node): a sub-tree, a float, an integer, a string
// or nothing yet. Read through the accessors; assign a new NodeValue to change it.
#pragma once

#include <string>

class Node;

class NodeValue
{
public:
    // The type numbers are also the prefix of each value's registry text ("2: 42").
    enum Type : unsigned
    {
        TYPE_NODE = 0,
        TYPE_FLOAT = 1,
        TYPE_INT = 2,
        TYPE_STRING = 3,
        TYPE_EMPTY = 4,
    };

    NodeValue();
    NodeValue(int value);
    NodeValue(float value);
    NodeValue(const std::string& value);
    NodeValue(Node* pChild);

    unsigned GetType() const { return m_uType; }
    int GetInt() const;
    bool GetBool() const;
    float GetFloat() const;
    std::string GetString() const;
    Node* GetNode() const;

    // A copy shares the child: the tree that holds the type-0 entry owns it.
    Node* m_pChild;
    float m_fValue;
    int m_iValue;
    std::string m_strValue;
    unsigned m_uType;
};
