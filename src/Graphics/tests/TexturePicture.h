// Pictures of render-target textures: read back into system memory, saved beside the
// test program and compared with a golden PNG of the tests' data folder.
#pragma once

#include "TestPicture.h"

#include <d3d9.h>
#include <d3dx9tex.h>

#include <gtest/gtest.h>

#include <string>

// A system-memory X8R8G8B8 copy of level 0 of a render-target texture; null on failure.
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

// Saves the picture into the working folder under the name and compares it with the
// golden picture of that name: at most maxDiffering pixels may differ by more than the
// tolerance in a channel.
inline void ExpectPictureMatches(IDirect3DDevice9* pDevice, IDirect3DSurface9* pPicture, const std::string& name,
                                 int tolerance, unsigned maxDiffering)
{
    ASSERT_NE(nullptr, pPicture) << name;
    EXPECT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_PNG, pPicture, nullptr, nullptr));
    const ImageDifference difference = CompareWithGolden(pDevice, pPicture, TestDataPath(name), tolerance);
    ASSERT_TRUE(difference.bGoldenRead) << "no golden picture " << TestDataPath(name)
                                        << "; the drawn one is in the working folder";
    EXPECT_TRUE(difference.bSameSize) << name;
    EXPECT_LE(difference.nDifferingPixels, maxDiffering)
        << name << ": largest difference " << difference.nLargestDifference;
}
