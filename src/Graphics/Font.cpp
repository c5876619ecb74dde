/*
 * Loads bitmap fonts from a file, a resource or memory, and draws plain coloured rectangles in
 * screen space. Load and LoadFromResource only fetch the bytes; LoadFromMemory checks them, builds
 * the glyph and kerning tables and the page texture, and swaps them in once everything has
 * succeeded. Character codes are reduced to single ANSI bytes on the way, and those bytes index
 * the glyph table. DrawRect uses none of the font's data and keeps its own shared buffers.
 */
#include <Engine/Graphics/Font.h>

#include <Engine/Graphics/BufferManager.h>
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DrawStates.h>

#include <d3dx9tex.h>
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// XYZRHW marks the positions as already transformed, so x and y are screen pixels and no matrix is
// applied to them.
const DWORD RECT_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// The field order must follow RECT_FVF: position with rhw first, then the diffuse colour.
struct RectVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(RectVertex) == 20, "Font::DrawRect draws with a stride of 20 bytes");

int32_t ReadInt32(const unsigned char* p)
{
    int32_t value;
    // Copying the bytes avoids a misaligned read, since p may point anywhere in a record.
    std::memcpy(&value, p, sizeof(value));
    return value;
}

uint32_t ReadUInt32(const unsigned char* p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// One UTF-16 code unit as one byte of the machine's ANSI code page; a character the code page
// lacks becomes the system's default character.
unsigned char ToAnsi(uint16_t unit)
{
    const wchar_t wide = static_cast<wchar_t>(unit);
    char ansi = 0;
    WideCharToMultiByte(CP_ACP, 0, &wide, 1, &ansi, 1, nullptr, nullptr);
    return static_cast<unsigned char>(ansi);
}

unsigned char PackComponent(float component)
{
    // Clamping comes before the cast because a float outside the range of the target type has no
    // defined conversion. Values between are rounded: 0.5 gives 127.5 + 0.5, hence 128.
    if (component >= 1.0f)
        return 255;
    if (component <= 0.0f)
        return 0;
    return static_cast<unsigned char>(component * 255.0f + 0.5f);
}
}

D3DCOLOR PackColour(float red, float green, float blue, float alpha)
{
    // The parameters come as red, green, blue, alpha, but the packed value has alpha in the top
    // byte: (1, 0.5, 0, 1) becomes 0xFFFF8000.
    return D3DCOLOR_ARGB(PackComponent(alpha), PackComponent(red), PackComponent(green), PackComponent(blue));
}

Font::~Font()
{
    ReleasePage();
}

void Font::ReleasePage()
{
    if (m_pPage)
    {
        m_pPage->Release();
        m_pPage = nullptr;
    }
}

int Font::GetKerning(const Glyph& first, unsigned char second)
{
    // The key is cast to signed char just as when LoadFromMemory fills the map, so code 233 is
    // looked up as -23. Dropping the cast on one side only would lose the pairs above 127. A pair
    // without an entry has no kerning.
    const auto entry = first.m_Kerning.find(static_cast<signed char>(second));
    return entry == first.m_Kerning.end() ? 0 : entry->second;
}

// The 256-entry glyph table of the records, in file order. Version 1 records carry UTF-16
// codes, taken to the ANSI code page; the other 28 bytes are the same in every version.
std::vector<Font::Glyph> Font::ReadGlyphs(const unsigned char* pRecords, uint32_t count, int version, float width,
                                          float height)
{
    // The caller must already have checked that count records fit in the data and that width and
    // height are not zero. Records are first brought to one layout, with the ANSI code in byte 0,
    // so that the loop below needs no version test.
    std::vector<std::array<unsigned char, GLYPH_RECORD_BYTES>> records(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const unsigned char* source = pRecords + size_t(i) * GLYPH_RECORD_BYTES;
        std::array<unsigned char, GLYPH_RECORD_BYTES>& record = records[i];
        record.fill(0);
        if (version == 1)
        {
            uint16_t unit;
            std::memcpy(&unit, source, sizeof(unit));
            record[0] = ToAnsi(unit);
            std::memcpy(record.data() + 4, source + 4, GLYPH_RECORD_BYTES - 4);
        }
        else
        {
            std::memcpy(record.data(), source, GLYPH_RECORD_BYTES);
        }
    }

    // The table has a slot for each value of a byte, so record[0] cannot index outside it. Slots
    // that no record fills keep their default state.
    std::vector<Glyph> glyphs(GLYPH_COUNT);
    for (const auto& record : records)
    {
        Glyph& glyph = glyphs[record[0]];
        const int32_t xOffset = ReadInt32(&record[4]);
        const int32_t yOffset = ReadInt32(&record[8]);
        const int32_t x = ReadInt32(&record[12]);
        const int32_t y = ReadInt32(&record[16]);
        const int32_t cellWidth = ReadInt32(&record[20]);
        const int32_t cellHeight = ReadInt32(&record[24]);
        const int32_t advance = ReadInt32(&record[28]);
        glyph.m_fWidth = static_cast<float>(cellWidth);
        glyph.m_fHeight = static_cast<float>(cellHeight);
        // Corners are fractions of the page size given in the header, stored clockwise from the
        // top left. On a 256 pixel wide page, a cell at x 64 with width 32 runs from u 0.25 to
        // 0.375.
        const float u = static_cast<float>(x) / width;
        const float v = static_cast<float>(y) / height;
        const float du = static_cast<float>(cellWidth) / width;
        const float dv = static_cast<float>(cellHeight) / height;
        glyph.m_TexCoords.push_back(D3DXVECTOR2(u, v));
        glyph.m_TexCoords.push_back(D3DXVECTOR2(u + du, v));
        glyph.m_TexCoords.push_back(D3DXVECTOR2(u + du, v + dv));
        glyph.m_TexCoords.push_back(D3DXVECTOR2(u, v + dv));
        glyph.m_fXOffset = static_cast<float>(xOffset);
        glyph.m_fYOffset = static_cast<float>(yOffset);
        glyph.m_bPresent = true;
        glyph.m_fXAdvance = static_cast<float>(advance);
    }
    return glyphs;
}

bool Font::LoadFromMemory(const void* pData, size_t size)
{
    if (!pData || size < HEADER_BYTES)
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(pData);
    unsigned char header[HEADER_BYTES];
    std::memcpy(header, bytes, HEADER_BYTES);
    if (std::memcmp(header, "fnt0", 4) != 0)
        return false;

    // The byte after the four-character signature is the version digit. Anything but a digit
    // counts as version 0, which is read like every version other than 1, with the code taken
    // directly from byte 0.
    const int version = header[4] >= '0' && header[4] <= '9' ? header[4] - '0' : 0;
    const uint32_t lineHeight = ReadUInt32(header + 8);
    const uint32_t pageWidth = ReadUInt32(header + 12);
    const uint32_t pageHeight = ReadUInt32(header + 16);
    const uint32_t imageSize = ReadUInt32(header + 20);
    const uint32_t glyphCount = ReadUInt32(header + 24);
    const uint32_t kerningCount = ReadUInt32(header + 28);

    // The file may come from the current folder: every count and size must fit the data before
    // anything changes. 64-bit sums cannot wrap for 32-bit counts.
    const uint64_t glyphBytes = uint64_t(glyphCount) * GLYPH_RECORD_BYTES;
    const uint64_t kerningBytes = uint64_t(kerningCount) * KERNING_RECORD_BYTES;
    // The parts lie back to back: header, glyph records, kerning records, then the page image.
    // This one check covers all the reads below; 96 glyphs, for example, account for 3072 bytes of
    // the sum.
    if (HEADER_BYTES + glyphBytes + kerningBytes + imageSize > size)
        return false;
    // The texture corners divide by the page size.
    if (pageWidth == 0 || pageHeight == 0)
        return false;

    // Everything is read into new tables and a new page first: a failed load leaves the font as
    // it was, and a good one replaces it whole (a reload does not add to the old corners).
    const unsigned char* glyphData = bytes + HEADER_BYTES;
    std::vector<Glyph> glyphs =
        ReadGlyphs(glyphData, glyphCount, version, static_cast<float>(pageWidth), static_cast<float>(pageHeight));

    const unsigned char* kerningData = glyphData + glyphBytes;
    std::vector<KerningPair> kerningPairs(kerningCount);
    for (uint32_t i = 0; i < kerningCount; ++i)
    {
        const unsigned char* source = kerningData + size_t(i) * KERNING_RECORD_BYTES;
        KerningPair& pair = kerningPairs[i];
        std::memcpy(&pair.m_First, source, 2);
        std::memcpy(&pair.m_Second, source + 2, 2);
        pair.m_Amount = ReadInt32(source + 4);
    }
    // Kerning codes are UTF-16 units in every version.
    for (const KerningPair& pair : kerningPairs)
        glyphs[ToAnsi(pair.m_First)].m_Kerning[static_cast<signed char>(ToAnsi(pair.m_Second))] = pair.m_Amount;

    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    IDirect3DDevice9* pDevice = cache.GetDevice();
    // Without a device no page can be made, so the load fails here and the new tables are dropped
    // with the font untouched.
    if (!pDevice)
        return false;
    D3DXIMAGE_INFO info;
    IDirect3DTexture9* pPage = nullptr;
    // The image follows the kerning records and gets a single mip level. D3DX may round the
    // texture size up to a power of two, which does not disturb the corners because they are
    // fractions. The managed pool lets the page survive a device reset without being loaded again.
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        pDevice, kerningData + kerningBytes, imageSize, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, &info, nullptr, &pPage);
    if (FAILED(hr) || !pPage)
        return false;
    cache.AddLoadedTextureMemory(static_cast<int>(GetTextureMemorySize(pPage)));

    // Nothing after this point can fail, so the old page is given up only now. The old tables
    // leave through the swaps and are freed with the locals.
    ReleasePage();
    m_pPage = pPage;
    m_Glyphs.swap(glyphs);
    m_KerningPairs.swap(kerningPairs);
    m_nLineHeight = lineHeight;
    return true;
}

bool Font::Load(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::vector<unsigned char> data;
    bool read = std::fseek(file, 0, SEEK_END) == 0;
    // A failed seek or tell ends up as a negative length, which skips the read but still reaches
    // fclose.
    const long length = read ? std::ftell(file) : -1;
    read = length >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (read)
    {
        data.resize(static_cast<size_t>(length));
        read = std::fread(data.data(), 1, data.size(), file) == data.size();
    }
    std::fclose(file);
    // An empty file is passed on as a null pointer, which LoadFromMemory refuses.
    return read && LoadFromMemory(data.empty() ? nullptr : data.data(), data.size());
}

bool Font::LoadFromResource(const char* name)
{
    // A null module means the executable that started the process, so resources of a DLL are not
    // searched.
    HRSRC resource = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));   // RT_RCDATA
    if (!resource)
        return false;
    HGLOBAL loaded = LoadResource(nullptr, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    // LoadFromMemory copies the tables and decodes the image into a texture, so nothing points
    // into the resource when it is released.
    const bool result = LoadFromMemory(data, SizeofResource(nullptr, resource));
    FreeResource(loaded);
    return result;
}

void Font::DrawRect(IDirect3DDevice9* pDevice, int left, int top, int right, int bottom, float red, float green,
                    float blue, float alpha)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // A null device means the state manager's current one; if that is missing too, nothing is
    // drawn.
    if (!pDevice)
        pDevice = cache.GetDevice();
    if (!pDevice)
        return;

    // Made once and kept for the life of the process; the managers refill them after a reset.
    static std::shared_ptr<CManagedVertexBuffer> s_pVertices;
    static std::shared_ptr<CManagedIndexBuffer> s_pIndices;
    if (!s_pVertices)
    {
        s_pVertices = CVertexBufferManager::Instance().CreateBuffer(
            4 * sizeof(RectVertex), RECT_FVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
            "Font::DrawRect");
        s_pIndices = CIndexBufferManager::Instance().CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16,
                                                                  D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                                                                  "Font::DrawRect");
        if (WORD* indices = reinterpret_cast<WORD*>(s_pIndices->GetData(true)))
        {
            // Two triangles share the diagonal from the top right (1) to the bottom left (2). Both
            // run clockwise on screen, which Direct3D's default culling treats as front facing, so
            // the order here and the vertex order below belong together.
            const WORD quad[6] = {0, 1, 2, 1, 3, 2};
            std::memcpy(indices, quad, sizeof(quad));
        }
    }

    const D3DCOLOR colour = PackColour(red, green, blue, alpha);
    // The vertices are rewritten on each call because position and colour change, while the
    // indices are filled only once.
    RectVertex* vertices = reinterpret_cast<RectVertex*>(s_pVertices->GetData(true));
    if (!vertices)
        return;
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float r = static_cast<float>(right), b = static_cast<float>(bottom);
    vertices[0] = {l, t, 0.0f, 1.0f, colour};
    vertices[1] = {r, t, 0.0f, 1.0f, colour};
    vertices[2] = {l, b, 0.0f, 1.0f, colour};
    vertices[3] = {r, b, 0.0f, 1.0f, colour};

    // The push must precede ApplyDrawStates and be matched by the PopStates at the end, so no
    // return may be added between them.
    cache.PushStates();
    s_pVertices->Upload();
    s_pIndices->Upload();
    // The vertex offset is given here in bytes, which is why the draw call uses a base vertex of
    // 0.
    pDevice->SetStreamSource(0, s_pVertices->GetD3DBuffer(), s_pVertices->GetOffset(), sizeof(RectVertex));
    pDevice->SetIndices(s_pIndices->GetD3DBuffer());
    // A null vertex shader selects the fixed-function path, which the pretransformed vertices
    // need.
    pDevice->SetVertexShader(nullptr);
    pDevice->SetFVF(RECT_FVF);
    pDevice->SetTexture(0, nullptr);
    pDevice->SetTexture(1, nullptr);
    pDevice->SetTexture(2, nullptr);
    ApplyDrawStates(cache, SCREEN_RECT_STATES);
    // GetOffset is in bytes, but the draw call wants a start index, and each index takes 2 bytes:
    // an offset of 24 means index 12. The last arguments stand for 4 vertices and 2 triangles.
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, s_pIndices->GetOffset() / 2, 2);
    cache.PopStates();
}
