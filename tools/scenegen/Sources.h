// The source assets the town uses from Debian packages, as the manifest lists them: one row per
// member with its package, version, checksum, licence and author. The fetch step unpacks the
// members into a folder under their own paths; the generators read them from there.
#pragma once

#include "Image.h"

#include <string>
#include <vector>

namespace scenegen
{
struct SourceAsset
{
    std::string id;        // the name the generators ask for
    std::string package, version, member, sha256, licence, author, use;
};

class Sources
{
public:
    // Reads the manifest (tab-separated, '#' comments); false with a reason on a bad line.
    bool LoadManifest(const std::string& path, std::string& error);
    void SetFolder(const std::string& folder) { m_Folder = folder; }
    const std::vector<SourceAsset>& Assets() const { return m_Assets; }
    const SourceAsset* Find(const std::string& id) const;
    // Decodes the picture of a manifest row; throws when it is missing or unreadable.
    Image Picture(const std::string& id) const;
    // The credits text: what each source is, who made it, its licence and what was changed.
    std::string Credits() const;

private:
    std::string m_Folder;
    std::vector<SourceAsset> m_Assets;
};
}
