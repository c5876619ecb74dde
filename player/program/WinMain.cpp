// The scene player's entry point: one application object for the whole run.
#include "VeskarondApp.h"

#include <Engine/Utils/SystemLibrary.h>

#include <string>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLine, int)
{
    RestrictLibrarySearch();
    const std::string line = commandLine ? commandLine : "";
    int exitCode = 0;
    {
        CVeskarondApp application(line);
        if (SUCCEEDED(application.Create(hInstance)))
            exitCode = application.Run();
        application.ReleaseWindow();
    }
    return exitCode;
}
