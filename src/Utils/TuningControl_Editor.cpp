// The on-screen tuning editor: drawing of the line model, its keys, the cursor's value editing
// and the filter keys.
#include <Engine/Utils/TuningControl.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// These two switches are themselves values in the tuning tree, addressed by path, so the key
// handlers flip them by writing to the tree.
const char* const ENABLE_DRAW = "Tuning.EnableDraw";
const char* const ENABLE_BACKGROUND = "Tuning.EnableBackground";
const char* const ROOT_NAME = " --------";

// Virtual-key codes of the editor's keys.
const unsigned KEY_BACKSPACE = 0x08, KEY_TAB = 0x09, KEY_ENTER = 0x0D, KEY_DELETE = 0x2E;
// Letter and digit keys need no constants, because their virtual-key codes equal the characters
// 'A' to 'Z' and '0' to '9'.
const unsigned KEY_NUMPAD_PLUS = 0x6B, KEY_NUMPAD_MINUS = 0x6D, KEY_MINUS = 0xBD, KEY_PERIOD = 0xBE;
const unsigned KEY_F5 = 0x74, KEY_F6 = 0x75;

typedef TuningControl::Colour Colour;
typedef TuningControl::CDrawSettings CDrawSettings;
typedef TuningControl::IEditorText IEditorText;

// Kept as a float so that a fractional height is cut only after multiplying by the row: height 15
// at scale 1.5 gives 22.5, and row 2 starts 45 below the origin, not 44.
float RowHeight(IEditorText& text, const CDrawSettings& settings)
{
    return static_cast<float>(text.GetLineHeight()) * settings.m_fFontScale;
}

int LineX(const CDrawSettings& settings, int depth)
{
    return static_cast<int>(static_cast<float>(settings.m_nTabShift * depth) + settings.m_Position[0]);
}

// The row is relative to the cursor, not to the tree. Row 0 sits at m_Position[1] and rows above
// it are negative, so the cursor's line stays in place and the tree scrolls around it.
int LineY(IEditorText& text, const CDrawSettings& settings, int row)
{
    return static_cast<int>(static_cast<float>(row) * RowHeight(text, settings) + settings.m_Position[1]);
}

// The span counts rows on either side of the cursor: a span of 10 admits rows -10 to 10, which is
// 21 rows.
bool RowVisible(const CDrawSettings& settings, int row)
{
    return std::abs(row) <= settings.m_nVisibleLineSpan;
}

// Pieces of one line, each starting where the previous one's width ended.
class CLineWriter
{
public:
    // Both arguments are held by reference and must outlive the writer.
    CLineWriter(IEditorText& text, const CDrawSettings& settings, int x, int y)
        : m_Text(text), m_Settings(settings), m_nX(x), m_nY(y), m_nWidth(0)
    {
    }

    void Add(const std::string& piece, const Colour& colour)
    {
        // The width returned by AddText moves the pen: at x 100, a first piece 30 wide puts the
        // next one at 130.
        m_nWidth += m_Text.AddText(piece, static_cast<float>(m_nX + m_nWidth), static_cast<float>(m_nY), colour,
                                   m_Settings.m_fFontScale);
    }
    // Accounts for text that another writer has already put on this line, so that later pieces and
    // the box take it in.
    void Skip(int width) { m_nWidth += width; }
    int GetEnd() const { return m_nX + m_nWidth; }
    int GetWidth() const { return m_nWidth; }

    // The box behind the line so far, when the background is on.
    void Background()
    {
        if (!m_Settings.m_bBackgroundEnabled)
            return;
        const float dx = m_Settings.m_BackgroundDisplacement[0];
        const float dy = m_Settings.m_BackgroundDisplacement[1];
        const float y = static_cast<float>(m_nY);
        // The right edge comes from the width gathered so far, so this has to follow the last
        // piece. With x 10, width 100 and dx 2 the box runs from 8 to 112.
        m_Text.DrawRect(static_cast<int>(static_cast<float>(m_nX) - dx), static_cast<int>(y - dy),
                        static_cast<int>(static_cast<float>(GetEnd()) + dx),
                        static_cast<int>(y + RowHeight(m_Text, m_Settings) + dy), m_Settings.m_BackgroundColour);
    }

private:
    IEditorText& m_Text;
    const CDrawSettings& m_Settings;
    int m_nX, m_nY, m_nWidth;
};

std::string NumberText(const TuningControl::CLeafDescription& description, float number)
{
    // A temporary value of the leaf without labels: the leaf's kind decides the format.
    TuningControl::CLeafDescription copy = description;
    // The value is given the address of the copy, so the copy is declared first and is destroyed
    // last.
    const TuningControl::CValue value(number, &copy, false);
    return value.GetText();
}

// The cast is unchecked and relies on IsLeaf. Null and branches both give null, so callers need a
// single test.
TuningControl::CLeaf* AsLeaf(TuningControl::CNode* pNode)
{
    return pNode && pNode->IsLeaf() ? static_cast<TuningControl::CLeaf*>(pNode) : nullptr;
}

std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    // Splitting an empty string would give one empty name; the test makes an empty path an empty
    // list instead. "a.b.c" gives three names.
    if (!path.empty())
        boost::algorithm::split(parts, path, boost::algorithm::is_any_of("."));
    return parts;
}
}

// ---------------------------------------------------------------------------------------------
// Drawing

Colour GetLineColour(const Colour& base, const CDrawSettings& settings, bool highlighted)
{
    // A line away from the cursor keeps its base colour, alpha included.
    if (!highlighted)
        return base;
    Colour colour;
    // The highlight is added per channel and capped at full intensity: 0.5 plus 0.3 gives 0.8,
    // while 0.9 plus 0.3 gives 1.0. Alpha is not summed but set to opaque below.
    for (int i = 0; i < 3; ++i)
        colour[i] = std::min(base[i] + settings.m_ActiveAddColour[i], 1.0f);
    colour[3] = 1.0f;
    return colour;
}

// Draws prefix and name with their own box. The returned width lets a leaf go on writing on the
// same row through Skip.
int DrawNodeLine(IEditorText& text, const CDrawSettings& settings, int line, int depth, const std::string& name,
                 const std::string& prefix, const Colour& colour, int cursorLine)
{
    CLineWriter writer(text, settings, LineX(settings, depth), LineY(text, settings, line - cursorLine));
    writer.Add(prefix, colour);
    writer.Add(name, colour);
    writer.Background();
    return writer.GetWidth();
}

void TuningControl::CBranch::Draw(IEditorText& text, const CDrawSettings& settings, int line, int depth,
                                  const std::string& name, int cursorLine, bool details) const
{
    // An inactive branch hides its whole subtree, since the children are reached only from here.
    if (!IsActive())
        return;
    const bool opened = IsOpened();
    // Only the branch's own row is skipped when it is out of range. The walk goes on, because its
    // children may lie within the visible rows.
    if (RowVisible(settings, line - cursorLine))
        DrawNodeLine(text, settings, line, depth, name, opened ? "- " : "+ ",
                     GetLineColour(settings.m_BranchesColour, settings, m_AtCursor), cursorLine);
    if (!opened)
        return;
    int next = line + 1;
    for (const auto& child : m_Branches)
    {
        child.second.Draw(text, settings, next, depth + 1, child.first, cursorLine, details);
        next += child.second.GetLineCount();
    }
    for (const auto& child : m_Leaves)
    {
        child.second.Draw(text, settings, next, depth + 1, child.first, cursorLine, details);
        next += child.second.GetLineCount();
    }
}

int TuningControl::CLeaf::DrawDetails(IEditorText& text, const CDrawSettings& settings, const float* pPosition,
                                      const Colour& colour, bool expanded) const
{
    // A bool has no step or range worth showing; the zero width leaves the caller's line as it
    // was.
    if (m_Description.m_Kind == KIND_BOOL)
        return 0;
    CLineWriter writer(text, settings, static_cast<int>(pPosition[0]), static_cast<int>(pPosition[1]));
    writer.Add("(", colour);
    // The collapsed form is "(..)". The expanded one shows the step and, if either bound is set,
    // the range, with ".." for a missing side, as in "(0.1 [0 - ..])".
    if (!expanded)
    {
        writer.Add("..", colour);
    }
    else
    {
        // The step is stored as a power of ten: exponent -2 means 0.01. ChangeValue computes it
        // the same way, so the figure shown is the one applied.
        const float step = static_cast<float>(std::pow(10.0, m_Description.m_StepExponent));
        writer.Add(NumberText(m_Description, step), colour);
        if (m_Description.m_HasMin || m_Description.m_HasMax)
        {
            writer.Add(" [", colour);
            writer.Add(m_Description.m_HasMin ? NumberText(m_Description, m_Description.m_Min) : "..", colour);
            writer.Add(" - ", colour);
            writer.Add(m_Description.m_HasMax ? NumberText(m_Description, m_Description.m_Max) : "..", colour);
            writer.Add("]", colour);
        }
    }
    writer.Add(")", colour);
    return writer.GetWidth();
}

void TuningControl::CLeaf::Draw(IEditorText& text, const CDrawSettings& settings, int line, int depth,
                                const std::string& name, int cursorLine, bool details) const
{
    if (!IsActive())
        return;
    const int x = LineX(settings, depth);
    const int y = LineY(text, settings, line - cursorLine);
    const bool rowVisible = RowVisible(settings, line - cursorLine);

    // A plain leaf takes one row and its only value has cursor index 0. A vector has a header row
    // with index -1, followed, when open, by one row per value counted from 0.
    if (!m_Description.m_IsVector)
    {
        if (!rowVisible)
            return;
        const bool highlighted = m_AtCursor && m_CursorValue == 0;
        const Colour leafColour = GetLineColour(settings.m_LeavesColour, settings, highlighted);
        CLineWriter writer(text, settings, x, y);
        // DrawNodeLine starts its own writer at the same x, so its width is skipped here to place
        // " = " after the name.
        writer.Skip(DrawNodeLine(text, settings, line, depth, name, "", leafColour, cursorLine));
        writer.Add(" = ", leafColour);
        // Needs at least one value in the leaf.
        writer.Add(m_Values.front().GetText(), GetLineColour(settings.m_ValuesColour, settings, highlighted));
        writer.Add(" ", settings.m_LeavesColour);
        const float position[2] = {static_cast<float>(writer.GetEnd()), static_cast<float>(y)};
        // The details begin where this writer ended, and their width is then added back. They
        // expand only on the cursor's row, and only while details are switched on.
        writer.Skip(DrawDetails(text, settings, position, GetLineColour(settings.m_DetailsColour, settings, highlighted),
                                details && highlighted));
        // Called last so that the box also covers the value and the details.
        writer.Background();
        return;
    }

    const bool headerHighlighted = m_AtCursor && m_CursorValue == -1;
    // A header out of range does not end the drawing, because values further down may still be
    // visible.
    if (rowVisible)
    {
        const Colour leafColour = GetLineColour(settings.m_LeavesColour, settings, headerHighlighted);
        CLineWriter writer(text, settings, x, y);
        writer.Skip(DrawNodeLine(text, settings, line, depth, name, m_Opened ? "- " : "+ ", leafColour, cursorLine));
        writer.Add(" ", settings.m_LeavesColour);
        const float position[2] = {static_cast<float>(writer.GetEnd()), static_cast<float>(y)};
        writer.Skip(DrawDetails(text, settings, position,
                                GetLineColour(settings.m_DetailsColour, settings, headerHighlighted),
                                details && headerHighlighted));
        writer.Background();
    }
    if (!m_Opened)
        return;

    const int valueX = x + settings.m_nTabShift;
    int valueY = y;
    int index = 0;
    for (const CValue& value : m_Values)
    {
        // Advanced for hidden rows too; otherwise the first visible value would be drawn at the
        // place of a hidden one.
        valueY = static_cast<int>(static_cast<float>(valueY) + RowHeight(text, settings));
        // Value i stands on line + 1 + i, directly below the header, and this is the number
        // compared with the cursor's line.
        const int valueLine = line + 1 + index;
        if (RowVisible(settings, valueLine - cursorLine))
        {
            const bool highlighted = m_AtCursor && m_CursorValue == index;
            const Colour leafColour = GetLineColour(settings.m_LeavesColour, settings, highlighted);
            char number[16];
            std::snprintf(number, sizeof(number), "%i", index);
            CLineWriter writer(text, settings, valueX, valueY);
            writer.Add("[", leafColour);
            writer.Add(number, leafColour);
            writer.Add("] = ", leafColour);
            writer.Add(value.GetText(), GetLineColour(settings.m_ValuesColour, settings, highlighted));
            writer.Background();
        }
        // Counts hidden values as well, so the printed index and the comparison with m_CursorValue
        // match the position in m_Values.
        ++index;
    }
}

void TuningControl::DrawHeader(IEditorText& text, const CDrawSettings& settings)
{
    const int x = static_cast<int>(settings.m_Position[0]);
    // Two rows above the topmost visible one: with a span of 10 the tree reaches up to row -10 and
    // the header sits at row -12, leaving one row free between them.
    const int y = static_cast<int>(static_cast<float>(-2 - settings.m_nVisibleLineSpan) * RowHeight(text, settings) +
                                   settings.m_Position[1]);
    CLineWriter writer(text, settings, x, y);
    writer.Add(m_CursorPath, settings.m_PathColour);
    // The filter is shown in brackets after the path, and only when there is one.
    if (!m_pFilter->m_Text.empty())
        writer.Add(" (" + m_pFilter->m_Text + ")", settings.m_FilterColour);
    writer.Background();
}

void TuningControl::Draw(IEditorText& text, const CDrawSettings& settings)
{
    DrawHeader(text, settings);
    m_Root.Draw(text, settings, 0, 0, ROOT_NAME, m_CursorLine, m_ShowDetails);
}

void TuningControl::ReadOverlaySettings(CDrawSettings& settings, TuningControl& tree, const std::string& prefix)
{
    // With prefix "Tuning" and name "Path" this reads "Tuning.Colors.Path.r", ".g" and ".b". Alpha
    // is not read from the tree but fixed at opaque. The results are dereferenced at once, so
    // GetValue must yield a pointer for each of these paths.
    const auto colour = [&](Colour& target, const std::string& name) {
        target[0] = *tree.GetValue(prefix + ".Colors." + name + ".r");
        target[1] = *tree.GetValue(prefix + ".Colors." + name + ".g");
        target[2] = *tree.GetValue(prefix + ".Colors." + name + ".b");
        target[3] = 1.0f;
    };
    colour(settings.m_ActiveAddColour, "ActiveAdd");
    colour(settings.m_BranchesColour, "Branches");
    colour(settings.m_LeavesColour, "Leaves");
    colour(settings.m_ValuesColour, "Values");
    colour(settings.m_DetailsColour, "Details");
    colour(settings.m_BackgroundColour, "BackgroundColor");
    colour(settings.m_FilterColour, "Filter");
    colour(settings.m_PathColour, "Path");
    // The tree holds floats, so a switch counts as on for any value other than zero.
    settings.m_bBackgroundEnabled = *tree.GetValue(prefix + ".EnableBackground") != 0.0f;
    settings.m_BackgroundDisplacement[0] = *tree.GetValue(prefix + ".BackgroundDispl.x");
    settings.m_BackgroundDisplacement[1] = *tree.GetValue(prefix + ".BackgroundDispl.y");
    // Whole-number settings are cut toward zero: 20.7 becomes 20.
    settings.m_nTabShift = static_cast<int>(*tree.GetValue(prefix + ".TabShift"));
    settings.m_fFontScale = *tree.GetVariable(prefix + ".FontScale", 1.0f);
    settings.m_Position[0] = *tree.GetValue(prefix + ".Pos.x");
    settings.m_Position[1] = *tree.GetValue(prefix + ".Pos.y");
    settings.m_nVisibleLineSpan = static_cast<int>(*tree.GetValue(prefix + ".ShowedParametersDispl"));
}

// ---------------------------------------------------------------------------------------------
// Keys

void TuningControl::CLeaf::ChangeValue(int index, int direction)
{
    // Without a value at this index the leaf stays unchanged.
    CValue* pValue = GetValueAt(index);
    if (!pValue)
        return;
    const std::vector<CEnumLabel>& labels = m_Description.m_EnumLabels;
    // While the label is shown, a step moves to the neighbouring label and takes its value, and
    // the numeric step is not used.
    if (pValue->m_ShowLabel && !labels.empty())
    {
        const int count = static_cast<int>(labels.size());
        // The remainder of a negative number is negative in C++, hence the added count. With three
        // labels, going back from index 0 gives -1, then 2, so the list wraps at both ends.
        const int next = ((pValue->FindLabelIndex() + direction) % count + count) % count;
        pValue->m_Value = labels[next].m_Value;
    }
    else
    {
        const float step = static_cast<float>(std::pow(10.0, m_Description.m_StepExponent));
        pValue->m_Value += static_cast<float>(direction) * step;
    }
    // The bounds also apply to a value taken from a label. The maximum comes second, so it wins if
    // the two contradict each other.
    if (m_Description.m_HasMin)
        pValue->m_Value = std::max(m_Description.m_Min, pValue->m_Value);
    if (m_Description.m_HasMax)
        pValue->m_Value = std::min(m_Description.m_Max, pValue->m_Value);
    // Brings a bool back to exactly 0 or 1 after the arithmetic. With a step of 1 and no bounds,
    // stepping up from 1 gives 2 and then 1, and stepping down from 0 gives -1 and then 1.
    if (m_Description.m_Kind == KIND_BOOL)
        pValue->m_Value = std::fabs(pValue->m_Value) > 1e-10f ? 1.0f : 0.0f;
}

void TuningControl::SetAllOpened(bool opened)
{
    m_Root.SetOpenedAll(opened);
    // Opening or closing everything renumbers the lines, so the old line number would point at
    // some other node; the cursor starts again from the root.
    m_CursorLine = 0;
    MoveCursor(0);
}

// Editing a leaf enables it again. Listeners get the leaf's first value, whichever value of a
// vector was edited, so at least one must exist. The path is m_CursorPath, so call this before the
// cursor moves.
void TuningControl::NotifyCursorLeaf(CLeaf& leaf)
{
    leaf.m_Description.m_Disabled = false;
    NotifyValueChanged(leaf.m_Values.front().m_Value, m_CursorPath);
}

void TuningControl::OnKey(unsigned key)
{
    // The high bit tells whether the key is down at this moment; the mask drops the other bits.
    const bool controlDown = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool shiftDown = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    OnKey(key, controlDown, shiftDown);
}

// With Control held, letters, digits, "." and "-" (as "_") extend the filter text.
void TuningControl::OnFilterKey(unsigned key)
{
    char c = 0;
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        c = static_cast<char>(key);
    else if (key == KEY_PERIOD)
        c = '.';
    else if (key == KEY_MINUS)
        c = '_';
    // Keys that stand for no filter character leave the filter and the cursor alone.
    if (c == 0)
        return;
    m_pFilter->m_Text += c;
    m_pFilter->Apply();
    // A new filter can change which lines are shown, so the cursor is settled again with a zero
    // move.
    MoveCursor(0);
}

// Shift+Delete: the value under the cursor of an open vector, else the node is disabled.
void TuningControl::RemoveAtCursor()
{
    if (!m_pCursorNode)
        return;
    CLeaf* pLeaf = AsLeaf(m_pCursorNode);
    // On a vector's header the index is -1, so there the whole leaf is disabled rather than one
    // value removed.
    if (pLeaf && pLeaf->IsVector() && m_CursorValueIndex >= 0)
    {
        pLeaf->RemoveValue(m_CursorValueIndex);
        // Must precede MoveCursor, because the notification uses the path of the current cursor.
        NotifyCursorLeaf(*pLeaf);
    }
    else
    {
        m_pCursorNode->Disable();
    }
    MoveCursor(0);
}

void TuningControl::OnKey(unsigned key, bool controlDown, bool shiftDown)
{
    // Hidden, the editor answers only the key that shows it again.
    float& enableDraw = *GetValue(ENABLE_DRAW);
    // The switch is a reference into the tree, so a change made by OnDisplayKey takes effect on
    // the next key.
    if (enableDraw == 0.0f && key != 'X')
        return;
    // Tested before Shift, so with both held the key goes to the filter.
    if (controlDown)
    {
        OnFilterKey(key);
        return;
    }
    // Other keys are swallowed while Shift is down: Shift+A does not move the cursor.
    if (shiftDown)
    {
        if (key == KEY_DELETE)
            RemoveAtCursor();
        return;
    }
    // The handlers are tried in turn, and a key reaches the value editing only after both others
    // have returned false.
    if (!OnTreeKey(key) && !OnDisplayKey(key, enableDraw))
        OnValueKey(key);
}

// Backspace and Delete shorten and clear the filter, Tab opens and closes the node at the
// cursor, A and Q move the cursor, F5 and F6 open and close the whole tree. False for any other
// key.
bool TuningControl::OnTreeKey(unsigned key)
{
    switch (key)
    {
    case KEY_BACKSPACE:
        if (!m_pFilter->m_Text.empty())
        {
            m_pFilter->m_Text.pop_back();
            m_pFilter->Apply();
        }
        // Relaxing the filter can shift the lines, so the cursor is put back by path and value
        // index rather than by line number. This runs even when the filter was already empty.
        SetCursorToPath(SplitPath(m_CursorPath), m_CursorValueIndex);
        return true;
    case KEY_DELETE:
        m_pFilter->m_Text.clear();
        m_pFilter->Apply();
        SetCursorToPath(SplitPath(m_CursorPath), m_CursorValueIndex);
        return true;
    case KEY_TAB:
    {
        const CLeaf* pLeaf = AsLeaf(m_pCursorNode);
        // Branches and vector headers can be toggled. On a plain leaf or on a value inside a
        // vector Tab does nothing, yet still counts as handled.
        if (m_pCursorNode && (!pLeaf || (pLeaf->IsVector() && m_CursorValueIndex == -1)))
        {
            m_pCursorNode->SetOpened(!m_pCursorNode->IsOpened());
            MoveCursor(0);
        }
        return true;
    }
    case 'A':
        MoveCursor(+1);
        return true;
    case 'Q':
        MoveCursor(-1);
        return true;
    case KEY_F5:
    case KEY_F6:
        // F5 passes true and opens, F6 passes false and closes.
        SetAllOpened(key == KEY_F5);
        return true;
    default:
        return false;
    }
}

// I shows the details, X the editor, Z its background. False for any other key.
bool TuningControl::OnDisplayKey(unsigned key, float& enableDraw)
{
    switch (key)
    {
    case 'I':
        m_ShowDetails = !m_ShowDetails;
        return true;
    case 'X':
        // Any non-zero setting turns to 0, so 0.5 also counts as shown. Writing through the
        // reference changes the tree itself, and listeners are then told the new value.
        enableDraw = enableDraw == 0.0f ? 1.0f : 0.0f;
        NotifyValueChanged(enableDraw, ENABLE_DRAW);
        return true;
    case 'Z':
    {
        float& enableBackground = *GetValue(ENABLE_BACKGROUND);
        enableBackground = enableBackground == 0.0f ? 1.0f : 0.0f;
        return true;
    }
    default:
        return false;
    }
}

// The keys that edit the leaf at the cursor: typing and committing the value's text, stepping
// it (W, S) and its step (E, D), its label (N), and a new value of an open vector (numpad +).
void TuningControl::OnValueKey(unsigned key)
{
    CLeaf* pLeaf = AsLeaf(m_pCursorNode);
    // A non-null value implies a non-null leaf and an index of at least 0, so the cases below test
    // the value alone. On a vector's header it is null.
    CValue* pValue = pLeaf && m_CursorValueIndex >= 0 ? pLeaf->GetValueAt(m_CursorValueIndex) : nullptr;

    switch (key)
    {
    case KEY_ENTER:
        if (pValue)
        {
            pLeaf->m_Description.m_Disabled = false;
            // A leading number in the typed text becomes the value; text without one leaves the
            // value as it was. With text present, the text is then cleared and the label display
            // switched off. The notification follows in either case.
            pValue->CommitText();
            NotifyCursorLeaf(*pLeaf);
        }
        break;
    case KEY_NUMPAD_MINUS:
    case KEY_MINUS:
    case KEY_PERIOD:
        if (pValue)
        {
            pLeaf->m_Description.m_Disabled = false;
            pValue->AppendChar(key == KEY_PERIOD ? '.' : '-');
        }
        break;
    case KEY_NUMPAD_PLUS:
        // Works from the header as well as from a value, as only the vector has to be open. The
        // notification comes before the cursor moves on, since it uses the cursor's path.
        if (pLeaf && pLeaf->IsVector() && pLeaf->IsOpened())
        {
            pLeaf->InsertValue(m_CursorValueIndex);
            NotifyCursorLeaf(*pLeaf);
            MoveCursor(+1);
        }
        break;
    case 'E':
    case 'D':
        // The step belongs to the leaf as a whole, so it can also be changed from a vector's
        // header.
        if (pLeaf)
            pLeaf->AdjustStepExponent(key == 'E' ? +1 : -1);
        break;
    case 'W':
    case 'S':
        if (pValue)
        {
            pLeaf->ChangeValue(m_CursorValueIndex, key == 'W' ? +1 : -1);
            NotifyCursorLeaf(*pLeaf);
        }
        break;
    case 'N':
        if (pValue)
        {
            // The label can always be switched off, but switched on only when the leaf has labels
            // to show.
            pValue->m_ShowLabel = !pValue->m_ShowLabel && !pLeaf->m_Description.m_EnumLabels.empty();
            NotifyCursorLeaf(*pLeaf);
        }
        break;
    default:
        // Covers the digits of the main keyboard; the numeric pad's digits have other virtual-key
        // codes and do not match.
        if (key >= '0' && key <= '9' && pValue)
        {
            // Typing already enables the leaf, while the number itself is taken over only when
            // Enter calls CommitText.
            pLeaf->m_Description.m_Disabled = false;
            pValue->AppendChar(static_cast<char>(key));
        }
        break;
    }
}
