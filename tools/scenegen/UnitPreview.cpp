/*
 * Freezes animated units at a moment and renders them as a sheet of tiles. PoseUnits does on the
 * processor what skinning would do at draw time, leaving plain meshes with world-space vertices
 * under identity matrices. FigureSheet calls it for each shot, adds a floor, a sun and a camera to
 * the resulting scene, and copies the rendered tile into its cell.
 */
#include "UnitPreview.h"
#include "Preview.h"

#include <algorithm>
#include <cmath>

namespace scenegen
{
namespace
{
// The object itself counts as below the root. The walk up the parents ends when Find returns null,
// and an empty root accepts every object.
bool Below(const Scene& scene, const Object& object, const std::string& root)
{
    if (root.empty())
        return true;
    for (const Object* o = &object; o; o = scene.Find(o->parent))
        if (o->name == root)
            return true;
    return false;
}

Mat4 Inverse(const Mat4& m)
{
    // The bones' matrices are rigid placements.
    return m.RigidInverse();
}
}

Scene PoseUnits(const Scene& units, const std::string& root, int timeMs)
{
    Scene posed;
    posed.name = units.name + "_posed";
    posed.textures = units.textures;
    posed.materials = units.materials;
    for (const Object& object : units.objects)
    {
        // Picks the geometry under the root that has a mesh; helper objects and bones are still
        // looked up in `units` below.
        if (object.kind != ObjectKind::Geometry || object.meshFrames.empty() || !Below(units, object, root) ||
            object.name.find("mat01") != std::string::npos)
            continue;
        const Mat4 world = units.WorldMatrixAt(object, timeMs);
        Object out;
        out.name = object.name;
        out.matrixFrames.push_back({0, Mat4()});
        MeshFrame frame;
        for (const Mesh& mesh : object.meshFrames.front().meshes)
        {
            Mesh still = mesh;
            // The vertices end up in their final place, so the copy drops its bones and skinned
            // format; otherwise it could be deformed a second time.
            still.format = FORMAT_ONE_UV;
            still.bones.clear();
            if (mesh.format != FORMAT_SKINNED)
            {
                for (Vertex& v : still.vertices)
                {
                    v.position = world.TransformPoint(v.position);
                    v.normal = Normalize(world.TransformNormal(v.normal));
                }
                frame.meshes.push_back(std::move(still));
                continue;
            }
            // The engine binds at set-up, when every object stands at its first frame.
            const Mat4 bindMesh = units.WorldMatrix(object);
            std::vector<Mat4> palette;
            // Each entry takes a world point into the bone's frame at binding and out again at the
            // bone's place at timeMs. A bone that is not found gets the identity, which leaves its
            // share of the vertex in the bind pose.
            for (const std::string& bone : mesh.bones)
            {
                const Object* b = units.Find(bone);
                palette.push_back(b ? Inverse(units.WorldMatrix(*b)) * units.WorldMatrixAt(*b, timeMs) : Mat4());
            }
            for (size_t i = 0; i < mesh.vertices.size(); ++i)
            {
                const Vertex& v = mesh.vertices[i];
                const Vec3 p = bindMesh.TransformPoint(v.position), n = bindMesh.TransformNormal(v.normal);
                // Three weights are stored and the fourth is what remains to one: 0.6, 0.3 and 0
                // leave 0.1.
                const float w[4] = {v.weights[0], v.weights[1], v.weights[2],
                                    1 - v.weights[0] - v.weights[1] - v.weights[2]};
                Vec3 sp{0, 0, 0}, sn{0, 0, 0};
                // The palette is read for all four slots, even at weight zero, so each bone number
                // must be within the mesh's bone list.
                for (int k = 0; k < 4; ++k)
                {
                    sp += palette[v.bones[k]].TransformPoint(p) * w[k];
                    sn += palette[v.bones[k]].TransformNormal(n) * w[k];
                }
                still.vertices[i].position = sp;
                still.vertices[i].normal = Normalize(sn);
            }
            frame.meshes.push_back(std::move(still));
        }
        out.meshFrames.push_back(std::move(frame));
        posed.Add(std::move(out));
    }
    return posed;
}

Image FigureSheet(const Scene& units, const Sky& sky, const std::vector<FigureShot>& shots, int tileWidth,
                  int tileHeight, int columns)
{
    // Rounds up: 7 shots in 3 columns give (7 + 2) / 3 = 3 rows. Columns must be at least 1.
    const int rows = int((shots.size() + size_t(columns) - 1) / size_t(columns));
    Image sheet(tileWidth * columns, tileHeight * std::max(1, rows));
    for (size_t i = 0; i < shots.size(); ++i)
    {
        const FigureShot& shot = shots[i];
        Scene posed = PoseUnits(units, shot.root, shot.timeMs);
        // The units' own ambient colour, which the application gives them.
        for (Material& m : posed.materials)
            m.ambient = {0.3f, 0.4f, 0.39f, 0};
        // The dummy's placement is not taken at the shot's time, so a figure that moves along its
        // clip shifts within the tile. Without a dummy the view centres on the origin.
        const Object* dummy = units.Find(shot.root);
        const Mat4 placement = dummy ? units.WorldMatrix(*dummy) : Mat4();
        const Vec3 at = placement.Row(3);
        // A ground of its own colour under the figure.
        Material ground;
        ground.name = "Preview_ground";
        ground.diffuse = {0.55f, 0.5f, 0.42f, 0};
        ground.ambient = {0.55f, 0.5f, 0.42f, 0};
        // Added after the ambient loop above, so the ground keeps its own ambient colour.
        posed.AddMaterial(ground);
        Mesh floor;
        floor.material = ground.name;
        const float size = 400;
        const Vec3 corners[4] = {{-size, -size, 0}, {size, -size, 0}, {size, size, 0}, {-size, size, 0}};
        for (const Vec3& c : corners)
        {
            Vertex v;
            v.position = at + c;
            v.normal = {0, 0, 1};
            floor.vertices.push_back(v);
        }
        floor.indices = {0, 1, 2, 0, 2, 3};
        posed.Add(MakeGeometry("Preview_floor", {floor}));
        // Look at the figure's middle from its front (the dummy's -y), turned by the heading.
        const Vec3 front = Normalize(placement.TransformNormal({std::sin(shot.heading), -std::cos(shot.heading), 0}));
        // The sun over the camera's left shoulder, so the figure is lit from the front.
        Object sun;
        sun.name = "Preview_sun";
        sun.kind = ObjectKind::Light;
        sun.lightDiffuse = {0.9f, 0.85f, 0.75f, 0};
        const Vec3 toSun = Normalize(front + Cross({0, 0, 1}, front) * 0.6f + Vec3(0, 0, 0.9f));
        // So far away that its direction is practically the same across the whole figure.
        sun.matrixFrames.push_back({0, Mat4::Translation(toSun * 100000)});
        posed.Add(sun);
        Object camera;
        camera.name = "Preview_camera";
        camera.kind = ObjectKind::Camera;
        camera.fovY = 0.6f;
        camera.nearPlane = 1;
        // The view aims 7 units above the dummy and the camera stands 5 higher still, so it looks
        // slightly down.
        const Vec3 target = at + Vec3(0, 0, 7);
        camera.matrixFrames.push_back({0, Mat4::CameraAt(target + front * shot.distance + Vec3(0, 0, 5), target)});
        // Time 0 is enough, as the posed scene has a single frame.
        const Image tile = RenderPreview(posed, sky, camera, 0, tileWidth, tileHeight);
        // Cells fill row by row: with 3 columns, shot 4 goes to column 1 of row 1.
        const int ox = int(i % size_t(columns)) * tileWidth, oy = int(i / size_t(columns)) * tileHeight;
        for (int y = 0; y < tileHeight; ++y)
            for (int x = 0; x < tileWidth; ++x)
                sheet.at(ox + x, oy + y) = tile.at(x, y);
    }
    return sheet;
}
}
