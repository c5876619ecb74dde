// scenegen: builds the harbour town's scene data from its own generators and the source assets
// that the manifest names (fetched by scripts/build-content.sh), and writes what the programs
// carry: the cube maps, the water's normal map, the credits and a summary of the scenes.
//
//   scenegen --manifest Sources.tsv --sources DIR --out DIR [--preview DIR [--cameras PATTERN]]

#include "Cameras.h"
#include "Dds.h"
#include "Layout.h"
#include "Palette.h"
#include "Preview.h"
#include "SceneModel.h"
#include "Ships.h"
#include "Sky.h"
#include "Sources.h"
#include "Town.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace scenegen;

namespace
{
struct Options
{
    std::string manifest, sources, out, preview, cameras;
};

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "scenegen: %s\n", message.c_str());
    std::exit(1);
}

Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            Fail("missing value after " + a);
        const std::string v = argv[++i];
        if (a == "--manifest")
            o.manifest = v;
        else if (a == "--sources")
            o.sources = v;
        else if (a == "--out")
            o.out = v;
        else if (a == "--preview")
            o.preview = v;
        else if (a == "--cameras")
            o.cameras = v;
        else
            Fail("unknown option " + a);
    }
    if (o.manifest.empty() || o.sources.empty() || o.out.empty())
        Fail("usage: scenegen --manifest FILE --sources DIR --out DIR [--preview DIR [--cameras TEXT]]");
    return o;
}

void WriteSummary(const std::string& path, const Scene& scene)
{
    std::ofstream out(path);
    out << "# metre " << METRE << "\n";
    out << "# " << scene.name << ": " << scene.textures.size() << " images, " << scene.materials.size() << " materials, "
        << scene.objects.size() << " objects, " << scene.TriangleCount() << " triangles\n";
    for (const Object& o : scene.objects)
    {
        const char* kind = o.kind == ObjectKind::Camera ? "camera" : o.kind == ObjectKind::Light ? "light" : "geometry";
        size_t meshes = 0, triangles = 0;
        if (!o.meshFrames.empty())
            for (const Mesh& m : o.meshFrames.front().meshes)
            {
                ++meshes;
                triangles += m.TriangleCount();
            }
        const Vec3 p = scene.WorldMatrix(o).Row(3);
        out << o.name << '\t' << kind << '\t' << o.parent << '\t' << meshes << '\t' << o.meshFrames.size() << '\t'
            << triangles << '\t' << o.matrixFrames.size() << '\t' << o.animTimeStart << '\t' << o.animTimeEnd << '\t'
            << p.x << '\t' << p.y << '\t' << p.z << '\n';
    }
}
}

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    const auto start = std::chrono::steady_clock::now();
    try
    {
        Sources sources;
        std::string error;
        if (!sources.LoadManifest(options.manifest, error))
            Fail(error);
        sources.SetFolder(options.sources);

        Scene town;
        town.name = "veskarond";
        AddTownMaterials(town, sources);
        BuildLand(town);
        BuildTown(town);
        BuildSea(town);
        BuildFleet(town);
        BuildMarkers(town);
        BuildGull(town);
        AddSunAndGlow(town);
        BuildCameras(town);

        const Sky sky(sources);
        const Scene skyboxes[3] = {sky.SkyboxScene(512), sky.SkyboxScene(1024), sky.SkyboxScene(2048)};

        const std::string out = options.out;
        if (!WriteFile(out + "/Environment.dds", sky.EnvironmentCube(256, 0)) ||
            !WriteFile(out + "/Specular.dds", sky.EnvironmentCube(128, 2)) || !WriteFile(out + "/Bump.dds", WaterBumpDds()))
            Fail("cannot write the DDS files into " + out);
        {
            std::ofstream credits(out + "/Credits.txt");
            credits << sources.Credits();
        }
        WriteSummary(out + "/veskarond.summary", town);
        for (const Scene& s : skyboxes)
            WriteSummary(out + "/" + s.name + ".summary", s);

        if (!options.preview.empty())
            for (const Object& camera : town.objects)
            {
                if (camera.kind != ObjectKind::Camera || camera.name.find(options.cameras) == std::string::npos)
                    continue;
                PreviewStats stats;
                const int middle = camera.animTimeEnd / 2;
                const Image picture = RenderPreview(town, sky, camera, middle, 640, 480, &stats);
                WritePng(options.preview + "/" + camera.name + ".png", picture);
                std::printf("%-32s %7zu of %7zu triangles in view\n", camera.name.c_str(), stats.trianglesDrawn,
                            stats.trianglesTotal);
            }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "scenegen: %zu objects, %zu triangles, %zu images in %.1f s\n", town.objects.size(),
                     town.TriangleCount(), town.textures.size(), seconds);
    }
    catch (const std::exception& e)
    {
        Fail(e.what());
    }
    return 0;
}
