// scenepack: looks into, checks and assembles scene packs (*.sss) on the build machine.
// Content generators write their pieces with the pack writer library; this tool checks
// the results, shows what a pack holds, compiles hand-written text packs, merges pieces
// and embeds image files.
#include <Engine/Scene/ScenePackFormat.h>
#include <Engine/Scene/ScenePackWriter.h>

#include <google/protobuf/text_format.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// The summaries line up by hand, and main prints this text whenever a command returns 2, so a new
// command needs a line here as well as an entry in COMMANDS.
const char USAGE[] =
    "usage: scenepack check PACK...           parse and check each pack as the engine does\n"
    "       scenepack info PACK               what the pack holds, counted\n"
    "       scenepack dump PACK [--full]      the pack as protocol-buffer text (long bytes cut\n"
    "                                         unless --full)\n"
    "       scenepack compile TEXT OUT        a pack from protocol-buffer text\n"
    "       scenepack merge OUT PACK...       the packs' elements one after another into OUT\n"
    "       scenepack embed PACK NAME=FILE... adds image files as texture images named NAME\n";

// Problems go to stderr, each prefixed with the path it concerns, so stdout holds only what a
// command was asked for and can be piped.
void PrintProblems(const std::string& what, const std::vector<std::string>& problems)
{
    for (const std::string& problem : problems)
        std::fprintf(stderr, "%s: %s\n", what.c_str(), problem.c_str());
}

// Prints the problems itself on failure, so a caller only has to turn false into exit status 1.
bool Read(const std::string& path, ScenePack::Scene& scene)
{
    std::vector<std::string> problems;
    if (ScenePack::ReadSceneFile(path, scene, &problems))
        return true;
    PrintProblems(path, problems);
    return false;
}

// Same contract as Read: false means the problems are already printed under the output path.
bool Write(const ScenePackWriter::Pack& pack, const std::string& path)
{
    std::vector<std::string> problems;
    if (pack.Write(path, &problems))
        return true;
    PrintProblems(path, problems);
    return false;
}

// Carries on after a bad pack so that one run reports them all; a single failure is enough to make
// the exit status 1.
int Check(int argc, char** argv)
{
    if (argc < 1)
        return 2;
    int result = 0;
    for (int i = 0; i < argc; ++i)
    {
        ScenePack::Scene scene;
        if (Read(argv[i], scene))
            std::printf("%s: ok\n", argv[i]);
        else
            result = 1;
    }
    return result;
}

int Info(int argc, char** argv)
{
    if (argc != 1)
        return 2;
    ScenePack::Scene scene;
    if (!Read(argv[0], scene))
        return 1;

    size_t imageBytes = 0;
    for (const ScenePack::TextureImage& image : scene.textureimage())
        imageBytes += image.data().size();
    // Meshes, vertices and triangles are taken from each object's first mesh frame only: an object
    // with 10 frames of 2 meshes adds 2 meshes, not 20.
    size_t meshes = 0, vertices = 0, triangles = 0, animated = 0, matrixFrames = 0;
    for (const ScenePack::GeomObject& object : scene.geomobject())
    {
        // Added before the skip below, so objects without any mesh frame still count their matrix
        // frames.
        matrixFrames += object.object().matrixframe_size();
        if (object.meshframe_size() > 1)
            ++animated;
        if (object.meshframe_size() == 0)
            continue;
        for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh())
        {
            ++meshes;
            vertices += mesh.numvertices();
            // Three indices make a triangle, so 36 indices count as 12; integer division drops a
            // remainder.
            triangles += mesh.numindices() / 3;
        }
    }
    std::printf("texture images: %d (%zu bytes)\n", scene.textureimage_size(), imageBytes);
    std::printf("materials: %d\n", scene.material_size());
    std::printf("geometry objects: %d (%zu meshes, %zu vertices, %zu triangles, %zu vertex-animated, "
                "%zu matrix frames)\n",
                scene.geomobject_size(), meshes, vertices, triangles, animated, matrixFrames);
    std::printf("lights: %d\n", scene.light_size());
    std::printf("cameras: %d\n", scene.camera_size());
    if (scene.has_environment() && scene.environment().has_ambient())
    {
        const ScenePack::Color& ambient = scene.environment().ambient();
        std::printf("environment ambient: %g %g %g %g (%d excluded)\n", ambient.r(), ambient.g(), ambient.b(),
                    ambient.a(), scene.environment().ambientexcludedobject_size());
    }
    return 0;
}

// A second argument other than --full is a usage error rather than being ignored.
int Dump(int argc, char** argv)
{
    if (argc < 1 || argc > 2 || (argc == 2 && std::strcmp(argv[1], "--full") != 0))
        return 2;
    ScenePack::Scene scene;
    if (!Read(argv[0], scene))
        return 1;
    google::protobuf::TextFormat::Printer printer;
    // Keeps embedded image data from flooding the output. Text cut this way can't be compiled back
    // into the same pack; that takes --full.
    if (argc == 1)
        printer.SetTruncateStringFieldLongerThan(64);
    std::string text;
    if (!printer.PrintToString(scene, &text))
        return 1;
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// Parses straight into the message the pack owns, then writes it like any other pack.
int Compile(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::ifstream file(argv[0], std::ios::binary);
    if (!file)
    {
        std::fprintf(stderr, "%s: cannot open\n", argv[0]);
        return 1;
    }
    // The extra parentheses round the first argument keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ScenePackWriter::Pack pack;
    // Parsing reports its errors with line and column on stderr.
    if (!google::protobuf::TextFormat::ParseFromString(text, &pack.Message()))
        return 1;
    return Write(pack, argv[1]) ? 0 : 1;
}

// OUT comes first here, while compile takes it last. It is written only after every piece has been
// read, so an unreadable piece leaves OUT as it was.
int Merge(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    ScenePackWriter::Pack pack;
    for (int i = 1; i < argc; ++i)
    {
        ScenePack::Scene scene;
        if (!Read(argv[i], scene))
            return 1;
        pack.Merge(scene);
    }
    return Write(pack, argv[0]) ? 0 : 1;
}

// Reads the pack into the writer's own message, adds the images and writes back to the same path.
// Every failure before the last line returns without writing, so a bad argument or image leaves
// the pack on disk unchanged, even if earlier images were added in memory.
int Embed(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    ScenePackWriter::Pack pack;
    if (!Read(argv[0], pack.Message()))
        return 1;
    for (int i = 1; i < argc; ++i)
    {
        // The first '=' splits the argument, so a file name may contain one but NAME can't:
        // "a=b=c.png" means name "a" and file "b=c.png".
        const char* pEquals = std::strchr(argv[i], '=');
        // Refuses a missing '=', an empty name and an empty file name, in that order.
        if (!pEquals || pEquals == argv[i] || !pEquals[1])
        {
            std::fprintf(stderr, "%s: not NAME=FILE\n", argv[i]);
            return 2;
        }
        std::string error;
        if (!pack.AddTextureImageFile(std::string(argv[i], static_cast<size_t>(pEquals - argv[i])), pEquals + 1, &error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return Write(pack, argv[0]) ? 0 : 1;
}
}

int main(int argc, char** argv)
{
    struct TCommand
    {
        const char* name;
        int (*run)(int argc, char** argv);
    };
    // Every command returns 0 for success, 1 for a failure it has reported and 2 for wrong
    // arguments.
    static const TCommand COMMANDS[] = {
        {"check", Check}, {"info", Info}, {"dump", Dump}, {"compile", Compile}, {"merge", Merge}, {"embed", Embed},
    };
    if (argc >= 2)
        for (const TCommand& command : COMMANDS)
            if (std::strcmp(argv[1], command.name) == 0)
            {
                // Drops the program and command names: for "scenepack info a.sss" Info gets argc 1
                // and the path as argv[0].
                const int result = command.run(argc - 2, argv + 2);
                if (result == 2)
                    std::fputs(USAGE, stderr);
                return result;
            }
    std::fputs(USAGE, stderr);
    return 2;
}
