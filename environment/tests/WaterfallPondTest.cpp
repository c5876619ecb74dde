// The water surface: its tuning, the values it sends to the effect, the effect's failure and
// restore after a device loss, and the depth pass read back texel by texel.
#include <Engine/Environment/WaterfallPond.h>

#include <Engine/Graphics/EffectManager.h>
#include <Engine/Utils/Timer.h>

#include "DebugClockEnvironment.h"
#include "WaterFixture.h"

#include <gtest/gtest.h>

using namespace WaterFixture;

namespace
{
// The initialiser of this namespace-scope constant runs before main, so the clock environment is
// registered before the tests start. GoogleTest takes ownership of the object, so nothing here may
// delete it.
const ::testing::Environment* const s_pClock = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// Changes a tuning variable the way a live edit would: value first, handlers second. The variable
// must already exist, so tests call this after Init has created it.
void Edit(TuningControl& tuning, const std::string& name, float value)
{
    *tuning.GetValue(name) = value;
    // Notification comes after the write, so a handler that reads the variable sees the new value.
    tuning.NotifyHandlersOf(name);
}

// A camera at the eye looking at the point, 90 degrees wide, square.
std::unique_ptr<Camera> MakeCamera(const Vector3& eye, const Vector3& at, const Vector3& up)
{
    std::unique_ptr<Camera> pCamera(new Camera("Test"));
    // The camera is placed by its world matrix, not by a view matrix.
    const Matrix world = CameraWorldMatrix(eye, at, up);
    pCamera->SetWorldMatrix(D3DXMATRIX(world.data()));
    // The angle is pi/2 radians. With a square aspect the view reaches as far sideways as it does
    // ahead: from 100 units up, it covers 100 units to each side of the middle.
    pCamera->SetFOV(1.5707963f);
    pCamera->SetAspectRatio(1.0f);
    pCamera->SetNearPlane(1.0f);
    pCamera->SetFarPlane(500.0f);
    // Comes after the angle, aspect and plane settings so that the projection is built from them.
    pCamera->UpdateProjection();
    return pCamera;
}

// The value of a parameter of our reader's effect, by semantic.
const float* ParameterValues(CWaterfallPond& pond, const char* semantic)
{
    // The cast gives null both when the pond has no effect and when the effect is of another
    // class, so one check covers both.
    CAssemblyEffect* pEffect = dynamic_cast<CAssemblyEffect*>(pond.GetEffect());
    if (!pEffect)
        return nullptr;
    // A null parent handle makes the lookup search the top-level parameters.
    const CAssemblyEffect::Parameter* pParameter =
        pEffect->FindParameter(pEffect->GetParameterBySemantic(nullptr, semantic));
    // The values belong to the effect, which the pond drops on a device loss. Fetch the pointer
    // again after a rebuild instead of keeping it.
    return pParameter ? pParameter->values : nullptr;
}

// Returns the pointer without adding a reference, so the caller compares it and must not release
// it.
IDirect3DBaseTexture9* ParameterTexture(CWaterfallPond& pond, const char* semantic)
{
    CAssemblyEffect* pEffect = dynamic_cast<CAssemblyEffect*>(pond.GetEffect());
    const CAssemblyEffect::Parameter* pParameter =
        pEffect ? pEffect->FindParameter(pEffect->GetParameterBySemantic(nullptr, semantic)) : nullptr;
    return pParameter ? pParameter->pTexture : nullptr;
}

// The red channel of the R16F depth texture at a texel.
float DepthTexel(CWaterfallPond& pond, UINT x, UINT y)
{
    IDirect3DTexture9* pTexture = pond.GetDepthTarget().GetTexture();
    IDirect3DSurface9* pLevel = nullptr;
    IDirect3DSurface9* pCopy = nullptr;
    // Stays -1 if a step below fails. The depths expected by the tests lie between 0 and 1, so a
    // failed read cannot pass for a result.
    float value = -1;
    D3DSURFACE_DESC desc;
    // The render target is copied into a system-memory surface, which the CPU can lock.
    // GetRenderTargetData needs both surfaces to have the same size and format, hence the
    // description is read first. The chain stops at the first failure, leaving later pointers
    // null.
    if (pTexture && SUCCEEDED(pTexture->GetSurfaceLevel(0, &pLevel)) && SUCCEEDED(pLevel->GetDesc(&desc)) &&
        SUCCEEDED(Device()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                        &pCopy, nullptr)) &&
        SUCCEEDED(Device()->GetRenderTargetData(pLevel, pCopy)))
    {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            // Pitch counts bytes and may exceed the width times two bytes per texel, so the row is
            // found in bytes before the cast, and x then counts in half floats. Neither x nor y is
            // checked against the size.
            const D3DXFLOAT16* pRow =
                reinterpret_cast<const D3DXFLOAT16*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
            D3DXFloat16To32Array(&value, pRow + x, 1);
            pCopy->UnlockRect();
        }
    }
    // The copy and the level each hold a reference taken here. The texture itself was merely
    // borrowed from the pond and is not released.
    if (pCopy)
        pCopy->Release();
    if (pLevel)
        pLevel->Release();
    return value;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own harbour and bump
// texture.
class WaterfallPondTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs.
        ASSERT_NE(nullptr, Device());
        ASSERT_TRUE(m_Harbour.IsLoaded());
        m_pBump = MakeBumpTexture();
    }
    void TearDown() override
    {
        // The pointer is still null when SetUp stopped before making the texture.
        if (m_pBump)
            m_pBump->Release();
    }
    // One frame of the surface drawn with the camera.
    void DrawFrame(CWaterfallPond& pond, Camera* pCamera)
    {
        // Lives until the function returns, so the pond renders while the picture exists. The
        // colour is opaque black.
        CFramePicture picture(0xFF000000);
        // The application turns fog off before the water is drawn.
        CDeviceStateManager::Instance().SetRenderState(D3DRS_FOGENABLE, FALSE);
        pond.SetCamera(pCamera);
        // Rendering also builds a missing effect, which is why tests look at GetEffect after a
        // first frame.
        pond.Render();
    }

    CHarbour m_Harbour;
    IDirect3DTexture9* m_pBump = nullptr;
};
}    // namespace

// The first case has no shipped values, so Init's own defaults must appear. The other two load the
// same tuning and differ in quality: at 0 the attenuation maximum is the shipped 58000, at 1 it is
// 100000.
TEST_F(WaterfallPondTest, TuningCreatesMissingVariablesWithItsDefaults)
{
    struct Case
    {
        bool shipped;
        int32_t quality;
        float fresnel;
        float attenuationMax;
        float fogDensity;
    } cases[] = {
        {false, 0, 3.0f, 100000.0f, 0.00001f},
        {true, 0, 12.0f, 58000.0f, 0.00004f},
        {true, 1, 12.0f, 100000.0f, 0.00004f},
    };
    for (const Case& c : cases)
    {
        // Each case needs a fresh tuning, because Init adds variables that would otherwise still
        // be there for the next case. It is declared before the pond and so is destroyed after it.
        TuningControl tuning;
        if (c.shipped)
            ASSERT_TRUE(LoadShippedTuning(tuning));
        CWaterfallPond pond;
        // Quality is set before Init, which settles the attenuation maximum.
        pond.SetQuality(c.quality);
        pond.Init("Water", &tuning, true);
        EXPECT_FLOAT_EQ(c.fresnel, pond.GetFresnelPow());
        // The pond and the tuning must agree, whether the number was loaded or created.
        EXPECT_FLOAT_EQ(c.fresnel, *tuning.GetValue("Water.Reflection.FresnelPow"));
        EXPECT_FLOAT_EQ(c.attenuationMax, pond.GetBumpAttenuationMax());
        EXPECT_FLOAT_EQ(c.fogDensity, pond.GetFogDensity());
        EXPECT_TRUE(tuning.Exists("Water.Bump.TexCoord.Correction_X"));
        EXPECT_TRUE(tuning.Exists("Water.Refraction.Attenuation"));
    }
}

TEST_F(WaterfallPondTest, GroupsFollowTheFlags)
{
    {
        // Without the fog group the fog density is neither created nor read.
        TuningControl tuning;
        CWaterfallPond pond;
        pond.Init("Water", &tuning, false);
        EXPECT_FALSE(tuning.Exists("Fog.WaterDensity"));
        EXPECT_EQ(0.0f, pond.GetFogDensity());
    }
    {
        // The simple diffuse surface has no refraction, reflection or projection handlers.
        TuningControl tuning;
        CWaterfallPond pond;
        // The flag must be set before Init, which decides by it which groups to create.
        pond.SetSimpleDiffuse(true);
        pond.Init("Water", &tuning, true);
        EXPECT_FALSE(tuning.Exists("Water.Reflection.Intensity"));
        *tuning.GetVariable("Water.Reflection.Intensity", 0) = 0.7f;
        // Init left this variable out, so the test created it by hand. With no handler attached,
        // the notification changes nothing and the intensity stays 0 instead of 0.7.
        tuning.NotifyHandlersOf("Water.Reflection.Intensity");
        EXPECT_EQ(0.0f, pond.GetReflectIntensity());
    }
    {
        // Editing the clip-plane shift moves the depth pass's plane at once.
        TuningControl tuning;
        CWaterfallPond pond;
        pond.SetWaterObject(m_Harbour.Get("Ocean01"));
        pond.Init("Water", &tuning, true);
        EXPECT_FLOAT_EQ(0.0f, pond.GetClipPlane().d);
        Edit(tuning, "Water.ClipPlaneShift", 2.0f);
        // With c = -1 and the water at height 0, a point at height z is kept while -z + d >= 0. A
        // shift of 2 therefore keeps everything up to 2 above the water.
        EXPECT_FLOAT_EQ(-1.0f, pond.GetClipPlane().c);
        EXPECT_FLOAT_EQ(2.0f, pond.GetClipPlane().d);
    }
}

TEST_F(WaterfallPondTest, TheEffectGetsEveryStoredValueAndLaterEdits)
{
    TuningControl tuning;
    ASSERT_TRUE(LoadShippedTuning(tuning));
    CWaterfallPond pond;
    pond.SetWaterObject(m_Harbour.Get("Ocean01"));
    pond.SetBumpTexture(m_pBump, 0);
    // The size has to be known before CreateDepthTexture makes the target.
    pond.SetDepthTextureSize(64, 64);
    ASSERT_EQ(S_OK, pond.CreateDepthTexture());
    pond.Init("Water", &tuning, true);
    // This frame builds the effect and sends the stored values. The setters that follow can then
    // write straight into it, with no further frame drawn before the checks.
    DrawFrame(pond, m_Harbour.GetCamera());
    ASSERT_NE(nullptr, pond.GetEffect()) << pond.GetErrorText();
    // What the owner sets every frame reaches the effect at once.
    pond.SetProjectionScale(0.8f, 0.6f, 1, 1);
    pond.SetProjectionShift(0.1f, 0.2f);
    pond.SetFogColor(0.5f, 0.25f, 1.0f);
    EXPECT_TRUE(pond.GetErrorText().empty());

    // Some values change on the way to the effect. The projection scale is halved in x and y (0.8
    // to 0.4, 0.6 to 0.3), the shift's y changes sign (0.2 to -0.2), the fog colour gains an alpha
    // of 1, and the density is sent squared. The count says how many of the four floats are
    // compared.
    struct Case
    {
        const char* semantic;
        float values[4];
        int count;
    } cases[] = {
        {"ProjectionScale", {0.4f, 0.3f, 1, 1}, 4},
        {"ProjectionShift", {0.1f, -0.2f, 0, 0}, 4},
        {"FogColor", {0.5f, 0.25f, 1.0f, 1}, 4},
        {"FogDensity2", {0.00004f * 0.00004f}, 1},
        {"FresnelPow", {12}, 1},
        {"RefractFogColor", {0.07f, 0.14f, 0.12f, 1}, 4},
        {"RefractAttenuation", {6.099995f}, 1},
        {"BumpTexCoordTile", {0.35f}, 1},
        {"ReflectIntensityPixel", {0.15f}, 1},
        {"PlanarVsCubemapFactor", {2}, 1},
    };
    for (const Case& c : cases)
    {
        const float* pValues = ParameterValues(pond, c.semantic);
        ASSERT_NE(nullptr, pValues) << c.semantic;
        for (int i = 0; i < c.count; ++i)
            EXPECT_FLOAT_EQ(c.values[i], pValues[i]) << c.semantic << "[" << i << "]";
    }
    // Compares pointers: the effect must hold these very textures, not copies.
    EXPECT_EQ(m_pBump, ParameterTexture(pond, "TextureBump"));
    EXPECT_EQ(pond.GetDepthTarget().GetTexture(), ParameterTexture(pond, "TextureDepth"));
    // The surface is drawn with the plain view and projection.
    D3DXMATRIX viewProjection;
    // Row-vector order, view first and then projection. No world matrix of the water object enters
    // the expected product, despite the parameter's semantic.
    D3DXMatrixMultiply(&viewProjection, &m_Harbour.GetCamera()->GetViewMatrix(),
                       &m_Harbour.GetCamera()->GetProjectionMatrix());
    const float* pMatrix = ParameterValues(pond, "MatrixWorldViewProjection");
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(static_cast<const float*>(viewProjection)[i], pMatrix[i]);
    const D3DXVECTOR3 eye = *m_Harbour.GetCamera()->GetPosition();
    EXPECT_FLOAT_EQ(eye.y, ParameterValues(pond, "EyePosition")[1]);

    // An edit reaches the effect at once.
    Edit(tuning, "Water.Refraction.Intensity", 0.5f);
    // No frame is drawn between the edit and this read, so the value must have come through the
    // handler.
    EXPECT_FLOAT_EQ(0.5f, ParameterValues(pond, "RefractIntensityPixel")[0]);
}

TEST_F(WaterfallPondTest, BumpLayersMoveBySpeedTimesTheClock)
{
    TuningControl tuning;
    CWaterfallPond pond;
    pond.SetWaterObject(m_Harbour.Get("Ocean01"));
    pond.Init("Water", &tuning, true);
    Edit(tuning, "Water.Bump.TexCoord.Displ_X", 0.01f);
    Edit(tuning, "Water.Bump.TexCoord.Displ_Y", -0.01f);
    DrawFrame(pond, m_Harbour.GetCamera());
    // The first frame may already have moved the layer, so the test measures the difference from
    // here.
    const D3DXVECTOR2 start = pond.GetBumpOffset(0);
    // Two frames of half a second (the debug clock's step).
    GetGlobalTimer()->SetSpeed(0.5f);
    for (int frame = 0; frame < 2; ++frame)
        DrawFrame(pond, m_Harbour.GetCamera());
    // The timer is global, so the half-second step would otherwise carry over into later tests.
    GetGlobalTimer()->SetSpeed(0.01f);
    // Two frames of 0.5 s make 1 s, and 1 s at speed 0.01 moves the layer by 0.01. The y speed has
    // the opposite sign, so swapped axes would show.
    EXPECT_NEAR(0.01f, pond.GetBumpOffset(0).x - start.x, 1e-6f);
    EXPECT_NEAR(-0.01f, pond.GetBumpOffset(0).y - start.y, 1e-6f);
    // The pond counts layers from 0 and the effect's semantics from 1.
    EXPECT_FLOAT_EQ(pond.GetBumpOffset(0).x, ParameterValues(pond, "BumpTexCoordDispl1")[0]);
}

TEST_F(WaterfallPondTest, ADeviceLossMakesTheNextFrameBuildAndSendAgain)
{
    TuningControl tuning;
    ASSERT_TRUE(LoadShippedTuning(tuning));
    CWaterfallPond pond;
    pond.SetWaterObject(m_Harbour.Get("Ocean01"));
    pond.Init("Water", &tuning, true);
    DrawFrame(pond, m_Harbour.GetCamera());
    ASSERT_NE(nullptr, pond.GetEffect());
    pond.OnLostDevice();
    // The effect is gone at once, while the rebuilding waits for the next frame.
    EXPECT_EQ(nullptr, pond.GetEffect());
    EXPECT_TRUE(pond.NeedsRestore());
    // A value changed behind the tuning's back: the restore hands every setter its variable again.
    pond.SetFresnelPow(5);
    DrawFrame(pond, m_Harbour.GetCamera());
    ASSERT_NE(nullptr, pond.GetEffect());
    EXPECT_FALSE(pond.NeedsRestore());
    // The 5 was written to the pond alone and the tuning still holds 12, so seeing 12 shows that
    // the restore read the tuning again.
    EXPECT_FLOAT_EQ(12.0f, pond.GetFresnelPow());
    EXPECT_FLOAT_EQ(12.0f, ParameterValues(pond, "FresnelPow")[0]);
    // The restore's second Init registered no second handler: one edit, one value, still live.
    Edit(tuning, "Water.Reflection.FresnelPow", 7.0f);
    EXPECT_FLOAT_EQ(7.0f, ParameterValues(pond, "FresnelPow")[0]);
}

TEST_F(WaterfallPondTest, AnEffectThatDoesNotBuildIsLoggedAndNothingIsDrawn)
{
    // The source is a single line, which is why the expected message reports position (1).
    m_Harbour.GetStorage().m_Files["broken.fx"] = "technique main { pass p0 { Nonsense = 1; } }";
    CWaterfallPond pond;
    pond.SetEffectFileName("broken.fx");
    pond.SetWaterObject(m_Harbour.Get("Ocean01"));
    // Created before the frame, because the build and its message happen while drawing.
    CLogWatch log;
    DrawFrame(pond, m_Harbour.GetCamera());
    EXPECT_EQ(nullptr, pond.GetEffect());
    // A failed build leaves no restore pending. That is why OnLostDevice is called below to make
    // the next frame try the other file name.
    EXPECT_FALSE(pond.NeedsRestore());
    EXPECT_TRUE(log.Has("FAILED to compile effect broken.fx (E_FAIL): (1): unknown state 'Nonsense'")) << log.Text();
    EXPECT_NE(std::string::npos, pond.GetErrorText().find("unknown state"));
    // A missing file: the same message, nothing else happens.
    pond.SetEffectFileName("missing.fx");
    pond.OnLostDevice();
    DrawFrame(pond, m_Harbour.GetCamera());
    EXPECT_TRUE(log.Has("FAILED to compile effect missing.fx (E_FAIL): cannot read the effect file")) << log.Text();
}

TEST_F(WaterfallPondTest, TheDepthPassWritesHowFarTheRayRunsUnderTheWater)
{
    TuningControl tuning;
    // The view runs along z, so the up vector is y; an up vector parallel to the view would give
    // no usable camera.
    const std::unique_ptr<Camera> pTop = MakeCamera({0, 0, 100}, {0, 0, 0}, {0, 1, 0});
    GeomObject* pFloor = m_Harbour.Get("Bottom02");
    // The expected value is the ray's length between water and floor times the depth factor: 10
    // units at 0.01 give 0.1. A floor 1 above the water is cut by the unshifted plane (-1 + 0 <
    // 0), leaving the cleared 1, but passes with shift 2 (-1 + 2 > 0) and gives 0.01.
    struct Case
    {
        const char* what;
        float floorHeight;    // -1000: no depth object
        float shift;
        float expected;
    } cases[] = {
        {"no object: cleared to 1", -1000, 0, 1.0f},
        {"floor 10 under the water, straight below", -10, 0, 10 * 0.01f},
        {"1 above the water, no shift: dropped", 1, 0, 1.0f},
        {"1 above the water, shift 2: kept", 1, 2, 1 * 0.01f},
        {"floor 40 under the water", -40, 0, 40 * 0.01f},
    };
    for (const Case& c : cases)
    {
        // A new pond per case starts with an empty list of depth objects. The floor is shared
        // between cases, so its matrix is set anew before each use.
        CWaterfallPond pond;
        pond.SetWaterObject(m_Harbour.Get("Ocean01"));
        pond.SetDepthTextureSize(64, 64);
        ASSERT_EQ(S_OK, pond.CreateDepthTexture());
        EXPECT_EQ(D3DFMT_R16F, pond.GetDepthTarget().GetFormat());
        // Init is not called in this test, so the factor and the shift are given directly.
        pond.SetDepthFactor(0.01f);
        pond.SetClipPlaneShift(c.shift);
        if (c.floorHeight > -1000)
        {
            D3DXMATRIX world;
            D3DXMatrixTranslation(&world, 0, 0, c.floorHeight);
            pFloor->SetWorldMatrix(world);
            pond.AddDepthObject(pFloor);
        }
        DrawFrame(pond, pTop.get());
        // The pass counts as in use even when there is no depth object to draw.
        EXPECT_TRUE(pond.UsesDepthPass());
        // The tolerance has a fixed part and one that grows with the value, because a half float's
        // step grows too. For 0.1 it is 0.0012.
        EXPECT_NEAR(c.expected, DepthTexel(pond, 32, 32), 0.001f + c.expected / 500) << c.what;
        // Off the middle the ray is longer under the water: a little deeper.
        const float aside = DepthTexel(pond, 28, 36);
        EXPECT_GE(aside, c.expected - 0.001f) << c.what;
        EXPECT_LE(aside, c.expected * 1.05f + 0.001f) << c.what;
        if (c.floorHeight == -10)
        {
            // The variables of the pass: matrix, eye, factor and plane of this frame.
            ASSERT_EQ(4u, pond.GetVariableBindings().size());
            EXPECT_EQ("ViewProjectionMatrix", pond.GetVariableBindings()[0].m_Name);
            const auto& eye = pond.GetVariableBindings()[1].m_pVariable;
            ASSERT_TRUE(eye);
            EXPECT_FLOAT_EQ(100.0f, eye->GetVector()->z);
            EXPECT_FLOAT_EQ(0.01f, pond.GetVariableBindings()[2].m_pVariable->GetVector()->x);
        }
    }
}

// The list accepts duplicates. From a, b, a, removing a takes out the first entry and leaves b, a;
// removing an object that was never added changes nothing.
TEST_F(WaterfallPondTest, DepthObjectsAreRemovedOnceKeepingTheOrder)
{
    CWaterfallPond pond;
    GeomObject* a = m_Harbour.Get("Above01");
    GeomObject* b = m_Harbour.Get("Below01");
    pond.AddDepthObject(a);
    pond.AddDepthObject(b);
    pond.AddDepthObject(a);
    pond.RemoveDepthObject(a);
    pond.RemoveDepthObject(m_Harbour.Get("Bottom02"));
    EXPECT_EQ((std::vector<GeomObject*>{b, a}), pond.GetDepthObjects());
}

TEST_F(WaterfallPondTest, WithoutTheDepthEffectThePassIsOffForGood)
{
    // An effect manager over a storage without descriptions.
    EffectManager::ReleaseInstance();
    CMemoryStorage empty;
    EffectManager::Instance(empty);
    CWaterfallPond pond;
    pond.SetWaterObject(m_Harbour.Get("Ocean01"));
    pond.SetDepthTextureSize(16, 16);
    // The depth texture can be created without the effect; the effect is looked up when the frame
    // is drawn.
    ASSERT_EQ(S_OK, pond.CreateDepthTexture());
    CLogWatch log;
    DrawFrame(pond, m_Harbour.GetCamera());
    EXPECT_TRUE(log.Has("ERROR: Can't find WaterDepth effect\n")) << log.Text();
    EXPECT_FALSE(pond.UsesDepthPass());
    // Released while the local storage it was built over still exists.
    EffectManager::ReleaseInstance();
}
