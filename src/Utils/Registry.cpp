#include <Engine/Utils/Registry.h>

#include <cstring>
#include <vector>

namespace
{
// FARPROC to a typed pointer through the generic function type, which GCC accepts silently.
template <typename Function>
Function LookUp(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
}

bool IsWow64()
{
    // Both functions are missing on old systems, so they are looked up at run time.
    const HMODULE kernel = GetModuleHandleA("kernel32");
    if (!kernel)
        return false;
    const auto getNativeSystemInfo = LookUp<void(WINAPI*)(LPSYSTEM_INFO)>(kernel, "GetNativeSystemInfo");
    if (!getNativeSystemInfo)
        return false;
    SYSTEM_INFO info;
    getNativeSystemInfo(&info);
    const auto isWow64Process = LookUp<BOOL(WINAPI*)(HANDLE, PBOOL)>(kernel, "IsWow64Process");
    BOOL bWow64 = FALSE;
    if (!isWow64Process || !isWow64Process(GetCurrentProcess(), &bWow64))
        return false;
    return bWow64 != FALSE;
}

REGSAM RegistryViewFlag(bool bUse64BitView)
{
    return bUse64BitView && IsWow64() ? KEY_WOW64_64KEY : 0;
}

HRESULT ReadRegistryDword(const std::string& keyPath, const std::string& valueName, DWORD& value)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | RegistryViewFlag(true), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_DWORD ||
        size != sizeof(DWORD))
    {
        RegCloseKey(key);
        return E_FAIL;
    }
    // Read into a local so that a value changed in between cannot write past the output.
    DWORD data = 0;
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(DWORD))
    {
        RegCloseKey(key);
        return E_FAIL;
    }
    if (RegCloseKey(key) != ERROR_SUCCESS)
        return E_FAIL;
    value = data;
    return S_OK;
}

HRESULT ReadRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName, std::string& text,
                           bool bUse64BitView)
{
    HKEY key;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ | RegistryViewFlag(bUse64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
    {
        RegCloseKey(key);
        return E_FAIL;
    }
    std::vector<char> buffer(size);
    if (size != 0 &&
        RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
    {
        RegCloseKey(key);
        return E_FAIL;
    }
    if (RegCloseKey(key) != ERROR_SUCCESS)
        return E_FAIL;
    // The data need not end with a zero byte: never look past the returned size.
    if (size != 0)
        text.assign(buffer.data(), strnlen(buffer.data(), size));
    return S_OK;
}

HRESULT WriteRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName, const std::string& text,
                            bool bUse64BitView)
{
    HKEY key;
    char emptyClass[] = "";
    if (RegCreateKeyExA(root, keyPath.c_str(), 0, emptyClass, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | RegistryViewFlag(bUse64BitView), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // Written without the terminating zero: the readers of these values expect exactly the characters.
    const LONG result = RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                       static_cast<DWORD>(text.size()));
    if (result == ERROR_SUCCESS)
        RegFlushKey(key);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT DeleteRegistryValue(const std::string& keyPath, const std::string& valueName)
{
    // Deliberately without the 64-bit view: this acts on the process's own view.
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return E_FAIL;
    const LONG deleted = RegDeleteValueA(key, valueName.c_str());
    const LONG closed = RegCloseKey(key);
    return deleted == ERROR_SUCCESS && closed == ERROR_SUCCESS ? S_OK : E_FAIL;
}
