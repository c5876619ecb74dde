// Test seam: while a CRegSetValueRecorder lives, every RegSetValueExA call of this
// program goes through it (patched into the program's import table), so a test sees
// the exact data length handed to the system.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

class CRegSetValueRecorder
{
public:
    struct Call
    {
        std::string name;
        DWORD type;
        std::string data;  // exactly the bytes passed, cbData of them
    };

    CRegSetValueRecorder()
    {
        m_ppSlot = FindImportSlot("RegSetValueExA");
        if (!m_ppSlot)
            return;
        m_pOriginal = *m_ppSlot;
        s_pActive = this;
        Patch(reinterpret_cast<void*>(&Record));
    }
    ~CRegSetValueRecorder()
    {
        if (m_ppSlot)
            Patch(m_pOriginal);
        s_pActive = nullptr;
    }
    CRegSetValueRecorder(const CRegSetValueRecorder&) = delete;
    CRegSetValueRecorder& operator=(const CRegSetValueRecorder&) = delete;

    bool IsInstalled() const { return m_ppSlot != nullptr; }
    // The last call that wrote the named value, or null.
    const Call* Find(const std::string& name) const
    {
        for (auto call = m_Calls.rbegin(); call != m_Calls.rend(); ++call)
            if (call->name == name)
                return &*call;
        return nullptr;
    }

    std::vector<Call> m_Calls;

private:
    using RegSetValueExAFunction = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);

    static LONG WINAPI Record(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
    {
        CRegSetValueRecorder* pSelf = s_pActive;
        pSelf->m_Calls.push_back({name ? name : "", type, std::string(reinterpret_cast<const char*>(data), size)});
        return reinterpret_cast<RegSetValueExAFunction>(pSelf->m_pOriginal)(key, name, reserved, type, data, size);
    }

    void Patch(void* pFunction)
    {
        DWORD oldProtection = 0;
        VirtualProtect(m_ppSlot, sizeof(void*), PAGE_READWRITE, &oldProtection);
        *m_ppSlot = pFunction;
        VirtualProtect(m_ppSlot, sizeof(void*), oldProtection, &oldProtection);
    }

    static void** FindImportSlot(const char* functionName)
    {
        BYTE* pBase = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
        const auto* pDos = reinterpret_cast<IMAGE_DOS_HEADER*>(pBase);
        const auto* pNt = reinterpret_cast<IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (imports.VirtualAddress == 0)
            return nullptr;
        for (auto* pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(pBase + imports.VirtualAddress); pImport->Name;
             ++pImport)
        {
            if (_stricmp(reinterpret_cast<const char*>(pBase + pImport->Name), "advapi32.dll") != 0)
                continue;
            auto* pNames = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->OriginalFirstThunk);
            auto* pSlots = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk);
            for (; pNames->u1.AddressOfData; ++pNames, ++pSlots)
            {
                if (IMAGE_SNAP_BY_ORDINAL(pNames->u1.Ordinal))
                    continue;
                const auto* pName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(pBase + pNames->u1.AddressOfData);
                if (strcmp(reinterpret_cast<const char*>(pName->Name), functionName) == 0)
                    return reinterpret_cast<void**>(&pSlots->u1.Function);
            }
        }
        return nullptr;
    }

    static inline CRegSetValueRecorder* s_pActive = nullptr;
    void** m_ppSlot = nullptr;
    void* m_pOriginal = nullptr;
};

// The stored data of a REG_SZ written without terminator: the text, plus the one zero
// byte the system may have counted itself (RegSetValueExA counts a terminator the caller
// left out when the byte after the data is zero), so the stored data alone cannot show
// what was passed.
inline bool IsStoredText(const std::string& stored, const std::string& text)
{
    return stored == text || stored == text + '\0';
}
