// The screen-saver application's rules that need no window: settings and their defaults,
// language, filtering, display modes per monitor, gamma, aspect ratios and letterboxing,
// the frame-rate limit, the loading percentage and its format, timed messages.
#include "FakeDirect3D.h"
#include "ScreensaverTestApp.h"
#include "ScreensaverTestRegistry.h"

#include <Engine/Graphics/EffectManager.h>
#include <Engine/ScreensaverApp/TimedMessageList.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/LogFile.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace ScreensaverTestRegistry;

namespace
{
// Each test starts and ends without the product key, so settings stored by one test can't reach
// the next. The log g_Log is shared by the tests, which is why some of them count a text before
// and after a call instead of just looking for it.
class ScreensaverAppTest : public testing::Test
{
protected:
    void SetUp() override { DeleteProductKey(); }
    void TearDown() override
    {
        // The frame-rate limit is stored under another key than the settings and needs its own
        // removal.
        DeleteProductKey();
        DeleteValue(QUARRYDYNE_KEY, "CustomFPSLimit");
    }

    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        // The search goes on one character after the last hit, so overlapping hits count too: "aa"
        // is found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
};

// With nothing stored, ReadSettings still succeeds: it logs one warning and fills the tree with
// integer defaults.
TEST_F(ScreensaverAppTest, EmptyKeyGivesEveryDefault)
{
    CScreensaverTestApp app("");
    const size_t warningsBefore = Count(g_Log.GetText(), "Warning: Can't load m_Settings!\n");
    EXPECT_EQ(S_OK, app.ReadSettings());
    const struct
    {
        const char* name;
        int value;
    } defaults[] = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},        {"ShowFPS", 0},
        {"GammaControl", 50},          {"DisableOnMouseActivate", 1},  {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},           {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},          {"HighQualityTextures", 1},
    };
    for (const auto& row : defaults)
    {
        // A missing or non-integer entry ends the test here, before its value is asked for.
        ASSERT_TRUE(app.m_Settings.Has(row.name, NodeValue::TYPE_INT)) << row.name;
        EXPECT_EQ(row.value, app.GetIntSetting(row.name)) << row.name;
    }
    // The sizes must match as well, so a default added to the application needs a row in this
    // table.
    EXPECT_EQ(std::size(defaults), app.m_Settings.m_Entries.size());
    EXPECT_EQ(warningsBefore + 1, Count(g_Log.GetText(), "Warning: Can't load m_Settings!\n"));
}

// Stored settings carry a type prefix: "2: 60" is read as the integer 60.
TEST_F(ScreensaverAppTest, StoredValuesWinAndRemovedOnesReturnToDefault)
{
    CScreensaverTestApp app("");
    SetValue(ProductKey(), "GammaControl", "2: 60");
    SetValue(ProductKey(), "GraphicsQuality", "2: 3");
    const size_t readsBefore = Count(g_Log.GetText(), "Reading m_Settings\n");
    app.ReadSettings();
    EXPECT_EQ(60, app.GetIntSetting("GammaControl"));
    EXPECT_EQ(3, app.GetIntSetting("GraphicsQuality"));
    EXPECT_EQ(readsBefore + 1, Count(g_Log.GetText(), "Reading m_Settings\n"));

    // The same application object reads again. The 60 from the first reading must not survive in
    // its tree once the stored value is gone.
    DeleteValue(ProductKey(), "GammaControl");
    app.ReadSettings();
    EXPECT_EQ(50, app.GetIntSetting("GammaControl"));
    // The earlier quality is in the tree when the second reading starts.
    EXPECT_NE(std::string::npos, g_Log.GetText().find("Autodetected graphics quality: 3\n"));
}

// Only an exact, lower-case code with the string prefix "3: " is accepted. Another case, a
// trailing space, a missing prefix or a missing value all give English.
TEST_F(ScreensaverAppTest, LanguageFromTheRegistry)
{
    const struct
    {
        const char* stored;
        const char* language;
    } cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: en", "en"}, {"3: DE", "en"},
        {"de", "en"},    {"3: de ", "en"}, {nullptr, "en"},
    };
    // One object serves all rows, so DetectLanguage has to look at the stored value at each call
    // and may not keep an earlier answer.
    CScreensaverTestApp app("");
    for (const auto& row : cases)
    {
        if (row.stored)
            SetValue(ProductKey(), "Language", row.stored);
        else
            DeleteValue(ProductKey(), "Language");
        EXPECT_EQ(row.language, app.DetectLanguage()) << (row.stored ? row.stored : "(missing)");
    }
}

// The magnification and minification filters step down from anisotropic to linear to point to 0 as
// the capability bits disappear. A false anisotropic flag starts them at linear even where the
// device can do more.
TEST_F(ScreensaverAppTest, TextureFilteringRules)
{
    const DWORD all = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFANISOTROPIC |
                      D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
    const DWORD linear = all & ~(D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFANISOTROPIC);
    const DWORD point = D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MIPFPOINT;
    // The mip filter follows its own rules. Device IDs 0x0028, 0x00A0 and 0x0020 get point
    // although linear is reported, and 0 when point is not available. Without
    // D3DPTEXTURECAPS_MIPMAP it is 0 whatever the filter bits say.
    const struct
    {
        DWORD filterCaps;
        DWORD textureCaps;
        DWORD deviceId;
        bool anisotropic;
        DWORD mag, min, mip;
    } cases[] = {
        {all, D3DPTEXTURECAPS_MIPMAP, 0x1234, true, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {all, D3DPTEXTURECAPS_MIPMAP, 0x1234, false, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {linear, D3DPTEXTURECAPS_MIPMAP, 0x1234, true, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {point, D3DPTEXTURECAPS_MIPMAP, 0x1234, true, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
        {all, D3DPTEXTURECAPS_MIPMAP, 0x0028, true, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        {all, D3DPTEXTURECAPS_MIPMAP, 0x00A0, true, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        {all & ~D3DPTFILTERCAPS_MIPFPOINT, D3DPTEXTURECAPS_MIPMAP, 0x0020, true, D3DTEXF_ANISOTROPIC,
         D3DTEXF_ANISOTROPIC, 0},
        {all, 0, 0x1234, true, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, 0},
        {0, D3DPTEXTURECAPS_MIPMAP, 0x1234, true, 0, 0, 0},
    };
    for (const auto& row : cases)
    {
        D3DCAPS9 caps = {};
        caps.TextureFilterCaps = row.filterCaps;
        caps.TextureCaps = row.textureCaps;
        const CScreensaverApp::CFilterChoice choice =
            CScreensaverApp::ChooseTextureFilters(caps, row.deviceId, row.anisotropic);
        EXPECT_EQ(row.mag, choice.m_dwMagFilter) << std::hex << row.filterCaps << " " << row.deviceId;
        EXPECT_EQ(row.min, choice.m_dwMinFilter) << std::hex << row.filterCaps << " " << row.deviceId;
        EXPECT_EQ(row.mip, choice.m_dwMipFilter) << std::hex << row.filterCaps << " " << row.deviceId;
    }
}

// Two monitors: adapter 0 lists 800x600 and 1024x768, adapter 1 only 1280x1024.
class DisplayModeTest : public ScreensaverAppTest
{
protected:
    void SetUp() override
    {
        // The base version must still run, since it removes the product key.
        ScreensaverAppTest::SetUp();
        FakeAdapter first;
        first.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
        FakeAdapter second;
        second.deviceName = "\\\\.\\DISPLAY2";
        second.desktop = {1280, 1024, 75, D3DFMT_X8R8G8B8};
        m_D3D.m_Adapters = {first, second};
    }

    // Fills the adapter and monitor tables by hand, so SelectDisplayModes can run without
    // enumerating real devices. Call it before ReadSettings, and pair it with Finish.
    void Prepare(CScreensaverTestApp& app)
    {
        app.m_pD3D = &m_D3D;
        app.m_dwNumAdapters = 2;
        const ModeInfo lists[2][2] = {{{800, 600, D3DFMT_X8R8G8B8, 0, D3DFMT_D16}, {1024, 768, D3DFMT_X8R8G8B8, 0, D3DFMT_D16}},
                                      {{1280, 1024, D3DFMT_X8R8G8B8, 0, D3DFMT_D16}, {}}};
        for (DWORD a = 0; a < 2; ++a)
        {
            AdapterInfo& info = app.m_Adapters[a];
            info.nAdapterOrdinal = a;
            info.dwNumDevices = 1;
            // Device 3 and, below, mode 7 lie outside the lists. A later check for index 0 or 1
            // can therefore pass only if SelectDisplayModes has written the index.
            info.dwCurrentDevice = 3;
            info.devices[0].dwNumModes = a == 0 ? 2 : 1;
            for (DWORD m = 0; m < info.devices[0].dwNumModes; ++m)
                info.devices[0].modes[m] = lists[a][m];
            info.devices[0].dwCurrentMode = 7;
        }
        app.m_dwNumMonitors = 2;
        std::strcpy(app.m_Monitors[0].strMonitorDescription, "Left Monitor");
        app.m_Monitors[0].nAdapter = 0;
        std::strcpy(app.m_Monitors[1].strMonitorDescription, "Right Monitor");
        app.m_Monitors[1].nAdapter = 1;
    }

    // The fake is a plain member of the fixture and not the application's to release, so the
    // pointer is cleared before the application is destroyed.
    void Finish(CScreensaverTestApp& app) { app.m_pD3D = nullptr; }

    FakeDirect3D m_D3D;
};

// Monitor 0 has values with its own number and gets 800x600, index 0 of its list. Monitor 1 has
// none and falls back to the values without a number; as their 640x480 is not in its list, index 0
// is chosen.
TEST_F(DisplayModeTest, ModePerMonitorWithFallbacks)
{
    SetValue(ProductKey(), "ModeWidth0", "2: 800");
    SetValue(ProductKey(), "ModeHeight0", "2: 600");
    // 22 is the value of D3DFMT_X8R8G8B8, the name that appears in the log lines checked below.
    SetValue(ProductKey(), "ModeFormat0", "2: 22");
    // Left from another monitor: adapter 1 does not list it.
    SetValue(ProductKey(), "ModeWidth", "2: 640");
    SetValue(ProductKey(), "ModeHeight", "2: 480");
    SetValue(ProductKey(), "ModeFormat", "2: 22");
    CScreensaverTestApp app("");
    Prepare(app);
    app.ReadSettings();
    app.SelectDisplayModes(0);
    app.SelectDisplayModes(1);
    EXPECT_EQ(0u, app.m_Adapters[0].dwCurrentDevice);
    EXPECT_EQ(0u, app.m_Adapters[0].devices[0].dwCurrentMode);
    EXPECT_EQ(0u, app.m_Adapters[1].devices[0].dwCurrentMode);
    const std::string log = g_Log.GetText();
    EXPECT_NE(std::string::npos, log.find("Monitor Left Monitor:\n"));
    EXPECT_NE(std::string::npos, log.find("Setting video mode: 800x600xD3DFMT_X8R8G8B8\n"));
    EXPECT_NE(std::string::npos, log.find("Monitor Right Monitor:\n"));
    // The log names the mode that was asked for, 640x480, although the index chosen above stands
    // for 1280x1024.
    EXPECT_NE(std::string::npos, log.find("Setting video mode: 640x480xD3DFMT_X8R8G8B8\n"));
    Finish(app);
}

// The desktop mode wins over a stored 800x600 in two ways: through UseDesktopRes, and through
// wallpaper mode without that setting.
TEST_F(DisplayModeTest, DesktopModeByFallbackAndInWallpaperMode)
{
    SetValue(ProductKey(), "UseDesktopRes", "2: 1");
    SetValue(ProductKey(), "ModeWidth", "2: 800");
    SetValue(ProductKey(), "ModeHeight", "2: 600");
    SetValue(ProductKey(), "ModeFormat", "2: 22");
    {
        CScreensaverTestApp app("");
        Prepare(app);
        app.ReadSettings();
        app.SelectDisplayModes(1);
        EXPECT_EQ(0u, app.m_Adapters[1].devices[0].dwCurrentMode);
        EXPECT_NE(std::string::npos, g_Log.GetText().find("Setting desktop resolution: 1280x1024xD3DFMT_X8R8G8B8\n"));
        app.SelectDisplayModes(0);
        // The desktop of adapter 0 is 1024x768, index 1 of its list; the stored 800x600 would have
        // given index 0.
        EXPECT_EQ(1u, app.m_Adapters[0].devices[0].dwCurrentMode);
        Finish(app);
    }
    // With the setting gone, only the "/w" of the next application can lead to the desktop mode.
    DeleteValue(ProductKey(), "UseDesktopRes");
    {
        CScreensaverTestApp app("/w");
        Prepare(app);
        app.ReadSettings();
        app.SelectDisplayModes(0);
        EXPECT_EQ(1u, app.m_Adapters[0].devices[0].dwCurrentMode);
        EXPECT_NE(std::string::npos, g_Log.GetText().find("Setting video mode: 1024x768xD3DFMT_X8R8G8B8\n"));
        Finish(app);
    }
}

// A setting s stands for gamma 0.5 + s / 100, so 50 gives 1.0, which needs no curve: the result is
// null and callers must allow for it. Below 1.0 the linear function is used, above it the power
// function, up to 1.5 for a setting of 100.
TEST_F(ScreensaverAppTest, GammaRules)
{
    EXPECT_EQ(nullptr, CScreensaverApp::GetGammaCurve(50));
    EXPECT_EQ(&GammaScale, CScreensaverApp::GetGammaCurve(40));   // gamma 0.9: linear
    EXPECT_EQ(&GammaScale, CScreensaverApp::GetGammaCurve(0));    // gamma 0.5
    EXPECT_EQ(&GammaPower, CScreensaverApp::GetGammaCurve(60));   // gamma 1.1: power
    EXPECT_EQ(&GammaPower, CScreensaverApp::GetGammaCurve(100));
}

// The setting is an index into a list of ratios, not a ratio. An index outside the list, such as
// 7, gives 4:3, while a value with a non-integer prefix gives the same 1.25 as index 0.
TEST_F(ScreensaverAppTest, MonitorAspectTable)
{
    const struct
    {
        const char* stored;
        float aspect;
    } cases[] = {
        {"2: 0", 1.25f}, {"2: 1", 1.3333334f}, {"2: 2", 1.7777778f}, {"2: 3", 1.6f},
        {"2: 4", 1920.0f / 1080.0f}, {"2: 5", 2.3333333f}, {"2: 7", 1.3333334f}, {"1: 2.0", 1.25f},
    };
    CScreensaverTestApp app("");
    app.m_dwNumAdapters = 1;
    // Index 4 takes the shape of the desktop, here 1920 / 1080. The other rows do not depend on
    // this mode.
    app.m_Adapters[0].d3ddmDesktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    for (const auto& row : cases)
    {
        SetValue(ProductKey(), "MonitorAspectRatio", row.stored);
        app.ReadSettings();
        EXPECT_FLOAT_EQ(row.aspect, app.GetMonitorAspectRatio()) << row.stored;
    }
}

// The bars depend on the monitor's physical shape, not only on the pixel counts. For 1280x1024 on
// a 4:3 monitor, a 1.6 scene keeps the full width and gets 1024 * 1.3333 / 1.6 = 853 lines, with
// (1024 - 853) / 2 = 85 above it.
TEST_F(ScreensaverAppTest, LetterboxGeometry)
{
    const struct
    {
        DWORD width, height;
        float monitorAspect;
        // The 5120x1080 row is so wide that the target itself is replaced by 3.5555556 and the
        // flag is set: the scene is 1080 * 3.5555556 = 3840 wide and starts at (5120 - 3840) / 2 =
        // 640. At 3840x1080 the target stays 1.6.
        bool forced;
        float target;
        DWORD x, y, sceneWidth, sceneHeight;
    } cases[] = {
        {1280, 1024, 1.3333334f, false, 1.6f, 0, 85, 1280, 853},
        {1024, 768, 1.3333334f, false, 1.6f, 0, 64, 1024, 640},
        {3840, 1080, 3840.0f / 1080.0f, false, 1.6f, 1056, 0, 1728, 1080},
        {5120, 1080, 5120.0f / 1080.0f, true, 3.5555556f, 640, 0, 3840, 1080},
    };
    for (const auto& row : cases)
    {
        D3DVIEWPORT9 full = {0, 0, row.width, row.height, 0.0f, 1.0f};
        // Target and flag are changed by the call, so both start afresh for each row.
        float target = 1.6f;
        bool forced = false;
        const D3DVIEWPORT9 scene = CScreensaverApp::ComputeSceneViewport(full, row.monitorAspect, target, forced);
        EXPECT_EQ(row.forced, forced) << row.width << "x" << row.height;
        EXPECT_FLOAT_EQ(row.target, target) << row.width << "x" << row.height;
        EXPECT_EQ(row.x, scene.X) << row.width << "x" << row.height;
        EXPECT_EQ(row.y, scene.Y) << row.width << "x" << row.height;
        EXPECT_EQ(row.sceneWidth, scene.Width) << row.width << "x" << row.height;
        EXPECT_EQ(row.sceneHeight, scene.Height) << row.width << "x" << row.height;
        // The depth range of the full viewport has to be carried over to the scene's.
        EXPECT_FLOAT_EQ(1.0f, scene.MaxZ);
    }
}

// A positive number becomes the limit. Zero or a negative number means the refresh rate, unless
// that is 0 too. Text that is missing, is not a number to its last character or is too large for
// an integer leaves the limit as it was.
TEST_F(ScreensaverAppTest, CustomFrameRateLimit)
{
    const struct
    {
        const char* stored;   // null: value missing
        float refreshRate;
        float limit;
    } cases[] = {
        {"48", 60.0f, 48.0f}, {"0", 60.0f, 60.0f}, {"-5", 75.0f, 75.0f}, {nullptr, 60.0f, 25.0f},
        {"0", 0.0f, 25.0f},   {"-5", 0.0f, 25.0f}, {"abc", 60.0f, 25.0f}, {"48x", 60.0f, 25.0f},
        {"99999999999", 60.0f, 25.0f},
    };
    for (const auto& row : cases)
    {
        if (row.stored)
            SetValue(QUARRYDYNE_KEY, "CustomFPSLimit", row.stored);
        else
            DeleteValue(QUARRYDYNE_KEY, "CustomFPSLimit");
        CScreensaverTestApp app("");
        // 25 matches no stored number or refresh rate in the table, so it shows up only where the
        // earlier limit was kept.
        app.SetFrameRateLimitForTest(25.0f);
        app.SetRefreshRateForTest(row.refreshRate);
        app.ApplyCustomFrameRateLimit();
        EXPECT_FLOAT_EQ(row.limit, app.GetFrameRateLimit()) << (row.stored ? row.stored : "(missing)");
    }
    SetValue(QUARRYDYNE_KEY, "CustomFPSLimit", "48");
    // Wallpaper mode ignores the stored 48; its limit has to be the same before and after the
    // call.
    CScreensaverTestApp wallpaper("/w");
    const float limit = wallpaper.GetFrameRateLimit();
    wallpaper.ApplyCustomFrameRateLimit();
    EXPECT_FLOAT_EQ(limit, wallpaper.GetFrameRateLimit());
}

// Each check builds a new application because mode and switches are settled in the constructor.
// Wallpaper mode needs a lower-case "/w" anywhere in the command line, so "x/wallpaper" counts and
// "/W" does not.
TEST_F(ScreensaverAppTest, RunModeAndKeysFromTheCommandLine)
{
    SetValue(QUARRYDYNE_KEY, "EnableShowFPS", "1");
    EXPECT_TRUE(CScreensaverTestApp("x/wallpaper").IsWallpaperMode());
    EXPECT_FALSE(CScreensaverTestApp("/a").IsWallpaperMode());
    EXPECT_FALSE(CScreensaverTestApp("/W").IsWallpaperMode());
    EXPECT_FALSE(CScreensaverTestApp("").m_bFPSKeyDisabled);
    // Wallpaper mode disables the key even though the stored "1" allows it.
    EXPECT_TRUE(CScreensaverTestApp("/w").m_bFPSKeyDisabled);
    SetValue(QUARRYDYNE_KEY, "EnableShowFPS", "1 ");
    EXPECT_TRUE(CScreensaverTestApp("").m_bFPSKeyDisabled);
    DeleteValue(QUARRYDYNE_KEY, "EnableShowFPS");
    EXPECT_TRUE(CScreensaverTestApp("").m_bFPSKeyDisabled);

    DeleteValue(QUARRYDYNE_KEY, "EnableVSync");
    // A missing value means on here, whereas a missing EnableShowFPS leaves its key disabled. Once
    // present, each must be exactly "1" to count: a trailing space is enough to turn it off.
    EXPECT_TRUE(CScreensaverTestApp("").IsVSync());
    SetValue(QUARRYDYNE_KEY, "EnableVSync", "0");
    EXPECT_FALSE(CScreensaverTestApp("").IsVSync());
    SetValue(QUARRYDYNE_KEY, "EnableVSync", "1 ");
    EXPECT_FALSE(CScreensaverTestApp("").IsVSync());
    // TearDown does not remove this value, so the test has to do it.
    DeleteValue(QUARRYDYNE_KEY, "EnableVSync");
    // The test program carries no version resource.
    EXPECT_EQ("1", CScreensaverTestApp("").GetVersion());
}

TEST_F(ScreensaverAppTest, LoadingPercentageAndFormat)
{
    // Nothing to load counts as finished, which also avoids a division by zero. Otherwise the
    // result is cut, not rounded (300 / 7 gives 42), and held at 100 when more was loaded than
    // expected.
    EXPECT_EQ(100, CScreensaverApp::LoadingPercentage(1, 0));
    EXPECT_EQ(100, CScreensaverApp::LoadingPercentage(0, 0));
    EXPECT_EQ(0, CScreensaverApp::LoadingPercentage(0, 7));
    EXPECT_EQ(42, CScreensaverApp::LoadingPercentage(3, 7));
    EXPECT_EQ(100, CScreensaverApp::LoadingPercentage(7, 7));
    EXPECT_EQ(100, CScreensaverApp::LoadingPercentage(100007, 7));

    // A usable format takes exactly one int, by %d or %i with an optional width or precision; "%%"
    // is plain text and does not count. The other conversions would make printf read an argument
    // of the wrong type or one that was not passed, and a lone "%" at the end is incomplete.
    const struct
    {
        const char* format;
        bool usable;
    } formats[] = {
        {"Loading... %.1i%%", true}, {"Laden... %d %%", true}, {"%i", true},      {"100%% %3i", true},
        {"Loading...", false},       {"%s %%", false},         {"%i %i", false},  {"%.1i%", false},
        {"%n", false},               {"%ld", false},            {"%%", false},
    };
    for (const auto& row : formats)
        EXPECT_EQ(row.usable, CScreensaverApp::IsSingleIntegerFormat(row.format)) << row.format;
}

TEST_F(ScreensaverAppTest, ShutDownSavesOnlyChangedHotKeyStatesAndReportsOnlyDrawnFrames)
{
    // Gives the raw stored text with its type prefix, or "-" if it can't be read, so a setting
    // never written differs from one stored as 0.
    auto stored = [](const char* name) {
        std::string text;
        return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey(), name, text, true)) ? text
                                                                                                 : std::string("-");
    };
    {
        // No frame was drawn and no hot key was used: shutting down must neither report a frame
        // rate nor write the two settings.
        CScreensaverTestApp app("");
        const size_t reports = Count(g_Log.GetText(), "Average FPS:");
        EXPECT_EQ(S_OK, app.DeleteResources());
        EXPECT_EQ(reports, Count(g_Log.GetText(), "Average FPS:"));
        EXPECT_EQ("-", stored("ShowFPS"));
        EXPECT_EQ("-", stored("WidescreenMode"));
    }
    {
        CScreensaverTestApp app("");
        app.m_bShowFPS = 1;
        app.m_bShowFPSChanged = true;
        // The changed flag, not the value, decides about saving, so a switch turned off is written
        // as "2: 0".
        app.m_bWidescreen = false;
        app.m_bWidescreenChanged = true;
        // 50 frames in a little over two seconds average just under 25. The exact figure depends
        // on when DeleteResources runs, so only the lowest and highest rates are compared below.
        app.m_nFrames = 50;
        app.m_fFirstFrameTime = -2.0f;   // two seconds before the clocks' start
        app.m_fMinFPS = 20.0f;
        app.m_fMaxFPS = 30.0f;
        // Creates the manager so that there is one to release; PeekInstance, unlike this call, can
        // then show that it is gone.
        EffectManager::Instance(Storage::CMainStorage::Instance());
        const std::string before = g_Log.GetText();
        app.DeleteResources();
        EXPECT_EQ(nullptr, EffectManager::PeekInstance()) << "released with the managers";
        // Cuts off what was logged before the call, because the order checks below search from the
        // start of the text.
        const std::string log = g_Log.GetText().substr(before.size());
        EXPECT_NE(std::string::npos, log.find("(lowest: 20.0, highest: 30.0)\n"));
        EXPECT_LT(log.find("Average FPS:"), log.find("Deleting resources...\n"));
        EXPECT_LT(log.find("Deleting resources...\n"), log.find("Releasing managers\n"));
        EXPECT_NE(std::string::npos, log.find("Deleting resources completed\n"));
        EXPECT_EQ("2: 1", stored("ShowFPS"));
        EXPECT_EQ("2: 0", stored("WidescreenMode"));
    }
}

TEST_F(ScreensaverAppTest, TimedMessagesWaitFadeAndExpire)
{
    // A list of its own, not the shared Instance, keeps these messages away from other users.
    TimedMessageList list;
    const float colour[4] = {1.0f, 0.5f, 0.25f, 0.8f};
    list.Add("later", 10.0f, 20.0f, colour, 1.0f, 100.0f, 2.0f);
    list.Add("now", 10.0f, 40.0f, colour, 1.0f, 0.0f, 2.0f);
    CachedText text;
    list.Draw(text);
    // The delayed message is neither drawn nor expired before its start.
    ASSERT_EQ(2u, list.m_Messages.size());
    // Draw sets the alpha only for messages it shows, so it is still 0 here.
    EXPECT_EQ(0, list.m_Messages[0].m_nAlpha);

    // This reference holds only until the next Draw, which erases the element.
    const TimedMessageList::TimedMessage& message = list.m_Messages[1];
    // Half of the colour's 0.8 after 0.125 seconds means a fade-in of 0.25 seconds. The check at
    // 1.875, 0.125 seconds before the end, shows the same length for the fade-out.
    EXPECT_FLOAT_EQ(0.4f, list.GetOpacity(message, 0.125f));
    EXPECT_FLOAT_EQ(0.8f, list.GetOpacity(message, 1.0f));
    EXPECT_FLOAT_EQ(0.4f, list.GetOpacity(message, 1.875f));

    // Moving the start back ten seconds makes the two-second message expire without a wait. The
    // other one still has a negative age and must stay.
    list.m_Messages[1].m_fStartTime -= 10.0f;
    list.Draw(text);
    ASSERT_EQ(1u, list.m_Messages.size());
    EXPECT_EQ("later", list.m_Messages[0].m_strText);
}
}
