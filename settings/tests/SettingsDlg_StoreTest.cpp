// The settings store: defaults from the (made-up) hardware, stored values over them, the
// save under the product key, and its failure shown to the user.
#include "SettingsDlg.h"

#include "SettingsDefaults.h"

#include <Engine/Utils/Localization.h>
#include <Engine/Utils/Registry.h>

#include "TestSettingsDlg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Gives "(missing)" when the value can't be read, so a comparison against a name that was never
// saved fails with a readable text instead of an empty one.
std::string Stored(const char* name)
{
    return StoredSetting(name);
}

// The text goes in raw, so the caller supplies the stored form: "2: 7" for the integer 7, "3: de"
// for a string. A failed write is reported here, but the fatal assertion returns only from this
// helper, and the calling test runs on.
void Store(const char* name, const std::string& text)
{
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, SETTINGS_KEY, name, text, true));
}

class SettingsStore : public testing::Test
{
protected:
    void SetUp() override
    {
        // A run that was cut short never reached TearDown; values it left behind would override
        // the defaults under test.
        DeleteProductKey();
        // The records sit in a function-local static that outlives each dialog object, so without
        // this the counts of boxes would include those of earlier tests.
        MessageBoxes().clear();
        FakeAdapter adapter;
        adapter.dwPixelShaderVersion = D3DPS_VERSION(2, 0);
        adapter.dwVendorId = VENDOR_OTHER;
        m_Direct3D.m_Adapters.push_back(adapter);
        m_pDlg = std::make_unique<CTestSettingsDlg>();
        m_pDlg->m_pDirect3D = &m_Direct3D;
        m_pDlg->m_nVideoMemory = 512u << 20;
    }
    void TearDown() override { DeleteProductKey(); }

    // Brings the shared list into the fixture under a short name; the test bodies use it both to
    // count and to index.
    static std::vector<RecordedMessageBox>& MessageBoxes() { return CTestSettingsDlg::MessageBoxes(); }

    // Get can create an absent entry, so checks on the number or absence of entries have to come
    // before a lookup of the name, or go to m_Entries directly.
    int Setting(const char* name) { return m_pDlg->m_Settings.Get(name).GetInt(); }

    // Another dialog object loaded on the fake hardware with that much video memory (on
    // the heap: the adapter records make it large).
    std::unique_ptr<CTestSettingsDlg> LoadWith(unsigned videoMemory)
    {
        auto pDlg = std::make_unique<CTestSettingsDlg>();
        pDlg->m_pDirect3D = &m_Direct3D;
        pDlg->m_nVideoMemory = videoMemory;
        pDlg->LoadSettings();
        return pDlg;
    }

    // Stands for a vendor other than VENDOR_NVIDIA, which takes the strong branch at shader 2.0.
    static constexpr DWORD VENDOR_OTHER = 0x8086;
    // Declared before the dialog, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the dialog goes first.
    FakeDirect3D m_Direct3D;
    std::unique_ptr<CTestSettingsDlg> m_pDlg;
};

struct Expected
{
    const char* name;
    int value;
};

// Defaults that stay the same whatever the adapter and memory. The save test expects these same
// values on a shader 3.0 adapter.
const Expected FIXED_DEFAULTS[] = {
    {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},       {"ShowFPS", 0},
    {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 80},
    {"MusicVolumePercentage", 50}, {"DisableSound", 0},           {"DisableMusic", 0},
    {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},
};

TEST_F(SettingsStore, DefaultsComeFromAdapterZeroAndTheVideoMemory)
{
    m_pDlg->LoadSettings();
    // The capabilities and the identifier of adapter 0 are kept for the dialog.
    EXPECT_EQ(static_cast<DWORD>(D3DPS_VERSION(2, 0)), m_pDlg->m_d3dCaps.PixelShaderVersion);
    EXPECT_EQ(VENDOR_OTHER, m_pDlg->m_Adapters[0].d3dAdapterIdentifier.VendorId);
    // The 11 fixed defaults plus GraphicsQuality, UseDesktopRes, ModeWidth, ModeHeight and
    // ModeFormat. Counted before the lookups below, which could add entries.
    EXPECT_EQ(16u, m_pDlg->m_Settings.m_Entries.size());
    for (const Expected& entry : FIXED_DEFAULTS)
    {
        EXPECT_EQ(NodeValue::TYPE_INT, m_pDlg->m_Settings.Get(entry.name).GetType()) << entry.name;
        EXPECT_EQ(entry.value, Setting(entry.name)) << entry.name;
    }
    // Shader 2.0 from another vendor: the weak branch.
    EXPECT_EQ(1, Setting("GraphicsQuality"));
    EXPECT_EQ(0, Setting("UseDesktopRes"));
    EXPECT_EQ(800, Setting("ModeWidth"));
    EXPECT_EQ(600, Setting("ModeHeight"));
    EXPECT_EQ(22, Setting("ModeFormat"));

    // The same adapter from NVIDIA: the strong one.
    m_Direct3D.m_Adapters[0].dwVendorId = VENDOR_NVIDIA;
    // The extra 12345 bytes are less than one mebibyte, so this still counts as 512. A fresh
    // object is used because m_pDlg already holds the weak defaults.
    const auto nvidia = LoadWith((512u << 20) + 12345);
    EXPECT_EQ(4, nvidia->m_Settings.Get("GraphicsQuality").GetInt());
    EXPECT_EQ(1, nvidia->m_Settings.Get("UseDesktopRes").GetInt());
    EXPECT_EQ(1024, nvidia->m_Settings.Get("ModeWidth").GetInt());
    EXPECT_EQ(768, nvidia->m_Settings.Get("ModeHeight").GetInt());

    // Whole mebibytes: a byte short of 257 MiB is 256, which is quality 3.
    EXPECT_EQ(3, LoadWith((257u << 20) - 1)->m_Settings.Get("GraphicsQuality").GetInt());
}

TEST_F(SettingsStore, WithoutDirect3DTheMemoryDecidesOnlyTheFormat)
{
    // CreateDirect3D hands out this pointer during LoadSettings, so it must be cleared before the
    // load.
    m_pDlg->m_pDirect3D = nullptr;
    m_pDlg->m_nVideoMemory = 8u << 20;
    m_pDlg->LoadSettings();
    EXPECT_EQ(0u, m_pDlg->m_d3dCaps.PixelShaderVersion);
    EXPECT_EQ(0, Setting("GraphicsQuality"));
    EXPECT_EQ(800, Setting("ModeWidth"));
    // 8 MiB gives 23 where 512 MiB gave 22 above, while quality and resolution stay at the weak
    // values.
    EXPECT_EQ(23, Setting("ModeFormat"));
}

TEST_F(SettingsStore, StoredValuesWinAndUnknownOnesSurviveASave)
{
    Store("GraphicsQuality", "2: 0");
    Store("Language", "3: de");
    Store("SomethingNewer", "2: 7");
    // Has no type number in front, unlike the entries above; it must come through load and save
    // byte for byte, line break included.
    Store("PlayList", "C:\\Music\\a.ogg\n");
    // Shader 3.0 reaches the strong defaults without the NVIDIA vendor, so a 0 read back below can
    // only be the stored one.
    m_Direct3D.m_Adapters[0].dwPixelShaderVersion = D3DPS_VERSION(3, 0);
    m_pDlg->LoadSettings();
    // A stored 0 stays 0 on the strongest adapter; the other detected ones are the defaults.
    EXPECT_EQ(0, Setting("GraphicsQuality"));
    EXPECT_EQ(1, Setting("UseDesktopRes"));
    EXPECT_EQ("de", m_pDlg->m_Settings.Get("Language").GetString());
    EXPECT_EQ(7, Setting("SomethingNewer"));
    // The playlist is no entry of the tree.
    EXPECT_EQ(0u, m_pDlg->m_Settings.m_Entries.count("PlayList"));

    // Changes the tree in memory only; the registry sees 73 once SaveSettings runs.
    m_pDlg->m_Settings.Get("GammaControl") = NodeValue(73);
    m_pDlg->SaveSettings();
    EXPECT_TRUE(MessageBoxes().empty());
    // A save writes the whole tree, untouched defaults included, not just what changed.
    for (const Expected& entry : FIXED_DEFAULTS)
    {
        if (std::string(entry.name) != "GammaControl")
        {
            EXPECT_EQ("2: " + std::to_string(entry.value), Stored(entry.name)) << entry.name;
        }
    }
    EXPECT_EQ("2: 73", Stored("GammaControl"));
    EXPECT_EQ("2: 0", Stored("GraphicsQuality"));
    EXPECT_EQ("2: 1", Stored("UseDesktopRes"));
    EXPECT_EQ("2: 1024", Stored("ModeWidth"));
    EXPECT_EQ("2: 768", Stored("ModeHeight"));
    EXPECT_EQ("2: 22", Stored("ModeFormat"));
    EXPECT_EQ("3: de", Stored("Language"));
    EXPECT_EQ("2: 7", Stored("SomethingNewer"));
    EXPECT_EQ("C:\\Music\\a.ogg\n", Stored("PlayList"));
}

TEST_F(SettingsStore, AFailedSaveIsShownWithTheRegistryMessage)
{
    m_pDlg->LoadSettings();
    // The overridden WriteSettings returns false before calling the base class, so nothing reaches
    // the registry and GammaControl is still "(missing)" below.
    m_pDlg->m_bWriteFails = true;
    m_pDlg->SaveSettings();
    ASSERT_EQ(1u, MessageBoxes().size());
    // The dialog was never opened, so there is no window to own the box.
    EXPECT_EQ(nullptr, MessageBoxes()[0].hOwner);
    EXPECT_EQ("Error writing to the system registry. Please NOTE: You need to have sufficient administrative "
              "rights to run this program successfully.",
              MessageBoxes()[0].text);
    EXPECT_EQ("Error!", MessageBoxes()[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), MessageBoxes()[0].type);
    EXPECT_EQ("(missing)", Stored("GammaControl"));

    // Both texts come from the languages document this program carries as resource 11.
    ASSERT_TRUE(g_Localization.SelectLanguage("de"));
    // m_bWriteFails is still set, so this save fails too and adds a second record after the first.
    m_pDlg->SaveSettings();
    // The language is global: it is put back before the next assertion, which could end the test
    // and leave German for later ones.
    g_Localization.SelectLanguage("en");
    ASSERT_EQ(2u, MessageBoxes().size());
    EXPECT_EQ("Fehler!", MessageBoxes()[1].caption);
    EXPECT_EQ(0u, MessageBoxes()[1].text.find("Fehler beim Schreiben in die Systemregistrierung."))
        << MessageBoxes()[1].text;
}
}
