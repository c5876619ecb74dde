// The user's music list: file names read from a playlist file or from the stored text of
// the "PlayList" registry value, kept only when the file exists, and written back as text
// with every entry followed by a line feed (the stored form).
#pragma once

#include <string>
#include <vector>

class Playlist
{
public:
    // Reads the file in text mode and parses it against the file's folder (up to its last
    // backslash). Reading stops at the first line of more than MAX_LINE_LENGTH characters,
    // which is dropped with everything after it. False when the list ends up empty.
    bool Load(const std::string& fileName);
    // Appends every line of the text that names an existing file or folder, as base folder
    // plus line or else as the line alone; empty lines and lines starting with "#" are
    // skipped. True when the list holds at least one item afterwards.
    bool Parse(const std::string& baseFolder, const std::string& text);

    // index must be below Count().
    std::string GetItem(size_t index) const { return m_Items[index]; }
    size_t Count() const { return m_Items.size(); }
    // Appends without looking at the file.
    void AddItem(const std::string& name) { m_Items.push_back(name); }
    // index must be below Count(); the later items move up.
    void RemoveItem(size_t index) { m_Items.erase(m_Items.begin() + static_cast<std::ptrdiff_t>(index)); }

    // Appends every item and a line feed to output, which is not cleared first.
    void Join(std::string& output) const;
    // Writes the items one a line in text mode; a file that cannot be made gets nothing.
    void Save(const std::string& fileName) const;

    // Characters of text a line of a list file may have, its line feed not counted.
    static const size_t MAX_LINE_LENGTH = 2022;

    std::vector<std::string> m_Items;
};
