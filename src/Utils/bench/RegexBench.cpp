// Costs of the regular expressions over outside text on this machine under Wine: compiling each
// shipped pattern and name template, and matching it against the names of a scene the size of
// the harbour (345 names); with "--backtracking", also how long a name-list line that would
// backtrack without end takes to give up. Prints the median microseconds of five runs.
#include <Engine/Utils/RegexMatch.h>

#include "BenchClock.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const int RUNS = 5;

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
    if (argc > 1 && std::strcmp(argv[1], "--backtracking") == 0)
    {
        const RegexMatch::CPattern pattern("(a+)+", false, "bench");
        const std::string nearly = std::string(60, 'a') + "01";
        std::printf("(a+)+ against 60 a and 01, to give up  %10.2f us\n",
                    MedianMicroseconds([&] { RegexMatch::MatchWhole(pattern, nearly); }));
    }
    return 0;
}
