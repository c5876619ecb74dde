// The tuning tree: descriptions, values, branches and leaves.
#include <Engine/Utils/TuningControl.h>

#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <tuple>

namespace
{
std::string FormatNumber(const char* format, double x)
{
    // The longest text "%.10f" gives for a float is 51 characters: a sign, 39 digits, the point
    // and ten decimals.
    char text[512];
    std::snprintf(text, sizeof(text), format, x);
    return text;
}

std::string ToUpper(const std::string& text)
{
    std::string upper(text);
    // The cast to unsigned char is needed because toupper is undefined for negative arguments
    // other than EOF, which a signed char above 127 would become.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string ChildPath(const std::string& path, const std::string& name)
{
    // The root has the empty path, so its children get no leading dot: "" and "a" give "a", then
    // "a" and "b" give "a.b".
    return path.empty() ? name : path + "." + name;
}

// Half of 10^precision, the distance under which two numbers count as equal.
float Tolerance(const TuningControl::CLeafDescription& description)
{
    // Exponent -5 gives 0.000005 and exponent 0 gives 0.5. Callers compare with a strict "<", so
    // at exponent 0 the number 2.4 equals 2 but 2.5 does not.
    return 0.5f * std::pow(10.0f, static_cast<float>(description.m_PrecisionExponent));
}
}

// ---------------------------------------------------------------------------------------------
// CLeafDescription

void TuningControl::CLeafDescription::Reset()
{
    *this = CLeafDescription();
}

// Run by the leaf after each change of its description, so the exponents fit the kind before
// anything computes a step or a tolerance from them. Float descriptions pass through unchanged.
void TuningControl::CLeafDescription::NormaliseForKind()
{
    if (m_Kind == KIND_INT)
    {
        // An exponent of 0 is a step of 10^0 = 1, the smallest that changes a whole number.
        if (m_StepExponent < 0)
            m_StepExponent = 0;
        if (m_PrecisionExponent < 0)
            m_PrecisionExponent = 0;
    }
    else if (m_Kind == KIND_BOOL)
    {
        m_StepExponent = 0;
        m_PrecisionExponent = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// CValue

TuningControl::CValue::CValue(float number, CLeafDescription* pDescription, bool labelAllowed)
    : m_Default(number), m_Value(number), m_pDescription(pDescription), m_LabelAllowed(labelAllowed)
{
    // Needs m_Value and m_pDescription already set, which is why it stands in the body. With
    // labelAllowed false the description is not touched here.
    m_ShowLabel = labelAllowed && FindLabelIndex() != -1;
}

// Gives an existing record a newly loaded number. The number also becomes the default, so the
// value counts as unmodified afterwards. m_Used is kept, and the limits are not applied here.
void TuningControl::CValue::Reload(float number)
{
    m_Default = number;
    m_Value = number;
    m_LabelAllowed = true;
    m_EditText.clear();
    m_ShowLabel = FindLabelIndex() != -1;
}

// Limits first, then the reduction to 0 or 1 for booleans. With limits 0 and 10, 12 is stored as
// 10. m_Default stays as it was, so IsModified can notice the change.
void TuningControl::CValue::Set(float x)
{
    m_Value = x;
    if (m_pDescription->m_HasMin)
        m_Value = std::max(m_pDescription->m_Min, m_Value);
    // Applied after the minimum, so with m_Min > m_Max the maximum wins.
    if (m_pDescription->m_HasMax)
        m_Value = std::min(m_pDescription->m_Max, m_Value);
    // Comes after the limits so that the stored number is exactly 0 or 1, whatever they let
    // through: 0.3 becomes 1.
    if (m_pDescription->m_Kind == KIND_BOOL)
        m_Value = std::fabs(m_Value) > 1e-10f ? 1.0f : 0.0f;
}

// Brings the present value within the description's limits. Loading a number or replacing the
// description does not do this by itself.
void TuningControl::CValue::Clamp()
{
    Set(m_Value);
}

// Text being typed takes precedence over the label, and the label over the number, so the stored
// value stays hidden while m_EditText is not empty.
std::string TuningControl::CValue::GetText() const
{
    if (!m_EditText.empty())
        return m_EditText;
    if (m_ShowLabel)
    {
        // Looked up again on each call, because the value may have changed since m_ShowLabel was
        // set and may no longer match a label.
        const int index = FindLabelIndex();
        return index == -1 ? std::string("--Undefined--") : m_pDescription->m_EnumLabels[index].m_Label;
    }
    switch (m_pDescription->m_Kind)
    {
    case KIND_INT:
    {
        // Room enough for the longest int, "-2147483648", which is 11 characters and the
        // terminator.
        char text[16];
        std::snprintf(text, sizeof(text), "%i", GetInt());
        return text;
    }
    case KIND_BOOL:
        return std::fabs(m_Value) <= 1e-10f ? "false" : "true";
    case KIND_FLOAT:
        return GetNumberText();
    default:
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, 501u);
        return std::string();
    }
}

// Returns an index into m_EnumLabels, or -1 when no label is near enough. If several labels lie
// within the tolerance, the first in the list wins.
int TuningControl::CValue::FindLabelIndex() const
{
    const std::vector<CEnumLabel>& labels = m_pDescription->m_EnumLabels;
    const float tolerance = Tolerance(*m_pDescription);
    for (size_t i = 0; i < labels.size(); ++i)
    {
        if (std::fabs(labels[i].m_Value - m_Value) < tolerance)
            return static_cast<int>(i);
    }
    return -1;
}

bool TuningControl::CValue::IsEqual(float x) const
{
    return std::fabs(m_Value - x) < Tolerance(*m_pDescription);
}

bool TuningControl::CValue::IsModified() const
{
    // Uses a fixed threshold of about 0.00000012, not the description's precision as IsEqual does,
    // so a change too small for IsEqual to see can still count as modified.
    return std::fabs(m_Default - m_Value) > FLT_EPSILON;
}

bool TuningControl::CValue::GetBool() const
{
    return std::fabs(m_Value) > 1e-10f;
}

int TuningControl::CValue::GetInt() const
{
    // Truncation toward zero; numbers outside the int range (or NaN) would make the cast undefined.
    if (std::isnan(m_Value))
        return 0;
    // INT_MAX has no exact float, so the test uses 2^31, which has one. The next float below it is
    // 2147483520, which the cast can hold.
    if (m_Value >= 2147483648.0f)
        return INT_MAX;
    if (m_Value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(m_Value);
}

// The caller gets the address of the stored number itself, so writes through it bypass Set and its
// limits. Marking the record as used here also affects the "#" that WriteValues puts before unused
// variables.
float* TuningControl::CValue::GetValueAddress()
{
    m_Used = true;
    return &m_Value;
}

std::string TuningControl::CValue::GetNumberText() const
{
    return FormatNumber("%.10f", m_Value);
}

// Returns the state really reached: a request to show labels is refused when the description has
// none. A matching label is not required, so GetText may then give "--Undefined--".
bool TuningControl::CValue::SetShowLabel(bool on)
{
    m_ShowLabel = on && !m_pDescription->m_EnumLabels.empty();
    return m_ShowLabel;
}

void TuningControl::CValue::AppendChar(char c)
{
    m_EditText += c;
}

// ---------------------------------------------------------------------------------------------
// CNode

void TuningControl::CNode::SetOpened(bool opened)
{
    m_Opened = opened;
}

bool TuningControl::CNode::IsOpened() const
{
    return m_Opened;
}

// ---------------------------------------------------------------------------------------------
// CLeaf

int TuningControl::CLeaf::GetLineCount() const
{
    if (!IsActive())
        return 0;
    // An opened vector takes a heading line and one line per value, so three values make four
    // lines.
    if (m_Description.m_IsVector && m_Opened)
        return 1 + GetValueCount();
    return 1;
}

TuningControl::CEditorLine TuningControl::CLeaf::GetLine(int line, const std::string& path)
{
    CEditorLine result;
    result.m_pNode = this;
    result.m_ValueIndex = m_Description.m_IsVector ? line - 1 : 0;
    result.m_Path = path;
    return result;
}

void TuningControl::CLeaf::Set(const CLeafDescription& description, const std::vector<float>& givenNumbers)
{
    // A leaf is never left without a value.
    const std::vector<float>& numbers = givenNumbers.empty() ? std::vector<float>(1, 0.0f) : givenNumbers;
    // The description must be in place before the records are reloaded, since Reload searches its
    // labels and uses its precision.
    m_Description = description;
    m_Description.NormaliseForKind();

    // The records stay where they are: the first ones take the new numbers, surplus ones retire,
    // missing ones are added. Every record points at this leaf's own description.
    auto record = m_Values.begin();
    size_t i = 0;
    for (; i < numbers.size() && record != m_Values.end(); ++i, ++record)
    {
        record->m_pDescription = &m_Description;
        record->Reload(numbers[i]);
    }
    // Splicing moves the list nodes without destroying them, so addresses handed out by
    // GetValueAddress stay valid. With three records and two numbers, the third record is moved
    // here.
    m_RetiredValues.splice(m_RetiredValues.end(), m_Values, record, m_Values.end());
    // Carries on from where the first loop stopped: with two records and four numbers, i starts at
    // 2 and two records are added.
    for (; i < numbers.size(); ++i)
        m_Values.emplace_back(numbers[i], &m_Description, true);
}

// Changes the description only: the numbers, defaults and label display of the values stay as they
// are, even where the new limits would exclude a number.
void TuningControl::CLeaf::SetDescription(const CLeafDescription& description)
{
    m_Description = description;
    m_Description.NormaliseForKind();
    for (CValue& value : m_Values)
        value.m_pDescription = &m_Description;
}

void TuningControl::CLeaf::AdjustStepExponent(int delta)
{
    m_Description.m_StepExponent += delta;
    // Undoes a change the kind does not allow: lowering an integer's exponent from 0 to -1 brings
    // it back to 0.
    m_Description.NormaliseForKind();
}

// Adds a zero after the given value. Index -1, the heading line of a vector, puts it first. With
// three values, index 1 gives position 2, and index 7 is cut to position 3, the end.
void TuningControl::CLeaf::InsertValue(int index)
{
    int position = index + 1;
    if (position < 0)
        position = 0;
    if (position > GetValueCount())
        position = GetValueCount();
    auto where = m_Values.begin();
    std::advance(where, position);
    m_Values.emplace(where, 0.0f, &m_Description, true);
}

void TuningControl::CLeaf::RemoveValue(int index)
{
    // The last value cannot be removed, because GetFirstValue, GetValueAddress and WriteValues
    // take the front of the list without checking.
    if (GetValueCount() < 2 || index < 0 || index >= GetValueCount())
        return;
    auto where = m_Values.begin();
    std::advance(where, index);
    // The record is retired, not erased, so a pointer to its number remains usable, though the
    // number no longer belongs to the leaf's values.
    m_RetiredValues.splice(m_RetiredValues.end(), m_Values, where);
}

void TuningControl::CLeaf::SetShowLabel(int index, bool on)
{
    if (CValue* pValue = GetValueAt(index))
        pValue->SetShowLabel(on);
}

bool TuningControl::CLeaf::IsShowLabel(int index) const
{
    const CValue* pValue = GetValueAt(index);
    return pValue != nullptr && pValue->IsShowLabel();
}

bool TuningControl::CLeaf::IsModified() const
{
    // A leaf hidden by the filter counts as unmodified whatever its values are, and this carries
    // through to the tree-wide IsModified.
    if (!m_Visible)
        return false;
    for (const CValue& value : m_Values)
    {
        if (value.IsModified())
            return true;
    }
    return false;
}

TuningControl::CValue* TuningControl::CLeaf::GetValueAt(int index)
{
    return const_cast<CValue*>(static_cast<const CLeaf*>(this)->GetValueAt(index));
}

const TuningControl::CValue* TuningControl::CLeaf::GetValueAt(int index) const
{
    if (index < 0 || index >= GetValueCount())
        return nullptr;
    auto where = m_Values.begin();
    std::advance(where, index);
    return &*where;
}

// Asking for the values enables the leaf but does not mark them as used, so WriteValues still
// writes "#" until the first value's m_Used is set. GetFirstValue behaves the same way.
std::list<TuningControl::CValue>& TuningControl::CLeaf::GetValues()
{
    m_Description.m_Disabled = false;
    return m_Values;
}

TuningControl::CValue& TuningControl::CLeaf::GetFirstValue()
{
    m_Description.m_Disabled = false;
    return m_Values.front();
}

void TuningControl::CLeaf::GetAllValues(std::vector<float>& numbers)
{
    m_Description.m_Disabled = false;
    numbers.clear();
    for (CValue& value : m_Values)
    {
        value.m_Used = true;
        numbers.push_back(value.m_Value);
    }
}

float* TuningControl::CLeaf::GetValueAddress()
{
    m_Description.m_Disabled = false;
    return m_Values.front().GetValueAddress();
}

// ---------------------------------------------------------------------------------------------
// CBranch

void TuningControl::CBranch::SetOpened(bool opened)
{
    m_Opened = opened;
    // IsOpened also looks at the filter flags here and below, so without clearing them all a
    // branch opened by the filter could not be closed.
    m_OpenedByFilter = false;
    for (auto& child : m_Branches)
        child.second.ClearOpenedByFilter();
}

// A filter flag anywhere below opens this branch too, so a match deep in the tree can be seen. An
// ordinary m_Opened below does not.
bool TuningControl::CBranch::IsOpened() const
{
    if (m_Opened || m_OpenedByFilter)
        return true;
    for (const auto& child : m_Branches)
    {
        if (child.second.HasOpenedByFilter())
            return true;
    }
    return false;
}

// Counts the branch's own line, then branches, then leaves. GetLine and GetPathLine rely on the
// same order and counts, so the three must change together.
int TuningControl::CBranch::GetLineCount() const
{
    if (!IsActive())
        return 0;
    if (!IsOpened())
        return 1;
    int count = 1;
    for (const auto& child : m_Branches)
        count += child.second.GetLineCount();
    for (const auto& child : m_Leaves)
        count += child.second.GetLineCount();
    return count;
}

TuningControl::CEditorLine TuningControl::CBranch::GetLine(int line, const std::string& path)
{
    if (line == 0)
    {
        CEditorLine result;
        result.m_pNode = this;
        result.m_ValueIndex = -1;
        result.m_Path = path;
        return result;
    }
    int rest = line - 1;
    for (auto& child : m_Branches)
    {
        const int count = child.second.GetLineCount();
        if (rest < count)
            return child.second.GetLine(rest, ChildPath(path, child.first));
        rest -= count;
    }
    for (auto& child : m_Leaves)
    {
        const int count = child.second.GetLineCount();
        if (rest < count)
            return child.second.GetLine(rest, ChildPath(path, child.first));
        rest -= count;
    }
    return CEditorLine();
}

// Derived from the children and not stored, so enabling one leaf enables every branch above it. An
// empty branch other than the root counts as disabled.
bool TuningControl::CBranch::IsDisabled() const
{
    if (m_IsRoot)
        return false;
    for (const auto& child : m_Branches)
    {
        if (!child.second.IsDisabled())
            return false;
    }
    for (const auto& child : m_Leaves)
    {
        if (!child.second.IsDisabled())
            return false;
    }
    return true;
}

bool TuningControl::CBranch::IsActive() const
{
    if (m_IsRoot)
        return true;
    for (const auto& child : m_Branches)
    {
        if (child.second.IsActive())
            return true;
    }
    for (const auto& child : m_Leaves)
    {
        if (child.second.IsActive())
            return true;
    }
    // An empty branch ends up here and so takes no line in the editor.
    return false;
}

void TuningControl::CBranch::Disable()
{
    for (auto& child : m_Branches)
        child.second.Disable();
    for (auto& child : m_Leaves)
        child.second.Disable();
}

void TuningControl::CBranch::SetVisible(bool visible)
{
    for (auto& child : m_Branches)
        child.second.SetVisible(visible);
    for (auto& child : m_Leaves)
        child.second.SetVisible(visible);
}

TuningControl::CBranch* TuningControl::CBranch::FindBranch(const std::string& name)
{
    for (auto& child : m_Branches)
    {
        if (child.first == name)
            return &child.second;
    }
    return nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(const std::string& name)
{
    for (auto& child : m_Leaves)
    {
        if (child.first == name)
            return &child.second;
    }
    return nullptr;
}

// Does not check for an existing branch of that name. Call FindBranch first, as CreateOrUpdateLeaf
// does, because it would find only the first of two equal names.
TuningControl::CBranch& TuningControl::CBranch::AddBranch(const std::string& name)
{
    m_Branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    return m_Branches.back().second;
}

TuningControl::CLeaf& TuningControl::CBranch::AddLeaf(const std::string& name)
{
    // Builds the leaf in place from its name, without a temporary leaf. The address matters, as
    // the records point at their own leaf's m_Description.
    m_Leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    return m_Leaves.back().second;
}

// Leaves the root's own flag alone and, unlike SetOpened, does not clear the filter flags, so
// branches opened by the filter still report as open.
void TuningControl::CBranch::SetOpenedAll(bool opened)
{
    if (!m_IsRoot)
        m_Opened = opened;
    for (auto& child : m_Branches)
        child.second.SetOpenedAll(opened);
    for (auto& child : m_Leaves)
        child.second.SetOpened(opened);
}

void TuningControl::CBranch::ClearOpenedByFilter()
{
    m_OpenedByFilter = false;
    for (auto& child : m_Branches)
        child.second.ClearOpenedByFilter();
}

bool TuningControl::CBranch::HasOpenedByFilter() const
{
    if (m_OpenedByFilter)
        return true;
    for (const auto& child : m_Branches)
    {
        if (child.second.HasOpenedByFilter())
            return true;
    }
    return false;
}

// The words must be in upper case, as names are raised before the search. They are matched in
// order down the path, each branch using up at most one: with "CAM" and "FOV", branch "Camera"
// takes the first and its leaf "Fov" the second. Filter flags are only set here, so old ones must
// be cleared beforehand.
void TuningControl::CBranch::ApplyFilter(const std::vector<std::string>& words)
{
    // All words have been matched further up, so everything below is shown.
    if (words.empty())
    {
        SetVisible(true);
        return;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    for (auto& child : m_Branches)
    {
        if (ToUpper(child.first).find(words[0]) != std::string::npos)
        {
            child.second.ApplyFilter(rest);
            // The last word matched the child's name, so this branch opens to show the child; the
            // child itself is not opened for it.
            if (rest.empty())
                m_OpenedByFilter = true;
        }
        else
        {
            // Not this branch: the fragment may still name one further down.
            child.second.ApplyFilter(words);
        }
    }
    for (auto& child : m_Leaves)
    {
        // A leaf ends the path, so it can match only when a single word is left.
        const bool match = words.size() == 1 && ToUpper(child.first).find(words[0]) != std::string::npos;
        child.second.SetVisible(match);
        if (match)
            m_OpenedByFilter = true;
    }
}

void TuningControl::CBranch::OpenPath(const std::vector<std::string>& path)
{
    CBranch* pBranch = this;
    for (const std::string& part : path)
    {
        pBranch = pBranch->FindBranch(part);
        // Branches opened up to this point stay open. A path ending in a leaf's name stops here as
        // well.
        if (pBranch == nullptr)
            return;
        pBranch->SetOpened(true);
    }
}

int TuningControl::CBranch::GetPathLine(const std::vector<std::string>& path, int valueIndex) const
{
    if (path.empty())
        return 0;
    int sum = 0;
    for (const auto& child : m_Branches)
    {
        if (child.first == path[0])
        {
            if (!child.second.IsActive())
                return INT_MIN;
            const std::vector<std::string> rest(path.begin() + 1, path.end());
            // The inner line is relative to the child, whose own line is sum + 1. If a 4-line
            // branch comes before it and the leaf sought is its first line, inner is 1 and the
            // result is 1 + 4 + 1 = 6.
            const int inner = child.second.GetPathLine(rest, valueIndex);
            // INT_MIN marks "not shown"; keep it far below zero without overflowing.
            return inner == INT_MIN ? INT_MIN : inner + sum + 1;
        }
        sum += child.second.GetLineCount();
    }
    // More parts follow but no branch has this name, so the path leads nowhere.
    if (path.size() > 1)
        return INT_MIN;
    for (const auto& child : m_Leaves)
    {
        if (child.first == path[0])
        {
            if (!child.second.IsActive())
                return INT_MIN;
            // A vector's heading is at sum + 1 and its value 0 at sum + 2, so a valueIndex of -1
            // gives the heading.
            return child.second.IsVector() ? valueIndex + sum + 2 : sum + 1;
        }
        sum += child.second.GetLineCount();
    }
    // An unknown last name falls back to this branch's own line.
    return 0;
}

void TuningControl::CBranch::ClearCursor()
{
    m_AtCursor = false;
    for (auto& child : m_Branches)
        child.second.ClearCursor();
    for (auto& child : m_Leaves)
        child.second.m_AtCursor = false;
}

// ---------------------------------------------------------------------------------------------
// Walks by path

TuningControl::CLeaf* FindLeafByPath(TuningControl::CBranch& root, const std::vector<std::string>& path)
{
    if (path.empty())
        return nullptr;
    TuningControl::CBranch* pBranch = &root;
    for (size_t i = 0; i + 1 < path.size(); ++i)
    {
        pBranch = pBranch->FindBranch(path[i]);
        if (pBranch == nullptr)
            return nullptr;
    }
    return pBranch->FindLeaf(path.back());
}

// An empty path gives the root itself, whereas FindLeafByPath returns null for one.
TuningControl::CBranch* FindBranchByPath(TuningControl::CBranch& root, const std::vector<std::string>& path)
{
    TuningControl::CBranch* pBranch = &root;
    for (const std::string& part : path)
    {
        pBranch = pBranch->FindBranch(part);
        if (pBranch == nullptr)
            return nullptr;
    }
    return pBranch;
}

TuningControl::CLeaf& CreateOrUpdateLeaf(TuningControl::CBranch& root, const std::vector<std::string>& path,
                                         const TuningControl::CLeafDescription& description,
                                         const std::vector<float>& numbers)
{
    TuningControl::CBranch* pBranch = &root;
    // Guards against size() - 1 wrapping round for an empty path, which ends up as a leaf with an
    // empty name directly under the root.
    const size_t last = path.empty() ? 0 : path.size() - 1;
    for (size_t i = 0; i < last; ++i)
    {
        TuningControl::CBranch* pChild = pBranch->FindBranch(path[i]);
        pBranch = pChild != nullptr ? pChild : &pBranch->AddBranch(path[i]);
    }
    const std::string leafName = path.empty() ? std::string() : path.back();
    TuningControl::CLeaf* pLeaf = pBranch->FindLeaf(leafName);
    if (pLeaf == nullptr)
        pLeaf = &pBranch->AddLeaf(leafName);
    // An existing leaf is updated, not replaced, so its records and the addresses given out for
    // them survive a reload.
    pLeaf->Set(description, numbers);
    return *pLeaf;
}

// ---------------------------------------------------------------------------------------------
// Tree-wide

namespace
{
// Stops at the first modified leaf. Leaf IsModified does the visibility test, so nothing is
// checked for it here.
bool AnyVisibleLeafModified(const TuningControl::CBranch& branch)
{
    for (const auto& child : branch.m_Branches)
    {
        if (AnyVisibleLeafModified(child.second))
            return true;
    }
    for (const auto& child : branch.m_Leaves)
    {
        if (child.second.IsModified())
            return true;
    }
    return false;
}
}

bool TuningControl::IsModified() const
{
    return AnyVisibleLeafModified(m_Root);
}
