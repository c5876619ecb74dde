#include <Engine/Graphics/TuningEditorText.h>

#include <Engine/Graphics/CachedText.h>
#include <Engine/Graphics/Font.h>
#include <Engine/Utils/TuningControl.h>

#include "GraphicsTestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// The shipped tuning tree with the editor shown, drawn with the application's settings for a
// 1024 x 768 screen (font scale = overlay scale 15 / 43 x 1.2).
class TuningEditorTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pDevice = GetBoundTestDevice();
        ASSERT_NE(nullptr, m_pDevice);
        ASSERT_TRUE(m_Font.LoadFromResource("newfont.fnt"));
        m_Text.SetFont(&m_Font);
        ASSERT_TRUE(m_Tree.LoadControlFileResource());
        *m_Tree.GetValue("Tuning.EnableDraw") = 1.0f;
        TuningControl::ReadOverlaySettings(m_Settings, m_Tree, "Tuning");
        m_Settings.m_fFontScale *= 15.0f / 43.0f * 1.2f;
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    Font m_Font;
    CachedText m_Text;
    TuningControl m_Tree;
    TuningControl::CDrawSettings m_Settings;
};
}

TEST_F(TuningEditorTextTest, PiecesFollowEachOtherByTheirMeasuredWidths)
{
    CTuningEditorText text(m_Text);
    EXPECT_EQ(43u, text.GetLineHeight());
    m_Tree.Draw(text, m_Settings);
    // The cursor of the defaults stands on ControlledCamera.Enable, opened on the way there.
    EXPECT_EQ("ControlledCamera.Enable", m_Tree.GetCursorPath());
    const std::list<CachedText::TextLine>& lines = m_Text.GetLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("ControlledCamera.Enable", lines.front().m_Text);
    // Along one row, each piece starts where the previous one's whole-pixel width ended.
    const CachedText::TextLine* previous = nullptr;
    unsigned checked = 0;
    for (const CachedText::TextLine& line : lines)
    {
        EXPECT_EQ(m_Settings.m_fFontScale, line.m_fScale);
        if (previous && previous->m_fY == line.m_fY)
        {
            const int width = static_cast<int>(m_Text.MeasureText(previous->m_Text.c_str(), line.m_fScale));
            EXPECT_EQ(previous->m_fX + width, line.m_fX) << previous->m_Text << " | " << line.m_Text;
            ++checked;
        }
        previous = &line;
    }
    EXPECT_GT(checked, 20u);
    // Rows are the line height at the font scale apart, truncated.
    std::vector<float> rows;
    for (const CachedText::TextLine& line : lines)
        if (rows.empty() || rows.back() != line.m_fY)
            rows.push_back(line.m_fY);
    ASSERT_GE(rows.size(), 3u);
    const float step = 43.0f * m_Settings.m_fFontScale;
    EXPECT_LE(std::fabs(rows[2] - rows[1] - step), 1.0f);
}

TEST_F(TuningEditorTextTest, EditorPictureShowsTextOnItsBoxes)
{
    CTestPicture picture(m_pDevice, 1024, 768, D3DCOLOR_XRGB(90, 120, 150));
    CTuningEditorText text(m_Text);
    m_Tree.Draw(text, m_Settings);
    m_Text.Draw();
    ASSERT_TRUE(picture.SavePng("TuningEditor1024x768.png"));
    // The background boxes are black where no glyph lies: just left of the cursor line's text
    // (depth 2, so two tab shifts in), but not left of the box.
    const UINT x = static_cast<UINT>(m_Settings.m_Position[0]) + 2 * m_Settings.m_nTabShift;
    const UINT y = static_cast<UINT>(m_Settings.m_Position[1]) + 8;
    EXPECT_EQ(0x000000u, picture.Pixel(x - 2, y));
    EXPECT_EQ(0x5A7896u, picture.Pixel(x - 5, y));
    const ImageDifference difference =
        CompareWithGolden(m_pDevice, picture.Finish(), TestDataPath("TuningEditor1024x768.png"), 24);
    ASSERT_TRUE(difference.bGoldenRead) << "no golden picture; the drawn one is in the working folder";
    EXPECT_TRUE(difference.bSameSize);
    EXPECT_LE(difference.nDifferingPixels, 1024u * 768 / 1000) << "largest difference "
                                                                << difference.nLargestDifference;
}
