/* Runs a test program and writes its exit code to a file before ending with the same code.
   Wine's server kills (SIGKILL) the Unix side of a process that has not gone within about half a
   second of its last thread; on a loaded machine a large program (Mesa's threads, hundreds of
   megabytes mapped) can take longer than that to go, and ctest then reports "Subprocess killed"
   in place of the exit code, though the program had ended. This program is small enough to go
   in time, and should it not, the file still holds the code (scripts/wine-run.sh reads it).
   The program runs in a job that ends it when this one goes (ctest's timeout ends this one).
   exit-recorder.exe RECORD-FILE PROGRAM [ARGUMENTS...] */
#include <windows.h>
#include <stdio.h>

/* The command line after its first `count` arguments, split as the C runtime splits them. */
static const wchar_t* SkipArguments(const wchar_t* line, int count)
{
    while (count-- > 0)
    {
        int quoted = 0;
        while (*line == L' ' || *line == L'\t')
            ++line;
        while (*line && (quoted || (*line != L' ' && *line != L'\t')))
        {
            if (*line == L'\\')
            {
                int slashes = 0;
                while (*line == L'\\')
                {
                    ++slashes;
                    ++line;
                }
                if (*line == L'"' && slashes % 2 == 1)
                    ++line;
                continue;
            }
            if (*line == L'"')
                quoted = !quoted;
            ++line;
        }
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

static void InheritHandle(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

int main(int argc, char** argv)
{
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {{{0}}};
    HANDLE job;
    DWORD exitCode = 1;
    FILE* record;
    wchar_t* commandLine;
    const wchar_t* rest;

    if (argc < 3)
    {
        fprintf(stderr, "usage: exit-recorder.exe RECORD-FILE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    rest = SkipArguments(GetCommandLineW(), 2);
    commandLine = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (lstrlenW(rest) + 1) * sizeof(wchar_t));
    lstrcpyW(commandLine, rest);
    InheritHandle(STD_INPUT_HANDLE);
    InheritHandle(STD_OUTPUT_HANDLE);
    InheritHandle(STD_ERROR_HANDLE);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);

    job = CreateJobObjectW(NULL, NULL);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup, &process))
    {
        fprintf(stderr, "exit-recorder: cannot start %s (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    if (job)
        AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);

    record = fopen(argv[1], "w");
    if (record)
    {
        fprintf(record, "%lu\n", exitCode);
        fclose(record);
    }
    return (int)exitCode;
}
