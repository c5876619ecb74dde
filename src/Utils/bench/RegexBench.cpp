// Costs of the regular expressions over outside text on this machine under Wine: compiling each
// shipped pattern and name template, and matching it against the names of a scene the size of
// the harbour (345 names); with "--backtracking", also how long a name-list line that would
// backtrack without end takes to give up; with "--harbour NAMES LIST...", name lists against the
// harbour's own names (one a line in NAMES): lines with counted repeats, alone and twenty in one
// list, and the shipped lists. Prints the median microseconds of five runs.
#include <Engine/Utils/RegexMatch.h>

#include "BenchClock.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
const int RUNS = 5;
// A list that takes longer than this is timed once, and one that would take much longer is
// stopped there and its whole time projected from the names it got through.
const double SLOW_LIST_SECONDS = 1.0;
const double LIST_CAP_SECONDS = 20.0;

template <typename F> double MedianMicroseconds(const F& step)
{
    std::vector<double> times;
    for (int run = 0; run < RUNS; ++run)
    {
        const double start = BenchSeconds();
        step();
        times.push_back((BenchSeconds() - start) * 1.0e6);
    }
    return Median(times);
}

// Names shaped like the harbour's: objects, dummies, cameras, units, numbered.
std::vector<std::string> SceneNames()
{
    const char* const stems[] = {"Wall_brick", "Roof_slate", "Socle", "Buildings_stucco", "Main_Island",
                                 "Dummy_UnitWalk01_", "Dummy_Stand_0", "Camera", "Unit_female", "Tower_flag",
                                 "bb_Fire", "Ship", "Boat_mask", "Seagull", "Bridge_volume"};
    std::vector<std::string> names;
    for (int i = 0; names.size() < 345; ++i)
    {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", i / 15 + 1);
        names.push_back(std::string(stems[i % 15]) + number + (i % 7 == 0 ? "_Dummy01" : ""));
    }
    return names;
}

// The lines of a text file, split at CR and LF as the name lists are, empty ones left out.
std::vector<std::string> Lines(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line, '\n'))
    {
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

struct TListTime
{
    double microseconds = 0;
    bool projected = false;
    size_t matched = 0;
};

// A name list as the water reads one: each line a pattern of its own, tried on every name.
TListTime ListOnce(const std::vector<std::string>& lines, const std::vector<std::string>& names)
{
    TListTime time;
    const double start = BenchSeconds();
    size_t tried = 0;
    for (const std::string& line : lines)
    {
        const RegexMatch::CPattern pattern(line, false, "bench");
        for (const std::string& name : names)
        {
            time.matched += RegexMatch::MatchWhole(pattern, name) ? 1 : 0;
            ++tried;
            if (BenchSeconds() - start > LIST_CAP_SECONDS)
            {
                const double pairs = double(lines.size() * names.size());
                time.microseconds = (BenchSeconds() - start) * 1.0e6 * pairs / double(tried);
                time.projected = true;
                return time;
            }
        }
    }
    time.microseconds = (BenchSeconds() - start) * 1.0e6;
    return time;
}

TListTime ListTime(const std::vector<std::string>& lines, const std::vector<std::string>& names)
{
    const TListTime first = ListOnce(lines, names);
    if (first.projected || first.microseconds > SLOW_LIST_SECONDS * 1.0e6)
        return first;
    TListTime time = first;
    time.microseconds = MedianMicroseconds([&] { ListOnce(lines, names); });
    return time;
}

void PrintList(const char* what, const TListTime& time)
{
    std::printf("%-46s %14.2f us%s (%zu matched)\n", what, time.microseconds,
                time.projected ? ", projected from the first 20 s" : "", time.matched);
}

void Harbour(const char* namesPath, const std::vector<const char*>& listPaths)
{
    const std::vector<std::string> names = Lines(namesPath);
    std::printf("harbour names                                  %14zu\n", names.size());
    const char* const counted[] = {".*{1000}x01", "[^x]*{1000}", "[^x]*{300}"};
    for (const char* line : counted)
    {
        char what[64];
        std::snprintf(what, sizeof what, "list line \"%s\"", line);
        PrintList(what, ListTime({line}, names));
    }
    // Twenty such lines, each its own text (a pattern that gave up is logged once per text),
    // with counts about 300 and about 1000.
    std::vector<std::string> twenty;
    for (int i = 0; i < 20; ++i)
    {
        char line[32];
        const int count = (i % 2 == 0 ? 300 : 1000) - i;
        std::snprintf(line, sizeof line, i % 3 == 0 ? ".*{%d}x01" : i % 3 == 1 ? "[^x]*{%d}" : "[^x]*{%d}x", count);
        twenty.push_back(line);
    }
    PrintList("a list of twenty such lines", ListTime(twenty, names));
    std::vector<std::string> shipped;
    for (const char* path : listPaths)
        for (const std::string& line : Lines(path))
            shipped.push_back(line);
    char what[64];
    std::snprintf(what, sizeof what, "the shipped lists (%zu lines)", shipped.size());
    PrintList(what, ListTime(shipped, names));
}
}

int main(int argc, char** argv)
{
    const char* const patterns[] = {"Unit.*mat01", "Ship[0-9]{2}", "(Ship|Boat)_mask\\d\\d", "Tower_flag.*",
                                    "bb_Fire.*", ".*", "Camera(\\d+)_(\\d+)(c(\\d+))?.*", "(.+)(_Dummy01|_Bip01)",
                                    ".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "Main_Island01", "Basic.*"};
    const std::vector<std::string> names = SceneNames();
    double compile = 0, match = 0;
    size_t matched = 0;
    for (const char* text : patterns)
    {
        compile += MedianMicroseconds([&] { RegexMatch::CPattern pattern(text, false, "bench"); });
        const RegexMatch::CPattern pattern(text, false, "bench");
        match += MedianMicroseconds([&] {
            matched = 0;
            for (const std::string& name : names)
                matched += RegexMatch::MatchWhole(pattern, name) ? 1 : 0;
        });
    }
    const size_t count = sizeof patterns / sizeof patterns[0];
    std::printf("compile one shipped pattern            %10.2f us\n", compile / double(count));
    std::printf("match one pattern against 345 names    %10.2f us\n", match / double(count));
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--backtracking") == 0)
        {
            // A pattern that gave up is not tried again: each run has one of its own.
            std::vector<RegexMatch::CPattern> runs;
            for (int run = 0; run < RUNS; ++run)
                runs.emplace_back("(a+)+", false, "bench");
            const std::string nearly = std::string(60, 'a') + "01";
            size_t run = 0;
            std::printf("(a+)+ against 60 a and 01, to give up  %10.2f us\n",
                        MedianMicroseconds([&] { RegexMatch::MatchWhole(runs[run++], nearly); }));
        }
        else if (std::strcmp(argv[i], "--harbour") == 0 && i + 1 < argc)
        {
            Harbour(argv[i + 1], std::vector<const char*>(argv + i + 2, argv + argc));
            break;
        }
    }
    return 0;
}
