// The display settings chosen for a new installation from what the graphics adapter can
// do: a stronger adapter gets a higher quality, the desktop mode and a larger default mode.
#pragma once

#include <windows.h>

constexpr DWORD VENDOR_NVIDIA = 0x10DE;
constexpr DWORD VENDOR_ATI = 0x1002;

struct DisplayDefaults
{
    int nGraphicsQuality;
    int nUseDesktopRes;
    int nModeWidth;
    int nModeHeight;
    // A Direct3D format number: 22 X8R8G8B8, 23 R5G6B5.
    int nModeFormat;
};

// shaderLevel: the pixel-shader version as major * 10 + minor (2.0 is 20, 1.4 is 14);
// vendor: the PCI vendor id; memoryMiB: whole mebibytes of video memory.
DisplayDefaults ChooseDisplayDefaults(unsigned shaderLevel, DWORD vendor, unsigned memoryMiB);
