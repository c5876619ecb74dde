/*
 * Locates the scene player's window among the top-level windows and their descendants, then posts
 * a registered message to it. One PlayerWindows record travels through both enumeration callbacks
 * as their LPARAM and gathers what they find; each callback returns FALSE to stop early once the
 * handles it looks for are filled. NotifyPlayerReload uses only the player handle of the result.
 */
#include "PlayerReload.h"

#include <cstring>

const char* const RELOAD_MESSAGE_NAME = "QuarrydyneReloadRegInfoMessage";
const char* const PLAYER_WINDOW_CLASS = "Direct3D Window";

namespace
{
const char* const PROGRAM_MANAGER_CLASS = "Progman";
const char* const DESKTOP_VIEW_CLASS = "SHELLDLL_DefView";
const char* const ICON_LIST_CLASS = "SysListView32";

struct PlayerWindows
{
    HWND hProgramManager = nullptr;
    // The desktop's "SHELLDLL_DefView" and its icon list.
    HWND hDesktopView = nullptr;
    HWND hIconList = nullptr;
    // The last "Direct3D Window" found.
    HWND hPlayer = nullptr;
};

bool HasClass(HWND hWnd, const char* className)
{
    char name[1025];
    const int length = GetClassNameA(hWnd, name, sizeof(name));
    // A length of 0 means the call failed, for instance because the window was destroyed during
    // the enumeration; such a window matches no class.
    return length > 0 && std::strcmp(name, className) == 0;
}

BOOL CALLBACK VisitDescendant(HWND hWnd, LPARAM lParam)
{
    auto& found = *reinterpret_cast<PlayerWindows*>(lParam);
    if (HasClass(hWnd, ICON_LIST_CLASS))
    {
        const HWND hParent = GetParent(hWnd);
        // List views are a common control found in many programs, so one counts only when its
        // direct parent is the desktop view class.
        if (hParent && HasClass(hParent, DESKTOP_VIEW_CLASS))
        {
            found.hDesktopView = hParent;
            found.hIconList = hWnd;
            // FALSE ends this child enumeration only; VisitTopLevel then decides from the same
            // record whether the outer one goes on.
            return found.hPlayer ? FALSE : TRUE;
        }
    }
    else if (HasClass(hWnd, PLAYER_WINDOW_CLASS))
    {
        found.hPlayer = hWnd;
        return found.hIconList ? FALSE : TRUE;
    }
    return TRUE;
}

BOOL CALLBACK VisitTopLevel(HWND hWnd, LPARAM lParam)
{
    auto& found = *reinterpret_cast<PlayerWindows*>(lParam);
    if (HasClass(hWnd, PLAYER_WINDOW_CLASS))
    {
        found.hPlayer = hWnd;
        return found.hDesktopView && found.hIconList ? FALSE : TRUE;
    }
    // The wallpaper's player window lives among the desktop's windows.
    EnumChildWindows(hWnd, VisitDescendant, lParam);
    return found.hDesktopView && found.hIconList && found.hPlayer ? FALSE : TRUE;
}
}

void FindPlayerWindow(HWND& hProgramManager, HWND& hDesktopView, HWND& hIconList, HWND& hPlayer)
{
    PlayerWindows found;
    found.hProgramManager = FindWindowA(PROGRAM_MANAGER_CLASS, nullptr);
    EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&found));
    hProgramManager = found.hProgramManager;
    hDesktopView = found.hDesktopView;
    hIconList = found.hIconList;
    hPlayer = found.hPlayer;
}

void NotifyPlayerReload()
{
    // Windows returns the same number for the same string in every process of the session, which
    // is how both programs agree on it.
    const UINT message = RegisterWindowMessageA(RELOAD_MESSAGE_NAME);
    HWND hProgramManager, hDesktopView, hIconList, hPlayer;
    FindPlayerWindow(hProgramManager, hDesktopView, hIconList, hPlayer);
    PostMessageA(hPlayer ? hPlayer : HWND_BROADCAST, message, 0, 0);
}
