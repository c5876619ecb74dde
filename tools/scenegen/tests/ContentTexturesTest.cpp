// The DDS files the content build writes load through D3DX as the player loads them (the two
// cube maps with D3DXCreateCubeTextureFromFileInMemory, the water's normal map with
// D3DXCreateTextureFromFileInMemory), with the sizes, levels and formats the scene expects and
// every sampled texel equal to the file's own bytes, so the layout we write is the one D3DX reads.
#include "TestDevice.h"

#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const size_t DDS_HEADER = 128;   // magic and header

std::vector<unsigned char> ReadContent(const char* name)
{
    std::vector<unsigned char> bytes;
    const std::string path = std::string(CONTENT_DIR) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        unsigned char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// Compares a locked level with the file's texels starting at `offset`, on a grid of samples.
void ExpectTexels(const D3DLOCKED_RECT& locked, UINT size, const std::vector<unsigned char>& file, size_t offset,
                  const char* what)
{
    const UINT step = size > 8 ? size / 8 : 1;
    for (UINT y = 0; y < size; y += step)
        for (UINT x = 0; x < size; x += step)
        {
            const unsigned char* got = static_cast<const unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4;
            const unsigned char* want = &file[offset + (size_t(y) * size + x) * 4];
            ASSERT_EQ(0, std::memcmp(got, want, 4)) << what << " texel " << x << "," << y;
        }
}

struct CubeCase
{
    const char* name;
    UINT size;
};

class ContentCubeMap : public testing::TestWithParam<CubeCase>
{
};

TEST_P(ContentCubeMap, LoadsAsSixFacesOfOneLevelWithTheFileTexels)
{
    const CubeCase c = GetParam();
    const std::vector<unsigned char> file = ReadContent(c.name);
    ASSERT_EQ(DDS_HEADER + 6 * size_t(c.size) * c.size * 4, file.size()) << c.name;
    IDirect3DCubeTexture9* pCube = nullptr;
    ASSERT_EQ(D3D_OK, D3DXCreateCubeTextureFromFileInMemoryEx(CTestDevice::Get(), file.data(), UINT(file.size()),
                                                              D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                              D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr,
                                                              &pCube));
    D3DSURFACE_DESC desc;
    ASSERT_EQ(D3D_OK, pCube->GetLevelDesc(0, &desc));
    EXPECT_EQ(c.size, desc.Width);
    EXPECT_EQ(c.size, desc.Height);
    EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
    EXPECT_EQ(1u, pCube->GetLevelCount());
    for (int face = 0; face < 6; ++face)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, pCube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY));
        ExpectTexels(locked, c.size, file, DDS_HEADER + size_t(face) * c.size * c.size * 4, c.name);
        pCube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    pCube->Release();
}

INSTANTIATE_TEST_SUITE_P(Content, ContentCubeMap,
                         testing::Values(CubeCase{"Environment.dds", 256}, CubeCase{"Specular.dds", 128}),
                         [](const testing::TestParamInfo<CubeCase>& info) {
                             return std::string(info.param.name).substr(0, std::string(info.param.name).find('.'));
                         });

TEST(ContentWaterBump, LoadsWithNineLevelsOfAlphaAndTheFileTexels)
{
    const std::vector<unsigned char> file = ReadContent("Bump.dds");
    ASSERT_GT(file.size(), DDS_HEADER);
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemory(CTestDevice::Get(), file.data(), UINT(file.size()), &pTexture));
    ASSERT_EQ(9u, pTexture->GetLevelCount());
    size_t offset = DDS_HEADER;
    for (UINT level = 0; level < 9; ++level)
    {
        D3DSURFACE_DESC desc;
        ASSERT_EQ(D3D_OK, pTexture->GetLevelDesc(level, &desc));
        EXPECT_EQ(D3DFMT_A8R8G8B8, desc.Format);
        EXPECT_EQ(256u >> level, desc.Width);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, pTexture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY));
        ExpectTexels(locked, desc.Width, file, offset, "Bump.dds");
        pTexture->UnlockRect(level);
        offset += size_t(desc.Width) * desc.Width * 4;
    }
    EXPECT_EQ(file.size(), offset);
    pTexture->Release();
}
}
