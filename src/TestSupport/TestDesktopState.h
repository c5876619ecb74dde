// Keeps the Wine prefix's desktop as a wallpaper test found it: the desktop picture, the
// "WallPaper" and "WallpaperStyle" values, the background colour, the wallpaper's start-up
// entry and its saved-desktop record are taken on construction and put back at the end.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One value under HKEY_CURRENT_USER, kept byte for byte (or kept absent).
class CTestUserRegistryValue
{
public:
    // A key or value that can't be read leaves m_bExisted false, and the destructor then deletes
    // the value instead of writing one.
    CTestUserRegistryValue(const std::string& keyPath, const std::string& name) : m_strKey(keyPath), m_strName(name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, m_strKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return;
        DWORD size = 0;
        // The first query asks only for the size, the second fetches the bytes into a buffer of
        // that size.
        if (RegQueryValueExA(key, m_strName.c_str(), nullptr, &m_dwType, nullptr, &size) == ERROR_SUCCESS)
        {
            m_Data.resize(size);
            m_bExisted = RegQueryValueExA(key, m_strName.c_str(), nullptr, &m_dwType, m_Data.data(), &size) ==
                         ERROR_SUCCESS;
            m_Data.resize(size);
        }
        RegCloseKey(key);
    }
    ~CTestUserRegistryValue()
    {
        // Written back with its original type, so a REG_EXPAND_SZ value, for example, doesn't
        // return as REG_SZ.
        if (m_bExisted)
            SetRaw(m_dwType, m_Data);
        else
            Delete();
    }
    CTestUserRegistryValue(const CTestUserRegistryValue&) = delete;
    CTestUserRegistryValue& operator=(const CTestUserRegistryValue&) = delete;

    void SetText(const std::string& text)
    {
        SetRaw(REG_SZ, std::vector<BYTE>(text.begin(), text.end()));
    }
    // A missing key or value is fine here: the value is absent afterwards either way.
    void Delete()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, m_strKey.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS)
        {
            RegDeleteValueA(key, m_strName.c_str());
            RegCloseKey(key);
        }
    }
    // The REG_SZ text, or "<missing>".
    std::string GetText() const
    {
        HKEY key = nullptr;
        std::string text = "<missing>";
        if (RegOpenKeyExA(HKEY_CURRENT_USER, m_strKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return text;
        DWORD type = 0;
        DWORD size = 0;
        // A value of another type, such as REG_DWORD, also reads as "<missing>".
        if (RegQueryValueExA(key, m_strName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ)
        {
            // The extra zero byte ends the text even when the stored data has no terminator of its
            // own.
            std::vector<char> data(size + 1, '\0');
            RegQueryValueExA(key, m_strName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
            // Copies up to the first zero, so a stored terminator doesn't become part of the text.
            text.assign(data.data());
        }
        RegCloseKey(key);
        return text;
    }

private:
    void SetRaw(DWORD type, const std::vector<BYTE>& data)
    {
        HKEY key = nullptr;
        // Opens the key or creates it, so a value can be put back even if its key was deleted
        // meanwhile. A failure is silent.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, m_strKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExA(key, m_strName.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
        RegCloseKey(key);
    }

    std::string m_strKey;
    std::string m_strName;
    DWORD m_dwType = REG_SZ;
    std::vector<BYTE> m_Data;
    bool m_bExisted = false;
};

// Holds the desktop settings for the life of one test. The registry members take their values
// before the constructor's body runs, and are destroyed after the destructor's body, so their
// values are written last, over anything that setting the picture and colour changed in the
// registry.
class CTestDesktopState
{
public:
    static constexpr const char* DESKTOP_KEY = "Control Panel\\Desktop";
    static constexpr const char* RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const char* SAVED_DESKTOP_KEY = "Software\\Quarrydyne\\Saved Desktop";

    CTestDesktopState()
        : m_Style(DESKTOP_KEY, "WallpaperStyle"), m_WallPaper(DESKTOP_KEY, "WallPaper"),
          m_RunValue(RUN_KEY, "QuarrydyneAnimatedWallpaper")
    {
        m_strPicture = Picture();
        m_Color = GetSysColor(COLOR_BACKGROUND);
        // The record is deleted with its subkeys here and again at the end, so HasSavedDesktop
        // tells only of what the test itself caused; an earlier record isn't kept.
        RegDeleteTreeA(HKEY_CURRENT_USER, SAVED_DESKTOP_KEY);
    }
    ~CTestDesktopState()
    {
        SetPicture(m_strPicture);
        SetColor(m_Color);
        RegDeleteTreeA(HKEY_CURRENT_USER, SAVED_DESKTOP_KEY);
    }
    CTestDesktopState(const CTestDesktopState&) = delete;
    CTestDesktopState& operator=(const CTestDesktopState&) = delete;

    // Empty when no picture is set or the call fails, since the buffer starts as zeros.
    static std::string Picture()
    {
        char picture[MAX_PATH] = {};
        SystemParametersInfoA(SPI_GETDESKWALLPAPER, sizeof(picture), picture, 0);
        return picture;
    }
    // Wine keeps a process's desktop parameters from their first use and skips a change to the
    // value it remembers, which another process may have changed since: each value is set
    // through another one first.
    static void SetPicture(const std::string& picture)
    {
        // The suffix makes the name differ from the wanted one whatever that is, even for an empty
        // picture, which goes through ".other".
        const std::string other = picture + ".other";
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(other.c_str()), SPIF_SENDCHANGE);
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(picture.c_str()), SPIF_SENDCHANGE);
    }
    static void SetColor(COLORREF color)
    {
        const int element = COLOR_BACKGROUND;
        // Flipping the low byte, the red part of a COLORREF, always gives a different colour:
        // 0x00804020 goes through 0x008040DF.
        const COLORREF other = color ^ 0xFF;
        SetSysColors(1, &element, &other);
        SetSysColors(1, &element, &color);
    }
    // Tells only that the key exists; its values aren't looked at.
    static bool HasSavedDesktop()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, SAVED_DESKTOP_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // The folder of the running program with a file name.
    static std::string BesideProgram(const char* name)
    {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string folder = path;
        // The backslash is kept: C:\tests\run.exe and "a.bmp" give C:\tests\a.bmp. Without a
        // backslash in the path, find_last_of returns npos, adding 1 wraps to 0, and the name
        // alone remains.
        return folder.substr(0, folder.find_last_of('\\') + 1) + name;
    }

    const std::string& OriginalPicture() const { return m_strPicture; }
    COLORREF OriginalColor() const { return m_Color; }

    // Public so that a test can change or read these values directly; whatever it does to them is
    // undone by their destructors.
    CTestUserRegistryValue m_Style;
    CTestUserRegistryValue m_WallPaper;
    CTestUserRegistryValue m_RunValue;

private:
    std::string m_strPicture;
    COLORREF m_Color = 0;
};
