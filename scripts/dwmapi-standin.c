/* The Desktop Window Manager of a Windows 10 desktop for the wallpaper's tests (built into the
   system folder of their Wine prefix by scripts/wine-desktop-session.sh, where Wine's own
   dwmapi reports composition off): composition is always on, as on Windows 8 and later, and
   every DwmEnableComposition call is recorded by its action ('0' off, '1' on) at the end of
   the text "DwmEnableComposition" under HKEY_CURRENT_USER "Software\Desktop Stand-in". */
#include <windows.h>

#define RECORD_KEY "Software\\Desktop Stand-in"
#define RECORD_VALUE "DwmEnableComposition"

static void Record(UINT action)
{
    HKEY key;
    char text[256];
    DWORD size = sizeof(text) - 2;
    DWORD type = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, RECORD_KEY, 0, NULL, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return;
    if (RegQueryValueExA(key, RECORD_VALUE, NULL, &type, (BYTE*)text, &size) != ERROR_SUCCESS || type != REG_SZ)
        size = 0;
    /* The text without its terminator, kept to the buffer: a run that never ends its calls
       cannot overflow it. */
    while (size > 0 && text[size - 1] == '\0')
        --size;
    if (size > sizeof(text) - 2)
        size = sizeof(text) - 2;
    text[size] = action ? '1' : '0';
    text[size + 1] = '\0';
    RegSetValueExA(key, RECORD_VALUE, 0, REG_SZ, (const BYTE*)text, size + 2);
    RegCloseKey(key);
}

HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled)
{
    if (!enabled)
        return E_INVALIDARG;
    *enabled = TRUE;
    return S_OK;
}

HRESULT WINAPI DwmEnableComposition(UINT action)
{
    Record(action);
    return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
