/*
 * Exercises the drawing, gamma, stopwatch, trace, fog, time-stamp, registry, string and
 * texture-loading helpers. The drawing tests share one real device per suite and register a fresh
 * RecordingServices for each test; it writes state changes down as text and passes them on, so a
 * test can compare the sequence of calls and then read the resulting pixels back. The services are
 * a raw pointer held globally, so they must be unregistered before they are destroyed. The
 * remaining tests need no window device: they feed in times, a null device, a made-up exception
 * record or temporary registry values and check what comes out.
 */
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/DiskStorage.h>
#include <Engine/Utils/GraphicsServices.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>

#include "DXUtilInternal.h"
#include "FakeDevice.h"
#include "TestFiles.h"
#include "TestPicture.h"

#include "TestWindowDevice.h"

#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Gives a state change one text form, used both for recording and for the expected lists, so the
// two can be compared as strings. Call("RS", 7, 0) gives "RS 7=0" and Call("TSS", 0, 1, 4) gives
// "TSS 0 1=4". The default of c means that there is no third number.
std::string Call(const char* kind, DWORD a, DWORD b, DWORD c = 0xFFFFFFFF)
{
    char text[64];
    if (c == 0xFFFFFFFF)
        std::snprintf(text, sizeof(text), "%s %lu=%lu", kind, static_cast<unsigned long>(a),
                      static_cast<unsigned long>(b));
    else
        std::snprintf(text, sizeof(text), "%s %lu %lu=%lu", kind, static_cast<unsigned long>(a),
                      static_cast<unsigned long>(b), static_cast<unsigned long>(c));
    return text;
}
std::string RS(D3DRENDERSTATETYPE state, DWORD value) { return Call("RS", state, value); }
std::string TSS(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    return Call("TSS", stage, type, value);
}
std::string SAMP(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    return Call("SAMP", sampler, type, value);
}
// Float render states such as the fog distances travel in a DWORD as their bit pattern, not as a
// converted number: 0.25f becomes 0x3E800000, where a cast would give 0. Copying the bytes avoids
// reading a float through a DWORD pointer.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A Direct3D buffer of its own behind a memory copy, as the pooled buffers do.
class TestBuffer : public IGraphicsServices::IBuffer
{
public:
    TestBuffer(IDirect3DDevice9* device, bool index, UINT bytes, DWORD format, DWORD usage,
               D3DPOOL pool)
        : m_pDevice(device), m_bIndex(index), m_Data(bytes, 0), m_dwFormat(format),
          m_dwUsage(usage), m_Pool(pool)
    {
    }
    ~TestBuffer() override { ReleaseBuffers(); }

    void* GetData(bool bWrite) override
    {
        // The mark is sticky: a read between a write and the next Upload must not drop the pending
        // copy.
        m_bDirty = m_bDirty || bWrite;
        return m_Data.data();
    }
    // Makes the Direct3D object at the first upload and after ReleaseBuffers, then copies the
    // memory into it if GetData was asked for writing since the last upload. An object that could
    // not be made stays null and its copy is skipped.
    void Upload() override
    {
        const UINT bytes = static_cast<UINT>(m_Data.size());
        if (m_bIndex && !m_pIndices)
            m_pDevice->CreateIndexBuffer(bytes, m_dwUsage, static_cast<D3DFORMAT>(m_dwFormat),
                                         m_Pool, &m_pIndices, nullptr);
        if (!m_bIndex && !m_pVertices)
            m_pDevice->CreateVertexBuffer(bytes, m_dwUsage, m_dwFormat, m_Pool, &m_pVertices,
                                          nullptr);
        void* target = nullptr;
        if (m_bDirty && m_pIndices && SUCCEEDED(m_pIndices->Lock(0, 0, &target, 0)))
        {
            std::memcpy(target, m_Data.data(), bytes);
            m_pIndices->Unlock();
        }
        if (m_bDirty && m_pVertices && SUCCEEDED(m_pVertices->Lock(0, 0, &target, 0)))
        {
            std::memcpy(target, m_Data.data(), bytes);
            m_pVertices->Unlock();
        }
        m_bDirty = false;
    }
    IDirect3DVertexBuffer9* GetVertexBuffer() override { return m_pVertices; }
    IDirect3DIndexBuffer9* GetIndexBuffer() override { return m_pIndices; }
    UINT GetOffset() override { return 0; }

    // May run more than once: the pointers are cleared, so the destructor finds nothing left to
    // release after the fixture has already done so. The copy in m_Data stays, which lets a test
    // look at the contents without locking a buffer.
    void ReleaseBuffers()
    {
        if (m_pVertices)
            m_pVertices->Release();
        if (m_pIndices)
            m_pIndices->Release();
        m_pVertices = nullptr;
        m_pIndices = nullptr;
    }

    // Borrowed without a reference of its own, so the device has to outlive any call to Upload.
    IDirect3DDevice9* m_pDevice;
    bool m_bIndex;
    std::vector<BYTE> m_Data;
    DWORD m_dwFormat, m_dwUsage;
    D3DPOOL m_Pool;
    bool m_bDirty = false;
    IDirect3DVertexBuffer9* m_pVertices = nullptr;
    IDirect3DIndexBuffer9* m_pIndices = nullptr;
};

// Passes states straight to the device and records them; push and pop are only
// recorded. Buffers are real unless m_bFailBuffers is set.
class RecordingServices : public IGraphicsServices
{
public:
    // A null device is allowed: the state setters then record and forward nothing, which is how
    // the fog test runs without a display. The texture loaders and buffers do need a device.
    explicit RecordingServices(IDirect3DDevice9* device) : m_pDevice(device) {}

    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        m_Calls.push_back(RS(state, value));
        if (m_pDevice)
            m_pDevice->SetRenderState(state, value);
    }
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        m_Calls.push_back(TSS(stage, type, value));
        if (m_pDevice)
            m_pDevice->SetTextureStageState(stage, type, value);
    }
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        m_Calls.push_back(SAMP(sampler, type, value));
        if (m_pDevice)
            m_pDevice->SetSamplerState(sampler, type, value);
    }
    void PushStates() override { m_Calls.push_back("push"); }
    void PopStates() override { m_Calls.push_back("pop"); }

    HRESULT CreateTextureFromFileInMemoryEx(const void* pData, UINT size, UINT width,
                                            UINT height, UINT levels, D3DFORMAT format,
                                            DWORD filter, DWORD mipFilter, D3DXIMAGE_INFO* pInfo,
                                            IDirect3DTexture9** ppTexture) override
    {
        // Counted before the load is tried, so a file that D3DX rejects still counts. That lets a
        // test tell a load that failed from one that was never attempted.
        ++m_nLoads;
        return D3DXCreateTextureFromFileInMemoryEx(m_pDevice, pData, size, width, height, levels,
                                                   0, format, D3DPOOL_MANAGED, filter, mipFilter,
                                                   0, pInfo, nullptr, ppTexture);
    }
    HRESULT CreateTextureFromFileInMemory(const void* pData, UINT size,
                                          IDirect3DTexture9** ppTexture) override
    {
        ++m_nLoads;
        return D3DXCreateTextureFromFileInMemory(m_pDevice, pData, size, ppTexture);
    }
    HRESULT CreateCubeTextureFromFileInMemory(const void* pData, UINT size,
                                              IDirect3DCubeTexture9** ppTexture) override
    {
        ++m_nLoads;
        return D3DXCreateCubeTextureFromFileInMemory(m_pDevice, pData, size, ppTexture);
    }

    std::shared_ptr<IBuffer> CreateBuffer(bool bIndexBuffer, UINT bytes, DWORD formatOrFvf,
                                          DWORD usage, D3DPOOL pool, bool bOwnBuffer,
                                          const char* name) override
    {
        char text[160];
        std::snprintf(text, sizeof(text), "%s %s %u fmt=%lu usage=%lu pool=%d own=%d",
                      bIndexBuffer ? "index" : "vertex", name, bytes,
                      static_cast<unsigned long>(formatOrFvf), static_cast<unsigned long>(usage),
                      static_cast<int>(pool), bOwnBuffer ? 1 : 0);
        // The request is noted before the failure switch is looked at, so refused requests can be
        // counted too.
        m_Buffers.push_back(text);
        if (m_bFailBuffers)
            return nullptr;
        auto buffer = std::make_shared<TestBuffer>(m_pDevice, bIndexBuffer, bytes, formatOrFvf,
                                                   usage, pool);
        // Held weakly so that the recorder does not keep a buffer alive: lock() succeeds just as
        // long as the code under test still holds it.
        m_Made.push_back(buffer);
        return buffer;
    }

    // What a lost device does to pooled buffers; the device is released after this.
    void ReleaseBuffers()
    {
        for (const auto& weak : m_Made)
            if (auto buffer = weak.lock())
                buffer->ReleaseBuffers();
    }

    IDirect3DDevice9* m_pDevice;
    std::vector<std::string> m_Calls;
    std::vector<std::string> m_Buffers;
    std::vector<std::weak_ptr<TestBuffer>> m_Made;
    bool m_bFailBuffers = false;
    int m_nLoads = 0;
};

// A windowed device with a 128 × 128 back buffer on the test display.
class DeviceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for each suite that uses this fixture, so StorageTextureTest, which inherits
        // it, makes its own window and device after the DeviceTest suite has ended or before it
        // starts. TearDownTestSuite clears the pointers again for that reason.
        s_pWindowDevice = new CTestWindowDevice("DXUtilTest", 128, 128);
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
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which is
        // why TearDown checks m_Services before using it.
        ASSERT_NE(nullptr, s_pDevice) << "no Direct3D device on this display";
        m_Services = std::make_unique<RecordingServices>(s_pDevice);
        SetGraphicsServices(m_Services.get());
    }

    void TearDown() override
    {
        // Unregistered first, because m_Services is destroyed with the fixture and the helpers
        // would otherwise keep a dangling pointer.
        SetGraphicsServices(nullptr);
        // The code under test can hold on to its buffers after a call returns. Their Direct3D
        // objects are let go here, while the device still exists, since the device may be deleted
        // right after the last test.
        if (m_Services)
            m_Services->ReleaseBuffers();
        for (IDirect3DTexture9* texture : m_Textures)
            texture->Release();
    }

    // A texture whose texels are the given colours in one row.
    IDirect3DTexture9* MakeTexture(std::vector<D3DCOLOR> texels)
    {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(s_pDevice->CreateTexture(static_cast<UINT>(texels.size()), 1, 1, 0,
                                            D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
            return nullptr;
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        // The texture is a single row, so the row pitch of the locked rectangle plays no part. A
        // texture of several rows would have to be copied row by row.
        std::memcpy(locked.pBits, texels.data(), texels.size() * sizeof(D3DCOLOR));
        texture->UnlockRect(0);
        // The fixture owns the texture and releases it in TearDown; tests must not release it
        // themselves.
        m_Textures.push_back(texture);
        return texture;
    }

    void Clear(D3DCOLOR color) { s_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0); }

    // Render target 0 read back, as 0x00RRGGBB per pixel.
    std::vector<D3DCOLOR> ReadBack() { return ReadRenderTargetPixels(s_pDevice); }

    static CTestWindowDevice* s_pWindowDevice;
    static IDirect3DDevice9* s_pDevice;
    std::unique_ptr<RecordingServices> m_Services;
    std::vector<IDirect3DTexture9*> m_Textures;
};

CTestWindowDevice* DeviceTest::s_pWindowDevice = nullptr;
IDirect3DDevice9* DeviceTest::s_pDevice = nullptr;

D3DCOLOR At(const std::vector<D3DCOLOR>& pixels, int x, int y)
{
    // Rows follow each other without gaps, 128 pixels each, as wide as the back buffer: pixel (10,
    // 20) is element 20 * 128 + 10 = 2570. Coordinates are not checked.
    return pixels[y * 128 + x];
}

// Mirrors the layout that D3DFVF_XYZRHW, D3DFVF_DIFFUSE and D3DFVF_TEX1 describe: four floats, a
// colour and two floats, 16 + 4 + 8 = 28 bytes. The order of the fields must stay as it is,
// because raw vertex bytes are read through this type.
struct QuadVertexView
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
}

// Direct3D 9 puts pixel centres at whole coordinates, so a quad that should fill pixels 10 to 109
// exactly has its edges at 9.5 and 109.5. The test checks this twice: in the vertices handed to
// the device, and in the pixels on both sides of the edges.
TEST_F(DeviceTest, TextureQuadCoversTheRectangleThroughHalfPixelCorners)
{
    IDirect3DTexture9* white = MakeTexture({0xFFFFFFFF});
    ASSERT_NE(nullptr, white);
    // The quad's vertices as the device is given them.
    CFakeDevice observer(s_pDevice);

    Clear(0x000000);
    s_pDevice->BeginScene();
    DrawTextureQuad(&observer, RECT{10, 20, 110, 70}, white, 255, D3DBLEND_SRCALPHA,
                    D3DBLEND_INVSRCALPHA, false, 0xFF123456);
    s_pDevice->EndScene();

    ASSERT_EQ(1u, observer.m_UserDraws.size());
    const CFakeDevice::CUserDraw& draw = observer.m_UserDraws[0];
    EXPECT_EQ(D3DPT_TRIANGLELIST, draw.m_Type);
    EXPECT_EQ(2u, draw.m_nCount);
    // Has to be a fatal check: with another stride the cast below would read the fields at wrong
    // offsets.
    ASSERT_EQ(28u, draw.m_nStride);
    const auto* v = reinterpret_cast<const QuadVertexView*>(draw.m_Vertices.data());
    // Position and texture coordinate of two triangles that share the diagonal from top left to
    // bottom right; that is why the first and third corners come back as the fourth and fifth.
    const float expected[6][4] = {{9.5f, 19.5f, 0, 0},  {109.5f, 19.5f, 1, 0},
                                  {109.5f, 69.5f, 1, 1}, {9.5f, 19.5f, 0, 0},
                                  {109.5f, 69.5f, 1, 1}, {9.5f, 69.5f, 0, 1}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(expected[i][0], v[i].x) << i;
        EXPECT_EQ(expected[i][1], v[i].y) << i;
        EXPECT_EQ(0.0f, v[i].z) << i;
        EXPECT_EQ(1.0f, v[i].rhw) << i;
        EXPECT_EQ(0xFF123456u, v[i].color) << i;
        EXPECT_EQ(expected[i][2], v[i].u) << i;
        EXPECT_EQ(expected[i][3], v[i].v) << i;
    }

    const std::vector<D3DCOLOR> pixels = ReadBack();
    // The rectangle includes its left and top edges and excludes its right and bottom ones: (10,
    // 20) and (109, 69) are the outermost lit corners, and the four pixels one step outside stay
    // black. The lit pixels are white although the vertex colour is 0xFF123456, so the colour
    // comes from the texture alone.
    EXPECT_EQ(0xFFFFFFu, At(pixels, 10, 20));
    EXPECT_EQ(0xFFFFFFu, At(pixels, 109, 69));
    EXPECT_EQ(0x000000u, At(pixels, 9, 20));
    EXPECT_EQ(0x000000u, At(pixels, 10, 19));
    EXPECT_EQ(0x000000u, At(pixels, 110, 69));
    EXPECT_EQ(0x000000u, At(pixels, 109, 70));

    DWORD fvf = 0;
    s_pDevice->GetFVF(&fvf);
    EXPECT_EQ(static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), fvf);
    IDirect3DBaseTexture9* bound = nullptr;
    s_pDevice->GetTexture(0, &bound);
    EXPECT_EQ(white, bound) << "the texture stays bound";
    // GetTexture adds a reference, which has to be given back or the texture outlives the fixture.
    if (bound)
        bound->Release();
}

// Pins the complete sequence, so a state added, dropped or moved in DrawTextureQuad fails here.
// The alpha of 0x80 arrives as the top byte of the texture factor, 0x80000000, and is multiplied
// with the texture's alpha. A null texture does not stop the states from being set.
TEST_F(DeviceTest, TextureQuadSetsItsStatesInOrderInsideOneSaveLevel)
{
    DrawTextureQuad(s_pDevice, RECT{0, 0, 4, 4}, nullptr, 0x80, D3DBLEND_SRCALPHA,
                    D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
    const std::vector<std::string> expected = {
        "push",
        SAMP(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP),
        SAMP(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP),
        RS(D3DRS_ZWRITEENABLE, 0),
        RS(D3DRS_ZENABLE, 0),
        RS(D3DRS_DEPTHBIAS, 0),
        RS(D3DRS_FOGENABLE, 0),
        RS(D3DRS_ALPHATESTENABLE, 0),
        RS(D3DRS_ALPHABLENDENABLE, 1),
        RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
        RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
        RS(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1),
        RS(D3DRS_TEXTUREFACTOR, 0x80000000),
        TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
        TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
        TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
        TSS(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR),
        TSS(0, D3DTSS_TEXCOORDINDEX, 0),
        TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
        TSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
        "pop",
    };
    EXPECT_EQ(expected, m_Services->m_Calls);
}

// With DESTCOLOR and SRCCOLOR as factors the result is source * dest + dest * source, twice the
// product, so a source of one half leaves the target alone. Transparent texels are therefore
// blended towards the grey factor 0x7F: 2 * 127/255 * 0x40 is about 0x40. Opaque white doubles the
// target: 2 * 1 * 0x40 = 0x80.
TEST_F(DeviceTest, ModulateTwiceQuadLeavesTransparentTexelsNeutral)
{
    // Left texel transparent, right texel opaque white.
    IDirect3DTexture9* texture = MakeTexture({0x00000000, 0xFFFFFFFF});
    ASSERT_NE(nullptr, texture);
    Clear(0x404040);
    s_pDevice->BeginScene();
    DrawTextureQuad(s_pDevice, RECT{0, 0, 128, 128}, texture, 255, D3DBLEND_DESTCOLOR,
                    D3DBLEND_SRCCOLOR, true, 0xFFFFFFFF);
    s_pDevice->EndScene();

    const std::vector<std::string> modulateTwice = {
        RS(D3DRS_TEXTUREFACTOR, 0xFF7F7F7F),
        TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
        TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
        TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
        TSS(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR),
        TSS(0, D3DTSS_TEXCOORDINDEX, 0),
        TSS(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA),
        TSS(1, D3DTSS_COLORARG1, D3DTA_CURRENT),
        TSS(1, D3DTSS_COLORARG2, D3DTA_TFACTOR),
        TSS(2, D3DTSS_COLOROP, D3DTOP_DISABLE),
        TSS(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
        "pop",
    };
    const std::vector<std::string>& calls = m_Services->m_Calls;
    // Guards the subtraction from end() below, which would leave the vector if there were fewer
    // calls.
    ASSERT_GE(calls.size(), modulateTwice.size());
    // Only the tail is compared; the states before the texture factor are pinned by the test
    // above.
    EXPECT_EQ(modulateTwice, std::vector<std::string>(calls.end() - modulateTwice.size(), calls.end()));

    const std::vector<D3DCOLOR> pixels = ReadBack();
    // The two texels are stretched over 128 pixels and meet at x = 64, so 5 and 60 lie in the
    // transparent half and 70 and 120 in the opaque one. A tolerance of 1 allows for rounding in
    // the blend.
    for (const int x : {5, 60})
    {
        const int grey = At(pixels, x, 64) & 0xFF;
        EXPECT_NEAR(0x40, grey, 1) << "transparent texel at x " << x;
    }
    for (const int x : {70, 120})
        EXPECT_NEAR(0x80, static_cast<int>(At(pixels, x, 64) & 0xFF), 1) << "opaque texel at x " << x;
}

TEST_F(DeviceTest, SimpleQuadChoosesAdditiveOrOverBlending)
{
    struct Case
    {
        bool additive;
        D3DBLEND dest;
    };
    for (const Case& c : {Case{true, D3DBLEND_ONE}, Case{false, D3DBLEND_INVSRCALPHA}})
    {
        m_Services->m_Calls.clear();
        DrawTextureQuadSimple(s_pDevice, RECT{0, 0, 2, 2}, nullptr, 255, c.additive, true,
                              0xFFFFFFFF);
        const std::vector<std::string>& calls = m_Services->m_Calls;
        // Positions 9 and 10 count from the "push" at 0: two sampler states, then six render
        // states up to ALPHABLENDENABLE at 8, then the two blend factors. The size check keeps
        // both indexes inside the list.
        ASSERT_GE(calls.size(), 11u);
        EXPECT_EQ(RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), calls[9]);
        EXPECT_EQ(RS(D3DRS_DESTBLEND, c.dest), calls[10]);
    }
}

TEST_F(DeviceTest, DrawingWithoutTheCacheDrawsNothingAndSaysSoOnce)
{
    SetGraphicsServices(nullptr);
    IDirect3DTexture9* white = MakeTexture({0xFFFFFFFF});
    // The log is shared by the tests of the process, so just the text added from here on is
    // searched.
    const size_t start = g_Log.GetText().size();
    Clear(0x000000);
    s_pDevice->BeginScene();
    DrawTextureQuad(s_pDevice, RECT{0, 0, 128, 128}, white, 255, D3DBLEND_ONE, D3DBLEND_ZERO,
                    false, 0xFFFFFFFF);
    DrawTextureQuad(s_pDevice, RECT{0, 0, 128, 128}, white, 255, D3DBLEND_ONE, D3DBLEND_ZERO,
                    false, 0xFFFFFFFF);
    s_pDevice->EndScene();
    // Blending with ONE and ZERO would have replaced the black with white, so black proves that
    // neither draw reached the target.
    EXPECT_EQ(0x000000u, At(ReadBack(), 64, 64));
    const std::string log = g_Log.GetText().substr(start);
    const std::string line = "Error: DrawTextureQuad: no device-state cache registered\n";
    EXPECT_NE(std::string::npos, log.find(line));
    // The first and the last match are the same one, so two failed draws left a single line.
    EXPECT_EQ(log.find(line), log.rfind(line));
}

TEST_F(DeviceTest, DrwaRectRetriesItsBuffersAndDrawsTheTextureOverTheSize)
{
    IDirect3DTexture9* white = MakeTexture({0xFFFFFFFF});
    m_Services->m_bFailBuffers = true;
    const size_t start = g_Log.GetText().size();
    Clear(0x000000);
    s_pDevice->BeginScene();
    DXUtil::DrwaRect(s_pDevice, 64, 32, white);
    DXUtil::DrwaRect(s_pDevice, 64, 32, white);
    s_pDevice->EndScene();
    EXPECT_EQ(0x000000u, At(ReadBack(), 10, 10));
    // Two calls ask for two buffers each. The index buffer is requested even though the vertex
    // buffer was refused, and a failure is not remembered: the next call tries again.
    EXPECT_EQ(4u, m_Services->m_Buffers.size()) << "both buffers asked for at each call";
    const std::string log = g_Log.GetText().substr(start);
    const std::string line = "Error: DXUtil::DrwaRect could not make its buffers\n";
    EXPECT_NE(std::string::npos, log.find(line));
    EXPECT_EQ(log.find(line), log.rfind(line));

    // The lists are emptied so that the checks below see nothing of the failed attempts.
    m_Services->m_bFailBuffers = false;
    m_Services->m_Buffers.clear();
    m_Services->m_Calls.clear();
    DXUtil::DrwaRect(nullptr, 64, 32, white);
    EXPECT_TRUE(m_Services->m_Buffers.empty()) << "nothing without a device";

    s_pDevice->BeginScene();
    DXUtil::DrwaRect(s_pDevice, 64, 32, white);
    s_pDevice->EndScene();
    char vertexBuffer[128], indexBuffer[128];
    // 96 bytes are four vertices of six floats (x, y, z, rhw, u, v), 4 * 24; 12 bytes are six
    // 16-bit indices.
    std::snprintf(vertexBuffer, sizeof(vertexBuffer),
                  "vertex DXUtil::DrwaRect 96 fmt=%d usage=%d pool=%d own=1",
                  D3DFVF_XYZRHW | D3DFVF_TEX1, static_cast<int>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC),
                  D3DPOOL_DEFAULT);
    std::snprintf(indexBuffer, sizeof(indexBuffer),
                  "index DXUtil::DrwaRect 12 fmt=%d usage=%d pool=%d own=1", D3DFMT_INDEX16,
                  static_cast<int>(D3DUSAGE_WRITEONLY), D3DPOOL_DEFAULT);
    EXPECT_EQ((std::vector<std::string>{vertexBuffer, indexBuffer}), m_Services->m_Buffers);

    // The entries follow the order of creation, vertices at 0 and indices at 1. They can still be
    // locked because DrwaRect keeps its buffers after it returns.
    auto indices = m_Services->m_Made.at(1).lock();
    auto vertices = m_Services->m_Made.at(0).lock();
    ASSERT_TRUE(indices && vertices);
    const WORD* index = reinterpret_cast<const WORD*>(indices->m_Data.data());
    // Four vertices serve two triangles, 0-1-2 and 1-3-2, which share the edge between top right
    // and bottom left.
    EXPECT_EQ((std::vector<WORD>{0, 1, 2, 1, 3, 2}), std::vector<WORD>(index, index + 6));
    const float* vertex = reinterpret_cast<const float*>(vertices->m_Data.data());
    const std::vector<float> expectedVertices = {
        -0.5f, -0.5f, 0, 1, 0, 0,   63.5f, -0.5f, 0, 1, 1, 0,
        -0.5f, 31.5f, 0, 1, 0, 1,   63.5f, 31.5f, 0, 1, 1, 1};
    // A size of 64 by 32 gives corners at -0.5 and 63.5 across and -0.5 and 31.5 down, the same
    // half-pixel shift as in DrawTextureQuad. Pixels 0 to 63 and 0 to 31 are filled, as the
    // read-back below confirms.
    EXPECT_EQ(expectedVertices, std::vector<float>(vertex, vertex + 24));

    const std::vector<std::string> states = {
        TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
        TSS(0, D3DTSS_TEXCOORDINDEX, 0),
        TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE), TSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
        TSS(2, D3DTSS_COLOROP, D3DTOP_DISABLE), TSS(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
        RS(D3DRS_ALPHATESTENABLE, 0), RS(D3DRS_ALPHABLENDENABLE, 1),
        RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
        RS(D3DRS_CULLMODE, D3DCULL_NONE), RS(D3DRS_ZENABLE, 0), RS(D3DRS_ZWRITEENABLE, 0),
        RS(D3DRS_FOGENABLE, 0), RS(D3DRS_COLORVERTEX, 0), RS(D3DRS_AMBIENT, 0xFFFFFFFF)};
    // There is no "push" or "pop" in the list, so these states remain set after the call and a
    // caller that cares has to save them itself.
    EXPECT_EQ(states, m_Services->m_Calls) << "no save level of its own";

    const std::vector<D3DCOLOR> pixels = ReadBack();
    EXPECT_EQ(0xFFFFFFu, At(pixels, 0, 0));
    EXPECT_EQ(0xFFFFFFu, At(pixels, 63, 31));
    EXPECT_EQ(0x000000u, At(pixels, 64, 31));
    EXPECT_EQ(0x000000u, At(pixels, 63, 32));
}

// The first call reads the device's ramp once; every later call starts from it.
TEST_F(DeviceTest, GammaRampIsBuiltFromTheRampReadAtTheFirstCall)
{
    // The fake keeps the ramp itself: the test display's gamma stays as it is.
    CFakeDevice device(s_pDevice);
    device.m_bOwnGammaRamp = true;
    for (int i = 0; i < 256; ++i)
    {
        // i * 257 repeats the byte i in both halves of the word, so the ramp runs from 0 to
        // exactly 65535.
        device.m_GammaRamp.red[i] = static_cast<WORD>(i * 257);
        device.m_GammaRamp.green[i] = static_cast<WORD>(i * 257);
        device.m_GammaRamp.blue[i] = static_cast<WORD>(i * 257);
    }

    ApplyGammaRamp(&device, GammaScale, 1.0);
    ApplyGammaRamp(&device, GammaPower, 2.0);
    ApplyGammaRamp(&device, GammaScale, 2.0);

    const std::string set = FormatCall("SetGammaRamp(0, 0x%lx)", static_cast<unsigned long>(D3DSGR_NO_CALIBRATION));
    // One read and three writes: the second and third calls do not ask the device for its ramp
    // again.
    EXPECT_EQ((std::vector<std::string>{"GetGammaRamp(0)", set, set, set}), device.m_Calls);
    const std::vector<D3DGAMMARAMP>& ramps = device.m_SetGammaRamps;
    ASSERT_EQ(3u, ramps.size());
    for (int i = 0; i < 256; ++i)
    {
        // The expected starting value has the low byte cleared: entry 5 is 0x0505 on the device
        // and 0x0500 here.
        const WORD saved = static_cast<WORD>(i * 256);
        const WORD scaled = i < 2 ? saved : saved;
        // An exponent of 2.0 is applied as its reciprocal, 0.5, on the range 0 to 1: entry 64
        // holds 16384 and becomes 32767. Entries 0 and 1 are left as they were by the curves.
        const WORD power = i < 2 ? saved
                                 : static_cast<WORD>(65535.0 * std::pow(saved / 65535.0, 0.5));
        // Computed from the saved ramp, not from the result of the power curve before it. Entry
        // 200 holds 51200; doubled it is 102400, which a WORD cannot hold, so 65535 is expected.
        const WORD doubled = i < 2 ? saved : static_cast<WORD>(std::min(2 * saved, 0xFFFF));
        EXPECT_EQ(scaled, ramps[0].red[i]) << i;
        EXPECT_EQ(scaled, ramps[0].green[i]) << i;
        EXPECT_EQ(scaled, ramps[0].blue[i]) << i;
        EXPECT_EQ(power, ramps[1].green[i]) << i;
        EXPECT_EQ(doubled, ramps[2].blue[i]) << i << " is clamped, not wrapped";
    }
}

// Results are cut, not rounded: 1000 * 0.3339 = 333.9 gives 333. The power curve leaves both ends
// of the range, 0 and 65535, where they are for the exponent tested, and an exponent of 1 changes
// nothing.
TEST(GammaCurves, ScaleAndPowerTruncate)
{
    EXPECT_EQ(1000, GammaScale(1000, 1.0));
    EXPECT_EQ(333, GammaScale(1000, 0.3339));
    EXPECT_EQ(0, GammaScale(0, 0.5));
    EXPECT_EQ(65535, GammaPower(65535, 2.2));
    EXPECT_EQ(0, GammaPower(0, 2.2));
    EXPECT_EQ(static_cast<int>(65535.0 * std::sqrt(16384 / 65535.0)), GammaPower(16384, 2.0));
    EXPECT_EQ(16384, GammaPower(16384, 1.0));
}

namespace
{
struct StopwatchStep
{
    int command;
    double now; // seconds; the counter runs at 1000 counts a second
    float expected;
};

// Plays the steps on a new stopwatch, so sequences cannot affect each other. Both forms of the
// time are passed at each step, and bUsingQPF decides which one counts: 11.5 s is 11500 counts at
// a frequency of 1000, and the two modes must give the same answers.
void RunStopwatch(const std::vector<StopwatchStep>& steps, bool counterMode)
{
    DxStopwatch watch;
    watch.bUsingQPF = counterMode;
    watch.llFrequency = 1000;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const StopwatchStep& step = steps[i];
        const float result = DxStopwatchCommand(watch, step.command,
                                                static_cast<LONGLONG>(step.now * 1000), step.now);
        EXPECT_FLOAT_EQ(step.expected, result) << (counterMode ? "counter" : "fall-back")
                                               << " step " << i;
    }
}
}

TEST(DxStopwatch, AppTimeStandsStillWhileStopped)
{
    // In the third sequence the second start at 15 does not restart the count: 16 reads 6 s since
    // 10. The stop at 17 fixes 7 s, the stop at 19 adds nothing, and one second after the start at
    // 20 the reading is 8 s.
    const std::vector<std::vector<StopwatchStep>> sequences = {
        // start, stop after 2 s, start after 5 s more, read 1 s later: 3 s.
        {{DXTIMER_START, 100, 0}, {DXTIMER_STOP, 102, 0}, {DXTIMER_START, 107, 0},
         {DXTIMER_GETAPPTIME, 108, 3}},
        // while stopped the reading stays at the stop time
        {{DXTIMER_START, 10, 0}, {DXTIMER_GETAPPTIME, 11.5, 1.5}, {DXTIMER_STOP, 12, 0},
         {DXTIMER_GETAPPTIME, 20, 2}, {DXTIMER_GETAPPTIME, 30, 2}},
        // a second start while running or a second stop changes nothing
        {{DXTIMER_START, 10, 0}, {DXTIMER_START, 15, 0}, {DXTIMER_GETAPPTIME, 16, 6},
         {DXTIMER_STOP, 17, 0}, {DXTIMER_STOP, 19, 0}, {DXTIMER_START, 20, 0},
         {DXTIMER_GETAPPTIME, 21, 8}},
        // other commands answer -1 and change nothing
        {{0, 5, -1}, {3, 5, -1}, {4, 5, -1}, {6, 5, -1}, {DXTIMER_START, 5, 0},
         {7, 6, -1}, {DXTIMER_GETAPPTIME, 6, 1}},
    };
    for (const auto& steps : sequences)
    {
        RunStopwatch(steps, true);
        RunStopwatch(steps, false);
    }
}

// DxTimer keeps one stopwatch between calls, so the steps build on each other and their order
// matters. Real time passes here, so running readings are compared by order, and only the stopped
// ones for equality.
TEST(DxStopwatch, ProcessStopwatchFreezesBetweenStopAndStart)
{
    EXPECT_EQ(-1.0f, DxTimer(42));
    EXPECT_EQ(0.0f, DxTimer(DXTIMER_START));
    const float running = DxTimer(DXTIMER_GETAPPTIME);
    EXPECT_GE(running, 0.0f);
    EXPECT_EQ(0.0f, DxTimer(DXTIMER_STOP));
    const float stopped = DxTimer(DXTIMER_GETAPPTIME);
    // Long enough for a stopwatch that was still running to show a different reading.
    Sleep(20);
    EXPECT_EQ(stopped, DxTimer(DXTIMER_GETAPPTIME));
    EXPECT_GE(stopped, running);
    DxTimer(DXTIMER_START);
    // Starting again continues from the stopped reading instead of from zero.
    EXPECT_GE(DxTimer(DXTIMER_GETAPPTIME), stopped);
}

namespace
{
std::vector<std::string> g_DebugStrings;
// Windows delivers OutputDebugStringA as an exception whose second parameter points to the text.
// The handler copies the text while the pointer is valid and lets the search go on, so the usual
// handling of the exception still ends the call normally.
LONG CALLBACK CollectDebugStrings(EXCEPTION_POINTERS* info)
{
    if (info->ExceptionRecord->ExceptionCode == DBG_PRINTEXCEPTION_C &&
        info->ExceptionRecord->NumberParameters >= 2)
        g_DebugStrings.push_back(
            reinterpret_cast<const char*>(info->ExceptionRecord->ExceptionInformation[1]));
    return EXCEPTION_CONTINUE_SEARCH;
}

std::vector<std::string> TraceOutput(const char* file, DWORD line, HRESULT hr, const char* message,
                                     HRESULT& result)
{
    g_DebugStrings.clear();
    // The handler is put first in the chain, and it stays installed just for this call, so debug
    // output from elsewhere in the test does not get into the list.
    void* handler = AddVectoredExceptionHandler(1, CollectDebugStrings);
    result = DXTrace(file, line, hr, message);
    RemoveVectoredExceptionHandler(handler);
    return g_DebugStrings;
}
}

TEST(DXTrace, WritesFileLineMessageAndFailureCode)
{
    HRESULT result = 0;
    // A failure code adds its own piece, the code in hexadecimal. S_FALSE counts as success, so
    // the second call produces three pieces instead of four. The code is handed back unchanged in
    // both cases.
    EXPECT_EQ((std::vector<std::string>{"d3dapp.cpp(1399): ", "lost", "(hr=88760868)\n", "\n"}),
              TraceOutput("d3dapp.cpp", 1399, D3DERR_DEVICELOST, "lost", result));
    EXPECT_EQ(D3DERR_DEVICELOST, result);
    EXPECT_EQ((std::vector<std::string>{"a.cpp(7): ", "fine", "\n"}),
              TraceOutput("a.cpp", 7, S_FALSE, "fine", result));
    EXPECT_EQ(S_FALSE, result);

    const std::string longPath(600, 'x');
    const std::vector<std::string> cut = TraceOutput(longPath.c_str(), 1, E_FAIL, "m", result);
    ASSERT_EQ(4u, cut.size());
    // The path of 600 characters is cut to 255 and a terminator; the message, the code and the
    // line end still follow as separate pieces.
    EXPECT_EQ(255u, cut[0].size()) << "kept inside its 256-character buffer";
}

TEST(DirectXErrorText, NamesTheResultCode)
{
    struct Case
    {
        HRESULT hr;
        const char* text;
    };
    for (const Case& c : {Case{D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
                          Case{D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
                          Case{D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
                          Case{D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
                          Case{E_OUTOFMEMORY, "E_OUTOFMEMORY"}, Case{E_FAIL, "E_FAIL"},
                          Case{S_OK, "S_OK"}})
        EXPECT_STREQ(c.text, GetDirectXErrorText(c.hr));
}

TEST_F(DeviceTest, RenderTargetDescriptionOfTheBackBuffer)
{
    D3DSURFACE_DESC desc = {};
    ASSERT_TRUE(GetRenderTargetDesc(s_pDevice, desc));
    EXPECT_EQ(128u, desc.Width);
    EXPECT_EQ(128u, desc.Height);
    EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
    EXPECT_FALSE(GetRenderTargetDesc(nullptr, desc));
}

TEST(Fog, TableAndVertexFogSetTheirStatesThroughTheCache)
{
    struct Case
    {
        bool table;
        FogParameters fog;
        std::vector<std::string> expected;
    };
    // The parameters are colour, mode, range flag, density, start and end. Linear fog sets start
    // and end; the other modes, D3DFOG_NONE included, set the density. The range flag reaches the
    // device for vertex fog when it is 1 and is ignored for table fog. D3DFOG_NONE turns fog off
    // but still sets the colour and the mode.
    const std::vector<Case> cases = {
        {true, {0xFF808080, D3DFOG_LINEAR, 1, 0.5f, 10.0f, 200.0f},
         {RS(D3DRS_FOGENABLE, 1), RS(D3DRS_FOGCOLOR, 0xFF808080),
          RS(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR), RS(D3DRS_FOGSTART, Bits(10.0f)),
          RS(D3DRS_FOGEND, Bits(200.0f))}},
        {true, {0x00102030, D3DFOG_EXP2, 0, 0.25f, 1, 2},
         {RS(D3DRS_FOGENABLE, 1), RS(D3DRS_FOGCOLOR, 0x00102030),
          RS(D3DRS_FOGTABLEMODE, D3DFOG_EXP2), RS(D3DRS_FOGDENSITY, Bits(0.25f))}},
        {false, {0xFFFFFFFF, D3DFOG_EXP, 1, 0.75f, 1, 2},
         {RS(D3DRS_FOGENABLE, 1), RS(D3DRS_FOGCOLOR, 0xFFFFFFFF),
          RS(D3DRS_FOGVERTEXMODE, D3DFOG_EXP), RS(D3DRS_FOGDENSITY, Bits(0.75f)),
          RS(D3DRS_RANGEFOGENABLE, 1)}},
        {false, {0, D3DFOG_LINEAR, 0, 0, 3, 4},
         {RS(D3DRS_FOGENABLE, 1), RS(D3DRS_FOGCOLOR, 0), RS(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR),
          RS(D3DRS_FOGSTART, Bits(3.0f)), RS(D3DRS_FOGEND, Bits(4.0f))}},
        {false, {0, D3DFOG_NONE, 0, 0.5f, 3, 4},
         {RS(D3DRS_FOGENABLE, 0), RS(D3DRS_FOGCOLOR, 0), RS(D3DRS_FOGVERTEXMODE, D3DFOG_NONE),
          RS(D3DRS_FOGDENSITY, Bits(0.5f))}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        RecordingServices services(nullptr);
        SetGraphicsServices(&services);
        if (cases[i].table)
            ApplyTableFog(cases[i].fog);
        else
            ApplyVertexFog(cases[i].fog);
        // Done before the services go out of scope at the end of this pass.
        SetGraphicsServices(nullptr);
        EXPECT_EQ(cases[i].expected, services.m_Calls) << "case " << i;
    }
}

TEST(TimeStampCounter, ReadsARunningCounter)
{
    unsigned long long first = 0, second = 0;
    ASSERT_TRUE(TryReadTimeStampCounter(first));
    ASSERT_TRUE(TryReadTimeStampCounter(second));
    EXPECT_GT(second, first);
    // All bits set is the value ReadTimeStampCounter gives for a failed read.
    EXPECT_NE(~0ull, ReadTimeStampCounter());
}

// Calls the handler directly with a made-up exception, so no real fault is needed. The register
// names and the cast of the address to a DWORD tie this test to 32-bit x86.
TEST(TimeStampCounter, FaultHandlerOnlyTakesFaultsOfTheGuardedInstruction)
{
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    const DWORD eip = reinterpret_cast<DWORD>(TimeStampCounterInstruction());

    record.ExceptionCode = EXCEPTION_PRIV_INSTRUCTION;
    record.ExceptionAddress = const_cast<void*>(TimeStampCounterInstruction());
    context.Eip = eip;
    EXPECT_EQ(EXCEPTION_CONTINUE_EXECUTION, TimeStampCounterFaultHandler(&pointers));
    // The handler steps over the two bytes of rdtsc, so execution resumes after it. EAX and EDX
    // together then form the count -1, and ECX carries the mark of a failed read.
    EXPECT_EQ(eip + 2, context.Eip);
    EXPECT_EQ(0xFFFFFFFFu, context.Eax);
    EXPECT_EQ(0xFFFFFFFFu, context.Edx);
    EXPECT_EQ(1u, context.Ecx);

    // The same exception one byte further on belongs to other code: the handler must pass it along
    // and leave the registers alone, or it would hide genuine faults.
    context = CONTEXT{};
    context.Eip = eip + 1;
    record.ExceptionAddress = reinterpret_cast<void*>(eip + 1);
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, TimeStampCounterFaultHandler(&pointers));
    EXPECT_EQ(eip + 1, context.Eip);
    EXPECT_EQ(0u, context.Ecx);
}

namespace
{
// Linux's prctl(PR_SET_TSC) through the 32-bit system-call gate: a Wine process is
// a Linux process, so this makes rdtsc fault for real.
long LinuxSetTsc(long mode)
{
    // The kernel takes the call number in EAX and the arguments in EBX and ECX, and returns its
    // result in EAX: 0 for success, a negative error number otherwise.
    long result;
    asm volatile("int $0x80" : "=a"(result) : "a"(172), "b"(26), "c"(mode) : "memory");
    return result;
}

bool RunningOnWine()
{
    // Wine's ntdll exports this function and the one of Windows does not. On Windows the interrupt
    // in LinuxSetTsc would not reach a Linux kernel, so the test has to be skipped there.
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}
}

TEST(TimeStampCounter, FaultingInstructionGivesAFailedReadInsteadOfACrash)
{
    if (!RunningOnWine())
        GTEST_SKIP() << "needs Linux under Wine to make rdtsc fault";
    // From here until the counter is enabled again, rdtsc faults anywhere in this thread. Both
    // reads are therefore stored first and checked after the switch back.
    ASSERT_EQ(0, LinuxSetTsc(2)); // PR_TSC_SIGSEGV
    unsigned long long value = 0;
    const bool read = TryReadTimeStampCounter(value);
    const unsigned long long direct = ReadTimeStampCounter();
    LinuxSetTsc(1); // PR_TSC_ENABLE
    EXPECT_FALSE(read);
    EXPECT_EQ(~0ull, value);
    EXPECT_EQ(~0ull, direct);
    // Shows that the earlier fault left nothing behind: reading works again once the instruction
    // is allowed.
    EXPECT_TRUE(TryReadTimeStampCounter(value));
}

namespace
{
// The test values live under the product's vendor key of the current user.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quarrydyne", 0,
                                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hKey,
                                                 nullptr));
        // Removes what an interrupted run may have left, because the tests begin by reading values
        // that must not exist yet. The result is ignored, since a missing value is the normal
        // case.
        for (const char* name : Names())
            RegDeleteValueA(m_hKey, name);
    }
    void TearDown() override
    {
        for (const char* name : Names())
            RegDeleteValueA(m_hKey, name);
        RegCloseKey(m_hKey);
    }
    // Lists the values that are deleted before and after a test. A value that a new test writes
    // has to be added here, or it stays in the user's registry.
    static std::vector<const char*> Names()
    {
        return {"DXUtilTestString", "DXUtilTestInt", "DXUtilTestBool", "DXUtilTestGuid",
                "DXUtilTestRaw"};
    }
    HKEY m_hKey = nullptr;
};
}

TEST_F(RegistryTest, StringsRoundTripWithTheirTerminatorAndFallBackToTheDefault)
{
    char text[16] = "old";
    EXPECT_EQ(S_OK, RegReadString(m_hKey, "DXUtilTestString", text, sizeof(text), "fallback"));
    // A missing value is not reported as an error: the call returns S_OK and the old contents give
    // way to the default.
    EXPECT_STREQ("fallback", text);

    EXPECT_EQ(S_OK, RegWriteString(m_hKey, "DXUtilTestString", "harbour"));
    DWORD type = 0, size = 0;
    RegQueryValueExA(m_hKey, "DXUtilTestString", nullptr, &type, nullptr, &size);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // Seven letters and the zero.
    EXPECT_EQ(8u, size) << "written with its terminating zero";
    EXPECT_EQ(S_OK, RegReadString(m_hKey, "DXUtilTestString", text, sizeof(text), "fallback"));
    EXPECT_STREQ("harbour", text);

    char small[4];
    EXPECT_EQ(S_OK, RegReadString(m_hKey, "DXUtilTestString", small, sizeof(small), "defaults"));
    // The stored text needs 8 bytes and the buffer has 4. The default does not fit either, so
    // three of its letters and the terminator are kept.
    EXPECT_STREQ("def", small) << "too long a value gives the default, cut to fit";

    // A stored text without a terminator is terminated on reading.
    RegSetValueExA(m_hKey, "DXUtilTestRaw", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcd"), 4);
    char exact[5];
    // Filled with a letter so that a terminator found after "abcd" must have been written by the
    // read.
    std::memset(exact, 'z', sizeof(exact));
    EXPECT_EQ(S_OK, RegReadString(m_hKey, "DXUtilTestRaw", exact, sizeof(exact), ""));
    EXPECT_STREQ("abcd", exact);
    char four[4];
    std::memset(four, 'z', sizeof(four));
    EXPECT_EQ(S_OK, RegReadString(m_hKey, "DXUtilTestRaw", four, sizeof(four), "x"));
    EXPECT_STREQ("x", four) << "no room for the terminator: the default";
}

TEST_F(RegistryTest, NumbersFlagsAndGuidsRoundTripOrGiveTheDefault)
{
    DWORD number = 0;
    EXPECT_EQ(S_OK, RegReadInt(m_hKey, "DXUtilTestInt", number, 77));
    EXPECT_EQ(77u, number);
    EXPECT_EQ(S_OK, RegWriteInt(m_hKey, "DXUtilTestInt", 0xCAFE));
    EXPECT_EQ(S_OK, RegReadInt(m_hKey, "DXUtilTestInt", number, 77));
    // The default differs from the stored number, so falling back to it would be noticed; the flag
    // and the GUID are checked in the same way.
    EXPECT_EQ(0xCAFEu, number);

    BOOL flag = FALSE;
    EXPECT_EQ(S_OK, RegReadBool(m_hKey, "DXUtilTestBool", flag, TRUE));
    EXPECT_EQ(TRUE, flag);
    EXPECT_EQ(S_OK, RegWriteBool(m_hKey, "DXUtilTestBool", FALSE));
    EXPECT_EQ(S_OK, RegReadBool(m_hKey, "DXUtilTestBool", flag, TRUE));
    EXPECT_EQ(FALSE, flag);

    const GUID fallback = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const GUID stored = {0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
    GUID guid = {};
    EXPECT_EQ(S_OK, RegReadGuid(m_hKey, "DXUtilTestGuid", guid, fallback));
    EXPECT_TRUE(IsEqualGUID(fallback, guid));
    EXPECT_EQ(S_OK, RegWriteGuid(m_hKey, "DXUtilTestGuid", stored));
    DWORD type = 0;
    RegQueryValueExA(m_hKey, "DXUtilTestGuid", nullptr, &type, nullptr, nullptr);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    EXPECT_EQ(S_OK, RegReadGuid(m_hKey, "DXUtilTestGuid", guid, fallback));
    EXPECT_TRUE(IsEqualGUID(stored, guid));
    // A 4-byte value is no GUID.
    EXPECT_EQ(S_OK, RegReadGuid(m_hKey, "DXUtilTestInt", guid, fallback));
    // The GUID read before was the stored one, so this also shows that the default overwrites the
    // earlier contents when the size is wrong.
    EXPECT_TRUE(IsEqualGUID(fallback, guid));

    // Writes report failure on a null key, whereas the reads above answer S_OK with the default.
    EXPECT_EQ(E_FAIL, RegWriteInt(nullptr, "DXUtilTestInt", 1));
    EXPECT_EQ(E_FAIL, RegWriteBool(nullptr, "DXUtilTestBool", 1));
    EXPECT_EQ(E_FAIL, RegWriteGuid(nullptr, "DXUtilTestGuid", stored));
    EXPECT_EQ(E_FAIL, RegWriteString(nullptr, "DXUtilTestString", "x"));
}

TEST(StringHelpers, CopyAndConvertWithinTheCount)
{
    struct Case
    {
        const char* source;
        int count;
        const char* expected;
    };
    // The count is the size of the target and includes the terminator: 4 gives "har" and 1 gives
    // an empty text. -1 copies the whole source. 0 and other negative counts write nothing, not
    // even a terminator, so the old contents remain.
    const Case cases[] = {
        {"harbour", -1, "harbour"}, {"harbour", 4, "har"}, {"harbour", 8, "harbour"},
        {"harbour", 20, "harbour"}, {"harbour", 1, ""},    {"", -1, ""},
        {"harbour", 0, "untouched"}, {"harbour", -5, "untouched"},
    };
    for (const Case& c : cases)
    {
        char copy[32] = "untouched";
        CopyString(copy, c.source, c.count);
        EXPECT_STREQ(c.expected, copy) << c.source << " " << c.count;

        WCHAR wide[32] = L"untouched";
        AnsiToWide(wide, c.source, c.count);
        char back[32] = "";
        // The wide result is turned back with the same code page, so one expected text serves the
        // three functions.
        WideCharToMultiByte(CP_ACP, 0, wide, -1, back, sizeof(back), nullptr, nullptr);
        EXPECT_STREQ(c.expected, back) << c.source << " " << c.count;

        WCHAR wideSource[32];
        MultiByteToWideChar(CP_ACP, 0, c.source, -1, wideSource, 32);
        char narrow[32] = "untouched";
        WideToAnsi(narrow, wideSource, c.count);
        EXPECT_STREQ(c.expected, narrow) << c.source << " " << c.count;
    }
    char copy[8] = "same";
    CopyString(copy, nullptr, 4);
    // A null source or target makes the call do nothing; in particular the target is not emptied.
    CopyString(nullptr, "x", 4);
    AnsiToWide(nullptr, "x", 4);
    WideToAnsi(copy, nullptr, 4);
    EXPECT_STREQ("same", copy);
}

namespace
{
// A DDS file of A8R8G8B8 texels: one 2D level, or six cube faces.
std::vector<BYTE> MakeDds(UINT size, bool cube, D3DCOLOR color)
{
    // 32 DWORDs are the four-byte signature and the 124-byte header, 128 bytes together. Fields
    // not set below, such as the row pitch and the number of mip levels, stay zero.
    DWORD header[32] = {};
    header[0] = 0x20534444; // "DDS "
    header[1] = 124;
    header[2] = 0x1 | 0x2 | 0x4 | 0x1000; // caps, height, width, pixel format
    header[3] = size;
    header[4] = size;
    header[19] = 32;           // pixel format size
    header[20] = 0x40 | 0x1;   // RGB with alpha
    header[22] = 32;
    // Bit masks of red, green, blue and alpha, in the layout of a D3DCOLOR, so the texels can be
    // written as they are.
    header[23] = 0x00FF0000;
    header[24] = 0x0000FF00;
    header[25] = 0x000000FF;
    header[26] = 0xFF000000;
    header[27] = 0x1000 | (cube ? 0x8 : 0);
    // Marks the file as a cube map and declares its six faces present; a flat texture leaves the
    // field at zero.
    header[28] = cube ? 0x200 | 0xFC00 : 0;
    std::vector<BYTE> file(reinterpret_cast<const BYTE*>(header),
                           reinterpret_cast<const BYTE*>(header) + sizeof(header));
    // The faces follow each other without headers of their own: a cube of size 4 has 4 * 4 * 6 =
    // 96 texels.
    const std::vector<D3DCOLOR> texels(size * size * (cube ? 6 : 1), color);
    file.insert(file.end(), reinterpret_cast<const BYTE*>(texels.data()),
                reinterpret_cast<const BYTE*>(texels.data() + texels.size()));
    return file;
}

// Files of the test's working folder, mounted in front of the program's resources.
class StorageTextureTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        // Comes first because the picture below is made and saved with the device's help.
        DeviceTest::SetUp();
        char folder[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, folder);
        m_Folder = std::string(folder) + "\\StorageTextures\\";
        CreateDirectoryA(m_Folder.c_str(), nullptr);
        WriteTestFile(m_Folder + "Sky.dds", MakeDds(4, true, 0xFF336699));
        WriteTestFile(m_Folder + "Bump.dds", MakeDds(8, false, 0xFF808080));
        // Starts with the right signature but ends within the header, so it gets as far as the
        // loader and is rejected there. The empty file tests the case before that.
        WriteTestFile(m_Folder + "Broken.dds", std::string("DDS \x01\x02\x03"));
        WriteTestFile(m_Folder + "Empty.dds", std::string());
        IDirect3DTexture9* picture = MakeTexture({0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
        ASSERT_EQ(S_OK, D3DXSaveTextureToFileA((m_Folder + "Picture.bmp").c_str(), D3DXIFF_BMP,
                                               picture, nullptr));
        m_Disk.SetRoot(m_Folder);
        Storage::CMainStorage::Instance().Mount(&m_Disk, true);
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the storage is unmounted before its files disappear, and the
        // device fixture is cleaned up last.
        Storage::CMainStorage::Instance().Unmount(&m_Disk);
        for (const char* name : {"Sky.dds", "Bump.dds", "Broken.dds", "Empty.dds", "Picture.bmp"})
            DeleteFileA((m_Folder + name).c_str());
        // Succeeds only on an empty folder, so a file added in SetUp needs its name in the list
        // above.
        RemoveDirectoryA(m_Folder.c_str());
        DeviceTest::TearDown();
    }
    std::string m_Folder;
    Storage::CDiskStorage m_Disk;
};
}

TEST_F(StorageTextureTest, CubeTextureComesFromTheRootStorageThroughTheCountingLoader)
{
    // The caller receives a reference and has to release it.
    IDirect3DCubeTexture9* cube = DXUtil::LoadCubeTexture("Sky.dds");
    ASSERT_NE(nullptr, cube);
    D3DSURFACE_DESC desc = {};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(4u, desc.Width);
    cube->Release();
    EXPECT_EQ(1, m_Services->m_nLoads);
}

TEST_F(StorageTextureTest, MissingEmptyOrBrokenFilesGiveNull)
{
    EXPECT_EQ(nullptr, DXUtil::LoadCubeTexture("Missing.dds"));
    EXPECT_EQ(nullptr, DXUtil::LoadCubeTexture("Empty.dds"));
    EXPECT_EQ(nullptr, CreateTextureFromStorage("Missing.png", nullptr));
    // A missing or empty file ends before the loader is called. The two broken ones below do reach
    // it, which brings the count to 2.
    EXPECT_EQ(0, m_Services->m_nLoads) << "nothing to load";
    EXPECT_EQ(nullptr, DXUtil::LoadCubeTexture("Broken.dds"));
    EXPECT_EQ(nullptr, CreateTextureFromStorage("Broken.dds", nullptr));
    EXPECT_EQ(2, m_Services->m_nLoads);
}

// The 3 by 1 picture is scaled to the fixed size of 512 by 256, while the information describes
// the file as it was stored: 3 by 1, and a BMP.
TEST_F(StorageTextureTest, StorageTextureIsMade512By256WithOneLevelAndItsInformation)
{
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* texture = CreateTextureFromStorage("Picture.bmp", &info);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(1u, texture->GetLevelCount());
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(512u, desc.Width);
    EXPECT_EQ(256u, desc.Height);
    EXPECT_EQ(D3DPOOL_MANAGED, desc.Pool);
    EXPECT_EQ(3u, info.Width);
    EXPECT_EQ(1u, info.Height);
    EXPECT_EQ(D3DXIFF_BMP, info.ImageFileFormat);
    texture->Release();
}

TEST_F(StorageTextureTest, BumpTextureIsBumpDds)
{
    IDirect3DTexture9* bump = CreateBumpTexture();
    ASSERT_NE(nullptr, bump);
    D3DSURFACE_DESC desc = {};
    bump->GetLevelDesc(0, &desc);
    // The width of 8 identifies the file written in SetUp.
    EXPECT_EQ(8u, desc.Width);
    bump->Release();
    Storage::CMainStorage::Instance().Unmount(&m_Disk);
    EXPECT_EQ(nullptr, CreateBumpTexture()) << "the program itself carries no Bump.dds";
    // Mounted again so that the unmount in TearDown has something to undo.
    Storage::CMainStorage::Instance().Mount(&m_Disk, true);
}
