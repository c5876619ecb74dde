// The playlist reader against real files in a folder of the test's own: comments, empty
// lines, missing files and relative entries; the line-length limit; the stored text form
// and its round trip; the file written back.
#include <Engine/Sound/Playlist.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
std::string CurrentFolder()
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

std::vector<std::string> Items(const Playlist& list)
{
    std::vector<std::string> items;
    for (size_t i = 0; i < list.Count(); ++i)
        items.push_back(list.GetItem(i));
    return items;
}

// A folder "Music" under the working folder with two tracks, a sub-folder with a third, and
// a track of the working folder itself.
class PlaylistFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Work = CurrentFolder() + "\\";
        m_Music = m_Work + "Music\\";
        CreateDirectoryA(m_Music.c_str(), nullptr);
        CreateDirectoryA((m_Music + "Sub").c_str(), nullptr);
        for (const std::string& name : {m_Music + "one.ogg", m_Music + "two.mp3", m_Music + "Sub\\three.wav",
                                        m_Work + "here.ogg"})
            WriteTestFile(name, "x");
    }
    void TearDown() override
    {
        for (const std::string& name : {m_Music + "one.ogg", m_Music + "two.mp3", m_Music + "Sub\\three.wav",
                                        m_Work + "here.ogg", m_Music + "list.m3u", m_Work + "list.m3u",
                                        m_Music + "saved.m3u"})
            DeleteFileA(name.c_str());
        RemoveDirectoryA((m_Music + "Sub").c_str());
        RemoveDirectoryA(m_Music.c_str());
    }

    std::string m_Work;
    std::string m_Music;
};

TEST_F(PlaylistFiles, ListFilesKeepTheExistingEntries)
{
    struct Case
    {
        const char* what;
        // "<music>" and "<work>" stand for the two folders (with their final backslash).
        std::string lines;
        std::vector<std::string> expected;
    };
    const std::string music = m_Music;
    const std::string work = m_Work;
    const Case cases[] = {
        {"two comments, a bare name beside the list, an empty line",
         "#EXTM3U\n# my music\none.ogg\n\n", {music + "one.ogg"}},
        {"carriage returns of a DOS file go in the text mode", "one.ogg\r\ntwo.mp3\r\n",
         {music + "one.ogg", music + "two.mp3"}},
        {"relative entry into a sub-folder, the last line without a line feed", "Sub\\three.wav",
         {music + "Sub\\three.wav"}},
        {"a full path passes as it is", work + "here.ogg\n", {work + "here.ogg"}},
        {"a name only the working folder has is found there", "here.ogg\n", {"here.ogg"}},
        {"missing files are skipped, the order is kept", "gone.ogg\ntwo.mp3\nSub\\gone.wav\none.ogg\n",
         {music + "two.mp3", music + "one.ogg"}},
        {"nothing is trimmed: a leading blank names another file", " one.ogg\n", {}},
        // The system takes a name with trailing blanks or dots for the name without them.
        {"a trailing blank names another file", "one.ogg \n", {}},
        {"a trailing dot names another file", "one.ogg.\n", {}},
        {"trailing blanks and dots after a full path", work + "here.ogg. .\n", {}},
        {"a pattern matches no file", "one.og?\n*.mp3\n", {}},
        {"names differ from the folder's only in case: the same file", "ONE.ogg\n", {music + "ONE.ogg"}},
        {"the same file twice stays twice", "one.ogg\none.ogg\n", {music + "one.ogg", music + "one.ogg"}},
        {"only comments", "# one.ogg\n#two.mp3\n", {}},
        {"an empty file", "", {}},
    };
    for (const Case& test : cases)
    {
        WriteTestFile(m_Music + "list.m3u", test.lines);
        Playlist list;
        EXPECT_EQ(!test.expected.empty(), list.Load(m_Music + "list.m3u")) << test.what;
        EXPECT_EQ(test.expected, Items(list)) << test.what;
    }
}

TEST_F(PlaylistFiles, TheBaseFolderEndsAtTheLastBackslash)
{
    // Without a backslash in its name the list resolves against the working folder only.
    WriteTestFile(m_Work + "list.m3u", "here.ogg\none.ogg\n");
    Playlist plain;
    EXPECT_TRUE(plain.Load("list.m3u"));
    EXPECT_EQ(std::vector<std::string>{"here.ogg"}, Items(plain));

    // Forward slashes do not count: "Music/list.m3u" has no base folder either.
    WriteTestFile(m_Music + "list.m3u", "here.ogg\none.ogg\n");
    Playlist slashes;
    EXPECT_TRUE(slashes.Load("Music/list.m3u"));
    EXPECT_EQ(std::vector<std::string>{"here.ogg"}, Items(slashes));

    // A missing list file is an empty text; what the list held stays.
    Playlist earlier;
    earlier.AddItem("kept");
    EXPECT_TRUE(earlier.Load(m_Music + "nothing.m3u"));
    EXPECT_FALSE(Playlist().Load(m_Music + "nothing.m3u"));
    EXPECT_EQ(std::vector<std::string>{"kept"}, Items(earlier));
}

TEST_F(PlaylistFiles, ALineLongerThan2022CharactersEndsTheReading)
{
    // 2022 characters of text are still a line; 2023 are not, and the rest goes with it.
    const std::string longest = "#" + std::string(Playlist::MAX_LINE_LENGTH - 1, 'a');
    const std::string tooLong = "#" + std::string(Playlist::MAX_LINE_LENGTH, 'b');
    WriteTestFile(m_Music + "list.m3u", "one.ogg\n" + longest + "\ntwo.mp3\n" + tooLong + "\nSub\\three.wav\n");
    Playlist list;
    EXPECT_TRUE(list.Load(m_Music + "list.m3u"));
    EXPECT_EQ((std::vector<std::string>{m_Music + "one.ogg", m_Music + "two.mp3"}), Items(list));

    // A long line is no problem in a text handed over whole (the registry's).
    Playlist text;
    EXPECT_TRUE(text.Parse("", tooLong + "\n" + m_Work + "here.ogg\n"));
    EXPECT_EQ(std::vector<std::string>{m_Work + "here.ogg"}, Items(text));
}

TEST_F(PlaylistFiles, StoredFormRoundTrip)
{
    Playlist empty;
    std::string output = "before";
    empty.Join(output);
    EXPECT_EQ("before", output);

    Playlist list;
    list.AddItem(m_Music + "one.ogg");
    list.AddItem(m_Music + "gone.ogg");
    list.AddItem(m_Work + "here.ogg");
    list.RemoveItem(1);
    std::string stored;
    list.Join(stored);
    EXPECT_EQ(m_Music + "one.ogg\n" + m_Work + "here.ogg\n", stored);
    output = "x\n";
    list.Join(output);
    EXPECT_EQ("x\n" + stored, output);

    // With an empty base only entries that exist as written stay.
    Playlist back;
    EXPECT_TRUE(back.Parse("", stored + "two.mp3\n" + m_Music + "gone.ogg\n" + m_Music + "one.ogg \n" + m_Work +
                                   "here.ogg.\n"));
    EXPECT_EQ(Items(list), Items(back));
    EXPECT_FALSE(Playlist().Parse("", ""));
    EXPECT_FALSE(Playlist().Parse("", "\n\n#\n"));

    // Parse appends, and a base folder is put before each line.
    EXPECT_TRUE(back.Parse(m_Music, "two.mp3\n"));
    EXPECT_EQ(3u, back.Count());
    EXPECT_EQ(m_Music + "two.mp3", back.GetItem(2));
}

TEST_F(PlaylistFiles, SaveWritesTextLinesThatLoadBack)
{
    Playlist list;
    list.AddItem(m_Music + "one.ogg");
    list.AddItem("Sub\\three.wav");
    list.Save(m_Music + "saved.m3u");
    EXPECT_EQ(m_Music + "one.ogg\r\nSub\\three.wav\r\n", ReadTestFile(m_Music + "saved.m3u"));

    Playlist loaded;
    EXPECT_TRUE(loaded.Load(m_Music + "saved.m3u"));
    EXPECT_EQ((std::vector<std::string>{m_Music + "one.ogg", m_Music + "Sub\\three.wav"}), Items(loaded));

    // A file that cannot be made is left alone without a fault.
    list.Save(m_Music + "NoFolder\\saved.m3u");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((m_Music + "NoFolder\\saved.m3u").c_str()));
}
}
