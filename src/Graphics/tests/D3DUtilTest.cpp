/*
 * Checks the Direct3D helpers for cursors, material and light records, texture and shader files,
 * colour keys, cube face views and the cursor's rotation. The D3DUtilTest fixture wraps the test
 * device in a CursorFakeDevice and gives that to the state manager; the wrapper records what the
 * cursor was made of and can be told by name to fail a call. Colour keys run on in-memory
 * textures, the record and matrix tests need no device, and the rotation test moves the real mouse
 * cursor over a window of its own.
 */
#include <Engine/Graphics/D3DUtil.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/ResourceManager.h>

#include "FakeDevice.h"
#include "MemoryTexture.h"
#include "TestDevice.h"
#include "TestFiles.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Keeps what the cursor was made of; holds one reference of its own on every
// off-screen surface, so that a test can tell whether the function gave its own back.
class CursorFakeDevice : public CFakeDevice
{
public:
    explicit CursorFakeDevice(IDirect3DDevice9* pInner) : CFakeDevice(pInner) {}
    // Gives back the references taken in CreateOffscreenPlainSurface; a test that releases one by
    // hand has to clear m_Surfaces afterwards, or it would be released twice.
    ~CursorFakeDevice()
    {
        for (IDirect3DSurface9* pSurface : m_Surfaces)
            pSurface->Release();
    }

    STDMETHOD(CreateOffscreenPlainSurface)(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DSurface9** ppSurface, HANDLE* pShared) override
    {
        const HRESULT hr = CFakeDevice::CreateOffscreenPlainSurface(width, height, format, pool, ppSurface, pShared);
        if (SUCCEEDED(hr) && *ppSurface)
        {
            (*ppSurface)->AddRef();
            m_Surfaces.push_back(*ppSurface);
        }
        return hr;
    }
    // Copies size, hot spot and pixels out while the call lasts, since the bitmap can be gone once
    // the caller returns, and then forwards it, so that a failure set for this call still comes
    // after the recording.
    STDMETHOD(SetCursorProperties)(UINT x, UINT y, IDirect3DSurface9* pBitmap) override
    {
        m_HotSpot = {static_cast<LONG>(x), static_cast<LONG>(y)};
        D3DSURFACE_DESC desc;
        pBitmap->GetDesc(&desc);
        m_nWidth = desc.Width;
        m_nHeight = desc.Height;
        D3DLOCKED_RECT locked;
        m_Pixels.clear();
        if (SUCCEEDED(pBitmap->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            // Pitch counts bytes and may exceed the row's width, so the row start is found on a
            // BYTE pointer before the cast to DWORD.
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x)
                    m_Pixels.push_back(
                        reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x]);
            pBitmap->UnlockRect();
        }
        return CFakeDevice::SetCursorProperties(x, y, pBitmap);
    }
    // Stored row by row without padding, hence the width and not the pitch; at() throws when
    // nothing was recorded or the index lies past the end.
    DWORD Pixel(UINT x, UINT y) const { return m_Pixels.at(y * m_nWidth + x); }

    std::vector<IDirect3DSurface9*> m_Surfaces;
    POINT m_HotSpot = {};
    UINT m_nWidth = 0, m_nHeight = 0;
    std::vector<DWORD> m_Pixels;
};

// A 1-bit bitmap of width 32 from rows of four bytes, top row first.
HBITMAP MonochromeBitmap(const std::vector<std::vector<BYTE>>& rows)
{
    std::vector<BYTE> bits;
    // CreateBitmap expects each scan line to fill whole 16-bit words; 32 pixels take exactly four
    // bytes, so the rows can be joined without padding. The caller deletes the bitmap.
    for (const auto& row : rows)
        bits.insert(bits.end(), row.begin(), row.end());
    return CreateBitmap(32, static_cast<int>(rows.size()), 1, 1, bits.data());
}

std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    // Keeps the trailing separator so that a file name can be appended. Without any separator npos
    // + 1 wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

class D3DUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new CursorFakeDevice(CTestDevice::Get()));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
    }
    void TearDown() override
    {
        m_pFake.reset();
        CDeviceStateManager::DeleteInstance();
    }

    std::unique_ptr<CursorFakeDevice> m_pFake;
};
}

TEST_F(D3DUtilTest, MonochromeCursorHasHalfItsMasksHeight)
{
    // AND mask: the left half opaque; XOR mask: the upper left quarter white.
    std::vector<std::vector<BYTE>> rows;
    // With no colour bitmap the mask is 32 x 64: rows 0 to 31 are the AND mask and rows 32 to 63
    // the XOR mask, which is why the cursor comes out 32 high.
    for (int y = 0; y < 32; ++y)
        rows.push_back({0x00, 0x00, 0xFF, 0xFF});
    for (int y = 0; y < 32; ++y)
        rows.push_back(y < 16 ? std::vector<BYTE>{0xFF, 0xFF, 0x00, 0x00} : std::vector<BYTE>{0, 0, 0, 0});
    ICONINFO info = {};
    info.fIcon = FALSE;
    info.xHotspot = 3;
    info.yHotspot = 5;
    info.hbmMask = MonochromeBitmap(rows);
    HICON hCursor = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    ASSERT_NE(nullptr, hCursor);

    ASSERT_EQ(S_OK, SetDeviceCursor(m_pFake.get(), hCursor));
    DestroyIcon(hCursor);
    EXPECT_EQ(32u, m_pFake->m_nWidth);
    EXPECT_EQ(32u, m_pFake->m_nHeight);
    EXPECT_EQ(3, m_pFake->m_HotSpot.x);
    EXPECT_EQ(5, m_pFake->m_HotSpot.y);
    EXPECT_EQ(0xFFFFFFFFu, m_pFake->Pixel(2, 2)) << "white over a clear AND mask: opaque white";
    EXPECT_EQ(0xFF000000u, m_pFake->Pixel(2, 20)) << "black, opaque";
    EXPECT_EQ(0u, m_pFake->Pixel(20, 2)) << "AND mask set: transparent";
    EXPECT_EQ(0u, m_pFake->Pixel(31, 31));
    ASSERT_EQ(1u, m_pFake->m_Surfaces.size());
    // Release returns the references left: the fake's own was the last one, so 0 shows that
    // SetDeviceCursor kept none. The list is then cleared so that the destructor does not release
    // the dead surface again.
    EXPECT_EQ(0u, m_pFake->m_Surfaces[0]->Release()) << "the function gave its surface back";
    m_pFake->m_Surfaces.clear();
}

TEST_F(D3DUtilTest, ColourCursorKeepsItsColoursWithFullAlpha)
{
    // The alpha byte of every source pixel is 0, so the 0xFF expected below has to come from
    // SetDeviceCursor.
    std::vector<DWORD> colours(32 * 32);
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x)
            colours[y * 32 + x] = y < 16 ? 0x00123456 : 0x00ABCDEF;
    std::vector<std::vector<BYTE>> rows;
    // Only the last byte of row 0 is set, which makes pixels 24 to 31 of that row transparent.
    // With a colour bitmap the mask has the cursor's own height, not twice it.
    for (int y = 0; y < 32; ++y)
        rows.push_back({0x00, 0x00, 0x00, static_cast<BYTE>(y == 0 ? 0xFF : 0x00)});
    ICONINFO info = {};
    info.fIcon = TRUE;
    info.hbmMask = MonochromeBitmap(rows);
    info.hbmColor = CreateBitmap(32, 32, 1, 32, colours.data());
    HICON hIcon = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    ASSERT_NE(nullptr, hIcon);

    ASSERT_EQ(S_OK, SetDeviceCursor(m_pFake.get(), hIcon));
    DestroyIcon(hIcon);
    EXPECT_EQ(32u, m_pFake->m_nHeight);
    EXPECT_EQ(0xFF123456u, m_pFake->Pixel(0, 0));
    EXPECT_EQ(0xFFABCDEFu, m_pFake->Pixel(5, 20));
    EXPECT_EQ(0u, m_pFake->Pixel(30, 0)) << "the mask's transparent corner";
}

TEST_F(D3DUtilTest, ARefusedCursorReturnsTheDevicesErrorAfterGivingEverythingBack)
{
    std::vector<std::vector<BYTE>> rows(64, std::vector<BYTE>{0, 0, 0, 0});
    ICONINFO info = {};
    info.hbmMask = MonochromeBitmap(rows);
    HICON hCursor = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    // The refusal comes after the surface was made, so the function has to release it on the error
    // path too.
    m_pFake->Fail("SetCursorProperties", D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DERR_INVALIDCALL, SetDeviceCursor(m_pFake.get(), hCursor));
    ASSERT_EQ(1u, m_pFake->m_Surfaces.size());
    EXPECT_EQ(0u, m_pFake->m_Surfaces[0]->Release());
    m_pFake->m_Surfaces.clear();
    m_pFake->Heal("SetCursorProperties");

    m_pFake->Fail("CreateOffscreenPlainSurface", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, SetDeviceCursor(m_pFake.get(), hCursor));
    m_pFake->Heal("CreateOffscreenPlainSurface");
    DestroyIcon(hCursor);
    EXPECT_EQ(E_FAIL, SetDeviceCursor(m_pFake.get(), nullptr)) << "an icon that cannot be read";
}

TEST(D3DUtil, MaterialAndLightRecords)
{
    D3DMATERIAL9 material;
    // Bytes of 0x7F make every float about 3.39e38, so a field the function does not set cannot
    // pass for 0.
    std::memset(&material, 0x7F, sizeof(material));
    FillMaterial(material, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(0.2f, material.Diffuse.g);
    EXPECT_EQ(0.4f, material.Ambient.a);
    EXPECT_EQ(0.0f, material.Specular.r);
    EXPECT_EQ(0.0f, material.Emissive.b);
    EXPECT_EQ(0.0f, material.Power);

    D3DLIGHT9 light;
    std::memset(&light, 0x7F, sizeof(light));
    FillLight(light, D3DLIGHT_POINT, 0.0f, 10.0f, 0.0f);
    EXPECT_EQ(D3DLIGHT_POINT, light.Type);
    EXPECT_EQ(10.0f, light.Position.y);
    // The direction is the position scaled to unit length: (0, 10, 0) becomes (0, 1, 0).
    EXPECT_FLOAT_EQ(1.0f, light.Direction.y);
    EXPECT_EQ(0.0f, light.Direction.x);
    EXPECT_EQ(1000.0f, light.Range);
    EXPECT_EQ(1.0f, light.Diffuse.r);
    EXPECT_EQ(0.0f, light.Diffuse.a);
    for (float value : {light.Specular.r, light.Ambient.g, light.Falloff, light.Attenuation0, light.Attenuation1,
                        light.Attenuation2, light.Theta, light.Phi})
        EXPECT_EQ(0.0f, value);
}

TEST_F(D3DUtilTest, TextureFromAFileIsCountedOnlyWhenMade)
{
    const std::vector<BYTE> png = MakeImageFile(CTestDevice::Get(), 8, 4, 0xFF336699);
    EXPECT_TRUE(WriteTestFile("texture.png", std::string(png.begin(), png.end())));
    // The tally belongs to a shared manager and may already hold other tests' textures, so only
    // the difference is compared.
    const UINT tallied = CResourceManager::Instance().GetTotalBytes();
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(S_OK, LoadTextureFromFile(m_pFake.get(), "texture.png", &pTexture, D3DFMT_A8R8G8B8));
    D3DSURFACE_DESC desc;
    pTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(8u, desc.Width) << "the file's size";
    EXPECT_EQ(4u, pTexture->GetLevelCount()) << "a full chain";
    EXPECT_EQ(GetTextureMemorySize(pTexture), CResourceManager::Instance().GetTotalBytes() - tallied);
    pTexture->Release();

    const UINT afterFirst = CResourceManager::Instance().GetTotalBytes();
    IDirect3DTexture9* pMissing = nullptr;
    EXPECT_TRUE(FAILED(LoadTextureFromFile(m_pFake.get(), "missing.png", &pMissing, D3DFMT_A8R8G8B8)));
    EXPECT_EQ(afterFirst, CResourceManager::Instance().GetTotalBytes()) << "nothing more is counted";
}

TEST(D3DUtil, ColourKeyClearsExactlyTheKeyedPixelsOfLevelZero)
{
    const D3DCOLOR magenta = 0x00FF00FF;
    const struct
    {
        D3DFORMAT format;
        // Both are magenta and differ only in alpha. In the 16-bit formats the pixel with full
        // alpha is the keyed one although the key's alpha byte is 0: 0xFC1F has bit 15 set, 0x7C1F
        // has it clear.
        DWORD keyed, kept;
    } cases[] = {
        {D3DFMT_A1R5G5B5, 0xFC1F, 0x7C1F},
        {D3DFMT_A4R4G4B4, 0xFF0F, 0x7F0F},
        // The whole colour, alpha byte included: opaque magenta stays.
        {D3DFMT_A8R8G8B8, 0x00FF00FF, 0xFFFF00FF},
    };
    for (const auto& c : cases)
    {
        CMemoryTexture texture(2, 1, 2, c.format);
        texture.Level(0).Set(0, 0, c.keyed);
        texture.Level(0).Set(1, 0, c.kept);
        texture.Level(1).Set(0, 0, c.keyed);
        EXPECT_EQ(S_OK, ApplyColourKey(&texture, magenta)) << c.format;
        EXPECT_EQ(0u, texture.Level(0).Get(0, 0)) << c.format;
        EXPECT_EQ(c.kept, texture.Level(0).Get(1, 0)) << c.format;
        EXPECT_EQ(c.keyed, texture.Level(1).Get(0, 0)) << "only level 0";
        EXPECT_TRUE(texture.AllUnlocked());
    }
    CMemoryTexture opaque(2, 1, 1, D3DFMT_R5G6B5);
    opaque.Level(0).Set(0, 0, 0xF81F);
    EXPECT_EQ(E_FAIL, ApplyColourKey(&opaque, magenta));
    EXPECT_EQ(0xF81Fu, opaque.Level(0).Get(0, 0));
    CMemoryTexture locked(2, 1, 1, D3DFMT_A8R8G8B8);
    locked.Level(0).m_bFailLock = true;
    EXPECT_EQ(E_FAIL, ApplyColourKey(&locked, magenta));
}

TEST_F(D3DUtilTest, VertexShaderFileIsTakenFromTheProgramsFolder)
{
    // The current folder holds a file of the same name that does not assemble.
    EXPECT_TRUE(WriteTestFile("shader.vsh", "this is not a shader\n"));
    EXPECT_TRUE(WriteTestFile(ProgramFolder() + "shader.vsh", "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n"));
    IDirect3DVertexShader9* pShader = nullptr;
    // The name has no folder, so success means the copy next to the program was read; the one in
    // the current folder would fail to assemble.
    ASSERT_EQ(S_OK, LoadVertexShaderFromFile(m_pFake.get(), "shader.vsh", &pShader));
    ASSERT_NE(nullptr, pShader);
    pShader->Release();
    EXPECT_EQ(1u, m_pFake->Count("CreateVertexShader"));

    IDirect3DVertexShader9* pBroken = nullptr;
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    EXPECT_TRUE(FAILED(LoadVertexShaderFromFile(m_pFake.get(), (std::string(current) + "\\shader.vsh").c_str(),
                                                &pBroken)))
        << "a full path is taken as it is";
    // Still one call: the broken source never got as far as the device.
    EXPECT_EQ(1u, m_pFake->Count("CreateVertexShader"));
    DeleteFileA((ProgramFolder() + "shader.vsh").c_str());
}

TEST(D3DUtil, CubeFaceViewsLookAlongTheirAxes)
{
    const D3DXVECTOR3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Up is +y except for the two faces that look along y, where it would be parallel to the view:
    // -z for +y and +z for -y.
    const D3DXVECTOR3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (DWORD face = 0; face < 6; ++face)
    {
        D3DXMATRIX view;
        EXPECT_EQ(&view, CubeFaceViewMatrix(&view, face));
        D3DXVECTOR3 forward, up;
        // A view matrix turns its own viewing direction into +z and its up vector into +y; both
        // are directions, so translation is left out.
        D3DXVec3TransformNormal(&forward, &axes[face], &view);
        D3DXVec3TransformNormal(&up, &ups[face], &view);
        EXPECT_NEAR(1.0f, forward.z, 1e-6f) << face;
        EXPECT_NEAR(1.0f, up.y, 1e-6f) << face;
    }
    D3DXMATRIX unknown;
    CubeFaceViewMatrix(&unknown, 6);
    EXPECT_EQ(1.0f, unknown._11);
    EXPECT_EQ(0.0f, unknown._41);
}

TEST(D3DUtil, CursorRotationIsIdentityAtTheCentreAndTurnsTowardsTheCursor)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "CursorRotationTest";
    RegisterClassA(&windowClass);
    // WS_POPUP gives a window without a frame, so the client area is the full 200 x 100 and its
    // centre is (100, 50).
    HWND hWnd = CreateWindowA("CursorRotationTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, hWnd);
    RECT client;
    GetClientRect(hWnd, &client);
    auto place = [hWnd](LONG x, LONG y) {
        POINT point = {x, y};
        ClientToScreen(hWnd, &point);
        SetCursorPos(point.x, point.y);
    };
    place(client.right / 2, client.bottom / 2);
    const D3DXQUATERNION centre = CursorRotation(hWnd, 1.0f);
    EXPECT_EQ(D3DXQUATERNION(0, 0, 0, 1), centre);

    // Half way to the right edge: the sphere point 30 degrees from the pole.
    place(client.right * 3 / 4, client.bottom / 2);
    const D3DXQUATERNION turned = CursorRotation(hWnd, 1.0f);
    // x = 150 of 200 lies 0.5 of the half width from the centre, and asin(0.5) is 30 degrees. A
    // quaternion holds the half angle, so y is -sin(15 degrees) = -0.2588 and w is cos(15 degrees)
    // = 0.9659.
    const float halfAngle = 15.0f * 3.14159265f / 180.0f;
    EXPECT_NEAR(0.0f, turned.x, 1e-5f);
    EXPECT_NEAR(-std::sin(halfAngle), turned.y, 1e-5f);
    EXPECT_NEAR(0.0f, turned.z, 1e-5f);
    EXPECT_NEAR(std::cos(halfAngle), turned.w, 1e-5f);
    DestroyWindow(hWnd);
}
