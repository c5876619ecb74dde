// Pictures of test programs: a render target to draw into and read back, a render-target texture
// read back, and the comparison of a picture with a golden PNG of the tests' data folder.
#pragma once

#include <d3d9.h>
#include <d3dx9tex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// A render target of its own size made render target 0 for the life of the object (the
// previous target and viewport come back afterwards); the picture is read back into system memory.
// With depth it gets a depth buffer of its own size, cleared to 1 (its stencil to 0).
class CTestPicture
{
public:
    CTestPicture(IDirect3DDevice9* pDevice, UINT width, UINT height, D3DCOLOR clear, bool depth = false)
        : m_pDevice(pDevice), m_nWidth(width), m_nHeight(height)
    {
        m_pDevice->GetRenderTarget(0, &m_pPrevious);
        m_pDevice->GetDepthStencilSurface(&m_pPreviousDepth);
        m_pDevice->GetViewport(&m_PreviousViewport);
        EXPECT_EQ(D3D_OK, m_pDevice->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                                        FALSE, &m_pTarget, nullptr));
        if (!m_pTarget)
            return;
        m_pDevice->SetRenderTarget(0, m_pTarget);
        // The device's own depth buffer may be smaller than the picture.
        if (depth)
        {
            EXPECT_EQ(D3D_OK, m_pDevice->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE,
                                                                   0, TRUE, &m_pDepth, nullptr));
        }
        m_pDevice->SetDepthStencilSurface(m_pDepth);
        const D3DVIEWPORT9 viewport = {0, 0, width, height, 0.0f, 1.0f};
        m_pDevice->SetViewport(&viewport);
        m_pDevice->Clear(0, nullptr, m_pDepth ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL : D3DCLEAR_TARGET,
                         clear, 1.0f, 0);
        m_pDevice->BeginScene();
    }

    ~CTestPicture()
    {
        if (m_pTarget)
            Finish();
        if (m_pCopy)
            m_pCopy->Release();
        if (m_pTarget)
            m_pTarget->Release();
        if (m_pDepth)
            m_pDepth->Release();
        if (m_pPrevious)
            m_pPrevious->Release();
        if (m_pPreviousDepth)
            m_pPreviousDepth->Release();
    }

    // Ends drawing and reads the picture back; later calls only return it.
    IDirect3DSurface9* Finish()
    {
        if (!m_pCopy && m_pTarget)
        {
            m_pDevice->EndScene();
            m_pDevice->SetRenderTarget(0, m_pPrevious);
            m_pDevice->SetDepthStencilSurface(m_pPreviousDepth);
            m_pDevice->SetViewport(&m_PreviousViewport);
            m_pDevice->CreateOffscreenPlainSurface(m_nWidth, m_nHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &m_pCopy,
                                                   nullptr);
            if (m_pCopy)
                m_pDevice->GetRenderTargetData(m_pTarget, m_pCopy);
        }
        return m_pCopy;
    }

    // The pixel at (x, y) as 0xRRGGBB.
    DWORD Pixel(UINT x, UINT y)
    {
        IDirect3DSurface9* pCopy = Finish();
        D3DLOCKED_RECT locked;
        if (!pCopy || FAILED(pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        const DWORD colour = static_cast<const DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x] & 0xFFFFFF;
        pCopy->UnlockRect();
        return colour;
    }

    bool SavePng(const std::string& path)
    {
        IDirect3DSurface9* pCopy = Finish();
        return pCopy && SUCCEEDED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, pCopy, nullptr, nullptr));
    }

private:
    IDirect3DDevice9* m_pDevice;
    UINT m_nWidth, m_nHeight;
    IDirect3DSurface9* m_pPrevious = nullptr;
    IDirect3DSurface9* m_pPreviousDepth = nullptr;
    IDirect3DSurface9* m_pTarget = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    IDirect3DSurface9* m_pCopy = nullptr;
    D3DVIEWPORT9 m_PreviousViewport = {};
};

// The pixels of a 32-bit render target, row by row, as 0xRRGGBB; empty when it cannot be read.
inline std::vector<DWORD> ReadSurfacePixels(IDirect3DDevice9* pDevice, IDirect3DSurface9* pSurface)
{
    std::vector<DWORD> pixels;
    D3DSURFACE_DESC desc;
    IDirect3DSurface9* pCopy = nullptr;
    if (!pSurface || FAILED(pSurface->GetDesc(&desc)) ||
        (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) ||
        FAILED(pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy,
                                                    nullptr)))
        return pixels;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(pDevice->GetRenderTargetData(pSurface, pCopy)) &&
        SUCCEEDED(pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        pixels.reserve(size_t(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
        {
            const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x)
                pixels.push_back(row[x] & 0xFFFFFF);
        }
        pCopy->UnlockRect();
    }
    pCopy->Release();
    return pixels;
}

// The back buffer of swap chain 0, or render target 0, read the same way.
inline std::vector<DWORD> ReadBackBufferPixels(IDirect3DDevice9* pDevice)
{
    IDirect3DSurface9* pBack = nullptr;
    if (FAILED(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack)))
        return {};
    const std::vector<DWORD> pixels = ReadSurfacePixels(pDevice, pBack);
    pBack->Release();
    return pixels;
}

inline std::vector<DWORD> ReadRenderTargetPixels(IDirect3DDevice9* pDevice)
{
    IDirect3DSurface9* pTarget = nullptr;
    if (FAILED(pDevice->GetRenderTarget(0, &pTarget)))
        return {};
    const std::vector<DWORD> pixels = ReadSurfacePixels(pDevice, pTarget);
    pTarget->Release();
    return pixels;
}

// The largest difference of red, green or blue at each pixel of two locked 32-bit pictures,
// width x height from the locked corners, handed to visit(x, y, difference) row by row.
template <class Visit>
void VisitPixelDifferences(const D3DLOCKED_RECT& a, const D3DLOCKED_RECT& b, UINT width, UINT height, Visit visit)
{
    for (UINT y = 0; y < height; ++y)
    {
        const BYTE* pA = static_cast<const BYTE*>(a.pBits) + y * a.Pitch;
        const BYTE* pB = static_cast<const BYTE*>(b.pBits) + y * b.Pitch;
        for (UINT x = 0; x < width; ++x)
        {
            int largest = 0;
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int(pA[4 * x + c]) - int(pB[4 * x + c])));
            visit(x, y, largest);
        }
    }
}

// The goldens' update mode (scripts/update-goldens.sh sets VESKAROND_UPDATE_GOLDENS): a picture
// compared with its golden is written as that golden first, so the comparison passes and the
// script shows what changed.
inline bool UpdatingGoldens()
{
    char value[8];
    return GetEnvironmentVariableA("VESKAROND_UPDATE_GOLDENS", value, sizeof(value)) > 0;
}

// The golden's file format, from its name.
inline D3DXIMAGE_FILEFORMAT GoldenFormat(const std::string& goldenPath)
{
    const std::string extension = goldenPath.size() > 4 ? goldenPath.substr(goldenPath.size() - 4) : "";
    return extension == ".jpg" || extension == ".JPG" ? D3DXIFF_JPG : D3DXIFF_PNG;
}

// In the update mode, a picture file becomes the golden (a copy: a JPEG keeps its coding).
inline void UpdateGoldenFile(const std::string& picturePath, const std::string& goldenPath)
{
    if (UpdatingGoldens())
    {
        EXPECT_TRUE(CopyFileA(picturePath.c_str(), goldenPath.c_str(), FALSE)) << "cannot write " << goldenPath;
    }
}

// In the update mode, a picture in memory becomes the golden.
inline void UpdateGolden(IDirect3DSurface9* pPicture, const std::string& goldenPath)
{
    if (UpdatingGoldens() && pPicture)
    {
        EXPECT_TRUE(SUCCEEDED(D3DXSaveSurfaceToFileA(goldenPath.c_str(), GoldenFormat(goldenPath), pPicture, nullptr,
                                                     nullptr)))
            << "cannot write " << goldenPath;
    }
}

// How a picture differs from a golden PNG: pixels whose red, green or blue differ by more than
// the tolerance. bCompared says that the pixels were read and compared.
struct ImageDifference
{
    bool bGoldenRead = false;
    bool bSameSize = false;
    bool bCompared = false;
    unsigned nDifferingPixels = 0;
    int nLargestDifference = 0;
};

// The picture against a golden PNG; visit(x, y, difference) sees the difference of every pixel.
template <class Visit>
ImageDifference CompareSurfaceWithGolden(IDirect3DDevice9* pDevice, IDirect3DSurface9* pPicture,
                                         const std::string& goldenPath, int tolerance, Visit visit)
{
    ImageDifference result;
    D3DXIMAGE_INFO info;
    D3DSURFACE_DESC desc;
    if (!pPicture || FAILED(pPicture->GetDesc(&desc)) || FAILED(D3DXGetImageInfoFromFileA(goldenPath.c_str(), &info)))
        return result;
    result.bGoldenRead = true;
    result.bSameSize = info.Width == desc.Width && info.Height == desc.Height;
    if (!result.bSameSize)
        return result;
    IDirect3DSurface9* pGolden = nullptr;
    pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pGolden, nullptr);
    D3DLOCKED_RECT golden, picture;
    if (!pGolden ||
        FAILED(D3DXLoadSurfaceFromFileA(pGolden, nullptr, nullptr, goldenPath.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                        nullptr)) ||
        FAILED(pGolden->LockRect(&golden, nullptr, D3DLOCK_READONLY)))
    {
        result.bGoldenRead = false;
        if (pGolden)
            pGolden->Release();
        return result;
    }
    if (SUCCEEDED(pPicture->LockRect(&picture, nullptr, D3DLOCK_READONLY)))
    {
        VisitPixelDifferences(golden, picture, desc.Width, desc.Height, [&](UINT x, UINT y, int difference) {
            result.nLargestDifference = std::max(result.nLargestDifference, difference);
            if (difference > tolerance)
                ++result.nDifferingPixels;
            visit(x, y, difference);
        });
        result.bCompared = true;
        pPicture->UnlockRect();
    }
    pGolden->UnlockRect();
    pGolden->Release();
    return result;
}

inline ImageDifference CompareSurfaceWithGolden(IDirect3DDevice9* pDevice, IDirect3DSurface9* pPicture,
                                                const std::string& goldenPath, int tolerance)
{
    return CompareSurfaceWithGolden(pDevice, pPicture, goldenPath, tolerance, [](UINT, UINT, int) {});
}

// The same after the update mode's writing of the golden.
template <class Visit>
ImageDifference CompareWithGolden(IDirect3DDevice9* pDevice, IDirect3DSurface9* pPicture, const std::string& goldenPath,
                                  int tolerance, Visit visit)
{
    UpdateGolden(pPicture, goldenPath);
    return CompareSurfaceWithGolden(pDevice, pPicture, goldenPath, tolerance, visit);
}

inline ImageDifference CompareWithGolden(IDirect3DDevice9* pDevice, IDirect3DSurface9* pPicture,
                                         const std::string& goldenPath, int tolerance)
{
    return CompareWithGolden(pDevice, pPicture, goldenPath, tolerance, [](UINT, UINT, int) {});
}

// A picture file (a screenshot: JPG, PNG or BMP) compared with a golden file; bGoldenRead is
// false too when the picture itself cannot be read.
inline ImageDifference CompareFileWithGolden(IDirect3DDevice9* pDevice, const std::string& picturePath,
                                             const std::string& goldenPath, int tolerance)
{
    UpdateGoldenFile(picturePath, goldenPath);
    D3DXIMAGE_INFO info;
    IDirect3DSurface9* pPicture = nullptr;
    if (FAILED(D3DXGetImageInfoFromFileA(picturePath.c_str(), &info)) ||
        FAILED(pDevice->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                    &pPicture, nullptr)))
        return ImageDifference();
    ImageDifference result;
    if (SUCCEEDED(D3DXLoadSurfaceFromFileA(pPicture, nullptr, nullptr, picturePath.c_str(), nullptr,
                                           D3DX_FILTER_NONE, 0, nullptr)))
        result = CompareSurfaceWithGolden(pDevice, pPicture, goldenPath, tolerance);
    pPicture->Release();
    return result;
}

// The Windows form of a path of the tests' data folder (Wine's drive Z: is the Linux root).
inline std::string TestDataPath(const std::string& name)
{
    return std::string("Z:") + TEST_DATA_DIR + "/" + name;
}

// A comparison with the golden picture of the name (TestDataPath): at most maxDiffering pixels may
// differ by more than its tolerance in a channel. The picture itself was left in the working
// folder, to be looked at (and copied into the data folder when it is new).
inline void ExpectLikeGolden(const ImageDifference& difference, const std::string& name, unsigned maxDiffering)
{
    ASSERT_TRUE(difference.bGoldenRead) << "no golden picture " << TestDataPath(name)
                                        << " or no picture; the drawn one is in the working folder";
    EXPECT_TRUE(difference.bSameSize) << name;
    EXPECT_LE(difference.nDifferingPixels, maxDiffering)
        << name << ": largest difference " << difference.nLargestDifference;
}

// Saves the picture into the working folder under the name and compares it with the golden
// picture of that name, as ExpectLikeGolden says.
inline void ExpectPictureMatches(IDirect3DDevice9* pDevice, IDirect3DSurface9* pPicture, const std::string& name,
                                 int tolerance, unsigned maxDiffering)
{
    ASSERT_NE(nullptr, pPicture) << name;
    EXPECT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_PNG, pPicture, nullptr, nullptr));
    ExpectLikeGolden(CompareWithGolden(pDevice, pPicture, TestDataPath(name), tolerance), name, maxDiffering);
}

// A system-memory copy of level 0 of a render-target texture; null on failure.
inline IDirect3DSurface9* ReadTexture(IDirect3DDevice9* pDevice, IDirect3DTexture9* pTexture)
{
    D3DSURFACE_DESC desc;
    IDirect3DSurface9* pLevel = nullptr;
    IDirect3DSurface9* pCopy = nullptr;
    if (!pTexture || FAILED(pTexture->GetLevelDesc(0, &desc)) || FAILED(pTexture->GetSurfaceLevel(0, &pLevel)))
        return nullptr;
    if (FAILED(pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy,
                                                    nullptr)) ||
        FAILED(pDevice->GetRenderTargetData(pLevel, pCopy)))
    {
        if (pCopy)
            pCopy->Release();
        pCopy = nullptr;
    }
    pLevel->Release();
    return pCopy;
}
