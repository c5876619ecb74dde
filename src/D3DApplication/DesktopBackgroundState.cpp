// The desktop behind the wallpaper's desktop output: its renderers, and the user's picture,
// style and background colour saved, switched to the key and put back.
#include <Engine/D3DApplication/DesktopBackgroundState.h>

#include <Engine/D3DApplication/BitBltRenderer.h>
#include <Engine/D3DApplication/OverlayRenderer.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Registry.h>

#include <algorithm>

const char* const DesktopBackgroundState::SAVED_DESKTOP_KEY = "Software\\Quarrydyne\\Saved Desktop";

namespace
{
const char* const DESKTOP_KEY = "Control Panel\\Desktop";
const char* const STYLE_VALUE = "WallpaperStyle";
// ApplyBackgroundImage writes this with a fixed length of one byte, so a longer text would be cut
// there.
const char* const STRETCHED_STYLE = "2";

// The saved desktop's values under SAVED_DESKTOP_KEY.
const char* const SAVED_WALLPAPER = "WallPaper";
const char* const SAVED_STYLE = "WallpaperStyle";
const char* const SAVED_COLOR = "Background";
const char* const SAVED_PICTURE = "BackgroundPicture";

// A REG_SZ under "Control Panel\Desktop" without its terminating zero, flushed.
bool WriteDesktopValue(const char* name, const std::string& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool written = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                        static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
    RegFlushKey(key);
    RegCloseKey(key);
    return written;
}

// A desktop that had no such value gets none back: a style is never empty where it is set.
void DeleteDesktopValue(const char* name)
{
    // Opened, not created: without the key there is no value to delete.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, name);
    RegFlushKey(key);
    RegCloseKey(key);
}

std::string ReadDesktopStyle(bool& bRead)
{
    std::string style;
    bRead = SUCCEEDED(ReadRegistryString(HKEY_CURRENT_USER, DESKTOP_KEY, STYLE_VALUE, style, false));
    return style;
}

// Compared without regard to case, as Windows paths are. An empty current path matches nothing, so
// a desktop without a picture is never taken for one showing the background picture.
bool IsSamePath(const std::string& a, const std::string& b)
{
    return !a.empty() && lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

bool SetBackgroundColor(COLORREF color)
{
    const int element = COLOR_BACKGROUND;
    return SetSysColors(1, &element, &color) != FALSE;
}

// What Restore and a left record put back: the style while it is still "2", the picture
// while it is still the background picture (else the current one again, so that a put-back
// style applies), the colour while it is still the key. False when the colour failed.
bool PutBack(const std::string& savedStyle, const std::string& savedWallpaper, const std::string& backgroundPicture,
             bool bColor, COLORREF savedColor, COLORREF keyColor)
{
    bool bRead = false;
    // Decided before the value is rewritten, because the picture step below needs to know whether
    // the style was put back.
    const bool bStyleKept = ReadDesktopStyle(bRead) == STRETCHED_STYLE && bRead;
    if (bStyleKept && !savedStyle.empty())
        WriteDesktopValue(STYLE_VALUE, savedStyle);
    else if (bStyleKept)
        DeleteDesktopValue(STYLE_VALUE);

    const std::string current = DesktopBackgroundState::GetDesktopPicture();
    // Runs after the style has been written, since Windows reads the style when a wallpaper is
    // set.
    if (IsSamePath(current, backgroundPicture))
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(savedWallpaper.c_str()), SPIF_SENDCHANGE);
    else if (bStyleKept)
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(current.c_str()), SPIF_SENDCHANGE);

    if (bColor && GetSysColor(COLOR_BACKGROUND) == keyColor)
        return SetBackgroundColor(savedColor);
    return true;
}

// Asks for type and size first, then for the data, and leaves text untouched on failure. Anything
// but a REG_SZ of at most 32768 bytes is refused.
bool ReadSavedText(HKEY key, const char* name, std::string& text)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size > 32768)
        return false;
    std::string data(size, '\0');
    if (size && RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) != ERROR_SUCCESS)
        return false;
    // The stored text may lack its zero. A "2" saved as one byte has size 1 and find gives npos,
    // so 1 character is kept; with a zero, size is 2 and find gives 1, so again 1 is kept.
    data.resize(std::min<size_t>(size, data.find('\0')));
    text = data;
    return true;
}

// RestoreLeftDesktop reads these four values back and needs all of them, so names and types must
// stay in step with it.
void WriteSavedDesktop(const std::string& style, const std::string& wallpaper, COLORREF color,
                       const std::string& picture)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, DesktopBackgroundState::SAVED_DESKTOP_KEY, 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    auto text = [key](const char* name, const std::string& value) {
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                       static_cast<DWORD>(value.size()));
    };
    text(SAVED_WALLPAPER, wallpaper);
    text(SAVED_STYLE, style);
    text(SAVED_PICTURE, picture);
    const DWORD colorValue = color;
    RegSetValueExA(key, SAVED_COLOR, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&colorValue), sizeof(colorValue));
    RegFlushKey(key);
    RegCloseKey(key);
}

void DeleteSavedDesktop()
{
    RegDeleteKeyA(HKEY_CURRENT_USER, DesktopBackgroundState::SAVED_DESKTOP_KEY);
}
}

// Places Background.bmp beside the running program: C:\App\Run.exe gives C:\App\Background.bmp. A
// path that fills the whole buffer is treated as cut off and, like a failed call, gives an empty
// folder, leaving the bare file name.
DesktopBackgroundState::DesktopBackgroundState()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length < MAX_PATH ? length : 0);
    const size_t slash = folder.find_last_of('\\');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    m_strBackgroundPicture = folder + "Background.bmp";
}

// Frees the renderers only; the user's desktop comes back through Restore, which has to be called
// separately.
DesktopBackgroundState::~DesktopBackgroundState()
{
    ReleaseRenderers();
}

// Empty when the query fails, and also when no wallpaper is set.
std::string DesktopBackgroundState::GetDesktopPicture()
{
    char picture[260] = {};
    if (!SystemParametersInfoA(SPI_GETDESKWALLPAPER, sizeof(picture), picture, 0))
        return std::string();
    picture[sizeof(picture) - 1] = '\0';
    return picture;
}

// Has to run before ApplyBackgroundImage and ShowOverlayWithKey, or it would record the changed
// desktop as the user's. The copy in the registry lets RestoreLeftDesktop undo the change in a
// later run if this one ends without Restore.
HRESULT DesktopBackgroundState::Save()
{
    m_bSaved = false;
    m_SavedBackgroundColor = GetSysColor(COLOR_BACKGROUND);
    // An empty style means there was none, and PutBack then deletes the value, so nothing from an
    // earlier Save may remain here.
    m_strSavedWallpaperStyle.clear();
    ReadRegistryString(HKEY_CURRENT_USER, DESKTOP_KEY, STYLE_VALUE, m_strSavedWallpaperStyle, false);
    m_strSavedWallpaper = GetDesktopPicture();
    m_bSaved = true;
    WriteSavedDesktop(m_strSavedWallpaperStyle, m_strSavedWallpaper, m_SavedBackgroundColor, m_strBackgroundPicture);
    return S_OK;
}

HRESULT DesktopBackgroundState::ApplyBackgroundImage()
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS)
    {
        RegSetValueExA(key, STYLE_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(STRETCHED_STYLE), 1);
        RegFlushKey(key);
        RegCloseKey(key);
    }
    // Set after the style so that the picture is drawn stretched.
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(m_strBackgroundPicture.c_str()),
                          SPIF_SENDCHANGE);
    InvalidateRect(nullptr, nullptr, TRUE);
    return S_OK;
}

// The colour is switched only after the renderer has shown its overlay, so a failed Show leaves
// the desktop colour alone. m_KeyColor holds the key that IsBackgroundColorChanged and Restore
// later compare with.
HRESULT DesktopBackgroundState::ShowOverlayWithKey()
{
    if (!m_pActiveRenderer || !m_bEnabled)
        return E_FAIL;
    m_KeyColor = DESKTOP_KEY_COLOR;
    const HRESULT hr = m_pActiveRenderer->Show(DESKTOP_KEY_COLOR);
    if (FAILED(hr))
        return hr;
    if (m_bColorSwitchArmed && !SetBackgroundColor(DESKTOP_KEY_COLOR))
        return E_FAIL;
    return S_OK;
}

bool DesktopBackgroundState::IsWallpaperStyleChanged()
{
    bool bRead = false;
    const std::string style = ReadDesktopStyle(bRead);
    return !bRead || style != STRETCHED_STYLE;
}

// Needs an earlier Save. When the colour cannot be put back, the registry record stays, so that a
// later RestoreLeftDesktop can try again; otherwise the record is deleted.
HRESULT DesktopBackgroundState::Restore()
{
    if (!m_bSaved)
        return E_FAIL;
    if (!PutBack(m_strSavedWallpaperStyle, m_strSavedWallpaper, m_strBackgroundPicture, m_bColorSwitchArmed,
                 m_SavedBackgroundColor, m_KeyColor))
        return E_FAIL;
    DeleteSavedDesktop();
    return S_OK;
}

void DesktopBackgroundState::ReleaseRenderers()
{
    if (m_pOverlayRenderer)
    {
        m_pOverlayRenderer->Release();
        delete m_pOverlayRenderer;
    }
    if (m_pBitBltRenderer)
    {
        m_pBitBltRenderer->Release();
        delete m_pBitBltRenderer;
    }
    m_pOverlayRenderer = nullptr;
    m_pBitBltRenderer = nullptr;
    // Cleared and not deleted, as it only points to a renderer owned through another member.
    m_pActiveRenderer = nullptr;
}

HRESULT DesktopBackgroundState::RenderFrame(const DWORD* pixels)
{
    if (!m_bEnabled || !m_pActiveRenderer)
        return E_FAIL;
    return m_pActiveRenderer->Render(pixels);
}

HRESULT DesktopBackgroundState::CreateOverlayRenderer(UINT width, UINT height)
{
    // The active pointer is dropped before the delete, so that it cannot point to the freed
    // renderer if Init fails. A different active renderer stays in use on failure.
    if (m_pActiveRenderer == m_pOverlayRenderer)
        m_pActiveRenderer = nullptr;
    delete m_pOverlayRenderer;
    m_pOverlayRenderer = new OverlayRenderer();
    const HRESULT hr = m_pOverlayRenderer->Init(width, height);
    if (SUCCEEDED(hr))
    {
        m_pActiveRenderer = m_pOverlayRenderer;
        m_bEnabled = true;
    }
    else
    {
        delete m_pOverlayRenderer;
        m_pOverlayRenderer = nullptr;
    }
    m_bColorSwitchArmed = true;
    return hr;
}

// True as well when the desktop has no picture or the query fails, as IsSamePath refuses an empty
// path.
bool DesktopBackgroundState::IsBackgroundPictureChanged()
{
    return !IsSamePath(GetDesktopPicture(), m_strBackgroundPicture);
}

bool DesktopBackgroundState::IsBackgroundColorChanged()
{
    return GetSysColor(COLOR_BACKGROUND) != m_KeyColor;
}

// Undoes what an earlier run left. False means there was no record or an incomplete one; an
// incomplete one is deleted without touching the desktop. True means the restore was tried, even
// if the colour failed, and in that case the record is kept for the next call.
bool DesktopBackgroundState::RestoreLeftDesktop()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SAVED_DESKTOP_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    std::string wallpaper, style, picture;
    DWORD color = 0;
    DWORD type = 0;
    DWORD size = sizeof(color);
    const bool bComplete = ReadSavedText(key, SAVED_WALLPAPER, wallpaper) && ReadSavedText(key, SAVED_STYLE, style) &&
                           ReadSavedText(key, SAVED_PICTURE, picture) &&
                           RegQueryValueExA(key, SAVED_COLOR, nullptr, &type, reinterpret_cast<BYTE*>(&color),
                                            &size) == ERROR_SUCCESS &&
                           type == REG_DWORD && size == sizeof(color);
    RegCloseKey(key);
    if (bComplete)
    {
        LogPrintf(g_Log, "Restoring the desktop left by an earlier run\n");
        // The record holds no key colour, so the constant is used. The colour is put back only
        // while the desktop still shows that key.
        if (!PutBack(style, wallpaper, picture, true, color, DESKTOP_KEY_COLOR))
            return true;
    }
    DeleteSavedDesktop();
    return bComplete;
}
