// The planar water over the small harbour: set-up from tuning, object lists and clones, planes,
// the passes and the pictures they make at each water level.
#include <Engine/Environment/ShallowWater.h>

#include <Engine/Graphics/BlurRender.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/TextureMixer.h>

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

// Compares with the golden picture, or writes the picture beside the test's work folder
// (to be looked at and copied into the data folder) when there is none.
void ExpectGolden(CFramePicture& picture, const std::string& name)
{
    picture.SavePng(name);
    const ImageDifference difference = CompareWithGolden(Device(), picture.Finish(), TestDataPath(name), 24);
    ASSERT_TRUE(difference.bGoldenRead) << "no golden picture " << name << " (the picture was written to the work folder)";
    EXPECT_TRUE(difference.bSameSize);
    // Software rendering differs a little between Mesa versions: a few pixels may go past the tolerance.
    EXPECT_LE(difference.nDifferingPixels, 40u) << name << " largest difference " << difference.nLargestDifference;
}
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
        CLogMark log;
        CHarbourWater water(level);
        ASSERT_TRUE(water.m_Harbour.IsLoaded()) << log.Text();
        water.Init();
        // A few frames: the mixer and the bump layers move on the fixed-step clock.
        CFramePicture picture(0xFF808080);
        water.DrawFrame(picture);
        ExpectGolden(picture, "Harbour_level" + std::to_string(level) + ".png");
    }
}
