/*
 * Judges from its headers whether an image file can be loaded, without decoding pixels.
 * ImageFileHeader::Read picks a reader by the first bytes, with TGA as the fallback; the reader
 * fills in the picture's dimensions and dataBytes, the length the file must at least have.
 * IsLoadable then compares these with the device's limits and the real file size, and Check runs
 * both in turn. Because header numbers may be absurd, sizes are computed in 64 bits with Times and
 * Plus, and fields are read through CBytes only after Has has confirmed the range.
 */
#include <Engine/Utils/ImageFileHeader.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// Stands for any size too large to count. No uint32_t file size reaches it, so IsLoadable turns
// such a file away.
const uint64_t TOO_MANY = std::numeric_limits<uint64_t>::max();

// Products and sums that stop at TOO_MANY instead of wrapping: a header may claim anything.
uint64_t Times(uint64_t a, uint64_t b)
{
    // Dividing first tests the product without forming it; a of 0 is kept out of the division.
    if (a != 0 && b > TOO_MANY / a)
        return TOO_MANY;
    return a * b;
}

uint64_t Plus(uint64_t a, uint64_t b)
{
    return b > TOO_MANY - a ? TOO_MANY : a + b;
}

// Bounds-checked reads of a file that has been checked to be long enough by the caller.
class CBytes
{
public:
    CBytes(const void* pData, uint32_t size) : m_pData(static_cast<const uint8_t*>(pData)), m_nSize(size) {}
    // The offset is tested first so that m_nSize - offset cannot wrap. With a size of 10, offset 8
    // and count 4 gives 4 <= 2, which is false. A null pointer has no bytes at all.
    bool Has(uint64_t offset, uint64_t count) const { return m_pData && offset <= m_nSize && count <= m_nSize - offset; }
    uint8_t Byte(uint32_t at) const { return m_pData[at]; }
    uint32_t Little16(uint32_t at) const { return uint32_t(m_pData[at]) | uint32_t(m_pData[at + 1]) << 8; }
    uint32_t Little32(uint32_t at) const { return Little16(at) | Little16(at + 2) << 16; }
    uint32_t Big16(uint32_t at) const { return uint32_t(m_pData[at]) << 8 | m_pData[at + 1]; }
    uint32_t Big32(uint32_t at) const { return Big16(at) << 16 | Big16(at + 2); }
    bool Matches(uint32_t at, const char* text, uint32_t length) const
    {
        return Has(at, length) && std::memcmp(m_pData + at, text, length) == 0;
    }
    uint32_t Size() const { return m_nSize; }

private:
    const uint8_t* m_pData;
    uint32_t m_nSize;
};

// Packs the letters lowest byte first, the order Little32 reads them in, so the result compares
// directly with a field of the file.
uint32_t FourCC(const char* code)
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

// ---- DDS ----------------------------------------------------------------------------------
const uint32_t DDS_HEADER_BYTES = 128;   // the magic and the 124-byte header
const uint32_t DDSD_MIPMAPCOUNT = 0x20000, DDSD_DEPTH = 0x800000;
const uint32_t DDPF_FOURCC = 0x4;
const uint32_t DDSCAPS_MIPMAP = 0x400000;
const uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_CUBEMAP_FACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;
// Levels beyond this are never summed: IsLoadable refuses such a file whatever it holds.
const uint32_t LEVELS_SUMMED = 32;

// How one level of the pixel format is stored: in 4 x 4 blocks or in whole pixels.
struct DdsStorage
{
    // Exactly one of the two sizes is nonzero after ReadDdsStorage succeeds; ReadDds uses
    // blockBytes to choose its formula.
    uint32_t blockBytes = 0;   // bytes of a 4 x 4 block, 0 for a format of pixels
    uint32_t pixelBytes = 0;
};

bool ReadDdsStorage(const CBytes& file, DdsStorage& storage, std::string& reason)
{
    const uint32_t flags = file.Little32(80), code = file.Little32(84), bits = file.Little32(88);
    if (!(flags & DDPF_FOURCC))
    {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        {
            reason = "DDS pixels of an unknown size";
            return false;
        }
        storage.pixelBytes = bits / 8;
        return true;
    }
    if (code == FourCC("DXT1"))
        storage.blockBytes = 8;
    else if (code == FourCC("DXT2") || code == FourCC("DXT3") || code == FourCC("DXT4") || code == FourCC("DXT5"))
        storage.blockBytes = 16;
    else if (code == FourCC("UYVY") || code == FourCC("YUY2") || code == FourCC("RGBG") || code == FourCC("GRGB"))
        storage.pixelBytes = 2;
    else
    {
        // Formats given by their Direct3D number.
        switch (code)
        {
        case 111: storage.pixelBytes = 2; break;                          // R16F
        case 112: case 114: storage.pixelBytes = 4; break;                // G16R16F, R32F
        case 36: case 110: case 113: case 115: storage.pixelBytes = 8; break;   // A16B16G16R16, Q16W16V16U16, A16B16G16R16F, G32R32F
        case 116: storage.pixelBytes = 16; break;                         // A32B32G32R32F
        default:
            reason = "DDS of an unknown pixel format";
            return false;
        }
    }
    return true;
}

bool ReadDds(const CBytes& file, ImageFileHeader& header, std::string& reason)
{
    if (!file.Has(0, DDS_HEADER_BYTES) || file.Little32(4) != 124)
    {
        reason = "DDS header cut short";
        return false;
    }
    DdsStorage storage;
    if (!ReadDdsStorage(file, storage, reason))
        return false;
    const uint32_t flags = file.Little32(8), caps = file.Little32(108), caps2 = file.Little32(112);
    header.height = file.Little32(12);
    header.width = file.Little32(16);
    // Either mark is enough for the count to be read; a count of 0 becomes 1, since the top level
    // is there in any case.
    if ((flags & DDSD_MIPMAPCOUNT) || (caps & DDSCAPS_MIPMAP))
        header.levels = std::max<uint32_t>(1, file.Little32(28));
    if ((caps2 & DDSCAPS2_VOLUME) && (flags & DDSD_DEPTH))
        header.depth = std::max<uint32_t>(1, file.Little32(24));
    if (caps2 & DDSCAPS2_CUBEMAP)
    {
        header.faces = 0;
        // Clears the lowest set bit each round, so the loop runs once per face named: 0xFC00 gives
        // 6. With no face bits the count stays 0 and IsLoadable refuses the cube.
        for (uint32_t bit = caps2 & DDSCAPS2_CUBEMAP_FACES; bit; bit &= bit - 1)
            ++header.faces;
    }

    uint64_t bytes = 0;
    uint64_t width = header.width, height = header.height, depth = header.depth;
    // Each level halves every side, but not below 1. Blocks round up: a 5 x 5 DXT1 level takes 2 x
    // 2 blocks of 8 bytes, 32 in all, and the 2 x 2 level after it still takes one whole block.
    for (uint32_t level = 0; level < std::min(header.levels, LEVELS_SUMMED); ++level)
    {
        const uint64_t plane = storage.blockBytes
                                   ? Times(Times((width + 3) / 4, (height + 3) / 4), storage.blockBytes)
                                   : Times(Times(width, height), storage.pixelBytes);
        bytes = Plus(bytes, Times(plane, depth));
        width = std::max<uint64_t>(1, width / 2);
        height = std::max<uint64_t>(1, height / 2);
        depth = std::max<uint64_t>(1, depth / 2);
    }
    header.dataBytes = Plus(DDS_HEADER_BYTES, Times(bytes, header.faces));
    return true;
}

// ---- BMP ----------------------------------------------------------------------------------
bool ReadBmp(const CBytes& file, ImageFileHeader& header, std::string& reason)
{
    const uint32_t FILE_HEADER_BYTES = 14;
    if (!file.Has(0, FILE_HEADER_BYTES + 4))
    {
        reason = "BMP header cut short";
        return false;
    }
    const uint32_t pixelsAt = file.Little32(10), infoBytes = file.Little32(14);
    uint32_t bitCount = 0, compression = 0;
    // Held in 64 bits so that negating the lowest 32-bit value, -2147483648, does not overflow.
    int64_t height = 0;
    // 12 bytes is the old core header, with 16-bit sizes and no compression field, so compression
    // stays 0; 40 or more is the info header, with signed 32-bit sizes.
    if (infoBytes == 12 && file.Has(0, FILE_HEADER_BYTES + 12))
    {
        header.width = file.Little16(18);
        height = file.Little16(20);
        bitCount = file.Little16(24);
    }
    else if (infoBytes >= 40 && file.Has(0, FILE_HEADER_BYTES + 40))
    {
        const int32_t width = int32_t(file.Little32(18));
        header.width = width > 0 ? uint32_t(width) : 0;
        height = int32_t(file.Little32(22));
        bitCount = file.Little16(28);
        compression = file.Little32(30);
    }
    else
    {
        reason = "BMP header cut short";
        return false;
    }
    // A negative height is a picture stored top row first.
    header.height = uint32_t(std::min<int64_t>(height < 0 ? -height : height, std::numeric_limits<uint32_t>::max()));
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    {
        reason = "BMP pixels of an unknown size";
        return false;
    }
    const uint64_t pixels = std::max<uint64_t>(pixelsAt, FILE_HEADER_BYTES + infoBytes);
    switch (compression)
    {
    case 0:   // BI_RGB
    case 3:   // BI_BITFIELDS
    case 6:   // BI_ALPHABITFIELDS
    {
        // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
        // is 3, so a row takes 12 bytes.
        const uint64_t rowBytes = Times((Times(header.width, bitCount) + 31) / 32, 4);
        header.dataBytes = Plus(pixels, Times(rowBytes, header.height));
        return true;
    }
    case 1:   // BI_RLE8
    case 2:   // BI_RLE4: at least the end-of-picture code
        header.dataBytes = Plus(pixels, 2);
        return true;
    default:
        reason = "BMP of an unknown compression";
        return false;
    }
}

// ---- PNG ----------------------------------------------------------------------------------
bool ReadPng(const CBytes& file, ImageFileHeader& header, std::string& reason)
{
    const uint32_t SIGNATURE_BYTES = 8;
    // These 33 bytes are the signature, then the first chunk's length and type, its 13 bytes of
    // data and its checksum. PNG requires this chunk to come first.
    if (!file.Has(0, SIGNATURE_BYTES + 8 + 13 + 4) || file.Big32(8) != 13 || !file.Matches(12, "IHDR", 4))
    {
        reason = "PNG without its image header";
        return false;
    }
    header.width = file.Big32(16);
    header.height = file.Big32(20);
    // Every chunk up to the last must lie inside the file.
    uint64_t at = SIGNATURE_BYTES;
    // A chunk is 12 bytes of length, type and checksum plus its data: the first runs from 8 to 8 +
    // 12 + 13 = 33. Each step moves at least 12 bytes on, so the walk ends. A chunk reaching past
    // the file stops it with at beyond the size, which IsLoadable then refuses.
    while (file.Has(at, 8))
    {
        const uint64_t end = Plus(at, Plus(12, file.Big32(uint32_t(at))));
        const bool last = file.Matches(uint32_t(at) + 4, "IEND", 4);
        at = end;
        if (last || at > file.Size())
            break;
    }
    header.dataBytes = at;
    return true;
}

// ---- JPEG ---------------------------------------------------------------------------------
bool IsFrameMarker(uint8_t marker)
{
    // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments from behind the two-byte start marker to the first frame header, which holds
// the picture's size. dataBytes reaches to the end of that segment only, not over the compressed
// data.
bool ReadJpeg(const CBytes& file, ImageFileHeader& header, std::string& reason)
{
    uint64_t at = 2;
    for (;;)
    {
        while (file.Has(at, 1) && file.Byte(uint32_t(at)) == 0xFF && file.Has(at + 1, 1) &&
               file.Byte(uint32_t(at + 1)) == 0xFF)
            ++at;   // fill bytes
        if (!file.Has(at, 2) || file.Byte(uint32_t(at)) != 0xFF)
        {
            reason = "JPEG without a frame header";
            return false;
        }
        const uint8_t marker = file.Byte(uint32_t(at + 1));
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
        {
            at += 2;   // markers without a segment
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || !file.Has(at + 2, 2))
        {
            reason = "JPEG without a frame header";
            return false;
        }
        // The length counts its own two bytes but not the marker: with at 2 and a length of 16 the
        // segment ends at 20.
        const uint32_t length = file.Big16(uint32_t(at + 2));
        const uint64_t end = at + 2 + length;
        if (length < 2)
        {
            reason = "JPEG segment of a bad length";
            return false;
        }
        if (end > file.Size())
        {
            reason = "data past the end of the file";
            return false;
        }
        if (IsFrameMarker(marker))
        {
            if (length < 8)
            {
                reason = "JPEG frame header cut short";
                return false;
            }
            header.height = file.Big16(uint32_t(at + 5));
            header.width = file.Big16(uint32_t(at + 7));
            header.dataBytes = end;
            return true;
        }
        at = end;
    }
}

// ---- TGA ----------------------------------------------------------------------------------
bool ReadTga(const CBytes& file, ImageFileHeader& header, std::string& reason)
{
    const uint32_t HEADER_BYTES = 18;
    if (!file.Has(0, HEADER_BYTES))
    {
        reason = "not an image file the loader reads";
        return false;
    }
    // TGA has no signature at the front, so the header has to prove itself through its fields:
    // type, pixel depth and colour map must all be values known here.
    const uint32_t idBytes = file.Byte(0), mapType = file.Byte(1), type = file.Byte(2);
    const uint32_t mapLength = file.Little16(5), mapEntryBits = file.Byte(7), depth = file.Byte(16);
    const bool mapped = type == 1 || type == 9;
    const bool knownType = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    const bool knownMap = mapType == 0 ? !mapped
                                       : mapType == 1 && (mapEntryBits == 15 || mapEntryBits == 16 ||
                                                          mapEntryBits == 24 || mapEntryBits == 32);
    if (!knownType || !knownDepth || !knownMap)
    {
        reason = "not an image file the loader reads";
        return false;
    }
    header.width = file.Little16(12);
    header.height = file.Little16(14);
    const uint64_t pixelBytes = (depth + 7) / 8;
    const uint64_t pixels = Times(header.width, header.height);
    // With no id, 256 map entries of 24 bits give 18 + 0 + 768 = 786; a 15-bit entry rounds up to
    // 2 bytes.
    const uint64_t start = HEADER_BYTES + idBytes + (mapType ? uint64_t(mapLength) * ((mapEntryBits + 7) / 8) : 0);
    // Run-length packets hold at most 128 pixels each, in a count byte and one pixel.
    const uint64_t body = type >= 9 ? Times((pixels + 127) / 128, 1 + pixelBytes) : Times(pixels, pixelBytes);
    // For 100 pixels of 24 bits body is 300 when stored plainly, but only 4 when run-length coded,
    // one packet of 1 + 3 bytes: the least such a file can hold, not its true length.
    header.dataBytes = Plus(start, body);
    return true;
}
}

bool ImageFileHeader::Read(const void* pData, uint32_t size, ImageFileHeader& header, std::string& reason)
{
    // The kinds told by their first bytes; what has none of these signatures is read as a TGA.
    static const struct
    {
        const char* signature;
        uint32_t length;
        Kind kind;
        bool (*read)(const CBytes&, ImageFileHeader&, std::string&);
    } SIGNED_KINDS[] = {
        {"DDS ", 4, KIND_DDS, ReadDds},
        {"BM", 2, KIND_BMP, ReadBmp},
        {"\x89PNG\r\n\x1A\n", 8, KIND_PNG, ReadPng},
        {"\xFF\xD8", 2, KIND_JPEG, ReadJpeg},
    };
    // Old contents are dropped, so a field the reader does not set keeps its default and not a
    // value from an earlier file. A failed read may leave header partly filled.
    header = ImageFileHeader();
    const CBytes file(pData, size);
    // No file that ReadTga would accept is caught here by accident: it wants 0 or 1 in the second
    // byte, and none of the signatures has that there.
    for (const auto& candidate : SIGNED_KINDS)
        if (file.Matches(0, candidate.signature, candidate.length))
        {
            header.kind = candidate.kind;
            return candidate.read(file, header, reason);
        }
    header.kind = KIND_TGA;
    return ReadTga(file, header, reason);
}

bool ImageFileHeader::IsLoadable(uint32_t size, uint32_t maxWidth, uint32_t maxHeight, std::string& reason) const
{
    if (width == 0 || height == 0)
    {
        reason = "no pixels";
        return false;
    }
    if (width > maxWidth || height > maxHeight || depth > std::max(maxWidth, maxHeight))
    {
        reason = "larger than the device's textures";
        return false;
    }
    // Counts one level for the size itself and one for each halving down to 1: 256 gives 9. A
    // 32-bit side gives at most 32, so the limit of LEVELS_SUMMED cuts short only files refused
    // here.
    uint32_t largest = std::max(std::max(width, height), depth), mostLevels = 1;
    while (largest >>= 1)
        ++mostLevels;
    if (levels > mostLevels)
    {
        reason = "more levels than its size has";
        return false;
    }
    if (faces == 0)
    {
        reason = "a cube without faces";
        return false;
    }
    if (dataBytes > size)
    {
        reason = "data past the end of the file";
        return false;
    }
    return true;
}

bool ImageFileHeader::Check(const void* pData, uint32_t size, uint32_t maxWidth, uint32_t maxHeight,
                            std::string& reason)
{
    ImageFileHeader header;
    // IsLoadable is asked only when Read succeeded; otherwise reason keeps the message Read gave.
    return Read(pData, size, header, reason) && header.IsLoadable(size, maxWidth, maxHeight, reason);
}
