// scenegen: builds the harbour town's scene data from its own generators and the source assets
// that the manifest names (fetched by scripts/build-content.sh), and writes what the programs
// carry: the scene packs, the cube maps, the water's normal map and the credits.
//
//   scenegen --manifest Sources.tsv --sources DIR --out DIR [--jobs N] [--preview DIR [--cameras PATTERN]]
//            [--unit-preview DIR] [--units-only 1] [--list-members FILE]
//
// --units-only builds only the unit scene; --list-members lets the generators read members the
// manifest does not list and writes every member they read, to keep the manifest complete.

#include "CameraCheck.h"
#include "Cameras.h"
#include "Dds.h"
#include "Layout.h"
#include "LightMaps.h"
#include "PackWriter.h"
#include "Palette.h"
#include "Preview.h"
#include "SceneModel.h"
#include "Ships.h"
#include "Sky.h"
#include "SpecularCube.h"
#include "Sources.h"
#include "Town.h"
#include "UnitPreview.h"
#include "Units.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace scenegen;

namespace
{
struct Options
{
    std::string manifest, sources, out, preview, cameras, unitPreview, listMembers;
    bool unitsOnly = false;
    int jobs = 4;   // threads of the light-map baker and the texture encoder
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
        else if (a == "--unit-preview")
            o.unitPreview = v;
        else if (a == "--units-only")
            o.unitsOnly = v != "0";
        else if (a == "--list-members")
            o.listMembers = v;
        else if (a == "--jobs")
            o.jobs = std::max(1, std::atoi(v.c_str()));
        else
            Fail("unknown option " + a);
    }
    if (o.manifest.empty() || o.sources.empty() || o.out.empty())
        Fail("usage: scenegen --manifest FILE --sources DIR --out DIR [--jobs N] [--preview DIR [--cameras TEXT]]");
    return o;
}

void WritePack(const Scene& scene, const std::string& path, int jobs)
{
    std::vector<std::string> problems;
    if (WriteScenePack(scene, path, &problems, jobs))
        return;
    for (const std::string& problem : problems)
        std::fprintf(stderr, "scenegen: %s: %s\n", path.c_str(), problem.c_str());
    Fail("the pack writer refused " + path);
}

// Every camera along its whole path keeps the town in view; the build stops at one that does not.
void CheckCameraPaths(const Scene& town, int jobs)
{
    const auto start = std::chrono::steady_clock::now();
    const CameraCheckLimits limits;
    const std::vector<CameraFault> faults = CheckCameras(town, limits, jobs);
    for (const CameraFault& fault : faults)
        std::fprintf(stderr, "scenegen: %s\n", fault.Text().c_str());
    if (!faults.empty())
    {
        char rule[160];
        std::snprintf(rule, sizeof rule,
                      "%zu camera faults: a camera keeps %.1f m from what it sees and no surface covers more than "
                      "%.0f %% of its picture",
                      faults.size(), limits.nearest / METRE, limits.cover * 100);
        Fail(rule);
    }
    std::fprintf(stderr, "scenegen: cameras checked along their paths every %.1f s in %.1f s\n", limits.step,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Pictures of every figure walking, standing and talking, a sheet for each, and one of all.
void WriteUnitPreviews(const Scene& units, const Sky& sky, const std::string& folder)
{
    std::vector<FigureShot> all;
    for (const Object& o : units.objects)
    {
        const std::string& n = o.name;
        if (n.size() < 9 || n.compare(n.size() - 8, 8, "_Dummy01") != 0 || n.find("master") != std::string::npos)
            continue;
        const bool horse = n.find("_horse_") != std::string::npos;
        std::vector<FigureShot> shots;
        const float distance = horse ? 55.0f : 28.0f;
        for (const int frame : horse ? std::vector<int>{0, 10, 20, 30, 60} : std::vector<int>{0, 9, 18, 60, 240})
            shots.push_back({n, UnitFrameTime(frame), distance, horse ? 1.2f : 0.5f});
        all.push_back(shots.front());
        shots.push_back({n, UnitFrameTime(60), distance, horse ? -1.6f : 2.6f});   // from behind
        WritePng(folder + "/" + n.substr(0, n.size() - 8) + ".png", FigureSheet(units, sky, shots, 240, 320, 6));
    }
    WritePng(folder + "/units-all.png", FigureSheet(units, sky, all, 240, 320, 7));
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
        sources.AllowUnlisted(!options.listMembers.empty());
        const std::string out = options.out;

        UnitsReport unitsReport;
        const Scene units = BuildUnits(sources, &unitsReport);
        WritePack(units, out + "/Units.sss", options.jobs);
        {
            std::ofstream report(out + "/Units.txt");
            report << unitsReport.Text();
        }
        if (!options.unitPreview.empty())
            WriteUnitPreviews(units, Sky(sources), options.unitPreview);
        if (!options.listMembers.empty() && options.unitsOnly)
        {
            std::ofstream list(options.listMembers);
            for (const std::string& member : sources.MembersRead())
                list << member << "\n";
        }
        if (options.unitsOnly)
            return 0;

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
        CheckCameraPaths(town, options.jobs);

        const Sky sky(sources);
        LightMapStats bake;
        BakeLightMaps(town, [&sky](const Vec3& d) {
            float c[4];
            sky.Sample(d, c);
            return Vec3(c[0], c[1], c[2]);
        }, options.jobs, &bake);
        std::fprintf(stderr,
                     "scenegen: light maps: %zu pages, %zu charts, %zu texels (%zu inside), %zu rays in %.1f s; "
                     "%zu hidden triangles left out\n",
                     bake.pages, bake.charts, bake.texels, bake.inside, bake.rays, bake.seconds, bake.hiddenTriangles);
        const Scene skyboxes[3] = {sky.SkyboxScene(512), sky.SkyboxScene(1024), sky.SkyboxScene(2048)};

        if (!WriteFile(out + "/Environment.dds", sky.EnvironmentCube(256, 0)) ||
            !WriteFile(out + "/Specular.dds",
                       SpecularCubeDds([&sky](const Vec3& d, float c[4]) { sky.Sample(d, c); }, 128, 2)) || !WriteFile(out + "/Bump.dds", WaterBumpDds()))
            Fail("cannot write the DDS files into " + out);
        {
            std::ofstream credits(out + "/Credits.txt");
            credits << sources.Credits();
        }
        WritePack(town, out + "/veskarond.sss", options.jobs);
        for (const Scene& s : skyboxes)
            WritePack(s, out + "/" + s.name + ".sss", options.jobs);

        if (!options.preview.empty())
            for (const Object& camera : town.objects)
            {
                if (camera.kind != ObjectKind::Camera || camera.name.find(options.cameras) == std::string::npos)
                    continue;
                PreviewStats stats;
                const int middle = camera.animTimeEnd / 2;
                const Image picture = RenderPreview(town, sky, camera, middle, 640, 480, &stats);
                WritePng(options.preview + "/" + camera.name + ".png", picture);
                std::printf("%-32s %7zu in view %7zu reflected %7zu together\n", camera.name.c_str(),
                            stats.trianglesDrawn, stats.trianglesReflected, stats.trianglesDrawn + stats.trianglesReflected);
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
