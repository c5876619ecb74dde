#include "ScreenSaverArgs.h"

#include <cctype>

namespace
{
const char* SkipProgramName(const char* text)
{
    if (*text == '"')
    {
        ++text;
        while (*text && *text != '"')
            ++text;
        return *text ? text + 1 : text;
    }
    while (*text && *text != ' ')
        ++text;
    return *text ? text + 1 : text;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The first run of digits from text on; 0 without one. A number past 32 bits names no
// window either way, so it stays at the largest value instead of wrapping to another.
uint32_t ParseWindowNumber(const char* text)
{
    while (*text && !IsDigit(*text))
        ++text;
    uint64_t value = 0;
    for (; IsDigit(*text); ++text)
    {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}
}

ScreenSaverArgs ParseScreenSaverArgs(const char* commandLine)
{
    const ScreenSaverArgs settings = {ScreenSaverMode::Settings, 0};
    if (!commandLine)
        return settings;
    const char* text = SkipProgramName(commandLine);
    while (*text && *text != '/' && *text != '-')
        ++text;
    if (!*text)
        return settings;
    const char* letter = text + 1;
    switch (std::tolower(static_cast<unsigned char>(*letter)))
    {
    case 'c':
        return {ScreenSaverMode::Settings, ParseWindowNumber(letter + 1)};
    case 'p':
        return {ScreenSaverMode::Preview, ParseWindowNumber(letter + 1)};
    case 'a':
        return {ScreenSaverMode::ChangePassword, ParseWindowNumber(letter + 1)};
    case 't':
        return {ScreenSaverMode::Ignore, 0};
    default:
        // "s" is what Windows sends for the run; the end of the text counts too.
        return {ScreenSaverMode::Run, 0};
    }
}
