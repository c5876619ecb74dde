// Stands in for the settings program in the tray tests: copied into the system folder under
// the settings program's names, it writes its command line to "SettingsProgramStub.txt" in
// its current folder and ends.
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    FILE* file = std::fopen("SettingsProgramStub.txt", "wb");
    if (!file)
        return 1;
    const char* line = GetCommandLineA();
    std::fwrite(line, 1, std::strlen(line), file);
    std::fclose(file);
    return 0;
}
