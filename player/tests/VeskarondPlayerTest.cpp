// The scene player as the user runs it: the testing mode's camera shots of the harbour, compared
// with golden pictures, and a loading that reaches its total.
#include "HarbourViewPlayer.h"
#include "TestDevice.h"
#include "TestFiles.h"
#include "TestPicture.h"

#include <Engine/Utils/Registry.h>

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
const char* const PLAYER = "..\\Veskarond 3D Screensaver.exe";
const char* const QUARRYDYNE_KEY = "Software\\Quarrydyne";
const char* const PRODUCT_KEY = "Software\\Quarrydyne\\Veskarond 3D Screensaver";
const char* const LOG_NAME = "Veskarond.log";
// Pictures at 2, 6, 10 ... 58 seconds of scene time: the first five are those of
// "/TESTINGMODE=5,2,4", and the fifteen see seven camera shots of ten seconds or so.
const int SHOTS = 15;
// Drawn on the 640 x 512 screen of the test's session (scripts/wine-session.sh, "player") and
// compared at half that size: per channel, and the share of pixels allowed beyond.
const UINT SMALL_WIDTH = 320;
const UINT SMALL_HEIGHT = 256;
const int TOLERANCE = 24;
const double ALLOWED_SHARE = 0.01;

void DeleteValue(const char* keyPath, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_SET_VALUE | RegistryViewFlag(true), &key) == ERROR_SUCCESS)
    {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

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

std::string PictureName(int shot)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Veskarond%02d.jpg", shot);
    return name;
}

// The screenshot at the comparison's size (box filtered), saved beside it for new goldens.
IDirect3DSurface9* LoadSmall(IDirect3DDevice9* pDevice, const std::string& path, const std::string& smallPath)
{
    IDirect3DSurface9* pSurface = nullptr;
    if (FAILED(pDevice->CreateOffscreenPlainSurface(SMALL_WIDTH, SMALL_HEIGHT, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                    &pSurface, nullptr)))
        return nullptr;
    if (FAILED(D3DXLoadSurfaceFromFileA(pSurface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_BOX, 0,
                                        nullptr)))
    {
        pSurface->Release();
        return nullptr;
    }
    D3DXSaveSurfaceToFileA(smallPath.c_str(), D3DXIFF_JPG, pSurface, nullptr, nullptr);
    return pSurface;
}
}

TEST(VeskarondPlayer, TestingModeShowsTheHarbourThroughItsCameraShots)
{
    // The player finds the session's screen; another size would be another X server's.
    char display[64] = "(none)";
    GetEnvironmentVariableA("DISPLAY", display, sizeof(display));
    ASSERT_EQ(static_cast<int>(2 * SMALL_WIDTH), GetSystemMetrics(SM_CXSCREEN)) << "on the display " << display;
    ASSERT_EQ(static_cast<int>(2 * SMALL_HEIGHT), GetSystemMetrics(SM_CYSCREEN)) << "on the display " << display;
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    DeleteProductKey();
    WriteRegistryString(HKEY_LOCAL_MACHINE, QUARRYDYNE_KEY, "LogsRootDir", folder, true);
    const harbour_view::CLocalAnalytics analytics;
    // Quality 3 on every machine: the pictures do not depend on the adapter's defaults.
    WriteRegistryString(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "GraphicsQuality", "2: 3", true);
    DeleteFileA(LOG_NAME);
    for (int shot = 1; shot <= SHOTS; ++shot)
        DeleteFileA(PictureName(shot).c_str());

    std::string commandLine = std::string("\"") + PLAYER + "\" /TESTINGMODE=" + std::to_string(SHOTS) + ",2,4";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    // Within the ten minutes that ctest gives a test program (engine_tests), however busy the machine.
    DWORD exitCode = STILL_ACTIVE;
    const bool bEnded = WaitForSingleObject(process.hProcess, 540000) == WAIT_OBJECT_0;
    if (bEnded)
        GetExitCodeProcess(process.hProcess, &exitCode);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    DeleteProductKey();
    DeleteValue(QUARRYDYNE_KEY, "LogsRootDir");
    EXPECT_TRUE(bEnded) << "the player did not end within 9 minutes";
    EXPECT_EQ(0u, exitCode);

    const std::string log = ReadTestFile(LOG_NAME);
    EXPECT_NE(std::string::npos, log.find("Init cameras"));
    EXPECT_EQ(std::string::npos, log.find("FAILED to match camera name")) << "every camera of the pack takes part";
    // The loading screen counted every step it was told of: its bar reached 100 %.
    EXPECT_EQ(std::string::npos, log.find("Loading index:")) << log;
    // The run plays into the sound device: the 30 sounds load in their order without an error,
    // and their steps are part of the count above.
    size_t at = 0;
    for (const char* name : {"torvane_ambience.ogg", "guitar_1.ogg", "lute_4.ogg", "shore.ogg", "surf.ogg",
                             "squeaks.ogg", "seagulls_2.ogg", "wind.ogg", "horse_1_1.ogg", "horse_1_9.ogg",
                             "donkey_1_1.ogg", "donkey_1_7.ogg", "horse_3.ogg", "horse_6.ogg", "donkey_2.ogg",
                             "donkey_3.ogg"})
    {
        at = log.find(std::string("Loading sound ") + name + "\r\n", at);
        EXPECT_NE(std::string::npos, at) << name;
    }
    EXPECT_EQ(std::string::npos, log.find("Warning: DirectSound init failed!")) << log;
    EXPECT_EQ(std::string::npos, log.find("Error in ")) << log;
    // The harbour's three shadow boxes: one line names the first number after them, and the
    // projection shadows never start.
    const std::string boxes = "Error: trying to add NULL as shadow volume. Volume name: \"Shadow_box04\"\r\n";
    EXPECT_NE(std::string::npos, log.find(boxes)) << log;
    const std::string missingBox = "Error: trying to add NULL as shadow volume";
    EXPECT_EQ(log.find(missingBox), log.rfind(missingBox)) << "one line per load";
    EXPECT_EQ(std::string::npos, log.find("Init projection shadows")) << log;

    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    for (int shot = 1; shot <= SHOTS; ++shot)
    {
        const std::string name = "Small" + PictureName(shot);
        IDirect3DSurface9* pSmall = LoadSmall(pDevice, PictureName(shot), name);
        ASSERT_NE(nullptr, pSmall) << "no picture " << shot;
        pSmall->Release();
        // Both sides as the same JPEG coding left them.
        const ImageDifference difference = CompareFileWithGolden(pDevice, name, TestDataPath(name), TOLERANCE);
        EXPECT_TRUE(difference.bGoldenRead && difference.bSameSize) << name;
        EXPECT_LE(difference.nDifferingPixels, static_cast<unsigned>(SMALL_WIDTH * SMALL_HEIGHT * ALLOWED_SHARE))
            << name << ": largest difference " << difference.nLargestDifference;
    }
}
