// The playlist dialog driven by control id: the stored entries that still exist, files
// and M3U lists added from the open-file dialog's single and multiple answers (through a
// seam), non-adjacent entries removed, "PlayList" written on OK only, and a refused write.
#include "PlaylistDlg.h"

#include <Engine/Utils/Localization.h>
#include <Engine/Utils/Registry.h>

#include "TestFiles.h"
#include "TestModalDialog.h"
#include "TestRegistryValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The last part is the name CTestPlaylistDlg hands to its base class; the fixture prepares and
// reads "PlayList" under this key.
const char* const PRODUCT_KEY = "Software\\Quarrydyne\\Veskarond 3D Screensaver";

// Holds copies of the texts, so they can be checked after the dialog that passed them has ended.
struct MessageBoxCall
{
    HWND hOwner;
    std::string text;
    std::string caption;
};
// Global because a plain function pointer carries no object to record into; the fixture's
// constructor empties it for each test.
std::vector<MessageBoxCall> g_MessageBoxes;

// Answers at once, so no real box waits for a user and holds up the dialog's run.
int WINAPI RecordMessageBox(HWND hOwner, LPCSTR text, LPCSTR caption, UINT)
{
    g_MessageBoxes.push_back({hOwner, text, caption});
    return IDOK;
}

// What the open-file dialog was asked, and the answer it gives: the buffer's bytes (names
// separated by terminators) and the offset of the first name.
struct OpenFileAnswer
{
    bool bChosen = true;
    std::string files;
    WORD nFileOffset = 0;
};

// Replaces the three points where the dialog would meet the user or a failing registry: the
// open-file dialog plays back m_Answers and records the request, the write can be made to fail,
// and message boxes are recorded.
class CTestPlaylistDlg : public CPlaylistDlg
{
public:
    CTestPlaylistDlg() : CPlaylistDlg("Veskarond 3D Screensaver") {}

    std::vector<OpenFileAnswer> m_Answers;
    std::vector<OPENFILENAMEA> m_Asked;
    std::vector<std::string> m_AskedFilters;
    bool m_bWriteFails = false;

protected:
    BOOL ShowOpenFileDialog(OPENFILENAMEA& dialog) override
    {
        // Copies the structure but not what its pointers refer to, so the filter text is taken out
        // separately while the call lasts.
        m_Asked.push_back(dialog);
        std::string filter;
        // The filter is a run of terminated strings ended by an empty one. Each part gets a bar
        // after it, so "MP3 (*.mp3)", "*.mp3" becomes "MP3 (*.mp3)|*.mp3|", which can be compared
        // as one string.
        for (const char* part = dialog.lpstrFilter; part && *part; part += std::strlen(part) + 1)
            filter += std::string(part) + "|";
        m_AskedFilters.push_back(filter);
        // What the buffer held when the dialog was shown.
        m_Asked.back().lpstrFile = dialog.lpstrFile[0] ? dialog.lpstrFile : nullptr;
        // With no answer queued the dialog counts as cancelled.
        if (m_Answers.empty())
            return FALSE;
        // A copy, because the erase that follows destroys the queued element.
        const OpenFileAnswer answer = m_Answers.front();
        m_Answers.erase(m_Answers.begin());
        if (!answer.bChosen)
            return FALSE;
        // Copied by size, since a multiple answer has terminators inside it at which a string copy
        // would stop.
        std::memcpy(dialog.lpstrFile, answer.files.data(), answer.files.size());
        dialog.lpstrFile[answer.files.size()] = '\0';
        dialog.nFileOffset = answer.nFileOffset;
        return TRUE;
    }
    HRESULT WritePlaylist(const std::string& text) override
    {
        // When failing, the base class is not called, so the stored value stays as it was.
        return m_bWriteFails ? E_FAIL : CPlaylistDlg::WritePlaylist(text);
    }
    MessageBoxFunction GetMessageBoxFunction() override { return RecordMessageBox; }
};

// A single choice: the full path, its name after the last backslash.
OpenFileAnswer Single(const std::string& path)
{
    OpenFileAnswer answer;
    answer.files = path;
    // For "C:\Music\a.ogg" the last backslash is at 8 and the offset is 9, where the name begins.
    answer.nFileOffset = static_cast<WORD>(path.rfind('\\') + 1);
    return answer;
}

// Several files of one folder.
OpenFileAnswer Several(const std::string& folder, const std::vector<std::string>& names)
{
    OpenFileAnswer answer;
    // Adds a real zero character to the string. With the folder "C:\Music" of 8 characters the
    // size becomes 9, the offset of the first name. The character before that name is then a
    // terminator, while in a single choice it is a backslash.
    answer.files = folder + '\0';
    answer.nFileOffset = static_cast<WORD>(answer.files.size());
    for (const std::string& name : names)
        answer.files += name + '\0';
    // A second terminator after the last name ends the list: folder, b.mp3, c.wav, then an empty
    // string.
    answer.files += '\0';
    return answer;
}

// Each test prepares the stored value, opens the dialog and works it by control id. What the list
// control shows and what m_Playlist holds are read separately, so that a difference between the
// two is noticed.
class PlaylistDialog : public testing::Test
{
protected:
    PlaylistDialog() : m_Stored(PRODUCT_KEY, "PlayList")
    {
        g_MessageBoxes.clear();
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        // Ends in a backslash, so names are appended to it directly. The full path matters because
        // the tests store and compare full paths.
        m_Music = std::string(folder) + "\\Music\\";
        CreateDirectoryA(m_Music.c_str(), nullptr);
        CreateDirectoryA((m_Music + "Sub").c_str(), nullptr);
        for (const char* name : {"a.ogg", "b.mp3", "c.wav", "d.flac", "e.mid", "Sub\\f.ogg"})
            WriteTestFile(m_Music + name, "x");
        // Relative entries of a list beside the tracks, one of them missing.
        WriteTestFile(m_Music + "list.m3u", "#EXTM3U\r\nb.mp3\r\nSub\\f.ogg\r\nmissing.ogg\r\n");
    }
    ~PlaylistDialog() override
    {
        // The run uses m_Dlg and the files, so it is closed before either goes.
        m_Run.Close();
        for (const char* name : {"a.ogg", "b.mp3", "c.wav", "d.flac", "e.mid", "Sub\\f.ogg", "list.m3u"})
            DeleteFileA((m_Music + name).c_str());
        // The inner folder first, as only an empty folder can be removed.
        RemoveDirectoryA((m_Music + "Sub").c_str());
        RemoveDirectoryA(m_Music.c_str());
        // The selected language is shared by the whole process; without this the French test would
        // change the texts later tests expect.
        g_Localization.SelectLanguage("en");
    }

    // Runs the same m_Dlg each time, so a test can open it again after it has closed.
    void Open() { ASSERT_TRUE(m_Run.Start([this] { return m_Dlg.DoModal(nullptr); })); }

    std::vector<std::string> Shown() const
    {
        std::vector<std::string> items;
        const HWND hList = m_Run.Item(1053);
        const LRESULT count = SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i)
        {
            char text[MAX_PATH * 2] = {};
            LVITEMA item = {};
            item.iSubItem = 0;
            item.pszText = text;
            // Counted in characters, which for the ANSI message equals the size in bytes: 520. A
            // longer entry would be cut.
            item.cchTextMax = sizeof(text);
            SendMessageA(hList, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
            items.push_back(text);
        }
        return items;
    }
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> items;
        for (size_t i = 0; i < m_Dlg.m_Playlist.Count(); ++i)
            items.push_back(m_Dlg.m_Playlist.GetItem(i));
        return items;
    }
    // Adds to the selection: the mask names only the selected state, and items not given keep
    // theirs. The numbers are rows as shown at the moment of the call.
    void Select(const std::vector<int>& items)
    {
        for (int item : items)
        {
            LVITEMA state = {};
            state.stateMask = LVIS_SELECTED;
            state.state = LVIS_SELECTED;
            SendMessageA(m_Run.Item(1053), LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&state));
        }
    }
    // The stored value as it is, type and all: "<missing>" or "<not text>" otherwise.
    std::string StoredValue() const
    {
        // Reads through the system's own functions to see the type as well, and keeps a missing
        // value apart from an empty text, which comes back as "".
        HKEY key = nullptr;
        std::string result = "<missing>";
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PRODUCT_KEY, 0, KEY_READ | RegistryViewFlag(true), &key) !=
            ERROR_SUCCESS)
            return result;
        DWORD type = 0;
        char data[4096] = {};
        DWORD size = sizeof(data);
        if (RegQueryValueExA(key, "PlayList", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS)
        {
            // The system hands out text values with a terminator.
            result = type == REG_SZ ? std::string(data, strnlen(data, size)) : "<not text>";
        }
        RegCloseKey(key);
        return result;
    }
    // For controls that end the dialog, since it waits for the run to finish; returns the run's
    // result.
    INT_PTR Press(int id)
    {
        m_Run.Click(id);
        return m_Run.Wait();
    }

    std::string m_Music;
    CTestRegistryValue m_Stored;
    CTestPlaylistDlg m_Dlg;
    CTestModalDialog m_Run;
};

TEST_F(PlaylistDialog, ShowsTheStoredEntriesThatStillExistAndOKStoresThem)
{
    // Five lines of which two survive: a.ogg and c.wav. The file gone.ogg does not exist, the line
    // starting with # is skipped although b.mp3 is there, and the empty line gives no entry.
    m_Stored.SetText(m_Music + "a.ogg\n" + m_Music + "gone.ogg\n#" + m_Music + "b.mp3\n\n" + m_Music + "c.wav\n");
    Open();
    EXPECT_EQ("Playlist", CTestModalDialog::WindowText(m_Run.Window()));
    EXPECT_EQ("Add...", m_Run.Text(1054));
    EXPECT_EQ("Remove", m_Run.Text(1055));
    const std::vector<std::string> existing = {m_Music + "a.ogg", m_Music + "c.wav"};
    EXPECT_EQ(existing, Shown());
    EXPECT_EQ(existing, Listed());

    // One column wider than the list, its header hidden; several entries can be selected.
    const HWND hList = m_Run.Item(1053);
    const DWORD style = static_cast<DWORD>(GetWindowLongA(hList, GWL_STYLE));
    EXPECT_EQ(static_cast<DWORD>(LVS_REPORT), style & LVS_TYPEMASK);
    EXPECT_TRUE(style & LVS_NOCOLUMNHEADER);
    EXPECT_TRUE(style & LVS_SHOWSELALWAYS);
    EXPECT_FALSE(style & LVS_SINGLESEL);
    const std::string column = "FileName" + std::string(98, ' ');
    // The list measures the text in its own font, so the expected width, that of 106 characters
    // plus 15 pixels, holds whatever font is in use.
    EXPECT_EQ(SendMessageA(hList, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(column.c_str())) + 15,
              SendMessageA(hList, LVM_GETCOLUMNWIDTH, 0, 0));
    // A width of 0 is the answer for a column that does not exist, so there is just the one.
    EXPECT_EQ(0, SendMessageA(hList, LVM_GETCOLUMNWIDTH, 1, 0));
    RECT client = {};
    GetClientRect(hList, &client);
    EXPECT_GT(SendMessageA(hList, LVM_GETCOLUMNWIDTH, 0, 0), client.right);

    // The entry whose file went is gone from the stored list too.
    EXPECT_EQ(0, Press(IDOK));
    EXPECT_EQ(m_Music + "a.ogg\n" + m_Music + "c.wav\n", StoredValue());
}

TEST_F(PlaylistDialog, NoStoredListOpensEmptyAndAnEmptyListIsStoredEmpty)
{
    m_Stored.Delete();
    Open();
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(0, Press(IDOK));
    // OK writes the value even for an empty list; an untouched registry would give "<missing>".
    EXPECT_EQ("", StoredValue());
}

TEST_F(PlaylistDialog, TheOpenFileDialogsAnswersAreAdded)
{
    m_Stored.Delete();
    const std::string music = m_Music;
    struct Case
    {
        const char* what;
        OpenFileAnswer answer;
        std::vector<std::string> added;
    };
    // Already ends in a backslash, so joining folder and name must not add another.
    const std::string root = "C:\\";
    // The cases build on each other in one open dialog: the list grows to 1, 4, 6, 8, 11, 12, 13
    // and 14 entries, and the cancelled one leaves it at 14. The M3U list adds two of its three
    // entries, the missing one being dropped, while radio.pls is added although no such file was
    // made: chosen files are not checked for existence.
    const Case cases[] = {
        {"one file", Single(music + "a.ogg"), {music + "a.ogg"}},
        {"three files of a folder", Several(m_Music.substr(0, m_Music.size() - 1), {"b.mp3", "c.wav", "d.flac"}),
         {music + "b.mp3", music + "c.wav", music + "d.flac"}},
        {"files of a drive's root folder", Several(root, {"x.mp3", "y.mp3"}), {"C:\\x.mp3", "C:\\y.mp3"}},
        {"an M3U list: its existing entries against its own folder", Single(music + "list.m3u"),
         {music + "b.mp3", music + "Sub\\f.ogg"}},
        {"a list among the files", Several(music, {"e.mid", "list.m3u"}),
         {music + "e.mid", music + "b.mp3", music + "Sub\\f.ogg"}},
        {"a .pls list is one entry", Single(music + "radio.pls"), {music + "radio.pls"}},
        {"an upper-case M3U is one entry", Single(music + "LIST.M3U"), {music + "LIST.M3U"}},
        {"a file already listed comes again", Single(music + "a.ogg"), {music + "a.ogg"}},
        {"a cancelled dialog adds nothing", OpenFileAnswer{false, "", 0}, {}},
    };
    // Queued in the order of the cases, because each click on Add takes the front answer.
    for (const Case& test : cases)
        m_Dlg.m_Answers.push_back(test.answer);
    Open();
    std::vector<std::string> expected;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        m_Run.Click(1054);
        expected.insert(expected.end(), test.added.begin(), test.added.end());
        EXPECT_EQ(expected, Shown());
        EXPECT_EQ(expected, Listed());
    }

    // How the open-file dialog was asked.
    ASSERT_EQ(std::size(cases), m_Dlg.m_Asked.size());
    const OPENFILENAMEA& asked = m_Dlg.m_Asked[0];
    EXPECT_EQ(sizeof(OPENFILENAMEA), asked.lStructSize);
    EXPECT_EQ(m_Run.Window(), asked.hwndOwner);
    EXPECT_EQ(1u, asked.nFilterIndex);
    EXPECT_EQ(65535u, asked.nMaxFile);
    // MAX_PATH, which is 260, and one more.
    EXPECT_EQ(261u, asked.nMaxFileTitle);
    EXPECT_NE(nullptr, asked.lpstrFileTitle);
    EXPECT_EQ(nullptr, asked.lpstrFile) << "the buffer starts empty";
    EXPECT_EQ(nullptr, asked.lpstrInitialDir);
    EXPECT_EQ(nullptr, asked.lpstrTitle);
    EXPECT_STREQ("*.*", asked.lpstrDefExt);
    // With OFN_EXPLORER a multiple choice comes back separated by terminators, the form that
    // Several builds; the older style separates names with blanks.
    EXPECT_EQ(static_cast<DWORD>(OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST),
              asked.Flags);
    EXPECT_EQ("All supported files (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)|"
              "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid|"
              "Playlist Files (*.m3u,*.pls)|*.m3u;*.pls|"
              "MP3 (*.mp3)|*.mp3|"
              "Windows Media Audio (*.wma)|*.wma|"
              "Advanced Audio Coding (*.aac)|*.aac|"
              "Ogg Vorbis (*.ogg)|*.ogg|"
              "Advanced Audio Coding (*.m4a)|*.m4a|"
              "FLAC (*.flac)|*.flac|"
              "Windows Audio File (*.wav)|*.wav|"
              "MIDI File (*.mid)|*.mid|",
              m_Dlg.m_AskedFilters[0]);

    // Cancel: what was added does not reach the registry.
    EXPECT_EQ(0, Press(IDCANCEL));
    // The value was deleted at the start and the 14 entries were in the list, so a write on Cancel
    // would show here.
    EXPECT_EQ("<missing>", StoredValue());
}

TEST_F(PlaylistDialog, RemovesTheSelectedEntriesAndKeepsTheOthersInOrder)
{
    const std::vector<std::string> names = {"a.ogg", "b.mp3", "c.wav", "d.flac", "e.mid"};
    std::string stored;
    for (const std::string& name : names)
        stored += m_Music + name + "\n";
    m_Stored.SetText(stored);
    Open();
    // Nothing selected: nothing goes.
    m_Run.Click(1055);
    EXPECT_EQ(5u, Shown().size());
    // Rows 1 and 3 are b.mp3 and d.flac. Removing row 1 moves d.flac up to row 2, so going on with
    // the old number 3 would take e.mid instead.
    Select({1, 3});
    m_Run.Click(1055);
    const std::vector<std::string> left = {m_Music + "a.ogg", m_Music + "c.wav", m_Music + "e.mid"};
    EXPECT_EQ(left, Shown());
    EXPECT_EQ(left, Listed());
    // The last and the first, then all that is left.
    Select({0, 2});
    m_Run.Click(1055);
    EXPECT_EQ(std::vector<std::string>{m_Music + "c.wav"}, Shown());
    EXPECT_EQ(0, Press(IDOK));
    EXPECT_EQ(m_Music + "c.wav\n", StoredValue());
}

TEST_F(PlaylistDialog, CancelAndCloseLeaveTheStoredList)
{
    const std::string stored = m_Music + "a.ogg\n" + m_Music + "b.mp3\n";
    m_Stored.SetText(stored);
    // The second round opens the same dialog object and expects the same list, so it also shows
    // that entries of the cancelled run are dropped and the stored ones loaded afresh.
    for (const bool bClose : {false, true})
    {
        m_Dlg.m_Answers = {Single(m_Music + "c.wav")};
        Open();
        m_Run.Click(1054);
        // The rows are a.ogg, b.mp3 and the added c.wav; removing row 0 leaves the last two.
        Select({0});
        m_Run.Click(1055);
        EXPECT_EQ((std::vector<std::string>{m_Music + "b.mp3", m_Music + "c.wav"}), Shown());
        if (bClose)
        {
            PostMessageA(m_Run.Window(), WM_CLOSE, 0, 0);
            EXPECT_EQ(0, m_Run.Wait());
        }
        else
            EXPECT_EQ(0, Press(IDCANCEL));
        EXPECT_EQ(stored, StoredValue());
    }
}

TEST_F(PlaylistDialog, ARefusedWriteIsToldBeforeTheDialogCloses)
{
    const std::string stored = m_Music + "a.ogg\n";
    m_Stored.SetText(stored);
    m_Dlg.m_bWriteFails = true;
    m_Dlg.m_Answers = {Single(m_Music + "b.mp3")};
    Open();
    // Kept now, because the window is gone by the time the box's owner is compared.
    const HWND hDialog = m_Run.Window();
    m_Run.Click(1054);
    EXPECT_EQ(0, Press(IDOK));
    // Stops the test here if no box was recorded, as the next lines read element 0.
    ASSERT_EQ(1u, g_MessageBoxes.size());
    EXPECT_EQ(hDialog, g_MessageBoxes[0].hOwner);
    EXPECT_EQ("Error writing to the system registry. Please NOTE: You need to have sufficient administrative "
              "rights to run this program successfully.",
              g_MessageBoxes[0].text);
    EXPECT_EQ("Error!", g_MessageBoxes[0].caption);
    // The refused write kept the old value, without the b.mp3 added before OK.
    EXPECT_EQ(stored, StoredValue());
}

TEST_F(PlaylistDialog, TextsFollowTheSelectedLanguage)
{
    m_Stored.Delete();
    // Selected before the dialog opens, so that its texts are set in French from the start.
    ASSERT_TRUE(g_Localization.SelectLanguage("fr"));
    // A cancelled answer is enough, since the filter is recorded before the answer is looked at.
    m_Dlg.m_Answers = {OpenFileAnswer{false, "", 0}};
    Open();
    EXPECT_EQ("Playlist", CTestModalDialog::WindowText(m_Run.Window()));
    EXPECT_EQ("Ajouter...", m_Run.Text(1054));
    EXPECT_EQ("Retirer", m_Run.Text(1055));
    EXPECT_EQ("Annuler", m_Run.Text(IDCANCEL));
    m_Run.Click(1054);
    ASSERT_EQ(1u, m_Dlg.m_AskedFilters.size());
    // Found at 0 means the filter begins with this text: the label is translated, the patterns
    // after it are not.
    EXPECT_EQ(0u, m_Dlg.m_AskedFilters[0].find(
                      "Tous les fichiers pris en charge (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)|"
                      "*.m3u;"));
    EXPECT_NE(std::string::npos, m_Dlg.m_AskedFilters[0].find("|Fichiers playlist (*.m3u,*.pls)|*.m3u;*.pls|MP3"));
    EXPECT_EQ(0, Press(IDCANCEL));
}
}
