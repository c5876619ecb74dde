/*
 * Checks how graphics objects and the process-wide state cache come through a device reset.
 * Objects enter the cache's list when constructed and leave it when destroyed; ResetDevice tells
 * the listed objects to release, resets the device and, if that succeeds, brings cache and device
 * back into agreement. The cache's calls pass through a recording fake in front of a real device,
 * so a test can count or fail them at the fake and read the resulting state from the real one. The
 * cache has to be bound to the fake before use and deleted before the fake goes.
 */
#include <Engine/D3DApplication/DeviceObject.h>
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/LogFile.h>

#include "FakeDevice.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
// Writes its name into a journal when told to release, noting whether the
// device had been reset by then.
class CJournalObject : public CDeviceObject
{
public:
    // The journal and the device are borrowed and have to outlive the object. A null device is
    // allowed and leaves the reset note out.
    CJournalObject(const std::string& name, std::vector<std::string>& journal, const CFakeDevice* pDevice)
        : m_Name(name), m_Journal(journal), m_pDevice(pDevice)
    {
    }
    void OnLostDevice() override
    {
        // Object "a" writes "a" while the fake has seen no Reset, and "a after reset" once it has.
        // An expected journal of plain names therefore also proves the order of release and reset.
        m_Journal.push_back(m_Name + (m_pDevice && m_pDevice->Count("Reset") ? " after reset" : ""));
        if (m_OnLost)
            m_OnLost();
    }

    // Runs after the journal entry is written. A test uses it to destroy another object in the
    // middle of a release round.
    std::function<void()> m_OnLost;

private:
    std::string m_Name;
    std::vector<std::string>& m_Journal;
    const CFakeDevice* m_pDevice;
};

// A default-pool render target made at its first use, as the graphics objects do.
class CTargetObject : public CDeviceObject
{
public:
    // Inside a destructor the call resolves to this class's own version. After an earlier release
    // the pointer is null and nothing happens.
    ~CTargetObject() override { OnLostDevice(); }
    // The caller gets the pointer without a reference of its own and must not release it. It is
    // valid until the next OnLostDevice.
    IDirect3DTexture9* GetTexture()
    {
        if (!m_pTexture)
            CDeviceStateManager::Instance().CreateRenderTargetTexture(16, 16, D3DFMT_X8R8G8B8, &m_pTexture);
        return m_pTexture;
    }
    void OnLostDevice() override
    {
        if (m_pTexture)
            m_pTexture->Release();
        // Clearing the pointer makes the next GetTexture create a new texture; otherwise it would
        // hand out the released one.
        m_pTexture = nullptr;
    }
    IDirect3DTexture9* m_pTexture = nullptr;
};

// Where cache and device disagree: render states, then stage and sampler states.
std::set<std::string> Disagreements(const CDeviceStateManager& cache, IDirect3DDevice9* pDevice)
{
    std::set<std::string> differences;
    for (DWORD state = 0; state < CDeviceStateManager::RENDER_STATE_COUNT; ++state)
    {
        DWORD value = 0;
        // A state that the device refuses to report is skipped, since there is nothing to compare
        // it with.
        if (SUCCEEDED(pDevice->GetRenderState(D3DRENDERSTATETYPE(state), &value)) &&
            value != cache.GetRenderState(D3DRENDERSTATETYPE(state)))
            differences.insert("render state " + std::to_string(state));
    }
    // Stage and sampler state types start at 1 in Direct3D, so type 0 is left out. A differing
    // D3DTSS_COLOROP on stage 1 is listed as "stage 1 type 1".
    for (DWORD stage = 0; stage < CDeviceStateManager::STAGE_COUNT; ++stage)
        for (DWORD type = 1; type < CDeviceStateManager::STAGE_STATE_COUNT; ++type)
        {
            DWORD value = 0;
            if (SUCCEEDED(pDevice->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), &value)) &&
                value != cache.GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type)))
                differences.insert("stage " + std::to_string(stage) + " type " + std::to_string(type));
        }
    for (DWORD sampler = 0; sampler < CDeviceStateManager::SAMPLER_COUNT; ++sampler)
        for (DWORD type = 1; type < CDeviceStateManager::SAMPLER_STATE_COUNT; ++type)
        {
            DWORD value = 0;
            if (SUCCEEDED(pDevice->GetSamplerState(sampler, D3DSAMPLERSTATETYPE(type), &value)) &&
                value != cache.GetSamplerState(sampler, D3DSAMPLERSTATETYPE(type)))
                differences.insert("sampler " + std::to_string(sampler) + " type " + std::to_string(type));
        }
    return differences;
}

// True when every element of part is in whole; the message lists the others.
::testing::AssertionResult IsPartOf(const std::set<std::string>& part, const std::set<std::string>& whole)
{
    std::string extra;
    for (const std::string& element : part)
        if (!whole.count(element))
            extra += " " + element;
    if (extra.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "new disagreements:" << extra;
}

// The process-wide cache, bound to a recording fake in front of the freshly reset
// real device; deleted after each test.
class DeviceObjectTest : public ::testing::Test
{
protected:
    // The real device is reset first, so states left by an earlier test cannot leak in. If that
    // fails, the ASSERT ends the set-up before the cache is bound.
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pReal = CTestDevice::Get();
        m_pFake.reset(new CFakeDevice(m_pReal));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
        m_Parameters = CTestDevice::Parameters();
        m_nLogMark = g_Log.GetText().size();
    }
    // Runs before the fixture's members are destroyed, so the cache is gone before the fake device
    // it points to.
    void TearDown() override { CDeviceStateManager::DeleteInstance(); }

    CDeviceStateManager& Cache() { return CDeviceStateManager::Instance(); }

    IDirect3DDevice9* m_pReal = nullptr;
    std::unique_ptr<CFakeDevice> m_pFake;
    D3DPRESENT_PARAMETERS m_Parameters = {};
    std::vector<std::string> m_Journal;
    size_t m_nLogMark = 0;
};
}

TEST(DeviceObjectList, ObjectsEnterOnConstructionAndLeaveOnDestruction)
{
    // Removes an instance that an earlier test may have left, so the first object below really has
    // to make its own.
    CDeviceStateManager::DeleteInstance();
    std::vector<std::string> journal;
    {
        CJournalObject first("first", journal, nullptr);
        ASSERT_NE(nullptr, CDeviceStateManager::PeekInstance()) << "the first object makes the cache";
        // A cache made this way has a working object list but no device until Initialize is
        // called.
        EXPECT_EQ(nullptr, CDeviceStateManager::PeekInstance()->GetDevice());
        EXPECT_EQ(1u, CDeviceStateManager::Instance().GetDeviceObjectCount());
        {
            CJournalObject second("second", journal, nullptr);
            EXPECT_EQ(2u, CDeviceStateManager::Instance().GetDeviceObjectCount());
        }
        EXPECT_EQ(1u, CDeviceStateManager::Instance().GetDeviceObjectCount());
        CDeviceStateManager::Instance().ReleaseDeviceObjects();
        // "second" was destroyed before the release, so it must not appear.
        EXPECT_EQ(std::vector<std::string>{"first"}, journal);

        // An object that outlives the cache leaves no list behind.
        CDeviceStateManager::DeleteInstance();
    }
    // The first object was destroyed after the cache. Its leaving must neither touch the deleted
    // list nor create a new instance.
    EXPECT_EQ(nullptr, CDeviceStateManager::PeekInstance());
}

TEST_F(DeviceObjectTest, ReleaseCallsTheLiveObjectsInTheOrderTheyEntered)
{
    CJournalObject a("a", m_Journal, m_pFake.get());
    std::unique_ptr<CJournalObject> b(new CJournalObject("b", m_Journal, m_pFake.get()));
    CJournalObject c("c", m_Journal, m_pFake.get());
    std::unique_ptr<CJournalObject> d(new CJournalObject("d", m_Journal, m_pFake.get()));
    // Takes an entry out of the middle, so the test shows that the others keep their order.
    b.reset();
    Cache().ReleaseDeviceObjects();
    EXPECT_EQ((std::vector<std::string>{"a", "c", "d"}), m_Journal);
    EXPECT_EQ(0u, m_pFake->Count("Reset")) << "releasing at shut-down resets nothing";
}

TEST_F(DeviceObjectTest, AnObjectDestroyedByAnotherOnesReleaseIsNotCalled)
{
    CJournalObject a("a", m_Journal, m_pFake.get());
    std::unique_ptr<CJournalObject> b(new CJournalObject("b", m_Journal, m_pFake.get()));
    CJournalObject c("c", m_Journal, m_pFake.get());
    // Destroying b changes the list while the cache is walking it. The walk has to go on to c
    // without calling the dead b or skipping an entry.
    a.m_OnLost = [&] { b.reset(); };
    ASSERT_TRUE(Cache().ResetDevice(m_Parameters));
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), m_Journal);
}

TEST_F(DeviceObjectTest, ResetReleasesEveryObjectFirstAndTheyRemakeTheirResourcesAtNextUse)
{
    CJournalObject a("a", m_Journal, m_pFake.get());
    CTargetObject target;
    CJournalObject c("c", m_Journal, m_pFake.get());
    // The target now holds a default-pool texture, and Direct3D refuses a reset while one is
    // alive.
    IDirect3DTexture9* pFirst = target.GetTexture();
    ASSERT_NE(nullptr, pFirst);
    // Differs from the table's D3DCMP_LESSEQUAL, so the return to the table can be seen after the
    // reset.
    Cache().SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    const int created = Cache().GetCreatedTextureMemory();
    const size_t creations = m_pFake->Count("CreateTexture");

    // The real device only resets once the render target is gone.
    ASSERT_TRUE(Cache().ResetDevice(m_Parameters));
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), m_Journal) << "all before the reset, in entry order";
    EXPECT_EQ(nullptr, target.m_pTexture);
    EXPECT_EQ(1u, m_pFake->Count("Reset"));
    EXPECT_EQ(creations, m_pFake->Count("CreateTexture")) << "nothing is remade at the reset";
    EXPECT_EQ(created, Cache().GetCreatedTextureMemory()) << "a reset leaves the counters alone";

    // The cache took the table again, as the device took its defaults.
    EXPECT_EQ(DWORD(D3DCMP_LESSEQUAL), Cache().GetRenderState(D3DRS_ZFUNC));
    // Read from the real device as well, since the cache's own answer would not show what was
    // actually sent.
    DWORD zfunc = 0;
    m_pReal->GetRenderState(D3DRS_ZFUNC, &zfunc);
    EXPECT_EQ(DWORD(D3DCMP_LESSEQUAL), zfunc);

    // Next use: a new target that the device can draw into.
    IDirect3DTexture9* pSecond = target.GetTexture();
    ASSERT_NE(nullptr, pSecond);
    EXPECT_EQ(creations + 1, m_pFake->Count("CreateTexture"));
    IDirect3DSurface9* pSurface = nullptr;
    ASSERT_EQ(D3D_OK, pSecond->GetSurfaceLevel(0, &pSurface));
    // GetRenderTarget and GetSurfaceLevel each add a reference. Both are released below, after the
    // back buffer is bound again, because a reference left over would block later resets.
    IDirect3DSurface9* pBack = nullptr;
    m_pReal->GetRenderTarget(0, &pBack);
    EXPECT_EQ(D3D_OK, m_pReal->SetRenderTarget(0, pSurface));
    EXPECT_EQ(D3D_OK, m_pReal->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0));
    m_pReal->SetRenderTarget(0, pBack);
    pBack->Release();
    pSurface->Release();
}

TEST_F(DeviceObjectTest, FailedResetIsLoggedOncePerAttemptAndLeavesTheCacheAsItWas)
{
    CJournalObject a("a", m_Journal, m_pFake.get());
    Cache().SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // The failure is injected at the fake and lasts until Heal, so both attempts meet it.
    m_pFake->Fail("Reset", D3DERR_DEVICELOST);

    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        const size_t mark = g_Log.GetText().size();
        // Forgets the earlier calls, so that the comparison below sees this attempt alone.
        m_pFake->ClearCalls();
        EXPECT_FALSE(Cache().ResetDevice(m_Parameters));
        const std::regex line("[0-9:]{13} - FAILED to reset device: D3DERR_DEVICELOST\n");
        const std::string logged = g_Log.GetText().substr(mark);
        // regex_match has to cover the whole new log text, so a second line would fail the test as
        // surely as a missing one.
        EXPECT_TRUE(std::regex_match(logged, line)) << logged;
        EXPECT_EQ(std::vector<std::string>{"Reset()"}, m_pFake->m_Calls) << "nothing is sent after a failure";
        // The journal is not cleared between attempts: it holds 1 entry after the first and 2
        // after the second.
        EXPECT_EQ(size_t(attempt), m_Journal.size()) << "the objects are released at every attempt";
    }
    // A failed reset must not put the table's values into the cache; that waits for the successful
    // attempt below.
    EXPECT_EQ(DWORD(D3DCMP_LESS), Cache().GetRenderState(D3DRS_ZFUNC));

    m_pFake->Heal("Reset");
    EXPECT_TRUE(Cache().ResetDevice(m_Parameters));
    EXPECT_EQ(DWORD(D3DCMP_LESSEQUAL), Cache().GetRenderState(D3DRS_ZFUNC));
}

TEST_F(DeviceObjectTest, AfterResetTheCacheAgreesWithTheDeviceAsOnANewDevice)
{
    CDeviceStateManager& cache = Cache();
    // The baseline of disagreements that exist before the test sets anything. Later comparisons
    // look for additions to it and do not ask for an empty set.
    const std::set<std::string> fresh = Disagreements(cache, m_pReal);

    // States outside the initial table, and ones in it.
    cache.SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    cache.SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    cache.SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA);
    cache.SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    cache.SetTextureStageState(0, D3DTSS_CONSTANT, 0x12345678);
    cache.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    cache.SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Zeroed first, so the fields not set below have known values for the byte comparison later.
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse.r = 0.5f;
    light.Direction = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    ASSERT_EQ(D3D_OK, cache.SetLight(1, light));
    ASSERT_EQ(D3D_OK, cache.LightEnable(1, TRUE));
    // Its green of 0.25 sets it apart from light 1, so restoring the wrong light under either
    // index would show.
    D3DLIGHT9 parked = light;
    parked.Diffuse.g = 0.25f;
    ASSERT_EQ(D3D_OK, cache.SetLight(4, parked)); // set, not enabled
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 0.0f, 0.0f, 5.0f);
    cache.SetTransform(D3DTS_VIEW, view);
    D3DXMATRIX texture;
    D3DXMatrixScaling(&texture, 2.0f, 2.0f, 1.0f);
    cache.SetTransform(D3DTS_TEXTURE3, texture);
    const D3DXPLANE plane(0.0f, 1.0f, 0.0f, 3.0f);
    cache.SetClipPlane(plane);

    ASSERT_TRUE(cache.ResetDevice(m_Parameters));
    // Catches changes in states that this test does not name one by one.
    EXPECT_TRUE(IsPartOf(Disagreements(cache, m_pReal), fresh));
    EXPECT_EQ(DWORD(TRUE), cache.GetRenderState(D3DRS_SCISSORTESTENABLE)) << "kept, and on the device again";
    EXPECT_EQ(DWORD(D3DCMP_LESSEQUAL), cache.GetRenderState(D3DRS_ZFUNC)) << "back to the table";
    EXPECT_EQ(DWORD(D3DTOP_DISABLE), cache.GetTextureStageState(1, D3DTSS_COLOROP));
    EXPECT_EQ(DWORD(D3DTEXF_POINT), cache.GetSamplerState(2, D3DSAMP_MAGFILTER));

    // The checks from here on read mostly from the real device, whose reset cleared these values;
    // finding them again means the cache sent them.
    BOOL enabled = FALSE;
    m_pReal->GetLightEnable(1, &enabled);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(cache.IsLightEnabled(1));
    // The parked light 4 is restored but must not be counted as enabled.
    EXPECT_EQ(1, cache.GetEnabledLightCount());
    D3DLIGHT9 onDevice = {};
    m_pReal->GetLight(1, &onDevice);
    // A byte comparison is exact here because the structure consists of 4-byte fields without
    // padding.
    EXPECT_EQ(0, std::memcmp(&onDevice, &light, sizeof(light)));
    m_pReal->GetLight(4, &onDevice);
    EXPECT_EQ(0, std::memcmp(&onDevice, &parked, sizeof(parked)));
    D3DXMATRIX matrix;
    m_pReal->GetTransform(D3DTS_VIEW, &matrix);
    EXPECT_TRUE(matrix == view);
    m_pReal->GetTransform(D3DTS_TEXTURE3, &matrix);
    EXPECT_TRUE(matrix == texture);
    D3DXPLANE devicePlane;
    m_pReal->GetClipPlane(0, devicePlane);
    EXPECT_TRUE(devicePlane == plane);

    // No later set is skipped by an entry the reset made stale.
    cache.SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // Starts as TRUE so that a failed read cannot pass for the expected FALSE.
    DWORD scissor = TRUE;
    m_pReal->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor);
    EXPECT_EQ(DWORD(FALSE), scissor);
    // If the cache wrongly held the light as disabled, it could skip this call and the light would
    // stay on at the device.
    EXPECT_EQ(D3D_OK, cache.LightEnable(1, FALSE));
    m_pReal->GetLightEnable(1, &enabled);
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(IsPartOf(Disagreements(cache, m_pReal), fresh));
}

TEST_F(DeviceObjectTest, ResetWithoutDeviceFailsWithoutReleasing)
{
    CJournalObject a("a", m_Journal, m_pFake.get());
    // Takes the device away but leaves the object in the list. The empty journal then shows that
    // ResetDevice gives up before telling anyone to release.
    Cache().Initialize(nullptr);
    EXPECT_FALSE(Cache().ResetDevice(m_Parameters));
    EXPECT_TRUE(m_Journal.empty());
}
