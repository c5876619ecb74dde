// A small reader of the XML the source assets describe themselves in (skeletons, actors, variants):
// elements with attributes and text, comments and declarations skipped, the five standard
// entities decoded. Enough for those files; no namespaces, DTDs or CDATA.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace scenegen
{
struct XmlElement
{
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;                    // the character data directly inside, trimmed
    std::vector<XmlElement> children;

    const XmlElement* Child(const std::string& childName) const;
    std::vector<const XmlElement*> Children(const std::string& childName) const;
    std::string Attribute(const std::string& attributeName, const std::string& fallback = {}) const;
};

// The document's root element; false with a reason (and the line) when the text is not well formed.
bool ParseXml(const std::string& text, XmlElement& root, std::string& error);
}
