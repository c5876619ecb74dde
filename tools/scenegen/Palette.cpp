#include "Palette.h"
#include "Textures.h"

namespace scenegen
{
namespace mat
{
const char* const STUCCO[4] = {"Stucco_ochre", "Stucco_white", "Stucco_rose", "Stucco_grey"};
const char* const BOARDS[4] = {"Bump_Wood_boards_red", "Bump_Wood_boards_blue", "Bump_Wood_boards_green",
                               "Bump_Wood_boards_ochre"};
const char* const WINDOWS[3] = {"Window_green", "Window_red", "Window_lit"};
const char* const FLAGS[2] = {"Flag_town", "Flag_quarters"};
}

namespace
{
// Shadow sides take the sky's blue: the material ambient is what the white scene ambient lights.
const Color AMBIENT{0.46f, 0.48f, 0.56f, 0};
const Color FULL{1, 1, 1, 0};

Material Simple(const std::string& name, const std::string& texture, const std::string& kind = "Diffuse",
                int addressModes = 0)
{
    Material m;
    m.name = name;
    m.ambient = AMBIENT;
    m.maps.push_back({kind, addressModes, 0, 0, 0, {texture}});
    return m;
}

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
    scene.AddTexture(stem + ".jpg", surface.colour);
    scene.AddTexture(stem + "_bump.jpg", NormalMap(surface, relief), 92);
    scene.AddTexture(stem + "_shine.jpg", GlossMap(surface), 88);
    Material m = Simple(name, stem + ".jpg");
    m.specular = {0.5f, 0.48f, 0.45f, 0};
    m.power = 24;
    m.maps.push_back({"Bump", 0, 0, 0, 0, {stem + "_bump.jpg"}});
    m.maps.push_back({"EnvAlpha", 0, 0, 0, 0, {stem + "_shine.jpg"}});
    m.lightTexel = texel;
    return m;
}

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
    Image image = sources.Picture(id).Resized(size, size);
    if (tint.r != 1 || tint.g != 1 || tint.b != 1)
        image = Tinted(image, tint, 0.0f, 1);
    return image;
}
}

void AddTownMaterials(Scene& scene, const Sources& sources)
{
    const Tint stucco[4] = {{0.86f, 0.70f, 0.47f}, {0.90f, 0.87f, 0.80f}, {0.86f, 0.66f, 0.60f}, {0.74f, 0.73f, 0.70f}};
    const char* stuccoFiles[4] = {"stucco_ochre.jpg", "stucco_white.jpg", "stucco_rose.jpg", "stucco_grey.jpg"};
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
    AddBumped(scene, mat::DOOR, "door", SurfaceFromPicture(DoorTexture(256, {0.40f, 0.26f, 0.15f}, 330)), 3, 4);
    {
        // The railings of the jetty and the mole: timber cut out by an alpha map of its own.
        scene.AddTexture("railing_alpha.jpg", RailingAlpha(256), 92);
        Material m = Bumped(scene, mat::RAILING, "railing", PlanksSurface(256, {0.40f, 0.29f, 0.20f}, 8, 322), 2, 2.5f);
        m.maps.insert(m.maps.begin() + 1, TextureMap{"Alpha", 0, 0, 0, 0, {"railing_alpha.jpg"}});
        m.alphaRef = 128;
        scene.AddMaterial(m);
    }
    Add(scene, mat::WINDOWS[0], "window_green.jpg", WindowTexture(256, {0.24f, 0.38f, 0.28f}, false, 340));
    Add(scene, mat::WINDOWS[1], "window_red.jpg", WindowTexture(256, {0.50f, 0.17f, 0.12f}, false, 341));
    {
        // Lit windows glow at dusk: they take the full ambient and no sun.
        scene.AddTexture("window_lit.jpg", WindowTexture(256, {0.45f, 0.30f, 0.18f}, true, 342));
        Material m = Simple(mat::WINDOWS[2], "window_lit.jpg");
        m.ambient = FULL;
        m.diffuse = {0.2f, 0.2f, 0.2f, 0};
        scene.AddMaterial(m);
    }
    Add(scene, mat::SPAR, "spar.jpg", PlanksTexture(128, {0.36f, 0.26f, 0.18f}, 2, 321));
    AddBumped(scene, mat::HULL, "hull", PlanksSurface(512, {0.38f, 0.25f, 0.15f}, 16, 350), 2, 2.5f);
    AddBumped(scene, mat::DECK, "deck", PlanksSurface(256, {0.62f, 0.50f, 0.36f}, 8, 351), 2, 2.5f);
    Add(scene, mat::SAIL, "sail.jpg", CanvasTexture(512, false, 360), true);
    Add(scene, mat::SAIL_CROSS, "sail_cross.jpg", CanvasTexture(512, true, 361), true);
    Add(scene, mat::ROPE, "rope.jpg", PlanksTexture(64, {0.30f, 0.25f, 0.18f}, 2, 370), true);
    Add(scene, mat::IRON, "iron.jpg", PlanksTexture(64, {0.16f, 0.15f, 0.15f}, 2, 371));
    Add(scene, mat::CLOTH, "awning.jpg", PaintedBoardsTexture(256, {0.70f, 0.62f, 0.42f}, 372), true);
    Add(scene, mat::WATER, "water.jpg", WaterTexture(512, 380));
    Add(scene, mat::SEA_FLOOR, "seafloor.jpg", FromSource(sources, "sand_wet", 512, {0.70f, 0.85f, 0.80f}));
    AddBumped(scene, mat::COBBLES, "cobbles", SurfaceFromPicture(FromSource(sources, "cobbles", 512)), 4, 3);
    AddBumped(scene, mat::SQUARE, "square", SurfaceFromPicture(FromSource(sources, "square", 512, {1.05f, 0.98f, 0.90f})), 4, 3);
    AddBumped(scene, mat::QUAY, "quay", SurfaceFromPicture(FromSource(sources, "quay", 512, {1.0f, 0.97f, 0.92f})), 4, 3);
    Add(scene, mat::SAND, "sand.jpg", FromSource(sources, "sand", 512));
    Add(scene, mat::GRASS, "grass.jpg", FromSource(sources, "grass", 512));
    Add(scene, mat::ROCK, "rock.jpg", FromSource(sources, "rock", 512));
    Add(scene, mat::DIRT, "dirt.jpg", FromSource(sources, "dirt", 512));
    Add(scene, mat::YARD, "yard.jpg", FromSource(sources, "dirt", 512, {0.92f, 0.88f, 0.82f}));
    Add(scene, mat::FAR_LAND, "far_land.jpg", FromSource(sources, "grass", 256, {0.75f, 0.82f, 0.80f}));
    Add(scene, mat::FLAGS[0], "flag_town.jpg", FlagTexture(256, 0), true);
    Add(scene, mat::FLAGS[1], "flag_quarters.jpg", FlagTexture(256, 1), true);
    {
        // The fire's flip-book: RGBA frames, drawn additively by the application.
        Material m;
        m.name = mat::FIRE;
        m.twoSided = true;
        TextureMap map{"DiffuseAlpha", 40, 0, 0, 0, {}};
        for (int i = 0; i < FIRE_FRAMES; ++i)
        {
            const std::string file = "fire_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png";
            Texture texture;
            texture.name = file;
            texture.image = FireFrame(128, i, FIRE_FRAMES);
            texture.file = EncodePng(texture.image);
            scene.textures.push_back(std::move(texture));
            map.textures.push_back(file);
        }
        m.ambient = FULL;
        m.maps.push_back(map);
        scene.AddMaterial(m);
    }
    {
        Texture glow;
        glow.name = "glow.png";
        glow.image = GlowTexture(256);
        glow.file = EncodePng(glow.image);
        scene.textures.push_back(std::move(glow));
        Material m = Simple(mat::GLOW, "glow.png", "DiffuseAlpha", 40);
        m.ambient = FULL;
        m.twoSided = true;
        scene.AddMaterial(m);
    }
    {
        Texture gull;
        gull.name = "gull.png";
        gull.image = GullTexture(128);
        gull.file = EncodePng(gull.image);
        scene.textures.push_back(std::move(gull));
        Material m = Simple(mat::GULL, "gull.png", "DiffuseAlpha", 40);
        m.twoSided = true;
        scene.AddMaterial(m);
    }
    // The still surfaces of the town and the ships take light maps (world units per texel; the
    // bump-mapped ones have theirs already); the rest (props, sails, spars, iron, land and sea)
    // is lit by the scene's light.
    const std::pair<const char*, float> lightMapped[] = {
        {mat::STUCCO[0], 3}, {mat::STUCCO[1], 3}, {mat::STUCCO[2], 3}, {mat::STUCCO[3], 3},
        {mat::WINDOWS[0], 4}, {mat::WINDOWS[1], 4}, {mat::YARD, 6}};
    for (const auto& [name, texel] : lightMapped)
        for (Material& m : scene.materials)
            if (m.name == name)
                m.lightTexel = texel;

    // Street life.
    Add(scene, mat::BARREL, "barrel.jpg", BarrelTexture(256, 380));
    Add(scene, mat::CRATE, "crate.jpg", CrateTexture(256, 381));
    scene.AddTexture("sack.jpg", Tinted(CanvasTexture(128, false, 382), {0.85f, 0.78f, 0.62f}, 0.3f, 383));
    scene.AddMaterial(Simple(mat::SACK, "sack.jpg"));
    {
        Material m = Simple(mat::LANTERN, "window_lit.jpg");
        m.ambient = FULL;
        m.diffuse = {0.2f, 0.2f, 0.2f, 0};
        scene.AddMaterial(m);
    }

    // Masks, the walking surface and the shadow boxes are never seen: no maps.
    for (const char* name : {mat::MASK, mat::WALK, mat::SHADOW_BOX})
    {
        Material m;
        m.name = name;
        scene.AddMaterial(m);
    }
}
}
