/*
 * Recursive-descent parsing of a whole XML text into a tree of XmlElement, with lookups over the
 * finished tree. ParseXml resets the root and hands it to a Parser, whose steps share one cursor
 * into the text and one error message. Each step starts at the cursor, moves it past what it
 * consumed and returns false on the first problem, which ends the parse. Document then combines
 * the message with a line number counted from where the cursor stopped.
 */
#include "Xml.h"

#include <cctype>

namespace scenegen
{
namespace
{
// Bounds the recursion of Element so that deeply nested input gives an error instead of exhausting
// the stack. The root is depth 0, so depth 256 is still accepted and 257 is refused.
const int MAX_DEPTH = 256;

class Parser
{
public:
    explicit Parser(const std::string& text) : m_Text(text) {}

    bool Document(XmlElement& root, std::string& error)
    {
        SkipMisc();
        if (!Element(root, 0))
        {
            error = Failure();
            return false;
        }
        SkipMisc();
        if (m_At != m_Text.size())
        {
            // Only one root is allowed: in "<a/><b/>" the cursor stops at "<b/>", short of the
            // end, and the parse fails.
            m_Error = "text after the root element";
            error = Failure();
            return false;
        }
        return true;
    }

private:
    std::string Failure() const
    {
        int line = 1;
        for (size_t i = 0; i < m_At && i < m_Text.size(); ++i)
            line += m_Text[i] == '\n';
        return "line " + std::to_string(line) + ": " + (m_Error.empty() ? "malformed XML" : m_Error);
    }

    // Needs m_At to be at most the text's size, since compare throws beyond that. At the very end
    // it compares an empty piece and returns false.
    bool StartsWith(const char* s) const { return m_Text.compare(m_At, std::char_traits<char>::length(s), s) == 0; }

    void SkipSpace()
    {
        while (m_At < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_At])))
            ++m_At;
    }

    bool SkipPast(const char* end)
    {
        const size_t found = m_Text.find(end, m_At);
        if (found == std::string::npos)
        {
            m_Error = std::string("missing ") + end;
            // Leaves nothing for a later step to read; a failure reported from here names the last
            // line.
            m_At = m_Text.size();
            return false;
        }
        m_At = found + std::char_traits<char>::length(end);
        return true;
    }

    // Declarations, processing instructions, comments and space between elements.
    bool SkipMisc()
    {
        for (;;)
        {
            SkipSpace();
            if (StartsWith("<?"))
            {
                if (!SkipPast("?>"))
                    return false;
            }
            else if (StartsWith("<!--"))
            {
                // Comments must be tested before the general "<!" case, which would stop at the
                // first ">" inside the comment.
                if (!SkipPast("-->"))
                    return false;
            }
            else if (StartsWith("<!"))
            {
                if (!SkipPast(">"))
                    return false;
            }
            else
                return true;
        }
    }

    bool Name(std::string& name)
    {
        const size_t start = m_At;
        while (m_At < m_Text.size())
        {
            // The cast to unsigned char below matters because isalnum is undefined for negative
            // char values.
            const char c = m_Text[m_At];
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':'))
                break;
            ++m_At;
        }
        name = m_Text.substr(start, m_At - start);
        if (name.empty())
            m_Error = "expected a name";
        return !name.empty();
    }

    // Replaces entities in a single pass, so decoded output is not decoded again: "&amp;lt;"
    // becomes "&lt;", not "<". Numeric references such as "&#65;" fail as unknown, as does a bare
    // "&".
    bool Decode(const std::string& raw, std::string& out)
    {
        out.clear();
        for (size_t i = 0; i < raw.size(); ++i)
        {
            if (raw[i] != '&')
            {
                out += raw[i];
                continue;
            }
            static const std::pair<const char*, char> entities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool known = false;
            for (const auto& [entity, c] : entities)
                if (raw.compare(i, std::char_traits<char>::length(entity), entity) == 0)
                {
                    out += c;
                    // Stops on the entity's last character because the loop adds one more: "&lt;"
                    // at 0 moves i to 3, and reading resumes at 4.
                    i += std::char_traits<char>::length(entity) - 1;
                    known = true;
                    break;
                }
            if (!known)
            {
                m_Error = "unknown entity";
                return false;
            }
        }
        return true;
    }

    // Expects the cursor on "<" and leaves it just past the element's end. On failure the element
    // keeps whatever was filled in so far.
    bool Element(XmlElement& element, int depth)
    {
        if (depth > MAX_DEPTH)
        {
            m_Error = "elements nested too deeply";
            return false;
        }
        if (m_At >= m_Text.size() || m_Text[m_At] != '<')
        {
            m_Error = "expected an element";
            return false;
        }
        ++m_At;
        if (!Name(element.name))
            return false;
        for (;;)
        {
            SkipSpace();
            if (m_At >= m_Text.size())
            {
                m_Error = "unterminated tag";
                return false;
            }
            if (StartsWith("/>"))
            {
                // A self-closing tag has no content, so text and children stay empty.
                m_At += 2;
                return true;
            }
            if (m_Text[m_At] == '>')
            {
                ++m_At;
                break;
            }
            std::string key;
            if (!Name(key))
                return false;
            SkipSpace();
            if (m_At >= m_Text.size() || m_Text[m_At] != '=')
            {
                m_Error = "expected = after an attribute name";
                return false;
            }
            ++m_At;
            SkipSpace();
            if (m_At >= m_Text.size() || (m_Text[m_At] != '"' && m_Text[m_At] != '\''))
            {
                m_Error = "expected a quoted attribute value";
                return false;
            }
            // The value runs to the next quote of the same kind, so the other kind may appear
            // inside it.
            const char quote = m_Text[m_At++];
            const size_t end = m_Text.find(quote, m_At);
            if (end == std::string::npos)
            {
                m_Error = "unterminated attribute value";
                return false;
            }
            // Decode clears its output first, so a repeated attribute keeps its last value.
            if (!Decode(m_Text.substr(m_At, end - m_At), element.attributes[key]))
                return false;
            m_At = end + 1;
        }
        // Content: text, children, comments, up to the matching end tag.
        std::string raw;
        for (;;)
        {
            if (m_At >= m_Text.size())
            {
                m_Error = "missing end tag of " + element.name;
                return false;
            }
            // The order of these tests matters: end tags, comments and instructions also begin
            // with "<" and must be ruled out before it is taken as a child.
            if (StartsWith("</"))
            {
                m_At += 2;
                std::string endName;
                if (!Name(endName))
                    return false;
                if (endName != element.name)
                {
                    m_Error = "end tag " + endName + " closes " + element.name;
                    return false;
                }
                SkipSpace();
                if (m_At >= m_Text.size() || m_Text[m_At] != '>')
                {
                    m_Error = "unterminated end tag";
                    return false;
                }
                ++m_At;
                break;
            }
            if (StartsWith("<!--") || StartsWith("<?"))
            {
                if (!SkipPast(StartsWith("<?") ? "?>" : "-->"))
                    return false;
                continue;
            }
            if (m_Text[m_At] == '<')
            {
                element.children.emplace_back();
                // The reference to the new child stays valid because the recursion appends to the
                // child's own list, not to this one.
                if (!Element(element.children.back(), depth + 1))
                    return false;
                continue;
            }
            // Text on both sides of a child or comment is joined: "a<b/>c" gives "ac". It stays
            // undecoded until the end tag, so "&lt;" cannot be mistaken for markup.
            raw += m_Text[m_At++];
        }
        std::string text;
        if (!Decode(raw, text))
            return false;
        const size_t first = text.find_first_not_of(" \t\r\n");
        const size_t last = text.find_last_not_of(" \t\r\n");
        // For "  a b " first is 2 and last is 4, which keeps the 3 characters "a b". Text of
        // spaces alone becomes empty.
        element.text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        return true;
    }

    // Held by reference, so the text must outlive the parser.
    const std::string& m_Text;
    size_t m_At = 0;
    std::string m_Error;
};
}

// Looks at direct children only and returns the first match, or null. The pointer refers into this
// element's list and is lost when that list changes.
const XmlElement* XmlElement::Child(const std::string& childName) const
{
    for (const XmlElement& child : children)
        if (child.name == childName)
            return &child;
    return nullptr;
}

// Matches come in document order, with the same pointer lifetime as Child; no match gives an empty
// list.
std::vector<const XmlElement*> XmlElement::Children(const std::string& childName) const
{
    std::vector<const XmlElement*> out;
    for (const XmlElement& child : children)
        if (child.name == childName)
            out.push_back(&child);
    return out;
}

std::string XmlElement::Attribute(const std::string& attributeName, const std::string& fallback) const
{
    const auto it = attributes.find(attributeName);
    return it == attributes.end() ? fallback : it->second;
}

// Clears earlier contents of root first. After a failure root may hold a partial tree; error is
// written only on failure.
bool ParseXml(const std::string& text, XmlElement& root, std::string& error)
{
    root = XmlElement();
    Parser parser(text);
    return parser.Document(root, error);
}
}
