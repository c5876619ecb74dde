// The test player: the entry point of a product, with the test application.
#include "TestApplication.h"

#include <Engine/Utils/SystemLibrary.h>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLine, int)
{
    RestrictLibrarySearch();
    int exitCode = 0;
    {
        CTestApplication application(commandLine);
        if (SUCCEEDED(application.Create(hInstance)))
            exitCode = application.Run();
        application.ReleaseWindow();
    }
    return exitCode;
}
