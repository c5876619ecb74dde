#include <Engine/Utils/RegexMatch.h>

#include <Engine/Utils/LogFile.h>

#include <pcre2.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace RegexMatch
{
// The pattern compiled twice: as it is, for whole matches, and after a lazy run of any
// characters, for searches, so that one match limit covers every start of a search (PCRE2
// counts afresh at each start of its own search). With each, the bytes of its compiled code.
struct CPattern::CCompiled
{
    CCompiled(pcre2_code* pWhole, size_t wholeBytes, pcre2_code* pSearch, size_t searchBytes)
        : m_pWhole(pWhole), m_pSearch(pSearch), m_nWholeBytes(wholeBytes), m_nSearchBytes(searchBytes)
    {
    }
    ~CCompiled()
    {
        pcre2_code_free(m_pWhole);
        pcre2_code_free(m_pSearch);
    }
    CCompiled(const CCompiled&) = delete;
    CCompiled& operator=(const CCompiled&) = delete;

    pcre2_code* const m_pWhole;
    pcre2_code* const m_pSearch;
    const size_t m_nWholeBytes;
    const size_t m_nSearchBytes;
    mutable std::atomic<bool> m_bGaveUp{false};
};

namespace
{
// A pattern from data is usually asked for again and again (every Find of a loader, every name
// of a scene), and one that gives up usually gives up on many names.
void LogOncePerPattern(const std::string& pattern, const std::string& line)
{
    static std::mutex s_Lock;
    static std::set<std::string> s_Logged;
    {
        const std::lock_guard<std::mutex> guard(s_Lock);
        if (!s_Logged.insert(pattern).second)
            return;
    }
    LogPrintf(g_Log, "%s", line.c_str());
}

void LogBadPattern(const std::string& pattern, const std::string& user, const std::string& reason)
{
    char line[512];
    std::snprintf(line, sizeof line, "Error: %s: invalid regular expression \"%.200s\" (%.200s)\n", user.c_str(),
                  pattern.c_str(), reason.c_str());
    LogOncePerPattern(pattern, line);
}

std::string ErrorText(int code)
{
    PCRE2_UCHAR text[256];
    return pcre2_get_error_message(code, text, sizeof text) < 0 ? "error " + std::to_string(code)
                                                                : reinterpret_cast<const char*>(text);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAsciiAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One character as PCRE2 reads it literally, in and out of a class.
std::string Literal(unsigned char c)
{
    if (IsAsciiAlnum(static_cast<char>(c)))
        return std::string(1, static_cast<char>(c));
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x{%02x}", c);
    return hex;
}

// ECMAScript as the standard library's scanner and compiler read it, written out for PCRE2.
// Every escape is spelled out, so that an escape PCRE2 gives a meaning of its own (\z, \Q, \h,
// \K, \g ...) keeps its ECMAScript one, the letter itself. What the standard library refuses
// is refused, even where PCRE2 would take it (look-behinds, named and atomic groups, verbs,
// braces that are no repeat, repeats of assertions); what it reads its own way is written out
// its way: a repeat of a repeat repeats the repeated atom ("a*+" is "(a*)+", never possessive).
// Collating names other than one letter ("[[.space.]]") are refused.
class CTranslation
{
public:
    explicit CTranslation(const std::string& pattern) : m_Pattern(pattern) {}

    // Whether the pattern holds a look-ahead "(?=".
    bool HasLookAhead() const { return m_bLookAhead; }

    bool Run(std::string& out, std::string& reason)
    {
        while (m_nAt < m_Pattern.size())
        {
            const bool ok = m_bInClass ? ClassElement() : Element();
            if (!ok)
            {
                reason = m_Reason;
                return false;
            }
        }
        if (m_bInClass)
        {
            reason = "missing ]";
            return false;
        }
        out = m_Out;
        return true;
    }

private:
    // What the last piece written was: a repeat needs an atom (or a repeat) before it.
    enum ELast
    {
        LAST_NOTHING, // the start, "(", "|" or an assertion
        LAST_ATOM,
        LAST_REPEAT,
        LAST_LAZY_REPEAT,
    };

    struct COpenGroup
    {
        size_t nNumber; // 0 for the groups that capture nothing
        size_t nOutAt;  // where its "(" was written
        bool bAssertion;
    };

    bool Refuse(const char* reason)
    {
        m_Reason = reason;
        return false;
    }

    // An atom starts here in the output.
    void Atom()
    {
        m_eLast = LAST_ATOM;
        m_nAtomOutAt = m_Out.size();
    }

    // The escape at m_nAt (a backslash). \b and \B are word boundaries outside a class only.
    bool Escape()
    {
        if (m_nAt + 1 >= m_Pattern.size())
            return Refuse("escape at the end");
        const char c = m_Pattern[m_nAt + 1];
        m_nAt += 2;
        if (!m_bInClass && (c == 'b' || c == 'B'))
        {
            m_eLast = LAST_NOTHING;
            m_Out += '\\';
            m_Out += c;
            return true;
        }
        if (!m_bInClass)
            Atom();
        switch (c)
        {
        case 'd': case 'D': case 'w': case 'W': case 's': case 'S': case 'f': case 'n': case 'r': case 't':
            m_Out += '\\';
            m_Out += c;
            return true;
        case 'b':
            m_Out += Literal('\b');
            return true;
        case 'B':
            return Refuse("\\B in a class");
        case 'v':
            m_Out += Literal('\v');
            return true;
        case '0':
            m_Out += Literal('\0');
            return true;
        case 'c':
            // The standard library takes the character after \c as itself.
            if (m_nAt >= m_Pattern.size())
                return Refuse("\\c at the end");
            m_Out += Literal(static_cast<unsigned char>(m_Pattern[m_nAt++]));
            return true;
        case 'x':
        case 'u':
        {
            const size_t digits = c == 'x' ? 2 : 4;
            if (m_nAt + digits > m_Pattern.size())
                return Refuse("incomplete \\x or \\u escape");
            unsigned value = 0;
            for (size_t i = 0; i < digits; ++i)
            {
                const char digit = m_Pattern[m_nAt + i];
                if (!IsHexDigit(digit))
                    return Refuse("incomplete \\x or \\u escape");
                value = value * 16 + unsigned(IsDigit(digit) ? digit - '0' : (digit | 0x20) - 'a' + 10);
            }
            m_nAt += digits;
            if (value > 0xFF)
                return Refuse("\\u escape beyond one byte");
            m_Out += Literal(static_cast<unsigned char>(value));
            return true;
        }
        default:
            break;
        }
        if (IsDigit(c))
        {
            // A back-reference, of as many digits as follow, to a group opened and closed before.
            if (m_bInClass)
                return Refuse("back-reference in a class");
            size_t group = size_t(c - '0');
            while (m_nAt < m_Pattern.size() && IsDigit(m_Pattern[m_nAt]))
            {
                group = group * 10 + size_t(m_Pattern[m_nAt++] - '0');
                if (group > m_nGroups)
                    break;
            }
            if (group > m_nGroups)
                return Refuse("back-reference to a group that does not exist yet");
            for (const COpenGroup& open : m_OpenGroups)
                if (open.nNumber == group)
                    return Refuse("back-reference to a group that is still open");
            m_Out += "\\g{" + std::to_string(group) + "}";
            return true;
        }
        // Any other escaped character is that character.
        m_Out += Literal(static_cast<unsigned char>(c));
        return true;
    }

    bool Element()
    {
        const char c = m_Pattern[m_nAt];
        switch (c)
        {
        case '\\':
            return Escape();
        case '(':
        {
            COpenGroup group{0, m_Out.size(), false};
            if (m_nAt + 1 < m_Pattern.size() && m_Pattern[m_nAt + 1] == '?')
            {
                const char kind = m_nAt + 2 < m_Pattern.size() ? m_Pattern[m_nAt + 2] : '\0';
                if (kind != ':' && kind != '=' && kind != '!')
                    return Refuse("(? other than (?: (?= and (?!");
                group.bAssertion = kind != ':';
                m_bLookAhead = m_bLookAhead || kind == '=';
                m_Out.append(m_Pattern, m_nAt, 3);
                m_nAt += 3;
            }
            else
            {
                group.nNumber = ++m_nGroups;
                m_Out += '(';
                ++m_nAt;
            }
            m_OpenGroups.push_back(group);
            m_eLast = LAST_NOTHING;
            return true;
        }
        case ')':
            if (m_OpenGroups.empty())
                return Refuse("unmatched )");
            m_Out += ')';
            ++m_nAt;
            // A group is an atom, a look-ahead an assertion.
            m_eLast = m_OpenGroups.back().bAssertion ? LAST_NOTHING : LAST_ATOM;
            m_nAtomOutAt = m_OpenGroups.back().nOutAt;
            m_OpenGroups.pop_back();
            return true;
        case '[':
            Atom();
            m_bInClass = true;
            m_Out += '[';
            ++m_nAt;
            if (m_nAt < m_Pattern.size() && m_Pattern[m_nAt] == '^')
            {
                m_Out += '^';
                ++m_nAt;
            }
            m_nClassOutAt = m_Out.size();
            return true;
        case '{':
            return Braces();
        case '*':
        case '+':
        case '?':
            ++m_nAt;
            return Repeat(std::string(1, c));
        case '|':
        case '^':
        case '$':
            m_eLast = LAST_NOTHING;
            m_Out += c;
            ++m_nAt;
            return true;
        default:
            Atom();
            m_Out += c;
            ++m_nAt;
            return true;
        }
    }

    // "?" right after a repeat makes it lazy; any other repeat after a repeat repeats the
    // repeated atom, which is then put in a group of its own.
    bool Repeat(const std::string& repeat)
    {
        if (m_eLast == LAST_NOTHING)
            return Refuse("nothing to repeat");
        if (m_eLast == LAST_REPEAT && repeat == "?")
        {
            m_Out += '?';
            m_eLast = LAST_LAZY_REPEAT;
            return true;
        }
        if (m_eLast != LAST_ATOM)
        {
            m_Out.insert(m_nAtomOutAt, "(?:");
            m_Out += ')';
        }
        m_Out += repeat;
        m_eLast = LAST_REPEAT;
        return true;
    }

    // "{n}", "{n,}" or "{n,m}"; any other brace is refused, as the standard library does.
    bool Braces()
    {
        size_t at = m_nAt + 1;
        const size_t first = at;
        while (at < m_Pattern.size() && IsDigit(m_Pattern[at]))
            ++at;
        if (at == first)
            return Refuse("a brace that is no repeat");
        if (at < m_Pattern.size() && m_Pattern[at] == ',')
            for (++at; at < m_Pattern.size() && IsDigit(m_Pattern[at]);)
                ++at;
        if (at >= m_Pattern.size() || m_Pattern[at] != '}')
            return Refuse("a brace that is no repeat");
        const std::string repeat = m_Pattern.substr(m_nAt, at + 1 - m_nAt);
        m_nAt = at + 1;
        return Repeat(repeat);
    }

    bool ClassElement()
    {
        const char c = m_Pattern[m_nAt];
        switch (c)
        {
        case ']':
            // Also at the start: ECMAScript's "[]" matches nothing and "[^]" anything.
            // PCRE2_ALLOW_EMPTY_CLASS reads "[^]" so, but makes "[]" a (*FAIL) that drops a
            // repeat after it ("[]?a" would not match "a"): "[]" is written as a class of no byte.
            m_bInClass = false;
            ++m_nAt;
            if (m_Out.size() == m_nClassOutAt && m_Out.back() == '[')
                m_Out += "^\\x{00}-\\x{ff}";
            m_Out += ']';
            return true;
        case '\\':
            return Escape();
        case '[':
        {
            const char kind = m_nAt + 1 < m_Pattern.size() ? m_Pattern[m_nAt + 1] : '\0';
            if (kind != ':' && kind != '.' && kind != '=')
            {
                m_Out += Literal('[');
                ++m_nAt;
                return true;
            }
            const char close[] = {kind, ']', '\0'};
            const size_t end = m_Pattern.find(close, m_nAt + 2);
            if (end == std::string::npos)
                return Refuse("unterminated name in a class");
            if (kind == ':')
            {
                m_Out.append(m_Pattern, m_nAt, end + 2 - m_nAt);
                m_nAt = end + 2;
                return true;
            }
            // One letter: itself, or for an equivalence class both its cases.
            const char named = m_Pattern[m_nAt + 2];
            const bool lower = named >= 'a' && named <= 'z', upper = named >= 'A' && named <= 'Z';
            if (end != m_nAt + 3 || !(lower || upper))
                return Refuse("collating name other than one letter");
            m_Out += named;
            if (kind == '=')
                m_Out += lower ? char(named - 'a' + 'A') : char(named - 'A' + 'a');
            m_nAt = end + 2;
            return true;
        }
        default:
            // PCRE2 reads "[." "[:" and "[=" at a class's start as a POSIX element ("[.a.]",
            // "[:a-c:]"), ECMAScript as characters of the class.
            if (m_Out.size() == m_nClassOutAt && (c == '.' || c == ':' || c == '='))
                m_Out += Literal(static_cast<unsigned char>(c));
            else
                m_Out += c;
            ++m_nAt;
            return true;
        }
    }

    const std::string& m_Pattern;
    std::string m_Out;
    std::string m_Reason;
    size_t m_nAt = 0;
    bool m_bInClass = false;
    size_t m_nClassOutAt = 0; // where the open class's first element goes in the output
    bool m_bLookAhead = false;
    ELast m_eLast = LAST_NOTHING;
    size_t m_nAtomOutAt = 0;
    size_t m_nGroups = 0;
    std::vector<COpenGroup> m_OpenGroups;
};

pcre2_compile_context* CompileContext()
{
    // Made once, only read afterwards. "." stops at CR and LF, as in ECMAScript.
    static pcre2_compile_context* const s_pContext = [] {
        pcre2_compile_context* pContext = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(pContext, PCRE2_NEWLINE_ANYCRLF);
        return pContext;
    }();
    return s_pContext;
}

// The memory of one match, which PCRE2 takes through its allocator: the contexts and the match
// data from a block on the match's stack, anything that does not fit (the backtracking frames,
// the groups of a pattern with very many) from the heap.
class CMatchMemory
{
public:
    CMatchMemory() = default;
    CMatchMemory(const CMatchMemory&) = delete;
    CMatchMemory& operator=(const CMatchMemory&) = delete;

    static void* Allocate(size_t size, void* pMemory)
    {
        CMatchMemory& memory = *static_cast<CMatchMemory*>(pMemory);
        const size_t rounded = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                               alignof(std::max_align_t);
        if (rounded > sizeof memory.m_Block - memory.m_nUsed)
            return std::malloc(size);
        void* pAllocated = memory.m_Block + memory.m_nUsed;
        memory.m_nUsed += rounded;
        return pAllocated;
    }

    static void Free(void* pAllocated, void* pMemory)
    {
        const CMatchMemory& memory = *static_cast<const CMatchMemory*>(pMemory);
        const uintptr_t at = reinterpret_cast<uintptr_t>(pAllocated);
        const uintptr_t block = reinterpret_cast<uintptr_t>(memory.m_Block);
        if (at < block || at >= block + sizeof memory.m_Block)
            std::free(pAllocated);
    }

private:
    alignas(std::max_align_t) unsigned char m_Block[1024];
    size_t m_nUsed = 0;
};

pcre2_code* Compile(const std::string& text, uint32_t options, std::string& reason)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* pCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error, &offset,
                                      CompileContext());
    if (!pCode)
        reason = ErrorText(error);
    return pCode;
}

// The bytes of a compiled pattern beyond those of a pattern compiled from nothing (PCRE2's
// header): what the matcher may walk between two backtracking points.
size_t CodeBytes(const pcre2_code* pCode)
{
    const auto size = [](const pcre2_code* pSized) {
        size_t bytes = 0;
        pcre2_pattern_info(pSized, PCRE2_INFO_SIZE, &bytes);
        return bytes;
    };
    static const size_t s_nEmpty = [&size] {
        std::string reason;
        pcre2_code* pEmpty = Compile("", 0, reason);
        const size_t bytes = pEmpty ? size(pEmpty) : 0;
        pcre2_code_free(pEmpty);
        return bytes;
    }();
    const size_t bytes = size(pCode);
    return bytes > s_nEmpty ? bytes - s_nEmpty : 0;
}

uint32_t MatchLimit(size_t codeBytes, size_t subjectLength)
{
    return static_cast<uint32_t>(MATCH_WORK_LIMIT / (CODE_BYTE_COST * codeBytes + subjectLength + STEP_COST));
}
}

CPattern::CPattern(const std::string& pattern, bool ignoreCase, const char* user)
    : m_strPattern(pattern), m_strUser(user ? user : "")
{
    if (pattern.size() > MAX_PATTERN_LENGTH)
    {
        LogBadPattern(pattern, m_strUser, "longer than 1024 characters");
        return;
    }
    CTranslation translation(pattern);
    std::string translated;
    std::string reason;
    if (!translation.Run(translated, reason))
    {
        LogBadPattern(pattern, m_strUser, reason);
        return;
    }
    // ECMAScript: "$" only at the very end. A back-reference to a group that took no part fails,
    // as it did in the standard library. PCRE2 10.42 may take a pattern's first character from a
    // look-ahead and then look for the last character it requires only after that one, so that
    // "(?=b)x*b" would not match "b": a pattern with a look-ahead goes without those shortcuts.
    uint32_t options = PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS;
    if (ignoreCase)
        options |= PCRE2_CASELESS;
    if (translation.HasLookAhead())
        options |= PCRE2_NO_START_OPTIMIZE;
    pcre2_code* pWhole = Compile(translated, options, reason);
    // The search starts at the subject's start; "\K" makes the match begin after the run.
    pcre2_code* pSearch = pWhole ? Compile("(?s:.*?)\\K(?:" + translated + ")", options, reason) : nullptr;
    if (!pSearch)
    {
        pcre2_code_free(pWhole);
        LogBadPattern(pattern, m_strUser, reason);
        return;
    }
    auto pCompiled = std::make_shared<const CCompiled>(pWhole, CodeBytes(pWhole), pSearch, CodeBytes(pSearch));
    // The search's form is the larger one.
    if (pCompiled->m_nSearchBytes > MAX_COMPILED_BYTES)
    {
        LogBadPattern(pattern, m_strUser, "too large to match in bounded time");
        return;
    }
    m_pCompiled = std::move(pCompiled);
}

bool CPattern::Match(const std::string& subject, bool whole, CMatch* pMatch) const
{
    if (!m_pCompiled || subject.size() > MAX_SUBJECT_LENGTH || m_pCompiled->m_bGaveUp)
        return false;
    pcre2_code* const pCode = whole ? m_pCompiled->m_pWhole : m_pCompiled->m_pSearch;
    CMatchMemory memory;
    const std::unique_ptr<pcre2_general_context, void (*)(pcre2_general_context*)> general(
        pcre2_general_context_create(&CMatchMemory::Allocate, &CMatchMemory::Free, &memory),
        &pcre2_general_context_free);
    const std::unique_ptr<pcre2_match_context, void (*)(pcre2_match_context*)> context(
        pcre2_match_context_create(general.get()), &pcre2_match_context_free);
    const std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
        pcre2_match_data_create_from_pattern(pCode, general.get()), &pcre2_match_data_free);
    if (!general || !context || !data)
        return false;
    pcre2_match_context* const pContext = context.get();
    pcre2_set_match_limit(pContext,
                          MatchLimit(whole ? m_pCompiled->m_nWholeBytes : m_pCompiled->m_nSearchBytes, subject.size()));
    pcre2_set_depth_limit(pContext, DEPTH_LIMIT);
    pcre2_set_heap_limit(pContext, HEAP_LIMIT_KIB);
    // Both forms are matched from the subject's start only: the search's own run finds the
    // leftmost match.
    const int result = pcre2_match(pCode, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                   whole ? PCRE2_ANCHORED | PCRE2_ENDANCHORED : PCRE2_ANCHORED, data.get(), pContext);
    if (result == PCRE2_ERROR_NOMATCH)
        return false;
    if (result < 0)
    {
        m_pCompiled->m_bGaveUp = true;
        char line[600];
        std::snprintf(line, sizeof line, "Error: %s: regular expression \"%.200s\" gave up on \"%.200s\" (%.100s)\n",
                      m_strUser.c_str(), m_strPattern.c_str(), subject.c_str(), ErrorText(result).c_str());
        LogOncePerPattern(m_strPattern, line);
        return false;
    }
    if (pMatch)
    {
        const PCRE2_SIZE* const pOffsets = pcre2_get_ovector_pointer(data.get());
        uint32_t groups = 0;
        pcre2_pattern_info(pCode, PCRE2_INFO_CAPTURECOUNT, &groups);
        std::vector<std::string> texts(groups + 1);
        std::vector<bool> matched(groups + 1, false);
        // Groups past the result count took no part in the match.
        for (uint32_t i = 0; i <= groups && int(i) < result; ++i)
            if (pOffsets[2 * i] != PCRE2_UNSET)
            {
                texts[i] = subject.substr(pOffsets[2 * i], pOffsets[2 * i + 1] - pOffsets[2 * i]);
                matched[i] = true;
            }
        pMatch->m_Groups = std::move(texts);
        pMatch->m_Matched = std::move(matched);
    }
    return true;
}

bool MatchWhole(const CPattern& pattern, const std::string& subject, CMatch* pMatch)
{
    return pattern.Match(subject, true, pMatch);
}

bool Search(const CPattern& pattern, const std::string& subject, CMatch* pMatch)
{
    return pattern.Match(subject, false, pMatch);
}
}
