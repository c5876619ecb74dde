// The source assets the town uses from Debian packages, as the manifest lists them: one row per
// member with its package, version, checksum, licence and author. The fetch step unpacks the
// members into a folder under their own paths; the generators read them from there.
#pragma once

#include "Image.h"

#include <set>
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
    // The bytes of a member by its path in the package; throws when the manifest does not list it
    // (so nothing unlisted, unchecked or uncredited is used) or it is missing.
    std::vector<uint8_t> Member(const std::string& path) const;
    std::string MemberText(const std::string& path) const;
    Image MemberPicture(const std::string& path) const;
    // Lets members the manifest does not list be read, to find out which members a generator needs.
    void AllowUnlisted(bool allow) { m_AllowUnlisted = allow; }
    // Every member read by path so far.
    const std::set<std::string>& MembersRead() const { return m_MembersRead; }
    // The credits text: what each source is, who made it, its licence and what was changed.
    std::string Credits() const;

private:
    std::string m_Folder;
    std::vector<SourceAsset> m_Assets;
    bool m_AllowUnlisted = false;
    mutable std::set<std::string> m_MembersRead;
};
}
