// The playlist dialog (dialog 162): the user's own music list from the registry value
// "PlayList" in a list view, files and M3U lists added through the open-file dialog, the
// selected entries removed, and the list written back on OK.
#pragma once

#include "DialogImpl.h"
#include "ErrorMessage.h"
#include "MessageMap.h"
#include "SettingsResources.h"

#include <Engine/Sound/Playlist.h>

#include <commdlg.h>

#include <string>

class CPlaylistDlg : public CDialogImpl<CPlaylistDlg>
{
public:
    enum
    {
        IDD = IDD_PLAYLIST
    };

    // The characters of the open-file dialog's file buffer and title buffer.
    static const DWORD FILE_BUFFER_LENGTH = 65535;
    static const DWORD FILE_TITLE_LENGTH = 261;

    // productName: the product's key under "Software\Quarrydyne".
    explicit CPlaylistDlg(const std::string& productName);
    virtual ~CPlaylistDlg();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;

    LRESULT OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnAdd(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnRemove(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    // The Cancel button and the window's close.
    LRESULT OnCancel(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnCancel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnOK(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);

    // A file name ending in "m3u" (lower case) adds the list's existing entries; any other
    // name is added as it is. Duplicates are kept.
    void AddFile(const std::string& path);

    std::string m_ProductName;
    HWND m_hList = nullptr;
    // Item i of the list view shows path i.
    Playlist m_Playlist;

protected:
    // Seams around the calls that reach the user and the registry.
    virtual BOOL ShowOpenFileDialog(OPENFILENAMEA& dialog) { return GetOpenFileNameA(&dialog); }
    virtual HRESULT WritePlaylist(const std::string& text);
    virtual MessageBoxFunction GetMessageBoxFunction() { return MessageBoxA; }

private:
    static const MessageMapEntry<CPlaylistDlg> MESSAGE_MAP[];

    std::string GetKeyPath() const;
    void AddPath(const std::string& path);
};
