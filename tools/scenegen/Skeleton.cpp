/*
 * Reads a bone hierarchy from XML into a flat list and answers name and ancestry queries on it.
 * ReadSkeleton parses the text, has AddBones flatten the tree, then checks the result; on failure
 * error holds the reason and the skeleton may be partly filled.
 */
#include "Skeleton.h"
#include "Xml.h"

namespace scenegen
{
namespace
{
void AddBones(const XmlElement& element, int parent, Skeleton& skeleton)
{
    for (const XmlElement* child : element.Children("bone"))
    {
        // A bone goes in before its children, so a parent's index is always smaller than its
        // child's.
        skeleton.bones.push_back({child->Attribute("name"), parent});
        AddBones(*child, int(skeleton.bones.size()) - 1, skeleton);
    }
}
}

int Skeleton::Find(const std::string& name) const
{
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name)
            return int(i);
    return -1;
}

bool Skeleton::IsAncestor(int ancestor, int bone) const
{
    for (int b = bone; b >= 0; b = bones[size_t(b)].parent)
        if (b == ancestor)
            return true;
    return false;
}

bool ReadSkeleton(const std::string& xmlText, Skeleton& skeleton, std::string& error)
{
    skeleton = Skeleton();
    XmlElement root;
    if (!ParseXml(xmlText, root, error))
        return false;
    const XmlElement* standard = root.name == "skeletons" ? root.Child("standard_skeleton") : nullptr;
    if (!standard)
    {
        error = "no standard_skeleton in a skeletons element";
        return false;
    }
    skeleton.id = standard->Attribute("id");
    AddBones(*standard, -1, skeleton);
    // Find returns the first match, so a repeated name leads to an index other than the bone's
    // own.
    for (const SkeletonBone& bone : skeleton.bones)
        if (bone.name.empty() || skeleton.Find(bone.name) != &bone - skeleton.bones.data())
        {
            error = "a bone without a name or a name twice: " + bone.name;
            return false;
        }
    if (skeleton.bones.empty() || skeleton.bones.size() > 254)
    {
        error = "no bones or too many";
        return false;
    }
    return true;
}
}
