// Test stand-ins for a texture and a surface held in plain memory, in any format the
// display cannot offer (16-bit, A8R3G3B2, V8U8 ...): pixels are set and read directly,
// locks of a chosen level can be made to fail, and every lock must be unlocked again.
#pragma once

#include <d3d9.h>

#include <cstring>
#include <memory>
#include <vector>

// Bytes a pixel of the format takes (DXT formats count their 4 x 4 blocks instead).
inline UINT MemoryPixelBytes(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_A8:
    case D3DFMT_R3G3B2:
        return 1;
    // Every format not named above counts as two bytes, which suits 16-bit formats such as R5G6B5
    // or V8U8. Block formats land here too, so Get, Set and Offset move two bytes at a time for
    // them.
    default:
        return 2;
    }
}

inline bool IsBlockFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

// A surface whose pixels live in m_Bits, so a test can prepare and inspect them with Set, Fill and
// Get without locking, while the code it tests goes through LockRect. Calls that have no meaning
// here return a failure or a neutral value.
class CMemorySurface : public IDirect3DSurface9
{
public:
    CMemorySurface(UINT width, UINT height, D3DFORMAT format) : m_nWidth(width), m_nHeight(height), m_Format(format)
    {
        if (IsBlockFormat(format))
        {
            // For block formats the pitch is the bytes in one row of blocks, 8 a block for DXT1
            // and 16 for the others, with partial blocks rounded up: a 5 x 5 DXT1 surface has 2
            // blocks across, a pitch of 16 and 2 rows.
            m_nPitch = ((width + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
            m_nRows = (height + 3) / 4;
        }
        else
        {
            // A pitch wider than the row, as a driver may give, so row addressing is tested.
            m_nPitch = width * MemoryPixelBytes(format) + 8;
            m_nRows = height;
        }
        // Everything starts as zero, padding included; PaddingUntouched relies on that.
        m_Bits.assign(m_nPitch * m_nRows, 0);
    }

    // The pixel's bytes (up to four), little-endian. In a block format the raw bytes at
    // the pixel's block row stand in; nothing outside the storage is read or written.
    DWORD Get(UINT x, UINT y) const
    {
        DWORD value = 0;
        const size_t offset = Offset(x, y);
        // The limit is the end of the whole storage, not of the row: in a plain format an x at or
        // past the width reaches the padding or the next row, so callers keep x and y within the
        // surface.
        if (offset + MemoryPixelBytes(m_Format) <= m_Bits.size())
            std::memcpy(&value, &m_Bits[offset], MemoryPixelBytes(m_Format));
        // Bytes the format doesn't fill stay zero, so an R8G8B8 pixel reads as 0x00RRGGBB.
        return value;
    }
    void Set(UINT x, UINT y, DWORD value)
    {
        const size_t offset = Offset(x, y);
        if (offset + MemoryPixelBytes(m_Format) <= m_Bits.size())
            std::memcpy(&m_Bits[offset], &value, MemoryPixelBytes(m_Format));
    }
    void Fill(DWORD value)
    {
        if (IsBlockFormat(m_Format))
        {
            // Repeats the low 16 bits of the value over all the blocks; the result is a known byte
            // pattern, not an encoded colour.
            for (size_t i = 0; i + 2 <= m_Bits.size(); i += 2)
                std::memcpy(&m_Bits[i], &value, 2);
            return;
        }
        // Going pixel by pixel through Set leaves the padding at zero, where filling m_Bits as a
        // whole would make PaddingUntouched fail.
        for (UINT y = 0; y < m_nHeight; ++y)
            for (UINT x = 0; x < m_nWidth; ++x)
                Set(x, y, value);
    }
    // The padding after each row must never be written.
    bool PaddingUntouched() const
    {
        if (IsBlockFormat(m_Format))
            return true;
        // Checks the bytes between the end of the pixels and the pitch: for a width of 3 at 4
        // bytes a pixel, bytes 12 to 19 of each row. A write shows only if it left something other
        // than zero.
        for (UINT y = 0; y < m_nRows; ++y)
            for (UINT i = m_nWidth * MemoryPixelBytes(m_Format); i < m_nPitch; ++i)
                if (m_Bits[y * m_nPitch + i] != 0)
                    return false;
        return true;
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppObject) override
    {
        *ppObject = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nReferences; }
    // Only counts: reaching zero deletes nothing, because the object belongs to whoever created
    // it. A test can therefore still read m_nReferences after the last Release.
    STDMETHOD_(ULONG, Release)() override { return --m_nReferences; }
    STDMETHOD(GetDevice)(IDirect3DDevice9** ppDevice) override
    {
        *ppDevice = nullptr;
        return D3DERR_INVALIDCALL;
    }
    STDMETHOD(SetPrivateData)(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetPrivateData)(REFGUID, void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(FreePrivateData)(REFGUID) override { return E_NOTIMPL; }
    STDMETHOD_(DWORD, SetPriority)(DWORD) override { return 0; }
    STDMETHOD_(DWORD, GetPriority)() override { return 0; }
    STDMETHOD_(void, PreLoad)() override {}
    STDMETHOD_(D3DRESOURCETYPE, GetType)() override { return D3DRTYPE_SURFACE; }
    STDMETHOD(GetContainer)(REFIID, void** ppContainer) override
    {
        *ppContainer = nullptr;
        return E_NOINTERFACE;
    }
    // Fields not set below, such as Usage and MultiSampleType, are zero.
    STDMETHOD(GetDesc)(D3DSURFACE_DESC* pDesc) override
    {
        *pDesc = D3DSURFACE_DESC();
        pDesc->Format = m_Format;
        pDesc->Type = D3DRTYPE_SURFACE;
        pDesc->Pool = D3DPOOL_SYSTEMMEM;
        pDesc->Width = m_nWidth;
        pDesc->Height = m_nHeight;
        return D3D_OK;
    }
    // Grants only a lock of the whole surface without flags, so a rectangle or a flag such as
    // D3DLOCK_READONLY is refused, as is a second lock before the unlock.
    STDMETHOD(LockRect)(D3DLOCKED_RECT* pLocked, const RECT* pRect, DWORD flags) override
    {
        // Counted before the checks, so refused attempts are included.
        ++m_nLocks;
        if (m_bFailLock || m_bLocked || pRect || flags)
            return D3DERR_INVALIDCALL;
        m_bLocked = true;
        // The caller gets the storage itself, not a copy: what it writes is visible to Get at
        // once, and m_Bits must not be resized while the lock is held.
        pLocked->pBits = m_Bits.data();
        pLocked->Pitch = static_cast<INT>(m_nPitch);
        return D3D_OK;
    }
    STDMETHOD(UnlockRect)() override
    {
        // An unlock without a lock is reported as an error, so unbalanced calls show in the
        // result.
        if (!m_bLocked)
            return D3DERR_INVALIDCALL;
        m_bLocked = false;
        return D3D_OK;
    }
    STDMETHOD(GetDC)(HDC*) override { return E_NOTIMPL; }
    STDMETHOD(ReleaseDC)(HDC) override { return E_NOTIMPL; }

    UINT m_nWidth, m_nHeight;
    D3DFORMAT m_Format;
    UINT m_nPitch = 0;
    // Rows of storage, not of pixels: a quarter of the height, rounded up, in a block format.
    UINT m_nRows = 0;
    std::vector<BYTE> m_Bits;
    // Set by a test to make each LockRect of this surface fail.
    bool m_bFailLock = false;
    bool m_bLocked = false;
    unsigned m_nLocks = 0;
    // In a block format y picks the row of blocks and x steps two bytes a pixel, so this isn't the
    // address of the pixel's own block: in an 8 pixel wide DXT1 surface (pitch 16), pixel (3, 5)
    // gives 1 * 16 + 3 * 2 = 22.
    size_t Offset(UINT x, UINT y) const
    {
        const UINT row = IsBlockFormat(m_Format) ? y / 4 : y;
        return static_cast<size_t>(row) * m_nPitch + static_cast<size_t>(x) * MemoryPixelBytes(m_Format);
    }
    ULONG m_nReferences = 1;
};

// A chain of CMemorySurface levels that it owns. Locks made through the texture are forwarded to
// the level's surface, so they share its lock state and counters with locks made on the surface
// directly.
class CMemoryTexture : public IDirect3DTexture9
{
public:
    // Each level half the size of the one before (at least 1).
    CMemoryTexture(UINT width, UINT height, UINT levels, D3DFORMAT format) : m_Format(format)
    {
        // An 8 x 2 texture with 4 levels gets 8 x 2, 4 x 1, 2 x 1 and 1 x 1. A count of 0 makes no
        // levels, not the full chain that Direct3D's CreateTexture would give.
        for (UINT level = 0; level < levels; ++level)
        {
            m_Levels.emplace_back(new CMemorySurface(width, height, format));
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
    }

    // The index isn't checked, so it must be below GetLevelCount.
    CMemorySurface& Level(UINT level) { return *m_Levels[level]; }
    // No level is left locked.
    bool AllUnlocked() const
    {
        for (const auto& level : m_Levels)
            if (level->m_bLocked)
                return false;
        return true;
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppObject) override
    {
        *ppObject = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nReferences; }
    STDMETHOD_(ULONG, Release)() override { return --m_nReferences; }
    STDMETHOD(GetDevice)(IDirect3DDevice9** ppDevice) override
    {
        *ppDevice = nullptr;
        return D3DERR_INVALIDCALL;
    }
    STDMETHOD(SetPrivateData)(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetPrivateData)(REFGUID, void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(FreePrivateData)(REFGUID) override { return E_NOTIMPL; }
    STDMETHOD_(DWORD, SetPriority)(DWORD) override { return 0; }
    STDMETHOD_(DWORD, GetPriority)() override { return 0; }
    STDMETHOD_(void, PreLoad)() override {}
    STDMETHOD_(D3DRESOURCETYPE, GetType)() override { return D3DRTYPE_TEXTURE; }
    STDMETHOD_(DWORD, SetLOD)(DWORD) override { return 0; }
    STDMETHOD_(DWORD, GetLOD)() override { return 0; }
    STDMETHOD_(DWORD, GetLevelCount)() override { return static_cast<DWORD>(m_Levels.size()); }
    STDMETHOD(SetAutoGenFilterType)(D3DTEXTUREFILTERTYPE) override { return E_NOTIMPL; }
    STDMETHOD_(D3DTEXTUREFILTERTYPE, GetAutoGenFilterType)() override { return D3DTEXF_NONE; }
    STDMETHOD_(void, GenerateMipSubLevels)() override {}
    STDMETHOD(GetLevelDesc)(UINT level, D3DSURFACE_DESC* pDesc) override
    {
        if (level >= m_Levels.size())
            return D3DERR_INVALIDCALL;
        return m_Levels[level]->GetDesc(pDesc);
    }
    // The caller receives a counted reference and should release it, but the count doesn't keep
    // the surface alive: the pointer is valid only as long as the texture.
    STDMETHOD(GetSurfaceLevel)(UINT level, IDirect3DSurface9** ppSurface) override
    {
        if (level >= m_Levels.size())
        {
            *ppSurface = nullptr;
            return D3DERR_INVALIDCALL;
        }
        *ppSurface = m_Levels[level].get();
        (*ppSurface)->AddRef();
        return D3D_OK;
    }
    STDMETHOD(LockRect)(UINT level, D3DLOCKED_RECT* pLocked, const RECT* pRect, DWORD flags) override
    {
        if (level >= m_Levels.size())
            return D3DERR_INVALIDCALL;
        // Each level has its own lock flag, so several can be locked together, and setting
        // m_bFailLock on one Level makes just that one fail.
        return m_Levels[level]->LockRect(pLocked, pRect, flags);
    }
    STDMETHOD(UnlockRect)(UINT level) override
    {
        if (level >= m_Levels.size())
            return D3DERR_INVALIDCALL;
        return m_Levels[level]->UnlockRect();
    }
    STDMETHOD(AddDirtyRect)(const RECT*) override { return D3D_OK; }

    D3DFORMAT m_Format;
    std::vector<std::unique_ptr<CMemorySurface>> m_Levels;
    ULONG m_nReferences = 1;
};
