// A font read from a text description ("common" and "char" lines) with a separate page image,
// drawn line by line at a chosen height through two own pooled buffers of 200 characters.
// The scene player never makes one; it reads the text font format that sits beside fnt0.
#pragma once

#include <Engine/Graphics/BufferManager.h>

#include <d3d9.h>

#include <memory>
#include <string>

class TextFont
{
public:
    static const unsigned MAX_CHARACTERS = 200;
    static const unsigned GLYPH_COUNT = 256;

    class Glyph
    {
    public:
        float m_fU = 0.0f, m_fV = 0.0f, m_fDU = 0.0f, m_fDV = 0.0f;   // texture units
        float m_fWidth = 0.0f, m_fHeight = 0.0f;                      // pixels
        float m_fXOffset = 0.0f, m_fYOffset = 0.0f, m_fXAdvance = 0.0f;
    };

    TextFont() = default;
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    // Keep the device, make the buffers, load, prepare the buffers; the first failure is returned.
    HRESULT InitFromFiles(IDirect3DDevice9* pDevice, const std::string& baseName);
    HRESULT InitFromResources(IDirect3DDevice9* pDevice, int pageResource, int descriptionResource);

    HRESULT CreateBuffers();
    // The page from baseName + ".tga", the description from baseName + ".fnt".
    HRESULT LoadFromFiles(const std::string& baseName);
    // The page from a resource of the program, the description from an RT_RCDATA resource.
    HRESULT LoadFromResources(int pageResource, int descriptionResource);
    HRESULT PrepareBuffers();
    // Reads the description text line by line; lines of other kinds and malformed lines are skipped.
    void Parse(const char* text, size_t length);

    void SetHeight(float height);
    float GetHeight() const { return m_fLineHeight; }
    // Each byte of the ARGB value / 255.
    void SetBackgroundColour(D3DCOLOR argb);
    int GetTextWidth(const std::string& text) const;
    // Draws at most MAX_CHARACTERS characters; longer texts are cut.
    void DrawText(int x, int y, const std::string& text);
    void DrawAlignedText(int x, int y, float fractionX, float fractionY, const std::string& text);

    const Glyph& GetGlyph(unsigned char code) const { return m_Glyphs[code]; }
    unsigned GetBase() const { return m_nBase; }
    unsigned GetPageWidth() const { return m_nPageWidth; }
    unsigned GetPageHeight() const { return m_nPageHeight; }
    float GetScale() const { return m_fScale; }
    IDirect3DTexture9* GetPage() const { return m_pPage; }

    float m_TextColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_BackgroundColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    void ParseLine(const char* line);
    void ReleasePage();

    float m_fScale = 1.0f;
    float m_fLineHeight = 0.0f;
    unsigned m_nBase = 0;
    unsigned m_nPageWidth = 0;
    unsigned m_nPageHeight = 0;
    IDirect3DTexture9* m_pPage = nullptr;
    Glyph m_Glyphs[GLYPH_COUNT];
    IDirect3DDevice9* m_pDevice = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_pVertices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndices;
};
