// The grammar of the tuning text (Spirit classic), its actions, the typed-number and filter rules,
// and the loading entry points.
#include <Engine/Utils/TuningControl.h>

#include <Engine/Utils/SystemUtils.h>

#include <Engine/Utils/LogFile.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>
#include <boost/spirit/include/classic_position_iterator.hpp>

#include <windows.h>

#include <cctype>
#include <cmath>

using namespace BOOST_SPIRIT_CLASSIC_NS;

namespace
{
typedef position_iterator<std::string::const_iterator> PositionIterator;

// The system's own messages, in the log's code page 1251.
// "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n"
const char* const MSG_SCALAR_WITH_SEVERAL_VALUES =
    "\xce\xf8\xe8\xe1\xea\xe0 \xf4\xe0\xe9\xeb\xe0 \xed\xe0\xf1\xf2\xf0\xee\xe5\xea: "
    "\xed\xe5\xe2\xe5\xea\xf2\xee\xf0\xed\xfb\xe9 \xef\xe0\xf0\xe0\xec\xe5\xf2\xf0 "
    "\xf1\xee\xe4\xe5\xf0\xe6\xe8\xf2 \xe1\xee\xeb\xe5\xe5 \xee\xe4\xed\xee\xe3\xee "
    "\xe7\xed\xe0\xf7\xe5\xed\xe8\xff.\n";
// "Ошибка файла настроек: неизвестный тип параметра: %s \n"
const char* const MSG_UNKNOWN_KIND =
    "\xce\xf8\xe8\xe1\xea\xe0 \xf4\xe0\xe9\xeb\xe0 \xed\xe0\xf1\xf2\xf0\xee\xe5\xea: "
    "\xed\xe5\xe8\xe7\xe2\xe5\xf1\xf2\xed\xfb\xe9 \xf2\xe8\xef "
    "\xef\xe0\xf0\xe0\xec\xe5\xf2\xf0\xe0: %s \n";
// "ошибка файла настроек: неуникальное имя параметра ...%s\n"
const char* const MSG_DUPLICATE_NAME =
    "\xee\xf8\xe8\xe1\xea\xe0 \xf4\xe0\xe9\xeb\xe0 \xed\xe0\xf1\xf2\xf0\xee\xe5\xea: "
    "\xed\xe5\xf3\xed\xe8\xea\xe0\xeb\xfc\xed\xee\xe5 \xe8\xec\xff "
    "\xef\xe0\xf0\xe0\xec\xe5\xf2\xf0\xe0 ...%s\n";
// "ошибка описания параметра в строке %i '%s'\n"
const char* const MSG_BAD_FILE_LINE =
    "\xee\xf8\xe8\xe1\xea\xe0 \xee\xef\xe8\xf1\xe0\xed\xe8\xff "
    "\xef\xe0\xf0\xe0\xec\xe5\xf2\xf0\xe0 \xe2 \xf1\xf2\xf0\xee\xea\xe5 %i '%s'\n";

const int CONTROLFILE_RESOURCE = 108;
const char* const CONTROLFILE_TYPE = "CONTROLFILE";

// Adapts a loader operation to whatever a Spirit action is called with.
template <class F>
class CAction
{
public:
    explicit CAction(F f) : m_F(f) {}
    template <class... A>
    void operator()(A&&...) const { m_F(); }

private:
    F m_F;
};

template <class F>
CAction<F> Act(F f)
{
    return CAction<F>(f);
}

// Hands the matched text of a lexeme to a loader operation.
class CTextAction
{
public:
    typedef void (TuningControl::CStructLoader::*Operation)(const std::string&);
    CTextAction(TuningControl::CStructLoader& loader, Operation operation)
        : m_pLoader(&loader), m_Operation(operation) {}
    template <class IteratorT>
    void operator()(IteratorT first, IteratorT last) const { (m_pLoader->*m_Operation)(std::string(first, last)); }

private:
    TuningControl::CStructLoader* m_pLoader;
    Operation m_Operation;
};

// Hands a number (read as a double) on as a 32-bit float.
class CNumberAction
{
public:
    typedef void (TuningControl::CStructLoader::*Operation)(float);
    CNumberAction(TuningControl::CStructLoader& loader, Operation operation)
        : m_pLoader(&loader), m_Operation(operation) {}
    void operator()(double x) const { (m_pLoader->*m_Operation)(static_cast<float>(x)); }

private:
    TuningControl::CStructLoader* m_pLoader;
    Operation m_Operation;
};

class CPrecisionAction
{
public:
    explicit CPrecisionAction(TuningControl::CStructLoader& loader) : m_pLoader(&loader) {}
    void operator()(int n) const { m_pLoader->OnPrecision(n); }

private:
    TuningControl::CStructLoader* m_pLoader;
};

// The end of a leaf line: only white space may follow. It never fails; trailing text is logged
// with the column just after the last element recognised (tabs count to the next multiple of
// four plus one, as the position iterator counts them).
class CLineEndCheck
{
public:
    typedef nil_t result_t;

    template <class ScannerT>
    std::ptrdiff_t operator()(const ScannerT& scan, result_t&) const
    {
        typename ScannerT::iterator_t probe = scan.first;
        while (probe != scan.last && std::isspace(static_cast<unsigned char>(*probe)))
            ++probe;
        if (probe != scan.last)
        {
            const file_position& position = scan.first.get_position();
            LogPrintf(g_Log, "%s : %s [Line: %u; Column: %u]\n", position.file.c_str(),
                      "Error: Expected command or object tag", static_cast<unsigned>(position.line),
                      static_cast<unsigned>(position.column));
        }
        return 0;
    }
};

typedef scanner<PositionIterator, scanner_policies<skipper_iteration_policy<>>> LineScanner;

// Parses one line with the line forms, in their order; true when one of them matched.
bool ParseLineForms(TuningControl::CStructLoader& loader, const PositionIterator& begin, const PositionIterator& end)
{
    typedef TuningControl::CStructLoader Loader;
    const CTextAction onNamePart(loader, &Loader::OnNamePart);
    const CTextAction onKind(loader, &Loader::OnKind);
    const CTextAction onLabel(loader, &Loader::OnLabel);
    const CNumberAction onValue(loader, &Loader::OnValue);
    const CNumberAction onStep(loader, &Loader::OnStep);
    const CNumberAction onMin(loader, &Loader::OnMin);
    const CNumberAction onMax(loader, &Loader::OnMax);
    const CNumberAction onLabelValue(loader, &Loader::OnLabelValue);
    const CPrecisionAction onPrecision(loader);
    Loader* const pLoader = &loader;

    rule<LineScanner> line, leafLine, openLine, cursorLine, commentLine, dottedName, namePart, identifier;

    namePart = lexeme_d[+(alnum_p | ch_p('_'))];
    identifier = lexeme_d[(alpha_p | ch_p('_')) >> *(alnum_p | ch_p('_'))];
    dottedName = namePart[onNamePart] >> *(ch_p('.') >> namePart[onNamePart]);

    leafLine =
        (!ch_p('#')[Act([pLoader] { pLoader->OnDisabledMark(); })]
         >> dottedName
         >> !str_p("[]")[Act([pLoader] { pLoader->OnVectorMark(); })]
         // "inf" has no number of its own; it stands for 0.
         >> (real_p[onValue] | str_p("inf")[Act([pLoader] { pLoader->OnValue(0.0f); })])
         >> *(ch_p(';') >> real_p[onValue])
         >> !real_p[onStep]
         >> !(ch_p('<') >> !real_p[onMin] >> ch_p(',') >> !real_p[onMax] >> ch_p('>'))
         // The kind word is tried before the precision number; one group at most.
         >> !(ch_p('(') >> (identifier[onKind] | int_p[onPrecision]) >> ch_p(')'))
         >> *(ch_p('{') >> identifier[onLabel] >> ch_p('=') >> real_p[onLabelValue] >> ch_p('}'))
         >> functor_parser<CLineEndCheck>())
            [Act([pLoader] { pLoader->OnLeafLine(); })];

    openLine =
        (ch_p('%')[Act([pLoader] { pLoader->OnOpenMark(); })]
         >> dottedName
         >> !str_p("[]")[Act([pLoader] { pLoader->OnVectorMark(); })])
            [Act([pLoader] { pLoader->OnOpenLine(); })];

    cursorLine = (ch_p('(') >> dottedName >> ch_p(')'))[Act([pLoader] { pLoader->OnCursorLine(); })];

    commentLine = ch_p('\\') | ch_p('/') | ch_p(';');

    // The first form that matches at the start of the line wins.
    line = leafLine | openLine | cursorLine | commentLine;

    return parse(begin, end, line, space_p).hit;
}

std::string JoinNames(const std::vector<std::string>& names)
{
    return boost::algorithm::join(names, ".");
}

// A line read by fgets, without its line end, for messages.
std::string WithoutLineEnd(const char* line)
{
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

bool LoadResourceText(int number, std::string& text)
{
    HRSRC hResource = FindResourceA(nullptr, MAKEINTRESOURCEA(number), CONTROLFILE_TYPE);
    if (hResource == nullptr)
        return false;
    HGLOBAL hData = LoadResource(nullptr, hResource);
    const DWORD size = SizeofResource(nullptr, hResource);
    const char* pData = hData != nullptr ? static_cast<const char*>(LockResource(hData)) : nullptr;
    if (pData == nullptr)
        return false;
    text.assign(pData, size);
    return true;
}
}

// ---------------------------------------------------------------------------------------------
// CStructLoader

bool TuningControl::CStructLoader::ParseControlLine(const std::string& line, int mode)
{
    if (line.empty() || line[0] == '\n' || line[0] == '\r')
        return true;
    m_Mode = mode;
    ResetLine();

    PositionIterator first(line.begin(), line.end(), "Get");
    const PositionIterator last;
    // Actions of a line form that fails half way are not undone; the next call's reset clears them.
    return ParseLineForms(*this, first, last);
}

void TuningControl::CStructLoader::ResetLine()
{
    m_Description.Reset();
    m_Values.clear();
    m_Names.clear();
}

void TuningControl::CStructLoader::OnDisabledMark()
{
    if (m_Mode != 1)
        m_Description.m_Disabled = true;
}

void TuningControl::CStructLoader::OnNamePart(const std::string& text)
{
    m_Names.push_back(text);
}

void TuningControl::CStructLoader::OnVectorMark()
{
    m_Description.m_IsVector = true;
}

void TuningControl::CStructLoader::OnValue(float x)
{
    if (!m_Values.empty() && !m_Description.m_IsVector)
    {
        LogPrintf(g_Log, "%s", MSG_SCALAR_WITH_SEVERAL_VALUES);
        m_Values.clear();
    }
    m_Values.push_back(x);
}

void TuningControl::CStructLoader::OnStep(float x)
{
    if (x < 1e-10f)
    {
        m_Description.m_StepExponent = 0;
        return;
    }
    // Truncated toward zero, so steps that are not powers of ten are cut toward 1. An infinite
    // step (a number beyond the float range) takes the largest exponent a float step can have.
    const float exponent = std::log10(x);
    m_Description.m_StepExponent = std::isinf(exponent) ? 38 : static_cast<int>(exponent);
}

void TuningControl::CStructLoader::OnMin(float x)
{
    m_Description.m_Min = x;
    m_Description.m_HasMin = true;
}

void TuningControl::CStructLoader::OnMax(float x)
{
    m_Description.m_Max = x;
    m_Description.m_HasMax = true;
}

void TuningControl::CStructLoader::OnKind(const std::string& word)
{
    if (word == "bool")
        m_Description.m_Kind = KIND_BOOL;
    else if (word == "int")
        m_Description.m_Kind = KIND_INT;
    else if (word == "float")
        m_Description.m_Kind = KIND_FLOAT;
    else
    {
        LogPrintf(g_Log, MSG_UNKNOWN_KIND, word.c_str());
        m_Description.m_Kind = KIND_FLOAT;
    }
}

void TuningControl::CStructLoader::OnPrecision(int n)
{
    m_Description.m_PrecisionExponent = n;
}

void TuningControl::CStructLoader::OnLabel(const std::string& text)
{
    m_Label = text;
}

void TuningControl::CStructLoader::OnLabelValue(float x)
{
    CEnumLabel label;
    label.m_Label = m_Label;
    label.m_Value = x;
    m_Description.m_EnumLabels.push_back(label);
}

void TuningControl::CStructLoader::OnLeafLine()
{
    if (m_Mode != 0 || !m_Description.m_Disabled)
    {
        if (FindLeafByPath(*m_pRoot, m_Names) != nullptr)
            LogPrintf(g_Log, MSG_DUPLICATE_NAME, JoinNames(m_Names).c_str());
        CreateOrUpdateLeaf(*m_pRoot, m_Names, m_Description, m_Values);
    }
    ResetLine();
}

void TuningControl::CStructLoader::OnOpenMark()
{
    m_Names.clear();
    m_Description.m_IsVector = false;
}

void TuningControl::CStructLoader::OnOpenLine()
{
    CNode* pNode = nullptr;
    if (m_Description.m_IsVector)
        pNode = FindLeafByPath(*m_pRoot, m_Names);
    else
        pNode = FindBranchByPath(*m_pRoot, m_Names);
    if (pNode != nullptr)
        pNode->SetOpened(true);
}

void TuningControl::CStructLoader::OnCursorLine()
{
    m_CursorPath = m_Names;
}

// ---------------------------------------------------------------------------------------------
// Typed numbers and the filter text

bool TuningControl::CValue::CommitText()
{
    if (m_EditText.empty())
        return false;
    const std::string text = m_EditText;
    PositionIterator first(text.begin(), text.end(), "ValueCandidate");
    const PositionIterator last;
    const parse_info<PositionIterator> result =
        parse(first, last, real_p[([this](double x) { Set(static_cast<float>(x)); })], space_p);
    m_EditText.clear();
    m_ShowLabel = false;
    // Anything after the number, white space included, makes the text "not a number".
    return result.full;
}

void TuningControl::CVisibleFilter::Parse()
{
    m_Parts.clear();
    PositionIterator first(m_Text.begin(), m_Text.end(), "Filter");
    const PositionIterator last;
    CVisibleFilter* const pFilter = this;
    // A part counts the moment it is read, also when no "." follows it.
    const auto addPart = [pFilter](PositionIterator from, PositionIterator to) {
        pFilter->AddPart(std::string(from, to));
    };
    parse(first, last, *(!(lexeme_d[+(alnum_p | ch_p('_'))])[addPart] >> ch_p('.')), space_p);
}

void TuningControl::CVisibleFilter::AddPart(const std::string& part)
{
    m_Parts.push_back(part);
}

void TuningControl::CVisibleFilter::RebuildText()
{
    if (m_Text.empty())
        return;
    const char lastChar = m_Text.back();
    m_Text = JoinNames(m_Parts);
    if (lastChar == '.')
        m_Text += '.';
}

void TuningControl::CVisibleFilter::Apply()
{
    Parse();
    m_pRoot->ClearOpenedByFilter();
    m_pRoot->ApplyFilter(m_Parts);
    RebuildText();
}

void TuningControl::CVisibleFilter::Clear()
{
    m_Text.clear();
    Apply();
}

void TuningControl::CVisibleFilter::AddChar(char c)
{
    m_Text += c;
    Apply();
}

void TuningControl::CVisibleFilter::SetText(const std::string& text)
{
    m_Text = text;
    Apply();
}

void TuningControl::CVisibleFilter::RemoveLastChar()
{
    if (m_Text.empty())
        return;
    m_Text.pop_back();
    Apply();
}

// ---------------------------------------------------------------------------------------------
// Loading entry points

bool TuningControl::ParseLines(const std::vector<std::string>& lines, int mode)
{
    int lineNumber = 0;
    for (const std::string& line : lines)
    {
        ++lineNumber;
        // The first rejected line ends the loading; it is logged as the file loader logs its lines.
        if (!m_pLoader->ParseControlLine(line, mode))
        {
            LogPrintf(g_Log, MSG_BAD_FILE_LINE, lineNumber, WithoutLineEnd(line.c_str()).c_str());
            return false;
        }
    }
    return true;
}

void TuningControl::FinishLoading()
{
    m_Root.SetOpened(true);
    SetCursorToPath(m_pLoader->m_CursorPath, -1);
}

bool TuningControl::LoadControlFileResource()
{
    bool result = false;
    std::string text;
    if (LoadResourceText(CONTROLFILE_RESOURCE, text))
    {
        std::vector<std::string> lines;
        boost::algorithm::split(lines, text, boost::algorithm::is_any_of("\n"));
        result = ParseLines(lines, 2);
    }
    FinishLoading();
    return result;
}

bool TuningControl::LoadControlFileOrResource(const char* path, int resourceNumber, int mode)
{
    bool result = true;
    int lineNumber = 0;
    if (FILE* pFile = std::fopen(path, "rb"))
    {
        char line[1024];
        while (std::fgets(line, sizeof(line), pFile) != nullptr)
        {
            ++lineNumber;
            if (!m_pLoader->ParseControlLine(line, mode))
            {
                LogPrintf(g_Log, MSG_BAD_FILE_LINE, lineNumber, WithoutLineEnd(line).c_str());
                result = false;
                break;
            }
        }
        std::fclose(pFile);
    }
    else
    {
        std::string text;
        if (!LoadResourceText(resourceNumber, text))
            result = false;
        size_t start = 0;
        while (result && start < text.size())
        {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(start, end - start);
            ++lineNumber;
            // A longer line ends the reading, as a rejected one does.
            if (WithoutLineEnd(line.c_str()).size() > 1022 || !m_pLoader->ParseControlLine(line, mode))
            {
                LogPrintf(g_Log, MSG_BAD_FILE_LINE, lineNumber, WithoutLineEnd(line.c_str()).c_str());
                result = false;
            }
            start = end;
        }
    }
    FinishLoading();
    return result;
}

bool TuningControl::LoadControlLines(const char* storageFileName, int mode)
{
    std::vector<std::string> lines;
    // A missing or empty file is logged by the reader and leaves no lines.
    ReadStringList(storageFileName, lines);
    const bool result = !lines.empty() && ParseLines(lines, mode);
    FinishLoading();
    return result;
}

bool TuningControl::LoadControlFile(const char* path, int mode)
{
    bool result = true;
    FILE* pFile = std::fopen(path, "rb");
    if (pFile == nullptr)
    {
        LogPrintf(g_Log, "ERROR: File '%s' not found\n", path);
        result = false;
    }
    else
    {
        char line[1024];
        int lineNumber = 0;
        while (std::fgets(line, sizeof(line), pFile) != nullptr)
        {
            ++lineNumber;
            if (!m_pLoader->ParseControlLine(line, mode))
            {
                LogPrintf(g_Log, MSG_BAD_FILE_LINE, lineNumber, WithoutLineEnd(line).c_str());
                result = false;
            }
        }
        std::fclose(pFile);
    }
    FinishLoading();
    return result;
}
