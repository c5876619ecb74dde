// What the texture-loading tests share: a scene that lends its device and texture cache,
// a storage of files held in memory, image files made on the test device, DDS files
// written byte by byte, and a recording device that can show another display mode.
#pragma once

#include <Engine/Graphics/TexMap.h>
#include <Engine/Utils/MainStorage.h>

#include "FakeDevice.h"
#include "FakeDirect3D.h"

#include <d3dx9tex.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Lends a device it does not own: the pointer is stored and handed out without AddRef or Release,
// so the device must outlive the scene. The texture cache is a member, so two scenes in one test
// share no cached textures.
class TestScene : public ISceneTextureHost
{
public:
    explicit TestScene(IDirect3DDevice9* pDevice) : m_pDevice(pDevice) {}
    IDirect3DDevice9* GetSceneDevice() override { return m_pDevice; }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }

    IDirect3DDevice9* m_pDevice;
    SceneTextureCache m_Cache;
};

// Files by name (case ignored), mounted in front of the root storage for its life.
class MemoryStorage : public Storage::IStorage
{
public:
    // Holds its own copy of the bytes, so a file that is already open keeps its content when Add
    // replaces the entry of that name.
    class File : public Storage::IStorageFile
    {
    public:
        explicit File(const std::vector<BYTE>& bytes) : m_Bytes(bytes) {}
        int GetSize() override { return static_cast<int>(m_Bytes.size()); }
        int Read(void* buffer, int count) override
        {
            // All or nothing: with 10 bytes and the position at 8, a read of 4 copies nothing,
            // returns 0 and leaves the position at 8, while a read of 2 succeeds. The result is a
            // success flag, not a byte count.
            if (count < 0 || m_nPosition + count > GetSize())
                return 0;
            std::memcpy(buffer, m_Bytes.data() + m_nPosition, count);
            m_nPosition += count;
            return 1;
        }
        int Tell() override { return m_nPosition; }
        // A position past the end is accepted here; the next Read or GetData then refuses, even
        // for a count of 0.
        void Seek(int position) override { m_nPosition = position; }
        const void* GetData(int count) override
        {
            // Points into m_Bytes without moving the position, so a reader has to Seek past the
            // data itself. The pointer dies with the file in Close.
            return count >= 0 && m_nPosition + count <= GetSize() ? m_Bytes.data() + m_nPosition : nullptr;
        }
        // Nothing has to be freed; the count lets a test see that the loader gave its data back.
        void ReleaseData() override { ++m_nReleases; }

        std::vector<BYTE> m_Bytes;
        int m_nPosition = 0;
        int m_nReleases = 0;
    };

    MemoryStorage() { Storage::CMainStorage::Instance().Mount(this, true); }
    // Unmounts in the destructor body, while the maps still exist, so the root storage is never
    // left with a storage whose members are gone.
    ~MemoryStorage() override { Storage::CMainStorage::Instance().Unmount(this); }

    Storage::IStorageFile* Open(const std::string& name) override
    {
        const auto it = m_Files.find(Lower(name));
        if (it == m_Files.end())
            return nullptr;
        // Counted after the lookup, so failed opens leave no trace, and under the lower-case name,
        // so Opens gives the same answer for "A.dds" and "a.DDS".
        ++m_Opens[Lower(name)];
        ++m_nOpenFiles;
        return new File(it->second);
    }
    void Close(Storage::IStorageFile* pFile) override
    {
        // Back at 0 once every file handed out by Open has been closed, which is how a test can
        // notice a leaked file.
        --m_nOpenFiles;
        delete pFile;
    }
    bool Find(const std::string&, std::vector<std::string>*) override { return false; }

    void Add(const std::string& name, const std::vector<BYTE>& bytes) { m_Files[Lower(name)] = bytes; }
    int Opens(const std::string& name) const
    {
        const auto it = m_Opens.find(Lower(name));
        return it == m_Opens.end() ? 0 : it->second;
    }

    std::map<std::string, std::vector<BYTE>> m_Files;
    std::map<std::string, int> m_Opens;
    int m_nOpenFiles = 0;

private:
    static std::string Lower(std::string text)
    {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char above 127 can be.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
};

// A w × h picture of one colour, or of a colour function, saved in the file format.
inline std::vector<BYTE> MakeImageFile(IDirect3DDevice9* pDevice, UINT width, UINT height, D3DCOLOR colour,
                                       D3DXIMAGE_FILEFORMAT format = D3DXIFF_PNG,
                                       D3DCOLOR (*pColourOf)(UINT x, UINT y) = nullptr)
{
    std::vector<BYTE> file;
    IDirect3DTexture9* pTexture = nullptr;
    // A system-memory texture can be locked directly, without dynamic usage. If it cannot be
    // created the result is an empty vector, so callers can test for failure with empty().
    if (FAILED(pDevice->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pTexture, nullptr)))
        return file;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        // Rows are stepped by Pitch, not by width * 4, because the driver may pad them. A colour
        // function, when given, takes precedence over the single colour.
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                    pColourOf ? pColourOf(x, y) : colour;
        pTexture->UnlockRect(0);
    }
    ID3DXBuffer* pBuffer = nullptr;
    if (SUCCEEDED(D3DXSaveTextureToFileInMemory(&pBuffer, format, pTexture, nullptr)) && pBuffer)
    {
        // The D3DX buffer belongs to this function, so its bytes are copied out before it is
        // released.
        const BYTE* pBytes = static_cast<const BYTE*>(pBuffer->GetBufferPointer());
        file.assign(pBytes, pBytes + pBuffer->GetBufferSize());
        pBuffer->Release();
    }
    pTexture->Release();
    return file;
}

// Overwrites four bytes in place and never grows the vector, so offset + 4 must lie within it.
// Copying with memcpy avoids any alignment demand on the offset.
inline void PutWord(std::vector<BYTE>& bytes, size_t offset, DWORD value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

inline DWORD GetWord(const std::vector<BYTE>& bytes, size_t offset)
{
    DWORD value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// A DXT1 or DXT5 file of width × height with the levels; every block of level k has
// the colour (k + 1) × 2 in its red bits, so a level can be told by its first block.
inline std::vector<BYTE> MakeDxtFile(UINT width, UINT height, UINT levels, bool bDxt1)
{
    // Four bytes of magic and a 124-byte header. Offsets below count from the start of the file,
    // and fields that are not written stay zero.
    std::vector<BYTE> file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    PutWord(file, 4, 124);
    PutWord(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
    PutWord(file, 12, height);
    PutWord(file, 16, width);
    const UINT blockBytes = bDxt1 ? 8 : 16;
    // Size of the top level in whole 4 × 4 blocks, rounded up: 10 × 6 in DXT1 gives 3 * 2 * 8 = 48
    // bytes.
    PutWord(file, 20, ((width + 3) / 4) * ((height + 3) / 4) * blockBytes);
    PutWord(file, 28, levels);
    PutWord(file, 76, 32);
    PutWord(file, 80, 0x4);
    std::memcpy(file.data() + 84, bDxt1 ? "DXT1" : "DXT5", 4);
    PutWord(file, 108, 0x1000 | 0x8 | 0x400000);
    UINT w = width, h = height;
    for (UINT level = 0; level < levels; ++level)
    {
        // Red is the top five bits of a 5:6:5 colour: level 0 gives 2 << 11 = 0x1000, level 1
        // gives 0x2000. Five bits end at 31, so the levels stay distinct up to level 14 (value
        // 30).
        const WORD colour = static_cast<WORD>(((level + 1) * 2) << 11);
        BYTE block[16] = {};
        BYTE* pColour = block;
        if (!bDxt1)
        {
            // A DXT5 block starts with eight bytes of alpha. Both end points are 255 and the
            // indices zero, so every texel is opaque; the colour part follows at byte 8.
            block[0] = block[1] = 0xFF;
            pColour = block + 8;
        }
        // Both end points are the same and the index bits stay zero, so every texel takes the
        // first colour. Equal end points put DXT1 into its mode with a transparent entry, but
        // index 0 never picks that.
        std::memcpy(pColour, &colour, 2);
        std::memcpy(pColour + 2, &colour, 2);
        // Levels smaller than a block still take a whole one: 2 × 2 gives 1 * 1.
        const UINT blocks = ((w + 3) / 4) * ((h + 3) / 4);
        for (UINT i = 0; i < blocks; ++i)
            file.insert(file.end(), block, block + blockBytes);
        // The sides halve separately and stop at 1, so 8 × 2 goes on as 4 × 1, 2 × 1, 1 × 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return file;
}

// An uncompressed A8R8G8B8 cube file of one level, face f all of colour colours[f].
inline std::vector<BYTE> MakeCubeFile(UINT edge, const D3DCOLOR colours[6])
{
    std::vector<BYTE> file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    PutWord(file, 4, 124);
    PutWord(file, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);
    PutWord(file, 12, edge);
    PutWord(file, 16, edge);
    // Uncompressed data gives the bytes of one row here, where the DXT file gives the size of the
    // whole top level; the flags above differ to match.
    PutWord(file, 20, edge * 4);
    PutWord(file, 76, 32);
    PutWord(file, 80, 0x40 | 0x1);
    PutWord(file, 88, 32);
    PutWord(file, 92, 0x00FF0000);
    PutWord(file, 96, 0x0000FF00);
    PutWord(file, 100, 0x000000FF);
    PutWord(file, 104, 0xFF000000);
    PutWord(file, 108, 0x1000 | 0x8);
    PutWord(file, 112, 0x200 | 0xFC00);
    // The faces lie one after another without padding. A D3DCOLOR is stored blue byte first, which
    // agrees with the masks above. An edge of 2 adds 6 * 4 * 4 = 96 bytes to the 128 of the
    // header.
    for (int face = 0; face < 6; ++face)
        for (UINT i = 0; i < edge * edge; ++i)
            file.insert(file.end(), reinterpret_cast<const BYTE*>(&colours[face]),
                        reinterpret_cast<const BYTE*>(&colours[face]) + 4);
    return file;
}

// A recording device that shows its own display mode and Direct3D object, and refuses
// textures larger than a limit on a side.
class DisplayFakeDevice : public CFakeDevice
{
public:
    explicit DisplayFakeDevice(IDirect3DDevice9* pInner) : CFakeDevice(pInner) {}

    STDMETHOD(GetDisplayMode)(UINT swapChain, D3DDISPLAYMODE* pMode) override
    {
        // The base fills in the whole mode first, so a test changes the format alone and keeps the
        // real size and refresh rate.
        const HRESULT hr = CFakeDevice::GetDisplayMode(swapChain, pMode);
        if (SUCCEEDED(hr) && m_DisplayFormat != D3DFMT_UNKNOWN)
            pMode->Format = m_DisplayFormat;
        return hr;
    }
    STDMETHOD(GetDirect3D)(IDirect3D9** ppD3D) override
    {
        if (!m_pDirect3D)
            return CFakeDevice::GetDirect3D(ppD3D);
        // The base method is skipped on this path, so the call has to be recorded here.
        Record("GetDirect3D()");
        *ppD3D = m_pDirect3D;
        return D3D_OK;
    }
    STDMETHOD(CreateTexture)(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                             IDirect3DTexture9** ppTexture, HANDLE* pShared) override
    {
        // One side over the limit is enough: with a limit of 1024, 2048 × 16 is refused and 1024 ×
        // 1024 passes. A refused call is recorded with its own text and does not reach the base.
        if (width > m_nLargestSide || height > m_nLargestSide)
        {
            Record(FormatCall("CreateTexture(%u, %u) refused", width, height));
            *ppTexture = nullptr;
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        return CFakeDevice::CreateTexture(width, height, levels, usage, format, pool, ppTexture, pShared);
    }

    // The defaults of these three fields switch the overrides off, so the device behaves as a
    // plain recording one until a test sets them.
    D3DFORMAT m_DisplayFormat = D3DFMT_UNKNOWN;
    IDirect3D9* m_pDirect3D = nullptr;
    UINT m_nLargestSide = 0xFFFFFFFF;
};
