/* Keeps the Wine session's desktop process (explorer.exe /desktop) alive for the
   whole session, started with this program's stdio. Without it the first test
   program that opens a window starts the desktop, which keeps that program's
   stderr and so holds ctest's pipe open until the desktop idles.
   desktop-keeper.exe READY-FILE: writes READY-FILE once the desktop exists, then
   waits until wineserver -k ends it. */
#include <windows.h>

int main(int argc, char** argv)
{
    HANDLE ready;
    HANDLE never;
    if (argc < 2 || !GetDesktopWindow())
        return 1;
    ready = CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(ready);
    never = CreateEventA(NULL, TRUE, FALSE, NULL);
    WaitForSingleObject(never, INFINITE);
    return 0;
}
