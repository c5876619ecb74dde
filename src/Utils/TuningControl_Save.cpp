// Writing the tree in the tuning text's own syntax, and saving it with five numbered backups.
#include <Engine/Utils/TuningControl.h>

#include <Engine/Utils/LogFile.h>

#include <windows.h>

#include <cfloat>
#include <cmath>

namespace
{
// The reader has no text for infinities or NaN ("inf" alone reads back as 0, "-inf" and "nan"
// make the line unreadable), so such numbers are written as the nearest number it can read.
double Writable(float x)
{
    if (std::isnan(x))
        return 0.0;
    if (std::isinf(x))
        return x > 0 ? FLT_MAX : -FLT_MAX;
    return x;
}

// A dotted name the grammar can read back: non-empty parts of letters, digits and "_".
bool IsReadableName(const std::string& path)
{
    if (path.empty() || path.front() == '.' || path.back() == '.')
        return false;
    char previous = 0;
    for (const char c : path)
    {
        const bool nameChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!nameChar && !(c == '.' && previous != '.'))
            return false;
        previous = c;
    }
    return true;
}

std::string ChildPath(const std::string& path, const std::string& name)
{
    return path.empty() ? name : path + "." + name;
}

std::string BackupName(const std::string& name, int number)
{
    char text[MAX_PATH + 16];
    std::snprintf(text, sizeof(text), "%s.bak%i", name.c_str(), number);
    return text;
}

bool FileExists(const std::string& name)
{
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}
}

void TuningControl::CLeaf::WriteValues(FILE* pFile, const std::string& path) const
{
    if (!IsReadableName(path))
    {
        // Such a line would stop the loading of the whole file.
        LogPrintf(g_Log, "Warning: tuning variable \"%s\" has a name the tuning text cannot hold; not saved.\n",
                  path.c_str());
        return;
    }
    const CValue& first = m_Values.front();
    // "#" marks what the running program never read, so the file shows it.
    if (m_Description.m_Disabled || !first.m_Used)
        std::fputs("#", pFile);
    std::fprintf(pFile, "%s", path.c_str());
    if (m_Description.m_IsVector)
        std::fputs("[]", pFile);
    std::fprintf(pFile, " %.10f", Writable(first.m_Value));
    for (auto value = std::next(m_Values.begin()); value != m_Values.end(); ++value)
        std::fprintf(pFile, "; %.10f", Writable(value->m_Value));
    if (m_Description.m_StepExponent != 0)
    {
        const float step = std::pow(10.0f, static_cast<float>(m_Description.m_StepExponent));
        std::fprintf(pFile, " %.10f", Writable(step));
    }
    if (m_Description.m_HasMin || m_Description.m_HasMax)
    {
        std::fputs(" <", pFile);
        if (m_Description.m_HasMin)
            std::fprintf(pFile, "%.10f", Writable(m_Description.m_Min));
        std::fputs(", ", pFile);
        if (m_Description.m_HasMax)
            std::fprintf(pFile, "%.10f", Writable(m_Description.m_Max));
        std::fputs(">", pFile);
    }
    switch (m_Description.m_Kind)
    {
    case KIND_FLOAT:
        if (m_Description.m_PrecisionExponent != -5)
            std::fprintf(pFile, " (%i)", m_Description.m_PrecisionExponent);
        break;
    case KIND_INT:
        std::fputs(" (int)", pFile);
        break;
    case KIND_BOOL:
        std::fputs(" (bool)", pFile);
        break;
    default:
        break;
    }
    for (const CEnumLabel& label : m_Description.m_EnumLabels)
        std::fprintf(pFile, " {%s = %f}", label.m_Label.c_str(), Writable(label.m_Value));
    std::fputs("\n", pFile);
}

void TuningControl::CLeaf::WriteOpened(FILE* pFile, const std::string& path) const
{
    if (m_Description.m_IsVector && m_Opened && IsReadableName(path))
        std::fprintf(pFile, "%%%s[] \n", path.c_str());
}

void TuningControl::CBranch::WriteValues(FILE* pFile, const std::string& path) const
{
    for (const auto& child : m_Branches)
        child.second.WriteValues(pFile, ChildPath(path, child.first));
    for (const auto& child : m_Leaves)
        child.second.WriteValues(pFile, ChildPath(path, child.first));
}

void TuningControl::CBranch::WriteOpened(FILE* pFile, const std::string& path) const
{
    // Only the branch's own flag: what the filter opened is not saved.
    if (m_Opened && !path.empty() && IsReadableName(path))
        std::fprintf(pFile, "%%%s \n", path.c_str());
    for (const auto& child : m_Branches)
        child.second.WriteOpened(pFile, ChildPath(path, child.first));
    for (const auto& child : m_Leaves)
        child.second.WriteOpened(pFile, ChildPath(path, child.first));
}

bool TuningControl::WriteControlText(FILE* pFile) const
{
    m_Root.WriteValues(pFile, std::string());
    m_Root.WriteOpened(pFile, std::string());
    if (!m_CursorPath.empty() && IsReadableName(m_CursorPath))
        std::fprintf(pFile, "(%s) \n", m_CursorPath.c_str());
    return std::ferror(pFile) == 0;
}

bool TuningControl::SaveControlFile(const std::string& name)
{
    const std::string temporaryName = name + ".tmp";
    // Text mode: line ends become CR LF.
    FILE* pFile = std::fopen(temporaryName.c_str(), "w");
    if (pFile == nullptr)
        return false;
    bool written = WriteControlText(pFile);
    written = std::fclose(pFile) == 0 && written;
    if (!written)
    {
        // A broken text must not take the place of the last good file.
        LogPrintf(g_Log, "Error: Failed to write the tuning file \"%s\".\n", temporaryName.c_str());
        std::remove(temporaryName.c_str());
        return false;
    }

    // Missing backups are simply skipped.
    std::remove(BackupName(name, 5).c_str());
    for (int n = 5; n >= 2; --n)
        std::rename(BackupName(name, n - 1).c_str(), BackupName(name, n).c_str());

    // The last good file goes to ".bak1" before the new one takes its name; whatever step fails,
    // the previous file stays under its name and the save reports the failure.
    const std::string firstBackup = BackupName(name, 1);
    const bool hadFile = FileExists(name);
    if (hadFile && std::rename(name.c_str(), firstBackup.c_str()) != 0)
    {
        LogPrintf(g_Log, "Error: Failed to rename \"%s\" to \"%s\"; the tuning file is not saved.\n", name.c_str(),
                  firstBackup.c_str());
        return false;
    }
    if (std::rename(temporaryName.c_str(), name.c_str()) != 0)
    {
        LogPrintf(g_Log, "Error: Failed to rename \"%s\" to \"%s\"; the tuning file is not saved.\n",
                  temporaryName.c_str(), name.c_str());
        if (hadFile)
            std::rename(firstBackup.c_str(), name.c_str());
        return false;
    }
    return true;
}
