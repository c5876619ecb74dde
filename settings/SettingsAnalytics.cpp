/*
 * Supplies the names reported to the analytics, the language code read from the registry, and
 * monitor model names looked up through WMI. The lookup cuts the model key out of the display
 * device's DeviceID, walks the WmiMonitorID instances and compares that key with the one in each
 * InstanceName. A match has its number array unpacked and turned into text. Failures along the way
 * raise no error: they end in an empty name, or in "en" for the language.
 */
#include "SettingsAnalytics.h"

#include "Product.h"

#include <Engine/Analytics/GoogleAnalytics4.h>
#include <Engine/Utils/Registry.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstring>

// Starts out null and stays so while no client is made, so test it before use, as OnVisitWebsite
// does.
std::shared_ptr<GoogleAnalytics4> AnalyticsClient;

const char* const ANALYTICS_APP_NAME = "Veskarond";
const char* const ANALYTICS_APP_VERSION = "1.2.15";

namespace
{
const char* const ANALYTICS_PAGE_NAME = "Settings";
const size_t MAX_FRIENDLY_NAME = 64;

// Accepts a null pointer and leaves null behind, so the cleanup in GetMonitorFriendlyName can run
// whichever step failed.
template <class T>
void Release(T*& pObject)
{
    if (pObject)
        pObject->Release();
    pObject = nullptr;
}

// Characters outside ASCII become '?', one for each wchar_t; a null text, which is a valid empty
// BSTR, gives an empty string.
std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; text && *text; ++text)
        narrow += static_cast<char>(*text < 0x80 ? *text : '?');
    return narrow;
}

// Converts into a separate variant, so the source keeps its type; number is written only when the
// conversion succeeds.
bool ReadLong(const VARIANT& value, long& number)
{
    VARIANT converted;
    VariantInit(&converted);
    const bool bRead = SUCCEEDED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_I4));
    if (bRead)
        number = converted.lVal;
    VariantClear(&converted);
    return bRead;
}

// The numbers of a one-dimensional array of integers, whatever their width.
bool ReadNumberArray(const VARIANT& value, std::vector<long>& numbers)
{
    // A property without a value arrives as VT_NULL, which lacks the array bit and is refused
    // here.
    if (!(value.vt & VT_ARRAY) || !value.parray || SafeArrayGetDim(value.parray) != 1)
        return false;
    // Both bounds are inclusive. An empty array has its upper bound one below the lower, so the
    // loop does not run and the result is true with no numbers.
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(value.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(value.parray, 1, &upper)))
        return false;
    const VARTYPE type = static_cast<VARTYPE>(value.vt & ~VT_ARRAY);
    for (LONG index = lower; index <= upper; ++index)
    {
        // SafeArrayGetElement writes the raw element without its type. Giving the variant the
        // array's element type lets ReadLong convert from the right width; the accepted types are
        // at most four bytes, so they fit in lVal.
        VARIANT element;
        VariantInit(&element);
        element.vt = type;
        // The element may be narrower than the field it is read into.
        element.lVal = 0;
        long number = 0;
        const bool bRead = (type == VT_I4 || type == VT_UI4 || type == VT_I2 || type == VT_UI2 || type == VT_UI1 ||
                            type == VT_I1) &&
                           SUCCEEDED(SafeArrayGetElement(value.parray, &index, &element.lVal)) &&
                           ReadLong(element, number);
        // Numbers already added stay in the vector on failure, so a caller must go by the result
        // and not by the contents.
        if (!bRead)
            return false;
        numbers.push_back(number);
    }
    return true;
}

// The name of one WmiMonitorID instance when its InstanceName belongs to the device key.
bool ReadMatchingName(IWbemClassObject* pMonitor, const std::string& deviceKey, std::string& name)
{
    VARIANT instance;
    VariantInit(&instance);
    // DeviceID and InstanceName differ in their other parts, so only the second part is compared,
    // with case. Two monitors of one model share this key.
    bool bMatches = SUCCEEDED(pMonitor->Get(L"InstanceName", 0, &instance, nullptr, nullptr)) &&
                    instance.vt == VT_BSTR && SecondPathPart(Narrow(instance.bstrVal)) == deviceKey;
    VariantClear(&instance);
    if (!bMatches)
        return false;

    // Stays 0 when the property is absent, null or not convertible, and the check below then
    // rejects the instance.
    long length = 0;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(pMonitor->Get(L"UserFriendlyNameLength", 0, &value, nullptr, nullptr)) && value.vt != VT_NULL)
        ReadLong(value, length);
    // Clearing also resets the variant to empty, which lets the next Get reuse it.
    VariantClear(&value);
    std::vector<long> characters;
    bool bHasArray = false;
    if (SUCCEEDED(pMonitor->Get(L"UserFriendlyName", 0, &value, nullptr, nullptr)))
        bHasArray = ReadNumberArray(value, characters);
    VariantClear(&value);
    if (length <= 0 || !bHasArray)
        return false;
    name = DecodeFriendlyName(characters, length);
    return true;
}
}

std::string GetAnalyticsPageTitle()
{
    return std::string(ANALYTICS_APP_NAME) + "/" + ANALYTICS_PAGE_NAME;
}

std::string GetLanguageCode()
{
    std::string stored;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, SETTINGS_KEY, "Language", stored, true)))
    {
        for (const char* code : {"de", "fr", "ru"})
        {
            if (stored == std::string("3: ") + code)
                return code;
        }
    }
    return "en";
}

std::string SecondPathPart(const std::string& text)
{
    // For "A\BC\D" first is 1 and second is 4, so two characters from position 2 are taken: "BC".
    // Without a second backslash the rest of the text is taken.
    const size_t first = text.find('\\');
    if (first == std::string::npos)
        return std::string();
    const size_t second = text.find('\\', first + 1);
    return text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string DecodeFriendlyName(const std::vector<long>& characters, long length)
{
    std::string name;
    // Stops at the shortest of the array, the stated length and the cap: {65, 66, 67, 0} with
    // length 3 gives "ABC". Zeros do not end the text, so the length must exclude the padding.
    for (size_t i = 0; i < characters.size() && static_cast<long>(i) < length && name.size() < MAX_FRIENDLY_NAME; ++i)
        name += static_cast<char>(characters[i] & 0xFF);
    return name;
}

std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& device)
{
    // strnlen keeps the read inside the fixed array even if it holds no terminator.
    const std::string deviceKey = SecondPathPart(std::string(device.DeviceID, strnlen(device.DeviceID, sizeof(device.DeviceID))));
    // An empty key would equal the key of any instance whose name has no second part.
    if (deviceKey.empty())
        return std::string();

    std::string name;
    IWbemLocator* pLocator = nullptr;
    IWbemServices* pServices = nullptr;
    IEnumWbemClassObject* pMonitors = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&pLocator))) ||
        !pLocator)
        return name;
    BSTR nameSpace = SysAllocString(L"ROOT\\WMI");
    HRESULT hr = pLocator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &pServices);
    SysFreeString(nameSpace);
    if (SUCCEEDED(hr) && pServices)
    {
        CoSetProxyBlanket(pServices, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        BSTR language = SysAllocString(L"WQL");
        BSTR query = SysAllocString(L"SELECT * FROM WmiMonitorID");
        // With these flags the call returns before the results are ready, so the waiting falls to
        // Next, where the deadline applies.
        hr = pServices->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                  &pMonitors);
        SysFreeString(query);
        SysFreeString(language);
    }
    if (SUCCEEDED(hr) && pMonitors)
    {
        // A provider that never answers must not hold the dialog: one deadline for all.
        const DWORD start = GetTickCount();
        for (;;)
        {
            // Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10
            // it gives 32.
            const DWORD waited = GetTickCount() - start;
            // Must come before the remaining time is computed: 5001 ms waited would give -1, which
            // Next takes as an endless wait.
            if (waited >= MONITOR_NAME_WAIT_MILLISECONDS)
                break;
            IWbemClassObject* pMonitor = nullptr;
            ULONG count = 0;
            hr = pMonitors->Next(static_cast<LONG>(MONITOR_NAME_WAIT_MILLISECONDS - waited), 1, &pMonitor, &count);
            // Running out of time and reaching the end are both success codes, so the count has to
            // be tested too.
            if (FAILED(hr) || count == 0 || !pMonitor)
                break;
            std::string found;
            // The loop goes on after a match; when several instances match, the last one read
            // gives the name.
            if (ReadMatchingName(pMonitor, deviceKey, found))
                name = found;
            Release(pMonitor);
        }
    }
    Release(pMonitors);
    Release(pServices);
    Release(pLocator);
    return name;
}
