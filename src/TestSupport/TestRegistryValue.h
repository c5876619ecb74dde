// Keeps one registry value of HKLM (64-bit view) as it was before a test: the value's
// type and bytes are taken on construction and put back (or the value removed) at the end.
#pragma once

#include <Engine/Utils/Registry.h>

#include <windows.h>

#include <string>
#include <vector>

class CTestRegistryValue
{
public:
    CTestRegistryValue(const std::string& keyPath, const std::string& name) : m_strKey(keyPath), m_strName(name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_strKey.c_str(), 0, KEY_READ | RegistryViewFlag(true), &key) !=
            ERROR_SUCCESS)
            return;
        DWORD size = 0;
        if (RegQueryValueExA(key, m_strName.c_str(), nullptr, &m_dwType, nullptr, &size) == ERROR_SUCCESS)
        {
            m_Data.resize(size);
            m_bExisted = RegQueryValueExA(key, m_strName.c_str(), nullptr, &m_dwType, m_Data.data(), &size) ==
                         ERROR_SUCCESS;
            m_Data.resize(size);
        }
        RegCloseKey(key);
    }

    ~CTestRegistryValue()
    {
        if (m_bExisted)
            Set(m_dwType, m_Data.data(), static_cast<DWORD>(m_Data.size()));
        else
            Delete();
    }

    CTestRegistryValue(const CTestRegistryValue&) = delete;
    CTestRegistryValue& operator=(const CTestRegistryValue&) = delete;

    // A REG_SZ of exactly the text's characters (as the programs write them).
    void SetText(const std::string& text) { Set(REG_SZ, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size())); }
    void SetDword(DWORD value) { Set(REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)); }

    void Delete()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_strKey.c_str(), 0, KEY_SET_VALUE | RegistryViewFlag(true), &key) ==
            ERROR_SUCCESS)
        {
            RegDeleteValueA(key, m_strName.c_str());
            RegCloseKey(key);
        }
    }

    // The stored text, or "<missing>" when there is no REG_SZ of the name.
    std::string GetText() const
    {
        std::string text;
        if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, m_strKey, m_strName, text, true)))
            return "<missing>";
        return text;
    }

private:
    void Set(DWORD type, const BYTE* data, DWORD size)
    {
        HKEY key = nullptr;
        char emptyClass[] = "";
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_strKey.c_str(), 0, emptyClass, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE | RegistryViewFlag(true), nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExA(key, m_strName.c_str(), 0, type, data, size);
        RegCloseKey(key);
    }

    std::string m_strKey;
    std::string m_strName;
    bool m_bExisted = false;
    DWORD m_dwType = REG_NONE;
    std::vector<BYTE> m_Data;
};
