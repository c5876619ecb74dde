// A translated printf format filled with its arguments, for the dialogs' labels and items.
// The languages document keeps the conversions of every translation those of its English
// key (a check of the build looks at each one).
#pragma once

#include <Engine/Utils/Localization.h>

#include <cstdio>
#include <string>

template <class... Args>
std::string FormatTranslated(const char* format, Args... args)
{
    const std::string translated = Translate(format);
    char text[1024];
    // A longer text is cut at the buffer's end.
    if (std::snprintf(text, sizeof(text), translated.c_str(), args...) < 0)
        return std::string();
    return text;
}
