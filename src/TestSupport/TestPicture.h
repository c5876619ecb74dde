// Pictures of test programs: a render target to draw into and read back, and the
// comparison of a picture with a golden PNG of the tests' data folder.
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
// With depth it gets a depth buffer of its own size, cleared to 1.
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
        m_pDevice->Clear(0, nullptr, m_pDepth ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET, clear, 1.0f, 0);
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
// the tolerance.
struct ImageDifference
{
    bool bGoldenRead = false;
    bool bSameSize = false;
    unsigned nDifferingPixels = 0;
    int nLargestDifference = 0;
};

inline ImageDifference CompareSurfaceWithGolden(IDirect3DDevice9* pDevice, IDirect3DSurface9* pPicture,
                                                const std::string& goldenPath, int tolerance)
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
        for (UINT y = 0; y < desc.Height; ++y)
        {
            const BYTE* a = static_cast<const BYTE*>(golden.pBits) + y * golden.Pitch;
            const BYTE* b = static_cast<const BYTE*>(picture.pBits) + y * picture.Pitch;
            for (UINT x = 0; x < desc.Width; ++x)
            {
                int largest = 0;
                for (int c = 0; c < 3; ++c)
                    largest = std::max(largest, std::abs(int(a[4 * x + c]) - int(b[4 * x + c])));
                result.nLargestDifference = std::max(result.nLargestDifference, largest);
                if (largest > tolerance)
                    ++result.nDifferingPixels;
            }
        }
        pPicture->UnlockRect();
    }
    pGolden->UnlockRect();
    pGolden->Release();
    return result;
}

inline ImageDifference CompareWithGolden(IDirect3DDevice9* pDevice, IDirect3DSurface9* pPicture,
                                         const std::string& goldenPath, int tolerance)
{
    UpdateGolden(pPicture, goldenPath);
    return CompareSurfaceWithGolden(pDevice, pPicture, goldenPath, tolerance);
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
