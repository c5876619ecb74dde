// The translated user-interface texts. Code writes every visible text in
// English and shows Translate("English text"): the translation of the current
// language from the current text block of the built-in languages document,
// in that language's 8-bit code page, or the English text when there is none.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

class Localization
{
public:
    // resourceId: the RT_RCDATA number of the built-in languages document.
    explicit Localization(unsigned resourceId);
    ~Localization();
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    // Parses the document at path, else the built-in one, and appends its
    // languages and text blocks; the first of each list becomes current.
    // True also when the program carries no document at all.
    bool Load(const std::string& path);
    // Tags compare exactly; on a miss the selection stays as it was.
    bool SelectLanguage(const std::string& code);
    bool SelectTextBlock(const std::string& tag);

    std::string GetLanguageTag() const;
    std::string GetLanguageName() const;
    // The current language's code page; 0 (the system's) when it has none.
    unsigned GetCodepage() const;

    // key is in the system's code page. out is the translation, or the key
    // when there is none (logged unless nothing is loaded or selected).
    bool Translate(const std::string& key, std::string& out) const;
    // Translates the window's own text and that of each direct child in place.
    void TranslateDialog(HWND hWindow) const;
    // Lookups through UTF-16 with the key taken byte for byte as UTF-8;
    // "translate me!" when nothing is found.
    std::wstring GetWideText(const std::string& key) const;
    std::string GetNarrowText(const std::string& key) const;

    std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::vector<const TiXmlElement*> m_Languages;
    std::vector<const TiXmlElement*> m_TextBlocks;
    int m_nCurrentLanguage = -1;     // -1: none
    int m_nCurrentTextBlock = -1;    // -1: none
    unsigned m_nResourceId;

private:
    const TiXmlElement* CurrentLanguage() const;
    const TiXmlElement* CurrentTextBlock() const;
};

// Loaded from the program's own document during static initialisation, with
// the language "en" and the first text block current: resource 111, or 11 in a
// program that carries only that number (the settings program).
extern Localization g_Localization;

// The translation from g_Localization, or the key unchanged.
std::string Translate(const std::string& key);
