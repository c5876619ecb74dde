// The JSON metadata texts of packs (materials, objects): outside data, read once at load and
// checked by the pack writer with the same rule. A text nested deeper than MAX_DEPTH is refused
// like one that is not JSON: whatever walks a value later (a dump into a log line or a panel, a
// copy) recurses once per level. Header only: the pack writer is also built for the host.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace JsonMetadata
{
// Arrays and objects inside one another, the outermost counting as one.
constexpr int MAX_DEPTH = 64;

// The parsed value (JSON without comments), or false with the reason: the parser's message, or
// "nested deeper than 64 levels". The value is left alone when the text is refused.
inline bool Parse(const std::string& text, nlohmann::json& value, std::string& reason)
{
    using Json = nlohmann::json;
    // The parser keeps its own nesting on the heap; the callback stops keeping anything once a
    // container opens at the bound (the depth it is told counts the containers around it).
    bool tooDeep = false;
    const std::string tooDeepReason = "nested deeper than " + std::to_string(MAX_DEPTH) + " levels";
    const Json::parser_callback_t bound = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= MAX_DEPTH)
            tooDeep = true;
        return !tooDeep;
    };
    try
    {
        Json parsed = Json::parse(text, bound, true, false);
        if (tooDeep)
        {
            reason = tooDeepReason;
            return false;
        }
        value = std::move(parsed);
        return true;
    }
    catch (const Json::exception& error)
    {
        // A text broken below the bound is refused for its depth.
        reason = tooDeep ? tooDeepReason : error.what();
        return false;
    }
}
}
