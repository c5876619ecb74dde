// The planar water over the small harbour: set-up from tuning, object lists and clones, planes,
// the passes and the pictures they make at each water level.
#include <Engine/Environment/ShallowWater.h>

#include <Engine/Graphics/BlurRender.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/TextureMixer.h>
#include <Engine/Scene/FarObject.h>

#include "WaterFixture.h"

#include <gtest/gtest.h>

using namespace WaterFixture;

namespace
{
// The water of the harbour at a level, set up as the scene application does it.
class CHarbourWater
{
public:
    explicit CHarbourWater(int level, bool shippedTuning = true)
    {
        if (shippedTuning)
            LoadShippedTuning(m_Tuning);
        // Small targets: the harbour is small.
        for (const char* q : {"Hi", "Low"})
            for (const char* t : {"Refraction", "Reflection", "Depth", "Specular"})
                for (const char* side : {"Width", "Height"})
                    *m_Tuning.GetVariable(std::string("Water.") + t + "Texture." + q + "." + side, 0) = 256;
        *m_Tuning.GetVariable("Water.ClipPlaneShift", 0) = 0.1f;
        *m_Tuning.GetVariable("Water.Refraction.DepthFactor", 0) = 0.04f;
        // No sky objects here: the mirrored sky is the reflection's clear colour.
        *m_Tuning.GetVariable("Water.ReflectionTexture.BackgroundColor.r", 0) = 0.75f;
        *m_Tuning.GetVariable("Water.ReflectionTexture.BackgroundColor.g", 0) = 0.8f;
        *m_Tuning.GetVariable("Water.ReflectionTexture.BackgroundColor.b", 0) = 0.9f;
        m_pSky = MakeSkyCube();
        m_pBump = MakeBumpTexture();
        Scene& scene = m_Harbour.GetScene();
        GeomObject* pOcean = m_Harbour.Get("Ocean01");
        GeomObject* pSimple = nullptr;
        if (level == 0 && pOcean)
        {
            pOcean->GetMesh(0)->m_bTransparent = true;
            pSimple = pOcean->Clone("_simple", &scene, nullptr, false, false, true, true);
            scene.RemoveObject(scene.GetGeomObject("Bottom03"));
        }
        scene.RemoveObject(pOcean);
        m_Water.SetMode(level);
        m_Water.SetScene(&scene);
        m_Water.SetWaterObject(pOcean, pSimple);
        if (level != 0)
        {
            m_Water.SetEnvironmentTexture(m_pSky);
            m_Water.SetBumpTexture(m_pBump);
        }
    }
    ~CHarbourWater()
    {
        if (m_pSky)
            m_pSky->Release();
        if (m_pBump)
            m_pBump->Release();
    }
    void Init(int underwater = 1)
    {
        m_Water.Init(&m_Tuning);
        if (m_Water.GetMode() == 0)
            return;
        m_Water.AddUnderwaterObjects(&m_Harbour.GetScene(), "Bottom0[0-9]");
        if (underwater > 0)
            m_Water.AddUnderwaterObjects(&m_Harbour.GetScene(), "Below01");
        m_Water.AddAboveWaterObjects(&m_Harbour.GetScene(), "Above01");
        m_Water.EnableReflectionFog();
    }
    // One frame as the scene application draws it.
    void DrawFrame(CFramePicture& picture)
    {
        // The application's fog: exponential, off in the main pass of this fixture.
        CDeviceStateManager::Instance().SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
        m_Water.SetReflectionFogColor(0.75f, 0.8f, 0.9f);
        m_Water.SetReflectionFogDensity(0.01f);
        m_Water.RenderTextures(m_Harbour.GetCamera());
        m_Harbour.GetScene().Render();
        CDeviceStateManager::Instance().SetRenderState(D3DRS_FOGENABLE, FALSE);
        m_Water.SetFogColor(0.7f, 0.75f, 0.8f);
        m_Water.Render();
        picture.Finish();
    }

    TuningControl m_Tuning;
    CHarbour m_Harbour;
    ShallowWater m_Water;
    IDirect3DCubeTexture9* m_pSky = nullptr;
    IDirect3DTexture9* m_pBump = nullptr;
};

}    // namespace

class ShallowWaterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(nullptr, Device()); }
};

TEST_F(ShallowWaterTest, TheHarbourAtEachLevel)
{
    for (int level : {0, 1, 2})
    {
        CLogWatch log;
        CHarbourWater water(level);
        ASSERT_TRUE(water.m_Harbour.IsLoaded()) << log.Text();
        water.Init();
        // A few frames: the mixer and the bump layers move on the fixed-step clock.
        CFramePicture picture(0xFF808080);
        water.DrawFrame(picture);
        // Software rendering differs a little between Mesa versions: a few pixels may go past the tolerance.
        ExpectPictureMatches(Device(), picture.Finish(), "Harbour_level" + std::to_string(level) + ".png", 24, 40);
    }
}

namespace
{
void Edit(TuningControl& tuning, const std::string& name, float value)
{
    *tuning.GetVariable(name, 0) = value;
    tuning.NotifyHandlersOf(name);
}

int s_nCreateCalls = 0;
HRESULT FailTarget(CRenderToTexture&, IDirect3DDevice9*, bool, UINT, UINT, D3DFORMAT, IDirect3DSurface9*)
{
    ++s_nCreateCalls;
    return E_OUTOFMEMORY;
}
}    // namespace

TEST_F(ShallowWaterTest, SizesAndBlursComeFromTheTuning)
{
    struct Case
    {
        int level;
        bool shipped;
        int reflection, refraction, depth;
        int blurSize;    // 0: no blur
    } cases[] = {
        {2, true, 1024, 1024, 512, 1024},
        {1, true, 512, 512, 512, 512},
        {2, false, 512, 512, 512, 0},
    };
    for (const Case& c : cases)
    {
        TuningControl tuning;
        if (c.shipped)
            ASSERT_TRUE(LoadShippedTuning(tuning));
        *tuning.GetVariable("Water.ReflectionTexture.BackgroundColor.r", 0) = 0.25f;
        CHarbour harbour;
        ShallowWater water;
        water.SetMode(c.level);
        water.SetWaterObject(harbour.Get("Ocean01"), nullptr);
        water.Init(&tuning);
        SCOPED_TRACE(c.level);
        EXPECT_EQ(c.level, water.GetMode());
        EXPECT_EQ(c.reflection, water.GetReflectionWidth());
        EXPECT_EQ(c.reflection, water.GetReflectionHeight());
        EXPECT_EQ(c.refraction, water.GetRefractionWidth());
        EXPECT_EQ(c.depth, water.GetDepthWidth());
        EXPECT_EQ(UINT(c.depth), water.GetPond().GetDepthTarget().GetWidth());
        EXPECT_TRUE(water.GetReflectionTarget().IsValid());
        EXPECT_TRUE(water.GetRefractionTarget().IsValid());
        // No glow object at Init: no specular target, no specular blur.
        EXPECT_FALSE(water.GetSpecularTarget().IsValid());
        EXPECT_EQ(nullptr, water.GetSpecularBlur());
        if (c.blurSize)
        {
            ASSERT_NE(nullptr, water.GetReflectionBlur());
            EXPECT_EQ(UINT(c.blurSize), water.GetReflectionBlur()->GetTarget(0)->GetWidth());
        }
        else
        {
            EXPECT_EQ(nullptr, water.GetReflectionBlur());
            EXPECT_EQ(water.GetReflectionTarget().GetTexture(), water.GetReflectionTexture());
            EXPECT_TRUE(tuning.Exists("Water.ReflectionTexture.Smooth.TotalBlur"));
        }
        // The background colour handler is there with or without a blur.
        EXPECT_FLOAT_EQ(0.25f, water.GetReflectionTarget().m_ClearColor[0]);
        EXPECT_FLOAT_EQ(1.0f, water.GetReflectionTarget().m_ClearColor[3]);
        Edit(tuning, "Water.ReflectionTexture.BackgroundColor.g", 0.5f);
        EXPECT_FLOAT_EQ(0.5f, water.GetReflectionTarget().m_ClearColor[1]);
        // The optimisation is absent from the tuning text: off, and the projection as the surface's own.
        EXPECT_FALSE(water.UsesTextureSpaceOptimization());
        const float scale = c.shipped ? 0.9f : 1.0f;
        EXPECT_FLOAT_EQ(scale, water.GetPond().GetProjectionScale().x);
        EXPECT_FLOAT_EQ(0.0f, water.GetPond().GetProjectionShift().x);
        EXPECT_TRUE(water.GetPond().UsesDepthPass());
    }
}

TEST_F(ShallowWaterTest, TheSpecularTargetSharesTheReflectionsDepthAgainAfterAReset)
{
    CHarbourWater water(2);
    // A glow object before Init, so that the specular target is made.
    FarObject glow(water.m_Harbour.Get("Above01"));
    water.m_Water.SetGlowObject(&glow);
    water.Init();
    ShallowWater& w = water.m_Water;
    ASSERT_TRUE(w.GetSpecularTarget().IsValid());
    ASSERT_NE(nullptr, w.GetReflectionTarget().m_pDepthSurface);
    EXPECT_EQ(w.GetReflectionTarget().m_pDepthSurface, w.GetSpecularTarget().m_pDepthSurface);
    EXPECT_TRUE(w.GetSpecularTarget().m_bExternalDepth);

    D3DPRESENT_PARAMETERS parameters = CTestDevice::Parameters();
    ASSERT_TRUE(CDeviceStateManager::Instance().ResetDevice(parameters));
    {
        CFramePicture picture(0xFF000000);
        EXPECT_EQ(0, w.RenderTextures(water.m_Harbour.GetCamera()));
    }
    // The specular pass tests its glow against the depths the reflection pass wrote.
    ASSERT_NE(nullptr, w.GetReflectionTarget().m_pDepthSurface);
    EXPECT_EQ(w.GetReflectionTarget().m_pDepthSurface, w.GetSpecularTarget().m_pDepthSurface);
    EXPECT_TRUE(w.GetSpecularTarget().IsValid());
    EXPECT_TRUE(w.GetReflectionTarget().IsValid());
}

TEST_F(ShallowWaterTest, TheClipPlanesFollowTheShift)
{
    CHarbourWater water(2);
    water.Init();
    ShallowWater& w = water.m_Water;
    Edit(water.m_Tuning, "Water.ClipPlaneShift", 2.0f);
    // Planes (a, b, c, d): the reflection keeps z > -2, the refraction z < 2; the water plane stays at 0.
    EXPECT_EQ(D3DXPLANE(0, 0, 1, 0), w.GetWaterPlane());
    EXPECT_EQ(D3DXPLANE(0, 0, 1, 2), w.GetReflectionClipPlane());
    EXPECT_EQ(D3DXPLANE(0, 0, -1, 2), w.GetRefractionClipPlane());
    EXPECT_FLOAT_EQ(2.0f, w.GetPond().GetClipPlane().d);
}

TEST_F(ShallowWaterTest, ObjectListsAndTheirMaterialCopies)
{
    CHarbourWater water(2);
    water.m_Water.Init(&water.m_Tuning);
    ShallowWater& w = water.m_Water;
    Scene& scene = water.m_Harbour.GetScene();
    GeomObject* pRock = water.m_Harbour.Get("Rock01");
    Material* pRockMaterial = pRock->GetMesh(0)->GetMaterial();
    ASSERT_TRUE(pRockMaterial->IsMapPresent(MaterialEffect::MAP_BUMP));

    const ShallowWater::CloneRecord rock = w.AddObjectClone(pRock);
    ASSERT_EQ(1u, rock.m_ClonedMaterials.size());
    ASSERT_EQ(1u, rock.m_OwnMaterials.size());
    EXPECT_EQ(pRockMaterial, rock.m_OwnMaterials[0]);
    Material* pClone = rock.m_ClonedMaterials[0];
    ASSERT_NE(nullptr, pClone);
    EXPECT_EQ("Rock_clone", pClone->GetName());
    EXPECT_FALSE(pClone->IsMapPresent(MaterialEffect::MAP_BUMP));
    EXPECT_TRUE(pClone->IsMapPresent(MaterialEffect::MAP_DIFFUSE));
    EXPECT_EQ("Basic.*", pClone->GetEffectNameTemplate());
    EXPECT_TRUE(pClone->NeedsUpdate());
    const ShallowWater::CloneRecord brick = w.AddObjectClone(water.m_Harbour.Get("Above01"));
    EXPECT_TRUE(brick.m_ClonedMaterials.empty());
    EXPECT_TRUE(brick.m_OwnMaterials.empty());

    // Lists: a line may match several objects (in name order), none, or be no expression at all.
    CLogWatch log;
    w.AddUnderwaterObjects(&scene, "Bottom0[0-9]");
    w.AddUnderwaterObjects(&scene, "Nothing");
    w.AddUnderwaterObjects(&scene, "Bottom(");
    w.AddAboveWaterObjects(&scene, "Above01|Rock01");
    w.AddSpecularOccluders(&scene, "Below01");
    EXPECT_TRUE(log.Has("invalid regular expression \"Bottom(\"")) << log.Text();
    ASSERT_EQ(2u, w.GetUnderwaterClones().size());
    EXPECT_EQ("Bottom02", w.GetUnderwaterClones()[0].m_pObject->GetName());
    EXPECT_EQ("Bottom03", w.GetUnderwaterClones()[1].m_pObject->GetName());
    EXPECT_TRUE(w.GetUnderwaterClones()[0].m_ClonedMaterials.empty());
    EXPECT_EQ(2u, w.GetPond().GetDepthObjects().size());
    // Both above-water objects are drawn into the reflection, only the rock has material copies.
    EXPECT_EQ(2u, w.GetReflectionQueue().size());
    ASSERT_EQ(1u, w.GetAboveWaterClones().size());
    EXPECT_EQ(pRock, w.GetAboveWaterClones()[0].m_pObject);
    ASSERT_EQ(1u, w.GetSpecularOccluders().size());

    // A frame of passes gives every mesh its own material back and restores the camera.
    Camera* pCamera = water.m_Harbour.GetCamera();
    const D3DXMATRIX projection = pCamera->GetProjectionMatrix();
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    CFramePicture picture(0xFF000000);
    EXPECT_EQ(0, w.RenderTextures(pCamera));
    EXPECT_EQ(pRockMaterial, pRock->GetMesh(0)->GetMaterial());
    EXPECT_EQ(projection, pCamera->GetProjectionMatrix());
    EXPECT_FALSE(pCamera->GetReflectionMode());
    EXPECT_EQ(0u, cache.GetSaveLevel());
    EXPECT_EQ(0u, cache.GetRenderState(D3DRS_CLIPPLANEENABLE));
    // Set for the rest of the frame, outside any save level.
    EXPECT_EQ(DWORD(TRUE), cache.GetRenderState(D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(DWORD(D3DBLEND_INVSRCALPHA), cache.GetRenderState(D3DRS_DESTBLEND));
    EXPECT_EQ(DWORD(TRUE), cache.GetRenderState(D3DRS_ALPHATESTENABLE));
    // The full water object is never drawn by the scene.
    EXPECT_FALSE(w.GetWaterObject()->IsVisible());
}

TEST_F(ShallowWaterTest, TheTextureSpaceRectangleNeverTurnsTheScaleNegative)
{
    CHarbourWater water(2, false);
    water.Init();
    ShallowWater& w = water.m_Water;
    Edit(water.m_Tuning, "Water.UseTextureSpaceOptimization", 1.0f);
    ASSERT_TRUE(w.UsesTextureSpaceOptimization());
    struct Case
    {
        const char* what;
        Vector3 eye, at;
        float scaleAtMost, scaleAtLeast;
    } cases[] = {
        // Looking up at the sky: the water is wholly off screen; the whole viewport is used.
        {"off screen", {0, -14, 1.8f}, {0, 0, 100}, 1 / 1.08f, 1 / 1.08f},
        // Looking down: the water fills the view.
        {"filling the view", {0, 0, 10}, {0, 1, 0}, 1 / 1.08f, 1 / 1.08f},
        // Across: the water covers the lower part only, so the texture maps a smaller rectangle.
        {"across", {0, -14, 1.8f}, {0, 6, -0.2f}, 2.0f, 1 / 1.08f},
    };
    Camera* pCamera = water.m_Harbour.GetCamera();
    for (const Case& c : cases)
    {
        const Matrix world = CameraWorldMatrix(c.eye, c.at, {0, 0, 1});
        pCamera->SetWorldMatrix(D3DXMATRIX(world.data()));
        CFramePicture picture(0xFF000000);
        w.RenderTextures(pCamera);
        const D3DXVECTOR4& scale = w.GetPond().GetProjectionScale();
        EXPECT_GE(scale.x, c.scaleAtLeast - 1e-5f) << c.what;
        EXPECT_GE(scale.y, c.scaleAtLeast - 1e-5f) << c.what;
        EXPECT_LE(scale.x, c.scaleAtMost + 1e-5f) << c.what;
    }
    // Switching the optimisation off puts the projection back to the whole target.
    Edit(water.m_Tuning, "Water.UseTextureSpaceOptimization", 0.0f);
    EXPECT_EQ(D3DXVECTOR4(1, 1, 1, 1), w.GetPond().GetProjectionScale());
    EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0), w.GetPond().GetProjectionShift());
}

TEST_F(ShallowWaterTest, TheReflectionIsDrawnOnlyWhereTheSurfaceReadsIt)
{
    CHarbourWater water(2);
    ASSERT_TRUE(water.m_Harbour.IsLoaded());
    water.Init();
    ShallowWater& w = water.m_Water;
    ASSERT_NE(nullptr, w.GetReflectionBlur());
    {
        // The first frame makes the targets.
        CFramePicture picture(0xFF808080);
        water.DrawFrame(picture);
    }
    // Looking across, the water is the lower part of the view: the surface reads part of the blurred
    // reflection, and the reflection pass draws that part widened by the blur's reach.
    const CRandomBlur::UvRect read = w.GetReflectionReadRect(), drawn = w.GetReflectionDrawnRect();
    EXPECT_GT(read.right, read.left);
    EXPECT_GT(read.bottom, read.top);
    EXPECT_LT((read.right - read.left) * (read.bottom - read.top), 0.9f) << "less than the whole texture";
    EXPECT_TRUE(drawn.left <= read.left && drawn.top <= read.top && drawn.right >= read.right &&
                drawn.bottom >= read.bottom);
    EXPECT_TRUE(drawn.left >= 0 && drawn.top >= 0 && drawn.right <= 1 && drawn.bottom <= 1);

    // Whatever the targets hold outside those parts never shows: with the blur's targets magenta
    // beforehand the picture is still the golden one.
    CRandomBlur& blur = *w.GetReflectionBlur();
    for (int i = 0; i < 2; ++i)
    {
        IDirect3DSurface9* pLevel = nullptr;
        ASSERT_EQ(D3D_OK, blur.GetTarget(i)->GetTexture()->GetSurfaceLevel(0, &pLevel));
        EXPECT_EQ(D3D_OK, Device()->ColorFill(pLevel, nullptr, 0xFFFF00FF));
        pLevel->Release();
    }
    {
        CFramePicture picture(0xFF808080);
        water.DrawFrame(picture);
        ExpectPictureMatches(Device(), picture.Finish(), "Harbour_level2.png", 24, 40);
    }

    // Looking up at the sky no water is in view: the reflection is not drawn at all.
    IDirect3DSurface9* pReflection = nullptr;
    ASSERT_EQ(D3D_OK, w.GetReflectionTarget().GetTexture()->GetSurfaceLevel(0, &pReflection));
    EXPECT_EQ(D3D_OK, Device()->ColorFill(pReflection, nullptr, 0xFF00FF00));
    Camera* pCamera = water.m_Harbour.GetCamera();
    const Matrix up = CameraWorldMatrix({0, -14, 1.8f}, {0, 0, 100}, {0, 0, 1});
    pCamera->SetWorldMatrix(D3DXMATRIX(up.data()));
    {
        CFramePicture picture(0xFF808080);
        w.RenderTextures(pCamera);
        picture.Finish();
    }
    const CRandomBlur::UvRect none = w.GetReflectionReadRect();
    EXPECT_FALSE(none.right > none.left && none.bottom > none.top) << "nothing read";
    const std::vector<DWORD> pixels = ReadSurfacePixels(Device(), pReflection);
    pReflection->Release();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(0x00FF00u, pixels[pixels.size() / 2]) << "neither cleared nor drawn";
}

TEST_F(ShallowWaterTest, LevelZeroMixesTheSimpleWatersTexture)
{
    CHarbourWater water(0);
    water.Init();
    ShallowWater& w = water.m_Water;
    Scene& scene = water.m_Harbour.GetScene();
    EXPECT_EQ(nullptr, scene.GetGeomObject("Ocean01"));
    EXPECT_EQ(nullptr, scene.GetGeomObject("Bottom03"));
    GeomObject* pSimple = scene.GetGeomObject("Ocean01_simple");
    ASSERT_NE(nullptr, pSimple);
    EXPECT_EQ(pSimple, w.GetSimpleWaterObject());
    EXPECT_TRUE(pSimple->GetMesh(0)->IsTransparent());
    ASSERT_NE(nullptr, w.GetTextureMixer());
    ASSERT_NE(nullptr, w.GetSimpleDiffuseMap());
    ASSERT_EQ(1u, w.GetSimpleDiffuseMap()->GetFrames().size());
    EXPECT_EQ(w.GetMixerTexture()->GetTexture(), w.GetSimpleDiffuseMap()->GetFrames()[0]);
    // 0.95 of the shipped tuning, as an 8-bit factor.
    EXPECT_EQ(242, static_cast<DiffuseMap*>(w.GetSimpleDiffuseMap())->GetOpacity());
    EXPECT_FALSE(w.GetReflectionTarget().IsValid());
    EXPECT_FALSE(w.GetWaterObject()->IsVisible());
    EXPECT_TRUE(pSimple->IsVisible());
    // No passes: the mixer alone runs, and the surface is not drawn.
    CFramePicture picture(0xFF000000);
    EXPECT_EQ(0, w.RenderTextures(water.m_Harbour.GetCamera()));
    EXPECT_EQ(0, w.Render());
    EXPECT_EQ(nullptr, w.GetPond().GetEffect());
    EXPECT_TRUE(pSimple->IsVisible());
}

TEST_F(ShallowWaterTest, TargetsThatCannotBeMadeFallBackToTheSimpleWater)
{
    for (int level : {1, 2})
    {
        ShallowWater::SetCreateTargetFunction(FailTarget);
        s_nCreateCalls = 0;
        CHarbourWater water(level);
        CLogWatch log;
        water.Init();
        ShallowWater::SetCreateTargetFunction(nullptr);
        ShallowWater& w = water.m_Water;
        SCOPED_TRACE(level);
        // Level 2 tries once more; each attempt stops at the first target.
        EXPECT_EQ(level == 2 ? 2 : 1, s_nCreateCalls);
        EXPECT_EQ(0, w.GetMode());
        // The simple water of level 0 stands in, made as level 0 makes it.
        GeomObject* pSimple = water.m_Harbour.GetScene().GetGeomObject("Ocean01_simple");
        ASSERT_NE(nullptr, pSimple);
        EXPECT_EQ(pSimple, w.GetSimpleWaterObject());
        EXPECT_EQ(nullptr, water.m_Harbour.GetScene().GetGeomObject("Bottom03"));
        EXPECT_NE(nullptr, w.GetTextureMixer());
        EXPECT_FALSE(log.Has("Can't find water object")) << log.Text();
        EXPECT_EQ(0, w.Render());
    }
}
