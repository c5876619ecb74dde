/*
 * Google Test cases for the TuningControl editor: they feed it tuning-text lines and key codes,
 * then compare the tree, the reported changes and the drawn text with expected values. A test
 * calls Load first, which parses the lines, opens the root and sets the editor's draw switch; it
 * then places the cursor, sends keys and looks up leaves. Draw renders into an emptied text sink
 * and returns one string per row. Expected positions follow from the sink's fixed font size and
 * the default settings, which put the cursor's line at y 240.
 */
#include <Engine/Utils/TuningControl.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef TuningControl::Colour Colour;

// A text sink with a fixed-pitch font: every character is 10 pixels wide at scale 1, the line 20
// pixels high. It keeps every piece and every rectangle in order.
class CRecordingText : public TuningControl::IEditorText
{
public:
    // One AddText call. A line of the editor consists of several pieces that share one y, such as
    // "+ ", "Vec", " ", "(", "..", ")".
    struct Piece
    {
        std::string text;
        float x, y;
        Colour colour;
        float scale;
    };
    // Holds the corners as they were passed, not a width and a height.
    struct Rect
    {
        int left, top, right, bottom;
        Colour colour;
    };

    // The returned width decides where the next piece on the line starts and how wide a background
    // box gets, so it has to agree with the fixed pitch: "Abc" at scale 1 gives 30.
    int AddText(const std::string& text, float x, float y, const Colour& colour, float scale) override
    {
        m_Pieces.push_back({text, x, y, colour, scale});
        return static_cast<int>(10.0f * scale * static_cast<float>(text.size()));
    }
    unsigned GetLineHeight() const override { return 20; }
    void DrawRect(int left, int top, int right, int bottom, const Colour& colour) override
    {
        m_Rects.push_back({left, top, right, bottom, colour});
    }

    // The pieces drawn at one y, in order, as one list.
    std::vector<std::string> PiecesAt(float y) const
    {
        // Exact comparison of floats works because the rows lie at whole numbers such as 240 - 20,
        // which a float holds exactly.
        std::vector<std::string> pieces;
        for (const Piece& piece : m_Pieces)
            if (piece.y == y)
                pieces.push_back(piece.text);
        return pieces;
    }
    // Returns the first match in drawing order. The header is drawn before the lines, so a name
    // that is also the cursor path is found in the header first; FindAt picks the tree line
    // instead. The pointer refers into m_Pieces and is valid only until the next Draw.
    const Piece* Find(const std::string& text) const
    {
        for (const Piece& piece : m_Pieces)
            if (piece.text == text)
                return &piece;
        return nullptr;
    }
    const Piece* FindAt(const std::string& text, float y) const
    {
        for (const Piece& piece : m_Pieces)
            if (piece.text == text && piece.y == y)
                return &piece;
        return nullptr;
    }
    // The rows drawn, top to bottom.
    std::vector<float> Rows() const
    {
        // Pieces are stored in drawing order, so the distinct y values are collected first and
        // then sorted. The header's row counts as well and, being the highest, comes first.
        std::vector<float> rows;
        for (const Piece& piece : m_Pieces)
            if (std::find(rows.begin(), rows.end(), piece.y) == rows.end())
                rows.push_back(piece.y);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::vector<Piece> m_Pieces;
    std::vector<Rect> m_Rects;
};

// Logs the changes the tree reports. Name and value are copied, so an entry keeps the value of its
// moment even when the variable changes again later.
class CRecordingOwner : public TuningControl::CChangeHandler
{
public:
    void OnTuningChange(const std::string& name, const float& value) override
    {
        m_Changes.push_back({name, value});
    }
    std::vector<std::pair<std::string, float>> m_Changes;
};

// A tree from tuning-text lines, with the root open, the editor shown and an owner.
class TuningEditorTest : public ::testing::Test
{
protected:
    // A line that fails to parse ends Load but not the calling test, because ASSERT_TRUE only
    // returns from the function it stands in. A second call parses into the same tree.
    void Load(const std::vector<std::string>& lines, bool enableDraw = true)
    {
        for (const std::string& line : lines)
            ASSERT_TRUE(m_Tree.GetLoader().ParseControlLine(line, 2)) << line;
        m_Tree.GetRoot().SetOpened(true);
        // The handler is attached after parsing, and the switch is then written straight through
        // the value pointer, which reports nothing. So after the first Load m_Changes is still
        // empty, and tests can count changes from zero. Asking for the switch also creates the
        // "Tuning" branch, which takes a line in the tree.
        m_Tree.SetChangeHandler(&m_Owner);
        *m_Tree.GetValue("Tuning.EnableDraw") = enableDraw ? 1.0f : 0.0f;
        m_Tree.MoveCursor(0);
    }
    // Splits the path at its dots, so "Gone.y" becomes "Gone" and "y"; the text after the last dot
    // is added behind the loop. The path must lead to an existing leaf, not to a branch.
    TuningControl::CLeaf& Leaf(const std::string& dotted)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t dot; (dot = dotted.find('.', start)) != std::string::npos; start = dot + 1)
            parts.push_back(dotted.substr(start, dot - start));
        parts.push_back(dotted.substr(start));
        TuningControl::CLeaf* leaf = FindLeafByPath(m_Tree.GetRoot(), parts);
        EXPECT_NE(nullptr, leaf) << dotted;
        return *leaf;
    }
    // The default index -1 means the node's own line, which for a vector is its header. An index
    // from 0 up picks an element line and needs the vector to be open.
    void CursorTo(const std::vector<std::string>& path, int valueIndex = -1)
    {
        m_Tree.SetCursorToPath(path, valueIndex);
    }
    // The codes are Windows virtual-key codes, in which letters and digits equal their upper-case
    // characters, so 'I' and 0x0D can stand in one list. The modifiers apply to the whole list; a
    // change of modifier needs another call.
    void Keys(const std::vector<unsigned>& keys, bool control = false, bool shift = false)
    {
        for (unsigned key : keys)
            m_Tree.OnKey(key, control, shift);
    }
    // Starts with a new sink so that pieces of an earlier drawing don't mix in, then joins the
    // pieces of each row. Element 0 of the result is the header, the tree lines follow from top to
    // bottom.
    std::vector<std::string> Draw()
    {
        m_Text = CRecordingText();
        m_Tree.Draw(m_Text, m_Settings);
        std::vector<std::string> lines;
        for (float row : m_Text.Rows())
        {
            std::string line;
            for (const std::string& piece : m_Text.PiecesAt(row))
                line += piece;
            lines.push_back(line);
        }
        return lines;
    }

    TuningControl m_Tree;
    CRecordingOwner m_Owner;
    CRecordingText m_Text;
    // Tests change these fields directly. The fixture does not fill them from the tree's "Tuning"
    // variables; ReadOverlaySettings does that and has its own test.
    TuningControl::CDrawSettings m_Settings;
};
}

// ---------------------------------------------------------------------------------------------
// Lines and drawing

TEST_F(TuningEditorTest, DrawsOnlyTheSpanAroundTheCursorAndTheHeaderAboveIt)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i)
        lines.push_back("V" + std::to_string(100 + i) + " 1 (int)");
    Load(lines);
    m_Tree.MoveCursor(20);
    ASSERT_EQ(20, m_Tree.GetCursorLine());
    m_Settings.m_nVisibleLineSpan = 7;
    Draw();
    // Line 1 is the branch "Tuning" of the editor's switch, line i > 1 shows the leaf V(98 + i):
    // lines 13 to 27 only, line 20 at the position.
    for (int line = 2; line <= 41; ++line)
    {
        const CRecordingText::Piece* piece = m_Text.FindAt("V" + std::to_string(98 + line),
                                                           static_cast<float>(240 + (line - 20) * 20));
        const bool inSpan = line >= 13 && line <= 27;
        ASSERT_EQ(inSpan, piece != nullptr) << line;
        if (piece)
        {
            EXPECT_EQ(10.0f + 15.0f, piece->x);   // depth 1
        }
    }
    EXPECT_EQ(15u + 1u, m_Text.Rows().size());
    EXPECT_EQ(nullptr, m_Text.Find("- "));   // the root's line 0 is 20 lines away
    // The header, two rows above the first row that can be drawn, holds the cursor path.
    EXPECT_EQ(240.0f - 9 * 20, m_Text.m_Pieces.front().y);
    EXPECT_EQ("V118", m_Text.m_Pieces.front().text);
    EXPECT_EQ(m_Settings.m_PathColour, m_Text.m_Pieces.front().colour);
}

TEST_F(TuningEditorTest, VectorLeafShowsItsHeaderAndOpenedItsValues)
{
    Load({"Vec[] 1; 2; 3", "Other 5"});
    TuningControl::CLeaf& vec = Leaf("Vec");
    EXPECT_EQ(1, vec.GetLineCount());
    CursorTo({"Other"});
    // Branches come before leaves: root, Tuning, Vec, Other.
    EXPECT_EQ((std::vector<std::string>{"Other", "-  --------", "+ Tuning", "+ Vec (..)",
                                        "Other = 5.0000000000 (1.0000000000)"}),
              Draw());
    EXPECT_EQ((std::vector<std::string>{"+ ", "Vec", " ", "(", "..", ")"}), m_Text.PiecesAt(240.0f - 20));

    vec.SetOpened(true);
    EXPECT_EQ(4, vec.GetLineCount());
    CursorTo({"Other"});
    EXPECT_EQ((std::vector<std::string>{"Other", "-  --------", "+ Tuning", "- Vec (..)", "[0] = 1.0000000000",
                                        "[1] = 2.0000000000", "[2] = 3.0000000000",
                                        "Other = 5.0000000000 (1.0000000000)"}),
              Draw());
    // Other is on the cursor row, so [2], [1], [0] and the header of Vec lie one, two, three and
    // four rows above it.
    EXPECT_EQ((std::vector<std::string>{"[", "1", "] = ", "2.0000000000"}), m_Text.PiecesAt(240.0f - 2 * 20));
    const CRecordingText::Piece* header = m_Text.FindAt("- ", 240.0f - 4 * 20);
    ASSERT_NE(nullptr, header);
    EXPECT_EQ(10.0f + 15.0f, header->x);
    EXPECT_EQ(10.0f + 15.0f + 15.0f, m_Text.FindAt("[", 240.0f - 3 * 20)->x);   // one tab shift further right
}

TEST_F(TuningEditorTest, DetailsOfTheHighlightedLineExpand)
{
    Load({"Fine 0.5 0.01 <0, >", "Both 3 <1, 9> (int)", "Flag 1 (bool)"});
    // A missing bound is shown as "..", an int prints without decimals, and a bool has no details
    // at all. The step 0.01 appears as 0.0099999998 because that is the nearest float to ten
    // decimals.
    struct Case
    {
        std::vector<std::string> path;
        bool details;
        std::vector<std::string> pieces;   // the line's details
    };
    const Case cases[] = {
        {{"Fine"}, true, {"(", "0.0099999998", " [", "0.0000000000", " - ", "..", "]", ")"}},
        {{"Fine"}, false, {"(", "..", ")"}},
        {{"Both"}, true, {"(", "1", " [", "1", " - ", "9", "]", ")"}},
        {{"Flag"}, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path[0]);
        CursorTo(c.path);
        if (m_Tree.IsShowingDetails() != c.details)
            Keys({'I'});
        Draw();
        std::vector<std::string> line = m_Text.PiecesAt(240.0f);
        // Guards the iterator begin() + 5 below, which would be out of range on a shorter line.
        ASSERT_GE(line.size(), 5u);
        EXPECT_EQ(c.path[0], line[1]);
        // empty prefix, name, " = ", value, " ", then the details.
        EXPECT_EQ(c.pieces, std::vector<std::string>(line.begin() + 5, line.end()));
    }
    // Only the highlighted line expands.
    CursorTo({"Both"});
    Draw();
    EXPECT_EQ((std::vector<std::string>{"", "Fine", " = ", "0.5000000000", " ", "(", "..", ")"}),
              m_Text.PiecesAt(240.0f - 20));
}

TEST_F(TuningEditorTest, HighlightAddsTheActiveColourUpToOne)
{
    TuningControl::CDrawSettings settings;
    settings.m_ActiveAddColour = {0.5f, 0.25f, 0.9f, 0.3f};
    const Colour base = {0.25f, 0.5f, 0.2f, 0.7f};
    EXPECT_EQ(base, GetLineColour(base, settings, false));
    // Each channel is added and cut off at 1: 0.25 + 0.5 = 0.75, while 0.2 + 0.9 = 1.1 becomes 1.
    EXPECT_EQ((Colour{0.75f, 0.75f, 1.0f, 1.0f}), GetLineColour(base, settings, true));

    Load({"A.x 1", "B 2"});
    CursorTo({"B"});
    Draw();
    // The header also shows "B" here, as the cursor path, so the lookup needs the row to reach the
    // leaf's own name.
    EXPECT_EQ(GetLineColour(m_Settings.m_LeavesColour, m_Settings, true), m_Text.FindAt("B", 240.0f)->colour);
    EXPECT_EQ(GetLineColour(m_Settings.m_ValuesColour, m_Settings, true), m_Text.Find("2.0000000000")->colour);
    // Only the name and the value are highlighted; the separators on the cursor line keep the
    // plain leaf colour.
    EXPECT_EQ(m_Settings.m_LeavesColour, m_Text.FindAt(" ", 240.0f)->colour);
    EXPECT_EQ(m_Settings.m_BranchesColour, m_Text.Find("A")->colour);
}

// Gone has no active leaf left once both are disabled, so the branch itself drops out of the line
// count and the drawing too.
TEST_F(TuningEditorTest, HiddenBranchesTakeNoLinesAndTheRootShowsItsState)
{
    Load({"Shown.x 1", "Gone.y 2", "Gone.z 3"});
    Leaf("Gone.y").Disable();
    Leaf("Gone.z").Disable();
    // root, Shown, Tuning (made by the editor switch)
    EXPECT_EQ(3, m_Tree.GetRoot().GetLineCount());
    EXPECT_EQ((std::vector<std::string>{"", "-  --------", "+ Shown", "+ Tuning"}), Draw());

    // A closed root counts just its own line. The header is still expected as an empty string,
    // because with the cursor on the root the path is empty but its piece is drawn all the same.
    m_Tree.GetRoot().SetOpened(false);
    m_Tree.MoveCursor(0);
    EXPECT_EQ(1, m_Tree.GetRoot().GetLineCount());
    EXPECT_EQ((std::vector<std::string>{"", "+  --------"}), Draw());
}

TEST_F(TuningEditorTest, BackgroundBoxesFollowTheSettings)
{
    Load({"Abc 1 (int)"});
    CursorTo({"Abc"});
    Draw();
    // "Abc" at (25, 240): the name's own box, then the whole line's ("Abc = 1 (1)").
    bool found = false;
    for (const CRecordingText::Rect& rect : m_Text.m_Rects)
    {
        EXPECT_EQ(m_Settings.m_BackgroundColour, rect.colour);
        // The line has 11 characters, hence 110 pixels, and the box reaches 3 pixels further on
        // each side and 5 above and below. The name's own box ends at 25 + 30 + 3 = 58, so this
        // right edge selects the line's box.
        if (rect.top == 235 && rect.right == 25 + 110 + 3)
        {
            found = true;
            EXPECT_EQ(22, rect.left);
            EXPECT_EQ(240 + 20 + 5, rect.bottom);
        }
    }
    EXPECT_TRUE(found);
    m_Settings.m_bBackgroundEnabled = false;
    Draw();
    EXPECT_TRUE(m_Text.m_Rects.empty());
}

TEST_F(TuningEditorTest, ReadsItsSettingsFromTheTuningVariables)
{
    Load({"Tuning.Colors.Leaves.r 0.25", "Tuning.Colors.Leaves.g 0.5", "Tuning.Colors.Leaves.b 0.75",
          "Tuning.EnableBackground 0 (bool)", "Tuning.TabShift 12.9", "Tuning.ShowedParametersDispl 3.7",
          "Tuning.Pos.x 11", "Tuning.Pos.y 250", "Tuning.BackgroundDispl.x 4"});
    TuningControl::CDrawSettings settings;
    TuningControl::ReadOverlaySettings(settings, m_Tree, "Tuning");
    // No alpha was given in the lines above, and it comes out as 1.
    EXPECT_EQ((Colour{0.25f, 0.5f, 0.75f, 1.0f}), settings.m_LeavesColour);
    EXPECT_EQ((Colour{0.0f, 0.0f, 0.0f, 1.0f}), settings.m_PathColour);   // missing: made with 0
    EXPECT_FALSE(settings.m_bBackgroundEnabled);
    // Fractions are cut off, not rounded: 12.9 gives 12 and 3.7 gives 3.
    EXPECT_EQ(12, settings.m_nTabShift);
    EXPECT_EQ(3, settings.m_nVisibleLineSpan);
    EXPECT_EQ(11.0f, settings.m_Position[0]);
    EXPECT_EQ(250.0f, settings.m_Position[1]);
    EXPECT_EQ(4.0f, settings.m_BackgroundDisplacement[0]);
    // Unlike a missing colour channel, a missing font scale is read as 1, and reading it creates
    // the variable.
    EXPECT_EQ(1.0f, settings.m_fFontScale);
    EXPECT_TRUE(m_Tree.Exists("Tuning.FontScale"));
}

TEST_F(TuningEditorTest, HeaderShowsTheFilter)
{
    Load({"Fog.Density 1", "Water.Level 2"});
    // With Control held, letters go into the filter instead of acting as commands.
    Keys({'F', 'O', 'G'}, true);
    Draw();
    const CRecordingText::Piece& path = m_Text.m_Pieces[0];
    const CRecordingText::Piece& filter = m_Text.m_Pieces[1];
    EXPECT_EQ(m_Settings.m_PathColour, path.colour);
    EXPECT_EQ(" (FOG)", filter.text);
    EXPECT_EQ(m_Settings.m_FilterColour, filter.colour);
    // The filter piece starts where the path ends, which shows that the width returned by AddText
    // is used.
    EXPECT_EQ(path.x + 10.0f * path.text.size(), filter.x);
}

// ---------------------------------------------------------------------------------------------
// Keys, cursor and filter

TEST_F(TuningEditorTest, HiddenEditorHearsOnlyX)
{
    Load({"A.x 1", "B 0.5 0.01", "V[] 1; 2"}, false);
    CursorTo({"B"});
    const int line = m_Tree.GetCursorLine();
    const unsigned keys[] = {0x08, 0x09, 0x0D, '1', 0x6D, 0xBD, 0xBE, 0x2E, 0x6B, 'A', 'Q', 'E', 'D',
                             'W', 'S', 'N', 'I', 'Z', 0x74, 0x75};
    // Each key is tried plain, with Control and with Shift, since the three take different ways
    // through the key handling: commands, filter input and deleting.
    for (unsigned key : keys)
    {
        Keys({key});
        Keys({key}, true);
        Keys({key}, false, true);
    }
    EXPECT_EQ(line, m_Tree.GetCursorLine());
    EXPECT_EQ(0.5f, Leaf("B").m_Values.front().m_Value);
    EXPECT_EQ(-2, Leaf("B").m_Description.m_StepExponent);
    EXPECT_TRUE(Leaf("B").m_Values.front().m_EditText.empty());
    EXPECT_TRUE(m_Tree.GetFilter().m_Text.empty());
    EXPECT_TRUE(m_Tree.IsShowingDetails());
    EXPECT_TRUE(m_Owner.m_Changes.empty());

    // X must work while the editor is hidden, or it could not be shown again. It reports each
    // switch to the owner, unlike the direct write in Load.
    Keys({'X'});
    EXPECT_EQ(1.0f, *m_Tree.GetValue("Tuning.EnableDraw"));
    ASSERT_EQ(1u, m_Owner.m_Changes.size());
    EXPECT_EQ("Tuning.EnableDraw", m_Owner.m_Changes[0].first);
    EXPECT_EQ(1.0f, m_Owner.m_Changes[0].second);
    Keys({'X'});
    EXPECT_EQ(0.0f, *m_Tree.GetValue("Tuning.EnableDraw"));
    EXPECT_EQ(0.0f, m_Owner.m_Changes.back().second);
}

TEST_F(TuningEditorTest, CursorStopsAtBothEnds)
{
    Load({"A 1", "B 2"});
    // root, Tuning, A, B
    Keys({'Q'});
    EXPECT_EQ(0, m_Tree.GetCursorLine());
    Keys({'A', 'A', 'A'});
    EXPECT_EQ(3, m_Tree.GetCursorLine());
    EXPECT_EQ("B", m_Tree.GetCursorPath());
    Keys({'A'});
    EXPECT_EQ(3, m_Tree.GetCursorLine());
    Keys({'Q'});
    EXPECT_EQ("A", m_Tree.GetCursorPath());
}

TEST_F(TuningEditorTest, TypedNumbersCommitWithEnter)
{
    Load({"Speed 1", "Capped 1 <0, 10>", "Other 7"});
    CursorTo({"Speed"});
    // Typed characters gather in an edit text that GetText shows, while the value stays 1 until
    // Enter commits it and reports a single change.
    Keys({'1', '2', 0xBE, '5'});
    EXPECT_EQ("12.5", Leaf("Speed").m_Values.front().GetText());
    EXPECT_EQ(1.0f, Leaf("Speed").m_Values.front().m_Value);
    Keys({0x0D});
    EXPECT_EQ(12.5f, Leaf("Speed").m_Values.front().m_Value);
    ASSERT_EQ(1u, m_Owner.m_Changes.size());
    EXPECT_EQ("Speed", m_Owner.m_Changes[0].first);
    EXPECT_EQ(12.5f, m_Owner.m_Changes[0].second);

    CursorTo({"Capped"});
    // Bounds apply on commit: -12 is raised to 0, and 12 below is lowered to 10.
    Keys({0x6D, '1', '2', 0x0D});
    EXPECT_EQ(0.0f, Leaf("Capped").m_Values.front().m_Value);
    Keys({'1', '2', 0x0D});
    EXPECT_EQ(10.0f, Leaf("Capped").m_Values.front().m_Value);

    // No number at the start: the value stays and the typing is gone.
    CursorTo({"Other"});
    Keys({0xBE, 0xBD, 0x0D});
    EXPECT_EQ(7.0f, Leaf("Other").m_Values.front().m_Value);
    EXPECT_EQ("7.0000000000", Leaf("Other").m_Values.front().GetText());

    // Typing on a branch line does nothing.
    Load({"Group.y 1"});
    CursorTo({"Group"});
    Keys({'3', 0x0D});
    EXPECT_EQ(1.0f, Leaf("Group.y").m_Values.front().m_Value);
}

// W adds one step and S subtracts one, and each press that changes a value is reported, hence
// three changes for W, S, S. The sums are compared with EXPECT_FLOAT_EQ because repeated steps of
// 0.01 round.
TEST_F(TuningEditorTest, StepKeysMoveByTheStepWithinTheBounds)
{
    Load({"Fine 0.5 0.01", "Capped 0.5 0.01 <, 0.505>", "Flag 0 (bool)"});
    CursorTo({"Fine"});
    Keys({'W'});
    EXPECT_FLOAT_EQ(0.51f, Leaf("Fine").m_Values.front().m_Value);
    Keys({'S', 'S'});
    EXPECT_FLOAT_EQ(0.49f, Leaf("Fine").m_Values.front().m_Value);
    EXPECT_EQ(3u, m_Owner.m_Changes.size());
    CursorTo({"Capped"});
    Keys({'W'});
    // 0.5 + 0.01 would be 0.51, so the result is the upper bound itself and can be compared
    // exactly.
    EXPECT_EQ(0.505f, Leaf("Capped").m_Values.front().m_Value);
    CursorTo({"Flag"});
    Keys({'W'});
    EXPECT_EQ(1.0f, Leaf("Flag").m_Values.front().m_Value);
    Keys({'W'});
    EXPECT_EQ(1.0f, Leaf("Flag").m_Values.front().m_Value);   // 2 becomes 1
}

TEST_F(TuningEditorTest, LabelsWrapAround)
{
    Load({"Ratio 1.33 {AR_4_3 = 1.33} {AR_5_4 = 1.25} {AR_16_9 = 1.78}", "Plain 1"});
    CursorTo({"Ratio"});
    TuningControl::CValue& value = Leaf("Ratio").m_Values.front();
    EXPECT_TRUE(value.m_ShowLabel);
    // With labels shown, S and W move between labels, not by the step. The order is not that of
    // the numbers: the next value below 1.33 is 1.25, yet S leads to AR_16_9.
    Keys({'S'});
    EXPECT_EQ("AR_16_9", value.GetText());
    Keys({'W', 'W'});
    EXPECT_EQ("AR_5_4", value.GetText());
    Keys({'N'});
    EXPECT_FALSE(value.m_ShowLabel);
    // Choosing a label also sets the number behind it, so switching to numbers shows the 1.25 of
    // AR_5_4.
    EXPECT_EQ("1.2500000000", value.GetText());
    Keys({'N'});
    EXPECT_TRUE(value.m_ShowLabel);
    // Without labels N never shows one.
    CursorTo({"Plain"});
    Keys({'N'});
    EXPECT_FALSE(Leaf("Plain").m_Values.front().m_ShowLabel);
}

// E raises the power of ten of the step and D lowers it. An int stops at exponent 0, a step of 1,
// however often D is pressed; a bool stays at 0; a float may go lower, here from -2 to -3.
TEST_F(TuningEditorTest, StepExponentKeysKeepTheKindsRules)
{
    Load({"Count 3 (int)", "Flag 0 (bool)", "Fine 1 0.01"});
    CursorTo({"Count"});
    Keys({'E'});
    EXPECT_EQ(1, Leaf("Count").m_Description.m_StepExponent);
    Keys({'D', 'D'});
    EXPECT_EQ(0, Leaf("Count").m_Description.m_StepExponent);
    CursorTo({"Flag"});
    Keys({'E'});
    EXPECT_EQ(0, Leaf("Flag").m_Description.m_StepExponent);
    CursorTo({"Fine"});
    Keys({'D'});
    EXPECT_EQ(-3, Leaf("Fine").m_Description.m_StepExponent);
}

TEST_F(TuningEditorTest, ShiftDeleteRemovesElementsOrHidesTheNode)
{
    Load({"One[] 4", "Three[] 1; 2; 3", "Scalar 1", "Group.a 1", "Group.b 2"});
    // Both vectors must be open, since a closed one has no element lines for the cursor to stand
    // on.
    Leaf("One").SetOpened(true);
    Leaf("Three").SetOpened(true);
    CursorTo({"One"}, 0);
    ASSERT_EQ(0, m_Tree.GetCursorValueIndex());
    // The only element of a vector is not removed, and the leaf is not hidden either.
    Keys({0x2E}, false, true);
    EXPECT_EQ(1, Leaf("One").GetValueCount());
    EXPECT_FALSE(Leaf("One").IsDisabled());

    CursorTo({"Three"}, 1);
    // Removing index 1 from 1; 2; 3 closes the gap, leaving 1; 3, and is reported under the
    // vector's name.
    Keys({0x2E}, false, true);
    ASSERT_EQ(2, Leaf("Three").GetValueCount());
    EXPECT_EQ(1.0f, Leaf("Three").GetValueAt(0)->m_Value);
    EXPECT_EQ(3.0f, Leaf("Three").GetValueAt(1)->m_Value);
    EXPECT_EQ("Three", m_Owner.m_Changes.back().first);

    CursorTo({"Scalar"});
    Keys({0x2E}, false, true);
    EXPECT_FALSE(Leaf("Scalar").IsActive());
    CursorTo({"Group"});
    // On a branch the command reaches every leaf below it.
    Keys({0x2E}, false, true);
    EXPECT_FALSE(Leaf("Group.a").IsActive());
    EXPECT_FALSE(Leaf("Group.b").IsActive());
    // Shift with any other key does nothing.
    CursorTo({"Three"}, 0);
    Keys({'A', 'W'}, false, true);
    EXPECT_EQ(1.0f, Leaf("Three").GetValueAt(0)->m_Value);
}

TEST_F(TuningEditorTest, NumpadPlusInsertsAfterTheCursor)
{
    Load({"List[] 5; 6"});
    CursorTo({"List"});
    Keys({0x6B});   // closed: nothing
    EXPECT_EQ(2, Leaf("List").GetValueCount());
    Keys({0x09});   // Tab opens the vector
    ASSERT_TRUE(Leaf("List").IsOpened());
    // From the header line the new element goes to index 0 and gets the value 0, giving 0; 5; 6.
    // The cursor moves onto it, so the next press inserts at index 1 and gives 0; 0; 5; 6.
    Keys({0x6B});
    ASSERT_EQ(3, Leaf("List").GetValueCount());
    EXPECT_EQ(0.0f, Leaf("List").GetValueAt(0)->m_Value);
    EXPECT_EQ(5.0f, Leaf("List").GetValueAt(1)->m_Value);
    EXPECT_EQ(0, m_Tree.GetCursorValueIndex());
    EXPECT_EQ(&Leaf("List"), m_Tree.GetCursorNode());
    Keys({0x6B});
    EXPECT_EQ(0.0f, Leaf("List").GetValueAt(1)->m_Value);
    EXPECT_EQ(1, m_Tree.GetCursorValueIndex());
}

TEST_F(TuningEditorTest, TabOpensBranchesAndVectorHeadersOnly)
{
    Load({"Group.a 1", "Scalar 2", "List[] 1; 2"});
    CursorTo({"Group"});
    Keys({0x09});
    EXPECT_TRUE(m_Tree.GetRoot().FindBranch("Group")->IsOpened());
    Keys({0x09});
    EXPECT_FALSE(m_Tree.GetRoot().FindBranch("Group")->IsOpened());
    CursorTo({"Scalar"});
    Keys({0x09});
    EXPECT_FALSE(Leaf("Scalar").IsOpened());
    Leaf("List").SetOpened(true);
    // On an element line Tab does nothing; only the header line opens or closes a vector.
    CursorTo({"List"}, 1);
    Keys({0x09});
    EXPECT_TRUE(Leaf("List").IsOpened());
    // F6 closes everything below the root and puts the cursor on line 0; F5 opens all.
    Keys({0x75});
    EXPECT_FALSE(Leaf("List").IsOpened());
    EXPECT_EQ(0, m_Tree.GetCursorLine());
    EXPECT_TRUE(m_Tree.GetRoot().IsOpened());
    Keys({0x74});
    EXPECT_TRUE(Leaf("List").IsOpened());
    EXPECT_TRUE(m_Tree.GetRoot().FindBranch("Group")->IsOpened());
}

TEST_F(TuningEditorTest, SwitchKeys)
{
    Load({"A 1"});
    Keys({'I'});
    EXPECT_FALSE(m_Tree.IsShowingDetails());
    Keys({'I'});
    EXPECT_TRUE(m_Tree.IsShowingDetails());
    Keys({'Z'});
    // No line set this variable, so the first press brings it to 1 and the second back to 0.
    EXPECT_EQ(1.0f, *m_Tree.GetValue("Tuning.EnableBackground"));
    Keys({'Z'});
    EXPECT_EQ(0.0f, *m_Tree.GetValue("Tuning.EnableBackground"));
    EXPECT_TRUE(m_Owner.m_Changes.empty());
}

TEST_F(TuningEditorTest, FilterNarrowsTheTreeAndBackspacesRestoreIt)
{
    Load({"Fog.Density 1", "Fog.Start 2", "Water.FogColor.r 1", "Water.Level 3", "Sky.Fogginess 1", "Sky.Sun 2",
          "Cam.FOV 1"});
    const int fullLines = m_Tree.GetRoot().GetLineCount();
    Keys({'F', 'O', 'G'}, true);
    EXPECT_EQ("FOG", m_Tree.GetFilter().m_Text);
    // A leaf matches when the text occurs anywhere in its path, in either case: Density matches
    // through its branch Fog, Fogginess through its own name.
    EXPECT_TRUE(Leaf("Fog.Density").IsActive());
    EXPECT_TRUE(Leaf("Water.FogColor.r").IsActive());
    EXPECT_TRUE(Leaf("Sky.Fogginess").IsActive());
    EXPECT_FALSE(Leaf("Sky.Sun").IsActive());
    EXPECT_FALSE(Leaf("Water.Level").IsActive());
    EXPECT_FALSE(Leaf("Cam.FOV").IsActive());
    // The branches leading to matches open by themselves.
    EXPECT_TRUE(m_Tree.GetRoot().FindBranch("Sky")->IsOpened());
    EXPECT_TRUE(m_Tree.GetRoot().FindBranch("Water")->IsOpened());
    CursorTo({"Sky", "Fogginess"});
    // Branches above a match are opened, but a branch that matches itself, such as Fog or
    // FogColor, stays closed.
    EXPECT_EQ((std::vector<std::string>{"Sky.Fogginess (FOG)", "-  --------", "+ Fog", "- Water", "+ FogColor",
                                        "- Sky", "Fogginess = 1.0000000000 (1.0000000000)"}),
              Draw());

    TuningControl::CNode* node = m_Tree.GetCursorNode();
    Keys({0x08, 0x08, 0x08});
    EXPECT_TRUE(m_Tree.GetFilter().m_Text.empty());
    EXPECT_TRUE(Leaf("Cam.FOV").IsActive());
    EXPECT_TRUE(Leaf("Sky.Sun").IsActive());
    // Emptying the filter brings lines back and shifts the numbering, so the cursor has to follow
    // its node and not its line number.
    EXPECT_EQ(node, m_Tree.GetCursorNode());
    EXPECT_EQ("Sky.Fogginess", m_Tree.GetCursorPath());
    // Branches opened by the filter may stay open afterwards, so there can be more lines than
    // before but not fewer.
    EXPECT_LE(fullLines, m_Tree.GetRoot().GetLineCount());

    // Dots and "-" as "_", a second dot disappears; Delete empties the filter.
    Keys({'S', 'K', 0xBE, 0xBE, 0xBD}, true);
    EXPECT_EQ("SK._", m_Tree.GetFilter().m_Text);
    // Delete and Backspace work on the filter without Control, unlike the letters.
    Keys({0x2E});
    EXPECT_TRUE(m_Tree.GetFilter().m_Text.empty());
    EXPECT_TRUE(Leaf("Water.Level").IsActive());
    // Control with a key that is no filter key changes nothing.
    Keys({0x0D, 0x6B, 0x74}, true);
    EXPECT_TRUE(m_Tree.GetFilter().m_Text.empty());
}

TEST_F(TuningEditorTest, KeyReadsTheModifierStatesItself)
{
    Load({"A 1", "B 2"});
    // No key is held on the test display: the plain key table applies.
    m_Tree.OnKey('A');
    EXPECT_EQ(1, m_Tree.GetCursorLine());
    EXPECT_TRUE(m_Tree.GetFilter().m_Text.empty());
}
