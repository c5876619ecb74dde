// What an image file's header says (kind, size, levels, faces and the bytes its pixels need),
// read without decoding anything, so that texture files from outside are checked before D3DX
// decodes them: a header that lies about its size or levels is refused, not decoded.
#pragma once

#include <cstdint>
#include <string>

struct ImageFileHeader
{
    // The kinds the texture loader takes, told by their contents (a TGA has no signature:
    // a file that is none of the others is read as one).
    enum Kind
    {
        KIND_DDS,
        KIND_BMP,
        KIND_PNG,
        KIND_JPEG,
        KIND_TGA,
    };

    Kind kind = KIND_TGA;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;        // slices of a volume DDS
    uint32_t levels = 1;       // a DDS's mip count, as its header gives it
    uint32_t faces = 1;        // six for a cube DDS
    uint64_t dataBytes = 0;    // what the header says the file holds at least, header included

    // Reads the header of a file of `size` bytes; false with a reason when it is not one of
    // the kinds above or its header cannot be read whole.
    static bool Read(const void* pData, uint32_t size, ImageFileHeader& header, std::string& reason);

    // Whether a texture may be made from the file: sides from 1 to the device's largest,
    // at most log2(largest side) + 1 levels, and no more data than the file holds.
    bool IsLoadable(uint32_t size, uint32_t maxWidth, uint32_t maxHeight, std::string& reason) const;

    // Read and IsLoadable together.
    static bool Check(const void* pData, uint32_t size, uint32_t maxWidth, uint32_t maxHeight,
                      std::string& reason);
};
