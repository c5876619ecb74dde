/*
 * Turns a tab-separated manifest of borrowed assets into decoded pictures, raw bytes and a credits
 * text. LoadManifest has to run first and SetFolder has to name the unpacked folder, because each
 * read joins that folder to a member path. Picture starts from a row's id, while MemberText and
 * MemberPicture start from a path and go through Member, which checks it against the rows. A
 * manifest that fails to load is reported by false and a reason; a failed read is thrown as
 * std::runtime_error. Credits needs only the rows and groups them by package.
 */
#include "Sources.h"
#include "Dds.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace scenegen
{
// Rows are appended to m_Assets as they pass, so a second call adds to the first, and a bad line
// leaves the rows before it in place. Pointers from Find may dangle after another load, because
// the vector can move.
bool Sources::LoadManifest(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        // Blank and comment lines count too, so the number in an error matches the one an editor
        // shows.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        // getline yields no field after a final tab, so a row whose last column is empty splits
        // into 7 fields and is refused below. An empty column further left still counts as a
        // field.
        while (std::getline(s, field, '\t'))
            fields.push_back(field);
        // The checksum is tested by its length alone, 64 characters being a SHA-256 in
        // hexadecimal.
        if (fields.size() != 8 || fields[4].size() != 64)
        {
            error = path + ":" + std::to_string(number) + ": expected 8 tab-separated fields with a sha256";
            return false;
        }
        m_Assets.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]});
    }
    return true;
}

// Scans in manifest order, so the first row wins when an id is repeated. The pointer refers into
// m_Assets; null means that no row has the id.
const SourceAsset* Sources::Find(const std::string& id) const
{
    for (const SourceAsset& asset : m_Assets)
        if (asset.id == id)
            return &asset;
    return nullptr;
}

// Looks the row up by id, not by path, and does not enter the member in m_MembersRead.
Image Sources::Picture(const std::string& id) const
{
    const SourceAsset* asset = Find(id);
    if (!asset)
        throw std::runtime_error("no manifest row " + id);
    std::vector<uint8_t> bytes;
    if (!ReadFile(m_Folder + "/" + asset->member, bytes))
        throw std::runtime_error("source member missing: " + asset->member);
    Image image;
    std::string error;
    if (!DecodeDds(bytes, image, error))
        throw std::runtime_error(asset->member + ": " + error);
    return image;
}

std::vector<uint8_t> Sources::Member(const std::string& path) const
{
    // The comparison is exact: the path has to be spelled as in the manifest, without the folder
    // in front.
    bool listed = false;
    for (const SourceAsset& asset : m_Assets)
        listed = listed || asset.member == path;
    if (!listed && !m_AllowUnlisted)
        throw std::runtime_error("the manifest does not list " + path);
    std::vector<uint8_t> bytes;
    if (!ReadFile(m_Folder + "/" + path, bytes))
        throw std::runtime_error("source member missing: " + path);
    // Recorded only after a successful read, and once per path however often it is asked for. The
    // set is mutable so that this const method can write it, so calls from several threads need a
    // lock outside.
    m_MembersRead.insert(path);
    return bytes;
}

std::string Sources::MemberText(const std::string& path) const
{
    const std::vector<uint8_t> bytes = Member(path);
    return std::string(bytes.begin(), bytes.end());
}

// Reads through Member, so the listing check and the record of members read hold here as well. The
// path is put before a decoding error, which would not name the file by itself.
Image Sources::MemberPicture(const std::string& path) const
{
    Image image;
    std::string error;
    if (!DecodeDds(Member(path), image, error))
        throw std::runtime_error(path + ": " + error);
    return image;
}

namespace
{
// The sounds and music (tools/scenesounds), with the notice of the sound font their instruments
// come from, which its licence asks to be kept with them.
std::string SoundCredits()
{
    return "\n"
           "Sounds and music\n"
           "----------------\n\n"
           "The 30 sounds and the music track the scene player carries are released under the same\n"
           "Creative Commons Attribution-ShareAlike 3.0 licence.\n"
           "- The town, gulls, shore, surf and wind, the hoof beats and the neighs are 0 A.D. recordings\n"
           "  listed above, modified as stated there.\n"
           "- The donkeys' brays and the creaking of the ships are synthesised by the project's own tool.\n"
           "- The street musicians' pieces and the music are rendered with fluidsynth from tunes the\n"
           "  project typed in ABC notation, all in the public domain: Greensleeves (English, 16th\n"
           "  century), and the project's own tunes on three grounds of the 15th and 16th centuries, the\n"
           "  passamezzo antico, the folia and the bergamasca.\n"
           "- Their instruments are those of the FluidR3 GM sound font (Debian package\n"
           "  fluid-soundfont-gm 3.1-5.3), under this notice:\n\n"
           "    Copyright (c) 2000-2002, 2008 Frank Wen\n"
           "    Copyright (c) 2008 Toby Smithe\n"
           "    Fluid was constructed in part from samples found in the public domain, edited, cleaned,\n"
           "    remixed and programmed by Frank Wen, and largely from recordings of his own, with Suren\n"
           "    M. Seron, Scott Hanan, Steve Aupperle, Chris Gillman, Alex Taubr, Chris Prola, Andrew\n"
           "    Klenk, Winfried Hubbe, Dylan, Tim, Gort, Uros Katic and Ethan Winer. It is released\n"
           "    under the MIT licence:\n\n"
           "    Permission is hereby granted, free of charge, to any person obtaining a copy of this\n"
           "    software and associated documentation files (the \"Software\"), to deal in the Software\n"
           "    without restriction, including without limitation the rights to use, copy, modify,\n"
           "    merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit\n"
           "    persons to whom the Software is furnished to do so, subject to the following conditions:\n\n"
           "    The above copyright notice and this permission notice shall be included in all copies or\n"
           "    substantial portions of the Software.\n\n"
           "    THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED,\n"
           "    INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR\n"
           "    PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE\n"
           "    FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR\n"
           "    OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER\n"
           "    DEALINGS IN THE SOFTWARE.\n";
}
}

std::string Sources::Credits() const
{
    std::ostringstream out;
    out << "Veskarond 3D Screensaver: credits of the scene data\n"
           "==================================================\n\n"
           "The scene data (the scene packs \"veskarond.sss\", \"Skybox512.sss\", \"Skybox1024.sss\",\n"
           "\"Skybox2048.sss\", \"Units.sss\", the DDS textures and every picture inside them) is released\n"
           "under the Creative Commons Attribution-ShareAlike 3.0 licence,\n"
           "https://creativecommons.org/licenses/by-sa/3.0/ . This licence covers the data only; the\n"
           "program code is a separate work under its own licence.\n\n"
           "Most of the scene is made by the project's own generators (houses, quay walls, streets,\n"
           "the tower and its flags, the ships, boats, sails, water, fire, glow and cameras). The\n"
           "following pictures, and the models, animations and descriptions of the people and animals,\n"
           "come from other works and were modified for this scene as stated.\n\n";
    // The key joins package and version, so two versions of one package get separate sections. The
    // map sorts the sections by that key, while the members inside a section keep their manifest
    // order.
    std::map<std::string, std::vector<const SourceAsset*>> byPackage;
    for (const SourceAsset& asset : m_Assets)
        byPackage[asset.package + " " + asset.version].push_back(&asset);
    for (const auto& [package, assets] : byPackage)
    {
        out << "From the Debian package " << package << "\n";
        // Author and licence are printed once, from the section's first row, so the rows of one
        // package version have to agree on them. A section exists only once a row was pushed, so
        // front() has an element.
        out << "  Author: " << assets.front()->author << "\n";
        out << "  Licence: " << assets.front()->licence << "\n";
        for (const SourceAsset* asset : assets)
            out << "  - " << asset->member << "\n      " << asset->use << "\n";
        out << "\n";
    }
    out << "Some of the 0 A.D. textures derive from CGTextures (www.cgtextures.com), which allowed their\n"
           "release under CC-BY-SA; their notice is kept here as the licence asks.\n";
    // Has to follow the package sections, because its text refers to recordings listed above.
    out << SoundCredits();
    return out.str();
}
}
