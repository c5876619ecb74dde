/*
 * Checks that the device state cache and the real Direct3D device stay in step, and that the cache
 * counts the memory of the resources made through it. Most tests set a value through the cache,
 * which talks to a recording fake that passes calls on to the real device; they then compare the
 * recorded calls, the value on the device and the cached value. The real device and the global log
 * are shared between tests, so tests of device state reset the device before they bind a cache,
 * and log checks look only at text added after a mark. The later tests cover the size functions
 * and then the creation wrappers that use such sizes to raise one counter per kind and a total.
 */
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/LogFile.h>

#include "FakeDevice.h"
#include "TestDevice.h"
#include "TestFiles.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <new>
#include <regex>
#include <sstream>
#include <vector>

namespace
{
// Copies the bytes of a float into the DWORD that the state calls take: 1.0f becomes 0x3F800000.
// The table test below needs this difference, since the integer 1 and the bits of 1.0f are two
// different values to the cache.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

DWORD DeviceRenderState(IDirect3DDevice9* pDevice, D3DRENDERSTATETYPE state)
{
    // A conspicuous start value, so that a read which fails and leaves it untouched does not pass
    // for a plausible state such as 0.
    DWORD value = 0xDEADBEEF;
    pDevice->GetRenderState(state, &value);
    return value;
}

// A fresh cache bound to a recording fake in front of the real device, which
// has just been reset to its defaults.
class DeviceStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset has to come before Initialize. The call counts in the tests show that
        // Initialize sends no render states: the cache takes its built-in table as what the device
        // already holds, which fits only a device at its defaults.
        ASSERT_TRUE(CTestDevice::Reset());
        m_pReal = CTestDevice::Get();
        m_pFake.reset(new CFakeDevice(m_pReal));
        m_pCache.reset(new CDeviceStateManager);
        m_pCache->Initialize(m_pFake.get());
        // Taken last, so that anything logged during the set-up stays out of the later log checks.
        m_nLogMark = g_Log.GetText().size();
    }

    void TearDown() override
    {
        // The shader is unbound first, because the shared device would otherwise keep it alive and
        // hand a bound shader to the next test. The pointer is null if the reset in SetUp failed.
        if (m_pReal)
            m_pReal->SetVertexShader(nullptr);
        if (m_pShader)
            m_pShader->Release();
    }

    // A bound vertex shader, set on the device directly as drawing code does.
    void BindVertexShader()
    {
        // The shader is bound on the real device, so neither the cache nor the fake hears of it;
        // the clip plane code has to find out from the device. Call this once per test at most,
        // since m_pShader holds a single reference for TearDown.
        ID3DXBuffer* pCode = nullptr;
        const char source[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
        // The length leaves out the terminating zero of the array, which is not part of the shader
        // source.
        ASSERT_EQ(D3D_OK, D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, &pCode, nullptr));
        ASSERT_EQ(D3D_OK, m_pReal->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()),
                                                      &m_pShader));
        // The device keeps its own copy of the shader code, so the buffer can go once the shader
        // is made.
        pCode->Release();
        ASSERT_EQ(D3D_OK, m_pReal->SetVertexShader(m_pShader));
    }

    // Reads clip plane 0 from the real device and not through the fake, so the check itself adds
    // nothing to the recorded calls.
    D3DXPLANE DevicePlane()
    {
        D3DXPLANE plane(0, 0, 0, 0);
        m_pReal->GetClipPlane(0, plane);
        return plane;
    }

    IDirect3DDevice9* m_pReal = nullptr;
    std::unique_ptr<CFakeDevice> m_pFake;
    // Declared after m_pFake and so destroyed before it: the cache is bound to the fake and must
    // not outlive it.
    std::unique_ptr<CDeviceStateManager> m_pCache;
    IDirect3DVertexShader9* m_pShader = nullptr;
    // Length of the log text at the end of SetUp; LogSince compares only what was added behind it.
    size_t m_nLogMark = 0;
};

// One of the three saved kinds of state, reduced to one state each.
struct StateKind
{
    // Serves as the failure label and as the name under which the fake counts calls, so it must be
    // spelled exactly like the device method.
    const char* pName;
    std::function<void(CDeviceStateManager&, DWORD)> Set;
    // Cached and OnDevice read the same state from the two sides. A test that looks at just one of
    // them would miss a cache that drifted away from its device.
    std::function<DWORD(const CDeviceStateManager&)> Cached;
    std::function<DWORD(IDirect3DDevice9*)> OnDevice;
    // The value on both sides right after Initialize, to which a pop has to return.
    DWORD dwInitial;
};

// The tests write the values 3 to 6, which differ from the three initial values 2, 1 and 1, so
// each first set is a real change. They need not be meaningful: 6 lies past the last address mode,
// and the device is still expected to hand it back.
std::vector<StateKind> SavedKinds()
{
    return {
        {"SetRenderState", [](CDeviceStateManager& c, DWORD v) { c.SetRenderState(D3DRS_SRCBLEND, v); },
         [](const CDeviceStateManager& c) { return c.GetRenderState(D3DRS_SRCBLEND); },
         [](IDirect3DDevice9* d) { return DeviceRenderState(d, D3DRS_SRCBLEND); }, D3DBLEND_ONE},
        {"SetTextureStageState",
         [](CDeviceStateManager& c, DWORD v) { c.SetTextureStageState(2, D3DTSS_COLOROP, v); },
         [](const CDeviceStateManager& c) { return c.GetTextureStageState(2, D3DTSS_COLOROP); },
         [](IDirect3DDevice9* d) {
             DWORD v = 0;
             d->GetTextureStageState(2, D3DTSS_COLOROP, &v);
             return v;
         },
         D3DTOP_DISABLE},
        {"SetSamplerState", [](CDeviceStateManager& c, DWORD v) { c.SetSamplerState(3, D3DSAMP_ADDRESSU, v); },
         [](const CDeviceStateManager& c) { return c.GetSamplerState(3, D3DSAMP_ADDRESSU); },
         [](IDirect3DDevice9* d) {
             DWORD v = 0;
             d->GetSamplerState(3, D3DSAMP_ADDRESSU, &v);
             return v;
         },
         D3DTADDRESS_WRAP},
    };
}
}

// The cases share one cache and run in order, so a later case sees what an earlier one changed:
// ZFunc is first set to its table value, which is filtered out, and then to a new one, which goes
// through.
TEST_F(DeviceStateTest, SetsOnlyChangedValuesAndTakesTheInitialTableAsOnTheDevice)
{
    struct Case
    {
        const char* pWhat;
        std::function<void(CDeviceStateManager&)> Set;
        // Written as the fake records it, with the state as a number and the value in hex:
        // D3DRS_ZFUNC is 23 and D3DCMP_LESS is 2, which gives "SetRenderState(23, 0x2)".
        const char* pExpectedCall; // "" when the set must not reach the device
    };
    // Some table entries depend on the stage: stage 0 starts with modulate and stage 5 with
    // disable, and stage 3 starts with coordinate set 3. The table holds the maximum anisotropy as
    // the bits of 1.0f, so the integer 1 counts as a change while 0x3F800000 does not.
    const Case cases[] = {
        {"ZFunc as in the table", [](CDeviceStateManager& c) { c.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL); }, ""},
        {"ZFunc changed", [](CDeviceStateManager& c) { c.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS); },
         "SetRenderState(23, 0x2)"},
        {"point size max 0 (kept table value)",
         [](CDeviceStateManager& c) { c.SetRenderState(D3DRS_POINTSIZE_MAX, 0); }, ""},
        {"fog start 1.0f", [](CDeviceStateManager& c) { c.SetRenderState(D3DRS_FOGSTART, Bits(1.0f)); }, ""},
        {"stage 0 colour op modulate",
         [](CDeviceStateManager& c) { c.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE); }, ""},
        {"stage 5 colour op disable",
         [](CDeviceStateManager& c) { c.SetTextureStageState(5, D3DTSS_COLOROP, D3DTOP_DISABLE); }, ""},
        {"stage 3 coordinates 3", [](CDeviceStateManager& c) { c.SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 3); },
         ""},
        {"stage 3 coordinates 0", [](CDeviceStateManager& c) { c.SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0); },
         "SetTextureStageState(3, 11, 0x0)"},
        {"anisotropy as the integer 1",
         [](CDeviceStateManager& c) { c.SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1); },
         "SetSamplerState(0, 10, 0x1)"},
        {"anisotropy as the bits of 1.0f",
         [](CDeviceStateManager& c) { c.SetSamplerState(1, D3DSAMP_MAXANISOTROPY, 0x3F800000); }, ""},
        {"min filter point", [](CDeviceStateManager& c) { c.SetSamplerState(7, D3DSAMP_MINFILTER, D3DTEXF_POINT); },
         ""},
    };
    for (const Case& c : cases)
    {
        // Cleared per case, so that the comparison below also fails when a set causes more calls
        // than the expected one.
        m_pFake->ClearCalls();
        c.Set(*m_pCache);
        if (*c.pExpectedCall)
            EXPECT_EQ(std::vector<std::string>{c.pExpectedCall}, m_pFake->m_Calls) << c.pWhat;
        else
            EXPECT_TRUE(m_pFake->m_Calls.empty()) << c.pWhat;
    }
    // A kept quirk: the device keeps its own maximum point size.
    EXPECT_NE(0u, DeviceRenderState(m_pReal, D3DRS_POINTSIZE_MAX));
}

TEST_F(DeviceStateTest, RepeatedSetReachesTheDeviceOnce)
{
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // The calls were not cleared since the set-up, so a count of 1 also shows that Initialize
    // itself sent no render state.
    EXPECT_EQ(1u, m_pFake->Count("SetRenderState"));
    EXPECT_EQ(DWORD(D3DBLEND_SRCALPHA), DeviceRenderState(m_pReal, D3DRS_SRCBLEND));
    EXPECT_EQ(DWORD(D3DBLEND_SRCALPHA), m_pCache->GetRenderState(D3DRS_SRCBLEND));
}

// A level has to remember the value from before its first change and ignore the later ones. For
// the source blend the values run 2, 4, 5, 6, and the pop must go straight back to 2 and not to 5.
TEST_F(DeviceStateTest, ThreeChangesInOneLevelRestoreTheValueFromBeforeTheFirst)
{
    for (const StateKind& kind : SavedKinds())
    {
        m_pCache->PushStates();
        kind.Set(*m_pCache, 4);
        kind.Set(*m_pCache, 5);
        kind.Set(*m_pCache, 6);
        EXPECT_EQ(6u, kind.OnDevice(m_pReal)) << kind.pName;
        // Drops the three sets, so that the count after the pop covers the restoring call alone.
        m_pFake->ClearCalls();
        m_pCache->PopStates();
        EXPECT_EQ(1u, m_pFake->Count(kind.pName)) << kind.pName;
        EXPECT_EQ(kind.dwInitial, kind.OnDevice(m_pReal)) << kind.pName;
        EXPECT_EQ(kind.dwInitial, kind.Cached(*m_pCache)) << kind.pName;
    }
}

// A pop compares the remembered value with the current one and skips the device when they agree.
// Here the state goes from its initial value to 4 and back, so the level holds a record but has
// nothing to restore.
TEST_F(DeviceStateTest, StateSetBackInsideItsLevelPopsWithoutDeviceCall)
{
    for (const StateKind& kind : SavedKinds())
    {
        m_pCache->PushStates();
        kind.Set(*m_pCache, 4);
        kind.Set(*m_pCache, kind.dwInitial);
        m_pFake->ClearCalls();
        m_pCache->PopStates();
        EXPECT_TRUE(m_pFake->m_Calls.empty()) << kind.pName;
        EXPECT_EQ(kind.dwInitial, kind.OnDevice(m_pReal)) << kind.pName;
    }
}

// The values go 3, 4, 5 on the way in and 4, 3 on the way out. The 3 was set with no level open,
// so no record exists for it and it stays after the last pop in place of the initial value.
TEST_F(DeviceStateTest, NestedLevelsRestoreStepByStepAndTheBaseLevelIsNeverUndone)
{
    for (const StateKind& kind : SavedKinds())
    {
        kind.Set(*m_pCache, 3); // level 0
        m_pCache->PushStates();
        kind.Set(*m_pCache, 4);
        m_pCache->PushStates();
        kind.Set(*m_pCache, 5);
        EXPECT_EQ(2u, m_pCache->GetSaveLevel());
        m_pCache->PopStates();
        EXPECT_EQ(4u, kind.OnDevice(m_pReal)) << kind.pName;
        m_pCache->PopStates();
        EXPECT_EQ(3u, kind.OnDevice(m_pReal)) << kind.pName;
        EXPECT_EQ(3u, kind.Cached(*m_pCache)) << kind.pName;
        EXPECT_EQ(0u, m_pCache->GetSaveLevel());
    }
}

// If the inner pop recorded its own write, the outer level would remember 5 as the old value, and
// the outer pop would wrongly put 5 back on the device.
TEST_F(DeviceStateTest, RestoringRecordsNothingInTheLevelBelow)
{
    for (const StateKind& kind : SavedKinds())
    {
        m_pCache->PushStates();
        m_pCache->PushStates();
        kind.Set(*m_pCache, 5);
        m_pCache->PopStates(); // back to the initial value, written directly
        m_pFake->ClearCalls();
        m_pCache->PopStates(); // nothing was recorded in this level
        EXPECT_TRUE(m_pFake->m_Calls.empty()) << kind.pName;
        EXPECT_EQ(kind.dwInitial, kind.OnDevice(m_pReal)) << kind.pName;
    }
}

// Ten levels can hold records. A deeper push is logged but still counted, so that code with
// matching pushes and pops ends at level 0 again.
TEST_F(DeviceStateTest, PushesPastTheDeepestLevelAreLoggedAndStillPairUp)
{
    for (int i = 0; i < 10; ++i)
        m_pCache->PushStates();
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    EXPECT_EQ("", LogSince(m_nLogMark));

    m_pCache->PushStates(); // an eleventh
    EXPECT_EQ(11u, m_pCache->GetSaveLevel());
    // The dot does not match a line end and regex_match covers the whole text, so this accepts
    // exactly one log line; a second message would fail the check.
    const std::regex error("[0-9:]{13} - Error in .*DeviceStateManager\\.cpp, line [0-9]+\n");
    EXPECT_TRUE(std::regex_match(LogSince(m_nLogMark), error)) << LogSince(m_nLogMark);
    // Made at level 11, which has no record of its own. The tenth level already remembers
    // D3DBLEND_ONE from the change before, so this set does not alter what the tenth pop restores.
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);

    m_pCache->PopStates(); // closes the eleventh: its change stays until the tenth closes
    EXPECT_EQ(DWORD(D3DBLEND_DESTALPHA), DeviceRenderState(m_pReal, D3DRS_SRCBLEND));
    m_pCache->PopStates();
    // Back to the value from before level 10's first change, not to the D3DBLEND_SRCALPHA that was
    // set in between.
    EXPECT_EQ(DWORD(D3DBLEND_ONE), DeviceRenderState(m_pReal, D3DRS_SRCBLEND));
    // Eleven pushes less the two pops above leave nine.
    for (int i = 0; i < 9; ++i)
        m_pCache->PopStates();
    EXPECT_EQ(0u, m_pCache->GetSaveLevel());

    const size_t mark = g_Log.GetText().size();
    m_pFake->ClearCalls();
    // The level must stay at 0 here; as an unsigned count it would otherwise wrap round to a huge
    // level.
    m_pCache->PopStates(); // one pop too many
    EXPECT_TRUE(std::regex_match(LogSince(mark), error)) << LogSince(mark);
    EXPECT_TRUE(m_pFake->m_Calls.empty());
    EXPECT_EQ(0u, m_pCache->GetSaveLevel());
}

// Indices that the cache has no entry for must still reach the device, just without being cached
// or saved. The test does not use the fixture, because it needs the cache in memory that it can
// inspect byte by byte.
TEST(DeviceStateIndices, IndicesOutsideTheCacheGoToTheDeviceAndWriteNothingElse)
{
    ASSERT_TRUE(CTestDevice::Reset());
    IDirect3DDevice9* pReal = CTestDevice::Get();
    CFakeDevice fake(pReal);

    // The cache sits in a zeroed block with a guard area behind it: a write
    // through an index outside its arrays would change bytes of either.
    const size_t guard = 64 * 1024;
    std::vector<unsigned char> block(sizeof(CDeviceStateManager) + guard, 0);
    // Built in place inside the block, so the destructor has to be called by hand at the end of
    // the test.
    CDeviceStateManager* pCache = new (block.data()) CDeviceStateManager;
    pCache->Initialize(&fake);
    // With a level open, a set could also write into the save records, so those are covered by the
    // comparison as well. The copy is taken after the push because the push itself changes the
    // cache.
    pCache->PushStates();
    const std::vector<unsigned char> before = block;

    struct Case
    {
        const char* pWhat;
        std::function<void(CDeviceStateManager&)> Set;
        const char* pExpectedCall;
    };
    // The cases lie just past a range or far outside it: sampler and stage 8 follow the last index
    // 7, while the displacement and vertex texture samplers are numbered 256 to 260. The type
    // numbers 14, 33 and 210 are each one above the last one that Direct3D 9 defines.
    const Case cases[] = {
        {"vertex texture sampler 0",
         [](CDeviceStateManager& c) { c.SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, 2); },
         "SetSamplerState(257, 5, 0x2)"},
        {"vertex texture sampler 3",
         [](CDeviceStateManager& c) { c.SetSamplerState(D3DVERTEXTEXTURESAMPLER3, D3DSAMP_DMAPOFFSET, 7); },
         "SetSamplerState(260, 13, 0x7)"},
        {"displacement map sampler",
         [](CDeviceStateManager& c) { c.SetSamplerState(D3DDMAPSAMPLER, D3DSAMP_ADDRESSU, 3); },
         "SetSamplerState(256, 1, 0x3)"},
        {"sampler 8", [](CDeviceStateManager& c) { c.SetSamplerState(8, D3DSAMP_ADDRESSU, 3); },
         "SetSamplerState(8, 1, 0x3)"},
        {"sampler type 14",
         [](CDeviceStateManager& c) { c.SetSamplerState(0, D3DSAMPLERSTATETYPE(14), 1); },
         "SetSamplerState(0, 14, 0x1)"},
        {"stage 8", [](CDeviceStateManager& c) { c.SetTextureStageState(8, D3DTSS_COLOROP, 4); },
         "SetTextureStageState(8, 1, 0x4)"},
        {"stage type 33", [](CDeviceStateManager& c) { c.SetTextureStageState(1, D3DTEXTURESTAGESTATETYPE(33), 4); },
         "SetTextureStageState(1, 33, 0x4)"},
        {"render state 210", [](CDeviceStateManager& c) { c.SetRenderState(D3DRENDERSTATETYPE(210), 1); },
         "SetRenderState(210, 0x1)"},
        {"light 8", [](CDeviceStateManager& c) { c.LightEnable(8, TRUE); }, "LightEnable(8, 1)"},
    };
    for (const Case& c : cases)
    {
        fake.ClearCalls();
        c.Set(*pCache);
        EXPECT_EQ(std::vector<std::string>{c.pExpectedCall}, fake.m_Calls) << c.pWhat;
    }
    // Compares the object and the guard area in one go, so a stray write is found even if no
    // getter would show it.
    EXPECT_TRUE(before == block) << "the cache or the memory behind it changed";

    DWORD filter = 0;
    // The device did take the value, while the getter of the cache answers 0 for a sampler it does
    // not hold.
    pReal->GetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, &filter);
    EXPECT_EQ(2u, filter);
    EXPECT_EQ(0u, pCache->GetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER));
    EXPECT_FALSE(pCache->IsLightEnabled(8));
    EXPECT_EQ(0, pCache->GetEnabledLightCount());
    D3DLIGHT9 light;
    // An index out of range gives D3DERR_INVALIDCALL, which differs from the E_FAIL that a valid
    // but disabled light gives.
    EXPECT_EQ(D3DERR_INVALIDCALL, pCache->GetLight(8, light));

    // Nothing of it was recorded for the pop either.
    fake.ClearCalls();
    // As a consequence a pop does not undo such sets: whoever uses these indices has to put the
    // old values back.
    pCache->PopStates();
    EXPECT_TRUE(fake.m_Calls.empty());

    pCache->~CDeviceStateManager();
    // The cache keeps no entry for light 8, so the test switches it off on the shared device
    // itself.
    pReal->LightEnable(8, FALSE);
}

// Unlike the other states, transforms are not filtered: setting the same matrix twice makes two
// device calls. The cache keeps a copy in a slot per type, and both getters refer to that same
// slot.
TEST_F(DeviceStateTest, TransformsAlwaysReachTheDeviceAndFillTheirSlots)
{
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    m_pCache->SetTransform(D3DTS_WORLD, world);
    m_pCache->SetTransform(D3DTS_WORLD, world);
    EXPECT_EQ(2u, m_pFake->Count("SetTransform"));
    D3DXMATRIX onDevice;
    m_pReal->GetTransform(D3DTS_WORLD, &onDevice);
    EXPECT_TRUE(onDevice == world);
    EXPECT_TRUE(m_pCache->GetTransformSlot(D3DTS_WORLD) == world);
    EXPECT_EQ(&m_pCache->GetTransformSlot(D3DTS_WORLD), &m_pCache->GetTransform(D3DTS_WORLD));

    // Every type without a slot of its own shares one.
    D3DXMATRIX other;
    D3DXMatrixScaling(&other, 2.0f, 2.0f, 2.0f);
    m_pCache->SetTransform(D3DTS_WORLDMATRIX(5), other);
    // Comparing addresses shows the sharing directly. It means that a matrix set for index 5 is
    // also what a read of index 9 returns, so the shared slot holds just the last matrix set for
    // such a type.
    EXPECT_EQ(&m_pCache->GetTransformSlot(D3DTS_WORLDMATRIX(5)), &m_pCache->GetTransformSlot(D3DTS_WORLDMATRIX(9)));
    EXPECT_TRUE(m_pCache->GetTransformSlot(D3DTS_WORLDMATRIX(9)) == other);
    EXPECT_TRUE(m_pCache->GetTransformSlot(D3DTS_WORLD) == world);
    // These types need slots of their own, or a matrix of an unnamed type would overwrite one of
    // them.
    const D3DTRANSFORMSTATETYPE named[] = {D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_WORLD1, D3DTS_WORLD2, D3DTS_WORLD3,
                                           D3DTS_TEXTURE0, D3DTS_TEXTURE7};
    for (D3DTRANSFORMSTATETYPE type : named)
        EXPECT_NE(&m_pCache->GetTransformSlot(type), &m_pCache->GetTransformSlot(D3DTS_WORLDMATRIX(5))) << type;
}

// The bias changes only what is sent to the device. The slot keeps the projection as the caller
// gave it, so a later change of bias starts from the original matrix and does not pile up on the
// last one.
TEST_F(DeviceStateTest, DepthBiasMovesTheNearPlaneOfTheDeviceProjectionOnly)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3.0f, 1.5f, 0.5f, 100.0f);
    m_pCache->SetTransform(D3DTS_PROJECTION, projection);
    D3DXMATRIX onDevice;
    m_pReal->GetTransform(D3DTS_PROJECTION, &onDevice);
    // Compared byte by byte and not with a tolerance, because with a bias of 0 the matrix must not
    // even pick up rounding.
    EXPECT_EQ(0, std::memcmp(&onDevice, &projection, sizeof(D3DMATRIX))) << "bias 0 sends the matrix unchanged";

    m_pFake->ClearCalls();
    // Changing the bias sends the projection again at once, without a new SetTransform by the
    // caller; 3 is the number of D3DTS_PROJECTION.
    m_pCache->SetDepthBias(0.5f);
    EXPECT_EQ(std::vector<std::string>{"SetTransform(3)"}, m_pFake->m_Calls);
    D3DXMATRIX expected;
    // With a near plane of 0.5 and a bias of 0.5 the device must see a near plane of 0.75, the far
    // plane staying at 100. Only two elements depend on it: the depth scale goes from about 1.0050
    // to 1.0076 and the depth offset from about -0.5025 to -0.7557.
    D3DXMatrixPerspectiveFovLH(&expected, D3DX_PI / 3.0f, 1.5f, 0.75f, 100.0f);
    m_pReal->GetTransform(D3DTS_PROJECTION, &onDevice);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(expected(row, column), onDevice(row, column), 1e-4f) << row << column;
    EXPECT_TRUE(m_pCache->GetTransformSlot(D3DTS_PROJECTION) == projection);

    m_pFake->ClearCalls();
    // The same bias again is no change, so the projection is not sent a second time.
    m_pCache->SetDepthBias(0.5f);
    EXPECT_TRUE(m_pFake->m_Calls.empty());
}

// Direct3D reads a clip plane in world space for fixed-function vertices and in clip space when a
// vertex shader is bound. UpdateClipPlane picks the form for the current shader, and in the steps
// below it returns true just when the device goes from the world form to the clip-space form.
TEST_F(DeviceStateTest, ClipPlaneGoesToTheDeviceInTheFormTheVertexProcessingNeeds)
{
    D3DXMATRIX view;
    D3DXMATRIX projection;
    const D3DXVECTOR3 eye(0.0f, 2.0f, -5.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3.0f, 1.0f, 0.5f, 100.0f);
    m_pCache->SetTransform(D3DTS_VIEW, view);
    m_pCache->SetTransform(D3DTS_PROJECTION, projection);
    const D3DXPLANE world(0.0f, 1.0f, 0.0f, -1.0f); // y = 1, the side above positive
    m_pCache->SetClipPlane(world);
    // The world plane reaches the device even while clipping is disabled.
    EXPECT_TRUE(DevicePlane() == world);

    // Disabled: nothing happens at all.
    m_pFake->ClearCalls();
    EXPECT_FALSE(m_pCache->UpdateClipPlane());
    m_pCache->SetClipPlaneForShaders();
    EXPECT_TRUE(m_pFake->m_Calls.empty());

    // Set through the cache, because the cache decides by this state whether the clip plane
    // methods do anything.
    m_pCache->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    EXPECT_TRUE(m_pCache->IsClipPlaneEnabled());
    EXPECT_FALSE(m_pCache->UpdateClipPlane()) << "fixed function keeps the world plane";
    EXPECT_TRUE(DevicePlane() == world);

    // With a vertex shader the device needs the plane in clip space: points on
    // the world plane lie on it, points above stay on its positive side.
    auto clipSide = [&](const D3DXVECTOR3& point) {
        // The lambda captures view and projection by reference and reads the plane from the device
        // at each call, so after the view changes below it tests against the new matrices without
        // being rebuilt.
        D3DXMATRIX viewProjection = view * projection;
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &viewProjection);
        const D3DXPLANE plane = DevicePlane();
        // The plane equation over all four coordinates, before the division by w. Its sign tells
        // the side: 0 lies on the plane, and a positive value is on the side that is kept.
        return plane.a * clip.x + plane.b * clip.y + plane.c * clip.z + plane.d * clip.w;
    };
    BindVertexShader();
    EXPECT_TRUE(m_pCache->UpdateClipPlane()) << "the device held the world plane until now";
    // Both points have y = 1, which gives 1 - 1 = 0 on the world plane. The points tested next,
    // with y = 3 and y = -1, give 2 and -2 there and must keep their signs in clip space.
    EXPECT_NEAR(0.0f, clipSide(D3DXVECTOR3(3.0f, 1.0f, 7.0f)), 1e-4f);
    EXPECT_NEAR(0.0f, clipSide(D3DXVECTOR3(-2.0f, 1.0f, 4.0f)), 1e-4f);
    EXPECT_GT(clipSide(D3DXVECTOR3(0.0f, 3.0f, 2.0f)), 0.1f);
    EXPECT_LT(clipSide(D3DXVECTOR3(0.0f, -1.0f, 2.0f)), -0.1f);
    EXPECT_FALSE(m_pCache->UpdateClipPlane()) << "a second call finds the clip-space plane in place";

    // A new view makes the clip-space plane stale; it is recomputed at the next update.
    const D3DXVECTOR3 eye2(4.0f, 3.0f, -2.0f);
    D3DXMatrixLookAtLH(&view, &eye2, &at, &up);
    m_pCache->SetTransform(D3DTS_VIEW, view);
    // False although the plane is computed anew: the device held the clip-space form before and
    // still does, only for another view. The side tests below prove that the numbers were updated.
    EXPECT_FALSE(m_pCache->UpdateClipPlane());
    EXPECT_NEAR(0.0f, clipSide(D3DXVECTOR3(3.0f, 1.0f, 7.0f)), 1e-4f);
    EXPECT_GT(clipSide(D3DXVECTOR3(0.0f, 3.0f, 2.0f)), 0.1f);

    // The forced forms.
    m_pCache->SetClipPlaneForFixedFunction();
    EXPECT_TRUE(DevicePlane() == world);
    EXPECT_TRUE(m_pCache->UpdateClipPlane());
    m_pCache->SetClipPlaneForFixedFunction();
    // Does the same conversion without a return value; the update after it finds the form already
    // in place.
    m_pCache->SetClipPlaneForShaders();
    EXPECT_NEAR(0.0f, clipSide(D3DXVECTOR3(3.0f, 1.0f, 7.0f)), 1e-4f);
    EXPECT_FALSE(m_pCache->UpdateClipPlane());

    // A new world plane goes to the device as it is and wants the shader form again.
    const D3DXPLANE lower(0.0f, 1.0f, 0.0f, 2.0f);
    // Setting a plane always sends the world form first, even with a shader bound, so an update
    // has to follow before drawing. This plane is y = -2, and the point checked below lies on it:
    // -2 + 2 = 0.
    m_pCache->SetClipPlane(lower);
    EXPECT_TRUE(DevicePlane() == lower);
    EXPECT_TRUE(m_pCache->UpdateClipPlane());
    EXPECT_NEAR(0.0f, clipSide(D3DXVECTOR3(1.0f, -2.0f, 1.0f)), 1e-4f);

    // Without a shader the update puts the world plane back.
    m_pReal->SetVertexShader(nullptr);
    EXPECT_FALSE(m_pCache->UpdateClipPlane());
    EXPECT_TRUE(DevicePlane() == lower);
}

TEST_F(DeviceStateTest, LightsKeepTheirEntriesInStepWithTheDevice)
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse.r = light.Diffuse.g = light.Diffuse.b = 1.0f;
    light.Direction = D3DXVECTOR3(0.0f, -1.0f, 0.0f);

    D3DLIGHT9 out;
    // The result reports whether the light is enabled, not whether the entry could be read: a
    // disabled light gives E_FAIL but still fills the output. Its type is a point light before any
    // SetLight.
    EXPECT_EQ(E_FAIL, m_pCache->GetLight(2, out)) << "disabled";
    EXPECT_EQ(D3DLIGHT_POINT, out.Type) << "the entry is filled anyway";

    EXPECT_EQ(D3D_OK, m_pCache->SetLight(2, light));
    EXPECT_EQ(D3D_OK, m_pCache->LightEnable(2, TRUE));
    EXPECT_EQ(1, m_pCache->GetEnabledLightCount());
    EXPECT_TRUE(m_pCache->IsLightEnabled(2));
    EXPECT_EQ(S_OK, m_pCache->GetLight(2, out));
    EXPECT_EQ(D3DLIGHT_DIRECTIONAL, out.Type);
    BOOL enabled = FALSE;
    // Read from the real device, to show that the enabled state is not just an entry in the cache.
    m_pReal->GetLightEnable(2, &enabled);
    EXPECT_TRUE(enabled);

    m_pFake->ClearCalls();
    EXPECT_EQ(S_OK, m_pCache->LightEnable(2, TRUE));
    // The flag is compared as on or off and not by its number; otherwise 7 would look like a
    // change from TRUE and reach the device or be counted twice.
    EXPECT_EQ(S_OK, m_pCache->LightEnable(2, 7)) << "any non-zero value is the same enabled state";
    EXPECT_TRUE(m_pFake->m_Calls.empty());
    EXPECT_EQ(1, m_pCache->GetEnabledLightCount());

    // A failing device leaves the entries alone and passes its result on.
    m_pFake->Fail("LightEnable", D3DERR_INVALIDCALL);
    m_pFake->Fail("SetLight", D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DERR_INVALIDCALL, m_pCache->LightEnable(2, FALSE));
    EXPECT_EQ(D3DERR_INVALIDCALL, m_pCache->LightEnable(3, TRUE));
    D3DLIGHT9 spot = light;
    spot.Type = D3DLIGHT_SPOT;
    EXPECT_EQ(D3DERR_INVALIDCALL, m_pCache->SetLight(2, spot));
    EXPECT_TRUE(m_pCache->IsLightEnabled(2));
    EXPECT_FALSE(m_pCache->IsLightEnabled(3));
    EXPECT_EQ(1, m_pCache->GetEnabledLightCount());
    m_pCache->GetLight(2, out);
    EXPECT_EQ(D3DLIGHT_DIRECTIONAL, out.Type);

    // Only LightEnable works again. The same call that failed above now goes through, because the
    // cache still holds light 2 as enabled and does not filter the request out.
    m_pFake->Heal("LightEnable");
    EXPECT_EQ(D3D_OK, m_pCache->LightEnable(2, FALSE));
    EXPECT_EQ(0, m_pCache->GetEnabledLightCount());
    EXPECT_EQ(E_FAIL, m_pCache->GetLight(2, out));

    // Any address will do, as the cache only has to hand the same pointer back; nothing is read
    // through it.
    int lightSystem = 0;
    m_pCache->SetLightSystem(&lightSystem);
    EXPECT_EQ(&lightSystem, m_pCache->GetLightSystem());
}

TEST_F(DeviceStateTest, DeviceCapsComeFromTheDeviceAtEveryCall)
{
    D3DCAPS9 real;
    m_pReal->GetDeviceCaps(&real);
    // Without this bit on the real device, the later check that it is gone would prove nothing.
    ASSERT_TRUE(real.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
    EXPECT_TRUE(m_pCache->GetDeviceCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
    // The fake now hides the bit in its answers. A copy of the caps taken once at Initialize would
    // still show it, so the change can be seen only if the cache asks again.
    m_pFake->m_dwDevCaps2Cleared = D3DDEVCAPS2_STREAMOFFSET;
    EXPECT_FALSE(m_pCache->GetDeviceCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
    EXPECT_EQ(real.MaxSimultaneousTextures, m_pCache->GetDeviceCaps()->MaxSimultaneousTextures);

    // A cache without a device still returns a structure that can be read, with zero here, and not
    // a null pointer.
    CDeviceStateManager unbound;
    EXPECT_EQ(0u, unbound.GetDeviceCaps()->MaxSimultaneousTextures);
}

TEST_F(DeviceStateTest, ConsistencyTestFindsNoDifferenceOnTheRealDevice)
{
    // A fixed seed makes each run that draws from std::rand repeat the same sequence, so a failure
    // can be reproduced.
    std::srand(7);
    m_pCache->TestConsistency(40, 1000);
    EXPECT_EQ(std::string::npos, LogSince(m_nLogMark).find("values not equal")) << LogSince(m_nLogMark);
    EXPECT_EQ(0u, m_pCache->GetSaveLevel()) << "the levels it opened are closed again";
    // Guards against a run that passes because it did nothing: without a large number of sets, the
    // absence of logged differences would say little.
    EXPECT_GT(m_pFake->Count("SetRenderState"), 1000u);
    EXPECT_GT(m_pFake->Count("SetTextureStageState"), 1000u);
}

// The opposite of the test above: with a device that rejects changes the comparison must report,
// and each line it writes must have the right form, a known state name and two values that differ.
TEST_F(DeviceStateTest, ConsistencyTestLogsEveryDifferenceWithTheStateNames)
{
    // A device that ignores every change keeps its values behind the cache's back.
    m_pFake->Fail("SetRenderState", D3DERR_INVALIDCALL);
    m_pFake->Fail("SetTextureStageState", D3DERR_INVALIDCALL);
    std::srand(3);
    m_pCache->TestConsistency(2, 50);

    const std::string log = LogSince(m_nLogMark);
    // The groups hold the state name, the cached value and the device value. Values may carry a
    // minus sign, as large DWORDs can be printed as signed numbers.
    const std::regex renderLine(
        "Error: RenderState values not equal\\(State: ([A-Za-z0-9]+); ManagerValue: (-?[0-9]+); "
        "DeviceValue: (-?[0-9]+)\\)");
    const std::regex stageLine(
        "Error: TextureStageState values not equal\\(Stage: ([0-3]); State: ([A-Za-z0-9]+); "
        "ManagerValue: (-?[0-9]+); DeviceValue: (-?[0-9]+)\\)");
    // The names are set between blanks and searched with a blank on both sides, so a part of a
    // name does not count: " Wrap " is not found although "Wrap0" is there. The spellings are not
    // those of the state dump, which writes "MustisampleMask" where this list has
    // "MultiSampleMask".
    const std::string renderNames =
        " ZEnable FillMode ShadeMode ZWriteEnable AlphaTestEnable LastPixel SrcBlend DestBlend CullMode ZFunc "
        "AlphaRef AlphaFunc DitherEnable AlphaBlendEnable FogEnable SpecularEnable FogColor FogTableMode FogStart "
        "FogEnd FogDensity DepthBias RangeFogEnable StencilEnable StencilFail StencilZFail StencilPass StencilFunc "
        "StencilRef StencilMask StencilWriteMask TextureFactor Wrap0 Wrap1 Wrap2 Wrap3 Wrap4 Wrap5 Wrap6 Wrap7 "
        "Clipping Lighting Ambient FogVertexMode ColorVertex LocalViewer NormalizeNormals DiffuseMaterialSource "
        "SpecularMaterialSource AmbientMaterialSource EmissiveMaterialSource VertexBlend ClipPlaneEnable PointSize "
        "PointSizeMin PointSpriteEnable PointScaleEnable PointScaleA PointScaleB PointScaleC MultiSampleAntialias "
        "MultiSampleMask PatchEdgeStyle DebugMonitorToken PointSizeMax IndexedVertexBlendEnable ColorWriteEnable "
        "TweenFactor BlendOp ";
    const std::string stageNames =
        " ColorOp ColorArg1 ColorArg2 AlphaOp AlphaArg1 AlphaArg2 BumpEnvMat00 BumpEnvMat01 BumpEnvMat10 "
        "BumpEnvMat11 TexCoordIndex BumpEnvLScale BumpEnvLOffset TextureTransformFlags ColorArg0 AlphaArg0 ResultArg ";
    std::istringstream lines(log);
    std::string line;
    unsigned renderErrors = 0, stageErrors = 0;
    while (std::getline(lines, line))
    {
        std::smatch match;
        // Cuts off the time and the " - " behind it, so the patterns need to describe only the
        // message.
        const std::string text = line.substr(line.find(" - ") + 3);
        if (std::regex_match(text, match, renderLine))
        {
            ++renderErrors;
            EXPECT_NE(std::string::npos, renderNames.find(" " + match[1].str() + " ")) << line;
            EXPECT_NE(match[2].str(), match[3].str()) << line;
        }
        else if (std::regex_match(text, match, stageLine))
        {
            ++stageErrors;
            EXPECT_NE(std::string::npos, stageNames.find(" " + match[2].str() + " ")) << line;
            EXPECT_NE(match[3].str(), match[4].str()) << line;
        }
        else
            ADD_FAILURE() << "unexpected log line: " << line;
    }
    // An empty log would pass the loop without a single check, so a minimum number of lines of
    // both kinds is required.
    EXPECT_GT(renderErrors, 10u);
    EXPECT_GT(stageErrors, 10u);
}

// Memory counting.

TEST(ResourceSizes, BytesPerPixelByFormat)
{
    // The second number is 0 for formats that the function does not count, even where a pixel has
    // a size, as with D3DFMT_D16 or D3DFMT_L8. DXT formats give 0 here as well, but the texture
    // size function counts them separately.
    const std::pair<D3DFORMAT, unsigned> cases[] = {
        {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_D24S8, 4}, {D3DFMT_D24X8, 4},  {D3DFMT_G16R16F, 4},
        {D3DFMT_R5G6B5, 2},   {D3DFMT_A1R5G5B5, 2}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_R16F, 2}, {D3DFMT_A8, 0},
        {D3DFMT_D16, 0},      {D3DFMT_L8, 0},       {D3DFMT_R8G8B8, 0}, {D3DFMT_A16B16G16R16F, 0},
        {D3DFMT_R32F, 0},     {D3DFMT_DXT1, 0},     {D3DFMT_X1R5G5B5, 0}, {D3DFMT_UNKNOWN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, BytesPerPixel(c.first)) << c.first;
}

TEST(ResourceSizes, TexturesCountEveryLevelByFormat)
{
    // The device is used without a reset, since creating and measuring resources does not depend
    // on its render states.
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_TRUE(pDevice);
    struct Case
    {
        D3DFORMAT Format;
        UINT nWidth, nHeight, nLevels;
        unsigned nExpected;
    };
    // A level count of 0 asks for the full chain: 16 x 8 has 128, 32, 8, 2 and 1 pixels, which
    // makes 171 x 4 = 684 bytes. Two levels of 4 x 4 at 2 bytes give (16 + 4) x 2 = 40. One 4 x 4
    // block takes 8 bytes in DXT1 and 16 in DXT3 and DXT5.
    const Case cases[] = {
        {D3DFMT_DXT1, 4, 4, 1, 8},
        {D3DFMT_DXT1, 8, 8, 0, 40}, // 32 + 8 + 0 for 2 x 2 + 0 for 1 x 1
        {D3DFMT_DXT3, 4, 4, 1, 16},
        {D3DFMT_DXT5, 8, 8, 1, 64},
        {D3DFMT_A8R8G8B8, 16, 8, 0, (128 + 32 + 8 + 2 + 1) * 4},
        {D3DFMT_X8R8G8B8, 4, 4, 1, 64},
        {D3DFMT_R5G6B5, 8, 8, 1, 128},
        {D3DFMT_A1R5G5B5, 4, 2, 1, 16},
        {D3DFMT_A4R4G4B4, 4, 4, 2, 40},
        {D3DFMT_G16R16F, 4, 4, 1, 64},
        {D3DFMT_R16F, 4, 4, 1, 32},
        {D3DFMT_A8, 8, 8, 1, 0},
        {D3DFMT_L8, 8, 8, 1, 0},
    };
    for (const Case& c : cases)
    {
        IDirect3DTexture9* pTexture = nullptr;
        ASSERT_EQ(D3D_OK, pDevice->CreateTexture(c.nWidth, c.nHeight, c.nLevels, 0, c.Format, D3DPOOL_MANAGED,
                                                 &pTexture, nullptr))
            << c.Format;
        EXPECT_EQ(c.nExpected, GetTextureMemorySize(pTexture)) << c.Format << " " << c.nWidth << "x" << c.nHeight;
        pTexture->Release();
    }

    IDirect3DCubeTexture9* pCube = nullptr;
    ASSERT_EQ(D3D_OK, pDevice->CreateCubeTexture(4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr));
    // Six faces with the full chain of 16, 4 and 1 pixels at 4 bytes each, which is 504.
    EXPECT_EQ(6u * (16 + 4 + 1) * 4, GetCubeTextureMemorySize(pCube));
    pCube->Release();

    IDirect3DSurface9* pSurface = nullptr;
    ASSERT_EQ(D3D_OK, pDevice->CreateOffscreenPlainSurface(16, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pSurface,
                                                           nullptr));
    EXPECT_EQ(256u, GetSurfaceMemorySize(pSurface));
    pSurface->Release();

    // A missing resource counts as 0 bytes, so the size functions can be called on a null pointer.
    EXPECT_EQ(0u, GetTextureMemorySize(nullptr));
    EXPECT_EQ(0u, GetCubeTextureMemorySize(nullptr));
    EXPECT_EQ(0u, GetSurfaceMemorySize(nullptr));
}

namespace
{
// Wine maps drive Z: to the root of the host file system, so an absolute host path becomes a valid
// Windows path by this prefix.
const std::string IMAGE_PATH = std::string("Z:") + TEST_DATA_DIR + "/Image16x8.bmp";

// A DDS cube of six 4 x 4 A8R8G8B8 faces, one level each.
std::string CubeDds()
{
    // 32 DWORDs are 128 bytes: the four-byte mark and the 124-byte header behind it. Fields that
    // are not set stay 0, among them the mip count at index 7, so the file offers just the top
    // level of each face.
    DWORD header[32] = {};
    header[0] = 0x20534444; // "DDS "
    header[1] = 124;
    header[2] = 0x1 | 0x2 | 0x4 | 0x1000; // caps, height, width, pixel format
    header[3] = 4;
    header[4] = 4;
    header[19] = 32;
    header[20] = 0x41; // RGB with alpha
    header[22] = 32;
    header[23] = 0x00FF0000;
    header[24] = 0x0000FF00;
    header[25] = 0x000000FF;
    header[26] = 0xFF000000;
    header[27] = 0x1000 | 0x8; // texture, complex
    header[28] = 0x200 | 0xFC00; // cube map with all faces
    std::string dds(reinterpret_cast<const char*>(header), sizeof(header));
    // Six faces of 4 x 4 pixels at 4 bytes, 384 in all. The loader needs this exact amount behind
    // the header; the pixel values themselves are not checked.
    dds.append(6 * 4 * 4 * 4, '\x7F');
    return dds;
}

// A snapshot of the cache's byte counters. Read fills it by position, so the order of the fields
// must match the order of the getters there.
struct Counters
{
    int nTotal, nVertex, nIndex, nLoaded, nCreated;
};

Counters Read(const CDeviceStateManager& cache)
{
    return {cache.GetUsedMemory(), cache.GetVertexBufferMemory(), cache.GetIndexBufferMemory(),
            cache.GetLoadedTextureMemory(), cache.GetCreatedTextureMemory()};
}

// Releases what a wrapper made when the test ends.
class ResourceList
{
public:
    // Releases only what Collect has moved into m_Resources. Entries may be null, when a creation
    // call succeeded without delivering anything.
    ~ResourceList()
    {
        for (IUnknown* pResource : m_Resources)
            if (pResource)
                pResource->Release();
    }
    template <class T>
    T** Add()
    {
        // The slot is handed out as an output pointer and filled later by the creation call, so
        // its address must not move. A std::list guarantees that when more slots are added, while
        // a vector could reallocate.
        m_Slots.push_back(nullptr);
        return reinterpret_cast<T**>(&m_Slots.back());
    }
    // Has to run after the creation call and before the list is destroyed, since a slot that was
    // not collected is never released. Clearing the slots keeps a second call from taking over,
    // and later releasing, the same resource twice.
    void Collect()
    {
        for (void* pSlot : m_Slots)
            m_Resources.push_back(static_cast<IUnknown*>(pSlot));
        m_Slots.clear();
    }

private:
    std::list<void*> m_Slots;
    std::vector<IUnknown*> m_Resources;
};
}

TEST(ResourceCounters, EachWrapperCountsItsResourceInItsKindAndTheTotal)
{
    ASSERT_TRUE(CTestDevice::Reset());
    CFakeDevice fake(CTestDevice::Get());
    CDeviceStateManager cache;
    cache.Initialize(&fake);
    const std::string image = ReadTestFile(IMAGE_PATH);
    ASSERT_FALSE(image.empty()) << IMAGE_PATH;
    const std::string cube = CubeDds();
    // Declared after the fake and the cache, so it is destroyed first and the resources are
    // released while both still exist.
    ResourceList made;

    enum EKind { VERTEX, INDEX, LOADED, CREATED };
    struct Case
    {
        const char* pWhat;
        // Run only in the loop below. The lambdas capture the cache and the list by reference, so
        // each slot is added just when its case is created.
        std::function<HRESULT()> Create;
        EKind Kind;
        int nBytes;
    };
    const int imageChain = (128 + 32 + 8 + 2 + 1) * 4; // 16 x 8 with all levels, 32 bits
    // The texture calls with arguments make a single level, 16 x 8 x 4 = 512 bytes, and the plain
    // ones the whole chain of 684. The environment cube is 6 x 256 x 256 x 4 = 1572864 bytes. A
    // D16 surface counts 0, because its format has no size in BytesPerPixel.
    const Case cases[] = {
        {"vertex buffer",
         [&] {
             return cache.CreateVertexBuffer(1000, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED,
                                             made.Add<IDirect3DVertexBuffer9>());
         },
         VERTEX, 1000},
        {"index buffer",
         [&] {
             return cache.CreateIndexBuffer(600, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, made.Add<IDirect3DIndexBuffer9>());
         },
         INDEX, 600},
        {"render target",
         [&] { return cache.CreateRenderTargetTexture(32, 16, D3DFMT_A8R8G8B8, made.Add<IDirect3DTexture9>()); },
         CREATED, 32 * 16 * 4},
        {"render target through D3DX",
         [&] { return cache.CreateRenderTargetTextureD3DX(32, 16, D3DFMT_X8R8G8B8, made.Add<IDirect3DTexture9>()); },
         CREATED, 32 * 16 * 4},
        {"environment cube", [&] { return cache.CreateEnvironmentCubeTexture(); }, CREATED, 1572864},
        {"cube through D3DX",
         [&] { return cache.CreateCubeTexture(8, D3DFMT_A8R8G8B8, made.Add<IDirect3DCubeTexture9>()); }, CREATED,
         6 * 8 * 8 * 4},
        {"cube with all levels",
         [&] {
             return cache.CreateCubeTexture(8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                            made.Add<IDirect3DCubeTexture9>(), nullptr);
         },
         CREATED, 6 * (64 + 16 + 4 + 1) * 4},
        {"depth surface D24S8",
         [&] { return cache.CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, made.Add<IDirect3DSurface9>()); },
         CREATED, 1024},
        {"depth surface D16",
         [&] { return cache.CreateDepthStencilSurface(16, 16, D3DFMT_D16, made.Add<IDirect3DSurface9>()); }, CREATED,
         0},
        {"texture from memory with arguments",
         [&] {
             return cache.CreateTextureFromFileInMemoryEx(image.data(), UINT(image.size()), D3DX_DEFAULT,
                                                          D3DX_DEFAULT, 1, D3DFMT_A8R8G8B8, D3DX_DEFAULT,
                                                          D3DX_DEFAULT, nullptr, made.Add<IDirect3DTexture9>());
         },
         LOADED, 16 * 8 * 4},
        {"texture from memory",
         [&] {
             return cache.CreateTextureFromFileInMemory(image.data(), UINT(image.size()),
                                                        made.Add<IDirect3DTexture9>());
         },
         LOADED, imageChain},
        {"texture from file with arguments",
         [&] { return cache.CreateTextureFromFileEx(IMAGE_PATH.c_str(), nullptr, made.Add<IDirect3DTexture9>()); },
         LOADED, 16 * 8 * 4},
        {"texture from file",
         [&] { return cache.CreateTextureFromFile(IMAGE_PATH.c_str(), made.Add<IDirect3DTexture9>()); }, LOADED,
         imageChain},
        {"texture from resource with arguments",
         [&] { return cache.CreateTextureFromResourceEx("TESTIMAGE", nullptr, made.Add<IDirect3DTexture9>()); },
         LOADED, 16 * 8 * 4},
        {"texture from resource",
         [&] {
             return cache.CreateTextureFromResource(GetModuleHandleA(nullptr), "TESTIMAGE",
                                                    made.Add<IDirect3DTexture9>());
         },
         LOADED, imageChain},
        {"cube from memory",
         [&] {
             return cache.CreateCubeTextureFromFileInMemory(cube.data(), UINT(cube.size()),
                                                            made.Add<IDirect3DCubeTexture9>());
         },
         LOADED, 6 * (16 + 4 + 1) * 4}, // D3DX adds the mip levels the file lacks
    };
    for (const Case& c : cases)
    {
        // The counters add up over the cases, so each case is judged by the difference it makes
        // and not by the absolute numbers.
        const Counters before = Read(cache);
        ASSERT_EQ(D3D_OK, c.Create()) << c.pWhat;
        // Takes over the new resource right away, so that it is released at the end even if a
        // later case stops the test.
        made.Collect();
        const Counters after = Read(cache);
        EXPECT_EQ(before.nTotal + c.nBytes, after.nTotal) << c.pWhat;
        // Adding 0 for the other kinds turns these four lines into a check that exactly one kind
        // grew, next to the total.
        EXPECT_EQ(before.nVertex + (c.Kind == VERTEX ? c.nBytes : 0), after.nVertex) << c.pWhat;
        EXPECT_EQ(before.nIndex + (c.Kind == INDEX ? c.nBytes : 0), after.nIndex) << c.pWhat;
        EXPECT_EQ(before.nLoaded + (c.Kind == LOADED ? c.nBytes : 0), after.nLoaded) << c.pWhat;
        EXPECT_EQ(before.nCreated + (c.Kind == CREATED ? c.nBytes : 0), after.nCreated) << c.pWhat;
    }
    ASSERT_NE(nullptr, CDeviceStateManager::GetEnvironmentCubeTexture());
    D3DSURFACE_DESC face;
    // The wrapper has no output argument, so the cube is reached through the static getter. Its
    // size of 256 is what the expected byte count above was worked out from.
    CDeviceStateManager::GetEnvironmentCubeTexture()->GetLevelDesc(0, &face);
    EXPECT_EQ(256u, face.Width);
    EXPECT_EQ(D3DFMT_X8R8G8B8, face.Format);
    EXPECT_EQ(D3DPOOL_MANAGED, face.Pool);

    // The fixed arguments reached the device.
    EXPECT_EQ("CreateTexture(32, 16, 1, 0x1, 21, 0)", fake.CallsOf("CreateTexture").front());
    // The first recorded call belongs to the environment cube, as the earliest cube case in the
    // table. The numbers are edge, levels, usage, format and pool: 22 is D3DFMT_X8R8G8B8 and 1 is
    // the managed pool.
    EXPECT_EQ("CreateCubeTexture(256, 1, 0x0, 22, 1)", fake.CallsOf("CreateCubeTexture").front());
    EXPECT_EQ("CreateDepthStencilSurface(16, 16, 75, 0, 0, 1)", fake.CallsOf("CreateDepthStencilSurface").front());
    EXPECT_EQ("CreateVertexBuffer(1000, 0x8, 0x2, 1)", fake.CallsOf("CreateVertexBuffer").front());

    // The managers give buffer bytes back; nothing else is ever subtracted.
    const Counters before = Read(cache);
    // These take a byte count and no buffer, so nothing is released here; the caller must pass the
    // right size. 400 and 100 come off their own kinds, and together 500 off the total.
    cache.ReleaseVertexBufferMemory(400);
    cache.ReleaseIndexBufferMemory(100);
    const Counters after = Read(cache);
    EXPECT_EQ(before.nTotal - 500, after.nTotal);
    EXPECT_EQ(before.nVertex - 400, after.nVertex);
    EXPECT_EQ(before.nIndex - 100, after.nIndex);
    EXPECT_EQ(before.nLoaded, after.nLoaded);
    EXPECT_EQ(before.nCreated, after.nCreated);
}

TEST(ResourceCounters, FailedOrEmptyCreationCountsNothing)
{
    CFakeDevice fake(CTestDevice::Get());
    CDeviceStateManager cache;
    cache.Initialize(&fake);
    IDirect3DVertexBuffer9* pBuffer = nullptr;
    IDirect3DTexture9* pTexture = nullptr;
    IDirect3DSurface9* pSurface = nullptr;

    // These calls fail for different reasons: a buffer of length 0, data that is no image, a path
    // that does not exist and an unknown resource name.
    EXPECT_TRUE(FAILED(cache.CreateVertexBuffer(0, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &pBuffer)));
    const char garbage[] = "not an image";
    EXPECT_TRUE(FAILED(cache.CreateTextureFromFileInMemory(garbage, sizeof(garbage), &pTexture)));
    EXPECT_TRUE(FAILED(cache.CreateTextureFromFile("Z:\\no such folder\\none.bmp", &pTexture)));
    EXPECT_TRUE(FAILED(cache.CreateTextureFromResourceEx("NO SUCH RESOURCE", nullptr, &pTexture)));

    // Here the device itself fails. The wrapper must pass the exact error on and leave the output
    // pointer null.
    fake.Fail("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DIndexBuffer9* pIndices = nullptr;
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, cache.CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices));
    EXPECT_EQ(nullptr, pIndices);

    // The fake now reports success for these calls without making a resource. The result alone is
    // therefore not enough for the wrappers: the 64 bytes asked for below may be counted only if a
    // buffer really came back.
    fake.m_EmptySuccesses = {"CreateVertexBuffer", "CreateTexture", "CreateDepthStencilSurface"};
    EXPECT_EQ(D3D_OK, cache.CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &pBuffer));
    EXPECT_EQ(D3D_OK, cache.CreateRenderTargetTexture(8, 8, D3DFMT_A8R8G8B8, &pTexture));
    EXPECT_EQ(D3D_OK, cache.CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, &pSurface));

    const Counters counters = Read(cache);
    // Absolute zeros are right here, because this cache is new and none of the calls above made
    // anything.
    EXPECT_EQ(0, counters.nTotal);
    EXPECT_EQ(0, counters.nVertex);
    EXPECT_EQ(0, counters.nIndex);
    EXPECT_EQ(0, counters.nLoaded);
    EXPECT_EQ(0, counters.nCreated);

    // Without a device the wrappers must return an error and not call through a null pointer.
    CDeviceStateManager unbound;
    EXPECT_EQ(D3DERR_INVALIDCALL, unbound.CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &pBuffer));
    EXPECT_EQ(D3DERR_INVALIDCALL, unbound.CreateEnvironmentCubeTexture());
}
