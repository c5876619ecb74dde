/*
 * Checks how an error code becomes the text of a message box and what happens to the application's
 * window afterwards. A table pairs codes with their expected text, and a translator that puts
 * angle brackets around its input shows which pieces were translated. Two tests pass in a
 * recording function in place of the box and inspect the call. The last test opens a real box,
 * which blocks its thread, so a helper thread has to find the box, read it and press its button.
 * The close request is looked for in the message queue of the test thread, which creates the
 * windows.
 */
#include <Engine/D3DApplication/ErrorMessages.h>

#include <gtest/gtest.h>

#include <d3d9.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Stands in for the translator. The brackets show that the error text and the exit sentence are
// passed to it separately, since each gets a pair of its own.
std::string Bracket(const char* english)
{
    return std::string("<") + english + ">";
}

struct MessageCase
{
    HRESULT code;
    std::string english;
    // False means that the error text comes back without brackets even when a translator is given.
    // The exit sentence is translated in either case.
    bool translated;
};

const std::string HELP = "http://www.quarrydyne.com/support";
const std::string MAIL = "support@quarrydyne.com";

const std::vector<MessageCase>& MessageCases()
{
    // Built on the first call, when the namespace strings it joins already exist. The casts are
    // needed because these codes do not fit a signed HRESULT and braces reject the narrowing. The
    // last three rows show that a code without a text of its own, even S_OK, gets the generic
    // message.
    static const std::vector<MessageCase> cases = {
        {E_OUTOFMEMORY, "Not enough memory.", true},
        {static_cast<HRESULT>(0x82000001),
         "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
         "DirectX is correctly installed on your\nsystem", false},
        {static_cast<HRESULT>(0x82000003),
         "Could not find any compatible Direct3D devices.\nPlease refer to " + HELP, true},
        {static_cast<HRESULT>(0x82000004),
         "This sample cannot run in a desktop\nwindow with the current display settings.\n"
         "Please change your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.",
         false},
        {static_cast<HRESULT>(0x82000005),
         "No hardware-accelerated Direct3D devices were found.\nPlease refer to " + HELP, true},
        {static_cast<HRESULT>(0x82000006),
         "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.",
         false},
        {static_cast<HRESULT>(0x82000007), "Your Direct3D hardware accelerator cannot\nrender into a window.\n",
         false},
        {static_cast<HRESULT>(0x82000008),
         "Your Direct3D hardware accelerator cannot\nrender into a window with the current\n"
         "desktop display settings.\n", false},
        {static_cast<HRESULT>(0x82000009),
         "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
         "accelerator with the current desktop display\nsettings.\n", false},
        {static_cast<HRESULT>(0x8200000A),
         "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).",
         false},
        {static_cast<HRESULT>(0x8200000B), "Could not load required media.", false},
        {static_cast<HRESULT>(0x8200000C), "Could not reset the Direct3D device.", false},
        {static_cast<HRESULT>(0x8200000D), "Could not initialize wallpaper mode. Please write us at " + MAIL,
         true},
        {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode.", true},
        {static_cast<HRESULT>(0x82000002),
         "Generic application error. Enable\ndebug output for detailed information.", false},
        {E_FAIL, "Generic application error. Enable\ndebug output for detailed information.", false},
        {S_OK, "Generic application error. Enable\ndebug output for detailed information.", false},
    };
    return cases;
}

// Holds copies of the strings, so a record stays valid after DisplayErrorMsg has returned and its
// text is gone.
struct BoxCall
{
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
// Shared by the tests that pass RecordBox, so each of them clears it before its call.
std::vector<BoxCall> g_Boxes;
// Has the signature of MessageBoxA and answers at once as if OK had been pressed, so no user is
// needed.
int WINAPI RecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    g_Boxes.push_back({owner, text, caption, type});
    return IDOK;
}

HWND MakeWindow()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ErrorMessagesTest";
    // The result is ignored because a second call in the same process fails on the existing class,
    // which CreateWindowA can still use. Without WS_VISIBLE the window stays hidden.
    RegisterClassA(&windowClass);
    return CreateWindowA("ErrorMessagesTest", "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                         windowClass.hInstance, nullptr);
}

bool TakeClose(HWND hWnd)
{
    MSG message;
    // Finds a posted WM_CLOSE only, since a sent one goes straight to the window procedure. The
    // filter leaves other messages in the queue, and PM_REMOVE keeps the close from being seen
    // twice. With a null handle it looks at every window of the thread.
    return PeekMessageA(&message, hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
}
}

TEST(ErrorMessages, EveryCodeHasItsTextAndTranslatesWhereMarked)
{
    for (const MessageCase& c : MessageCases())
    {
        const std::string exit = "\n\n<This screensaver will now exit.>";
        EXPECT_EQ((c.translated ? Bracket(c.english.c_str()) : c.english) + exit,
                  GetErrorMessageText(c.code, Bracket))
            << std::hex << c.code;
        EXPECT_EQ(c.english + "\n\nThis screensaver will now exit.", GetErrorMessageText(c.code, nullptr))
            << std::hex << c.code;
    }
}

TEST(ErrorMessages, BoxShowsTheTextThenTheWindowCloses)
{
    const HWND hWnd = MakeWindow();
    ASSERT_NE(nullptr, hWnd);
    g_Boxes.clear();
    bool bActive = true;
    // The code passed in comes back unchanged, so a caller can return the result of this call
    // directly.
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
              DisplayErrorMsg(D3DERR_OUTOFVIDEOMEMORY, "Veskarond", Bracket, hWnd, bActive, RecordBox));
    ASSERT_EQ(1u, g_Boxes.size());
    // The box gets no owner, even though a window was passed. That window is only used for the
    // close.
    EXPECT_EQ(nullptr, g_Boxes[0].owner);
    EXPECT_EQ("<Not enough video memory for selected mode.>\n\n<This screensaver will now exit.>",
              g_Boxes[0].text);
    EXPECT_EQ("Veskarond", g_Boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), g_Boxes[0].type);
    EXPECT_FALSE(bActive);
    EXPECT_TRUE(TakeClose(hWnd));
    DestroyWindow(hWnd);
}

TEST(ErrorMessages, WithoutAWindowNothingIsClosed)
{
    g_Boxes.clear();
    bool bActive = true;
    EXPECT_EQ(E_OUTOFMEMORY, DisplayErrorMsg(E_OUTOFMEMORY, "Title", nullptr, nullptr, bActive, RecordBox));
    ASSERT_EQ(1u, g_Boxes.size());
    EXPECT_EQ("Not enough memory.\n\nThis screensaver will now exit.", g_Boxes[0].text);
    // The flag is cleared only together with closing a window, so without one it keeps its value.
    EXPECT_TRUE(bActive);
    EXPECT_FALSE(TakeClose(nullptr));
}

namespace
{
// Finds the message box of the test thread, reads it, and presses its button.
struct Dismisser
{
    // Set before the helper starts. The other fields are written by the helper and may be read
    // only after it has ended.
    DWORD threadId;
    std::string caption;
    std::vector<std::string> texts;
    bool iconShown = false;
};

BOOL CALLBACK FindBox(HWND hWnd, LPARAM found)
{
    char className[16] = {};
    GetClassNameA(hWnd, className, sizeof(className));
    // "#32770" is the system's dialog class, which message boxes use. Requiring visibility skips a
    // box that is still being built. Returning FALSE ends the enumeration, so the first match is
    // kept.
    if (std::strcmp(className, "#32770") == 0 && IsWindowVisible(hWnd))
    {
        *reinterpret_cast<HWND*>(found) = hWnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK ReadChild(HWND hWnd, LPARAM context)
{
    auto* dismisser = reinterpret_cast<Dismisser*>(context);
    char text[1024] = {};
    GetWindowTextA(hWnd, text, sizeof(text));
    dismisser->texts.push_back(text);
    char className[16] = {};
    GetClassNameA(hWnd, className, sizeof(className));
    const LONG style = GetWindowLongA(hWnd, GWL_STYLE);
    // The type bits have to be masked out of the style before comparing, as other style bits share
    // the value. A nonzero answer to STM_GETICON proves that the control really holds an icon.
    if (_stricmp(className, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(hWnd) &&
        SendMessageA(hWnd, STM_GETICON, 0, 0) != 0)
        dismisser->iconShown = true;
    return TRUE;
}

DWORD WINAPI Dismiss(void* context)
{
    auto* dismisser = static_cast<Dismisser*>(context);
    // 1200 attempts with 50 ms between them give the box about 60 s to appear.
    for (int attempt = 0; attempt < 1200; ++attempt)
    {
        HWND box = nullptr;
        EnumThreadWindows(dismisser->threadId, FindBox, reinterpret_cast<LPARAM>(&box));
        if (box)
        {
            char caption[256] = {};
            GetWindowTextA(box, caption, sizeof(caption));
            dismisser->caption = caption;
            // The children are read before the button is pressed, because the box and its controls
            // are destroyed once it is answered.
            EnumChildWindows(box, ReadChild, reinterpret_cast<LPARAM>(context));
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return 0;
        }
        Sleep(50);
    }
    // A box that never appears would leave the test waiting for a user.
    std::fprintf(stderr, "no message box appeared within 60 s\n");
    // Ends the whole process, since returning from the helper alone could leave the test thread
    // blocked.
    ExitProcess(3);
}
}

// The real message box of an unattended run, answered by a helper thread.
TEST(ErrorMessages, UnknownCodeShowsTheGenericTextInARealBoxAndClosesTheWindow)
{
    const HWND hWnd = MakeWindow();
    ASSERT_NE(nullptr, hWnd);
    Dismisser dismisser;
    dismisser.threadId = GetCurrentThreadId();
    const HANDLE helper = CreateThread(nullptr, 0, Dismiss, &dismisser, 0, nullptr);
    ASSERT_NE(nullptr, helper);
    bool bActive = true;
    const HRESULT unknown = static_cast<HRESULT>(0x82000002);
    // Without the last argument the real message box is used, so this call returns only after the
    // helper has pressed OK.
    EXPECT_EQ(unknown, DisplayErrorMsg(unknown, "Veskarond 3D Screensaver", nullptr, hWnd, bActive));
    // The results are read only after the helper has finished, which also keeps dismisser alive
    // for as long as the helper uses it.
    WaitForSingleObject(helper, INFINITE);
    CloseHandle(helper);

    EXPECT_EQ("Veskarond 3D Screensaver", dismisser.caption);
    const std::string expected = "Generic application error. Enable\ndebug output for detailed information."
                                 "\n\nThis screensaver will now exit.";
    // The texts come from all child windows, the button included, so one exact match among them is
    // enough.
    bool textShown = false;
    for (const std::string& text : dismisser.texts)
        textShown = textShown || text == expected;
    EXPECT_TRUE(textShown);
    EXPECT_TRUE(dismisser.iconShown) << "the error icon";
    EXPECT_FALSE(bActive);
    // A real box dispatches the thread's messages while it is open. A close posted before it would
    // have been handled there, so finding it now shows that it was posted after the box was
    // answered.
    EXPECT_TRUE(TakeClose(hWnd));
    DestroyWindow(hWnd);
}
