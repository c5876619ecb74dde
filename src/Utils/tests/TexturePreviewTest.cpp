/*
 * Draws the texture preview on a real Direct3D 9 device and checks the resulting picture pixel by
 * pixel. The suite shares one window and device, while each test gets its own small red texture,
 * its own empty tuning control and a services object that is registered globally for the time of
 * the test. A test sets tuning variables under a prefix, calls Draw to clear, draw and read back
 * the picture, and then compares the changed rectangle and single pixels with what those variables
 * ask for.
 */
#include <Engine/Utils/TexturePreview.h>

#include <Engine/Utils/GraphicsServices.h>
#include <Engine/Utils/TuningControl.h>

#include "TestPicture.h"
#include "TestWindowDevice.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
const UINT TARGET_WIDTH = 640;
const UINT TARGET_HEIGHT = 480;
const D3DCOLOR BACKGROUND = 0xFF000080;  // dark blue
// Opaque, so a preview drawn with alpha 255 must leave exactly this colour with nothing of the
// background mixed in.
const D3DCOLOR TEXEL = 0xFFFF0000;       // opaque red

// Passes state straight to the device, as the framework's cache does for new values.
class DirectServices : public IGraphicsServices
{
public:
    // The device pointer is borrowed without a reference; the device has to outlive this object,
    // which the suite-wide device does.
    explicit DirectServices(IDirect3DDevice9* pDevice) : m_pDevice(pDevice) {}

    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override { m_pDevice->SetRenderState(state, value); }
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        m_pDevice->SetTextureStageState(stage, type, value);
    }
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        m_pDevice->SetSamplerState(sampler, type, value);
    }
    // Nothing is saved or restored here, so states set through this object stay on the device
    // after a draw.
    void PushStates() override {}
    void PopStates() override {}
    // The tests hand over a finished texture, so the creation calls merely report that they are
    // not implemented.
    HRESULT CreateTextureFromFileInMemoryEx(const void*, UINT, UINT, UINT, UINT, D3DFORMAT, DWORD, DWORD,
                                            D3DXIMAGE_INFO*, IDirect3DTexture9**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateTextureFromFileInMemory(const void*, UINT, IDirect3DTexture9**) override { return E_NOTIMPL; }
    HRESULT CreateCubeTextureFromFileInMemory(const void*, UINT, IDirect3DCubeTexture9**) override
    {
        return E_NOTIMPL;
    }
    std::shared_ptr<IBuffer> CreateBuffer(bool, UINT, DWORD, DWORD, D3DPOOL, bool, const char*) override
    {
        return nullptr;
    }

    IDirect3DDevice9* m_pDevice;
};

// A windowed device whose back buffer is the picture the tests look at.
class TexturePreviewTest : public ::testing::Test
{
protected:
    // One window and device serve all tests of the suite. s_pDevice is borrowed from the window
    // object, so it is cleared together with it and not released on its own.
    static void SetUpTestSuite()
    {
        s_pWindowDevice = new CTestWindowDevice("TexturePreviewTest", TARGET_WIDTH, TARGET_HEIGHT);
        s_pDevice = s_pWindowDevice->GetDevice();
    }

    static void TearDownTestSuite()
    {
        delete s_pWindowDevice;
        s_pWindowDevice = nullptr;
        s_pDevice = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests
        // themselves need no check for a missing device.
        ASSERT_NE(nullptr, s_pDevice) << "no Direct3D device on this display";
        m_pServices = std::make_unique<DirectServices>(s_pDevice);
        SetGraphicsServices(m_pServices.get());
        // A managed texture can be locked and filled directly, which a plain texture in the
        // default pool does not allow.
        ASSERT_EQ(D3D_OK, s_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture, nullptr));
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, m_pTexture->LockRect(0, &locked, nullptr, 0));
        // Pitch is the row length in bytes and may be larger than 4 * 4, so it is divided by the 4
        // bytes of a pixel to get the row's offset in the colour array.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                static_cast<D3DCOLOR*>(locked.pBits)[row * locked.Pitch / 4 + column] = TEXEL;
        m_pTexture->UnlockRect(0);
    }

    void TearDown() override
    {
        // The global pointer is cleared before the fixture destroys m_pServices, so it does not
        // outlive the object it points to.
        SetGraphicsServices(nullptr);
        // TearDown also runs after a failed SetUp, when the texture may not exist.
        if (m_pTexture)
            m_pTexture->Release();
    }

    // Clears the back buffer, draws the preview in a scene and reads the picture back.
    std::vector<D3DCOLOR> Draw(const std::string& prefix, IDirect3DTexture9* pTexture)
    {
        // Clearing first removes the picture of an earlier draw. The pixels are read after
        // EndScene and without a Present in between, which could discard the back buffer's
        // contents.
        s_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, BACKGROUND, 1.0f, 0);
        s_pDevice->BeginScene();
        DrawTexturePreview(m_Tuning, pTexture, prefix);
        s_pDevice->EndScene();

        return ReadBackBufferPixels(s_pDevice);
    }

    // The rectangle that differs from the background, as left, top, right, bottom (exclusive);
    // all zero when nothing was drawn.
    static RECT DrawnArea(const std::vector<D3DCOLOR>& pixels)
    {
        // The rectangle starts inside out (640, 480, 0, 0), so the first differing pixel sets all
        // four sides. A hit makes right at least column + 1 = 1, which is why right == 0
        // afterwards means that nothing was drawn.
        RECT area = {LONG(TARGET_WIDTH), LONG(TARGET_HEIGHT), 0, 0};
        // Only the 24 colour bits are compared, so the back buffer's top byte has no influence.
        for (UINT row = 0; row < TARGET_HEIGHT; ++row)
            for (UINT column = 0; column < TARGET_WIDTH; ++column)
                if ((pixels[row * TARGET_WIDTH + column] & 0xFFFFFF) != (BACKGROUND & 0xFFFFFF))
                {
                    area.left = std::min<LONG>(area.left, column);
                    area.top = std::min<LONG>(area.top, row);
                    area.right = std::max<LONG>(area.right, column + 1);
                    area.bottom = std::max<LONG>(area.bottom, row + 1);
                }
        if (area.right == 0)
            return RECT{0, 0, 0, 0};
        return area;
    }

    static D3DCOLOR At(const std::vector<D3DCOLOR>& pixels, int x, int y) { return pixels[y * TARGET_WIDTH + x] & 0xFFFFFF; }

    static inline CTestWindowDevice* s_pWindowDevice = nullptr;
    static inline IDirect3DDevice9* s_pDevice = nullptr;
    std::unique_ptr<DirectServices> m_pServices;
    IDirect3DTexture9* m_pTexture = nullptr;
    TuningControl m_Tuning;
};

void ExpectArea(const RECT& expected, const RECT& actual)
{
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
}
}

TEST_F(TexturePreviewTest, DisabledPreviewCreatesOnlyEnableAndDrawsNothing)
{
    const std::vector<D3DCOLOR> pixels = Draw("P", m_pTexture);
    // The size is asserted first because DrawnArea indexes the vector without a bounds check.
    ASSERT_EQ(TARGET_WIDTH * TARGET_HEIGHT, pixels.size());
    ExpectArea({0, 0, 0, 0}, DrawnArea(pixels));
    EXPECT_TRUE(m_Tuning.Exists("P.Enable"));
    EXPECT_EQ(0.0f, *m_Tuning.GetValue("P.Enable"));
    // Exists does not create a variable, whereas GetValue would, so these checks leave the control
    // as the draw left it.
    for (const char* name : {"P.X", "P.Y", "P.Width", "P.Height", "P.Alpha"})
        EXPECT_FALSE(m_Tuning.Exists(name)) << name;
}

TEST_F(TexturePreviewTest, EnabledPreviewCreatesItsDefaultsAndDrawsThere)
{
    // The first draw creates P.Enable with 0. Setting it to 1 through the returned pointer takes
    // effect at the second draw, which then creates the other variables.
    Draw("P", m_pTexture);
    *m_Tuning.GetValue("P.Enable") = 1.0f;
    const std::vector<D3DCOLOR> pixels = Draw("P", m_pTexture);
    ASSERT_EQ(TARGET_WIDTH * TARGET_HEIGHT, pixels.size());
    const std::pair<const char*, float> defaults[] = {
        {"P.X", 200.0f}, {"P.Y", 10.0f}, {"P.Width", 300.0f}, {"P.Height", 300.0f}, {"P.Alpha", 255.0f}};
    for (const auto& [name, value] : defaults)
    {
        EXPECT_TRUE(m_Tuning.Exists(name)) << name;
        EXPECT_EQ(value, *m_Tuning.GetValue(name)) << name;
    }
    // (200, 10)-(500, 310), exactly those pixels, all of them the opaque texture colour.
    ExpectArea({200, 10, 500, 310}, DrawnArea(pixels));
    // The far edges are exclusive: 200 + 300 = 500 and 10 + 300 = 310, so (499, 309) is the last
    // pixel inside. The two corners would reveal a picture shifted by a pixel.
    EXPECT_EQ(TEXEL & 0xFFFFFF, At(pixels, 200, 10));
    EXPECT_EQ(TEXEL & 0xFFFFFF, At(pixels, 499, 309));
    EXPECT_EQ(TEXEL & 0xFFFFFF, At(pixels, 350, 160));
}

TEST_F(TexturePreviewTest, VariablesPlaceSizeAndFadeThePreview)
{
    // A prefix that already ends with "." gets no second one; the numbers are truncated.
    *m_Tuning.GetValue("Water.Textures.Refraction.Preview.Enable") = 1.0f;
    *m_Tuning.GetVariable("Water.Textures.Refraction.Preview.X", 0.0f) = 20.9f;
    *m_Tuning.GetVariable("Water.Textures.Refraction.Preview.Y", 0.0f) = 30.0f;
    *m_Tuning.GetVariable("Water.Textures.Refraction.Preview.Width", 0.0f) = 64.0f;
    *m_Tuning.GetVariable("Water.Textures.Refraction.Preview.Height", 0.0f) = 32.5f;
    *m_Tuning.GetVariable("Water.Textures.Refraction.Preview.Alpha", 0.0f) = 128.0f;
    const std::vector<D3DCOLOR> pixels = Draw("Water.Textures.Refraction.Preview.", m_pTexture);
    ASSERT_EQ(TARGET_WIDTH * TARGET_HEIGHT, pixels.size());
    // 20.9 is cut to 20 and the height 32.5 to 32, so the right edge is 20 + 64 = 84 and the
    // bottom edge 30 + 32 = 62.
    ExpectArea({20, 30, 84, 62}, DrawnArea(pixels));
    EXPECT_FALSE(m_Tuning.Exists("Water.Textures.Refraction.Preview..Enable"));
    // Half of the red over the dark blue background: about 0x80 red, 0x40 blue.
    const D3DCOLOR mixed = At(pixels, 40, 40);
    // Alpha 128 / 255 is about 0.502: red 255 * 0.502 = 128 and blue 128 * 0.498 = 64. The
    // tolerance of 2 leaves room for the device's rounding.
    EXPECT_NEAR(0x80, int((mixed >> 16) & 0xFF), 2);
    EXPECT_EQ(0, int((mixed >> 8) & 0xFF));
    EXPECT_NEAR(0x40, int(mixed & 0xFF), 2);
}

TEST_F(TexturePreviewTest, NoTextureDrawsNothing)
{
    *m_Tuning.GetValue("P.Enable") = 1.0f;
    // The preview is enabled here, so only the null texture can be the reason for an empty
    // picture.
    ExpectArea({0, 0, 0, 0}, DrawnArea(Draw("P", nullptr)));
}
