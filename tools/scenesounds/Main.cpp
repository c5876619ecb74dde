// scenesounds: the steps of the scene-sound build that sox, fluidsynth and oggenc do not do
// (tools/scenesounds/make-sounds.sh runs them): seamless loops, the synthesised bray and creaks,
// levelling, and the checks that stand in for listening, with the loading steps the player will
// count.
//
//   scenesounds loop (--crossfade SECONDS | --wrap) --length SECONDS IN.wav OUT.wav
//   scenesounds chain --crossfade SECONDS IN.wav... OUT.wav
//   scenesounds level [--rms DB] --peak DB IN.wav OUT.wav
//   scenesounds bray --variant N [--rate HZ] OUT.wav
//   scenesounds creaks --seconds S --seed N [--rate HZ] OUT.wav
//   scenesounds midilength FILE.mid
//   scenesounds steps FILE.ogg...
//   scenesounds check --use loop|once|repeat|music [--channels N] [--rate HZ] [--lead S]
//                     [--shortest S] [--longest S] FILE.ogg

#include "Analysis.h"
#include "Loops.h"
#include "MidiFile.h"
#include "Sound.h"
#include "Synthesis.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace scenesounds;

namespace
{
// Ends the process with status 1 through std::exit and throws nothing, so callers need no return
// after it and the handler in main does not see it.
[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "scenesounds: %s\n", message.c_str());
    std::exit(1);
}

// Options of the form --name value (or a bare --name), then the file arguments.
struct Arguments
{
    std::map<std::string, std::string> options;
    std::vector<std::string> files;

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    double Number(const std::string& name, double fallback) const
    {
        const auto found = options.find(name);
        if (found == options.end())
            return fallback;
        char* end = nullptr;
        const double value = std::strtod(found->second.c_str(), &end);
        // strtod reads an empty text as 0, so that case, which is also what a bare flag stores, is
        // tested by itself. The test of *end refuses trailing text such as "3s", and isfinite
        // refuses "inf" and "nan", which strtod accepts.
        if (found->second.empty() || *end != '\0' || !std::isfinite(value))
            Fail("--" + name + " takes a number, not \"" + found->second + "\"");
        return value;
    }
};

// Reads the words after the command name, which is argv[1]. A name listed in flags stands alone;
// any other option takes the next word whatever it looks like, so a negative level such as -3
// works as a value. Options and files may be mixed, the files keep their order, and a repeated
// option keeps its last value.
Arguments Parse(int argc, char** argv, const std::vector<std::string>& flags)
{
    Arguments a;
    for (int i = 2; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (word.rfind("--", 0) != 0)
        {
            a.files.push_back(word);
            continue;
        }
        const std::string name = word.substr(2);
        bool flag = false;
        for (const std::string& f : flags)
            flag = flag || f == name;
        if (flag)
            a.options[name] = "";
        else if (i + 1 < argc)
            a.options[name] = argv[++i];
        else
            Fail("missing value after " + word);
    }
    return a;
}

// Ends the program when the file cannot be read, so the commands can use the result without a test
// of their own.
Sound Load(const std::string& path)
{
    Sound sound;
    std::string error;
    if (!ReadWave(path, sound, error))
        Fail(error);
    return sound;
}

void Save(const std::string& path, const Sound& sound)
{
    std::string error;
    if (!WriteWave(path, sound, error))
        Fail(error);
}

// Keeps the printed lines short; a path without a slash comes back whole.
std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int MakeLoop(const Arguments& a)
{
    // Equal answers from the two Has calls mean that both methods were given or neither, and
    // exactly one is needed.
    if (a.files.size() != 2 || !a.Has("length") || a.Has("wrap") == a.Has("crossfade"))
        Fail("usage: scenesounds loop (--crossfade SECONDS | --wrap) --length SECONDS IN OUT");
    const Sound source = Load(a.files[0]);
    // Seconds become frames at the source's own rate: 2.5 s at 44100 Hz is 110250 frames. Rounding
    // keeps a product that falls just below a whole number from losing a frame.
    const size_t length = static_cast<size_t>(std::llround(a.Number("length", 0) * source.rate));
    if (a.Has("wrap"))
        Save(a.files[1], WrapLoop(source, length));
    else
        Save(a.files[1], CrossfadeLoop(source, length, static_cast<size_t>(std::llround(a.Number("crossfade", 0) * source.rate))));
    return 0;
}

int MakeChain(const Arguments& a)
{
    // Two inputs and the output are the least that makes a chain.
    if (a.files.size() < 3 || !a.Has("crossfade"))
        Fail("usage: scenesounds chain --crossfade SECONDS IN... OUT");
    std::vector<Sound> pieces;
    // The last file is the output, so the loop stops one short of it.
    for (size_t i = 0; i + 1 < a.files.size(); ++i)
        pieces.push_back(Load(a.files[i]));
    // The first piece's rate serves for all of them, because Chain throws when a later piece has
    // another rate.
    const size_t fade = static_cast<size_t>(std::llround(a.Number("crossfade", 0) * pieces.front().rate));
    Save(a.files.back(), Chain(pieces, fade));
    return 0;
}

// Applies one gain to the whole sound, so the balance between channels and between loud and quiet
// passages stays the same.
int Level(const Arguments& a)
{
    if (a.files.size() != 2 || !a.Has("peak"))
        Fail("usage: scenesounds level [--rms DB] --peak DB IN OUT");
    Sound sound = Load(a.files[0]);
    const Levels levels = MeasureLevels(sound);
    // Levels starts at -200 dB, which counts as silence here; a gain worked out from it would be
    // absurdly large.
    if (levels.peakDb <= -200)
        Fail(a.files[0] + " is silent");
    // The loudness asked for, unless that would take the peak above its limit.
    double gainDb = a.Number("peak", 0) - levels.peakDb;
    // The smaller gain wins. With a peak limit of -1 dB and a measured peak of -7 dB, 6 dB are
    // allowed; if the loudness asked for is -20 dB and the sound has -17 dB, the gain becomes -3
    // dB, a factor of about 0.71. Without --rms the peak alone decides.
    if (a.Has("rms"))
        gainDb = std::min(gainDb, a.Number("rms", 0) - levels.rmsDb);
    const float gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    for (float& s : sound.samples)
        s *= gain;
    Save(a.files[1], sound);
    return 0;
}

// Prints one line per file with its name, decoded bytes and steps, then the sum. The first file
// that fails ends the run before the total is printed.
int Steps(const Arguments& a)
{
    unsigned total = 0;
    for (const std::string& path : a.files)
    {
        LoadingSteps steps;
        std::string error;
        if (!CountLoadingSteps(path, steps, error))
            Fail(error);
        std::printf("%s %llu %u\n", BaseName(path).c_str(), steps.bytes, steps.steps);
        total += steps.steps;
    }
    std::printf("total %u\n", total);
    return 0;
}

int Check(const Arguments& a)
{
    Use use;
    // ParseUse has to succeed before use is read; Fail does not return, so the code below has a
    // value to work with.
    if (a.files.size() != 1 || !ParseUse(a.options.count("use") ? a.options.at("use") : "", use))
        Fail("usage: scenesounds check --use loop|once|repeat|music [--channels N] [--rate HZ] [--lead S] "
             "[--shortest S] [--longest S] FILE");
    const std::string& path = a.files[0];
    Sound sound;
    std::string error;
    LoadingSteps steps;
    // The decoded sound feeds the measurements, while the step count is taken from the file
    // itself. Whichever call fails first supplies the message.
    if (!DecodeOgg(path, sound, error) || !CountLoadingSteps(path, steps, error))
        Fail(error);
    // Options left out keep the limits open: 0 accepts any channel count or rate, and the longest
    // length is 1e9 seconds. Only the lead-in falls back on the default in Limits.
    Limits limits;
    limits.channels = static_cast<int>(a.Number("channels", 0));
    limits.rate = static_cast<int>(a.Number("rate", 0));
    limits.maxLeadIn = a.Number("lead", limits.maxLeadIn);
    limits.shortest = a.Number("shortest", 0);
    limits.longest = a.Number("longest", 1e9);
    const Levels levels = MeasureLevels(sound);
    const Join join = MeasureJoin(sound);
    std::printf("%-22s %d ch %5d Hz %7.3f s %9llu bytes %3u steps  peak %6.1f dB  rms %6.1f dB", BaseName(path).c_str(),
                sound.channels, sound.rate, sound.Seconds(), steps.bytes, steps.steps, levels.peakDb, levels.rmsDb);
    // The join is measured for every use and handed to Problems, but its figures are printed for
    // Use::Loop alone; the other uses, music included, show how the sound starts and ends.
    if (use == Use::Loop)
        std::printf("  join: step x%.2f burst x%.2f level %.1f dB  quiet %.2f s\n", join.stepRatio, join.burstRatio,
                    join.levelStepDb, levels.longestQuiet);
    else
        std::printf("  lead %.3f s  head %.0f dB  tail %.0f dB  after %.2f s\n", levels.leadIn, levels.headDb,
                    levels.tailDb, levels.trailingQuiet);
    // Broken rules go to stderr, apart from the measurements on stdout, and a single one makes the
    // exit status 1, so a calling script can stop on it.
    const std::vector<std::string> problems = Problems(sound, use, limits, levels, join);
    for (const std::string& p : problems)
        std::fprintf(stderr, "scenesounds: %s: %s\n", BaseName(path).c_str(), p.c_str());
    return problems.empty() ? 0 : 1;
}
}

int main(int argc, char** argv)
{
    if (argc < 2)
        Fail("usage: scenesounds loop|chain|level|bray|creaks|midilength|steps|check ...");
    const std::string command = argv[1];
    // The loop functions and the synthesis throw on arguments they cannot use; the handler below
    // gives those the same message form and exit status as Fail.
    try
    {
        // The bare --wrap has to be named here, or Parse would swallow the next word as its value.
        if (command == "loop")
            return MakeLoop(Parse(argc, argv, {"wrap"}));
        if (command == "chain")
            return MakeChain(Parse(argc, argv, {}));
        if (command == "midilength")
        {
            const Arguments a = Parse(argc, argv, {});
            double seconds = 0;
            std::string error;
            if (a.files.size() != 1)
                Fail("usage: scenesounds midilength FILE.mid");
            if (!MidiSeconds(a.files[0], seconds, error))
                Fail(error);
            // The bare number is all that goes to stdout, so a script can take it as it is.
            std::printf("%.6f\n", seconds);
            return 0;
        }
        if (command == "level")
            return Level(Parse(argc, argv, {}));
        if (command == "bray")
        {
            const Arguments a = Parse(argc, argv, {});
            if (a.files.size() != 1 || !a.Has("variant"))
                Fail("usage: scenesounds bray --variant N [--rate HZ] OUT");
            // Bray knows the variants 1 and 2 and throws for others, which ends in the handler
            // below.
            Save(a.files[0], Bray(static_cast<int>(a.Number("variant", 0)), static_cast<int>(a.Number("rate", 44100))));
            return 0;
        }
        if (command == "creaks")
        {
            const Arguments a = Parse(argc, argv, {});
            if (a.files.size() != 1 || !a.Has("seconds"))
                Fail("usage: scenesounds creaks --seconds S --seed N [--rate HZ] OUT");
            // The random numbers come from the seed alone, so repeating a command with the same
            // options gives the same creaks; without --seed it is 1.
            Save(a.files[0], Creaks(a.Number("seconds", 0), static_cast<uint32_t>(a.Number("seed", 1)),
                                    static_cast<int>(a.Number("rate", 44100))));
            return 0;
        }
        if (command == "steps")
            return Steps(Parse(argc, argv, {}));
        if (command == "check")
            return Check(Parse(argc, argv, {}));
    }
    catch (const std::exception& e)
    {
        Fail(e.what());
    }
    // Reached only when no command matched, since each branch above returns or ends the program.
    Fail("unknown command " + command);
}
