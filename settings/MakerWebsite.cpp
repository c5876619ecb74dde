/*
 * Picks a web address by language tag, falling back to the default page, and appends the same
 * query to it.
 */
#include "MakerWebsite.h"

namespace
{
struct LanguagePage
{
    const char* tag;
    const char* address;
};

const char* const DEFAULT_PAGE = "https://www.quarrydyne.com/";
const LanguagePage LANGUAGE_PAGES[] = {
    {"de", "https://www.quarrydyne.com/de/"},
    {"fr", "https://www.quarrydyne.com/fr/"},
    {"ru", "https://www.quarrydyne.com/ru/"},
};

const char* const SOURCE_MARKS = "?source=veskarond&url=settings_more";
}

std::string GetMakerWebPage(const std::string& languageTag)
{
    const char* address = DEFAULT_PAGE;
    for (const LanguagePage& page : LANGUAGE_PAGES)
    {
        // The comparison is exact, so "DE" or "de-DE" keeps the default page.
        if (languageTag == page.tag)
            address = page.address;
    }
    return std::string(address) + SOURCE_MARKS;
}
