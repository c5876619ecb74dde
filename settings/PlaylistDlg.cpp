/*
 * Edits a stored list of music paths. OnInitDialog reads the registry string, parses it into
 * m_Playlist and fills the list view; OnAdd and OnRemove then change the view and m_Playlist
 * together, so that a row number is also an index into the playlist. OnOK joins m_Playlist into
 * one string again and writes it. Nothing reaches the registry before that, so leaving through
 * OnCancel discards the edits.
 */
#include "PlaylistDlg.h"

#include <Engine/Utils/Localization.h>
#include <Engine/Utils/Registry.h>

#include <commctrl.h>

#include <cstring>
#include <vector>

namespace
{
const char* const SETTINGS_TEXT_BLOCK = "Screensaver Settings Dialog";
const char* const MAKER_KEY = "Software\\Quarrydyne\\";
const char* const PLAYLIST_VALUE = "PlayList";
// "FileName" and 98 blanks: a column wider than the list, so that no path is cut at its edge.
std::string ColumnText()
{
    return std::string("FileName") + std::string(98, ' ');
}
// Added to the measured text width, because LVM_GETSTRINGWIDTH returns the width of the bare text
// without any padding.
const int COLUMN_MARGIN = 15;

// The open-file dialog's filter: display text (the first two translated in front of their
// fixed rest) and pattern.
struct FileFilter
{
    const char* translated;
    const char* text;
    const char* pattern;
};
const FileFilter FILE_FILTERS[] = {
    {"All supported files", " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
     "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
    {"Playlist Files", " (*.m3u,*.pls)", "*.m3u;*.pls"},
    {nullptr, "MP3 (*.mp3)", "*.mp3"},
    {nullptr, "Windows Media Audio (*.wma)", "*.wma"},
    {nullptr, "Advanced Audio Coding (*.aac)", "*.aac"},
    {nullptr, "Ogg Vorbis (*.ogg)", "*.ogg"},
    {nullptr, "Advanced Audio Coding (*.m4a)", "*.m4a"},
    {nullptr, "FLAC (*.flac)", "*.flac"},
    {nullptr, "Windows Audio File (*.wav)", "*.wav"},
    {nullptr, "MIDI File (*.mid)", "*.mid"},
};

// Every string ended by its terminator, and an empty one at the end.
std::string BuildFilter()
{
    std::string filter;
    for (const FileFilter& entry : FILE_FILTERS)
    {
        if (entry.translated)
            filter += Translate(entry.translated);
        filter += entry.text;
        // Appended as a character: a C string holding only a terminator would add nothing. The MP3
        // entry becomes "MP3 (*.mp3)", a terminator, "*.mp3" and a terminator.
        filter += '\0';
        filter += entry.pattern;
        filter += '\0';
    }
    filter += '\0';
    return filter;
}
}

// The OnCancel overloads are told apart by the handler type that each entry helper takes: the
// command form serves the button, the message form WM_CLOSE.
const MessageMapEntry<CPlaylistDlg> CPlaylistDlg::MESSAGE_MAP[] = {
    MessageEntry<CPlaylistDlg>(WM_INITDIALOG, &CPlaylistDlg::OnInitDialog),
    CommandEntry<CPlaylistDlg>(IDC_PLAYLIST_ADD, BN_CLICKED, &CPlaylistDlg::OnAdd),
    CommandEntry<CPlaylistDlg>(IDC_PLAYLIST_REMOVE, BN_CLICKED, &CPlaylistDlg::OnRemove),
    CommandEntry<CPlaylistDlg>(IDCANCEL, BN_CLICKED, &CPlaylistDlg::OnCancel),
    CommandEntry<CPlaylistDlg>(IDOK, BN_CLICKED, &CPlaylistDlg::OnOK),
    MessageEntry<CPlaylistDlg>(WM_CLOSE, &CPlaylistDlg::OnCancel),
};

CPlaylistDlg::CPlaylistDlg(const std::string& productName) : m_ProductName(productName) {}

CPlaylistDlg::~CPlaylistDlg() = default;

BOOL CPlaylistDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD dwMsgMapID)
{
    return DispatchMessageMap(*this, MESSAGE_MAP, uMsg, wParam, lParam, lResult);
}

std::string CPlaylistDlg::GetKeyPath() const
{
    // MAKER_KEY ends with a backslash, so the product name follows it directly.
    return MAKER_KEY + m_ProductName;
}

LRESULT CPlaylistDlg::OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    m_hList = GetDlgItem(IDC_PLAYLIST_VIEW);
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    const std::string text = ColumnText();
    column.pszText = const_cast<char*>(text.c_str());
    column.cx =
        static_cast<int>(SendMessageA(m_hList, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text.c_str()))) +
        COLUMN_MARGIN;
    SendMessageA(m_hList, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

    std::string stored;
    // The result is not checked: a failed read shows no error, and the dialog goes on with what
    // the string holds.
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetKeyPath(), PLAYLIST_VALUE, stored, true);
    // Each opening starts from the stored list; entries whose files are gone drop out here.
    m_Playlist.m_Items.clear();
    m_Playlist.Parse("", stored);
    for (size_t i = 0; i < m_Playlist.Count(); ++i)
    {
        // The named copy keeps the text pointer valid until the list view has taken its own copy
        // during the message.
        const std::string path = m_Playlist.GetItem(i);
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char*>(path.c_str());
        SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }

    g_Localization.SelectTextBlock(SETTINGS_TEXT_BLOCK);
    g_Localization.TranslateDialog(m_hWnd);
    return TRUE;
}

void CPlaylistDlg::AddPath(const std::string& path)
{
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    // The row number is the count before AddItem: with three entries the new row goes in at index
    // 3. Adding to the playlist first would make this 4 and no longer the matching index.
    item.iItem = static_cast<int>(m_Playlist.Count());
    item.pszText = const_cast<char*>(path.c_str());
    SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    m_Playlist.AddItem(path);
}

void CPlaylistDlg::AddFile(const std::string& path)
{
    // The length test comes first because size() - 3 would wrap around for a shorter path and make
    // compare throw. Only the last three characters are looked at, not the dot.
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, "m3u") == 0)
    {
        // The list is loaded into a playlist of its own, and its entries then pass through AddPath
        // so that each gets a row in the view as well.
        Playlist list;
        list.Load(path);
        for (size_t i = 0; i < list.Count(); ++i)
            AddPath(list.GetItem(i));
        return;
    }
    AddPath(path);
}

LRESULT CPlaylistDlg::OnAdd(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    // The dialog structure stores only pointers, so the filter and both buffers must live until
    // ShowOpenFileDialog returns.
    const std::string filter = BuildFilter();
    // Two terminators beyond what the dialog may fill: the names below always end.
    std::vector<char> files(FILE_BUFFER_LENGTH + 2, '\0');
    std::vector<char> title(FILE_TITLE_LENGTH, '\0');
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_hWnd;
    dialog.lpstrFilter = filter.c_str();
    // Filter indexes count from 1, so this preselects the first entry of FILE_FILTERS.
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = files.data();
    dialog.nMaxFile = FILE_BUFFER_LENGTH;
    dialog.lpstrFileTitle = title.data();
    dialog.nMaxFileTitle = FILE_TITLE_LENGTH;
    dialog.lpstrDefExt = "*.*";
    // With OFN_EXPLORER a multiple selection comes back separated by terminators, the layout that
    // the code below reads; the old dialog style separates names by spaces.
    dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!ShowOpenFileDialog(dialog))
        return 0;

    const char* buffer = files.data();
    const WORD offset = dialog.nFileOffset;
    // The character before the first file name tells the two layouts apart. For the single file
    // "C:\Music\a.mp3" the offset is 9 and buffer[8] is the backslash; for several files in that
    // folder buffer[8] is the terminator after "C:\Music". Offset 0 is tested first, as it has no
    // character before it.
    if (offset == 0 || offset > FILE_BUFFER_LENGTH || buffer[offset - 1] != '\0')
    {
        AddFile(buffer);
        return 0;
    }
    // Several files: the folder, each name after its terminator, an empty name at the end.
    const size_t folderLength = std::strlen(buffer);
    std::string folder(buffer, folderLength);
    // A drive's root folder ends with its backslash already.
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    // With "a.mp3" and "b.mp3" chosen in "C:\Music" this adds "C:\Music\a.mp3" and then
    // "C:\Music\b.mp3".
    for (const char* name = buffer + folderLength + 1; *name; name += std::strlen(name) + 1)
        AddFile(folder + name);
    return 0;
}

LRESULT CPlaylistDlg::OnRemove(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    if (SendMessageA(m_hList, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
        return 0;
    size_t index = 0;
    // Both counts are read again on every pass because deletions shrink them. With rows 1 and 2 of
    // four selected, index stays at 1 for two deletions, then passes the old row 3 and ends at 2.
    while (index < static_cast<size_t>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0)) && index < m_Playlist.Count())
    {
        if (SendMessageA(m_hList, LVM_GETITEMSTATE, index, LVIS_SELECTED) & LVIS_SELECTED)
        {
            // The next item moves into this place and is looked at next.
            SendMessageA(m_hList, LVM_DELETEITEM, index, 0);
            m_Playlist.RemoveItem(index);
        }
        else
            ++index;
    }
    return 0;
}

LRESULT CPlaylistDlg::OnCancel(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    // The edits stay in m_Playlist after the close, until the next OnInitDialog clears it.
    EndDialog(0);
    return 0;
}

LRESULT CPlaylistDlg::OnCancel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    EndDialog(0);
    return 0;
}

LRESULT CPlaylistDlg::OnOK(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
{
    std::string text;
    m_Playlist.Join(text);
    // A write refused (no rights under HKEY_LOCAL_MACHINE) is told as the settings' own is.
    if (FAILED(WritePlaylist(text)))
        ShowErrorMessage(m_hWnd,
                         Translate("Error writing to the system registry. Please NOTE: You need to have sufficient "
                                   "administrative rights to run this program successfully."),
                         GetMessageBoxFunction());
    // The dialog closes whether or not the write succeeded, and with the same result 0 as
    // OnCancel, so the result does not tell a caller whether the list was saved.
    EndDialog(0);
    return 0;
}

HRESULT CPlaylistDlg::WritePlaylist(const std::string& text)
{
    // Key, value name and last argument must match the read in OnInitDialog, or the next opening
    // would not find the list saved here.
    return WriteRegistryString(HKEY_LOCAL_MACHINE, GetKeyPath(), PLAYLIST_VALUE, text, true);
}
