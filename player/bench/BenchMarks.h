// The points at which scripts/bench-player.sh reads the process from outside (/proc: the CPU
// time of each thread, the resident peak): at a mark the bench writes "<name>.mark" into the
// folder given with "/marks=" and waits, with a deadline, for the script's "<name>.done". Without
// a folder the marks cost nothing and wait for nobody.
#pragma once

#include <string>

class CBenchMarks
{
public:
    explicit CBenchMarks(const std::string& folder) : m_Folder(folder) {}
    // False when the script did not answer in time (the figures read at this mark are missing).
    bool Mark(const char* name) const;

private:
    std::string m_Folder;
};
