/*
 * Gives the tuning editor its text, line height and filled rectangles by passing each request on
 * to the cached text and the font, with colours handed over as their four components.
 */
#include <Engine/Graphics/TuningEditorText.h>

#include <Engine/Graphics/CachedText.h>
#include <Engine/Graphics/Font.h>

int CTuningEditorText::AddText(const std::string& text, float x, float y, const TuningControl::Colour& colour,
                               float scale)
{
    const float position[2] = {x, y};
    return m_Text.AddText(text, position, colour.data(), scale);
}

unsigned CTuningEditorText::GetLineHeight() const
{
    const Font* pFont = m_Text.GetFont();
    // Without a font the height is 0, so callers must not divide by it.
    return pFont ? pFont->GetLineHeight() : 0;
}

void CTuningEditorText::DrawRect(int left, int top, int right, int bottom, const TuningControl::Colour& colour)
{
    Font::DrawRect(nullptr, left, top, right, bottom, colour[0], colour[1], colour[2], colour[3]);
}
