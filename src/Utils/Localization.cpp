/*
 * Looks up translated texts in XML language documents. Load reads a document from a file or from
 * the program's own resources, adds its Language and TextBlock elements to the lists and resets
 * the selection; SelectLanguage and SelectTextBlock change it. Lookups search only the current
 * block, for a Var with the wanted tag and a String in the current language. Document text is
 * UTF-8, so narrow results pass through wide characters into the language's code page. One global
 * object is filled at program start, and the free function Translate uses it.
 */
#include <Engine/Utils/Localization.h>

#include <Engine/Utils/LogFile.h>

#include <tinyxml.h>

#include <cctype>
#include <cstdlib>

namespace
{
// The first call only measures, the second converts. Empty text is answered early because the
// Windows call treats a length of 0 as an error. The size is passed explicitly, so no terminating
// zero is counted or written.
bool ToWide(const std::string& text, UINT codepage, std::wstring& wide)
{
    wide.clear();
    if (text.empty())
        return true;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codepage, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return false;
    wide.resize(static_cast<size_t>(length));
    return MultiByteToWideChar(codepage, 0, text.data(), size, &wide[0], length) == length;
}

// The reverse of ToWide, in the same two passes. A character the code page lacks is normally
// replaced by a default character and does not make the call fail.
bool FromWide(const std::wstring& wide, UINT codepage, std::string& text)
{
    text.clear();
    if (wide.empty())
        return true;
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(codepage, 0, wide.data(), size, nullptr, 0, nullptr,
                                           nullptr);
    if (length <= 0)
        return false;
    text.resize(static_cast<size_t>(length));
    return WideCharToMultiByte(codepage, 0, wide.data(), size, &text[0], length, nullptr,
                               nullptr) == length;
}

bool HasTag(const TiXmlElement& element, const std::string& tag)
{
    const char* value = element.Attribute("Tag");
    return value && tag == value;
}

// The Text of the Var's first String for the language, or null.
const char* FindText(const TiXmlElement& var, const char* language)
{
    for (const TiXmlElement* string = var.FirstChildElement("String"); string;
         string = string->NextSiblingElement("String"))
    {
        const char* lang = string->Attribute("Lang");
        // The first String whose Lang matches decides: if it has no Text the result is null, and
        // later ones are not tried.
        if (lang && std::string(lang) == language)
            return string->Attribute("Text");
    }
    return nullptr;
}

template <typename Element>
int FindByTag(const std::vector<Element>& elements, const std::string& tag)
{
    for (size_t index = 0; index < elements.size(); ++index)
    {
        if (HasTag(*elements[index], tag))
            return static_cast<int>(index);
    }
    return -1;
}
}

Localization::Localization(unsigned resourceId) : m_nResourceId(resourceId) {}

Localization::~Localization() = default;

bool Localization::Load(const std::string& path)
{
    std::unique_ptr<TiXmlDocument> document(new TiXmlDocument("Languages.xml"));
    // Cleared first, so a Load that finds no usable document leaves nothing selected, although
    // elements from earlier loads stay in the lists.
    m_nCurrentLanguage = -1;
    m_nCurrentTextBlock = -1;

    // An absent file is normal and leads quietly to the resource; a file that is there but cannot
    // be parsed is logged first and then falls back too.
    const bool bFileThere = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool bFromFile = bFileThere && document->LoadFile(path.c_str(), TIXML_ENCODING_UTF8);
    if (bFileThere && !bFromFile)
        LogPrintf(g_Log, "Error: The languages document \"%s\" does not read: %s (line %i, column %i).\n",
                  path.c_str(), document->ErrorDesc(), document->ErrorRow(), document->ErrorCol());
    if (!bFromFile)
    {
        document.reset(new TiXmlDocument("Languages.xml"));
        const HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(m_nResourceId), RT_RCDATA);
        // A program without the resource is no error: Load succeeds with nothing selected, and
        // Translate then hands keys back unchanged.
        if (!info)
            return true;
        const HGLOBAL resource = LoadResource(nullptr, info);
        const DWORD size = SizeofResource(nullptr, info);
        const char* bytes = resource ? static_cast<const char*>(LockResource(resource)) : nullptr;
        if (size == 0 || !bytes)
        {
            LogPrintf(g_Log, "Error: The languages resource %u is empty.\n", m_nResourceId);
            if (resource)
                FreeResource(resource);
            return false;
        }
        // Resource bytes come with a size and no promise of a terminating zero, which Parse needs,
        // so they are copied into a string.
        const std::string text(bytes, size);
        try
        {
            document->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        }
        catch (...)
        {
        }
        FreeResource(resource);
        if (document->Error())
        {
            LogPrintf(g_Log, "Error: The languages resource %u does not read: %s (line %i, column %i).\n",
                      m_nResourceId, document->ErrorDesc(), document->ErrorRow(), document->ErrorCol());
            return false;
        }
    }

    const TiXmlElement* root = document->FirstChildElement("Root");
    const TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
    const TiXmlElement* first = languages ? languages->FirstChildElement("Language") : nullptr;
    if (!first)
    {
        LogPrintf(g_Log, "Error: The languages document %s has no Root, Languages and Language elements.\n",
                  bFromFile ? FormatTemp("\"%s\"", path.c_str()) : FormatTemp("of resource %u", m_nResourceId));
        return false;
    }

    // Nothing is stored before the last check that can fail, so a rejected document can be
    // destroyed without leaving pointers to it in the lists.
    for (const TiXmlElement* language = first; language;
         language = language->NextSiblingElement("Language"))
        m_Languages.push_back(language);
    m_nCurrentLanguage = 0;
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock"))
        m_TextBlocks.push_back(block);
    m_nCurrentTextBlock = m_TextBlocks.empty() ? -1 : 0;

    // The lists point into this document's tree, so it must live as long as they do. Moving the
    // unique_ptr does not move the tree.
    m_Documents.push_back(std::move(document));
    return true;
}

bool Localization::SelectLanguage(const std::string& code)
{
    const int index = FindByTag(m_Languages, code);
    if (index < 0)
        return false;
    m_nCurrentLanguage = index;
    return true;
}

bool Localization::SelectTextBlock(const std::string& tag)
{
    const int index = FindByTag(m_TextBlocks, tag);
    if (index < 0)
        return false;
    m_nCurrentTextBlock = index;
    return true;
}

const TiXmlElement* Localization::CurrentLanguage() const
{
    return m_nCurrentLanguage < 0 ? nullptr : m_Languages[static_cast<size_t>(m_nCurrentLanguage)];
}

const TiXmlElement* Localization::CurrentTextBlock() const
{
    return m_nCurrentTextBlock < 0 ? nullptr
                                   : m_TextBlocks[static_cast<size_t>(m_nCurrentTextBlock)];
}

std::string Localization::GetLanguageTag() const
{
    const TiXmlElement* language = CurrentLanguage();
    const char* tag = language ? language->Attribute("Tag") : nullptr;
    return tag ? tag : "";
}

std::string Localization::GetLanguageName() const
{
    const TiXmlElement* language = CurrentLanguage();
    const char* name = language ? language->Attribute("Name") : nullptr;
    return name ? name : "";
}

unsigned Localization::GetCodepage() const
{
    const TiXmlElement* language = CurrentLanguage();
    const char* codepage = language ? language->Attribute("Codepage") : nullptr;
    // 0 is CP_ACP, so a language without a numeric Codepage gets its texts in the system's ANSI
    // code page; "1251" gives 1251.
    if (!codepage || !std::isdigit(static_cast<unsigned char>(*codepage)))
        return 0;
    return static_cast<unsigned>(std::strtoul(codepage, nullptr, 10));
}

bool Localization::Translate(const std::string& key, std::string& out) const
{
    // Set first, so the caller has a text to show whatever happens below.
    out = key;
    const TiXmlElement* block = CurrentTextBlock();
    if (!CurrentLanguage() || !block)
        return false;

    std::wstring wide;
    std::string utf8Key;
    // The key arrives in the ANSI code page while tags are held as UTF-8, so it is converted
    // through wide characters before comparing.
    if (ToWide(key, CP_ACP, wide) && FromWide(wide, CP_UTF8, utf8Key))
    {
        const std::string language = GetLanguageTag();
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var;
             var = var->NextSiblingElement("Var"))
        {
            if (!HasTag(*var, utf8Key))
                continue;
            // A Var without a text for this language is passed over.
            const char* text = FindText(*var, language.c_str());
            std::string translation;
            if (text && ToWide(text, CP_UTF8, wide) && FromWide(wide, GetCodepage(), translation))
            {
                out = translation;
                return true;
            }
        }
    }
    LogPrintf(g_Log, "Can't translate string \"%s\"\n", key.c_str());
    return false;
}

// Handles the window itself first, then its direct children: GetTopWindow gives the first child
// and GW_HWNDNEXT the following ones. Deeper descendants are not visited, and a null handle does
// nothing.
void Localization::TranslateDialog(HWND hWindow) const
{
    HWND window = hWindow;
    bool bChildren = false;
    while (window)
    {
        char text[1024];
        const int length = GetWindowTextA(window, text, sizeof text);
        std::string translation;
        if (Translate(std::string(text, length > 0 ? static_cast<size_t>(length) : 0), translation))
            SetWindowTextA(window, translation.c_str());
        window = bChildren ? GetWindow(window, GW_HWNDNEXT) : GetTopWindow(hWindow);
        bChildren = true;
    }
}

// Unlike Translate, this compares the key with the UTF-8 tags unconverted, logs nothing, and
// answers a miss with a fixed placeholder instead of the key.
std::wstring Localization::GetWideText(const std::string& key) const
{
    const TiXmlElement* block = CurrentTextBlock();
    if (CurrentLanguage() && block)
    {
        const std::string language = GetLanguageTag();
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var;
             var = var->NextSiblingElement("Var"))
        {
            if (!HasTag(*var, key))
                continue;
            std::wstring wide;
            const char* text = FindText(*var, language.c_str());
            if (text && ToWide(text, CP_UTF8, wide))
                return wide;
        }
    }
    return L"translate me!";
}

std::string Localization::GetNarrowText(const std::string& key) const
{
    const std::wstring wide = GetWideText(key);
    std::string text;
    if (!FromWide(wide, GetCodepage(), text))
        text.clear();
    return text;
}

namespace
{
// The scene player carries its languages document as resource 111, the settings program as 11.
// A program carrying only 11 is the settings program; every other one takes the player's number.
const unsigned PLAYER_LANGUAGES_RESOURCE = 111;
const unsigned SETTINGS_LANGUAGES_RESOURCE = 11;

unsigned ProgramLanguagesResource()
{
    const auto carries = [](unsigned id) {
        return FindResourceA(nullptr, MAKEINTRESOURCEA(id), RT_RCDATA) != nullptr;
    };
    if (!carries(PLAYER_LANGUAGES_RESOURCE) && carries(SETTINGS_LANGUAGES_RESOURCE))
        return SETTINGS_LANGUAGES_RESOURCE;
    return PLAYER_LANGUAGES_RESOURCE;
}
}

Localization g_Localization(ProgramLanguagesResource());

namespace
{
// Defined after g_Localization in the same file, so it runs after it is made.
struct CLoadAtStart
{
    CLoadAtStart()
    {
        // An empty path names no file, so this reads the resource. Both results are ignored: when
        // no document loads, the selection fails too and Translate returns its keys.
        g_Localization.Load("");
        g_Localization.SelectLanguage("en");
    }
} s_LoadAtStart;
}

// The result flag can be dropped because a miss leaves the key itself in translation.
std::string Translate(const std::string& key)
{
    std::string translation;
    g_Localization.Translate(key, translation);
    return translation;
}
