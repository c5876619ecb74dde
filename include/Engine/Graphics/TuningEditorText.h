// Where the on-screen tuning editor writes: its text pieces go into a cached text of the
// interface font, its background boxes are drawn at once with Font::DrawRect.
#pragma once

#include <Engine/Utils/TuningControl.h>

class CachedText;

class CTuningEditorText : public TuningControl::IEditorText
{
public:
    // The text is not owned; its font gives the line height.
    explicit CTuningEditorText(CachedText& text) : m_Text(text) {}
    virtual ~CTuningEditorText() = default;

    int AddText(const std::string& text, float x, float y, const TuningControl::Colour& colour,
                float scale) override;
    unsigned GetLineHeight() const override;
    void DrawRect(int left, int top, int right, int bottom, const TuningControl::Colour& colour) override;

private:
    CachedText& m_Text;
};
