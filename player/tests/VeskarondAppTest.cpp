// The scene application's rules without a window: the player's defaults per adapter, the quality
// flags, texture sizes, the camera names' shot plans, the tuning branches, the hidden helper
// geometry, the fade-in, and a damaged main pack.
#include "MemoryStorage.h"
#include "TestDevice.h"
#include "TestLog.h"
#include "VeskarondApp.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Environment/ShadowVolumes.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/ControlledCamera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Scene/Scene.pb.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/Timer.h>

#include <d3dx9math.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The adapter facts come from the test.
class CTestVeskarondApp : public CVeskarondApp
{
public:
    CTestVeskarondApp() : CVeskarondApp("") {}

    // What QueryAdapterFacts returns. While it is false the shader level and vendor are still
    // filled in, so a test can pair strong-looking facts with a missing Direct3D.
    bool m_bDirect3D = true;
    unsigned m_nShaderLevel = 0;
    unsigned m_nVendor = 0;
    // In bytes, as the override hands it on; the table of the first test holds MiB and shifts them
    // by 20.
    unsigned m_nMemoryBytes = 0;
    // Counts calls, whatever they answered. With the counter below it lets a test prove that the
    // application keeps the first answer instead of asking again.
    unsigned m_nFactQueries = 0;
    unsigned m_nMemoryQueries = 0;

protected:
    bool QueryAdapterFacts(unsigned& shaderLevel, unsigned& vendor) override
    {
        ++m_nFactQueries;
        shaderLevel = m_nShaderLevel;
        vendor = m_nVendor;
        return m_bDirect3D;
    }
    unsigned QueryVideoMemory() override
    {
        ++m_nMemoryQueries;
        return m_nMemoryBytes;
    }
};

// Builds the camera from a pack message, the form a loaded scene gives it, so that name, animation
// length and lens all come in through the Camera constructor. The two frames at 0 and endMs hold
// the same identity matrix: the camera stands still, but its animation has a length, which the
// shot speeds are worked out from. The caller owns the result; the tests release it into
// Scene::AddObject.
std::unique_ptr<Camera> PackCamera(const std::string& name, int endMs)
{
    ScenePack::Camera message;
    ScenePack::ObjectProperties& properties = *message.mutable_object();
    properties.set_name(name);
    properties.set_animtimeend(endMs);
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    for (int time : {0, endMs})
    {
        ScenePack::MatrixFrame& frame = *properties.add_matrixframe();
        frame.set_time(time);
        // The matrix is read as 16 consecutive floats, row after row, the order in which
        // D3DXMATRIX stores them. The projection below goes the same way.
        for (int i = 0; i < 16; ++i)
            frame.mutable_matrix()->add_values(static_cast<const float*>(matrix)[i]);
    }
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    for (int i = 0; i < 16; ++i)
        message.mutable_projectionmatrix()->add_values(static_cast<const float*>(projection)[i]);
    return std::unique_ptr<Camera>(new Camera(message));
}
}

TEST(VeskarondApp, DefaultsFollowTheAdapter)
{
    // One adapter and the settings expected from it. In these rows the desktop resolution goes
    // with quality 3 and 4 only, and the mode is 1024 x 768 for the strong adapters and 800 x 600
    // for the others, whatever their memory.
    struct Case
    {
        bool bDirect3D;
        unsigned shaderLevel, vendor, memoryMiB;
        int quality, desktop, width, height, format;
    };
    // The neighbouring values pin the limits. For a strong adapter 256 MiB gives quality 3 and 257
    // gives 4, while 16 MiB keeps format 22 and 15 changes it to 23. A weak adapter reaches
    // quality 1 with shaders 2.0 and 512 MiB, but shaders 1.1 stay at 0 with the same memory.
    const Case cases[] = {
        {true, 30, 0x8086, 512, 4, 1, 1024, 768, 22}, // shaders 3.0 are strong whoever makes them
        {true, 20, 0x8086, 512, 1, 0, 800, 600, 22},  // 2.0 of another maker is not
        {true, 14, 0x1002, 128, 2, 0, 1024, 768, 22}, // 1.4 of the two named makers is
        {true, 14, 0x10DE, 256, 3, 1, 1024, 768, 22},
        {true, 30, 0x8086, 257, 4, 1, 1024, 768, 22},
        {true, 30, 0x8086, 64, 1, 0, 1024, 768, 22},
        {true, 30, 0x8086, 15, 1, 0, 1024, 768, 23}, // below 16 MiB: 16-bit colour
        {true, 30, 0x8086, 16, 1, 0, 1024, 768, 22},
        {true, 20, 0x8086, 64, 0, 0, 800, 600, 22},
        {true, 11, 0x8086, 512, 0, 0, 800, 600, 22},
        {true, 20, 0x8086, 15, 0, 0, 800, 600, 23},
        {false, 30, 0x10DE, 512, 0, 0, 800, 600, 22}, // no Direct3D: nothing is strong
        {true, 30, 0x10DE, 0, 1, 0, 1024, 768, 23},   // no memory reported
    };
    for (const Case& c : cases)
    {
        // A new application for each row: the adapter's answer is kept after the first query, so a
        // shared one would give every row the first row's result.
        CTestVeskarondApp app;
        app.m_bDirect3D = c.bDirect3D;
        app.m_nShaderLevel = c.shaderLevel;
        app.m_nVendor = c.vendor;
        // MiB to bytes: 512 << 20 is 536870912, which fits the 32-bit unsigned. A row of 4096
        // would wrap to 0 and count as no memory reported.
        app.m_nMemoryBytes = c.memoryMiB << 20;
        // Emptied so that every value checked below was put there by InitDefaultSettings.
        app.m_Settings.m_Entries.clear();
        app.InitDefaultSettings();
        const std::string label = std::to_string(c.shaderLevel) + "/" + std::to_string(c.memoryMiB);
        EXPECT_EQ(c.quality, app.GetIntSetting("GraphicsQuality")) << label;
        EXPECT_EQ(c.desktop, app.GetIntSetting("UseDesktopRes")) << label;
        EXPECT_EQ(c.width, app.GetIntSetting("ModeWidth")) << label;
        EXPECT_EQ(c.height, app.GetIntSetting("ModeHeight")) << label;
        EXPECT_EQ(c.format, app.GetIntSetting("ModeFormat")) << label;
        EXPECT_EQ(40, app.GetIntSetting("MusicVolumePercentage")) << label;
        EXPECT_EQ(100, app.GetIntSetting("SoundsVolumePercentage")) << label;
        // The framework's own defaults are there too.
        EXPECT_TRUE(app.m_Settings.Has("GammaControl", NodeValue::TYPE_INT));
    }
    // A bare Direct3D 9 object answers too (the machine's own adapter, whatever it is).
    CVeskarondApp real("");
    real.InitDefaultSettings();
    // Only the entry's presence and type can be checked here, because its value depends on the
    // machine that runs the test.
    EXPECT_TRUE(real.m_Settings.Has("GraphicsQuality", NodeValue::TYPE_INT));
}

TEST(VeskarondApp, TheAdapterIsAskedOnceWhateverTheSettingsAreReadAgain)
{
    // Read at start-up, before the device is made and on a settings message: three readings,
    // one Direct3D object and one video memory query; every reading has the defaults.
    CTestVeskarondApp app;
    app.m_nShaderLevel = 30;
    app.m_nVendor = 0x10DE;
    app.m_nMemoryBytes = 512u << 20;
    // Each round empties the entries and reads them again. From the end of the first round on the
    // adapter would answer 8 MiB and shader level 11, so a second query would show both in the
    // counters and in the values.
    for (int reading = 1; reading <= 3; ++reading)
    {
        app.m_Settings.m_Entries.clear();
        EXPECT_EQ(S_OK, app.ReadSettings());
        EXPECT_TRUE(app.m_Settings.Has("GraphicsQuality", NodeValue::TYPE_INT)) << reading;
        EXPECT_TRUE(app.m_Settings.Has("ModeWidth", NodeValue::TYPE_INT)) << reading;
        // What the adapter said the first time stands, however it would answer now.
        app.m_nMemoryBytes = 8u << 20;
        app.m_nShaderLevel = 11;
    }
    EXPECT_EQ(1u, app.m_nFactQueries);
    EXPECT_EQ(1u, app.m_nMemoryQueries);
    app.m_Settings.m_Entries.clear();
    app.InitDefaultSettings();
    // Quality 4 and format 22 belong to the first answer, 512 MiB with shaders 3.0. Had the later
    // answer been used, 8 MiB would give format 23, being below 16 MiB, and shaders 1.1 would give
    // quality 0.
    EXPECT_EQ(4, app.GetIntSetting("GraphicsQuality"));
    EXPECT_EQ(22, app.GetIntSetting("ModeFormat"));

    // Without Direct3D the one answer is "nothing is strong", kept the same way.
    CTestVeskarondApp bare;
    bare.m_bDirect3D = false;
    bare.m_nShaderLevel = 30;
    bare.m_nMemoryBytes = 512u << 20;
    bare.InitDefaultSettings();
    // Direct3D turns up after the first answer was taken. The failed query is kept like a
    // successful one: the count stays 1 and the quality stays 0, although 512 MiB with shaders 3.0
    // would otherwise give 4.
    bare.m_bDirect3D = true;
    bare.InitDefaultSettings();
    EXPECT_EQ(1u, bare.m_nFactQueries);
    EXPECT_EQ(0, bare.GetIntSetting("GraphicsQuality"));
}

TEST(VeskarondApp, QualityGivesSkyBoxMaterialsWaterTexturesAndPeople)
{
    // The quality setting and pixel shader version that go in, then the flags that come out. The
    // last field names the tuning variable the number of people must be read from; its suffix is
    // the effective quality plus one, so quality 4 reads NumPeople_5.
    struct Case
    {
        int quality;
        DWORD shaders;
        int skybox;
        bool bSimplified;
        int water;
        bool bFullSize, bFull;
        const char* people;
    };
    // Two inputs act together here. Quality 4 with shaders 1.4 keeps the best skybox and full
    // textures, but falls back to simplified materials and water 0. Quality 7 lies above the top
    // level: skybox 2 and full-size textures hold, while water drops to 0 and bFull is false,
    // since that flag belongs to 4 alone.
    const Case cases[] = {
        {0, D3DPS_VERSION(3, 0), 0, true, 0, false, false, "Units.People.NumPeople_1"},
        {1, D3DPS_VERSION(2, 0), 1, true, 1, false, false, "Units.People.NumPeople_2"},
        {1, D3DPS_VERSION(1, 4), 1, true, 0, false, false, "Units.People.NumPeople_2"},
        {2, D3DPS_VERSION(3, 0), 1, true, 1, true, false, "Units.People.NumPeople_3"},
        {3, D3DPS_VERSION(3, 0), 1, true, 1, true, false, "Units.People.NumPeople_4"},
        {4, D3DPS_VERSION(3, 0), 2, false, 2, true, true, "Units.People.NumPeople_5"},
        {4, D3DPS_VERSION(1, 4), 2, true, 0, true, true, "Units.People.NumPeople_5"},
        {7, D3DPS_VERSION(3, 0), 2, false, 0, true, false, "Units.People.NumPeople_8"},
        {-1, D3DPS_VERSION(3, 0), 0, true, 0, false, false, "Units.People.NumPeople_1"}, // no integer entry
    };
    for (const Case& c : cases)
    {
        CTestVeskarondApp app;
        // A negative quality in the table is never passed on as a number. It stands for an entry
        // of the wrong type, a string, which must be treated as quality 0.
        if (c.quality >= 0)
            app.m_Settings.Get("GraphicsQuality") = NodeValue(c.quality);
        else
            app.m_Settings.Get("GraphicsQuality") = NodeValue(std::string("high"));
        // Written straight into the capabilities, so no device is needed. ApplyGraphicsQuality has
        // to find it already set.
        app.m_d3dCaps.PixelShaderVersion = c.shaders;
        *app.m_Tuning.GetValue(c.people) = 17.9f;
        app.ApplyGraphicsQuality();
        // The low word of the version holds major and minor, so shaders 3.0 appear in the label as
        // 0x0300, that is 768, and 1.4 as 0x0104, that is 260.
        const std::string label = std::to_string(c.quality) + " with " + std::to_string(c.shaders & 0xFFFF);
        EXPECT_EQ(c.quality < 0 ? 0 : c.quality, app.m_GraphicsQuality) << label;
        EXPECT_EQ(c.skybox, app.m_SkyboxIndex) << label;
        EXPECT_EQ(c.bSimplified, app.m_bSimplifiedMaterials) << label;
        EXPECT_EQ(c.water, app.m_WaterLevel) << label;
        EXPECT_EQ(c.bFullSize, app.m_bFullSizeTextures) << label;
        EXPECT_EQ(c.bFull, app.m_bFullQuality) << label;
        // This and the next flag do not depend on the row: projection shadows are off and the
        // boids on at every quality tested.
        EXPECT_FALSE(app.m_bProjectionShadows) << label;
        EXPECT_TRUE(app.m_bBoids) << label;
        // 17.9 was written only to the variable named by the row, so 17 shows both that this
        // variable was the one read and that the fraction is cut off, not rounded.
        EXPECT_EQ(17, app.m_NumPeople) << label;
    }
}

TEST(VeskarondApp, TexturesAreHalvedBelowFullSizeExceptTheNamedOnes)
{
    struct Case
    {
        const char* name;
        bool bFullSize;
        UINT width, height;
    };
    // The near misses show how strictly a name is compared: two digits are needed on each side of
    // the underscore, and nothing may stand before or after the name. Only the place of the dot is
    // loose, since "fs01_02xjpg" is spared as well. With full-size textures on, the name no longer
    // matters.
    const Case cases[] = {
        {"fs01_02.jpg", false, 512, 512}, {"fs01_02xjpg", false, 512, 512},    {"afs01_02.jpg", false, 256, 256},
        {"fs01_02.jpg.bak", false, 256, 256}, {"fs1_02.jpg", false, 256, 256}, {"stone.dds", true, 512, 512},
    };
    CTestVeskarondApp app;
    for (const Case& c : cases)
    {
        app.m_bFullSizeTextures = c.bFullSize;
        // ModifySize changes both values in place, so they start afresh for every row. The odd
        // height shows the rounding: 513 halves to 256.
        UINT width = 512, height = 513;
        app.ModifySize(c.name, width, height);
        EXPECT_EQ(c.width, width) << c.name;
        // The table's height is not the value compared. 512 there means that the height is left at
        // 513; any other entry means halved to 256.
        EXPECT_EQ(c.height == 512 ? 513u : 256u, height) << c.name; // an odd size loses its last pixel
    }
}

TEST(VeskarondApp, CameraNamesCarryGroupShotAndAnimation)
{
    CTestVeskarondApp app;
    // No device: matching names and filling the groups of the selector work without one.
    Scene scene(nullptr);
    app.m_pMainScene = &scene;
    app.m_fAspectRatio = 1.6f;
    // The cameras are added from group 3 down to group 1, so the order of the groups checked below
    // must come from the numbers in the names and not from the order of adding.
    scene.AddObject(PackCamera("Camera3_12", 24000).release());
    scene.AddObject(PackCamera("Camera2_8c4Dolly", 4000).release());
    scene.AddObject(PackCamera("Camera1_10c", 5000).release());
    scene.AddObject(PackCamera("Camera0_5", 1000).release());
    scene.AddObject(PackCamera("CameraTop", 1000).release());
    scene.AddObject(PackCamera("Camera4_0", 1000).release());
    *app.m_Tuning.GetValue("CameraSelector.InitialCameraGroup") = 2.9f;

    CLogWatch log;
    // Needs the main scene, the aspect ratio and the tuned initial group, all set above.
    app.InitCameras();
    const std::string text = RemoveLogStamps(log.Text());
    EXPECT_NE(std::string::npos, text.find("Bad camera Camera0_5.\n"));
    EXPECT_NE(std::string::npos, text.find("FAILED to match camera name: CameraTop\n"));
    EXPECT_NE(std::string::npos, text.find("FAILED to match camera name: Camera4_0\n"));
    // A name that carries no shot plan keeps the camera out of the selector, but it still gets the
    // application's aspect ratio.
    EXPECT_FLOAT_EQ(1.6f, scene.GetCamera("CameraTop")->GetAspectRatio());

    // Only the three accepted cameras make groups. Group numbers in names start at 1 and indices
    // at 0, so Camera3_12 is in GetGroup(2).
    ASSERT_EQ(3, app.m_CameraSelector.GetGroupCount());
    const CameraRecord& third = app.m_CameraSelector.GetGroup(2)->GetItem(0);
    EXPECT_EQ(scene.GetCamera("Camera3_12"), third.GetCamera());
    // The speed fits the animation into the shot: 24000 ms shown in the 12 seconds of the name
    // need speed 2.
    EXPECT_FLOAT_EQ(2.0f, third.GetSpeed());
    EXPECT_FLOAT_EQ(12.0f, third.GetShotLength());
    EXPECT_FALSE(third.IsContinuous());
    const CameraRecord& dolly = app.m_CameraSelector.GetGroup(1)->GetItem(0);
    // The number after the "c" takes the shot's place in the speed: 4000 ms over 4 seconds is 1,
    // where the 8 seconds of the shot would give 0.5. The text after it, "Dolly", does not matter.
    EXPECT_FLOAT_EQ(1.0f, dolly.GetSpeed());
    EXPECT_FLOAT_EQ(8.0f, dolly.GetShotLength());
    EXPECT_TRUE(dolly.IsContinuous());
    const CameraRecord& bare = app.m_CameraSelector.GetGroup(0)->GetItem(0);
    // 5000 ms over 10 seconds. A "c" without a number behind it does not make the shot continuous.
    EXPECT_FLOAT_EQ(0.5f, bare.GetSpeed());
    EXPECT_FALSE(bare.IsContinuous());
    // 2.9 gives group index 1.
    EXPECT_EQ(1, app.m_CameraSelector.GetGroupIndex());

    struct Initial
    {
        float value;
        int index;
    };
    // The value is one more than the index: 5 gives 4, although only three groups exist, so there
    // is no upper limit here. At the lower end 0 and -3 both give 0 instead of a negative index.
    for (const Initial& row : {Initial{5, 4}, Initial{0, 0}, Initial{-3, 0}})
    {
        *app.m_Tuning.GetValue("CameraSelector.InitialCameraGroup") = row.value;
        // The name only has to begin with "CameraSelector" for the branch to be applied. The group
        // itself is read back from the tuning, where the loop has just written it.
        app.OnTuningChange("CameraSelectorX.Y", row.value);
        EXPECT_EQ(row.index, app.m_CameraSelector.GetGroupIndex()) << row.value;
    }
    // The scene is declared after the application and so is destroyed before it. Without this the
    // application would be left holding a pointer to a dead scene.
    app.m_pMainScene = nullptr;
}

TEST(VeskarondApp, SteeringSelectorOrFixedCameraGivesTheFrameItsCamera)
{
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    CDeviceStateManager::Instance().Initialize(pDevice);
    CTestVeskarondApp app;
    app.m_pd3dDevice = pDevice;
    Scene scene(pDevice);
    app.m_pMainScene = &scene;
    scene.AddObject(PackCamera("Camera1_10", 10000).release());
    scene.AddObject(PackCamera("Camera1_12", 12000).release());
    app.InitCameras();

    // The selector cuts at once: one of the two, the first shot black.
    *app.m_Tuning.GetValue("ControlledCamera.Enable") = 0.0f;
    *app.m_Tuning.GetValue("CameraSelector.Enable") = 1.0f;
    *app.m_Tuning.GetValue("CameraSelector.BlackTime") = 1.0f;
    app.UpdateCameras();
    ASSERT_NE(nullptr, scene.GetCurrentCamera());
    // Both names begin with "Camera1_1", so the check holds whichever camera the selector picks.
    EXPECT_EQ(0u, scene.GetCurrentCamera()->GetName().find("Camera1_1"));
    EXPECT_FLOAT_EQ(0.0f, app.m_fFadeLevel);
    EXPECT_EQ(1, app.m_CameraSelector.GetShotCounter());

    // Both off: the camera by number in name order, not swizzled; a number past the end keeps it.
    *app.m_Tuning.GetValue("CameraSelector.Enable") = 0.0f;
    *app.m_Tuning.GetValue("CameraNo") = 1.0f;
    // Set on purpose, so that the false checked below can only come from UpdateCameras. The camera
    // number counts from 0: 1 is the second name, Camera1_12.
    scene.GetCamera("Camera1_12")->SetSwizzleYZ(true);
    // A value that neither black nor full picture would give. It must come through unchanged,
    // because a fixed camera leaves the fade alone.
    app.m_fFadeLevel = 0.25f;
    app.UpdateCameras();
    EXPECT_EQ(scene.GetCamera("Camera1_12"), scene.GetCurrentCamera());
    EXPECT_FALSE(scene.GetCurrentCamera()->GetSwizzleYZ());
    EXPECT_FLOAT_EQ(0.25f, app.m_fFadeLevel);
    *app.m_Tuning.GetValue("CameraNo") = 5.0f;
    app.UpdateCameras();
    EXPECT_EQ(scene.GetCamera("Camera1_12"), scene.GetCurrentCamera());

    // The user-steered camera takes the tuned lens and swap.
    *app.m_Tuning.GetValue("ControlledCamera.Enable") = 1.0f;
    *app.m_Tuning.GetValue("ControlledCamera.FOV") = 1.25f;
    *app.m_Tuning.GetValue("ControlledCamera.AspectRatio") = 1.78f;
    *app.m_Tuning.GetValue("ControlledCamera.FarPlane") = 35000.0f;
    *app.m_Tuning.GetValue("ControlledCamera.NearPlane") = 5.0f;
    *app.m_Tuning.GetValue("ControlledCamera.fForwardBackMoveSpeed") = 8.0f;
    *app.m_Tuning.GetValue("ControlledCamera.SwizzleYZ") = 1.0f;
    app.UpdateCameras();
    CControlledCamera* pSteered = PeekControlledCamera();
    ASSERT_NE(nullptr, pSteered);
    pSteered->SetPersistStates(false);
    EXPECT_EQ(pSteered, scene.GetCurrentCamera());
    EXPECT_FLOAT_EQ(1.25f, pSteered->GetFOV());
    EXPECT_FLOAT_EQ(1.78f, pSteered->GetAspectRatio());
    EXPECT_FLOAT_EQ(35000.0f, pSteered->GetFarPlane());
    EXPECT_FLOAT_EQ(5.0f, pSteered->GetNearPlane());
    EXPECT_FLOAT_EQ(8.0f, pSteered->GetForwardBackSpeed());
    EXPECT_TRUE(pSteered->GetSwizzleYZ());

    // The scene drops the steered camera before that camera is given up, and the application drops
    // the scene before the scene is destroyed, so none of them is left pointing at something gone.
    scene.SetCurrentCamera(nullptr);
    SetControlledCamera(nullptr);
    app.m_pMainScene = nullptr;
}

TEST(VeskarondApp, DebugBranchDrawsOrHidesTheLabelsOfGeometry)
{
    CTestVeskarondApp app;
    Scene scene(nullptr);
    app.m_pMainScene = &scene;
    GeomObject* pHouse = new GeomObject("House");
    GeomObject* pShip = new GeomObject("Ship");
    scene.AddObject(pHouse);
    scene.AddObject(pShip);
    // A flag that is not a label, set beforehand. It has to survive both switching on and
    // switching off, which shows that only the axes and name bits are touched.
    pShip->SetDebugFlags(GeomObject::DEBUG_BOX);

    *app.m_Tuning.GetValue("Debug.DrawLabels") = 1.0f;
    // "Debugger.X" is no variable of the branch; it shows that a name beginning with "Debug" is
    // enough.
    app.OnTuningChange("Debugger.X", 1.0f);
    const int labels = GeomObject::DEBUG_AXES | GeomObject::DEBUG_NAME;
    EXPECT_EQ(labels, pHouse->GetDebugFlags());
    EXPECT_EQ(labels | GeomObject::DEBUG_BOX, pShip->GetDebugFlags());
    // Another branch leaves them.
    *app.m_Tuning.GetValue("Debug.DrawLabels") = 0.0f;
    // The variable already says 0, but the labels stay until a name from the debug branch is
    // announced, as in the next call.
    app.OnTuningChange("Units.Enable", 0.0f);
    EXPECT_EQ(labels, pHouse->GetDebugFlags());
    app.OnTuningChange("Debug.DrawLabels", 0.0f);
    EXPECT_EQ(0, pHouse->GetDebugFlags());
    EXPECT_EQ(GeomObject::DEBUG_BOX, pShip->GetDebugFlags());
    app.m_pMainScene = nullptr;
}

TEST(VeskarondApp, HelperGeometryIsHiddenAndTheTownStaysVisible)
{
    // The walking surface lies on the paving: drawn, it covers the town in plain white.
    CTestVeskarondApp app;
    Scene scene(nullptr);
    app.m_pMainScene = &scene;
    const char* const hidden[] = {"Unit_walk01"};
    // "Unit_walk02" differs from the hidden name in its last digit only, so hiding by the
    // beginning of the name would fail here.
    const char* const shown[] = {"Street01", "Unit_walk02"};
    for (const char* name : hidden)
        scene.AddObject(new GeomObject(name));
    for (const char* name : shown)
        scene.AddObject(new GeomObject(name));
    // Linked under the hidden object, and its name begins with the parent's. It must keep its own
    // flag on both counts.
    GeomObject* pChild = new GeomObject("Unit_walk01_child");
    scene.AddObject(pChild);
    scene.GetGeomObject("Unit_walk01")->Link(pChild);

    app.HideHelperObjects();
    for (const char* name : hidden)
        EXPECT_FALSE(scene.GetGeomObject(name)->IsVisible()) << name;
    for (const char* name : shown)
        EXPECT_TRUE(scene.GetGeomObject(name)->IsVisible()) << name;
    EXPECT_TRUE(pChild->IsVisible()) << "only the object's own flag";
    app.m_pMainScene = nullptr;
}

TEST(VeskarondApp, PictureFadesInOverThreeSeconds)
{
    // Set before the application is made, so that its clock exists in this mode from the start.
    g_nDebugTimerMode = 1;
    CTestVeskarondApp app;
    struct Case
    {
        double seconds;
        float fade;
    };
    // The expected values follow a quarter of a sine wave, sin(pi/2 * t/3): 0 at the start, sin(45
    // degrees) = 0.7071 at 1.5 seconds and 0.9986 at 2.9.
    for (const Case& c : {Case{0.0, 0.0f}, Case{1.5, 0.70710677f}, Case{2.9, 0.99862953f}})
    {
        app.m_AppClock.SetTime(static_cast<float>(c.seconds));
        EXPECT_EQ(0, app.UpdateAudio());
        EXPECT_NEAR(c.fade, app.m_fFadeLevel, 1e-5) << c.seconds;
    }
    // From three seconds on the fade is the camera selector's (its first shot starts black).
    app.m_AppClock.SetTime(3.0f);
    app.m_fFadeLevel = 0.5f;
    app.UpdateAudio();
    EXPECT_FLOAT_EQ(0.5f, app.m_fFadeLevel);
}

TEST(VeskarondApp, DamagedMainPackIsReportedAndLoadingGoesOn)
{
    std::ifstream file(CONTENT_PACK, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string pack = bytes.str();
    // A file that cannot be opened leaves an empty string. Stopping here keeps a wrong path from
    // passing for a damaged pack.
    ASSERT_GT(pack.size(), 1000u) << CONTENT_PACK;

    CMemoryStorage storage;
    // Half of a real pack: the beginning is genuine and the message breaks off in the middle. The
    // same bytes go under both spellings, since two packs are loaded; the log names the first in
    // its parse error and the second in its load error.
    storage.m_Files["veskarond.sss"] = pack.substr(0, pack.size() / 2);
    storage.m_Files["veskarond.SSS"] = storage.m_Files["veskarond.sss"];
    Storage::CMainStorage::Instance().Mount(&storage, true);

    CTestVeskarondApp app;
    app.m_Settings.Get("GraphicsQuality") = NodeValue(0);
    // The sounds' share of the count is another test's.
    app.m_Settings.Get("DisableSound") = NodeValue(1);
    app.m_Settings.Get("DisableMusic") = NodeValue(1);
    CLogWatch log;
    EXPECT_EQ(S_OK, app.LoadScene());
    const std::string text = RemoveLogStamps(log.Text());
    EXPECT_NE(std::string::npos, text.find("Loading scene...\nFAILED to parse scene file: veskarond.sss\n")) << text;
    EXPECT_NE(std::string::npos, text.find("FAILED to load scene file: veskarond.SSS\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Init skybox\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Init cameras\n")) << text;
    // The shadow volumes end at the first box, which is missing; the projection shadows never
    // start (the quality step switches them off).
    const std::string missingBox = "Error: trying to add NULL as shadow volume. Volume name: \"Shadow_box01\"\n";
    // Must be an ASSERT: the next check searches from one character past this match to prove that
    // the line is written once. Without a match the position would wrap to 0 and that check would
    // pass for nothing.
    ASSERT_NE(std::string::npos, text.find(missingBox)) << text;
    EXPECT_EQ(std::string::npos, text.find(missingBox, text.find(missingBox) + 1)) << text;
    EXPECT_EQ(std::string::npos, text.find("Init projection shadows")) << text;
    EXPECT_FALSE(app.m_bProjectionShadowsReady);
    EXPECT_EQ(nullptr, app.m_pShadowMaterial);
    EXPECT_TRUE(app.m_pShadowVolumes->GetShadedObjects().empty());
    // Nothing was counted for the packs.
    EXPECT_EQ(0u, app.m_nLoadingTotal);
    EXPECT_EQ(0, app.m_CameraSelector.GetGroupCount());
    // LoadScene leaves a main scene behind even though neither pack could be read. It is checked
    // before the next line uses it.
    ASSERT_NE(nullptr, app.m_pMainScene);
    EXPECT_EQ(nullptr, app.m_pMainScene->GetCurrentCamera());

    // Here the scene was made by LoadScene, so it is deleted and not just forgotten. The storage
    // is a local object and must leave the main storage, which outlives this test, before the
    // function ends.
    delete app.m_pMainScene;
    app.m_pMainScene = nullptr;
    Storage::CMainStorage::Instance().Unmount(&storage);
}
