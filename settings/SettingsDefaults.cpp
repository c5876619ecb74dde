/*
 * Chooses the defaults by thresholds: shader level and vendor decide whether the adapter counts as
 * capable, then video memory sets the quality, desktop mode and pixel format.
 */
#include "SettingsDefaults.h"

#include <d3d9.h>

DisplayDefaults ChooseDisplayDefaults(unsigned shaderLevel, DWORD vendor, unsigned memoryMiB)
{
    DisplayDefaults defaults = {0, 0, 800, 600, D3DFMT_X8R8G8B8};
    const bool bKnownVendor = vendor == VENDOR_NVIDIA || vendor == VENDOR_ATI;
    // Level 20 passes only for the two known vendors; level 30 passes for any.
    if (shaderLevel >= 30 || (shaderLevel >= 14 && bKnownVendor))
    {
        // The limits are exclusive: exactly 256 MiB gives 3, and 64 gives 1.
        if (memoryMiB > 256)
            defaults.nGraphicsQuality = 4;
        else if (memoryMiB > 128)
            defaults.nGraphicsQuality = 3;
        else if (memoryMiB > 64)
            defaults.nGraphicsQuality = 2;
        else
            defaults.nGraphicsQuality = 1;
        defaults.nUseDesktopRes = memoryMiB > 128 ? 1 : 0;
        defaults.nModeWidth = 1024;
        defaults.nModeHeight = 768;
    }
    else
    {
        defaults.nGraphicsQuality = shaderLevel >= 14 && memoryMiB > 64 ? 1 : 0;
    }
    // Too little memory for 32-bit full-screen buffers.
    if (memoryMiB < 16)
        defaults.nModeFormat = D3DFMT_R5G6B5;
    return defaults;
}
