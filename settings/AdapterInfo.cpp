#include "AdapterInfo.h"

#include "SettingsDlg.h"

#include <Engine/Utils/HardwareQueries.h>
#include <Engine/Utils/Registry.h>

#include <d3d9.h>

#include <cerrno>
#include <cstdlib>

unsigned CurMonitorAdapter(const std::string& storedText, unsigned adapterCount)
{
    if (storedText.size() < 2)
        return 0;
    // strtol skips leading blanks, takes a sign and gives 0 without digits; a number out
    // of range is as wrong as any other that names no adapter.
    errno = 0;
    const long number = std::strtol(storedText.c_str() + 2, nullptr, 10);
    if (errno == ERANGE || number < 0 || static_cast<unsigned long>(number) + 1 > adapterCount)
        return 0;
    return static_cast<unsigned>(number);
}

unsigned QueryAdapterInfo()
{
    if (IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION))
    {
        std::string stored;
        const bool bRead = SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, SETTINGS_KEY, "CurMonitor", stored, true));
        const unsigned adapter = bRead ? CurMonitorAdapter(stored, pD3D->GetAdapterCount()) : 0;
        int nAdapterRam = 0;
        GetVideoControllerInfo(pD3D->GetAdapterMonitor(adapter), nAdapterRam);
        pD3D->Release();
        // AdapterRAM is an unsigned 32-bit count that the query hands over as an int.
        if (nAdapterRam != 0)
            return static_cast<unsigned>(nAdapterRam);
    }
    return GetTotalVideoMemory(0);
}
