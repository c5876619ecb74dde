// The tuning control: variables by dotted name, change handlers and the editor cursor.
#include <Engine/Utils/TuningControl.h>

#include <Engine/Utils/RegexMatch.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <set>

// Members are initialised in the order of their declaration in the class, not in the order of this
// list. That matters to any helper whose constructor would read m_Root and not just keep its
// address.
TuningControl::TuningControl()
    : m_pLoader(new CStructLoader(&m_Root, 2)),
      m_pNameSplitter(new CNameSplitter(&m_Root)),
      m_pFilter(new CVisibleFilter(&m_Root)),
      m_Root(true)
{
}

TuningControl::~TuningControl() = default;

const std::vector<std::string>& TuningControl::CNameSplitter::Split(const std::string& name)
{
    // The result lives in m_Parts and is overwritten by the next Split, so a caller that needs it
    // longer has to copy it. "Light.Sun.X" gives three parts; two dots in a row give an empty part
    // between them.
    boost::algorithm::split(m_Parts, name, boost::algorithm::is_any_of("."));
    return m_Parts;
}

// ---------------------------------------------------------------------------------------------
// Variables

TuningControl::CLeaf* TuningControl::FindOrCreateLeaf(const std::string& name, bool asVector)
{
    const std::vector<std::string>& parts = m_pNameSplitter->Split(name);
    if (CLeaf* pLeaf = FindLeafByPath(m_Root, parts))
        return pLeaf;
    // A missing variable starts with a single value of 0. asVector only matters here, at creation,
    // and does not change a variable that already exists.
    CLeafDescription description;
    description.m_IsVector = asVector;
    return &CreateOrUpdateLeaf(m_Root, parts, description, std::vector<float>(1, 0.0f));
}

bool TuningControl::Exists(const std::string& name)
{
    return FindLeafByPath(m_Root, m_pNameSplitter->Split(name)) != nullptr;
}

// The common way to a variable's first value, and more than a read: it creates a missing variable,
// enables a disabled one and marks the value as used. Exists is the lookup without these effects.
TuningControl::CValue& TuningControl::LookUpFirstValue(const std::string& name)
{
    CLeaf* pLeaf = FindOrCreateLeaf(name);
    pLeaf->m_Description.m_Disabled = false;
    CValue& value = pLeaf->m_Values.front();
    value.m_Used = true;
    return value;
}

float* TuningControl::GetValue(const std::string& name)
{
    // Points into the variable's own value list, so the caller sees later edits through it. The
    // pointer ends with that list, or when the list moves its storage.
    return &LookUpFirstValue(name).m_Value;
}

TuningControl::CValue* TuningControl::GetValueRecord(const std::string& name, float defaultValue)
{
    // Asked before the lookup, because the lookup creates the variable and the answer would then
    // be true every time. The default counts only for a new variable: if X already holds 50,
    // asking with a default of 200 gives 50.
    const bool existed = Exists(name);
    CValue& value = LookUpFirstValue(name);
    // The recorded default stays 0, so a variable made here counts as modified.
    if (!existed)
        value.m_Value = defaultValue;
    return &value;
}

float* TuningControl::GetVariable(const std::string& name, float defaultValue)
{
    return &GetValueRecord(name, defaultValue)->m_Value;
}

std::vector<float> TuningControl::GetValues(const std::string& name)
{
    // Returns a copy, unlike GetValue, so later edits do not show in it. A variable created here
    // gives a list with one 0.
    CLeaf* pLeaf = FindOrCreateLeaf(name, true);
    std::vector<float> numbers;
    pLeaf->GetAllValues(numbers);
    return numbers;
}

// ---------------------------------------------------------------------------------------------
// Change handlers

namespace
{
template <class RecordT, size_t... I>
void CallWithValues(TuningControl& control, const RecordT& record,
                    float (*lookUp)(TuningControl&, const std::string&), std::index_sequence<I...>)
{
    // Values in the order of the names, looked up before the call.
    const float values[] = {lookUp(control, record.m_Names[I])...};
    record.m_Handler(values[I]...);
}

template <class HandlerT, int N>
void Call(TuningControl& control, const TuningControl::CHandlerRecord<HandlerT, N>& record,
          float (*lookUp)(TuningControl&, const std::string&))
{
    CallWithValues(control, record, lookUp, std::make_index_sequence<N>());
}

template <class MapT>
void CallAll(TuningControl& control, MapT& handlers, float (*lookUp)(TuningControl&, const std::string&))
{
    // The loop steps on from the entry just called, so a handler must not remove that entry while
    // it runs.
    for (auto& entry : handlers)
        Call(control, entry.second, lookUp);
}

template <class MapT>
void CallAllUnder(TuningControl& control, MapT& handlers, const std::string& name,
                  float (*lookUp)(TuningControl&, const std::string&))
{
    const auto range = handlers.equal_range(name);
    for (auto entry = range.first; entry != range.second; ++entry)
        Call(control, entry->second, lookUp);
}

// Stores a copy of the record under each of its names, so a change to any one of them finds the
// handler. It then makes sure that the variables exist and calls the handler once, not once per
// name.
template <class MapT, class RecordT, int N>
void Register(TuningControl& control, MapT& handlers, const RecordT& record,
              float (*lookUp)(TuningControl&, const std::string&))
{
    for (int i = 0; i < N; ++i)
        handlers.emplace(record.m_Names[i], record);
    for (int i = 0; i < N; ++i)
        lookUp(control, record.m_Names[i]);
    Call(control, record, lookUp);
}

template <class MapT>
void RemoveMatching(MapT& handlers, const RegexMatch::CPattern& expression)
{
    for (auto entry = handlers.begin(); entry != handlers.end();)
    {
        // Erasing invalidates the iterator, so the walk goes on from the one that erase returns.
        if (RegexMatch::MatchWhole(expression, entry->first))
            entry = handlers.erase(entry);
        else
            ++entry;
    }
}
}

// The one lookup every handler call makes: created when missing, enabled, first value used.
static float LookUpForHandler(TuningControl& control, const std::string& name)
{
    return *control.GetValue(name);
}

void TuningControl::RegisterChangeHandler(const std::string& name, const Handler1& handler)
{
    // The handler is stored and then called at once with the current value, so the caller needs no
    // separate first read. For a variable that did not exist this value is 0.
    m_Handlers1.emplace(name, handler);
    const float value = LookUpFirstValue(name).m_Value;
    handler(value);
}

void TuningControl::RegisterChangeHandler2(const std::string& name1, const std::string& name2,
                                           const Handler2& handler)
{
    CHandlerRecord<Handler2, 2> record{handler, {name1, name2}};
    // The template arguments are written out because the count appears in none of the function's
    // parameters and cannot be deduced.
    Register<decltype(m_Handlers2), decltype(record), 2>(*this, m_Handlers2, record, &LookUpForHandler);
}

void TuningControl::RegisterChangeHandler3(const std::string& name1, const std::string& name2,
                                           const std::string& name3, const Handler3& handler)
{
    CHandlerRecord<Handler3, 3> record{handler, {name1, name2, name3}};
    Register<decltype(m_Handlers3), decltype(record), 3>(*this, m_Handlers3, record, &LookUpForHandler);
}

void TuningControl::RegisterChangeHandler4(const std::string& name1, const std::string& name2,
                                           const std::string& name3, const std::string& name4,
                                           const Handler4& handler)
{
    CHandlerRecord<Handler4, 4> record{handler, {name1, name2, name3, name4}};
    Register<decltype(m_Handlers4), decltype(record), 4>(*this, m_Handlers4, record, &LookUpForHandler);
}

void TuningControl::RegisterChangeHandler5(const std::string& name1, const std::string& name2,
                                           const std::string& name3, const std::string& name4,
                                           const std::string& name5, const Handler5& handler)
{
    CHandlerRecord<Handler5, 5> record{handler, {name1, name2, name3, name4, name5}};
    Register<decltype(m_Handlers5), decltype(record), 5>(*this, m_Handlers5, record, &LookUpForHandler);
}

// Calls the handlers with the current values, first those over one name and then those over two to
// five. The owner is not told, as nothing has changed.
void TuningControl::NotifyAll()
{
    // A handler over k names has k entries and is therefore called k times.
    for (auto& entry : m_Handlers1)
        entry.second(LookUpFirstValue(entry.first).m_Value);
    CallAll(*this, m_Handlers2, &LookUpForHandler);
    CallAll(*this, m_Handlers3, &LookUpForHandler);
    CallAll(*this, m_Handlers4, &LookUpForHandler);
    CallAll(*this, m_Handlers5, &LookUpForHandler);
}

// Reports one changed variable. One-name handlers get the value passed in, but handlers over
// several names look their values up again, so the new value has to be stored in the variable
// before this call.
void TuningControl::NotifyValueChanged(float value, const std::string& name)
{
    // The owner hears of every change first; without one there is nobody to tell.
    if (m_pOwner != nullptr)
        m_pOwner->OnTuningChange(name, value);
    const auto range = m_Handlers1.equal_range(name);
    for (auto entry = range.first; entry != range.second; ++entry)
        entry->second(value);
    CallAllUnder(*this, m_Handlers2, name, &LookUpForHandler);
    CallAllUnder(*this, m_Handlers3, name, &LookUpForHandler);
    CallAllUnder(*this, m_Handlers4, name, &LookUpForHandler);
    CallAllUnder(*this, m_Handlers5, name, &LookUpForHandler);
}

// Like NotifyValueChanged, but with the values read from the variables and without telling the
// owner. AddHandlerRenameRule uses it once handlers have moved to a new name.
void TuningControl::NotifyHandlersOf(const std::string& name)
{
    const auto range = m_Handlers1.equal_range(name);
    for (auto entry = range.first; entry != range.second; ++entry)
        entry->second(LookUpFirstValue(name).m_Value);
    CallAllUnder(*this, m_Handlers2, name, &LookUpForHandler);
    CallAllUnder(*this, m_Handlers3, name, &LookUpForHandler);
    CallAllUnder(*this, m_Handlers4, name, &LookUpForHandler);
    CallAllUnder(*this, m_Handlers5, name, &LookUpForHandler);
}

// Returns the new name from the first rule that matches the whole name; later rules are not tried.
// An empty result means that nothing is to be renamed. With the pattern "Old\.(.*)" and the
// replacement "New.\1", "Old.Speed" becomes "New.Speed".
std::string TuningControl::ApplyHandlerRenameRules(const std::string& name) const
{
    for (const CRenameRule& rule : m_RenameRules)
    {
        RegexMatch::CMatch match;
        if (!RegexMatch::MatchWhole(rule.m_Expression, name, &match))
            continue;
        // "&" is the whole match, a backslash and a digit that group (nothing when there is no
        // such group), a backslash and any other character that character.
        std::string result;
        const std::string& replacement = rule.m_Replacement;
        for (size_t i = 0; i < replacement.size(); ++i)
        {
            const char c = replacement[i];
            if (c == '&')
                result += match.str(0);
            else if (c == '\\' && i + 1 < replacement.size())
            {
                const char next = replacement[++i];
                if (next >= '0' && next <= '9')
                {
                    const size_t group = static_cast<size_t>(next - '0');
                    if (group < match.size())
                        result += match.str(group);
                }
                else
                    result += next;
            }
            else
                result += c;
        }
        return result;
    }
    return std::string();
}

// Adds a rule and moves the one-name handlers registered so far to their new names. The rules are
// applied in the order they were added, so an older rule that matches a name takes precedence over
// the new one. Handlers over several names keep their entries.
void TuningControl::AddHandlerRenameRule(const std::string& pattern, const std::string& replacement)
{
    m_RenameRules.push_back(CRenameRule{RegexMatch::CPattern(pattern, false, "TuningControl::AddHandlerRenameRule"), replacement});

    // The moves are collected first, since changing the map during the walk could bring moved
    // entries up again. A name with three handlers appears three times: the first move takes all
    // of them, and the other two find nothing left.
    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> newNames;
    for (const auto& entry : m_Handlers1)
    {
        const std::string newName = ApplyHandlerRenameRules(entry.first);
        if (!newName.empty())
        {
            moves.emplace_back(entry.first, newName);
            newNames.insert(newName);
        }
    }

    for (const auto& move : moves)
    {
        // A rule that gives back the old name leaves its handlers where they are; copying them
        // onto themselves would never end.
        if (move.first != move.second)
        {
            const auto range = m_Handlers1.equal_range(move.first);
            // The handlers are copied out before any is inserted. A new name that sorts right
            // after the old one would land inside the range being walked, and the walk would then
            // run into its own additions.
            const std::vector<Handler1> handlers = [&] {
                std::vector<Handler1> copies;
                for (auto entry = range.first; entry != range.second; ++entry)
                    copies.push_back(entry->second);
                return copies;
            }();
            for (const Handler1& handler : handlers)
                m_Handlers1.emplace(move.second, handler);
            m_Handlers1.erase(move.first);
        }
        // Also reached when the name stays the same. The loop below enables the new names again,
        // so it has to come after all the disabling.
        FindOrCreateLeaf(move.first)->Disable();
    }

    for (const std::string& name : newNames)
    {
        // Creates or enables the variable, then its handlers hear its value. The old variable's
        // value is not carried over, so a newly created one reports 0. Being a set, newNames
        // triggers this once per name, however many handlers moved.
        LookUpFirstValue(name);
        NotifyHandlersOf(name);
    }
}

void TuningControl::RemoveHandlers(const std::string& pattern)
{
    // The pattern is tested against one entry's name at a time. A handler over several names loses
    // the entries that match and is still called through the remaining ones.
    const RegexMatch::CPattern expression(pattern, false, "TuningControl::RemoveHandlers");
    RemoveMatching(m_Handlers1, expression);
    RemoveMatching(m_Handlers2, expression);
    RemoveMatching(m_Handlers3, expression);
    RemoveMatching(m_Handlers4, expression);
    RemoveMatching(m_Handlers5, expression);
}

// ---------------------------------------------------------------------------------------------
// Editor cursor

void TuningControl::MoveCursor(int delta)
{
    // The old mark is removed first; otherwise the previous line would stay marked beside the new
    // one.
    m_Root.ClearCursor();
    const int lastLine = m_Root.GetLineCount() - 1;
    // The line may come in far below 0 (a path that is not shown); clamp before adding.
    long long line = static_cast<long long>(m_CursorLine) + delta;
    if (line >= lastLine)
        line = lastLine;
    if (line < 1)
        line = 0;
    m_CursorLine = static_cast<int>(line);

    const CEditorLine cursor = m_Root.GetLine(m_CursorLine, std::string());
    m_pCursorNode = cursor.m_pNode;
    m_CursorValueIndex = cursor.m_ValueIndex;
    m_CursorPath = cursor.m_Path;
    if (m_pCursorNode != nullptr)
    {
        // The mark is set on the node itself, and a leaf is also told which of its values the
        // cursor is on.
        m_pCursorNode->m_AtCursor = true;
        if (m_pCursorNode->IsLeaf())
            static_cast<CLeaf*>(m_pCursorNode)->SetCursorValue(m_CursorValueIndex);
    }
}

void TuningControl::SetCursorToPath(const std::vector<std::string>& parts, int valueIndex)
{
    if (!parts.empty())
    {
        // The groups above the target are opened first, because the line number depends on what is
        // shown. For Light, Sun, X this opens Light and Sun and leaves out the last part.
        m_Root.OpenPath(std::vector<std::string>(parts.begin(), parts.end() - 1));
        m_CursorLine = m_Root.GetPathLine(parts, valueIndex);
    }
    // A move by 0 brings the line into range and marks the node. With an empty path the cursor
    // keeps its line and is only refreshed.
    MoveCursor(0);
}
