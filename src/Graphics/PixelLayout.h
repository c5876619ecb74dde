// Where the channels of the uncompressed pixel formats lie: one layout per group of
// formats that share it. The pixel routines pick the group once per call and then run
// a loop compiled for its fixed field positions and maxima.
#pragma once

#include <Engine/Utils/SingleFloat.h>

#include <d3d9.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// Truncation toward zero that stays defined for any float: values beyond the 64-bit
// range and NaN give 0. Callers keep only the low bits they need.
inline int64_t TruncateToInteger(float value)
{
    return std::fabs(value) < 9.0e18f ? static_cast<int64_t>(value) : 0;
}

// A channel: its lowest bit and its largest value (0 when the group lacks it).
struct PixelField
{
    unsigned shift;
    DWORD max;
};

#define PIXEL_GROUP(NAME, BYTES, R, G, B, A)                                                                       \
    struct NAME                                                                                                    \
    {                                                                                                              \
        static constexpr unsigned PIXEL_BYTES = BYTES;                                                             \
        static constexpr PixelField RED = R, GREEN = G, BLUE = B, ALPHA = A;                                       \
    };

// X formats share their A twin's group: the X bits take what alpha would.
PIXEL_GROUP(PixelGroupA4R4G4B4, 2, (PixelField{8, 15}), (PixelField{4, 15}), (PixelField{0, 15}),
            (PixelField{12, 15}))
PIXEL_GROUP(PixelGroupA8R8G8B8, 4, (PixelField{16, 255}), (PixelField{8, 255}), (PixelField{0, 255}),
            (PixelField{24, 255}))
PIXEL_GROUP(PixelGroupR8G8B8, 3, (PixelField{16, 255}), (PixelField{8, 255}), (PixelField{0, 255}),
            (PixelField{0, 0}))
PIXEL_GROUP(PixelGroupR5G6B5, 2, (PixelField{11, 31}), (PixelField{5, 63}), (PixelField{0, 31}), (PixelField{0, 0}))
PIXEL_GROUP(PixelGroupX1R5G5B5, 2, (PixelField{10, 31}), (PixelField{5, 31}), (PixelField{0, 31}),
            (PixelField{15, 1}))
PIXEL_GROUP(PixelGroupA8R3G3B2, 2, (PixelField{5, 7}), (PixelField{2, 7}), (PixelField{0, 3}), (PixelField{8, 255}))
PIXEL_GROUP(PixelGroupV8U8, 2, (PixelField{0, 255}), (PixelField{8, 255}), (PixelField{0, 0}), (PixelField{0, 0}))
PIXEL_GROUP(PixelGroupL6V5U5, 2, (PixelField{0, 31}), (PixelField{5, 31}), (PixelField{10, 63}), (PixelField{0, 0}))
#undef PIXEL_GROUP

// Calls action(Group()) with the group of the format; false (nothing called) for a
// format outside the groups.
template <class Action>
bool WithPixelGroup(D3DFORMAT format, Action&& action)
{
    switch (format)
    {
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        action(PixelGroupA4R4G4B4());
        return true;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        action(PixelGroupA8R8G8B8());
        return true;
    case D3DFMT_R8G8B8:
        action(PixelGroupR8G8B8());
        return true;
    case D3DFMT_R5G6B5:
        action(PixelGroupR5G6B5());
        return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        action(PixelGroupX1R5G5B5());
        return true;
    case D3DFMT_A8R3G3B2:
        action(PixelGroupA8R3G3B2());
        return true;
    case D3DFMT_V8U8:
        action(PixelGroupV8U8());
        return true;
    case D3DFMT_L6V5U5:
        action(PixelGroupL6V5U5());
        return true;
    default:
        return false;
    }
}

template <class Group>
inline DWORD LoadPixel(const BYTE* pRow, unsigned x)
{
    DWORD pixel = 0;
    std::memcpy(&pixel, pRow + x * Group::PIXEL_BYTES, Group::PIXEL_BYTES);
    return pixel;
}

template <class Group>
inline void StorePixel(BYTE* pRow, unsigned x, DWORD pixel)
{
    std::memcpy(pRow + x * Group::PIXEL_BYTES, &pixel, Group::PIXEL_BYTES);
}

// The field's value over its largest value; 0 for a missing channel.
inline float ReadField(DWORD pixel, PixelField field)
{
    return field.max ? static_cast<float>((pixel >> field.shift) & field.max) / static_cast<float>(field.max) : 0.0f;
}

// Stores trunc(value × largest value), computed in single precision; only the bits that
// fit the field are kept, the rest of the pixel stays. A missing channel takes nothing.
inline DWORD WriteField(DWORD pixel, PixelField field, float value)
{
    if (!field.max)
        return pixel;
    const DWORD stored =
        static_cast<DWORD>(TruncateToInteger(SingleFloat(value * static_cast<float>(field.max)))) & field.max;
    return (pixel & ~(field.max << field.shift)) | (stored << field.shift);
}

// (r + g + b) × 0.33333334 in single precision.
inline float MeanOf(float r, float g, float b)
{
    return SingleFloat(SingleFloat(SingleFloat(r + g) + b) * 0.33333334f);
}
