#include <Engine/Utils/Node.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Registry.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
// Registry names and value data longer than these are not read.
constexpr DWORD NAME_BUFFER_SIZE = 2048;
constexpr DWORD DATA_BUFFER_SIZE = 2048;
// Sub-keys deeper than this under the loaded key are not read. The registry allows 512
// levels; the settings programs write two.
constexpr unsigned MAX_REGISTRY_DEPTH = 64;
// Longest line of the text form, without its line break.
constexpr std::streamsize FILE_LINE_SIZE = 200;

struct PathParts
{
    std::string head;
    std::string rest;
};

// Only the first "/" separates; an empty head is an ordinary name.
PathParts SplitPath(const std::string& path)
{
    const std::string::size_type slash = path.find('/');
    if (slash == std::string::npos)
        return {path, std::string()};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// printf into a buffer of 2048 characters that grows until the whole text fits.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatText(const char* format, ...)
{
    std::vector<char> buffer(2048);
    for (;;)
    {
        va_list args;
        va_start(args, format);
        const int length = vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(length + 1);
    }
}

// The registry text of one entry, empty for the entries that are never written.
std::string RegistryText(const NodeValue& value)
{
    switch (value.GetType())
    {
    case NodeValue::TYPE_FLOAT:
        return FormatText("%u: %f", value.GetType(), value.m_fValue);
    case NodeValue::TYPE_INT:
        return FormatText("%u: %i", value.GetType(), value.m_iValue);
    case NodeValue::TYPE_STRING:
        if (value.m_strValue.empty())
            return std::string();
        return FormatText("%u: %s", value.GetType(), value.m_strValue.c_str());
    default:
        return std::string();
    }
}

// Reads "<type>: <text>" (the text ends at the first tab); false for any other form.
// A prefix with no text after it, or a number that does not read, is not a value.
bool ParseRegistryText(const char* data, DWORD length, NodeValue& value)
{
    if (length < 3 || data[0] < '1' || data[0] > '3' || data[1] != ':' || data[2] != ' ')
        return false;
    unsigned type = 0;
    // On the heap: the loader that calls this recurses once per key level.
    std::vector<char> buffer(DATA_BUFFER_SIZE + 1);
    char* const text = buffer.data();
    if (sscanf(data, "%u: %[^\t]", &type, text) != 2)
        return false;
    switch (type)
    {
    case NodeValue::TYPE_FLOAT:
    {
        float number = 0.0f;
        if (sscanf(text, "%f", &number) != 1)
            return false;
        value = NodeValue(number);
        return true;
    }
    case NodeValue::TYPE_INT:
    {
        // "%i": a leading "0x" reads hexadecimal and a leading "0" octal.
        int number = 0;
        if (sscanf(text, "%i", &number) != 1)
            return false;
        value = NodeValue(number);
        return true;
    }
    default:
        value = NodeValue(std::string(text));
        return true;
    }
}
}

Node::Node() : m_b64BitView(IsWow64()) {}

Node::~Node()
{
    DeleteChildren();
}

NodeValue& Node::Get(const std::string& path)
{
    const PathParts parts = SplitPath(path);
    auto entry = m_Entries.find(parts.head);
    if (parts.rest.empty())
    {
        if (entry == m_Entries.end())
            entry = m_Entries.emplace(parts.head, NodeValue()).first;
        return entry->second;
    }
    if (entry == m_Entries.end())
    {
        Node* pChild = new Node;
        m_Entries.emplace(parts.head, NodeValue(pChild));
        return pChild->Get(parts.rest);
    }
    if (entry->second.GetType() != NodeValue::TYPE_NODE || !entry->second.m_pChild)
        throw KeyNotFound();
    return entry->second.m_pChild->Get(parts.rest);
}

NodeValue& Node::GetWithFallback(const std::string& path, const std::string& fallbackPath)
{
    NodeValue& value = Get(path);
    if (value.GetType() == NodeValue::TYPE_EMPTY)
        return Get(fallbackPath);
    return value;
}

bool Node::Has(const std::string& path, unsigned type) const
{
    const PathParts parts = SplitPath(path);
    const auto entry = m_Entries.find(parts.head);
    if (entry == m_Entries.end())
        return false;
    if (!parts.rest.empty())
    {
        const Node* pChild = entry->second.GetNode();
        return pChild && pChild->Has(parts.rest, type);
    }
    return entry->second.GetType() == type;
}

bool Node::SaveToRegistry(HKEY root, const std::string& keyPath) const
{
    HKEY key;
    char emptyClass[] = "";
    if (RegCreateKeyExA(root, keyPath.c_str(), 0, emptyClass, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | (m_b64BitView ? KEY_WOW64_64KEY : 0), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    for (const auto& [name, value] : m_Entries)
    {
        if (value.GetType() == NodeValue::TYPE_NODE)
        {
            if (value.m_pChild && !value.m_pChild->SaveToRegistry(key, name))
            {
                RegCloseKey(key);
                return false;
            }
            continue;
        }
        // Empty strings and empty values are skipped, so an older value of that name stays.
        const std::string text = RegistryText(value);
        if (text.empty())
            continue;
        // No terminating zero: the data length is the text's length.
        if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>(text.size())) != ERROR_SUCCESS)
        {
            RegCloseKey(key);
            return false;
        }
    }
    RegFlushKey(key);
    RegCloseKey(key);
    return true;
}

bool Node::LoadFromRegistry(HKEY root, const std::string& keyPath)
{
    return LoadKeyFromRegistry(root, keyPath, 0);
}

bool Node::LoadKeyFromRegistry(HKEY root, const std::string& keyPath, unsigned depth)
{
    HKEY key;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ | (m_b64BitView ? KEY_WOW64_64KEY : 0), &key) != ERROR_SUCCESS)
        return false;
    DWORD valueCount = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
    {
        RegCloseKey(key);
        return false;
    }

    // The buffers live on the heap: this recurses once per key level, and the registry
    // allows far more levels than a stack holds buffers of these sizes.
    std::vector<char> nameBuffer(NAME_BUFFER_SIZE);
    char* const name = nameBuffer.data();
    for (DWORD index = 0; RegEnumKeyA(key, index, name, NAME_BUFFER_SIZE) == ERROR_SUCCESS; ++index)
    {
        if (depth >= MAX_REGISTRY_DEPTH)
        {
            LogPrintf(g_Log, "Error: The settings key \"%s\" lies more than %u levels deep; it is not read.\n", name,
                      MAX_REGISTRY_DEPTH);
            continue;
        }
        // The entry is looked up by its exact name (a key name may hold "/"); a sub-tree
        // already there keeps its entries, any other entry is replaced by a new sub-tree.
        NodeValue& entry = m_Entries[name];
        if (entry.GetType() != NodeValue::TYPE_NODE || !entry.m_pChild)
            entry = NodeValue(new Node);
        if (!entry.m_pChild->LoadKeyFromRegistry(key, name, depth + 1))
        {
            RegCloseKey(key);
            return false;
        }
    }

    // One byte more than the data the call may return, for the terminator that the
    // stored texts do not have.
    std::vector<char> dataBuffer(DATA_BUFFER_SIZE + 1);
    char* const data = dataBuffer.data();
    for (DWORD index = 0; index < valueCount; ++index)
    {
        DWORD nameLength = NAME_BUFFER_SIZE;
        DWORD dataLength = DATA_BUFFER_SIZE;
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataLength) !=
                ERROR_SUCCESS ||
            dataLength > DATA_BUFFER_SIZE)
            continue;
        data[dataLength] = '\0';
        NodeValue value;
        if (!ParseRegistryText(data, dataLength, value))
            continue;
        NodeValue& entry = m_Entries[name];
        // A value named like a sub-tree replaces it; the sub-tree is freed, not leaked.
        if (entry.GetType() == NodeValue::TYPE_NODE)
            delete entry.m_pChild;
        entry = value;
    }

    RegCloseKey(key);
    return true;
}

void Node::SaveEntriesToFile(std::ostream& stream, const std::string& prefix) const
{
    for (const auto& [name, value] : m_Entries)
    {
        const std::string path = prefix + name;
        switch (value.GetType())
        {
        case NodeValue::TYPE_NODE:
            if (value.m_pChild)
                value.m_pChild->SaveEntriesToFile(stream, path + "/");
            break;
        case NodeValue::TYPE_FLOAT:
            stream << path << '\n' << value.GetType() << '\n' << value.m_fValue << '\n';
            break;
        case NodeValue::TYPE_INT:
            stream << path << '\n' << value.GetType() << '\n' << value.m_iValue << '\n';
            break;
        case NodeValue::TYPE_STRING:
            stream << path << '\n' << value.GetType() << '\n' << value.m_strValue << '\n';
            break;
        default:
            stream << path << '\n' << value.GetType() << '\n';
            break;
        }
    }
}

bool Node::SaveToFile(const std::string& filePath) const
{
    std::ofstream stream(filePath);
    if (!stream.is_open())
        return false;
    SaveEntriesToFile(stream, std::string());
    return true;
}

bool Node::LoadFromFile(const std::string& filePath)
{
    std::ifstream stream(filePath);
    if (!stream.is_open())
        return false;
    char line[FILE_LINE_SIZE];
    unsigned lineNumber = 0;
    // The loading stops at the first line it cannot read; that line is logged, as the tuning
    // file loader logs its rejected lines.
    const auto readLine = [&] {
        ++lineNumber;
        if (stream.getline(line, FILE_LINE_SIZE))
            return true;
        if (!stream.eof() || stream.gcount() > 0)
            LogPrintf(g_Log, "Error: The settings file \"%s\" stops at line %u, which is longer than %i characters: '%s'\n",
                      filePath.c_str(), lineNumber, static_cast<int>(FILE_LINE_SIZE - 1), line);
        return false;
    };
    const auto stopAt = [&](const char* what) {
        LogPrintf(g_Log, "Error: The settings file \"%s\" stops at line %u, which is not %s: '%s'\n",
                  filePath.c_str(), lineNumber, what, line);
    };
    while (readLine())
    {
        const std::string path = line;
        unsigned type = 0;
        if (!readLine())
        {
            if (stream.eof())
                LogPrintf(g_Log, "Error: The settings file \"%s\" ends after the path '%s' of line %u.\n",
                          filePath.c_str(), path.c_str(), lineNumber - 1);
            break;
        }
        if (!(std::istringstream(line) >> type))
        {
            stopAt("a type number");
            break;
        }
        if (type < NodeValue::TYPE_FLOAT || type > NodeValue::TYPE_STRING)
            continue;
        if (!readLine())
        {
            if (stream.eof())
                LogPrintf(g_Log, "Error: The settings file \"%s\" ends without the value of '%s'.\n",
                          filePath.c_str(), path.c_str());
            break;
        }
        NodeValue value;
        if (type == NodeValue::TYPE_STRING)
            value = NodeValue(std::string(line));
        else if (type == NodeValue::TYPE_FLOAT)
        {
            float number = 0.0f;
            if (!(std::istringstream(line) >> number))
            {
                stopAt("a number");
                break;
            }
            value = NodeValue(number);
        }
        else
        {
            int number = 0;
            if (!(std::istringstream(line) >> number))
            {
                stopAt("a number");
                break;
            }
            value = NodeValue(number);
        }
        // A path through an entry that is not a sub-tree is skipped rather than
        // letting KeyNotFound escape from reading a file.
        try
        {
            NodeValue& entry = Get(path);
            // A value line for a sub-tree replaces it; the sub-tree is freed, not leaked.
            if (entry.GetType() == NodeValue::TYPE_NODE)
                delete entry.m_pChild;
            entry = value;
        }
        catch (const KeyNotFound&)
        {
            LogPrintf(g_Log, "Error: The settings file \"%s\", line %u: the path '%s' goes through an entry that "
                      "is no sub-tree; it is skipped.\n", filePath.c_str(), lineNumber - 2, path.c_str());
        }
    }
    return true;
}

void Node::DeleteChildren()
{
    // Depth-first: deleting a child frees its own sub-trees first.
    for (auto& [name, value] : m_Entries)
    {
        if (value.GetType() == NodeValue::TYPE_NODE)
            delete value.m_pChild;
    }
    m_Entries.clear();
}
