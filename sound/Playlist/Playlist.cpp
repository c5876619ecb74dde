#include <Engine/Sound/Playlist.h>

#include <windows.h>

#include <fstream>

namespace
{
// The system drops trailing blanks and dots of a name's last part, so GetFileAttributesA
// takes "a.ogg " and "a.ogg." for "a.ogg": the folder must hold that last part as it is
// written (its long or short form, in any case). A path ending in a separator, "." and ".."
// are taken as they are.
bool IsExactName(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/:");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (name.empty() || name == "." || name == "..")
        return true;
    // The search below would match a pattern with other names.
    if (name.find_first_of("*?") != std::string::npos)
        return false;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return lstrcmpiA(found.cFileName, name.c_str()) == 0 || lstrcmpiA(found.cAlternateFileName, name.c_str()) == 0;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES && IsExactName(path);
}
}

bool Playlist::Load(const std::string& fileName)
{
    const size_t lastBackslash = fileName.rfind('\\');
    const std::string baseFolder = lastBackslash == std::string::npos ? std::string() : fileName.substr(0, lastBackslash + 1);

    // Text mode drops the carriage returns. getline with room for MAX_LINE_LENGTH
    // characters fails on a longer line, which ends the reading there.
    std::string text;
    std::ifstream file(fileName);
    char line[MAX_LINE_LENGTH + 1];
    while (file.getline(line, sizeof(line)))
    {
        text += line;
        text += '\n';
    }
    return Parse(baseFolder, text);
}

bool Playlist::Parse(const std::string& baseFolder, const std::string& text)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece[0] == '#')
            continue;
        // An entry is the whole line as written: blanks around it are part of the name.
        const std::string resolved = baseFolder + piece;
        if (Exists(resolved))
            m_Items.push_back(resolved);
        else if (Exists(piece))
            m_Items.push_back(piece);
    }
    return !m_Items.empty();
}

void Playlist::Join(std::string& output) const
{
    for (const std::string& item : m_Items)
    {
        output += item;
        output += '\n';
    }
}

void Playlist::Save(const std::string& fileName) const
{
    std::ofstream file(fileName);
    if (!file)
        return;
    for (const std::string& item : m_Items)
        file << item << '\n';
    file.flush();
}
