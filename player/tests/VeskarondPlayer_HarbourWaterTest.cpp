// The harbour's sea through the scene player at the two ends of the quality range, from the
// fixed viewpoint on the quay: quality 4 draws the full water (the town, ships and sky mirrored
// in rippling water, the shallows seen through), quality 0 the scrolling semi-transparent copy.
// The quality comes from the product's key as the user's settings leave it. The player runs once
// per process: ctest runs each level in a program of its own (--gtest_filter, player/CMakeLists.txt).
#include "HarbourViewPlayer.h"
#include "TestDevice.h"
#include "TestPicture.h"

#include <gtest/gtest.h>

#include <string>

using namespace harbour_view;

namespace
{
const char* const PRODUCT_KEY = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
// One picture after the three seconds of fade-in.
const char* const TESTING_SWITCH = "/TESTINGMODE=1,4,2";
// Compared as the player's own run compares: a quarter of the screen, box-filtered, both sides
// JPEG-coded, per channel, in the basin's open water left of the moored cog (the quay's paving
// is left out: it comes out textured in some runs and plain white in others).
const RECT WATER_WINDOW = {12, 152, 116, 176};
const int TOLERANCE = 24;
const int ALLOWED_PIXELS = 64;

struct Level
{
    const char* quality;
    int graphicsQuality;
    int waterLevel;
    const char* golden;
};
const Level LEVELS[] = {
    {"2: 0", 0, 0, "HarbourWaterLevel0.jpg"},
    {"2: 4", 4, 2, "HarbourWaterLevel2.jpg"},
};

void DeleteProductKey()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, 0, KEY_ALL_ACCESS | RegistryViewFlag(true), &key) ==
        ERROR_SUCCESS)
    {
        RegDeleteTreeA(key, "Veskarond 3D Screensaver");
        RegCloseKey(key);
    }
}
}

class VeskarondPlayerHarbourWater : public testing::TestWithParam<Level>
{
};

TEST_P(VeskarondPlayerHarbourWater, TheSeaOfTheQualitysWaterLevel)
{
    const Level& level = GetParam();
    static bool bPlayerRan = false;
    if (bPlayerRan)
        GTEST_SKIP() << "the player runs once per process: choose one level with --gtest_filter";
    bPlayerRan = true;
    DeleteProductKey();
    SetLogsRootDir();
    const CLocalAnalytics analytics;
    WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "GraphicsQuality", level.quality, true);
    DeleteFileA(PictureName(1).c_str());

    // The rocking's phases are drawn at loading: the same at every run.
    std::srand(1);
    int exitCode = -1;
    int graphicsQuality = -1, waterLevel = -1, waterMode = -1;
    std::string shown;
    {
        CHarbourViewPlayer player(TESTING_SWITCH, -1);
        if (SUCCEEDED(player.Create(GetModuleHandleA(nullptr))))
            exitCode = player.Run();
        player.ReleaseWindow();
        graphicsQuality = player.m_GraphicsQuality;
        waterLevel = player.m_WaterLevel;
        waterMode = player.m_Water.GetMode();
        shown = player.m_CurrentCamera;
    }
    DeleteProductKey();
    DeleteLogsRootDir();
    const std::string log = ReadTestFile(LOG_NAME);
    EXPECT_EQ(0, exitCode) << log;
    EXPECT_EQ(VIEW_CAMERA, shown);
    EXPECT_EQ(level.graphicsQuality, graphicsQuality);
    // The level stood: no render target or effect failure dropped it.
    EXPECT_EQ(level.waterLevel, waterLevel);
    EXPECT_EQ(level.waterLevel, waterMode);
    EXPECT_EQ(std::string::npos, log.find("FAILED to compile effect")) << log;

    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    ASSERT_TRUE(SaveSmall(pDevice, PictureName(1), level.golden));
    const int differing = CountDiffering(pDevice, level.golden, TestDataPath(level.golden), WATER_WINDOW, TOLERANCE);
    EXPECT_GE(differing, 0) << level.golden;
    EXPECT_LE(differing, ALLOWED_PIXELS) << level.golden;
}

INSTANTIATE_TEST_SUITE_P(Levels, VeskarondPlayerHarbourWater, testing::ValuesIn(LEVELS),
                         [](const testing::TestParamInfo<Level>& info) {
                             return "WaterLevel" + std::to_string(info.param.waterLevel);
                         });

// The goldens tell the two seas apart over most of the open water.
TEST(VeskarondPlayerHarbourWaterGoldens, TheTwoLevelsDrawDifferentSeas)
{
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    const int pixels = (WATER_WINDOW.right - WATER_WINDOW.left) * (WATER_WINDOW.bottom - WATER_WINDOW.top);
    EXPECT_GT(CountDiffering(pDevice, TestDataPath("HarbourWaterLevel0.jpg"), TestDataPath("HarbourWaterLevel2.jpg"),
                             WATER_WINDOW, TOLERANCE),
              pixels / 4);
}
