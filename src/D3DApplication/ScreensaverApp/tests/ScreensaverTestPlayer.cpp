// The test screen saver's entry point, as a product's.
#include "ScreensaverTestApp.h"

#include <Engine/Utils/SystemLibrary.h>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLine, int)
{
    RestrictLibrarySearch();
    int exitCode = 0;
    {
        CScreensaverTestApp application(commandLine);
        if (SUCCEEDED(application.Create(hInstance)))
            exitCode = application.Run();
        application.ReleaseWindow();
    }
    return exitCode;
}
