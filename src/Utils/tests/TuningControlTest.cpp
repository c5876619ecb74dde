/*
 * Exercises the tuning variables from text line to tree and back: the line grammar, values and
 * labels, the branch and leaf tree with its filter and cursor, the writer, saving with backups,
 * lookups by name, change handlers and the loading entry points. Text goes through the loader into
 * branches and leaves, which Dump turns into a compact string that tests compare whole, while a
 * log watch captures the messages of the same step. Lookups by name mark a value as used, and the
 * writer puts a disabled mark before unused variables, so tests read variables before they save
 * them.
 */
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/TuningControl.h>

#include "TestFiles.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The loader's messages in code page 1251, as the log holds them.
const std::string kScalarMessage =
    "\xce\xf8\xe8\xe1\xea\xe0 \xf4\xe0\xe9\xeb\xe0 \xed\xe0\xf1\xf2\xf0\xee\xe5\xea: \xed\xe5\xe2\xe5\xea\xf2\xee"
    "\xf0\xed\xfb\xe9 \xef\xe0\xf0\xe0\xec\xe5\xf2\xf0 \xf1\xee\xe4\xe5\xf0\xe6\xe8\xf2 \xe1\xee\xeb\xe5\xe5 \xee"
    "\xe4\xed\xee\xe3\xee \xe7\xed\xe0\xf7\xe5\xed\xe8\xff.\n";
// The prefixes stop where a message's variable part begins: the kind, the repeated name, or the
// position and text of a rejected line. kScalarMessage has no such part and carries its own line
// end, so {SCALAR} needs no "\n" in the tables.
const std::string kUnknownKindPrefix =
    "\xce\xf8\xe8\xe1\xea\xe0 \xf4\xe0\xe9\xeb\xe0 \xed\xe0\xf1\xf2\xf0\xee\xe5\xea: \xed\xe5\xe8\xe7\xe2\xe5\xf1"
    "\xf2\xed\xfb\xe9 \xf2\xe8\xef \xef\xe0\xf0\xe0\xec\xe5\xf2\xf0\xe0: ";
const std::string kDuplicatePrefix =
    "\xee\xf8\xe8\xe1\xea\xe0 \xf4\xe0\xe9\xeb\xe0 \xed\xe0\xf1\xf2\xf0\xee\xe5\xea: \xed\xe5\xf3\xed\xe8\xea\xe0"
    "\xeb\xfc\xed\xee\xe5 \xe8\xec\xff \xef\xe0\xf0\xe0\xec\xe5\xf2\xf0\xe0 ...";
const std::string kBadLinePrefix =
    "\xee\xf8\xe8\xe1\xea\xe0 \xee\xef\xe8\xf1\xe0\xed\xe8\xff \xef\xe0\xf0\xe0\xec\xe5\xf2\xf0\xe0 \xe2 \xf1\xf2"
    "\xf0\xee\xea\xe5 ";
const std::string kTrailingText = "Get : Error: Expected command or object tag";

// What the log received since a mark, without time stamps.
// Placeholders of the expected log texts in the tables: {SCALAR}, {KIND}, {DUP}, {GET}.
std::string Expand(const std::string& text)
{
    std::string result = text;
    const std::pair<std::string, std::string> tokens[] = {
        {"{SCALAR}", kScalarMessage}, {"{KIND}", kUnknownKindPrefix}, {"{DUP}", kDuplicatePrefix},
        {"{GET}", kTrailingText}};
    for (const auto& token : tokens)
    {
        // The search continues behind the inserted text, so a replacement is not searched for the
        // same token again and the loop ends even if it contained it.
        for (size_t at = result.find(token.first); at != std::string::npos; at = result.find(token.first, at))
        {
            result.replace(at, token.first.size(), token.second);
            at += token.second.size();
        }
    }
    return result;
}

// Six significant digits keep the expected texts short: 0.79f appears as 0.79 and the largest
// float as 3.40282e+38. Differences beyond the sixth digit are therefore invisible in a dump and
// need a direct comparison.
std::string Number(float x)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g", x);
    return text;
}

std::string ChildPath(const std::string& path, const std::string& name)
{
    // The root has an empty path, so names directly below it get no leading dot.
    return path.empty() ? name : path + "." + name;
}

// Fields are appended in a fixed order and left out at their defaults (step 0, precision -5, kind
// 0). The line "T.x 0.79 0.01 <0, 1> (-3)" thus becomes "T.x=0.79 s=-2 p=-3 min=0 max=1", where s
// and p are powers of ten.
void DumpLeaf(const TuningControl::CLeaf& leaf, const std::string& path, std::vector<std::string>& lines)
{
    const TuningControl::CLeafDescription& d = leaf.m_Description;
    std::string line = path + (d.m_IsVector ? "[]" : "") + "=";
    bool first = true;
    for (const TuningControl::CValue& value : leaf.m_Values)
    {
        line += (first ? "" : ";") + Number(value.m_Value);
        first = false;
    }
    if (d.m_StepExponent != 0)
        line += " s=" + std::to_string(d.m_StepExponent);
    if (d.m_PrecisionExponent != -5)
        line += " p=" + std::to_string(d.m_PrecisionExponent);
    if (d.m_HasMin)
        line += " min=" + Number(d.m_Min);
    if (d.m_HasMax)
        line += " max=" + Number(d.m_Max);
    if (d.m_Kind != 0)
        line += " k=" + std::to_string(d.m_Kind);
    if (d.m_Disabled)
        line += " D";
    for (const TuningControl::CEnumLabel& label : d.m_EnumLabels)
        line += " {" + label.m_Label + "=" + Number(label.m_Value) + "}";
    if (leaf.m_Opened)
        line += " O";
    lines.push_back(line);
}

void DumpBranch(const TuningControl::CBranch& branch, const std::string& path, std::vector<std::string>& lines)
{
    // The root gets no "%" line even when opened, because its path is empty. Sub-branches are
    // dumped before the leaves, and both in stored order, so the text also checks the order of
    // children.
    if (!path.empty() && branch.m_Opened)
        lines.push_back("%" + path);
    for (const auto& child : branch.m_Branches)
        DumpBranch(child.second, ChildPath(path, child.first), lines);
    for (const auto& child : branch.m_Leaves)
        DumpLeaf(child.second, ChildPath(path, child.first), lines);
}

// The tree as text: one line per leaf (path, values and every field that differs from the
// defaults) and "%path" for each opened branch, in tree order.
std::string Dump(TuningControl& control)
{
    // The dump does not show whether a value was read (m_Used) or whether the filter hides a leaf
    // (m_Visible); tests that care about these look at the fields themselves.
    std::vector<std::string> lines;
    DumpBranch(control.GetRoot(), std::string(), lines);
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

int CountLeaves(const TuningControl::CBranch& branch)
{
    int count = static_cast<int>(branch.m_Leaves.size());
    for (const auto& child : branch.m_Branches)
        count += CountLeaves(child.second);
    return count;
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ".") + part;
    return text;
}

// Lines go straight to the loader, so a rejected line does not stop the ones after it, and the
// steps that the loading functions add, such as opening the root or placing the cursor, do not
// happen.
std::vector<bool> ParseAll(TuningControl& control, const std::vector<std::string>& lines, int mode)
{
    std::vector<bool> results;
    for (const std::string& line : lines)
        results.push_back(control.GetLoader().ParseControlLine(line, mode));
    return results;
}

std::string ResultText(const std::vector<bool>& results)
{
    std::string text;
    for (const bool result : results)
        text += result ? 'T' : 'F';
    return text;
}

// ---------------------------------------------------------------------------------------------
// Grammar: every line form, element, white-space rule and action

struct GrammarCase
{
    std::vector<std::string> lines;
    // Decides what a line with the disabled mark "#" does: 0 accepts the line but makes no leaf, 1
    // loads the leaf as enabled, 2 loads it as disabled.
    int mode;
    const char* results;   // one T or F per line
    const char* tree;      // Dump after the lines
    const char* log;       // logged text without stamps ("#" per line), placeholders expanded
    const char* cursor;    // the loader's cursor path
};

class TuningGrammarTest : public ::testing::TestWithParam<GrammarCase> {};
}

TEST_P(TuningGrammarTest, ParsesLinesIntoTheTree)
{
    const GrammarCase& c = GetParam();
    TuningControl control;
    // The watch is made right before parsing, so the comparison covers the messages of these lines
    // and nothing earlier.
    const CLogWatch log;
    EXPECT_EQ(c.results, ResultText(ParseAll(control, c.lines, c.mode)));
    EXPECT_EQ(c.tree, Dump(control));
    EXPECT_EQ(Expand(c.log), log.Marked());
    // Parsing a cursor line only records its path in the loader; the control's own cursor has not
    // moved at this point.
    EXPECT_EQ(c.cursor, Join(control.GetLoader().m_CursorPath));
}

// Message columns count from 1 and a tab moves on to the next 4n + 1: in "\tA 1 x" the tab leads
// to column 5, A stands there, the 1 at 7, and the text left over begins at 8. Steps keep the
// whole part of their base-ten logarithm, cut towards zero: 0.5 (-0.30) gives 0, 0.05 (-1.30)
// gives -1 and 50 (1.70) gives 1; zero and negative steps give 0. Elements accepted before a
// failing one stay in the leaf.
INSTANTIATE_TEST_SUITE_P(LineForms, TuningGrammarTest, ::testing::Values(
    // Empty lines and lines that begin with a line end are accepted untouched.
    GrammarCase{{""}, 2, "T", "", "", ""},
    GrammarCase{{"\r"}, 2, "T", "", "", ""},
    GrammarCase{{"\rA.b 1"}, 2, "T", "", "", ""},
    GrammarCase{{"\nA.b 1"}, 2, "T", "", "", ""},
    // White space alone, a name alone, a name without a number: no form matches.
    GrammarCase{{" \t  "}, 2, "F", "", "", ""},
    GrammarCase{{"A"}, 2, "F", "", "", ""},
    GrammarCase{{"A.b"}, 2, "F", "", "", ""},
    GrammarCase{{"A.b x"}, 2, "F", "", "", ""},
    GrammarCase{{"A.b ,5"}, 2, "F", "", "", ""},
    GrammarCase{{"*A.b 1"}, 2, "F", "", "", ""},
    // Leaf lines; blanks and tabs may stand between all elements, also around dots.
    GrammarCase{{"A.b 1"}, 2, "T", "A.b=1", "", ""},
    GrammarCase{{"  A . b\t1  \r"}, 2, "T", "A.b=1", "", ""},
    GrammarCase{{"A.b 1\r\n"}, 2, "T", "A.b=1", "", ""},
    GrammarCase{{"Fog.Controller.Points.45.B 0.5"}, 2, "T", "Fog.Controller.Points.45.B=0.5", "", ""},
    GrammarCase{{"Omni01.x_2 3"}, 2, "T", "Omni01.x_2=3", "", ""},
    // Number forms; an exponent needs its digits.
    GrammarCase{{"A.a[] 1; .5", "A.b 5.", "A.c 1e3", "A.d +2", "A.e -1.5E-1", "A.f 1 .5e-1"}, 2, "TTTTTT",
                "A.a[]=1;0.5\nA.b=5\nA.c=1000\nA.d=2\nA.e=-0.15\nA.f=1 s=-1", "", ""},
    // A leading point right after the name continues the name: "A.a .5" is the name A.a.5.
    GrammarCase{{"A.a .5"}, 2, "F", "", "", ""},
    GrammarCase{{"A.a .5 1"}, 2, "T", "A.a.5=1", "", ""},
    GrammarCase{{"A.b 5e"}, 2, "F", "", "", ""},
    GrammarCase{{"A.b - 5"}, 2, "F", "", "", ""},
    // "inf" is accepted as the first value only, and stands for 0.
    GrammarCase{{"A.b inf"}, 2, "T", "A.b=0", "", ""},
    GrammarCase{{"A.b -inf"}, 2, "F", "", "", ""},
    GrammarCase{{"A.b nan"}, 2, "F", "", "", ""},
    GrammarCase{{"A.v[] 1; inf"}, 2, "T", "A.v[]=1", "#{GET} [Line: 1; Column: 8]\n", ""},
    // Trailing text: logged with the column after the last element; tabs go to 4n + 1.
    GrammarCase{{"A.b 1 xyz"}, 2, "T", "A.b=1", "#{GET} [Line: 1; Column: 6]\n", ""},
    GrammarCase{{"\tA 1 x"}, 2, "T", "A=1", "#{GET} [Line: 1; Column: 8]\n", ""},
    GrammarCase{{"A\t\t1 x"}, 2, "T", "A=1", "#{GET} [Line: 1; Column: 10]\n", ""},
    GrammarCase{{"A.b\t1\tx"}, 2, "T", "A.b=1", "#{GET} [Line: 1; Column: 6]\n", ""},
    // Several values: a vector keeps them, a scalar keeps the last one and says so each time.
    GrammarCase{{"A.v[] 1; 2; 3"}, 2, "T", "A.v[]=1;2;3", "", ""},
    GrammarCase{{"A.v [] 1"}, 2, "T", "A.v[]=1", "", ""},
    GrammarCase{{"A.v[ ] 1"}, 2, "F", "", "", ""},
    GrammarCase{{"A.b 1; 2; 3"}, 2, "T", "A.b=3", "#{SCALAR}#{SCALAR}", ""},
    // Steps become the truncated power of ten.
    GrammarCase{{"A.s1 1 0.01", "A.s2 1 10", "A.s3 1 0.5", "A.s4 1 5", "A.s5 1 50", "A.s6 1 0.05",
                 "A.s7 1 0", "A.s8 1 -5", "A.s9 1 0.000001"},
                2, "TTTTTTTTT",
                "A.s1=1 s=-2\nA.s2=1 s=1\nA.s3=1\nA.s4=1\nA.s5=1 s=1\nA.s6=1 s=-1\nA.s7=1\nA.s8=1\nA.s9=1 s=-6",
                "", ""},
    // Bounds.
    GrammarCase{{"A.a 1 <0.000000, >", "A.b 1 <, 5>", "A.c 1 <,>", "A.d 1 <2, 1>"}, 2, "TTTT",
                "A.a=1 min=0\nA.b=1 max=5\nA.c=1\nA.d=1 min=2 max=1", "", ""},
    // A bound read before the range fails is kept (actions are not undone).
    GrammarCase{{"A.b 1 <0, x"}, 2, "T", "A.b=1 min=0", "#{GET} [Line: 1; Column: 6]\n", ""},
    // Kinds and precision; int and bool exponents are normalised by the tree.
    GrammarCase{{"A.a 1 (int)", "A.b 1 0.01 (-3)", "A.c 1 (float)", "A.d 1 (3)", "A.e 1 0.1 (bool)",
                 "A.f 1 0.01 (int)"},
                2, "TTTTTT", "A.a=1 p=0 k=1\nA.b=1 s=-2 p=-3\nA.c=1\nA.d=1 p=3\nA.e=1 p=0 k=2\nA.f=1 p=0 k=1",
                "", ""},
    GrammarCase{{"A.b 1 (int) (3)"}, 2, "T", "A.b=1 p=0 k=1", "#{GET} [Line: 1; Column: 12]\n", ""},
    GrammarCase{{"A.b 1 (Int)"}, 2, "T", "A.b=1", "#{KIND}Int \n", ""},
    // Labels are identifiers.
    GrammarCase{{"C.AR 1.33 {AR_4_3 = 1.33} {AR_5_4 = 1.25}"}, 2, "T", "C.AR=1.33 {AR_4_3=1.33} {AR_5_4=1.25}", "",
                ""},
    GrammarCase{{"C.AR 1 {4_3 = 1}"}, 2, "T", "C.AR=1", "#{GET} [Line: 1; Column: 7]\n", ""},
    // Every element in one line, in its order.
    GrammarCase{{"T.x 0.79 0.01 <0, 1> (-3) {Lo = 0} {Hi = 1}"}, 2, "T",
                "T.x=0.79 s=-2 p=-3 min=0 max=1 {Lo=0} {Hi=1}", "", ""},
    GrammarCase{{"#V[] 1; 2 10 <0, 5> (int) {One = 1}"}, 2, "T", "V[]=1;2 s=1 p=0 min=0 max=5 k=1 D {One=1}", "",
                ""},
    // Load modes of the disabled mark.
    GrammarCase{{"#A.b 1"}, 2, "T", "A.b=1 D", "", ""},
    GrammarCase{{"# A.b 1"}, 2, "T", "A.b=1 D", "", ""},
    GrammarCase{{"#A.b 1"}, 1, "T", "A.b=1", "", ""},
    GrammarCase{{"#A.b 1"}, 0, "T", "", "", ""},
    GrammarCase{{"A.b 1", "#A.b 2"}, 0, "TT", "A.b=1", "", ""},
    GrammarCase{{"A.b 1", "#A.b 2"}, 2, "TT", "A.b=2 D", "#{DUP}A.b\n", ""},
    // Repeated names replace the earlier leaf; names are case-sensitive.
    GrammarCase{{"A.b 1", "A.b 2"}, 2, "TT", "A.b=2", "#{DUP}A.b\n", ""},
    GrammarCase{{"A.b 1", "a.b 2", "A.B 3"}, 2, "TTT", "A.b=1\nA.B=3\na.b=2", "", ""},
    // A leaf and a branch may share a name; branches come first.
    GrammarCase{{"A.B 1", "A.B.C 2"}, 2, "TT", "A.B.C=2\nA.B=1", "", ""},
    // Open lines: branches, or vector leaves with "[]"; the rest of the line is ignored.
    GrammarCase{{"A.b 1", "%A"}, 2, "TT", "%A\nA.b=1", "", ""},
    GrammarCase{{"A.b 1", "% A junk"}, 2, "TT", "%A\nA.b=1", "", ""},
    GrammarCase{{"A.b 1", "%A.b"}, 2, "TT", "A.b=1", "", ""},
    GrammarCase{{"A.v[] 1; 2", "%A.v[]"}, 2, "TT", "A.v[]=1;2 O", "", ""},
    GrammarCase{{"A.v[] 1; 2", "%A.v"}, 2, "TT", "A.v[]=1;2", "", ""},
    GrammarCase{{"%Nope.Not"}, 2, "T", "", "", ""},
    GrammarCase{{"%"}, 2, "F", "", "", ""},
    // Cursor lines: the last one wins, the rest of the line is ignored.
    GrammarCase{{"(A.b)", "(C.d)"}, 2, "TT", "", "", "C.d"},
    GrammarCase{{"( A.b ) junk"}, 2, "T", "", "", "A.b"},
    GrammarCase{{"(A.b"}, 2, "F", "", "", ""},
    // Comment lines.
    GrammarCase{{"\\ x", "// x", "; x", "   // x", "/", "\t;"}, 2, "TTTTTT", "", "", ""}));

// ---------------------------------------------------------------------------------------------
// Values: clamped assignment and display

namespace
{
struct SetCase
{
    // 0 is a float, 1 an int and 2 a bool, the numbers behind the KIND constants.
    int kind;
    // A bound counts only while its flag is set; the number beside a false flag is ignored.
    bool hasMin;
    float min;
    bool hasMax;
    float max;
    float set;
    // Stored number and shown text are checked apart because they can differ: an int value keeps
    // 2.7 but shows "2".
    float stored;
    const char* text;
};

class TuningValueSetTest : public ::testing::TestWithParam<SetCase> {};
}

TEST_P(TuningValueSetTest, ClampsAndShowsByKind)
{
    const SetCase& c = GetParam();
    // The value keeps a pointer to this description instead of a copy, so the description is
    // declared first and outlives it.
    TuningControl::CLeafDescription description;
    description.m_Kind = c.kind;
    description.m_HasMin = c.hasMin;
    description.m_Min = c.min;
    description.m_HasMax = c.hasMax;
    description.m_Max = c.max;
    TuningControl::CValue value(0.0f, &description, true);
    value.Set(c.set);
    EXPECT_FLOAT_EQ(c.stored, value.m_Value);
    EXPECT_EQ(c.text, value.GetText());
}

// A bool becomes 1 for a magnitude that is not practically zero (0.5 and -3, but not 1e-11), and
// an upper bound of 0.5 does not lower it. An int of 3e9 is stored as it is, while its text stops
// at the 32-bit limit. With crossed bounds the maximum wins: for <2, 1> a 0 is raised to 2 and
// then lowered to 1.
INSTANTIATE_TEST_SUITE_P(Kinds, TuningValueSetTest, ::testing::Values(
    SetCase{2, false, 0, false, 0, 0.5f, 1.0f, "true"},
    SetCase{2, false, 0, false, 0, 0.00000000001f, 0.0f, "false"},
    SetCase{2, false, 0, false, 0, -3.0f, 1.0f, "true"},
    SetCase{1, false, 0, false, 0, 2.7f, 2.7f, "2"},
    SetCase{1, false, 0, false, 0, -2.7f, -2.7f, "-2"},
    SetCase{1, false, 0, false, 0, 3e9f, 3e9f, "2147483647"},
    SetCase{1, true, 0, true, 10, 12.5f, 10.0f, "10"},
    SetCase{0, true, 0, true, 1, -3.0f, 0.0f, "0.0000000000"},
    SetCase{0, true, 0, true, 1, 7.0f, 1.0f, "1.0000000000"},
    SetCase{0, false, 0, true, 5, -3.0f, -3.0f, "-3.0000000000"},
    SetCase{0, true, 0, false, 0, -3.0f, 0.0f, "0.0000000000"},
    SetCase{0, true, 2, true, 1, 0.0f, 1.0f, "1.0000000000"},
    SetCase{0, true, 2, true, 1, 5.0f, 1.0f, "1.0000000000"},
    SetCase{0, false, 0, false, 0, 0.79f, 0.79f, "0.7900000215"},
    SetCase{2, true, 0, true, 0.5f, 3.0f, 1.0f, "true"}));

namespace
{
struct LabelCase
{
    // The power of ten that sets how close a value must be to a label's number.
    int precision;
    std::vector<std::pair<const char*, float>> labels;
    // The starting value decides, together with labelAllowed, whether the label display is on
    // before any assignment.
    float constructed;
    bool labelAllowed;
    float set;   // NAN: no assignment after construction
    const char* text;
};

class TuningValueLabelTest : public ::testing::TestWithParam<LabelCase> {};
}

TEST_P(TuningValueLabelTest, ShowsLabelsWithinPrecision)
{
    const LabelCase& c = GetParam();
    TuningControl::CLeafDescription description;
    description.m_PrecisionExponent = c.precision;
    for (const auto& label : c.labels)
        description.m_EnumLabels.push_back(TuningControl::CEnumLabel{label.first, label.second});
    TuningControl::CValue value(c.constructed, &description, c.labelAllowed);
    // An assignment does not switch the label display off, so a value that moves away from its
    // labels shows "--Undefined--" and not its number.
    if (!std::isnan(c.set))
        value.Set(c.set);
    EXPECT_EQ(c.text, value.GetText());
}

// The results fit a tolerance of half a unit of the precision. At precision 0, 1.4 is 0.4 away
// from One and 1.6 is 0.4 away from Two; at -5, 1.3300001 still matches 1.33 but 1.34 does not. A
// value that matches no label when it is constructed shows its number instead.
INSTANTIATE_TEST_SUITE_P(Labels, TuningValueLabelTest, ::testing::Values(
    LabelCase{-5, {{"AR_4_3", 1.33f}}, 1.3300001f, true, NAN, "AR_4_3"},
    LabelCase{-5, {{"AR_4_3", 1.33f}}, 1.34f, true, NAN, "1.3400000334"},
    LabelCase{0, {{"One", 1.0f}, {"Two", 2.0f}}, 1.4f, true, NAN, "One"},
    LabelCase{0, {{"One", 1.0f}, {"Two", 2.0f}}, 1.6f, true, NAN, "Two"},
    LabelCase{-5, {{"One", 1.0f}, {"Two", 2.0f}}, 1.0f, true, 5.0f, "--Undefined--"},
    LabelCase{-5, {{"One", 1.0f}}, 1.0f, false, NAN, "1.0000000000"},
    LabelCase{-5, {}, 1.0f, true, NAN, "1.0000000000"}));

TEST(TuningValueTest, EditTextIsShownUntilCommitted)
{
    TuningControl::CLeafDescription description;
    TuningControl::CValue value(3.0f, &description, true);
    // Typed characters collect in a separate edit text that GetText prefers over the number. The
    // stored value is still 3 until CommitText parses "12" and takes it over.
    value.AppendChar('1');
    value.AppendChar('2');
    EXPECT_EQ("12", value.GetText());
    EXPECT_TRUE(value.CommitText());
    EXPECT_EQ("12.0000000000", value.GetText());
}

TEST(TuningValueTest, UnknownKindLogsAndShowsNothing)
{
    TuningControl::CLeafDescription description;
    // No kind has this number, so GetText finds no way to format the value; it returns an empty
    // text and logs the place in the source.
    description.m_Kind = 7;
    const TuningControl::CValue value(1.0f, &description, true);
    const CLogWatch log;
    EXPECT_EQ("", value.GetText());
    // The message carries the position of the logging statement in the TuningControl source, so
    // moving that statement changes the 501 expected here. The pattern leaves the directory and
    // the rest of the file name open.
    EXPECT_TRUE(std::regex_match(log.Marked(), std::regex("#Error in .*TuningControl[^ ]*\\.cpp, line 501\n")))
        << log.Marked();
}

TEST(TuningValueTest, ComparesAndReportsModification)
{
    TuningControl::CLeafDescription description;
    // Precision -2 means a tolerance of half a hundredth: 1.004 is 0.004 away and equal, 1.006 is
    // 0.006 away and not.
    description.m_PrecisionExponent = -2;
    TuningControl::CValue value(1.0f, &description, true);
    EXPECT_TRUE(value.IsEqual(1.004f));
    EXPECT_FALSE(value.IsEqual(1.006f));
    EXPECT_FALSE(value.IsModified());
    // IsModified ignores the precision: a change of two float steps, far below the 0.005 that
    // IsEqual forgives, already counts.
    value.m_Value = 1.0f + 2 * FLT_EPSILON;
    EXPECT_TRUE(value.IsModified());
    // The flag has to be tested before GetValueAddress, because asking for the address is what
    // marks the value as used.
    EXPECT_FALSE(value.m_Used);
    EXPECT_EQ(&value.m_Value, value.GetValueAddress());
    EXPECT_TRUE(value.m_Used);
    // The threshold for true lies between these two magnitudes, and the sign plays no part. The
    // second number also shows that ten decimals are printed.
    value.m_Value = 0.5e-10f;
    EXPECT_FALSE(value.GetBool());
    value.m_Value = -2e-10f;
    EXPECT_TRUE(value.GetBool());
    EXPECT_EQ("-0.0000000002", value.GetNumberText());
}

namespace
{
struct CommitCase
{
    const char* text;
    float maximum;   // NAN: no upper bound
    // Result and stored number are independent: a text with something behind its number returns
    // false and still stores the number.
    bool result;
    float stored;
};

class TuningCommitTest : public ::testing::TestWithParam<CommitCase> {};
}

TEST_P(TuningCommitTest, ParsesTypedNumbers)
{
    const CommitCase& c = GetParam();
    TuningControl::CLeafDescription description;
    description.m_EnumLabels.push_back(TuningControl::CEnumLabel{"Three", 3.0f});
    // NAN stands for "no bound" in the table. It is copied into m_Max below all the same, but has
    // no effect while m_HasMax is false.
    description.m_HasMax = !std::isnan(c.maximum);
    description.m_Max = c.maximum;
    TuningControl::CValue value(3.0f, &description, true);
    // The start value 3 matches the label "Three", so the label is on. The commit must turn it off
    // even if the text is no number, as the last check demands.
    ASSERT_TRUE(value.m_ShowLabel);
    value.m_EditText = c.text;
    EXPECT_EQ(c.result, value.CommitText());
    EXPECT_FLOAT_EQ(c.stored, value.m_Value);
    EXPECT_EQ("", value.m_EditText);
    EXPECT_FALSE(value.m_ShowLabel);
}

// Blanks before the number are skipped, but blanks behind it make the result false, as letters do.
// Without digits the old 3 stays. The typed 7 is clamped to the maximum of 1 and still counts as a
// success.
INSTANTIATE_TEST_SUITE_P(Texts, TuningCommitTest, ::testing::Values(
    CommitCase{"2.5", NAN, true, 2.5f},
    CommitCase{"  2.5", NAN, true, 2.5f},
    CommitCase{"2.5 ", NAN, false, 2.5f},
    CommitCase{"2.5abc", NAN, false, 2.5f},
    CommitCase{"abc", NAN, false, 3.0f},
    CommitCase{"-1e1", NAN, true, -10.0f},
    CommitCase{".", NAN, false, 3.0f},
    CommitCase{"7", 1.0f, true, 1.0f}));

TEST(TuningValueTest, EmptyEditTextCommitsNothing)
{
    TuningControl::CLeafDescription description;
    description.m_EnumLabels.push_back(TuningControl::CEnumLabel{"Three", 3.0f});
    TuningControl::CValue value(3.0f, &description, true);
    // With nothing typed, the commit leaves the label display on, unlike a commit of unreadable
    // text, which turns it off.
    EXPECT_FALSE(value.CommitText());
    EXPECT_TRUE(value.m_ShowLabel);
    EXPECT_FLOAT_EQ(3.0f, value.m_Value);
}

TEST(TuningValueTest, ShowLabelNeedsLabels)
{
    TuningControl::CLeafDescription description;
    TuningControl::CValue value(3.0f, &description, true);
    // The return value is the state that results, not the one asked for: without labels the
    // display cannot be turned on. The label added to the description afterwards is seen at once,
    // because the value reads the description through its pointer.
    EXPECT_FALSE(value.SetShowLabel(true));
    description.m_EnumLabels.push_back(TuningControl::CEnumLabel{"Three", 3.0f});
    EXPECT_TRUE(value.SetShowLabel(true));
    EXPECT_FALSE(value.SetShowLabel(false));
}

// ---------------------------------------------------------------------------------------------
// Tree model

TEST(TuningTreeTest, NormalisesDescriptionsForTheirKind)
{
    TuningControl::CLeafDescription description;
    description.m_StepExponent = -2;
    description.m_PrecisionExponent = -3;
    description.m_Kind = TuningControl::KIND_INT;
    // An int has no fraction, so the negative step exponent and the precision are both raised to
    // 0. A positive step such as 10 would be kept for an int.
    description.NormaliseForKind();
    EXPECT_EQ(0, description.m_StepExponent);
    EXPECT_EQ(0, description.m_PrecisionExponent);
    // For a bool even a positive exponent must go back to 0, since it has no steps of different
    // size.
    description.m_StepExponent = 3;
    description.m_Kind = TuningControl::KIND_BOOL;
    description.NormaliseForKind();
    EXPECT_EQ(0, description.m_StepExponent);
    description.m_StepExponent = -3;
    description.m_Kind = TuningControl::KIND_FLOAT;
    description.m_EnumLabels.push_back(TuningControl::CEnumLabel{"X", 1.0f});
    description.NormaliseForKind();
    EXPECT_EQ(-3, description.m_StepExponent);
    // Reset returns to a precision of -5, the default, and not to 0, and it drops the labels as
    // well.
    description.Reset();
    EXPECT_EQ(-5, description.m_PrecisionExponent);
    EXPECT_TRUE(description.m_EnumLabels.empty());
    EXPECT_EQ(0, description.m_StepExponent);
}

TEST(TuningTreeTest, NewChildrenFollowTheExistingOnes)
{
    TuningControl control;
    // The names are chosen against the alphabet: a container sorted by name would give A, M, Z
    // instead of the order of creation. A child made by a lookup goes to the end like one made by
    // a line.
    ParseAll(control, {"Z.x 1", "A.y 1"}, 2);
    control.GetValue("M.z");
    std::vector<std::string> names;
    for (const auto& child : control.GetRoot().m_Branches)
        names.push_back(child.first);
    EXPECT_EQ((std::vector<std::string>{"Z", "A", "M"}), names);
}

TEST(TuningTreeTest, BranchesWithoutEnabledLeavesAreHidden)
{
    TuningControl control;
    ParseAll(control, {"#E.x 1", "F.y 1"}, 2);
    TuningControl::CBranch& root = control.GetRoot();
    TuningControl::CBranch& empty = root.AddBranch("Empty");
    // A branch counts as disabled when it holds no enabled leaf, which covers both an empty branch
    // and E, whose one leaf carries the mark. Such a branch takes up no line in the editor, not
    // even for its own name.
    EXPECT_TRUE(empty.IsDisabled());
    EXPECT_FALSE(empty.IsActive());
    EXPECT_EQ(0, empty.GetLineCount());
    EXPECT_TRUE(root.FindBranch("E")->IsDisabled());
    EXPECT_FALSE(root.FindBranch("E")->IsActive());
    EXPECT_FALSE(root.FindBranch("F")->IsDisabled());
    // Disabling the root reaches everything below it, yet the root itself stays enabled and
    // active, so the tree does not vanish from the editor.
    root.Disable();
    EXPECT_TRUE(root.FindBranch("F")->IsDisabled());
    EXPECT_FALSE(root.IsDisabled());
    EXPECT_TRUE(root.IsActive());
    // Asking for a value enables its leaf again.
    control.GetValue("F.y");
    EXPECT_TRUE(root.FindBranch("F")->IsActive());
}

TEST(TuningTreeTest, ValueRecordsStayWhereTheyAre)
{
    TuningControl control;
    ParseAll(control, {"A.v[] 1; 2; 3"}, 2);
    // Callers keep the float pointers they get from GetValue, so inserting, removing or reloading
    // values must neither move nor destroy a record. The pointers taken here are compared again
    // after each operation.
    TuningControl::CLeaf& leaf = *control.GetRoot().FindBranch("A")->FindLeaf("v");
    TuningControl::CValue* const first = leaf.GetValueAt(0);
    TuningControl::CValue* const second = leaf.GetValueAt(1);
    TuningControl::CValue* const third = leaf.GetValueAt(2);
    float* const held = control.GetValue("A.v");
    EXPECT_EQ(&first->m_Value, held);

    // The position names the value after which the new 0 goes, and -1 means before the first. The
    // list grows from 1;2;3 to 0;1;2;3, and the second call puts a 0 behind index 1, giving
    // 0;1;0;2;3.
    leaf.InsertValue(-1);   // at the front
    leaf.InsertValue(1);    // after the first old value
    EXPECT_EQ("A.v[]=0;1;0;2;3", Dump(control));
    EXPECT_EQ(first, leaf.GetValueAt(1));
    EXPECT_EQ(second, leaf.GetValueAt(3));
    EXPECT_EQ(third, leaf.GetValueAt(4));

    // Index 3 is the old second value. It leaves the list but moves to the retired records, where
    // its address and its number 2 remain valid.
    leaf.RemoveValue(3);
    EXPECT_EQ("A.v[]=0;1;0;3", Dump(control));
    EXPECT_EQ(second, &leaf.m_RetiredValues.back());
    EXPECT_FLOAT_EQ(2.0f, second->m_Value);
    EXPECT_EQ(third, leaf.GetValueAt(3));

    // A later load of the same name reuses the records in order; the ones it has no number
    // for retire but stay alive, so the pointer to the first old value still reads it.
    TuningControl::CValue* const front = leaf.GetValueAt(0);
    // Before this load the list holds the four records 0;1;0;3 and one record has retired. The
    // single number goes into the first record; the other three retire, which makes four.
    ParseAll(control, {"A.v[] 7"}, 2);
    EXPECT_EQ("A.v[]=7", Dump(control));
    EXPECT_EQ(front, leaf.GetValueAt(0));
    EXPECT_FLOAT_EQ(7.0f, front->m_Default);
    EXPECT_EQ(4u, leaf.m_RetiredValues.size());
    EXPECT_FLOAT_EQ(1.0f, *held);
    // The retired records are kept in order of retirement: first the removed 2, then the old first
    // value, which is therefore the second entry.
    EXPECT_EQ(held, &std::next(leaf.m_RetiredValues.begin())->m_Value);
    ParseAll(control, {"A.v[] 8; 9; 10"}, 2);
    EXPECT_EQ(front, leaf.GetValueAt(0));
    EXPECT_EQ("A.v[]=8;9;10", Dump(control));
    // The records point to the leaf's description, so a reload has to update that object in place
    // for these pointers to stay valid.
    for (const TuningControl::CValue& value : leaf.m_Values)
        EXPECT_EQ(&leaf.m_Description, value.m_pDescription);
}

TEST(TuningTreeTest, ReloadedScalarKeepsItsRecord)
{
    TuningControl control;
    ParseAll(control, {"B.s 1"}, 2);
    float* const held = control.GetValue("B.s");
    // The second line repeats the name with another number and kind. It must write into the
    // existing record, because a pointer taken before the reload is still in use.
    ParseAll(control, {"B.s 2 (int)"}, 2);
    EXPECT_EQ(held, control.GetValue("B.s"));
    EXPECT_FLOAT_EQ(2.0f, *held);
    const TuningControl::CValue& value = FindLeafByPath(control.GetRoot(), {"B", "s"})->m_Values.front();
    EXPECT_FLOAT_EQ(2.0f, value.m_Default);
    EXPECT_EQ(TuningControl::KIND_INT, value.m_pDescription->m_Kind);
}

TEST(TuningTreeTest, RemovesOnlyWhenTwoOrMoreValuesRemain)
{
    TuningControl control;
    ParseAll(control, {"A.v[] 1", "A.w[] 1; 2"}, 2);
    TuningControl::CBranch& branch = *control.GetRoot().FindBranch("A");
    // A leaf keeps at least one value, so the removal from v, which has a single one, does
    // nothing; the index 5 is out of range for w and is ignored as well. Later w may go from two
    // values to one.
    branch.FindLeaf("v")->RemoveValue(0);
    branch.FindLeaf("w")->RemoveValue(5);
    EXPECT_EQ("A.v[]=1\nA.w[]=1;2", Dump(control));
    branch.FindLeaf("w")->RemoveValue(0);
    EXPECT_EQ("A.v[]=1\nA.w[]=2", Dump(control));
}

TEST(TuningTreeTest, InsertedValuesShowTheirLabel)
{
    TuningControl control;
    ParseAll(control, {"A.v[] 5 {Zero = 0}"}, 2);
    TuningControl::CLeaf& leaf = *control.GetRoot().FindBranch("A")->FindLeaf("v");
    // The 5 matches no label and shows as a number. The inserted value is 0, matches "Zero" and
    // therefore starts with its label shown.
    EXPECT_FALSE(leaf.IsShowLabel(0));
    leaf.InsertValue(0);
    EXPECT_TRUE(leaf.IsShowLabel(1));
    EXPECT_EQ("Zero", leaf.GetValueAt(1)->GetText());
    leaf.SetShowLabel(1, false);
    EXPECT_FALSE(leaf.IsShowLabel(1));
    // An index beyond the values answers false and does not fail.
    EXPECT_FALSE(leaf.IsShowLabel(9));
}

TEST(TuningTreeTest, StepExponentStaysNormalised)
{
    TuningControl control;
    ParseAll(control, {"A.i 1 (int)", "A.b 1 (bool)", "A.f 1"}, 2);
    TuningControl::CBranch& branch = *control.GetRoot().FindBranch("A");
    // The step of an int may grow to 10 (exponent 1) but not fall below 1: the two steps down give
    // 0 and then -1, which is raised to 0 again. A bool stays at 0, and a float may go below it.
    branch.FindLeaf("i")->AdjustStepExponent(1);
    EXPECT_EQ(1, branch.FindLeaf("i")->m_Description.m_StepExponent);
    branch.FindLeaf("i")->AdjustStepExponent(-1);
    branch.FindLeaf("i")->AdjustStepExponent(-1);
    EXPECT_EQ(0, branch.FindLeaf("i")->m_Description.m_StepExponent);
    branch.FindLeaf("b")->AdjustStepExponent(1);
    EXPECT_EQ(0, branch.FindLeaf("b")->m_Description.m_StepExponent);
    branch.FindLeaf("f")->AdjustStepExponent(-2);
    EXPECT_EQ(-2, branch.FindLeaf("f")->m_Description.m_StepExponent);
}

TEST(TuningTreeTest, ModifiedLeavesHiddenByTheFilterDoNotCount)
{
    TuningControl control;
    ParseAll(control, {"A.x 1", "B.y 2"}, 2);
    EXPECT_FALSE(control.IsModified());
    *control.GetValue("A.x") = 5.0f;
    EXPECT_TRUE(control.IsModified());
    // The filter hides A.x, the only changed variable, so the control no longer counts as modified
    // although the value is still 5. Clearing the filter makes the change count again.
    control.GetFilter().SetText("Y");
    EXPECT_FALSE(control.GetRoot().FindBranch("A")->FindLeaf("x")->m_Visible);
    EXPECT_FALSE(control.IsModified());
    control.GetFilter().Clear();
    EXPECT_TRUE(control.IsModified());
}

TEST(TuningTreeTest, FilterWordsAreConsumedOnTheWayDown)
{
    TuningControl control;
    ParseAll(control,
             {"Water.Refraction.Intensity 1", "Water.Refraction.Deep.Level 1", "Water.Reflection.Intensity 1",
              "Water.Reflection.RefrMix 1", "Water.RefrDepth 1", "Water.Speed 1", "Deep.Water.Refr 1",
              "Other.Refr 1"},
             2);
    // The first word must be met before the second is looked for. In Water.Reflection.RefrMix,
    // Water uses up the first word and the leaf the second; in Other.Refr the first is never met.
    // Once both are used up, as at Water.Refraction, everything below is visible. The upper-case
    // text matches names in mixed case.
    control.GetFilter().SetText("WATER.REFR");
    TuningControl::CBranch& root = control.GetRoot();
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Water.Refraction.Intensity", true}, {"Water.Refraction.Deep.Level", true},
        {"Water.Reflection.Intensity", false}, {"Water.Reflection.RefrMix", true}, {"Water.RefrDepth", true},
        {"Water.Speed", false}, {"Deep.Water.Refr", true}, {"Other.Refr", false}};
    for (const auto& leaf : expected)
    {
        // FindLeafByPath takes the names one by one, so the dotted text is split first.
        std::vector<std::string> path;
        std::stringstream parts(leaf.first);
        for (std::string part; std::getline(parts, part, '.');)
            path.push_back(part);
        EXPECT_EQ(leaf.second, FindLeafByPath(root, path)->m_Visible) << leaf.first;
    }
    EXPECT_TRUE(root.FindBranch("Water")->m_OpenedByFilter);
    EXPECT_TRUE(root.FindBranch("Water")->IsOpened());
    // Deep has no filter mark of its own, yet it reports opened while its child Water carries one.
    // Closing Deep by hand clears the child's mark, and with it Deep's open state.
    EXPECT_FALSE(root.FindBranch("Deep")->m_OpenedByFilter);
    EXPECT_TRUE(root.FindBranch("Deep")->IsOpened());
    EXPECT_FALSE(root.FindBranch("Other")->IsActive());
    EXPECT_FALSE(root.FindBranch("Other")->IsOpened());

    // Opening or closing by hand drops the filter's opening below.
    root.FindBranch("Deep")->SetOpened(false);
    EXPECT_FALSE(root.FindBranch("Deep")->IsOpened());
    EXPECT_FALSE(root.FindBranch("Deep")->FindBranch("Water")->m_OpenedByFilter);
}

namespace
{
struct FilterTextCase
{
    const char* typed;
    const char* text;
    std::vector<std::string> parts;
};

class TuningFilterTextTest : public ::testing::TestWithParam<FilterTextCase> {};
}

TEST_P(TuningFilterTextTest, RebuildsTheTextFromItsParts)
{
    const FilterTextCase& c = GetParam();
    TuningControl control;
    ParseAll(control, {"Fog.Density 1"}, 2);
    control.GetFilter().SetText(c.typed);
    EXPECT_EQ(c.text, control.GetFilter().m_Text);
    EXPECT_EQ(c.parts, control.GetFilter().m_Parts);
}

// Empty parts between dots are dropped and one closing dot is kept: "FOG..DEN" becomes "FOG.DEN"
// with two parts, "FOG.." becomes "FOG." with one, and ".." becomes "." with none. The kept dot
// lets the user go on typing the next word.
INSTANTIATE_TEST_SUITE_P(Texts, TuningFilterTextTest, ::testing::Values(
    FilterTextCase{"", "", {}},
    FilterTextCase{"FOG", "FOG", {"FOG"}},
    FilterTextCase{"FOG.", "FOG.", {"FOG"}},
    FilterTextCase{"FOG..", "FOG.", {"FOG"}},
    FilterTextCase{"FOG..DEN", "FOG.DEN", {"FOG", "DEN"}},
    FilterTextCase{".", ".", {}},
    FilterTextCase{"..", ".", {}}));

TEST(TuningTreeTest, FilterCharactersComeAndGo)
{
    TuningControl control;
    ParseAll(control, {"Fog.Density 1", "Water.Level 1"}, 2);
    TuningControl::CVisibleFilter& filter = control.GetFilter();
    filter.AddChar('F');
    filter.AddChar('O');
    filter.AddChar('G');
    EXPECT_FALSE(control.GetRoot().FindBranch("Water")->IsActive());
    EXPECT_TRUE(control.GetRoot().m_OpenedByFilter);
    EXPECT_TRUE(control.GetRoot().FindBranch("Fog")->FindLeaf("Density")->m_Visible);
    filter.RemoveLastChar();
    filter.RemoveLastChar();
    filter.RemoveLastChar();
    // One removal more than there are characters: on an empty text it must do nothing.
    filter.RemoveLastChar();
    EXPECT_EQ("", filter.m_Text);
    EXPECT_TRUE(control.GetRoot().FindBranch("Water")->IsActive());
}

TEST(TuningTreeTest, OpenAllLeavesTheRootAlone)
{
    TuningControl control;
    ParseAll(control, {"A.B.c 1", "A.v[] 1; 2"}, 2);
    TuningControl::CBranch& root = control.GetRoot();
    // The root keeps its own flag, but leaves are opened like branches, even the scalar A.B.c, as
    // the "O" marks in the dump show.
    root.SetOpenedAll(true);
    EXPECT_FALSE(root.m_Opened);
    EXPECT_EQ("%A\n%A.B\nA.B.c=1 O\nA.v[]=1;2 O", Dump(control));
    root.SetOpenedAll(false);
    EXPECT_EQ("A.B.c=1\nA.v[]=1;2", Dump(control));
}

TEST(TuningTreeTest, LinesAndPathLinesFollowTheVisibleTree)
{
    TuningControl control;
    ParseAll(control, {"A.x 1", "Cam.Enable 0", "Cam.List[] 1; 2; 3", "Cam.FOV 1", "Top 1"}, 2);
    TuningControl::CBranch& root = control.GetRoot();
    // Lines are counted only below opened nodes. A stays closed, so its x has no line; the opened
    // vector adds one line for each of its three values.
    root.SetOpened(true);
    root.OpenPath({"Cam"});
    FindLeafByPath(root, {"Cam", "List"})->SetOpened(true);
    // 0 root, 1 A, 2 Cam, 3 Enable, 4 List, 5-7 its values, 8 FOV, 9 Top.
    EXPECT_EQ(10, root.GetLineCount());
    // The number is the value index: -1 for a branch and for the heading of a vector, 0 for a
    // scalar, and the position within the vector for its single values. A vector's heading and its
    // values share the same path, so only the index tells them apart.
    const std::vector<std::pair<std::string, int>> lines = {
        {"", -1}, {"A", -1}, {"Cam", -1}, {"Cam.Enable", 0}, {"Cam.List", -1},
        {"Cam.List", 0}, {"Cam.List", 1}, {"Cam.List", 2}, {"Cam.FOV", 0}, {"Top", 0}};
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    {
        const TuningControl::CEditorLine line = root.GetLine(i, "");
        EXPECT_EQ(lines[i].first, line.m_Path) << i;
        EXPECT_EQ(lines[i].second, line.m_ValueIndex) << i;
        ASSERT_NE(nullptr, line.m_pNode);
    }
    // One past the last line there is no node, which callers can recognise by the null pointer.
    EXPECT_EQ(nullptr, root.GetLine(10, "").m_pNode);
    EXPECT_EQ(8, root.GetPathLine({"Cam", "FOV"}, -1));
    EXPECT_EQ(4, root.GetPathLine({"Cam", "List"}, -1));
    EXPECT_EQ(6, root.GetPathLine({"Cam", "List"}, 1));
    EXPECT_EQ(9, root.GetPathLine({"Top"}, -1));
    EXPECT_EQ(INT_MIN, root.GetPathLine({"Nope", "x"}, -1));
    EXPECT_EQ(0, root.GetPathLine({"Nope"}, -1));
    // A disabled branch loses its line, so everything behind it moves up by one: FOV goes from 8
    // to 7. Paths through it lead nowhere.
    root.FindBranch("A")->Disable();
    EXPECT_EQ(INT_MIN, root.GetPathLine({"A", "x"}, -1));
    EXPECT_EQ(7, root.GetPathLine({"Cam", "FOV"}, -1));
}

TEST(TuningTreeTest, CursorFollowsPathsAndStaysInRange)
{
    TuningControl control;
    ParseAll(control, {"A.x 1", "Cam.Enable 0", "Cam.FOV 1"}, 2);
    control.GetRoot().SetOpened(true);
    // Only the root was opened by hand, so moving to the path has to open Cam as well. The lines
    // are then root, A, Cam, Enable and FOV, which puts FOV at 4.
    control.SetCursorToPath({"Cam", "FOV"}, -1);
    EXPECT_EQ(4, control.GetCursorLine());
    EXPECT_EQ("Cam.FOV", control.GetCursorPath());
    EXPECT_EQ(0, control.GetCursorValueIndex());
    TuningControl::CLeaf* fov = FindLeafByPath(control.GetRoot(), {"Cam", "FOV"});
    EXPECT_EQ(fov, control.GetCursorNode());
    EXPECT_TRUE(fov->m_AtCursor);
    control.MoveCursor(1);
    EXPECT_EQ(4, control.GetCursorLine());
    control.MoveCursor(-2);
    EXPECT_EQ("Cam", control.GetCursorPath());
    EXPECT_FALSE(fov->m_AtCursor);
    control.MoveCursor(-10);
    EXPECT_EQ(0, control.GetCursorLine());
    EXPECT_EQ("", control.GetCursorPath());
    EXPECT_EQ(&control.GetRoot(), control.GetCursorNode());
    // An unknown path sends the cursor to the root and leaves it on a valid line.
    control.SetCursorToPath({"Hidden", "Not"}, -1);
    EXPECT_EQ(0, control.GetCursorLine());
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace
{
std::string WrittenText(const TuningControl& control)
{
    const char* const name = "written.txt";
    // Text mode on Windows writes "\n" as "\r\n", which is why the expected texts end their lines
    // with "\r\n".
    FILE* file = std::fopen(name, "w");
    // A non-fatal check, because ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_NE(nullptr, file);
    EXPECT_TRUE(control.WriteControlText(file));
    std::fclose(file);
    std::string text = ReadTestFile(name);
    std::remove(name);
    return text;
}

struct WriteCase
{
    const char* line;
    // Whether the variable is read before writing. An unread one is written with the disabled
    // mark, even if its line had none.
    bool used;
    const char* written;
};

class TuningWriteLineTest : public ::testing::TestWithParam<WriteCase> {};
}

TEST_P(TuningWriteLineTest, PrintsOneLeafLine)
{
    const WriteCase& c = GetParam();
    TuningControl control;
    ASSERT_TRUE(control.GetLoader().ParseControlLine(c.line, 2));
    if (c.used)
        control.GetValue("A.b");
    EXPECT_EQ(std::string(c.written) + "\r\n", WrittenText(control));
}

// Numbers are printed with ten decimals from their float, so the step 0.01 appears as
// 0.0099999998. Defaults are left out: a step of 1, the precision -5, and for int and bool any
// precision. A scalar given as "1; 2" holds and writes just the 2. Labels use six decimals,
// turning 0.1234567 into 0.123457.
INSTANTIATE_TEST_SUITE_P(Lines, TuningWriteLineTest, ::testing::Values(
    WriteCase{"A.b 1", false, "#A.b 1.0000000000"},
    WriteCase{"A.b 1", true, "A.b 1.0000000000"},
    WriteCase{"#A.b 1", false, "#A.b 1.0000000000"},
    WriteCase{"A.b 0.79 0.01 <0, 1> (-3)", true, "A.b 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)"},
    WriteCase{"A.b 1 <0, >", true, "A.b 1.0000000000 <0.0000000000, >"},
    WriteCase{"A.b 1 <, 5>", true, "A.b 1.0000000000 <, 5.0000000000>"},
    WriteCase{"A.b 1 (-5)", true, "A.b 1.0000000000"},
    WriteCase{"A.b 1 10 (int)", true, "A.b 1.0000000000 10.0000000000 (int)"},
    WriteCase{"A.b 1 (bool)", true, "A.b 1.0000000000 (bool)"},
    WriteCase{"A.b 1; 2", true, "A.b 2.0000000000"},
    WriteCase{"A.b[] 1; 2", true, "A.b[] 1.0000000000; 2.0000000000"},
    WriteCase{"A.b 1 {X = 0.1234567} {Y = 2}", true, "A.b 1.0000000000 {X = 0.123457} {Y = 2.000000}"},
    WriteCase{"A.b 0.00000000004", true, "A.b 0.0000000000"},
    // Numbers beyond the float range are infinite; they are written as the largest float.
    WriteCase{"A.b 1e39", true, "A.b 340282346638528859811704183484516925440.0000000000"},
    WriteCase{"A.b -1e39 <-1e39, 1e39>", true,
              "A.b -340282346638528859811704183484516925440.0000000000 "
              "<-340282346638528859811704183484516925440.0000000000, "
              "340282346638528859811704183484516925440.0000000000>"},
    WriteCase{"A.b 1 {X = 1e39}", true, "A.b 1.0000000000 {X = 340282346638528859811704183484516925440.000000}"}));

TEST(TuningWriterTest, WritesVariablesThenOpenLinesThenTheCursor)
{
    TuningControl control;
    ParseAll(control,
             {"Tuning.Colors.ActiveAdd.r 0.79 0.01 <0, 1> (-3)", "Tuning.EnableBackground 1 (bool)",
              "Some.List[] 1; 2; 3", "%Tuning", "%Some.List[]"},
             2);
    // Reading these two variables keeps the "#" off their lines; Some.List is not read and gets
    // one.
    control.GetValue("Tuning.Colors.ActiveAdd.r");
    control.GetValue("Tuning.EnableBackground");
    // The cursor can reach a variable only through opened branches. The root's open state itself
    // is not written, since it has no name to put after "%".
    control.GetRoot().SetOpened(true);
    control.SetCursorToPath({"Tuning", "EnableBackground"}, -1);
    EXPECT_EQ("Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\r\n"
              "Tuning.EnableBackground 1.0000000000 (bool)\r\n"
              "#Some.List[] 1.0000000000; 2.0000000000; 3.0000000000\r\n"
              "%Tuning \r\n"
              "%Some.List[] \r\n"
              "(Tuning.EnableBackground) \r\n",
              WrittenText(control));
    // No cursor line while the cursor stands on the root; no open line for the root.
    control.MoveCursor(-100);
    // The search for "% " would find an open line with an empty name, the form that the root's
    // line would take.
    const std::string text = WrittenText(control);
    EXPECT_EQ(std::string::npos, text.find("\n("));
    EXPECT_EQ(std::string::npos, text.find("% "));
}

TEST(TuningWriterTest, WritesOnlyWhatTheReaderCanRead)
{
    TuningControl control;
    ParseAll(control, {"A.huge 1e39", "A.odd 1", "A.step 1", "A.tiny 1"}, 2);
    *control.GetValue("A.odd") = NAN;
    control.GetValue("A.huge");
    // Ten to the 50th is beyond the float range. It is written as the largest float, about 3.4e38,
    // whose logarithm is cut to 38 on reading.
    FindLeafByPath(control.GetRoot(), {"A", "step"})->AdjustStepExponent(50);
    // At ten decimals 1e-11 has no digit left, so this step is lost and the variable comes back
    // with the exponent 0.
    FindLeafByPath(control.GetRoot(), {"A", "tiny"})->AdjustStepExponent(-11);
    // The grammar knows neither "-" in a name nor an empty part between dots. Such variables can
    // exist in the tree, but writing them would produce lines that the loader rejects, so they are
    // skipped with a warning.
    control.GetValue("Lua.my-var");
    control.GetValue("A..gap");
    const CLogWatch log;
    const std::string text = WrittenText(control);
    EXPECT_EQ("#Warning: tuning variable \"A..gap\" has a name the tuning text cannot hold; not saved.\n"
              "#Warning: tuning variable \"Lua.my-var\" has a name the tuning text cannot hold; not saved.\n",
              log.Marked());
    EXPECT_EQ(std::string::npos, text.find("inf"));
    EXPECT_EQ(std::string::npos, text.find("nan"));

    WriteTestFile("readable.txt", text);
    TuningControl reloaded;
    const CLogWatch reloadLog;
    EXPECT_TRUE(reloaded.LoadControlFile("readable.txt", 2));
    // An empty log shows that every written line was understood in full, without text left over.
    EXPECT_EQ("", reloadLog.Marked());
    // The NaN comes back as 0. The step and tiny variables were never read through the control, so
    // they were written with the mark and return as disabled.
    EXPECT_EQ("A.huge=3.40282e+38\nA.odd=0\nA.step=1 s=38 D\nA.tiny=1 D", Dump(reloaded));
    EXPECT_EQ(FLT_MAX, *reloaded.GetValue("A.huge"));
    std::remove("readable.txt");
}

TEST(TuningWriterTest, ReportsStreamErrors)
{
    TuningControl control;
    ParseAll(control, {"A.b 1"}, 2);
    WriteTestFile("readonly.txt", "x");
    // A stream opened for reading refuses the writes, which stands in for a full or failing disk:
    // the function must report the failure through its result.
    FILE* file = std::fopen("readonly.txt", "r");
    ASSERT_NE(nullptr, file);
    EXPECT_FALSE(control.WriteControlText(file));
    std::fclose(file);
    std::remove("readonly.txt");
}

// ---------------------------------------------------------------------------------------------
// Saving with backups

namespace
{
class TuningSaveTest : public ::testing::Test
{
protected:
    // Cleaning up before each test as well as after it keeps files of an aborted run from being
    // counted as backups.
    void SetUp() override { RemoveAll(); }
    void TearDown() override { RemoveAll(); }

    static void RemoveAll()
    {
        const std::string name = "values.txt";
        std::remove(name.c_str());
        // One test puts a directory in the place of the temporary file. Both kinds of removal are
        // tried, and the one that does not fit just fails.
        RemoveDirectoryA((name + ".tmp").c_str());
        std::remove((name + ".tmp").c_str());
        // Goes one number beyond the five backups that are kept, so that a sixth made by mistake
        // does not stay behind.
        for (int n = 1; n <= 6; ++n)
            std::remove((name + ".bak" + std::to_string(n)).c_str());
    }

    static std::vector<std::string> Files()
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA("values.txt*", &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        // FindFirstFileA has already filled in the first entry, so the name is taken before the
        // next one is asked for. The order of the entries is up to the file system, hence the
        // sort.
        do
            names.push_back(data.cFileName);
        while (FindNextFileA(find, &data));
        FindClose(find);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Saves a tree whose one variable holds the number n.
    bool SaveNumber(int n)
    {
        *m_Control.GetValue("Save.Number") = static_cast<float>(n);
        // The lookup above also marks the variable as used, so its line has no "#", just as
        // NumberFile builds it.
        return m_Control.SaveControlFile("values.txt");
    }

    static std::string NumberFile(int n)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Save.Number %.10f\r\n", static_cast<double>(n));
        return text;
    }

    TuningControl m_Control;
};
}

TEST_F(TuningSaveTest, FirstSaveMakesOnlyTheFile)
{
    ASSERT_TRUE(SaveNumber(1));
    // There was no earlier file to back up, and the temporary file must be gone after a successful
    // save.
    EXPECT_EQ((std::vector<std::string>{"values.txt"}), Files());
    EXPECT_EQ(NumberFile(1), ReadTestFile("values.txt"));
}

TEST_F(TuningSaveTest, KeepsFiveNumberedBackups)
{
    for (int n = 1; n <= 6; ++n)
        ASSERT_TRUE(SaveNumber(n));
    EXPECT_EQ((std::vector<std::string>{"values.txt", "values.txt.bak1", "values.txt.bak2", "values.txt.bak3",
                                        "values.txt.bak4", "values.txt.bak5"}),
              Files());
    EXPECT_EQ(NumberFile(6), ReadTestFile("values.txt"));
    // Backup 1 is the newest: after six saves the file holds 6, backup 1 holds 5 and backup 5
    // holds 1, so backup n holds 6 - n.
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(NumberFile(6 - n), ReadTestFile("values.txt.bak" + std::to_string(n))) << n;

    // The seventh save drops the oldest backup before the others move up.
    ASSERT_TRUE(SaveNumber(7));
    EXPECT_EQ(6u, Files().size());
    EXPECT_EQ(NumberFile(7), ReadTestFile("values.txt"));
    EXPECT_EQ(NumberFile(6), ReadTestFile("values.txt.bak1"));
    EXPECT_EQ(NumberFile(2), ReadTestFile("values.txt.bak5"));
}

TEST_F(TuningSaveTest, SaveThenLoadGivesTheSameTree)
{
    ParseAll(m_Control,
             {"Tuning.Colors.ActiveAdd.r 0.79 0.01 <0, 1> (-3)", "Tuning.Pos.x 10 10 <0, > (int)",
              "Tuning.EnableBackground 1 (bool)", "ControlledCamera.AspectRatio 1.33 {AR_4_3 = 1.33} {AR_5_4 = 1.25}",
              "ControlledCamera.Enable 0 (bool)", "Fog.Density 0.000206 0.000001",
              "Fog.Controller.Points.45.R 0.1 0.01", "Water.FogColor[] 0.07; 0.14; 0.12; 1 <0, 1>",
              "Z.Top 2.5 <, 3>", "Plain 7", "%Fog.Controller.Points", "%Water.FogColor[]"},
             2);
    *m_Control.GetValue("Fog.Density") = 0.0003f;
    // Unread variables would be written as disabled and the two dumps would differ in their "D"
    // marks. Fog.Density was already looked up by the assignment above. Lookups use the plain name
    // Water.FogColor, without the "[]" of the text.
    for (const char* name : {"Tuning.Colors.ActiveAdd.r", "Tuning.Pos.x", "Tuning.EnableBackground",
                             "ControlledCamera.AspectRatio", "ControlledCamera.Enable",
                             "Fog.Controller.Points.45.R", "Water.FogColor", "Z.Top", "Plain"})
        m_Control.GetValue(name);
    m_Control.GetRoot().SetOpened(true);
    m_Control.SetCursorToPath({"ControlledCamera", "Enable"}, -1);
    ASSERT_TRUE(m_Control.SaveControlFile("values.txt"));

    TuningControl reloaded;
    const CLogWatch log;
    ASSERT_TRUE(reloaded.LoadControlFile("values.txt", 2));
    EXPECT_EQ("", log.Marked());
    // The cursor line opens the branch it leads through, in both trees alike.
    EXPECT_EQ(Dump(m_Control), Dump(reloaded));
    EXPECT_EQ("ControlledCamera.Enable", reloaded.GetCursorPath());
    EXPECT_FLOAT_EQ(0.0003f, *reloaded.GetValue("Fog.Density"));
}

namespace
{
// Marks all leaves below the branch as used. The lookups find existing leaves and add none, so the
// containers do not change while the loops run over them.
void UseEveryLeaf(TuningControl& control, const TuningControl::CBranch& branch, const std::string& path)
{
    for (const auto& child : branch.m_Branches)
        UseEveryLeaf(control, child.second, ChildPath(path, child.first));
    for (const auto& child : branch.m_Leaves)
        control.GetValue(ChildPath(path, child.first));
}
}

TEST_F(TuningSaveTest, ShippedDefaultsSurviveSaveAndLoad)
{
    ASSERT_TRUE(m_Control.LoadControlFileResource());
    // Without this the defaults would be saved as disabled and would not come back equal.
    UseEveryLeaf(m_Control, m_Control.GetRoot(), "");
    ASSERT_TRUE(m_Control.SaveControlFile("values.txt"));
    TuningControl reloaded;
    const CLogWatch log;
    ASSERT_TRUE(reloaded.LoadControlFile("values.txt", 2));
    EXPECT_EQ("", log.Marked());
    EXPECT_EQ(Dump(m_Control), Dump(reloaded));
    EXPECT_EQ(m_Control.GetCursorPath(), reloaded.GetCursorPath());
}

TEST_F(TuningSaveTest, UnreadVariablesComeBackDisabled)
{
    ParseAll(m_Control, {"Read.Me 1", "Never.Read 2"}, 2);
    m_Control.GetValue("Read.Me");
    ASSERT_TRUE(m_Control.SaveControlFile("values.txt"));
    // The unread variable is saved with "#", so the three load modes treat it differently: mode 2
    // brings it back disabled, mode 1 enabled, and mode 0 leaves it out.
    TuningControl modeTwo, modeOne, modeZero;
    EXPECT_TRUE(modeTwo.LoadControlFile("values.txt", 2));
    EXPECT_TRUE(modeOne.LoadControlFile("values.txt", 1));
    EXPECT_TRUE(modeZero.LoadControlFile("values.txt", 0));
    EXPECT_EQ("Read.Me=1\nNever.Read=2 D", Dump(modeTwo));
    EXPECT_EQ("Read.Me=1\nNever.Read=2", Dump(modeOne));
    EXPECT_EQ("Read.Me=1", Dump(modeZero));
}

TEST_F(TuningSaveTest, UnopenableTemporaryFileLeavesEverythingAlone)
{
    ASSERT_TRUE(SaveNumber(1));
    ASSERT_TRUE(SaveNumber(2));
    // A directory of that name makes it impossible to open the temporary file. As this file comes
    // before any renaming, the tuning file and its backup must be unchanged afterwards, and the
    // failure is reported by the result alone.
    ASSERT_TRUE(CreateDirectoryA("values.txt.tmp", nullptr));
    const CLogWatch log;
    EXPECT_FALSE(SaveNumber(3));
    EXPECT_EQ("", log.Marked());
    EXPECT_EQ(NumberFile(2), ReadTestFile("values.txt"));
    EXPECT_EQ(NumberFile(1), ReadTestFile("values.txt.bak1"));
    EXPECT_EQ((std::vector<std::string>{"values.txt", "values.txt.bak1", "values.txt.tmp"}), Files());
}

TEST_F(TuningSaveTest, LockedFileKeepsTheLastGoodOne)
{
    ASSERT_TRUE(SaveNumber(1));
    ASSERT_TRUE(SaveNumber(2));
    // Held open without sharing, as another program may hold it: it cannot be renamed.
    HANDLE lock = CreateFileA("values.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    const CLogWatch log;
    const bool saved = SaveNumber(3);
    // The lock is released before anything is checked, because it would also keep the test from
    // reading values.txt.
    CloseHandle(lock);
    EXPECT_FALSE(saved);
    EXPECT_EQ("#Error: Failed to rename \"values.txt\" to \"values.txt.bak1\"; the tuning file is not saved.\n",
              log.Marked());
    EXPECT_EQ(NumberFile(2), ReadTestFile("values.txt"));
    // The new text was already complete in the temporary file when the renaming failed, so the
    // number 3 can still be found there.
    EXPECT_EQ(NumberFile(3), ReadTestFile("values.txt.tmp"));
    // The next save, with the file free again, goes through.
    ASSERT_TRUE(SaveNumber(4));
    EXPECT_EQ(NumberFile(4), ReadTestFile("values.txt"));
    // The 3 never became the tuning file, so the backup made by this save holds the 2 that was in
    // place.
    EXPECT_EQ(NumberFile(2), ReadTestFile("values.txt.bak1"));
}

// ---------------------------------------------------------------------------------------------
// Variables by name

TEST(TuningControlTest, LookupsCreateEnableAndMarkUsed)
{
    TuningControl control;
    ParseAll(control, {"#A.x 3"}, 2);
    TuningControl::CLeaf* leaf = FindLeafByPath(control.GetRoot(), {"A", "x"});
    // Parsing alone does not mark a value as used, and the leaf is still disabled; the lookup in
    // the next statement changes both.
    EXPECT_FALSE(leaf->m_Values.front().m_Used);
    EXPECT_FLOAT_EQ(3.0f, *control.GetValue("A.x"));
    EXPECT_FALSE(leaf->m_Description.m_Disabled);
    EXPECT_TRUE(leaf->m_Values.front().m_Used);
    EXPECT_EQ(leaf, control.FindOrCreateLeaf("A.x"));

    float* created = control.GetValue("New.Branch.leaf");
    EXPECT_FLOAT_EQ(0.0f, *created);
    EXPECT_EQ(created, control.GetValue("New.Branch.leaf"));
    // The second argument makes the newly created leaf a vector, and GetValues does the same for a
    // name it has to create. Either way a new leaf starts with a single 0.
    EXPECT_TRUE(control.FindOrCreateLeaf("Vec.tor", true)->IsVector());
    EXPECT_EQ((std::vector<float>{0.0f}), control.GetValues("Vec.other"));
    EXPECT_TRUE(control.FindOrCreateLeaf("Vec.other")->IsVector());
}

TEST(TuningControlTest, ExistsCreatesNothing)
{
    TuningControl control;
    ParseAll(control, {"A.x 1"}, 2);
    EXPECT_TRUE(control.Exists("A.x"));
    EXPECT_FALSE(control.Exists("A.y"));
    // A branch of that name exists, but it is not a variable.
    EXPECT_FALSE(control.Exists("A"));
    // Asked a second time, because a first call that created the variable would make this one
    // answer true.
    EXPECT_FALSE(control.Exists("A.y"));
    EXPECT_EQ("A.x=1", Dump(control));
}

TEST(TuningControlTest, GetVariableGivesADefaultOnlyToNewVariables)
{
    TuningControl control;
    ParseAll(control, {"Old 4"}, 2);
    float* x = control.GetVariable("X", 2.5f);
    EXPECT_FLOAT_EQ(2.5f, *x);
    // The given number becomes the value, while the record's default stays 0. The two differ, so a
    // variable created this way counts as modified at once.
    EXPECT_TRUE(control.IsModified());
    EXPECT_EQ(x, control.GetVariable("X", 7.0f));
    EXPECT_FLOAT_EQ(2.5f, *x);
    EXPECT_FLOAT_EQ(4.0f, *control.GetVariable("Old", 9.0f));
    EXPECT_FLOAT_EQ(0.0f, control.GetValueRecord("X", 1.0f)->m_Default);
}

// ---------------------------------------------------------------------------------------------
// Change handlers

namespace
{
class CRecorder : public TuningControl::CChangeHandler
{
public:
    void OnTuningChange(const std::string& name, const float& value) override
    {
        // The word in front separates calls to the owner from those of registered handlers. All go
        // into one list, so that their order can be compared.
        Add("owner " + name + " " + Number(value));
    }
    void Add(const std::string& call) { m_Calls.push_back(call); }

    std::vector<std::string> m_Calls;
};
}

TEST(TuningHandlerTest, NewHandlerCreatesItsVariablesAndIsCalledOnce)
{
    TuningControl control;
    std::vector<std::string> calls;
    // Registering calls the handler immediately with the current values; the missing variables are
    // created first and supply three zeros.
    control.RegisterChangeHandler3("Color.r", "Color.g", "Color.b", [&](float r, float g, float b) {
        calls.push_back(Number(r) + " " + Number(g) + " " + Number(b));
    });
    EXPECT_EQ((std::vector<std::string>{"0 0 0"}), calls);
    EXPECT_EQ("Color.r=0\nColor.g=0\nColor.b=0", Dump(control));
    EXPECT_TRUE(FindLeafByPath(control.GetRoot(), {"Color", "g"})->m_Values.front().m_Used);
}

TEST(TuningHandlerTest, NotifyAllCallsEachEntryInNameOrder)
{
    TuningControl control;
    ParseAll(control, {"#B 2", "A 1", "C 3"}, 2);
    CRecorder recorder;
    control.RegisterChangeHandler("B", [&](float v) { recorder.Add("B " + Number(v)); });
    control.RegisterChangeHandler("A", [&](float v) { recorder.Add("A1 " + Number(v)); });
    control.RegisterChangeHandler("A", [&](float v) { recorder.Add("A2 " + Number(v)); });
    control.RegisterChangeHandler3("C", "A", "B", [&](float c, float a, float b) {
        recorder.Add("CAB " + Number(c) + Number(a) + Number(b));
    });
    control.RegisterChangeHandler2("B", "C", [&](float b, float c) { recorder.Add("BC " + Number(b) + Number(c)); });
    // These are the calls made by the registrations, in the order they were written. B was
    // disabled in the text and still delivers its 2.
    EXPECT_EQ((std::vector<std::string>{"B 2", "A1 1", "A2 1", "CAB 312", "BC 23"}), recorder.m_Calls);
    recorder.m_Calls.clear();
    *control.GetValue("A") = 5.0f;
    control.NotifyAll();
    // Single-name handlers come first, then those for two names, then those for three, each group
    // in name order. A handler for several names is entered under each of them, so BC is called
    // twice and CAB three times.
    EXPECT_EQ((std::vector<std::string>{"A1 5", "A2 5", "B 2", "BC 23", "BC 23", "CAB 352", "CAB 352", "CAB 352"}),
              recorder.m_Calls);
    EXPECT_FALSE(FindLeafByPath(control.GetRoot(), {"B"})->IsDisabled());
}

TEST(TuningHandlerTest, ChangeTellsOwnerThenSinglesThenSeveral)
{
    TuningControl control;
    ParseAll(control, {"A 1", "B 2", "C 3"}, 2);
    CRecorder recorder;
    control.SetChangeHandler(&recorder);
    control.RegisterChangeHandler3("C", "A", "B", [&](float c, float a, float b) {
        recorder.Add("CAB " + Number(c) + Number(a) + Number(b));
    });
    control.RegisterChangeHandler2("A", "B", [&](float a, float b) { recorder.Add("AB " + Number(a) + Number(b)); });
    control.RegisterChangeHandler("A", [&](float v) { recorder.Add("A " + Number(v)); });
    control.RegisterChangeHandler("B", [&](float v) { recorder.Add("B " + Number(v)); });
    // Drops the calls made during registration, so that only the notification is compared.
    recorder.m_Calls.clear();

    *control.GetValue("A") = 5.0f;
    // Writing through the pointer tells nobody; this call does. The order is owner, one name, two
    // names, three names, although the handlers were registered in another order.
    control.NotifyValueChanged(5.0f, "A");
    EXPECT_EQ((std::vector<std::string>{"owner A 5", "A 5", "AB 52", "CAB 352"}), recorder.m_Calls);

    recorder.m_Calls.clear();
    // This one skips the owner and calls just the handlers that have B among their names.
    control.NotifyHandlersOf("B");
    EXPECT_EQ((std::vector<std::string>{"B 2", "AB 52", "CAB 352"}), recorder.m_Calls);

    // Without an owner the handlers are still told.
    recorder.m_Calls.clear();
    control.SetChangeHandler(nullptr);
    control.NotifyValueChanged(5.0f, "A");
    EXPECT_EQ((std::vector<std::string>{"A 5", "AB 52", "CAB 352"}), recorder.m_Calls);
}

TEST(TuningHandlerTest, RenameRuleMovesSingleHandlers)
{
    TuningControl control;
    ParseAll(control, {"BumpMaterials.Stone.Shininess 0.25"}, 2);
    const std::string oldName = "Scene.Materials.Bump_Stone_01.Shininess";
    std::vector<std::string> first, second, several;
    control.RegisterChangeHandler(oldName, [&](float v) { first.push_back(Number(v)); });
    control.RegisterChangeHandler(oldName, [&](float v) { second.push_back(Number(v)); });
    control.RegisterChangeHandler2(oldName, "Other", [&](float a, float b) {
        several.push_back(Number(a) + " " + Number(b));
    });
    *control.GetValue(oldName) = 9.0f;

    // For this name the first group is "Stone", since the lazy match stops at the next underscore,
    // and the second is "Shininess", giving BumpMaterials.Stone.Shininess. The handlers registered
    // before the rule are moved at once.
    control.AddHandlerRenameRule(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    // The 0 comes from registering; the 0.25 is the value under the new name, with which a moved
    // handler is called. The 9 written under the old name is not carried over.
    EXPECT_EQ((std::vector<std::string>{"0", "0.25"}), first);
    EXPECT_EQ((std::vector<std::string>{"0", "0.25"}), second);
    // Handlers for several names are not moved, so this one has received no further call.
    EXPECT_EQ((std::vector<std::string>{"0 0"}), several);
    // The old variable stays in the tree but is disabled, as its handlers now listen to another
    // one.
    EXPECT_TRUE(FindLeafByPath(control.GetRoot(), {"Scene", "Materials", "Bump_Stone_01", "Shininess"})->IsDisabled());
    TuningControl::CLeaf* moved = FindLeafByPath(control.GetRoot(), {"BumpMaterials", "Stone", "Shininess"});
    EXPECT_FALSE(moved->IsDisabled());
    EXPECT_TRUE(moved->m_Values.front().m_Used);

    // The old name no longer reaches them; the new one does; several-name handlers stay.
    control.NotifyHandlersOf(oldName);
    EXPECT_EQ(2u, first.size());
    EXPECT_EQ((std::vector<std::string>{"0 0", "9 0"}), several);
    control.NotifyValueChanged(3.0f, "BumpMaterials.Stone.Shininess");
    EXPECT_EQ((std::vector<std::string>{"0", "0.25", "3"}), first);

    // Binding again adds the rule again; nothing matches the moved names, so nothing is called.
    control.AddHandlerRenameRule(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    EXPECT_EQ(3u, first.size());
    EXPECT_EQ(3u, second.size());
}

TEST(TuningHandlerTest, RenameRuleCreatesMissingTargets)
{
    TuningControl control;
    std::vector<float> calls;
    control.RegisterChangeHandler("Scene.Materials.bump_Wood_7.Gloss", [&](float v) { calls.push_back(v); });
    // The pattern also accepts a small "b". The target does not exist yet, so it is created with
    // 0, and the handler is called once for registering and once for the move.
    control.AddHandlerRenameRule(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    EXPECT_TRUE(control.Exists("BumpMaterials.Wood.Gloss"));
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f}), calls);
}

TEST(TuningHandlerTest, RuleGivingBackTheSameNameLeavesHandlersInPlace)
{
    TuningControl control;
    int calls = 0;
    control.RegisterChangeHandler("Same.Name", [&](float) { ++calls; });
    // "&" stands for the whole match, so the new name equals the old one. The handler is called
    // once more, and the variable must not be disabled as a renamed one would be.
    control.AddHandlerRenameRule("Same\\.Name", "&");
    EXPECT_EQ(2, calls);
    control.NotifyHandlersOf("Same.Name");
    EXPECT_EQ(3, calls);
    EXPECT_FALSE(FindLeafByPath(control.GetRoot(), {"Same", "Name"})->IsDisabled());
}

namespace
{
struct RenameFormatCase
{
    const char* pattern;
    const char* replacement;
    const char* name;
    const char* result;
};

class TuningRenameFormatTest : public ::testing::TestWithParam<RenameFormatCase> {};
}

TEST_P(TuningRenameFormatTest, FormatsTheReplacement)
{
    const RenameFormatCase& c = GetParam();
    TuningControl control;
    control.AddHandlerRenameRule(c.pattern, c.replacement);
    EXPECT_EQ(c.result, control.ApplyHandlerRenameRules(c.name));
}

// "&" and "\0" give the whole match, "\1" and "\2" the groups, a missing group nothing, and a
// backslash before another character that character itself. A pattern must cover the whole name:
// "(a)(b)" does not fit "abc", and the result is empty.
INSTANTIATE_TEST_SUITE_P(Replacements, TuningRenameFormatTest, ::testing::Values(
    RenameFormatCase{"(a)(b)", "&-\\0-\\1-\\2-\\3-\\q-\\\\", "ab", "ab-ab-a-b--q-\\"},
    RenameFormatCase{"(a)(b)", "x", "abc", ""},
    RenameFormatCase{"a.", "[&]", "ab", "[ab]"}));

TEST(TuningHandlerTest, FirstMatchingRuleWins)
{
    TuningControl control;
    control.AddHandlerRenameRule("A\\.(.*)", "First.\\1");
    control.AddHandlerRenameRule("A\\.x", "Second");
    // Both patterns fit "A.x"; the rule added first decides and the second is not tried.
    EXPECT_EQ("First.x", control.ApplyHandlerRenameRules("A.x"));
}

TEST(TuningHandlerTest, RemoveHandlersDropsMatchingNamesInAllLists)
{
    TuningControl control;
    int calls = 0;
    control.RegisterChangeHandler("Gone.a", [&](float) { ++calls; });
    control.RegisterChangeHandler2("Gone.b", "Kept", [&](float, float) { ++calls; });
    control.RegisterChangeHandler("Kept", [&](float) { ++calls; });
    // Each registration has already called its handler, so the count starts again before the part
    // that is tested.
    calls = 0;
    // Removal goes by entry, not by handler: the two-name handler loses its entry under "Gone.b"
    // but keeps the one under "Kept".
    control.RemoveHandlers("Gone\\..*");
    control.NotifyAll();
    // "Kept" alone and the two-name handler's entry under "Kept".
    EXPECT_EQ(2, calls);
}

TEST(TuningHandlerTest, BadPatternsAndLongNamesChangeNothing)
{
    TuningControl control;
    int calls = 0;
    // A variable name far longer than the matcher's bound (names come from data).
    const std::string longName = "Materials.Bump_" + std::string(20000, 'w') + "_1.Gloss";
    control.RegisterChangeHandler(longName, [&](float) { ++calls; });
    control.RegisterChangeHandler("Kept", [&](float) { ++calls; });
    const size_t logMark = g_Log.GetText().size();
    // The open bracket makes the pattern invalid. Both calls must give up without touching a
    // handler, and the rule's error is looked for in the log behind the mark.
    control.AddHandlerRenameRule("Kept(", "Other");
    control.RemoveHandlers("Kept(");
    control.AddHandlerRenameRule(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    control.RemoveHandlers(".*");
    EXPECT_NE(std::string::npos, g_Log.GetText().find("Error: TuningControl::AddHandlerRenameRule: invalid regular expression \"Kept(\" (",
                                                      logMark));
    // A name too long to be matched gives the same empty result as a name that no rule fits.
    EXPECT_EQ("", control.ApplyHandlerRenameRules(longName));
    // ".*" removed "Kept" but could not reach the long name, whose handler stays.
    calls = 0;
    control.NotifyAll();
    EXPECT_EQ(1, calls);
}

// ---------------------------------------------------------------------------------------------
// Loading entry points

namespace
{
// The resource's text as the program carries it.
std::string ResourceText(int number)
{
    // The null module means the running test program, so the CONTROLFILE resources have to be
    // linked into it. An unknown number gives an empty text.
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(number), "CONTROLFILE");
    if (resource == nullptr)
        return std::string();
    const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, resource)));
    // Resource data has no closing NUL, so its length has to come from the resource size.
    return std::string(data, SizeofResource(nullptr, resource));
}

// Variable lines counted without the grammar: the first non-blank character starts a name or
// is the disabled mark.
int CountVariableLines(const std::string& text)
{
    int count = 0;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        size_t at = 0;
        // A "\r" left over by splitting at "\n" counts as white space, so blank lines are skipped.
        // The cast is needed because isspace is undefined for negative characters.
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
        if (at < line.size() && (std::isalnum(static_cast<unsigned char>(line[at])) || line[at] == '_' || line[at] == '#'))
            ++count;
    }
    return count;
}
}

TEST(TuningLoadTest, DefaultsResourceLoadsWhole)
{
    const std::string text = ResourceText(108);
    ASSERT_FALSE(text.empty());
    TuningControl control;
    const CLogWatch log;
    EXPECT_TRUE(control.LoadControlFileResource());
    const std::string logged = log.Marked();
    for (const std::string& message : {kTrailingText, kScalarMessage, kUnknownKindPrefix, kDuplicatePrefix})
        EXPECT_EQ(std::string::npos, logged.find(message)) << logged;
    // The count from the plain text and the leaves in the tree agree only if no variable line was
    // lost and no name appears twice.
    EXPECT_EQ(CountVariableLines(text), CountLeaves(control.GetRoot()));
    EXPECT_TRUE(control.GetRoot().m_Opened);
    // The text ends with the cursor line "(ControlledCamera.Enable) ".
    EXPECT_EQ("ControlledCamera.Enable", control.GetCursorPath());
    // Nobody opened this branch by hand; placing the cursor inside it did.
    EXPECT_TRUE(control.GetRoot().FindBranch("ControlledCamera")->m_Opened);
}

TEST(TuningLoadTest, ResourceLoadingStopsAtTheFirstRejectedLine)
{
    TuningControl control;
    const CLogWatch log;
    // The file does not exist, so the text comes from the resource. Its third line has a name
    // without a number, and nothing behind that line is loaded.
    EXPECT_FALSE(control.LoadControlFileOrResource("no such file.txt", 109, 2));
    EXPECT_EQ("#" + kBadLinePrefix + "3 'Bad.Third'\n", log.Marked());
    EXPECT_EQ("Bad.First=1\nBad.Second=2", Dump(control));
    EXPECT_TRUE(control.GetRoot().m_Opened);
    // With neither a file nor a resource of that number there is nothing to load, which is a
    // failure too.
    EXPECT_FALSE(control.LoadControlFileOrResource("no such file.txt", 555, 2));
}

TEST(TuningLoadTest, ResourceLineLongerThanTheLimitEndsTheReading)
{
    TuningControl control;
    const CLogWatch log;
    EXPECT_FALSE(control.LoadControlFileOrResource("no such file.txt", 110, 2));
    EXPECT_EQ("Long.First=1", Dump(control));
    // Only the beginning of the message is compared, since the rejected line that follows is very
    // long.
    EXPECT_EQ(0u, log.Marked().find("#" + kBadLinePrefix + "2 'Long.Wide ")) << log.Marked();
}

TEST(TuningLoadTest, FileOrResourcePrefersTheFile)
{
    // The file gets the text with the bad third line while the resource named in the call holds
    // the good defaults, so the result tells which of the two was read.
    WriteTestFile("first.txt", ResourceText(109));
    TuningControl control;
    const CLogWatch log;
    EXPECT_FALSE(control.LoadControlFileOrResource("first.txt", 108, 2));
    EXPECT_EQ("#" + kBadLinePrefix + "3 'Bad.Third'\n", log.Marked());
    EXPECT_EQ("Bad.First=1\nBad.Second=2", Dump(control));
    // A line of blanks only is rejected too, and said so.
    WriteTestFile("first.txt", "Good.One 1\r\n   \t\r\nGood.Two 2\r\n");
    TuningControl blank;
    const CLogWatch blankLog;
    EXPECT_FALSE(blank.LoadControlFileOrResource("first.txt", 108, 2));
    // The "\r" of the line end is not part of the quoted text; the three blanks and the tab are.
    EXPECT_EQ("#" + kBadLinePrefix + "2 '   \t'\n", blankLog.Marked());
    EXPECT_EQ("Good.One=1", Dump(blank));
    WriteTestFile("first.txt", "Good.One 1\r\nGood.Two[] 1; 2\r\n%Good.Two[]\r\n(Good.Two)\r\n");
    TuningControl good;
    // Here the roles are swapped: the file is good and the resource is the bad one, so success
    // proves that the file was used.
    EXPECT_TRUE(good.LoadControlFileOrResource("first.txt", 109, 1));
    // The text has no open line for Good; the cursor line leads through this branch and opens it.
    EXPECT_EQ("%Good\nGood.One=1\nGood.Two[]=1;2 O", Dump(good));
    EXPECT_EQ("Good.Two", good.GetCursorPath());
    std::remove("first.txt");
}

TEST(TuningLoadTest, StorageLinesLoadWholeAndStopAtTheFirstRejectedLine)
{
    TuningControl defaults;
    const CLogWatch log;
    // These lines come from the storage and not from a disk file or resource, but they must give
    // as many leaves and the same cursor as the defaults resource.
    EXPECT_TRUE(defaults.LoadControlLines("TuningDefaults.txt", 2));
    EXPECT_EQ("", log.Marked());
    EXPECT_EQ(CountVariableLines(ResourceText(108)), CountLeaves(defaults.GetRoot()));
    EXPECT_EQ("ControlledCamera.Enable", defaults.GetCursorPath());

    TuningControl bad;
    const CLogWatch badLog;
    EXPECT_FALSE(bad.LoadControlLines("TuningThirdLineBad.txt", 2));
    EXPECT_EQ("#" + kBadLinePrefix + "3 'Bad.Third'\n", badLog.Marked());
    EXPECT_EQ("Bad.First=1\nBad.Second=2", Dump(bad));
    EXPECT_TRUE(bad.GetRoot().m_Opened);

    TuningControl missing;
    const CLogWatch missingLog;
    EXPECT_FALSE(missing.LoadControlLines("NoSuchTuning.txt", 2));
    // The message is the one ReadStringList logs for a missing file. The root is opened even
    // though nothing was loaded.
    EXPECT_EQ("#Error: Failed to open strings file name \"NoSuchTuning.txt\".\n", missingLog.Marked());
    EXPECT_TRUE(missing.GetRoot().m_Opened);
}

TEST(TuningLoadTest, FileLoaderLogsRejectedLinesAndGoesOn)
{
    WriteTestFile("lines.txt", ResourceText(109));
    TuningControl control;
    const CLogWatch log;
    // Unlike the loaders that stop, this one goes on behind the rejected line, so Bad.Fourth is
    // loaded, yet the result is still false.
    EXPECT_FALSE(control.LoadControlFile("lines.txt", 2));
    EXPECT_EQ("#" + kBadLinePrefix + "3 'Bad.Third'\n", log.Marked());
    EXPECT_EQ("Bad.First=1\nBad.Second=2\nBad.Fourth=4", Dump(control));
    std::remove("lines.txt");

    const CLogWatch missing;
    EXPECT_FALSE(control.LoadControlFile("missing.txt", 2));
    EXPECT_EQ("#ERROR: File 'missing.txt' not found\n", missing.Marked());
}
