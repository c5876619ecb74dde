// Screen text in one Font: queued lines (own position, colour, scale) are laid out once into an
// own vertex buffer, one quad per visible glyph, at the first Draw; later Draws only draw until
// Clear. Usual frame: Clear, AddText / AddAlignedText, Draw.
#pragma once

#include <Engine/Graphics/BufferManager.h>

#include <d3d9.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class CDeviceStateManager;
class Font;

class CachedText
{
public:
    class TextLine
    {
    public:
        std::string m_Text;
        float m_fX = 0.0f, m_fY = 0.0f;   // snapped to floor + 0.5
        float m_Colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float m_fScale = 1.0f;
    };

    static const int32_t NO_CLIP = INT32_MIN;
    static const unsigned SLACK_CHARACTERS = 1000;
    // Four vertices a glyph and 16-bit indices: at most 65536 vertices can be drawn.
    static const unsigned MAX_CHARACTERS = 65536 / 4;

    CachedText() = default;
    ~CachedText() = default;
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    void SetFont(Font* pFont) { m_pFont = pFont; }
    Font* GetFont() const { return m_pFont; }

    // Queues a line; returns its width (MeasureText) cut to an integer.
    int AddText(const std::string& text, const float* pPosition, const float* pColour, float scale);
    // Alignment 0: left or top edge at the position, 0.5: centred, 1: right or bottom edge; the
    // height is the font's line height.
    void AddAlignedText(const char* text, const float* pPosition, const float* pAlignment, const float* pColour,
                        float scale);
    // The width in pixels, measured as the layout places the glyphs: absent glyphs are skipped and
    // kerning pairs each glyph with the previous present one.
    float MeasureText(const char* text, float scale) const;

    void Draw();
    void Clear();
    void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetInnerClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Grows the buffers when needed and lays the lines out again, without drawing.
    void Rebuild();

    // State for the owners and tests.
    const std::list<TextLine>& GetLines() const { return m_Lines; }
    unsigned GetCharacterCount() const { return m_nCharacters; }
    unsigned GetCapacity() const { return m_nCapacity; }
    unsigned GetQuadCount() const { return m_nQuads; }
    bool IsBuilt() const { return m_bBuilt; }
    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pVertices; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_pIndices; }

    Font* m_pFont = nullptr;
    bool m_bLinearFiltering = true;

private:
    void Allocate(unsigned characters);
    void Build();
    // Buffers for the character count plus slack, at most MAX_CHARACTERS.
    void Grow();
    bool KeepQuad(const float (*corners)[2]) const;

    std::list<TextLine> m_Lines;
    std::shared_ptr<CManagedVertexBuffer> m_pVertices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndices;
    IDirect3DDevice9* m_pDevice = nullptr;
    CDeviceStateManager* m_pCache = nullptr;
    unsigned m_nCapacity = 0;
    unsigned m_nCharacters = 0;
    bool m_bBuilt = false;
    unsigned m_nQuads = 0;
    int32_t m_OuterLeft = NO_CLIP, m_OuterRight = NO_CLIP, m_OuterTop = NO_CLIP, m_OuterBottom = NO_CLIP;
    int32_t m_InnerLeft = NO_CLIP, m_InnerTop = NO_CLIP, m_InnerRight = NO_CLIP, m_InnerBottom = NO_CLIP;
};
