#include "Actor.h"
#include "Xml.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace scenegen
{
namespace
{
const int MAX_PROP_DEPTH = 8;

XmlElement ReadXml(const std::string& member, const MemberReader& read)
{
    XmlElement root;
    std::string error;
    if (!ParseXml(read(member), root, error))
        throw std::runtime_error(member + ": " + error);
    return root;
}

// A variant with its file's content in front of its own, as one list of elements.
struct Variant
{
    std::string name;
    int frequency = 0;
    std::vector<XmlElement> content;
};

// Variant files may name further variant files; the outermost one's own elements come last.
void AddVariantContent(const XmlElement& element, const MemberReader& read, Variant& v, int depth)
{
    if (depth > MAX_PROP_DEPTH)
        throw std::runtime_error("variant files nested too deeply");
    const std::string file = element.Attribute("file");
    if (!file.empty())
    {
        const XmlElement included = ReadXml("art/variants/" + file, read);
        AddVariantContent(included, read, v, depth + 1);
        if (v.name.empty())
            v.name = included.Attribute("name");
        if (!element.attributes.count("frequency") && included.attributes.count("frequency"))
            v.frequency = std::atoi(included.Attribute("frequency").c_str());
    }
    v.content.insert(v.content.end(), element.children.begin(), element.children.end());
}

Variant LoadVariant(const XmlElement& element, const MemberReader& read)
{
    Variant v;
    v.name = element.Attribute("name");
    v.frequency = std::atoi(element.Attribute("frequency", "0").c_str());
    AddVariantContent(element, read, v, 0);
    return v;
}

using PropList = std::vector<std::pair<std::string, std::string>>;

void Apply(const Variant& variant, ResolvedActor& actor, PropList& props)
{
    actor.variants.push_back(variant.name);
    for (const XmlElement& e : variant.content)
    {
        if (e.name == "mesh")
            actor.mesh = e.text;
        else if (e.name == "textures")
            for (const XmlElement* t : e.Children("texture"))
                actor.textures[t->Attribute("name")] = t->Attribute("file");
        else if (e.name == "props")
        {
            // A variant's props replace the earlier ones at the same points; an empty actor only
            // takes them off. Several props of one variant may share a point.
            const std::vector<const XmlElement*> own = e.Children("prop");
            for (const XmlElement* p : own)
                props.erase(std::remove_if(props.begin(), props.end(),
                                           [&](const auto& prop) { return prop.first == p->Attribute("attachpoint"); }),
                            props.end());
            for (const XmlElement* p : own)
                if (!p->Attribute("actor").empty())
                    props.emplace_back(p->Attribute("attachpoint"), p->Attribute("actor"));
        }
        else if (e.name == "color")
        {
            std::istringstream s(e.text);
            float r = 255, g = 255, b = 255;
            s >> r >> g >> b;
            actor.hasColour = true;
            actor.colour = {r / 255, g / 255, b / 255};
        }
    }
}

ResolvedActor Resolve(const std::string& actorFile, const std::vector<std::string>& wanted, const MemberReader& read,
                      const PropFilter& leaveOut, int depth)
{
    if (depth > MAX_PROP_DEPTH)
        throw std::runtime_error("props nested too deeply at " + actorFile);
    const XmlElement document = ReadXml(ActorMember(actorFile), read);
    // Actors with quality levels: the one without a level is the full one.
    const XmlElement* chosen = &document;
    if (document.name == "qualitylevels")
        for (const XmlElement* a : document.Children("actor"))
            if (!a->attributes.count("quality"))
                chosen = a;
    const XmlElement& root = *chosen;
    if (root.name != "actor")
        throw std::runtime_error(actorFile + ": not an actor");
    ResolvedActor actor;
    actor.file = actorFile;
    if (const XmlElement* material = root.Child("material"))
        actor.material = material->text;
    PropList props;
    for (const XmlElement* group : root.Children("group"))
    {
        // The choice reads the names and frequencies written in the actor itself; only the chosen
        // variant's files are read (the others are mostly animations, which the figures take
        // elsewhere). A variant that names none counts as frequency 0.
        const std::vector<const XmlElement*> variants = group->Children("variant");
        if (variants.empty())
            continue;
        const XmlElement* pick = nullptr;
        for (const XmlElement* v : variants)
            if (!pick && std::find(wanted.begin(), wanted.end(), v->Attribute("name")) != wanted.end())
                pick = v;
        if (!pick)
        {
            pick = variants.front();
            for (const XmlElement* v : variants)
                if (std::atoi(v->Attribute("frequency", "0").c_str()) > std::atoi(pick->Attribute("frequency", "0").c_str()))
                    pick = v;
        }
        Apply(LoadVariant(*pick, read), actor, props);
    }
    for (const auto& [point, file] : props)
    {
        // Projectiles and the "loaded" ammunition only show while a unit shoots.
        if (point.rfind("loaded-", 0) == 0 || point == "projectile" || (leaveOut && leaveOut(point, file)))
            continue;
        ActorProp prop;
        prop.attachPoint = point;
        prop.actor.push_back(Resolve(file, wanted, read, leaveOut, depth + 1));
        actor.props.push_back(std::move(prop));
    }
    return actor;
}
}

ResolvedActor ResolveActor(const std::string& actorFile, const std::vector<std::string>& wanted,
                           const MemberReader& read, const PropFilter& leaveOut)
{
    return Resolve(actorFile, wanted, read, leaveOut, 0);
}

std::string ActorMember(const std::string& actorFile) { return "art/actors/" + actorFile; }
std::string MeshMember(const std::string& mesh) { return "art/meshes/" + mesh + ".cached.pmd"; }
std::string TextureMember(const std::string& texture) { return "art/textures/skins/" + texture + ".cached.dds"; }
std::string AnimationMember(const std::string& animation) { return "art/animation/" + animation + ".cached.psa"; }
}
