// Files of a test program: written and read whole in binary mode (or read in text mode) in its
// working folder, and the program's own RT_RCDATA resources.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline bool WriteTestFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline bool WriteTestFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    return WriteTestFile(path, std::string(bytes.begin(), bytes.end()));
}

// The whole file; empty when it cannot be read.
inline std::string ReadTestFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole file read in text mode, as files written in text mode are meant: CR LF line ends
// come back as LF. Empty when it cannot be read.
inline std::string ReadTestTextFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bytes of an RT_RCDATA resource of the test program (a name or MAKEINTRESOURCEA number).
inline std::vector<unsigned char> ResourceBytes(const char* name)
{
    HRSRC resource = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const unsigned char* data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (!data)
        return {};
    return std::vector<unsigned char>(data, data + SizeofResource(nullptr, resource));
}
