/*
 * Keeps the scene's objects, materials and textures consistent as they are added, and works out
 * where objects stand in the world. Faulty input throws before it is stored, so later steps can
 * rely on index ranges and names that were checked on entry. Textures have to be added before the
 * materials that name them, while an object's parent is looked up only when a world matrix is
 * asked for, and so may be added later. EncodeTexture turns a picture into its stored form
 * separately from the scene.
 */
#include "SceneModel.h"
#include "Dds.h"

#include <stdexcept>

namespace scenegen
{
// The returned reference points into the objects vector, so a later Add may invalidate it. The
// checks cover the object as it is passed in; changes made to it afterwards are not checked again.
Object& Scene::Add(Object object)
{
    if (object.name.empty() || object.name == "SceneRoot" || m_ObjectIndex.count(object.name))
        throw std::runtime_error("object name empty, reserved or taken: " + object.name);
    // Placement and PlacementAt read the first key without checking, so there has to be one.
    if (object.matrixFrames.empty())
        object.matrixFrames.push_back({});
    for (const MeshFrame& frame : object.meshFrames)
        for (const Mesh& mesh : frame.meshes)
        {
            // With at most 65535 vertices, every vertex can be reached by a 16-bit index.
            if (mesh.vertices.size() > MAX_VERTICES || mesh.indices.size() % 3 != 0)
                throw std::runtime_error("mesh too large or not a triangle list in " + object.name);
            for (uint16_t index : mesh.indices)
                if (index >= mesh.vertices.size())
                    throw std::runtime_error("index out of range in " + object.name);
            if (mesh.format == FORMAT_SKINNED)
            {
                if (mesh.bones.empty() || mesh.bones.size() > 255)
                    throw std::runtime_error("a skinned mesh needs 1 to 255 bones in " + object.name);
                // All four slots are checked, even those with no weight, so unused ones must still
                // name a bone in the list; their default of 0 does.
                for (const Vertex& v : mesh.vertices)
                    for (const uint8_t slot : v.bones)
                        if (slot >= mesh.bones.size())
                            throw std::runtime_error("a bone slot out of range in " + object.name);
            }
        }
    // The index holds positions rather than pointers, so it survives growth of the vector. It
    // relies on objects not being reordered or removed, and on names staying as they were added.
    // This line comes before the move, which may empty the name.
    m_ObjectIndex[object.name] = objects.size();
    objects.push_back(std::move(object));
    return objects.back();
}

Object* Scene::Find(const std::string& objectName)
{
    const auto it = m_ObjectIndex.find(objectName);
    return it == m_ObjectIndex.end() ? nullptr : &objects[it->second];
}

const Object* Scene::Find(const std::string& objectName) const
{
    const auto it = m_ObjectIndex.find(objectName);
    return it == m_ObjectIndex.end() ? nullptr : &objects[it->second];
}

const Material* Scene::FindMaterial(const std::string& materialName) const
{
    for (const Material& material : materials)
        if (material.name == materialName)
            return &material;
    return nullptr;
}

const Texture* Scene::FindTexture(const std::string& textureName) const
{
    for (const Texture& texture : textures)
        if (texture.name == textureName)
            return &texture;
    return nullptr;
}

void Scene::AddMaterial(Material material)
{
    if (HasMaterial(material.name))
        throw std::runtime_error("material twice: " + material.name);
    for (TextureMap& map : material.maps)
        for (const std::string& textureName : map.textures)
        {
            const Texture* texture = FindTexture(textureName);
            if (!texture)
                throw std::runtime_error("material " + material.name + " names a missing image " + textureName);
            // The map takes its size from its images; for a flip-book the last frame's size
            // remains, as each one overwrites it.
            map.width = texture->image.width;
            map.height = texture->image.height;
        }
    materials.push_back(std::move(material));
}

std::vector<uint8_t> EncodeTexture(const Image& image, TextureFamily family)
{
    // How each family is stored. DXT1 keeps four colours of each 4 x 4 block and DXT5 adds eight
    // steps of alpha. The harbour's pictures at full size show no family spoiled by its blocks
    // (the normal maps' relief, the light maps' gradients and the railings' cut-out edges looked
    // at beside plain 32-bit textures), so none is kept uncompressed; one that needed it would
    // take DdsPixels::X8R8G8B8 or A8R8G8B8 here.
    static const struct
    {
        TextureFamily family;
        DdsPixels pixels;
        DxtWeighting weighting;
    } STORAGE[] = {
        {TextureFamily::Colour, DdsPixels::DXT1, DxtWeighting::Even},
        {TextureFamily::ColourAlpha, DdsPixels::DXT5, DxtWeighting::ByAlpha},
        {TextureFamily::Mask, DdsPixels::DXT5, DxtWeighting::Even},
        {TextureFamily::NormalMap, DdsPixels::DXT1, DxtWeighting::Even},
        {TextureFamily::LightMap, DdsPixels::DXT1, DxtWeighting::Even},
    };
    for (const auto& row : STORAGE)
    {
        if (row.family != family)
            continue;
        // The work is done on a copy because a mask gets a new alpha. A pixel of 30, 60, 90 gets
        // alpha 60, and as this precedes MipChain, the smaller levels are made from the filled
        // alpha.
        Image top = image;
        if (family == TextureFamily::Mask)
            for (Rgba& p : top.pixels)
                p.a = uint8_t((p.r + p.g + p.b) / 3);   // as the engine fills an alpha map's alpha from a picture
        return EncodeDds(MipChain(top), row.pixels, row.weighting);
    }
    throw std::logic_error("a texture family without its storage");
}

void Scene::AddTexture(const std::string& textureName, Image image, TextureFamily family)
{
    if (FindTexture(textureName))
        throw std::runtime_error("image twice: " + textureName);
    Texture texture;
    texture.name = textureName;
    texture.image = std::move(image);
    texture.family = family;
    textures.push_back(std::move(texture));
}

Mat4 Scene::WorldMatrix(const Object& object) const
{
    // The object's own matrix stands on the left and each parent's is multiplied on the right, so
    // the local placement applies first. The chain ends at a name that matches no object, such as
    // the default parent; the limit of 64 steps stops a loop of parents.
    Mat4 world = object.Placement();
    const Object* parent = Find(object.parent);
    for (int depth = 0; parent && depth < 64; ++depth)
    {
        world = world * parent->Placement();
        parent = Find(parent->parent);
    }
    return world;
}

Mat4 Object::PlacementAt(int timeMs) const
{
    const std::vector<MatrixKey>& keys = matrixFrames;
    // Times before the first key or after the last hold that key's matrix. Keys are expected in
    // rising time order.
    if (keys.size() == 1 || timeMs <= keys.front().time)
        return keys.front().matrix;
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i].time >= timeMs)
        {
            // The previous key is earlier than timeMs, or the loop would have stopped there, so
            // the divisor is above zero. Between keys at 39 and 79 ms, a time of 59 gives t = 20 /
            // 40 = 0.5.
            const float t = float(timeMs - keys[i - 1].time) / float(keys[i].time - keys[i - 1].time);
            Mat4 m;
            // Elements are blended one by one, so halfway between two different rotations the
            // matrix is in general not a pure rotation; closely spaced keys keep the difference
            // small.
            for (int k = 0; k < 16; ++k)
                m.m[k] = keys[i - 1].matrix.m[k] + (keys[i].matrix.m[k] - keys[i - 1].matrix.m[k]) * t;
            return m;
        }
    return keys.back().matrix;
}

Mat4 Scene::WorldMatrixAt(const Object& object, int timeMs) const
{
    // Every parent is sampled at the same time as the object, so a child follows its parent's
    // motion as well as its own.
    Mat4 world = object.PlacementAt(timeMs);
    const Object* parent = Find(object.parent);
    for (int depth = 0; parent && depth < 64; ++depth)
    {
        world = world * parent->PlacementAt(timeMs);
        parent = Find(parent->parent);
    }
    return world;
}

size_t Scene::TriangleCount() const
{
    size_t count = 0;
    // Only the first mesh frame counts, so a mesh animation is not counted once per frame. Objects
    // without mesh frames add nothing.
    for (const Object& object : objects)
        if (!object.meshFrames.empty())
            for (const Mesh& mesh : object.meshFrames.front().meshes)
                count += mesh.TriangleCount();
    return count;
}

Object MakeGeometry(const std::string& name, std::vector<Mesh> meshes, const Mat4& placement,
                    const std::string& parent)
{
    Object object;
    object.name = name;
    object.parent = parent;
    object.matrixFrames.push_back({0, placement});
    MeshFrame frame;
    frame.meshes = std::move(meshes);
    object.meshFrames.push_back(std::move(frame));
    return object;
}

// No mesh frame is added, so the object draws nothing itself but can still place its children.
Object MakeDummy(const std::string& name, const Vec3& position, const std::string& parent)
{
    Object object;
    object.name = name;
    object.parent = parent;
    object.matrixFrames.push_back({0, Mat4::Translation(position)});
    return object;
}
}
