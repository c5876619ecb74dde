// The user's settings tree: named entries addressed by paths such as
// "Audio/Music/Volume", loaded from and saved to the registry (one key per
// sub-tree, one "<type>: <value>" text per entry) that both programs share.
#pragma once

#include <Engine/Utils/NodeValue.h>

#include <windows.h>

#include <iosfwd>
#include <map>
#include <string>

class Node
{
public:
    // Raised by Get for a path that goes through an entry that is not a sub-tree.
    class KeyNotFound
    {
    };

    Node();
    // Frees the sub-trees; DeleteChildren does the same earlier.
    ~Node();
    // The tree owns its sub-trees, so a copy would free them twice.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The value at the path; missing sub-trees and a missing last entry (empty) are created.
    NodeValue& Get(const std::string& path);
    // The value at the path, or the one at the fallback path when the first is empty.
    NodeValue& GetWithFallback(const std::string& path, const std::string& fallbackPath);
    // Whether the path exists with a value of the type (a NodeValue::Type); creates nothing.
    bool Has(const std::string& path, unsigned type) const;

    // Writes every non-empty entry; never deletes registry values or keys.
    bool SaveToRegistry(HKEY root, const std::string& keyPath) const;
    // Adds to and overwrites the tree; false when the key cannot be opened. Sub-keys more than
    // 64 levels below the key are logged and not read.
    bool LoadFromRegistry(HKEY root, const std::string& keyPath);

    // A text form, one item a line (path, type, value). Loading stops at the first line it
    // cannot read and logs it; every load frees the sub-trees its values replace.
    bool SaveToFile(const std::string& filePath) const;
    bool LoadFromFile(const std::string& filePath);

    void DeleteChildren();

    std::map<std::string, NodeValue> m_Entries;
    // Every key this node opens or creates is in the 64-bit view when set.
    bool m_b64BitView;

private:
    void SaveEntriesToFile(std::ostream& stream, const std::string& prefix) const;
    // depth: levels below the key that LoadFromRegistry was given.
    bool LoadKeyFromRegistry(HKEY root, const std::string& keyPath, unsigned depth);
};
