// The display defaults of a new installation, at the boundaries of shader level, vendor
// and video memory.
#include "SettingsDefaults.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table: three hardware facts that go into ChooseDisplayDefaults and the result
// they must give.
struct DefaultsCase
{
    // Printed when a check fails, since all rows share the same assertion lines.
    const char* what;
    // Ten times the shader version, so 1.4 is 14 and 3.0 is 30; 0 stands for no Direct3D.
    unsigned shaderLevel;
    DWORD vendor;
    unsigned memoryMiB;
    DisplayDefaults expected;
};

// Must differ from both named vendors, or the 2.0 row with 512 MiB would count as strong and
// expect the wrong result.
const DWORD OTHER_VENDOR = 0x8086;

// Rows sit on both sides of each strong memory limit, which itself belongs to the lower step: 257
// MiB gives quality 4 but 256 gives 3, 129 gives 3 but 128 gives 2.
const DefaultsCase DEFAULTS_CASES[] = {
    // Strong: shader model 3 from anyone, or 1.4 and up from the two named vendors.
    {"3.0, other vendor, 512 MiB", 30, OTHER_VENDOR, 512, {4, 1, 1024, 768, 22}},
    {"2.0 NVIDIA, 512 MiB", 20, VENDOR_NVIDIA, 512, {4, 1, 1024, 768, 22}},
    {"1.4 ATI, 257 MiB", 14, VENDOR_ATI, 257, {4, 1, 1024, 768, 22}},
    {"strong, exactly 256 MiB", 30, OTHER_VENDOR, 256, {3, 1, 1024, 768, 22}},
    {"strong, 129 MiB", 20, VENDOR_ATI, 129, {3, 1, 1024, 768, 22}},
    {"strong, exactly 128 MiB", 30, OTHER_VENDOR, 128, {2, 0, 1024, 768, 22}},
    {"strong, 65 MiB", 20, VENDOR_NVIDIA, 65, {2, 0, 1024, 768, 22}},
    {"strong, exactly 64 MiB", 30, OTHER_VENDOR, 64, {1, 0, 1024, 768, 22}},
    {"strong, 16 MiB keeps 32-bit", 30, OTHER_VENDOR, 16, {1, 0, 1024, 768, 22}},
    {"strong, 8 MiB", 30, OTHER_VENDOR, 8, {1, 0, 1024, 768, 23}},
    // Weak: everything else.
    {"2.0, other vendor, 512 MiB", 20, OTHER_VENDOR, 512, {1, 0, 800, 600, 22}},
    {"2.9, other vendor, 65 MiB", 29, OTHER_VENDOR, 65, {1, 0, 800, 600, 22}},
    {"1.4, other vendor, exactly 64 MiB", 14, OTHER_VENDOR, 64, {0, 0, 800, 600, 22}},
    {"1.3 NVIDIA, 512 MiB", 13, VENDOR_NVIDIA, 512, {0, 0, 800, 600, 22}},
    {"no Direct3D, 512 MiB", 0, 0, 512, {0, 0, 800, 600, 22}},
    {"weak, 15 MiB", 11, OTHER_VENDOR, 15, {0, 0, 800, 600, 23}},
    {"no Direct3D, no memory", 0, 0, 0, {0, 0, 800, 600, 23}},
};

TEST(SettingsDefaults, QualityAndModeFollowShaderVendorAndMemory)
{
    for (const DefaultsCase& c : DEFAULTS_CASES)
    {
        const DisplayDefaults d = ChooseDisplayDefaults(c.shaderLevel, c.vendor, c.memoryMiB);
        // EXPECT rather than ASSERT, so one wrong field hides neither the other fields nor the
        // later rows.
        EXPECT_EQ(c.expected.nGraphicsQuality, d.nGraphicsQuality) << c.what;
        EXPECT_EQ(c.expected.nUseDesktopRes, d.nUseDesktopRes) << c.what;
        EXPECT_EQ(c.expected.nModeWidth, d.nModeWidth) << c.what;
        EXPECT_EQ(c.expected.nModeHeight, d.nModeHeight) << c.what;
        EXPECT_EQ(c.expected.nModeFormat, d.nModeFormat) << c.what;
    }
}
}
