/*
 * Finds out how much video memory an adapter has, by three routes: WMI, the DxDiag tree and
 * DirectDraw. The first two start from a monitor: DirectDraw enumeration turns the handle into a
 * driver name, the display device of that name yields a device id, and the id is then searched for
 * in the texts WMI or DxDiag reports. Their outputs are zeroed before anything can fail, and COM
 * is held only for the length of one query. The third takes no monitor and asks DirectDraw only
 * when the caller has no cached figure.
 */
#include <Engine/Utils/HardwareQueries.h>

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SystemLibrary.h>

#include <dxdiag.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace
{
// Neither GUID is in MinGW's import libraries.
const GUID CLSID_DxDiagProviderObject = {
    0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
const GUID IID_DxDiagProviderInterface = {
    0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};

// Accepts a null pointer and leaves null behind, so cleanup code can release everything
// unconditionally, whether or not a call ever filled the pointer.
template <class T>
void Release(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

std::string Narrow(const WCHAR* text)
{
    // Two bytes for each wide character, which covers double-byte code pages; a text that still
    // does not fit makes the conversion fail and gives an empty string.
    char buffer[DISPLAY_DEVICE_ID_LENGTH * 2];
    if (!WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof(buffer), nullptr, nullptr))
        return std::string();
    return buffer;
}

void LogCallFailure(const char* query, const char* call, HRESULT hr)
{
    LogPrintf(g_Log, "Warning: %s: %s failed (hr=%08lx)\n", query, call,
              static_cast<unsigned long>(hr));
}

// The device id both COM queries search for. An empty id would be found in every
// text, so it counts as no id.
bool FindQueryDeviceId(const char* query, HMONITOR hMonitor,
                       WCHAR (&deviceId)[DISPLAY_DEVICE_ID_LENGTH],
                       const IDisplayDevices& devices)
{
    if (FAILED(FindDisplayDeviceId(hMonitor, deviceId, devices)) || deviceId[0] == 0)
    {
        LogPrintf(g_Log, "Warning: %s: no display device id for monitor %p\n", query,
                  static_cast<void*>(hMonitor));
        return false;
    }
    return true;
}

// CoInitialize for the duration of one query; undone only when it succeeded.
class CComScope
{
public:
    // S_FALSE, returned when the thread already has COM initialised, counts as success and must be
    // balanced too. A failure such as RPC_E_CHANGED_MODE added no reference, so the destructor
    // must not take one away.
    CComScope() : m_hr(CoInitialize(nullptr)) {}
    ~CComScope()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;

private:
    HRESULT m_hr;
};

// Signed values can be read through ulVal because all four accepted types share the same 32 bits
// of the union. Any other type, such as VT_NULL for a property without a value, is refused and out
// stays as it was.
bool ReadIntegerVariant(const VARIANT& value, DWORD& out)
{
    switch (value.vt)
    {
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
        out = value.ulVal;
        return true;
    default:
        return false;
    }
}

bool ContainsId(const VARIANT& value, const WCHAR* deviceId)
{
    // A case-sensitive substring search, so the reported text may hold more than the id. The null
    // test is needed because a VT_BSTR may carry a null pointer.
    return value.vt == VT_BSTR && value.bstrVal && std::wcsstr(value.bstrVal, deviceId);
}

// Lets WMI act with the caller's identity on calls through this proxy. When ole32.dll or the
// function cannot be had, the connection simply keeps its default security settings.
void SetProxyBlanket(IWbemServices* services)
{
    const HMODULE ole32 = LoadSystemLibrary("ole32.dll");
    if (!ole32)
        return;
    using SetBlanketFunction = HRESULT(WINAPI*)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD,
                                                DWORD, RPC_AUTH_IDENTITY_HANDLE, DWORD);
    const auto setBlanket = reinterpret_cast<SetBlanketFunction>(
        reinterpret_cast<void*>(GetProcAddress(ole32, "CoSetProxyBlanket")));
    if (setBlanket)
        setBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                   RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    FreeLibrary(ole32);
}

// Searches the video controllers of an open WMI connection.
bool FindControllerRam(IWbemServices* services, const WCHAR* deviceId, int& nAdapterRam)
{
    const char* const query = "GetVideoControllerInfo";
    IEnumWbemClassObject* controllers = nullptr;
    // The parameter is a BSTR, which carries its length in front of the characters, so a plain
    // wide literal will not do. The caller keeps ownership and frees it after the call.
    BSTR className = SysAllocString(L"Win32_VideoController");
    const HRESULT hr = services->CreateInstanceEnum(className, 0, nullptr, &controllers);
    SysFreeString(className);
    if (FAILED(hr) || !controllers)
    {
        LogCallFailure(query, "CreateInstanceEnum", hr);
        return false;
    }
    controllers->Reset();
    IWbemClassObject* objects[10] = {};
    ULONG count = 0;
    // One call fetches up to ten controllers and waits at most five seconds. Fewer than ten, or a
    // timeout, is still a success code, so count and not the result tells how many entries of
    // objects are filled.
    const HRESULT next = controllers->Next(5000, 10, objects, &count);
    if (FAILED(next))
        LogCallFailure(query, "IEnumWbemClassObject::Next", next);
    if (count > 10)
        count = 10;

    bool found = false;
    for (ULONG i = 0; i < count; ++i)
    {
        // After a match the loop goes on only to release the rest. A controller whose id matches
        // but whose AdapterRAM cannot be read leaves found false, so a later match can still
        // serve.
        if (!found)
        {
            VARIANT pnpId;
            VariantInit(&pnpId);
            if (SUCCEEDED(objects[i]->Get(L"PNPDeviceID", 0, &pnpId, nullptr, nullptr)) &&
                ContainsId(pnpId, deviceId))
            {
                VARIANT ram;
                VariantInit(&ram);
                DWORD value = 0;
                if (SUCCEEDED(objects[i]->Get(L"AdapterRAM", 0, &ram, nullptr, nullptr)) &&
                    ReadIntegerVariant(ram, value))
                {
                    nAdapterRam = static_cast<int>(value);
                    found = true;
                }
                VariantClear(&ram);
            }
            VariantClear(&pnpId);
        }
        // Every returned object is released, the matching one and those after it too.
        Release(objects[i]);
    }
    Release(controllers);
    if (!found)
        LogPrintf(g_Log, "Warning: %s: no video controller matches %s\n", query,
                  Narrow(deviceId).c_str());
    return found;
}

// Visits every display device of the DxDiag tree; the last match wins.
bool FindDxDiagMemory(IDxDiagContainer* displayDevices, const WCHAR* deviceId,
                      DWORD& dwVideoMemory)
{
    DWORD count = 0;
    if (FAILED(displayDevices->GetNumberOfChildContainers(&count)))
        return false;
    bool found = false;
    for (DWORD i = 0; i < count; ++i)
    {
        WCHAR name[256] = {};
        if (FAILED(displayDevices->EnumChildContainerNames(i, name, 256)))
            continue;
        IDxDiagContainer* device = nullptr;
        if (FAILED(displayDevices->GetChildContainer(name, &device)) || !device)
            continue;
        VARIANT key;
        VariantInit(&key);
        if (SUCCEEDED(device->GetProp(L"szKeyDeviceID", &key)) && ContainsId(key, deviceId))
        {
            VARIANT memory;
            VariantInit(&memory);
            DWORD bytes = 0;
            if (SUCCEEDED(device->GetProp(L"szDisplayMemoryEnglish", &memory)) &&
                memory.vt == VT_BSTR && DisplayMemoryTextToBytes(memory.bstrVal, bytes))
            {
                dwVideoMemory = bytes;
                found = true;
            }
            VariantClear(&memory);
        }
        VariantClear(&key);
        Release(device);
    }
    return found;
}
}

// DirectDraw calls this for each device; context is the search that FindDisplayDeviceId set up.
// Returning TRUE keeps the enumeration going after a match, so if several devices report the
// monitor the last one stands.
BOOL WINAPI DirectDrawMonitorCallback(GUID* pGuid, LPSTR description, LPSTR driverName,
                                      LPVOID context, HMONITOR hMonitor)
{
    auto* search = static_cast<DirectDrawMonitorSearch*>(context);
    if (search && hMonitor == search->hMonitor)
    {
        search->bFound = TRUE;
        // Clearing the whole buffer and copying one character less than its size keeps the name
        // terminated, since strncpy adds no zero when it cuts a long name.
        std::memset(search->szDriverName, 0, sizeof(search->szDriverName));
        if (driverName)
            std::strncpy(search->szDriverName, driverName, sizeof(search->szDriverName) - 1);
        // The primary display device comes without a GUID.
        if (pGuid)
            search->guid = *pGuid;
        else
            std::memset(&search->guid, 0, sizeof(search->guid));
    }
    return TRUE;
}

// Joins two lists: DirectDraw knows the driver name for a monitor handle, and the Windows display
// devices know the id for that name. On failure deviceId may hold nothing useful, so callers must
// test the result.
HRESULT FindDisplayDeviceId(HMONITOR hMonitor, WCHAR (&deviceId)[DISPLAY_DEVICE_ID_LENGTH],
                            const IDisplayDevices& devices)
{
    DirectDrawMonitorSearch search;
    std::memset(&search, 0, sizeof(search));
    search.hMonitor = hMonitor;
    if (!devices.EnumerateDirectDrawDevices(DirectDrawMonitorCallback, &search,
                                            DDENUM_ATTACHEDSECONDARYDEVICES) ||
        !search.bFound)
        return E_FAIL;

    for (DWORD index = 0;; ++index)
    {
        DISPLAY_DEVICEA device;
        std::memset(&device, 0, sizeof(device));
        device.cb = sizeof(device);
        if (!devices.GetDisplayDevice(nullptr, index, device, 0))
            break;
        if ((device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) ||
            !(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) ||
            lstrcmpiA(device.DeviceName, search.szDriverName) != 0)
            continue;
        // Ends the id even when it fills the whole array, as the conversion below reads up to the
        // zero.
        device.DeviceID[sizeof(device.DeviceID) - 1] = 0;
        if (!MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, deviceId,
                                 DISPLAY_DEVICE_ID_LENGTH))
            return E_FAIL;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT GetVideoControllerInfo(HMONITOR hMonitor, int& nAdapterRam,
                               const IDisplayDevices& devices)
{
    const char* const query = "GetVideoControllerInfo";
    nAdapterRam = 0;
    // Searching with an unfilled id would be meaningless: fail at once.
    WCHAR deviceId[DISPLAY_DEVICE_ID_LENGTH] = {};
    if (!FindQueryDeviceId(query, hMonitor, deviceId, devices))
        return E_FAIL;

    // Must outlive the interfaces below: its destructor ends COM on return, after Release has let
    // them go.
    CComScope com;
    IWbemLocator* locator = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWbemLocator, reinterpret_cast<void**>(&locator));
    if (FAILED(hr) || !locator)
    {
        LogCallFailure(query, "CoCreateInstance(WbemLocator)", hr);
        return E_FAIL;
    }
    bool found = false;
    IWbemServices* services = nullptr;
    BSTR path = SysAllocString(L"\\\\.\\root\\cimv2");
    hr = locator->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(path);
    if (FAILED(hr) || !services)
        LogCallFailure(query, "IWbemLocator::ConnectServer", hr);
    else
    {
        SetProxyBlanket(services);
        found = FindControllerRam(services, deviceId, nAdapterRam);
    }
    Release(services);
    Release(locator);
    return found ? S_OK : E_FAIL;
}

HRESULT GetVideoMemoryFromDxDiag(HMONITOR hMonitor, DWORD& dwVideoMemory,
                                 const IDisplayDevices& devices)
{
    const char* const query = "GetVideoMemoryFromDxDiag";
    dwVideoMemory = 0;
    WCHAR deviceId[DISPLAY_DEVICE_ID_LENGTH] = {};
    if (!FindQueryDeviceId(query, hMonitor, deviceId, devices))
        return E_FAIL;

    CComScope com;
    IDxDiagProvider* provider = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_DxDiagProviderObject, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_DxDiagProviderInterface,
                                  reinterpret_cast<void**>(&provider));
    if (FAILED(hr) || !provider)
    {
        LogCallFailure(query, "CoCreateInstance(DxDiagProvider)", hr);
        return E_FAIL;
    }
    DXDIAG_INIT_PARAMS parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    // The size and header version tell the provider which layout the caller was built with. WHQL
    // checks stay off, as a query for memory sizes has no use for them.
    parameters.dwSize = sizeof(parameters);
    parameters.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    parameters.bAllowWHQLChecks = FALSE;
    parameters.pReserved = nullptr;

    bool found = false;
    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* displayDevices = nullptr;
    // Each step runs only if the one before it worked, so one failure is logged and control falls
    // through to the shared releases, where pointers never filled are still null.
    if (FAILED(hr = provider->Initialize(&parameters)))
        LogCallFailure(query, "IDxDiagProvider::Initialize", hr);
    else if (FAILED(hr = provider->GetRootContainer(&root)) || !root)
        LogCallFailure(query, "IDxDiagProvider::GetRootContainer", hr);
    else if (FAILED(hr = root->GetChildContainer(L"DxDiag_DisplayDevices", &displayDevices)) ||
             !displayDevices)
        LogCallFailure(query, "GetChildContainer(DxDiag_DisplayDevices)", hr);
    else
    {
        found = FindDxDiagMemory(displayDevices, deviceId, dwVideoMemory);
        if (!found)
            LogPrintf(g_Log, "Warning: %s: no display device matches %s\n", query,
                      Narrow(deviceId).c_str());
    }
    Release(displayDevices);
    Release(root);
    Release(provider);
    return found ? S_OK : E_FAIL;
}

// Reads the leading whole number of megabytes and ignores what follows: "256.0 MB" gives 256,
// shifted by 20 to 268435456 bytes. Null, an empty text or one that begins with a blank or a sign
// returns false with bytes untouched.
bool DisplayMemoryTextToBytes(const wchar_t* text, DWORD& bytes)
{
    if (!text || *text < L'0' || *text > L'9')
        return false;
    unsigned long long megabytes = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text)
    {
        megabytes = megabytes * 10 + static_cast<unsigned>(*text - L'0');
        if (megabytes >= 4096)
            megabytes = 4096; // enough to saturate; keeps the product in range
    }
    // 4095 gives 4293918720, which still fits; 4096 gives 4294967296, one more than a DWORD holds,
    // and becomes 0xFFFFFFFF.
    const unsigned long long total = megabytes << 20;
    bytes = total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(total);
    return true;
}

// Both -1 and 0 stand for no cached figure; any other value is returned as it is, without touching
// DirectDraw. A failed query is logged and returns 0.
unsigned GetTotalVideoMemory(int nVideoMemoryCache)
{
    if (nVideoMemoryCache != -1 && nVideoMemoryCache != 0)
        return static_cast<unsigned>(nVideoMemoryCache);

    const char* const query = "GetTotalVideoMemory";
    const HMODULE ddraw = LoadSystemLibrary("DDRAW.DLL");
    if (!ddraw)
    {
        LogPrintf(g_Log, "Warning: %s: DDRAW.DLL could not be loaded\n", query);
        return 0;
    }
    using CreateFunction = HRESULT(WINAPI*)(GUID*, LPVOID*, REFIID, IUnknown*);
    const auto create = reinterpret_cast<CreateFunction>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    unsigned total = 0;
    IDirectDraw7* directDraw = nullptr;
    HRESULT hr = E_FAIL;
    if (!create)
        LogPrintf(g_Log, "Warning: %s: DirectDrawCreateEx is missing\n", query);
    else if (FAILED(hr = create(nullptr, reinterpret_cast<void**>(&directDraw),
                                IID_IDirectDraw7, nullptr)) || !directDraw)
        LogCallFailure(query, "DirectDrawCreateEx", hr);
    else
    {
        DDSCAPS2 caps;
        std::memset(&caps, 0, sizeof(caps));
        caps.dwCaps = DDSCAPS_VIDEOMEMORY;
        DWORD totalBytes = 0, freeBytes = 0;
        if (FAILED(hr = directDraw->GetAvailableVidMem(&caps, &totalBytes, &freeBytes)))
            LogCallFailure(query, "IDirectDraw7::GetAvailableVidMem", hr);
        else
            total = totalBytes;
    }
    // The object goes first: its code lives in DDRAW.DLL, so releasing it after FreeLibrary could
    // call into unloaded memory.
    Release(directDraw);
    FreeLibrary(ddraw);
    return total;
}
