// The screen-saver switches as Windows, the control panel and the scene player write them.
#include "ScreenSaverArgs.h"

#include <gtest/gtest.h>

namespace
{
struct ArgsCase
{
    const char* commandLine;
    ScreenSaverMode mode;
    uint32_t window;
};

const ArgsCase ARGS_CASES[] = {
    // Nothing after the program name, or nothing that is a switch: the settings without an owner.
    {"\"C:\\Windows\\Veskarond 3D Screensaver.scr\"", ScreenSaverMode::Settings, 0},
    {"\"C:\\Windows\\Veskarond 3D Screensaver.scr\"   ", ScreenSaverMode::Settings, 0},
    {"\"C:\\Windows\\Veskarond 3D Screensaver.scr\" settings please", ScreenSaverMode::Settings, 0},
    {"C:\\Windows\\saver.scr", ScreenSaverMode::Settings, 0},
    {"", ScreenSaverMode::Settings, 0},
    // The settings switch, with and without an owner window.
    {"\"C:\\x.scr\" /c", ScreenSaverMode::Settings, 0},
    {"\"C:\\x.scr\" /c:0", ScreenSaverMode::Settings, 0},
    {"\"C:\\x.scr\" /c:1234", ScreenSaverMode::Settings, 1234},
    {"\"C:\\x.scr\" /c 1234", ScreenSaverMode::Settings, 1234},
    {"\"C:\\x.scr\" /C1234", ScreenSaverMode::Settings, 1234},
    {"\"C:\\x.scr\" -c=1234", ScreenSaverMode::Settings, 1234},
    {"\"C:\\x.scr\" /c:-1234", ScreenSaverMode::Settings, 1234},
    // The preview and the password change take the number too.
    {"\"C:\\x.scr\" /p 5678", ScreenSaverMode::Preview, 5678},
    {"\"C:\\x.scr\" /P:5678 9", ScreenSaverMode::Preview, 5678},
    {"\"C:\\x.scr\" /p", ScreenSaverMode::Preview, 0},
    {"\"C:\\x.scr\" /a 1234", ScreenSaverMode::ChangePassword, 1234},
    // A number past 32 bits stays at the largest one rather than wrapping to a small window.
    {"\"C:\\x.scr\" /p 4294967295", ScreenSaverMode::Preview, 4294967295u},
    {"\"C:\\x.scr\" /p 99999999999", ScreenSaverMode::Preview, 4294967295u},
    // Nothing for /t, whatever follows.
    {"\"C:\\x.scr\" /t", ScreenSaverMode::Ignore, 0},
    {"\"C:\\x.scr\" -T 55", ScreenSaverMode::Ignore, 0},
    // Any other letter, a digit and a trailing slash alone run the player.
    {"\"C:\\x.scr\" /s", ScreenSaverMode::Run, 0},
    {"\"C:\\x.scr\" /S", ScreenSaverMode::Run, 0},
    {"\"C:\\x.scr\" -s", ScreenSaverMode::Run, 0},
    {"\"C:\\x.scr\" /x 12", ScreenSaverMode::Run, 0},
    {"\"C:\\x.scr\" /1", ScreenSaverMode::Run, 0},
    {"\"C:\\x.scr\" /", ScreenSaverMode::Run, 0},
    {"\"C:\\x.scr\" settings /s", ScreenSaverMode::Run, 0},
    // Inside the quotes nothing is scanned, hyphens and slashes included.
    {"\"C:\\My-Folder\\x/y.scr\" /p 10", ScreenSaverMode::Preview, 10},
    {"\"C:\\My-Folder\\x.scr\"", ScreenSaverMode::Settings, 0},
    // An unclosed quote runs to the end of the text.
    {"\"C:\\My-Folder\\x.scr /p 10", ScreenSaverMode::Settings, 0},
    // Unquoted, the name ends at the first blank.
    {"C:\\Old Folder\\x.scr /c", ScreenSaverMode::Settings, 0},
    {"C:\\Old Folder\\x.scr /p 77", ScreenSaverMode::Preview, 77},
    {"C:\\Old-Folder\\x.scr /p 77", ScreenSaverMode::Preview, 77},
    {"C:\\Old Folder-2\\x.scr /p 77", ScreenSaverMode::Run, 0},
    {"x.scr /s", ScreenSaverMode::Run, 0},
};

TEST(ScreenSaverArgs, ModeAndWindowFromTheWholeCommandLine)
{
    for (const ArgsCase& c : ARGS_CASES)
    {
        const ScreenSaverArgs args = ParseScreenSaverArgs(c.commandLine);
        EXPECT_EQ(c.mode, args.mode) << c.commandLine;
        EXPECT_EQ(c.window, args.window) << c.commandLine;
    }
}
}
