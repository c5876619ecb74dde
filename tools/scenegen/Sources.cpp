#include "Sources.h"
#include "Dds.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace scenegen
{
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
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t'))
            fields.push_back(field);
        if (fields.size() != 8 || fields[4].size() != 64)
        {
            error = path + ":" + std::to_string(number) + ": expected 8 tab-separated fields with a sha256";
            return false;
        }
        m_Assets.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]});
    }
    return true;
}

const SourceAsset* Sources::Find(const std::string& id) const
{
    for (const SourceAsset& asset : m_Assets)
        if (asset.id == id)
            return &asset;
    return nullptr;
}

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
    bool listed = false;
    for (const SourceAsset& asset : m_Assets)
        listed = listed || asset.member == path;
    if (!listed && !m_AllowUnlisted)
        throw std::runtime_error("the manifest does not list " + path);
    std::vector<uint8_t> bytes;
    if (!ReadFile(m_Folder + "/" + path, bytes))
        throw std::runtime_error("source member missing: " + path);
    m_MembersRead.insert(path);
    return bytes;
}

std::string Sources::MemberText(const std::string& path) const
{
    const std::vector<uint8_t> bytes = Member(path);
    return std::string(bytes.begin(), bytes.end());
}

Image Sources::MemberPicture(const std::string& path) const
{
    Image image;
    std::string error;
    if (!DecodeDds(Member(path), image, error))
        throw std::runtime_error(path + ": " + error);
    return image;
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
    std::map<std::string, std::vector<const SourceAsset*>> byPackage;
    for (const SourceAsset& asset : m_Assets)
        byPackage[asset.package + " " + asset.version].push_back(&asset);
    for (const auto& [package, assets] : byPackage)
    {
        out << "From the Debian package " << package << "\n";
        out << "  Author: " << assets.front()->author << "\n";
        out << "  Licence: " << assets.front()->licence << "\n";
        for (const SourceAsset* asset : assets)
            out << "  - " << asset->member << "\n      " << asset->use << "\n";
        out << "\n";
    }
    out << "Some of the 0 A.D. textures derive from CGTextures (www.cgtextures.com), which allowed their\n"
           "release under CC-BY-SA; their notice is kept here as the licence asks.\n";
    return out.str();
}
}
