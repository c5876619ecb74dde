/*
 * Checks the translation tables: loading an XML document from a path or a built-in resource,
 * choosing a language and a text block, and looking up texts by their English key. A lookup
 * searches the current block for the current language and gives bytes in that language's code
 * page, or the key itself and a logged miss. One fixture uses the built-in document, the other a
 * small one written to disk for odd cases. The global log and g_Localization outlive a test, so
 * misses are counted as differences and the global table is set back to English.
 */
#include <Engine/Utils/Localization.h>
#include <Engine/Utils/LogFile.h>

#include "TestLog.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <windows.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{
const std::string kMissMessage = "Can't translate string \"";

// Steps on by one character after a hit, so overlapping hits count: aa occurs twice in aaa.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// How often the miss of key has been logged so far.
size_t MissesOf(const std::string& key)
{
    // The closing quote and line end make the match exact: a miss of the key with a blank at its
    // end is not counted for the key without it, and an empty key can be counted too.
    return CountOf(g_Log.GetText(), kMissMessage + key + "\"\n");
}

// A null pointer must not reach std::string; the marker text also keeps a missing attribute apart
// from an empty one.
std::string Attribute(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? value : "<missing>";
}

// The built-in document, loaded and selected as at start-up.
class BuiltInLocalization : public ::testing::Test
{
protected:
    BuiltInLocalization() : m_Table(111)
    {
        m_Table.Load("");
        // The empty path above leads to resource 111. Loading makes the first language current,
        // which is ru, so English has to be selected afterwards.
        m_Table.SelectLanguage("en");
    }

    std::string CurrentBlock() const
    {
        return Attribute(m_Table.m_TextBlocks.at(m_Table.m_nCurrentTextBlock), "Tag");
    }

    Localization m_Table;
};

// Gathers odd cases: a language without a code page and one whose code page is no number, a tag
// split over two Var elements with one language each, character references in tags and texts, and
// a key outside ASCII.
const char* const kSpecialDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<Root>
  <Languages>
    <Language Tag="en" Codepage="1252" Name="English"/>
    <Language Tag="ru" Codepage="1251" Name="Русский"/>
    <Language Tag="xx" Name="No code page"/>
    <Language Tag="yy" Codepage="none" Name="Bad code page"/>
  </Languages>
  <TextBlock Tag="Lines">
    <Var Tag="Two&#10;lines">
      <String Lang="en" Text="First&#10;second"/>
      <String Lang="ru" Text="Первая&#10;вторая"/>
    </Var>
    <Var Tag="Partly translated">
      <String Lang="en" Text="Partly translated"/>
    </Var>
    <Var Tag="Partly translated">
      <String Lang="ru" Text="Частично"/>
    </Var>
    <Var Tag="Café">
      <String Lang="en" Text="Café"/>
      <String Lang="ru" Text="Кафе"/>
    </Var>
    <Var Tag="Plain">
      <String Lang="xx" Text="Plain text"/>
      <String Lang="yy" Text="Plain text"/>
    </Var>
    <Var Tag="Say &quot;hi&quot;">
      <String Lang="en" Text="Say &quot;hi&quot;"/>
      <String Lang="ru" Text="Скажи &quot;привет&quot;"/>
    </Var>
  </TextBlock>
</Root>
)";

// A document written into the working folder and loaded by path.
class SpecialLocalization : public ::testing::Test
{
protected:
    SpecialLocalization() : m_Table(112)
    {
        // The file must exist before Load. There is no resource 112, so whatever the table holds
        // comes from this file; the result is kept for the tests to assert.
        WriteTestFile("Special.xml", kSpecialDocument);
        m_bLoaded = m_Table.Load("Special.xml");
    }

    // Leaves the language selected for what follows. Translate's own result is dropped, since a
    // miss shows as the key coming back.
    std::string TranslateIn(const char* language, const std::string& key)
    {
        EXPECT_TRUE(m_Table.SelectLanguage(language));
        std::string out;
        m_Table.Translate(key, out);
        return out;
    }

    Localization m_Table;
    bool m_bLoaded = false;
};
}

TEST(GlobalLocalization, StartsInEnglishWithTheSettingsDialogBlock)
{
    EXPECT_EQ("en", g_Localization.GetLanguageTag());
    EXPECT_EQ(1252u, g_Localization.GetCodepage());
    ASSERT_EQ(0, g_Localization.m_nCurrentTextBlock);
    EXPECT_EQ("Screensaver Settings Dialog", Attribute(g_Localization.m_TextBlocks[0], "Tag"));
    EXPECT_EQ("Antialiasing", Translate("Antialiasing"));

    ASSERT_TRUE(g_Localization.SelectLanguage("de"));
    EXPECT_EQ("Anti-Aliasing", Translate("Antialiasing"));
    const size_t before = MissesOf("Not a key");
    EXPECT_EQ("Not a key", Translate("Not a key"));
    EXPECT_EQ(before + 1, MissesOf("Not a key"));
    // The table is shared by the whole program, so the English it started with is put back.
    ASSERT_TRUE(g_Localization.SelectLanguage("en"));
}

TEST_F(BuiltInLocalization, DeclaresTheFourLanguagesInOrder)
{
    struct Expected { const char* tag; unsigned codepage; const char* name; };
    const Expected expected[] = {
        {"ru", 1251, "Русский"}, {"en", 1252, "English"}, {"de", 1252, "Deutsch"},
        {"fr", 1252, "Français"}};
    ASSERT_EQ(4u, m_Table.m_Languages.size());
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(expected[i].tag);
        EXPECT_EQ(expected[i].tag, Attribute(m_Table.m_Languages[i], "Tag"));
        ASSERT_TRUE(m_Table.SelectLanguage(expected[i].tag));
        EXPECT_EQ(expected[i].tag, m_Table.GetLanguageTag());
        EXPECT_EQ(expected[i].codepage, m_Table.GetCodepage());
        EXPECT_EQ(expected[i].name, m_Table.GetLanguageName());
    }
}

// Every text of the document: one String per language, the English one equal
// to the key, and each representable in its language's code page.
TEST_F(BuiltInLocalization, EveryTextHasEveryLanguageInItsCodePage)
{
    ASSERT_EQ(2u, m_Table.m_TextBlocks.size());
    EXPECT_EQ("Screensaver Settings Dialog", Attribute(m_Table.m_TextBlocks[0], "Tag"));
    EXPECT_EQ("Screensaver", Attribute(m_Table.m_TextBlocks[1], "Tag"));

    size_t emptyKeys = 0;
    for (const TiXmlElement* block : m_Table.m_TextBlocks)
    {
        const std::string blockTag = Attribute(block, "Tag");
        ASSERT_TRUE(block->FirstChildElement("Var")) << blockTag;
        std::set<std::string> keys;
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var;
             var = var->NextSiblingElement("Var"))
        {
            const std::string key = Attribute(var, "Tag");
            SCOPED_TRACE(blockTag + ": \"" + key + "\"");
            EXPECT_TRUE(keys.insert(key).second) << "key twice in one block";
            if (key.empty())
                ++emptyKeys;
            // A multiset, so that a language given twice for one key shows up; a set would hide
            // it.
            std::multiset<std::string> languages;
            for (const TiXmlElement* string = var->FirstChildElement("String"); string;
                 string = string->NextSiblingElement("String"))
            {
                const std::string lang = Attribute(string, "Lang");
                languages.insert(lang);
                ASSERT_TRUE(string->Attribute("Text")) << lang;
                if (lang == "en")
                {
                    EXPECT_EQ(key, string->Attribute("Text"));
                }
                ASSERT_TRUE(m_Table.SelectLanguage(lang)) << lang;
                const std::string text = string->Attribute("Text");
                wchar_t wide[4096];
                const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                                       static_cast<int>(text.size()), wide, 4096);
                // Strict decoding returns 0 for bytes that are not UTF-8, but also for empty text,
                // so 0 is accepted exactly when the text is empty.
                EXPECT_EQ(text.empty(), length == 0) << lang << ": not UTF-8";
                BOOL bLossy = FALSE;
                char narrow[4096];
                // bLossy becomes TRUE when a character has no place in the code page and the
                // default one is put in.
                WideCharToMultiByte(m_Table.GetCodepage(), 0, wide, length, narrow, sizeof narrow,
                                    nullptr, &bLossy);
                EXPECT_FALSE(bLossy) << lang << ": not in code page " << m_Table.GetCodepage();
            }
            EXPECT_EQ((std::multiset<std::string>{"de", "en", "fr", "ru"}), languages);
        }
    }
    EXPECT_EQ(1u, emptyKeys);
    ASSERT_TRUE(m_Table.SelectTextBlock("Screensaver"));
    // The one empty key belongs to the Screensaver block and its text is empty as well: a hit that
    // overwrites the x.
    std::string out = "x";
    EXPECT_TRUE(m_Table.Translate("", out));
    EXPECT_EQ("", out);
}

TEST_F(BuiltInLocalization, TranslatesByBlockLanguageAndEnglishText)
{
    // When found is false, text repeats the key, since a miss hands the key back. Antialiasing is
    // in the dialog block but not in the Screensaver block, so there it misses; a different case
    // or a trailing blank misses as well.
    struct Case { const char* language; const char* block; const char* key; const char* text; bool found; };
    const Case cases[] = {
        {"en", "Screensaver Settings Dialog", "Antialiasing", "Antialiasing", true},
        {"de", "Screensaver Settings Dialog", "Antialiasing", "Anti-Aliasing", true},
        // code page 1251: one byte per letter
        {"ru", "Screensaver Settings Dialog", "Antialiasing",
         "\xD1\xE3\xEB\xE0\xE6\xE8\xE2\xE0\xED\xE8\xE5", true},
        {"fr", "Screensaver Settings Dialog", "Antialiasing", "Anticr\xE9nelage", true},
        {"de", "Screensaver", "Antialiasing", "Antialiasing", false},
        {"ru", "Screensaver", "", "", true},
        {"de", "Screensaver Settings Dialog", "", "", false},
        {"de", "Screensaver Settings Dialog", "antialiasing", "antialiasing", false},
        {"fr", "Screensaver Settings Dialog", "Antialiasing ", "Antialiasing ", false},
        // a line break inside a key and its text
        {"de", "Screensaver",
         "No hardware-accelerated Direct3D devices were found.\nPlease refer to http://www.quarrydyne.com/support",
         "Es wurde kein Direct3D-Ger\xE4t mit Hardwarebeschleunigung gefunden.\n"
         "Weitere Informationen: http://www.quarrydyne.com/support", true},
        // looked up before the player selects its own block
        {"fr", "Screensaver Settings Dialog", "Error!", "Erreur !", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.language) + " / " + c.block + " / \"" + c.key + "\"");
        ASSERT_TRUE(m_Table.SelectLanguage(c.language));
        ASSERT_TRUE(m_Table.SelectTextBlock(c.block));
        const size_t missesBefore = MissesOf(c.key);
        std::string out = "previous";
        EXPECT_EQ(c.found, m_Table.Translate(c.key, out));
        EXPECT_EQ(c.text, out);
        EXPECT_EQ(missesBefore + (c.found ? 0 : 1), MissesOf(c.key));
    }
}

TEST_F(BuiltInLocalization, UnknownSelectionsKeepTheCurrentOne)
{
    ASSERT_TRUE(m_Table.SelectLanguage("de"));
    // Tags have to match whole and in case: neither a shorter or longer form nor the display name
    // Deutsch selects a language.
    const char* const languages[] = {"EN", "e", "eng", "", "Deutsch"};
    for (const char* code : languages)
    {
        EXPECT_FALSE(m_Table.SelectLanguage(code)) << code;
        EXPECT_EQ("de", m_Table.GetLanguageTag());
    }
    const char* const blocks[] = {"screensaver", "Screensaver ", "", "Screensaver Settings"};
    for (const char* tag : blocks)
    {
        EXPECT_FALSE(m_Table.SelectTextBlock(tag)) << tag;
        EXPECT_EQ("Screensaver Settings Dialog", CurrentBlock());
    }
    ASSERT_TRUE(m_Table.SelectTextBlock("Screensaver"));
    EXPECT_EQ("Screensaver", CurrentBlock());
}

TEST_F(BuiltInLocalization, AMissIsLoggedOnEveryCallEvenWhenAnotherBlockHasTheKey)
{
    ASSERT_TRUE(m_Table.SelectTextBlock("Screensaver"));
    const size_t before = MissesOf("Antialiasing");
    std::string out;
    // Repeats are not suppressed: three calls give three lines, even though the dialog block would
    // have had the key.
    for (int call = 1; call <= 3; ++call)
    {
        EXPECT_FALSE(m_Table.Translate("Antialiasing", out));
        EXPECT_EQ("Antialiasing", out);
        EXPECT_EQ(before + call, MissesOf("Antialiasing"));
    }
}

TEST_F(BuiltInLocalization, WideAndNarrowTextsTakeTheKeyAsUtf8)
{
    ASSERT_TRUE(m_Table.SelectLanguage("ru"));
    // The wide form is UTF-16, the narrow one code page 1251 with a byte for each of the 11
    // letters. A miss gives a fixed text here instead of the key that Translate returns, while an
    // empty text that is found stays empty.
    EXPECT_EQ(L"\u0421\u0433\u043B\u0430\u0436\u0438\u0432\u0430\u043D\u0438\u0435",
              m_Table.GetWideText("Antialiasing"));
    EXPECT_EQ("\xD1\xE3\xEB\xE0\xE6\xE8\xE2\xE0\xED\xE8\xE5", m_Table.GetNarrowText("Antialiasing"));
    EXPECT_EQ(L"translate me!", m_Table.GetWideText("Nothing"));
    EXPECT_EQ("translate me!", m_Table.GetNarrowText("Nothing"));
    ASSERT_TRUE(m_Table.SelectTextBlock("Screensaver"));
    EXPECT_EQ(L"", m_Table.GetWideText(""));
    EXPECT_EQ("", m_Table.GetNarrowText(""));
}

TEST_F(BuiltInLocalization, TranslatesADialogAndItsDirectChildren)
{
    ASSERT_TRUE(m_Table.SelectLanguage("de"));
    // Plain STATIC windows do instead of a dialog resource, as just the window texts and the
    // parent links count.
    const HWND dialog = CreateWindowExA(0, "STATIC", "Antialiasing", WS_POPUP, 0, 0, 100, 100,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(dialog);
    auto child = [](HWND parent, const char* text) {
        return CreateWindowExA(0, "STATIC", text, WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr,
                               nullptr);
    };
    const HWND first = child(dialog, "Antialiasing");
    const HWND untranslated = child(dialog, "Dialog only text");
    const HWND empty = child(dialog, "");
    const HWND last = child(dialog, "Antialiasing");
    // A child of a child, which TranslateDialog must leave alone: the dialog and its direct
    // children are all it changes.
    const HWND grandchild = child(first, "Antialiasing");
    ASSERT_TRUE(first && untranslated && empty && last && grandchild);
    const size_t untranslatedBefore = MissesOf("Dialog only text");
    // The empty caption is looked up like the others and missed, as the dialog block has no empty
    // key, so it adds one line too.
    const size_t emptyBefore = MissesOf("");

    m_Table.TranslateDialog(dialog);

    auto text = [](HWND window) {
        char buffer[256] = {};
        GetWindowTextA(window, buffer, sizeof buffer);
        return std::string(buffer);
    };
    EXPECT_EQ("Anti-Aliasing", text(dialog));
    EXPECT_EQ("Anti-Aliasing", text(first));
    EXPECT_EQ("Dialog only text", text(untranslated));
    EXPECT_EQ("", text(empty));
    EXPECT_EQ("Anti-Aliasing", text(last));
    EXPECT_EQ("Antialiasing", text(grandchild));
    EXPECT_EQ(untranslatedBefore + 1, MissesOf("Dialog only text"));
    EXPECT_EQ(emptyBefore + 1, MissesOf(""));
    // Takes the children and the grandchild along.
    DestroyWindow(dialog);
}

TEST(LocalizationFailures, ABrokenOrMissingDocumentLeavesTheTableEmpty)
{
    struct Case { unsigned resource; bool result; const char* what; std::string logged; };
    // A resource that does not exist is no error: Load returns true and stays silent. One that is
    // there but empty, broken or without languages returns false with one line in the log. Either
    // way the table stays empty and can still be asked.
    const Case cases[] = {
        {112, true, "no such resource", ""},
        {113, false, "empty resource", "Error: The languages resource 113 is empty.\n"},
        {114, false, "unparsable XML",
         "Error: The languages resource 114 does not read: Error reading end tag. (line 9, column 3).\n"},
        {115, false, "no Language element",
         "Error: The languages document of resource 115 has no Root, Languages and Language elements.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Localization table(c.resource);
        CLogWatch log;
        EXPECT_EQ(c.result, table.Load(""));
        EXPECT_EQ(c.logged, log.Lines());
        EXPECT_TRUE(table.m_Languages.empty());
        EXPECT_TRUE(table.m_TextBlocks.empty());
        EXPECT_TRUE(table.m_Documents.empty());
        EXPECT_FALSE(table.SelectLanguage("en"));
        EXPECT_FALSE(table.SelectTextBlock("Screensaver"));
        EXPECT_EQ("", table.GetLanguageTag());
        EXPECT_EQ(0u, table.GetCodepage());
        const std::string logBefore = g_Log.GetText();
        std::string out;
        EXPECT_FALSE(table.Translate("Open", out));
        EXPECT_EQ("Open", out);
        EXPECT_EQ(logBefore, g_Log.GetText()) << "nothing loaded: no message";
        EXPECT_EQ(L"translate me!", table.GetWideText("Open"));
    }
}

TEST(LocalizationFailures, AFileThatDoesNotParseFallsBackToTheResource)
{
    const std::string broken = std::string("Z:") + TEST_DATA_DIR + "/LocalizationBroken.xml";
    Localization withResource(111);
    CLogWatch log;
    // The failed file is logged, then resource 111 is loaded in its place and its languages are
    // used. With 112 below, which does not exist, the result is true as well, but the table stays
    // empty.
    EXPECT_TRUE(withResource.Load(broken));
    EXPECT_EQ("Error: The languages document \"" + broken +
                  "\" does not read: Error reading end tag. (line 9, column 3).\n",
              log.Lines());
    ASSERT_EQ(4u, withResource.m_Languages.size());
    EXPECT_EQ("ru", withResource.GetLanguageTag());

    Localization withoutResource(112);
    EXPECT_TRUE(withoutResource.Load(broken));
    EXPECT_TRUE(withoutResource.m_Languages.empty());
}

TEST(LocalizationLoad, ASecondDocumentAddsItsLanguagesAndBlocks)
{
    WriteTestFile("Second.xml", kSpecialDocument);
    Localization table(111);
    ASSERT_TRUE(table.Load(""));
    // A language other than the first, so that the reset by the second Load can be seen.
    ASSERT_TRUE(table.SelectLanguage("de"));
    ASSERT_TRUE(table.Load("Second.xml"));
    EXPECT_EQ(2u, table.m_Documents.size());
    // 4 + 4 languages and 2 + 1 blocks: the lists are joined with duplicates kept, so en now
    // stands at index 1 and at index 4.
    EXPECT_EQ(8u, table.m_Languages.size());
    EXPECT_EQ(3u, table.m_TextBlocks.size());
    // The first of the whole lists becomes current again.
    EXPECT_EQ("ru", table.GetLanguageTag());
    EXPECT_EQ(0, table.m_nCurrentTextBlock);
    ASSERT_TRUE(table.SelectTextBlock("Lines"));
    ASSERT_TRUE(table.SelectLanguage("en"));    // the first "en" wins
    EXPECT_EQ(1, table.m_nCurrentLanguage);
    std::string out;
    // The built-in en serves a block of the second document, because texts are matched by the
    // language tag.
    EXPECT_TRUE(table.Translate("Two\nlines", out));
    EXPECT_EQ("First\nsecond", out);
}

TEST_F(SpecialLocalization, CharacterReferencesBecomeRealCharacters)
{
    ASSERT_TRUE(m_bLoaded);
    // The document writes the line break and the quotes as references; keys and texts have to hold
    // the real characters.
    EXPECT_EQ("First\nsecond", TranslateIn("en", "Two\nlines"));
    EXPECT_EQ("\xCF\xE5\xF0\xE2\xE0\xFF\n\xE2\xF2\xEE\xF0\xE0\xFF", TranslateIn("ru", "Two\nlines"));
    EXPECT_EQ("Say \"hi\"", TranslateIn("en", "Say \"hi\""));
    EXPECT_EQ("\xD1\xEA\xE0\xE6\xE8 \"\xEF\xF0\xE8\xE2\xE5\xF2\"", TranslateIn("ru", "Say \"hi\""));
}

TEST_F(SpecialLocalization, AVarWithoutTheLanguageIsPassedOver)
{
    ASSERT_TRUE(m_bLoaded);
    EXPECT_EQ("Partly translated", TranslateIn("en", "Partly translated"));
    // The first Var of this tag has no ru text, so the search goes on to the second. xx is in
    // neither, which makes a miss.
    EXPECT_EQ("\xD7\xE0\xF1\xF2\xE8\xF7\xED\xEE", TranslateIn("ru", "Partly translated"));
    const size_t before = MissesOf("Partly translated");
    EXPECT_EQ("Partly translated", TranslateIn("xx", "Partly translated"));
    EXPECT_EQ(before + 1, MissesOf("Partly translated"));
    EXPECT_EQ(L"translate me!", m_Table.GetWideText("Partly translated"));
}

TEST_F(SpecialLocalization, AMissingOrNonNumericCodePageIsTheSystemOne)
{
    ASSERT_TRUE(m_bLoaded);
    // 0 is expected both for xx, which names no code page, and for yy, whose Codepage is the word
    // none.
    const std::pair<const char*, unsigned> cases[] = {{"en", 1252}, {"ru", 1251}, {"xx", 0}, {"yy", 0}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(m_Table.SelectLanguage(c.first));
        EXPECT_EQ(c.second, m_Table.GetCodepage()) << c.first;
    }
    // Code page 0 converts through the system's code page.
    EXPECT_EQ("Plain text", TranslateIn("xx", "Plain"));
    EXPECT_EQ("Plain text", TranslateIn("yy", "Plain"));
}

TEST_F(SpecialLocalization, KeysAreConvertedFromTheSystemCodePageButWideLookupsAreNot)
{
    ASSERT_TRUE(m_bLoaded);
    ASSERT_TRUE(m_Table.SelectLanguage("ru"));
    // Wide lookups take UTF-8, where é is C3 A9; the single byte E9 finds nothing.
    EXPECT_EQ(L"\u041A\u0430\u0444\u0435", m_Table.GetWideText("Caf\xC3\xA9"));
    EXPECT_EQ(L"translate me!", m_Table.GetWideText("Caf\xE9"));
    // Translate reads the key in the system code page, and the check below counts on E9 being é
    // there.
    if (GetACP() != 1252)
        GTEST_SKIP() << "the system code page is " << GetACP() << ", not 1252";
    EXPECT_EQ("\xCA\xE0\xF4\xE5", TranslateIn("ru", "Caf\xE9"));
}

TEST(LocalizationLoad, LongKeysAndTextsAreNotCut)
{
    // The key with one more letter must miss, which it would not if keys were cut or compared by
    // their first 3000 characters. The Var with the empty tag would answer with its own text if a
    // long key were lost on the way.
    const std::string key(3000, 'k');
    const std::string text(9000, 't');
    WriteTestFile("Long.xml", "<Root><Languages><Language Tag=\"en\" Codepage=\"1252\" Name=\"E\"/>"
              "</Languages><TextBlock Tag=\"B\"><Var Tag=\"\"><String Lang=\"en\" Text=\"empty\"/>"
              "</Var><Var Tag=\"" + key + "\"><String Lang=\"en\" Text=\"" + text + "\"/></Var>"
              "</TextBlock></Root>");
    Localization table(112);
    ASSERT_TRUE(table.Load("Long.xml"));
    std::string out;
    EXPECT_TRUE(table.Translate(key, out));
    EXPECT_EQ(text, out);
    EXPECT_FALSE(table.Translate(key + "k", out));
    EXPECT_EQ(key + "k", out);
}
