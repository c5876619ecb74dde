// Checks a tuning-defaults text with the engine's own loader, line by line as the program
// reads its CONTROLFILE resource, and reports what the loader would only log or silently drop.
//
//     TuningCheck [--expect NAMES] [--dump] FILE
//
// Errors: a line the loader rejects (it stops there, and every later variable keeps its code
// default), anything the loader logs for a line (trailing text, a scalar with several values,
// an unknown kind word, a repeated name), bytes that are not printable ASCII, an open line
// that opens nothing, a cursor line that names nothing, and with --expect a variable that is
// missing from the text or not in the list. Notes: values outside their range (the editor
// clamps them on the first change), bool values other than 0 and 1, disabled variables.
// --dump prints every variable as the loader stores it. Exit status: 0 clean, 1 errors found,
// 2 the files could not be read.
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/TuningControl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
typedef TuningControl::CBranch CBranch;
typedef TuningControl::CLeaf CLeaf;

class CReport
{
public:
    explicit CReport(const std::string& file) : m_File(file) {}
    void Error(int line, const std::string& text)
    {
        Print(line, "error", text);
        ++m_nErrors;
    }
    void Note(int line, const std::string& text) { Print(line, "note", text); }
    int Errors() const { return m_nErrors; }

private:
    void Print(int line, const char* kind, const std::string& text) const
    {
        if (line > 0)
            std::printf("%s:%d: %s: %s\n", m_File.c_str(), line, kind, text.c_str());
        else
            std::printf("%s: %s: %s\n", m_File.c_str(), kind, text.c_str());
    }
    std::string m_File;
    int m_nErrors = 0;
};

bool ReadWhole(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

std::string Number(float x)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", x);
    return text;
}

std::string Join(const std::vector<std::string>& names)
{
    std::string dotted;
    for (const std::string& name : names)
        dotted += (dotted.empty() ? "" : ".") + name;
    return dotted;
}

// The log lines written since the mark, each without its time stamp and line break.
std::vector<std::string> LoggedSince(size_t mark)
{
    const std::string text = g_Log.GetText().substr(mark);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(pos, end - pos);
        const size_t stamp = line.find(" - ");
        if (stamp == 13)
            line.erase(0, stamp + 3);
        if (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

struct CVariable
{
    std::string m_Name;
    const CLeaf* m_pLeaf;
};

// Every variable in the tree's own order: branches first, then leaves.
void CollectVariables(const CBranch& branch, const std::string& prefix, std::vector<CVariable>& out)
{
    for (const auto& child : branch.m_Branches)
        CollectVariables(child.second, prefix + child.first + ".", out);
    for (const auto& leaf : branch.m_Leaves)
        out.push_back({prefix + leaf.first, &leaf.second});
}

std::string Describe(const CVariable& variable)
{
    const TuningControl::CLeafDescription& d = variable.m_pLeaf->m_Description;
    static const char* const KINDS[] = {"float", "int", "bool"};
    std::string text = variable.m_Name + " =";
    const char* separator = " ";
    for (const TuningControl::CValue& value : variable.m_pLeaf->m_Values)
    {
        text += separator + Number(value.GetFloat());
        separator = ", ";
    }
    text += std::string(" (") + KINDS[d.m_Kind >= 0 && d.m_Kind <= 2 ? d.m_Kind : 0] + ", step 10^" +
            std::to_string(d.m_StepExponent);
    if (d.m_HasMin || d.m_HasMax)
        text += ", range <" + (d.m_HasMin ? Number(d.m_Min) : "") + ", " + (d.m_HasMax ? Number(d.m_Max) : "") + ">";
    if (d.m_Kind == TuningControl::KIND_FLOAT && d.m_PrecisionExponent != -5)
        text += ", precision 10^" + std::to_string(d.m_PrecisionExponent);
    if (!d.m_EnumLabels.empty())
    {
        text += ", labels";
        for (const TuningControl::CEnumLabel& label : d.m_EnumLabels)
            text += " " + label.m_Label + "=" + Number(label.m_Value);
    }
    return text + ")";
}

// The line that defined each variable, for notes that point at it.
int LineOf(const std::vector<std::pair<std::string, int>>& defined, const std::string& name)
{
    for (auto it = defined.rbegin(); it != defined.rend(); ++it)
        if (it->first == name)
            return it->second;
    return 0;
}
}

int main(int argc, char** argv)
{
    const char* path = nullptr;
    const char* expectPath = nullptr;
    bool dump = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--dump") == 0)
            dump = true;
        else if (std::strcmp(argv[i], "--expect") == 0 && i + 1 < argc)
            expectPath = argv[++i];
        else
            path = argv[i];
    }
    std::string text, expectText;
    if (!path || !ReadWhole(path, text) || (expectPath && !ReadWhole(expectPath, expectText)))
    {
        std::fprintf(stderr, "usage: TuningCheck [--expect NAMES] [--dump] FILE (files must be readable)\n");
        return 2;
    }

    CReport report(path);
    TuningControl control;
    TuningControl::CStructLoader& loader = control.GetLoader();
    // Split at every line feed as the resource loader does; a carriage return stays on its line.
    std::vector<std::string> lines;
    for (size_t start = 0;;)
    {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    int firstRejected = 0;
    size_t keptVariables = 0;
    std::vector<std::pair<std::string, int>> defined;
    int cursorLine = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const int number = static_cast<int>(i + 1);
        const std::string& line = lines[i];
        for (const char c : line)
        {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte > 0x7E || (byte < 0x20 && !std::strchr(" \t\n\v\f\r", c)))
            {
                char message[64];
                std::snprintf(message, sizeof(message), "non-ASCII or control byte 0x%02X", byte);
                report.Error(number, message);
                break;
            }
        }
        std::vector<CVariable> before;
        CollectVariables(control.GetRoot(), "", before);
        const std::vector<std::string> cursorBefore = loader.m_CursorPath;

        const size_t mark = g_Log.GetText().size();
        const bool parsed = loader.ParseControlLine(line, 2);
        for (const std::string& logged : LoggedSince(mark))
            report.Error(number, "the loader says: " + logged);

        if (!parsed)
        {
            std::string shown = line;
            if (!shown.empty() && shown.back() == '\r')
                shown.pop_back();
            if (firstRejected == 0)
            {
                firstRejected = number;
                keptVariables = before.size();
                report.Error(number, "no line form matches '" + shown + "'; loading stops here and " +
                                         std::to_string(lines.size() - i - 1) + " later lines are skipped");
            }
            else
                report.Error(number, "no line form matches '" + shown + "'");
            continue;
        }
        // A leaf line leaves no names behind; an open line keeps the names it opened.
        const size_t first = line.find_first_not_of(" \t\v\f\r");
        if (first != std::string::npos && line[first] == '%' && !loader.m_Names.empty())
        {
            const bool vector = loader.m_Description.m_IsVector;
            CLeaf* pLeaf = vector ? FindLeafByPath(control.GetRoot(), loader.m_Names) : nullptr;
            const bool opens =
                vector ? pLeaf && pLeaf->IsVector() : FindBranchByPath(control.GetRoot(), loader.m_Names) != nullptr;
            if (!opens)
                report.Error(number, "%" + Join(loader.m_Names) + (vector ? "[]" : "") + " opens nothing: no such " +
                                         (vector ? "vector variable" : "branch") + " exists at this point");
        }
        if (loader.m_CursorPath != cursorBefore)
            cursorLine = number;
        // The variable this line made, for the notes below.
        std::vector<CVariable> after;
        CollectVariables(control.GetRoot(), "", after);
        std::set<std::string> old;
        for (const CVariable& variable : before)
            old.insert(variable.m_Name);
        for (const CVariable& variable : after)
            if (!old.count(variable.m_Name))
                defined.emplace_back(variable.m_Name, number);
    }
    control.GetRoot().SetOpened(true);

    std::vector<CVariable> variables;
    CollectVariables(control.GetRoot(), "", variables);
    for (const CVariable& variable : variables)
    {
        const TuningControl::CLeafDescription& d = variable.m_pLeaf->m_Description;
        const int line = LineOf(defined, variable.m_Name);
        if (d.m_Disabled)
            report.Note(line, variable.m_Name + " loads disabled");
        for (const TuningControl::CValue& value : variable.m_pLeaf->m_Values)
        {
            const float x = value.GetFloat();
            if ((d.m_HasMin && x < d.m_Min) || (d.m_HasMax && x > d.m_Max))
                report.Note(line, variable.m_Name + ": " + Number(x) +
                                      " lies outside its range; it loads as written, the editor clamps it on the "
                                      "first change");
            if (d.m_Kind == TuningControl::KIND_BOOL && x != 0.0f && x != 1.0f)
                report.Note(line, variable.m_Name + ": bool value " + Number(x) + " loads as written");
        }
        if (dump)
            std::printf("%s\n", Describe(variable).c_str());
    }

    const std::vector<std::string>& cursor = loader.m_CursorPath;
    if (!cursor.empty() && !FindLeafByPath(control.GetRoot(), cursor) && !FindBranchByPath(control.GetRoot(), cursor))
        report.Error(cursorLine, "the cursor names " + Join(cursor) + ", which does not exist");

    if (expectPath)
    {
        std::set<std::string> wanted, present;
        std::istringstream names(expectText);
        for (std::string name; std::getline(names, name);)
        {
            while (!name.empty() && std::strchr(" \t\r", name.back()))
                name.pop_back();
            if (!name.empty() && !wanted.insert(name).second)
                report.Note(0, name + " is listed twice in " + expectPath);
        }
        for (const CVariable& variable : variables)
            present.insert(variable.m_Name);
        for (const std::string& name : wanted)
            if (!present.count(name))
                report.Error(0, "expected variable " + name + " is missing");
        for (const std::string& name : present)
            if (!wanted.count(name))
                report.Error(0, "variable " + name + " is not in " + expectPath);
    }

    std::printf("%s: %u variables in %u branches at the top, cursor %s, %d errors\n", path,
                static_cast<unsigned>(variables.size()), static_cast<unsigned>(control.GetRoot().m_Branches.size()),
                cursor.empty() ? "none" : Join(cursor).c_str(), report.Errors());
    if (firstRejected > 0)
        std::printf("%s: the loader stops at line %d and keeps only %u variables\n", path, firstRejected,
                    static_cast<unsigned>(keptVariables));
    return report.Errors() > 0 ? 1 : 0;
}
