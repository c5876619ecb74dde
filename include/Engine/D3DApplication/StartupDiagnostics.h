// The machine facts the framework logs at start-up (date, processor, Windows, rights,
// screen-saver settings, adapters, device capabilities, supported formats) and the
// small system queries behind them.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <functional>
#include <string>

// One record of CallNtPowerInformation(ProcessorInformation).
struct ProcessorPowerInformation
{
    ULONG Number;
    ULONG MaxMhz;
    ULONG CurrentMhz;
    ULONG MhzLimit;
    ULONG MaxIdleState;
    ULONG CurrentIdleState;
};

// What LogSystemInfo reads that lives elsewhere or that tests replace.
struct SystemInfoSources
{
    // The system's answers, GetLocalTimeVirtual for the date (a fixed date plus the
    // global clock in debug-clock mode) and cpuSpeed for the estimate.
    explicit SystemInfoSources(std::function<int()> cpuSpeed);

    std::function<void(SYSTEMTIME&)> GetLocalTime;
    // CpuSpeed's estimate in MHz; asked only when the core frequencies cannot be read.
    std::function<int()> EstimateCpuSpeed;
    // CPUID of a leaf: eax, ebx, ecx, edx.
    std::function<void(unsigned leaf, unsigned (&registers)[4])> Cpuid;
    // CallNtPowerInformation(ProcessorInformation) into count records; an NTSTATUS.
    std::function<LONG(ProcessorPowerInformation* records, ULONG count)> GetProcessorPower;
};

// Date, processor, core frequencies, Windows, rights and screen-saver settings.
void LogSystemInfo(const SystemInfoSources& sources);
// The "CPU: " line and the " features: " line.
void LogProcessorInfo(const std::function<void(unsigned, unsigned (&)[4])>& cpuid);

// What DescribeWindowsVersion reads from the system.
struct WindowsVersionFacts
{
    OSVERSIONINFOEXA version;
    WORD wNativeArchitecture; // PROCESSOR_ARCHITECTURE_*
    DWORD dwProductType;      // GetProductInfo's PRODUCT_*
    int nServerR2;            // GetSystemMetrics(SM_SERVERR2)
};
// "Microsoft Windows ..." with edition, service pack, build and bitness; false
// before Windows 2000 or outside Windows NT.
bool DescribeWindowsVersion(char (&text)[256]);
bool DescribeWindowsVersion(const WindowsVersionFacts& facts, char (&text)[256]);
// DescribeWindowsVersion's text or "Unsupported Windows version".
std::string GetWindowsDescription();

// The identifier lines of one adapter; totalVideoMemory in bytes is
// GetTotalVideoMemory's answer for the framework's video memory cache.
void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier, unsigned totalVideoMemory);
// "\n", one "Name = value" line per logged capability, "\n".
void LogDeviceCapsLines(const D3DCAPS9& caps);
// With Direct3D present: "\n", the adapter's identifier, "\n" and the caps lines.
void LogDeviceCaps(IDirect3D9* pD3D, const D3DADAPTER_IDENTIFIER9& identifier,
                   unsigned totalVideoMemory, const D3DCAPS9& caps);

// The texture (or, with D3DUSAGE_RENDERTARGET, render-target texture) formats and
// the depth/stencil formats that adapter 0's HAL supports with the adapter format,
// one name a line; each returns how many there were.
unsigned LogTextureFormats(IDirect3D9* pD3D, DWORD usage, D3DFORMAT adapterFormat);
unsigned LogDepthFormats(IDirect3D9* pD3D, D3DFORMAT adapterFormat);
// "D3DFMT_" and the enumerator's name, or "UNKNOWN FORMAT".
const char* GetFormatName(D3DFORMAT format);

bool IsDepthFormatSupported(IDirect3D9* pD3D, D3DFORMAT adapterFormat, D3DFORMAT format);
bool IsTextureFormatSupported(IDirect3D9* pD3D, D3DFORMAT adapterFormat, DWORD usage,
                              D3DFORMAT format);
// Windows NT above version 6.0.
bool IsWindows7OrLater();
// DwmIsCompositionEnabled reports composition on (false without dwmapi.dll).
bool IsCompositionEnabled();
// The native processor architecture is AMD64.
bool IsNative64BitSystem();
// RtlGetVersion of ntdll.dll; false when it is missing.
bool GetRtlVersion(OSVERSIONINFOEXW& version);
