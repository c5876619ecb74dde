// The maker's web page that the settings dialog's "Visit..." opens, one address per
// language with the same source marks appended.
#pragma once

#include <string>

// The page for a language tag ("de", "fr", "ru"; every other tag gets the default page),
// followed by "?source=veskarond&url=settings_more".
std::string GetMakerWebPage(const std::string& languageTag);
