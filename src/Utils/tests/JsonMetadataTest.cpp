// Pack metadata texts: JSON without comments, nested at most 64 containers deep; what is
// refused leaves the value as it was and says why.
#include <Engine/Utils/JsonMetadata.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Arrays(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

// Objects and arrays in turn, an object outermost, a number innermost.
std::string Mixed(int depth)
{
    std::string open, close;
    for (int level = 0; level < depth; ++level)
    {
        open += level % 2 == 0 ? "{\"k\": " : "[";
        close.insert(0, level % 2 == 0 ? "}" : "]");
    }
    return open + "1" + close;
}
}

TEST(JsonMetadata, DepthAndSyntaxDecide)
{
    const struct
    {
        const char* what;
        std::string text;
        bool parsed;
        const char* reason; // the start of the reason of a refusal
    } cases[] = {
        {"object", R"({"kind": "wall", "size": [1, 2]})", true, ""},
        {"64 arrays", Arrays(64), true, ""},
        {"64 levels of objects and arrays", Mixed(64), true, ""},
        {"65 levels of objects and arrays", Mixed(65), false, "nested deeper than 64 levels"},
        {"65 arrays", Arrays(65), false, "nested deeper than 64 levels"},
        {"20000 arrays", Arrays(20000), false, "nested deeper than 64 levels"},
        // Brackets inside a text are no nesting.
        {"brackets in a string", "[\"" + std::string(100, '[') + "\"]", true, ""},
        {"deep and broken", std::string(100, '['), false, "nested deeper than 64 levels"},
        {"shallow and broken", "[[1, ", false, "[json.exception.parse_error"},
        {"comment", R"({"a": 1 /* one */})", false, "[json.exception.parse_error"},
        {"empty", "", false, "[json.exception.parse_error"},
    };
    for (const auto& row : cases)
    {
        nlohmann::json value = "before";
        std::string reason;
        EXPECT_EQ(row.parsed, JsonMetadata::Parse(row.text, value, reason)) << row.what;
        if (row.parsed)
        {
            EXPECT_EQ(nlohmann::json::parse(row.text), value) << row.what;
            EXPECT_EQ("", reason) << row.what;
        }
        else
        {
            EXPECT_EQ("before", value) << row.what;
            EXPECT_EQ(0u, reason.find(row.reason)) << row.what << ": " << reason;
        }
    }
}
