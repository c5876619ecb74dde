/*
 * Fills the scene with the town's textures and materials, and defines the name tables that could
 * not sit in the header as plain constants. A material refers to its pictures by file name, so
 * each helper registers the images under the same strings it puts into the material's maps. Simple
 * builds the plain material; Bumped extends it with a normal map and a shine mask; Add and
 * AddBumped store the results in the scene. AddTownMaterials runs through the whole palette with
 * fixed seeds, and its light map table works on materials already added, so it has to come after
 * them.
 */
#include "Palette.h"
#include "Textures.h"

namespace scenegen
{
namespace mat
{
// The order matters: AddTownMaterials pairs these names by index with its tints and file names, so
// STUCCO[2] is the rose one in all three tables. Reordering one table alone would put the wrong
// colour under a name.
const char* const STUCCO[4] = {"Stucco_ochre", "Stucco_white", "Stucco_rose", "Stucco_grey"};
const char* const BOARDS[4] = {"Bump_Wood_boards_red", "Bump_Wood_boards_blue", "Bump_Wood_boards_green",
                               "Bump_Wood_boards_ochre"};
// Index 2 is the lit window. It is built separately from the first two and is left out of the
// light map table.
const char* const WINDOWS[3] = {"Window_green", "Window_red", "Window_lit"};
const char* const FLAGS[2] = {"Flag_town", "Flag_quarters"};
}

namespace
{
// Shadow sides take the sky's blue: the material ambient is what the white scene ambient lights.
const Color AMBIENT{0.46f, 0.48f, 0.56f, 0};
// With this ambient the lighting sum reaches its ceiling of 1 before any sun is added, so the
// picture shows at its own brightness.
const Color FULL{1, 1, 1, 0};

// Makes a material with a single map that holds a single texture. Callers append further maps
// behind it, so maps[0] stays the picture, which is where the preview looks for it.
Material Simple(const std::string& name, const std::string& texture, const std::string& kind = "Diffuse",
                int addressModes = 0)
{
    Material m;
    m.name = name;
    m.ambient = AMBIENT;
    m.maps.push_back({kind, addressModes, 0, 0, 0, {texture}});
    return m;
}

// Registers the image under its file name and adds a plain material that uses it. The image is
// taken by value and moved on, so a freshly generated picture is handed over without a copy.
void Add(Scene& scene, const std::string& name, const std::string& file, Image image, bool twoSided = false)
{
    scene.AddTexture(file, std::move(image));
    Material m = Simple(name, file);
    m.twoSided = twoSided;
    scene.AddMaterial(m);
}

// Stone or wood: the picture, its normal map and its shine (the specular mask), which with the
// light map make the map set that the finishing materials upgrade to specular bump mapping.
// relief scales the normal map's slopes; texel is the light map's size (world units per texel).
Material Bumped(Scene& scene, const std::string& name, const std::string& stem, const Surface& surface,
                float relief, float texel)
{
    // All three textures derive from one surface, so the relief and the shine line up with the
    // colours. The stem gives the names: "slate" becomes slate.dds, slate_bump.dds and
    // slate_shine.dds.
    scene.AddTexture(stem + ".dds", surface.colour);
    scene.AddTexture(stem + "_bump.dds", NormalMap(surface, relief), TextureFamily::NormalMap);
    scene.AddTexture(stem + "_shine.dds", GlossMap(surface), TextureFamily::Mask);
    Material m = Simple(name, stem + ".dds");
    m.specular = {0.5f, 0.48f, 0.45f, 0};
    m.power = 24;
    m.maps.push_back({"Bump", 0, 0, 0, 0, {stem + "_bump.dds"}});
    m.maps.push_back({"EnvAlpha", 0, 0, 0, 0, {stem + "_shine.dds"}});
    // Setting the texel size here is what gives bump-mapped materials their light map; the table
    // further down covers just the plain ones.
    m.lightTexel = texel;
    return m;
}

// Kept apart from Bumped so that a caller can still change the material before it is stored, as
// the railing does with its alpha map.
void AddBumped(Scene& scene, const std::string& name, const std::string& stem, const Surface& surface, float relief,
               float texel, bool twoSided = false)
{
    Material m = Bumped(scene, name, stem, surface, relief, texel);
    m.twoSided = twoSided;
    scene.AddMaterial(m);
}

// A source picture brought to a texture size, optionally tinted.
Image FromSource(const Sources& sources, const std::string& id, int size, Tint tint = {1, 1, 1})
{
    // The result is square whatever the shape of the source picture.
    Image image = sources.Picture(id).Resized(size, size);
    // A tint of exactly 1 in all channels means untinted and skips the extra pass. Factors above 1
    // are used too, such as the square's red of 1.05.
    if (tint.r != 1 || tint.g != 1 || tint.b != 1)
        image = Tinted(image, tint, 0.0f, 1);
    return image;
}
}

void AddTownMaterials(Scene& scene, const Sources& sources)
{
    const Tint stucco[4] = {{0.86f, 0.70f, 0.47f}, {0.90f, 0.87f, 0.80f}, {0.86f, 0.66f, 0.60f}, {0.74f, 0.73f, 0.70f}};
    const char* stuccoFiles[4] = {"stucco_ochre.dds", "stucco_white.dds", "stucco_rose.dds", "stucco_grey.dds"};
    // The seed moves with the index (100 to 103), so the four walls differ in pattern as well as
    // in tint, while a rerun asks for the same pictures again.
    for (int i = 0; i < 4; ++i)
        Add(scene, mat::STUCCO[i], stuccoFiles[i], StuccoTexture(512, stucco[i], 100 + i));
    const Tint paint[4] = {{0.55f, 0.18f, 0.13f}, {0.22f, 0.34f, 0.46f}, {0.25f, 0.40f, 0.30f}, {0.74f, 0.56f, 0.25f}};
    const char* boardFiles[4] = {"boards_red", "boards_blue", "boards_green", "boards_ochre"};
    for (int i = 0; i < 4; ++i)
        AddBumped(scene, mat::BOARDS[i], boardFiles[i], PaintedBoardsSurface(512, paint[i], 200 + i), 3, 3);
    AddBumped(scene, mat::SLATE, "slate", SlateSurface(512, 300), 4, 4, true);
    AddBumped(scene, mat::QUAY_WALL, "quay_wall", AshlarSurface(512, {0.62f, 0.58f, 0.50f}, 8, 4, 310), 4, 3);
    AddBumped(scene, mat::SOCLE, "socle", AshlarSurface(256, {0.52f, 0.50f, 0.47f}, 4, 3, 311), 3, 4);
    AddBumped(scene, mat::TOWER, "tower", AshlarSurface(512, {0.70f, 0.65f, 0.56f}, 10, 5, 312), 4, 3);
    AddBumped(scene, mat::TIMBER, "timber", PlanksSurface(256, {0.36f, 0.26f, 0.18f}, 4, 320), 2, 3);
    // The door starts as a finished picture, so SurfaceFromPicture has to turn it into a surface
    // before a normal map and a shine mask can be made from it. The cobbles, the square and the
    // quay go the same way.
    AddBumped(scene, mat::DOOR, "door", SurfaceFromPicture(DoorTexture(256, {0.40f, 0.26f, 0.15f}, 330)), 3, 4);
    {
        // The railings of the jetty and the mole: timber cut out by an alpha map of its own.
        scene.AddTexture("railing_alpha.dds", RailingAlpha(256), TextureFamily::Mask);
        Material m = Bumped(scene, mat::RAILING, "railing", PlanksSurface(256, {0.40f, 0.29f, 0.20f}, 8, 322), 2, 2.5f);
        // Inserted at position 1, the alpha map follows the picture and precedes the relief:
        // Diffuse, Alpha, Bump, EnvAlpha. At position 0 it would take the place of the picture.
        m.maps.insert(m.maps.begin() + 1, TextureMap{"Alpha", 0, 0, 0, 0, {"railing_alpha.dds"}});
        // 128 of 255 is about one half, the threshold the preview applies to alpha maps.
        m.alphaRef = 128;
        scene.AddMaterial(m);
    }
    Add(scene, mat::WINDOWS[0], "window_green.dds", WindowTexture(256, {0.24f, 0.38f, 0.28f}, false, 340));
    Add(scene, mat::WINDOWS[1], "window_red.dds", WindowTexture(256, {0.50f, 0.17f, 0.12f}, false, 341));
    {
        // Lit windows glow at dusk: they take the full ambient and no sun.
        scene.AddTexture("window_lit.dds", WindowTexture(256, {0.45f, 0.30f, 0.18f}, true, 342));
        Material m = Simple(mat::WINDOWS[2], "window_lit.dds");
        m.ambient = FULL;
        m.diffuse = {0.2f, 0.2f, 0.2f, 0};
        scene.AddMaterial(m);
    }
    Add(scene, mat::SPAR, "spar.dds", PlanksTexture(128, {0.36f, 0.26f, 0.18f}, 2, 321));
    AddBumped(scene, mat::HULL, "hull", PlanksSurface(512, {0.38f, 0.25f, 0.15f}, 16, 350), 2, 2.5f);
    AddBumped(scene, mat::DECK, "deck", PlanksSurface(256, {0.62f, 0.50f, 0.36f}, 8, 351), 2, 2.5f);
    Add(scene, mat::SAIL, "sail.dds", CanvasTexture(512, false, 360), true);
    Add(scene, mat::SAIL_CROSS, "sail_cross.dds", CanvasTexture(512, true, 361), true);
    Add(scene, mat::ROPE, "rope.dds", PlanksTexture(64, {0.30f, 0.25f, 0.18f}, 2, 370), true);
    Add(scene, mat::IRON, "iron.dds", PlanksTexture(64, {0.16f, 0.15f, 0.15f}, 2, 371));
    Add(scene, mat::CLOTH, "awning.dds", PaintedBoardsTexture(256, {0.70f, 0.62f, 0.42f}, 372), true);
    Add(scene, mat::WATER, "water.dds", WaterTexture(512, 380));
    // One source picture can serve several materials under different tints: the yard is the dirt
    // picture slightly darkened, and the far land is the grass one, dulled and at half the size.
    Add(scene, mat::SEA_FLOOR, "seafloor.dds", FromSource(sources, "sand_wet", 512, {0.70f, 0.85f, 0.80f}));
    AddBumped(scene, mat::COBBLES, "cobbles", SurfaceFromPicture(FromSource(sources, "cobbles", 512)), 4, 3);
    AddBumped(scene, mat::SQUARE, "square", SurfaceFromPicture(FromSource(sources, "square", 512, {1.05f, 0.98f, 0.90f})), 4, 3);
    AddBumped(scene, mat::QUAY, "quay", SurfaceFromPicture(FromSource(sources, "quay", 512, {1.0f, 0.97f, 0.92f})), 4, 3);
    Add(scene, mat::SAND, "sand.dds", FromSource(sources, "sand", 512));
    Add(scene, mat::GRASS, "grass.dds", FromSource(sources, "grass", 512));
    Add(scene, mat::ROCK, "rock.dds", FromSource(sources, "rock", 512));
    Add(scene, mat::DIRT, "dirt.dds", FromSource(sources, "dirt", 512));
    Add(scene, mat::YARD, "yard.dds", FromSource(sources, "dirt", 512, {0.92f, 0.88f, 0.82f}));
    Add(scene, mat::FAR_LAND, "far_land.dds", FromSource(sources, "grass", 256, {0.75f, 0.82f, 0.80f}));
    Add(scene, mat::FLAGS[0], "flag_town.dds", FlagTexture(256, 0), true);
    Add(scene, mat::FLAGS[1], "flag_quarters.dds", FlagTexture(256, 1), true);
    {
        // The fire's flip-book: RGBA frames, drawn additively by the application.
        Material m;
        m.name = mat::FIRE;
        m.twoSided = true;
        // The preview reads address modes of 40 as "do not repeat", so the edges of a flame do not
        // wrap round to the opposite side. The glow and the gull use the same value.
        TextureMap map{"DiffuseAlpha", 40, 0, 0, 0, {}};
        for (int i = 0; i < FIRE_FRAMES; ++i)
        {
            // The number is padded to two digits, which holds for up to 100 frames: frame 3 is
            // fire_03.dds and frame 12 is fire_12.dds.
            const std::string file = "fire_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dds";
            scene.AddTexture(file, FireFrame(128, i, FIRE_FRAMES), TextureFamily::ColourAlpha);
            // Frames are listed in playing order within one map. A viewer that does not animate,
            // such as the preview, shows the first.
            map.textures.push_back(file);
        }
        m.ambient = FULL;
        m.maps.push_back(map);
        scene.AddMaterial(m);
    }
    {
        scene.AddTexture("glow.dds", GlowTexture(256), TextureFamily::ColourAlpha);
        Material m = Simple(mat::GLOW, "glow.dds", "DiffuseAlpha", 40);
        m.ambient = FULL;
        m.twoSided = true;
        scene.AddMaterial(m);
    }
    {
        scene.AddTexture("gull.dds", GullTexture(128), TextureFamily::ColourAlpha);
        Material m = Simple(mat::GULL, "gull.dds", "DiffuseAlpha", 40);
        m.twoSided = true;
        scene.AddMaterial(m);
    }
    // The still surfaces of the town and the ships take light maps (world units per texel; the
    // bump-mapped ones have theirs already); the rest (props, sails, spars, iron, land and sea)
    // is lit by the scene's light.
    const std::pair<const char*, float> lightMapped[] = {
        {mat::STUCCO[0], 3}, {mat::STUCCO[1], 3}, {mat::STUCCO[2], 3}, {mat::STUCCO[3], 3},
        {mat::WINDOWS[0], 4}, {mat::WINDOWS[1], 4}, {mat::YARD, 6}};
    // Looks each name up among the materials added so far and sets its texel size. A name without
    // a match changes nothing and raises no error, so a renamed material would quietly lose its
    // light map.
    for (const auto& [name, texel] : lightMapped)
        for (Material& m : scene.materials)
            if (m.name == name)
                m.lightTexel = texel;

    // Street life.
    Add(scene, mat::BARREL, "barrel.dds", BarrelTexture(256, 380));
    Add(scene, mat::CRATE, "crate.dds", CrateTexture(256, 381));
    scene.AddTexture("sack.dds", Tinted(CanvasTexture(128, false, 382), {0.85f, 0.78f, 0.62f}, 0.3f, 383));
    scene.AddMaterial(Simple(mat::SACK, "sack.dds"));
    {
        // Shares the picture registered for the lit window, so no texture is added here; that file
        // name must stay in step with the window's.
        Material m = Simple(mat::LANTERN, "window_lit.dds");
        m.ambient = FULL;
        m.diffuse = {0.2f, 0.2f, 0.2f, 0};
        scene.AddMaterial(m);
    }

    // Masks, the walking surface and the shadow boxes are never seen: no maps.
    for (const char* name : {mat::MASK, mat::WALK, mat::SHADOW_BOX})
    {
        // The materials exist so that meshes can name them. Without a map, the preview would find
        // no texture for them.
        Material m;
        m.name = name;
        scene.AddMaterial(m);
    }
}
}
