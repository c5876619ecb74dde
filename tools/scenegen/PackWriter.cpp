#include "PackWriter.h"

#include <Engine/Scene/ScenePackWriter.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace scenegen
{
namespace
{
namespace spw = ScenePackWriter;

spw::Matrix ToMatrix(const Mat4& m)
{
    spw::Matrix out;
    for (int i = 0; i < 16; ++i)
        out[i] = m.m[i];
    return out;
}

spw::Colour ToColour(const Color& c)
{
    return {c.r, c.g, c.b, c.a};
}

spw::ObjectDesc ToObject(const Object& object)
{
    spw::ObjectDesc desc;
    desc.name = object.name;
    desc.parentName = object.parent;
    desc.animTimeStartMs = uint32_t(object.animTimeStart);
    desc.animTimeEndMs = uint32_t(object.animTimeEnd);
    for (const MatrixKey& key : object.matrixFrames)
    {
        Mat4 m = key.matrix;
        if (object.kind == ObjectKind::Camera)
        {
            // The model's cameras look along their +z row (as the preview draws them); the
            // engine's look along -z of their world matrix.
            for (int c = 0; c < 3; ++c)
                m.at(2, c) = -m.at(2, c);
        }
        desc.frames.push_back({key.time, ToMatrix(m)});
    }
    return desc;
}

spw::MeshDesc ToMesh(const Mesh& mesh)
{
    spw::MeshDesc desc;
    desc.materialName = mesh.material;
    desc.vertexFormat = uint32_t(mesh.format);
    desc.vertices.reserve(mesh.vertices.size());
    for (const Vertex& v : mesh.vertices)
    {
        spw::Vertex out;
        out.position[0] = v.position.x; out.position[1] = v.position.y; out.position[2] = v.position.z;
        out.normal[0] = v.normal.x; out.normal[1] = v.normal.y; out.normal[2] = v.normal.z;
        out.texCoords[0][0] = v.uv0.x; out.texCoords[0][1] = v.uv0.y;
        out.texCoords[1][0] = v.uv1.x; out.texCoords[1][1] = v.uv1.y;
        for (int k = 0; k < 3; ++k)
            out.weights[k] = v.weights[k];
        for (int k = 0; k < 4; ++k)
            out.boneIndices[k] = v.bones[k];
        desc.vertices.push_back(out);
    }
    desc.indices = mesh.indices;
    for (size_t slot = 0; slot < mesh.bones.size(); ++slot)
        desc.bones.push_back({mesh.bones[slot], int(slot)});
    return desc;
}

spw::MaterialDesc ToMaterial(const Material& material)
{
    spw::MaterialDesc desc;
    desc.name = material.name;
    desc.diffuse = ToColour(material.diffuse);
    desc.ambient = ToColour(material.ambient);
    desc.specular = ToColour(material.specular);
    desc.emissive = ToColour(material.emissive);
    desc.power = material.power;
    desc.twoSided = material.twoSided;
    desc.alphaRef = material.alphaRef;
    for (const TextureMap& map : material.maps)
    {
        spw::TextureMapDesc out;
        out.typeName = map.kind;
        out.addressModes = map.addressModes;
        out.texCoordChannel = map.texCoordChannel;
        out.width = map.width;
        out.height = map.height;
        out.textures = map.textures;
        desc.maps.push_back(out);
    }
    return desc;
}

// Every texture's file, the textures shared out among the threads as they come free.
std::vector<std::vector<uint8_t>> EncodeTextures(const std::vector<Texture>& textures, int jobs)
{
    std::vector<std::vector<uint8_t>> files(textures.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < textures.size(); i = next++)
            files[i] = EncodeTexture(textures[i].image, textures[i].family);
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < std::min<int>(jobs, int(textures.size())); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    return files;
}
}

bool WriteScenePack(const Scene& scene, const std::string& path, std::vector<std::string>* problems, int jobs)
{
    spw::Pack pack;
    const std::vector<std::vector<uint8_t>> files = EncodeTextures(scene.textures, jobs);
    for (size_t i = 0; i < scene.textures.size(); ++i)
        pack.AddTextureImage(scene.textures[i].name, std::string(files[i].begin(), files[i].end()));
    for (const Material& material : scene.materials)
        pack.AddMaterial(ToMaterial(material));
    for (const Object& object : scene.objects)
    {
        switch (object.kind)
        {
        case ObjectKind::Geometry:
        {
            spw::GeomObjectDesc desc(ToObject(object));
            for (const MeshFrame& frame : object.meshFrames)
            {
                spw::MeshFrameDesc out;
                out.timeMs = frame.time;
                for (const Mesh& mesh : frame.meshes)
                    out.meshes.push_back(ToMesh(mesh));
                desc.meshFrames.push_back(std::move(out));
            }
            std::string error;
            if (!pack.AddGeomObject(desc, &error))
            {
                if (problems)
                    problems->push_back(object.name + ": " + error);
                return false;
            }
            break;
        }
        case ObjectKind::Camera:
        {
            spw::CameraDesc desc;
            desc.object = ToObject(object);
            desc.projection = ToMatrix(Mat4::PerspectiveFovLH(object.fovY, object.aspect, object.nearPlane,
                                                               object.farPlane));
            pack.AddCamera(desc);
            break;
        }
        case ObjectKind::Light:
        {
            spw::LightDesc desc;
            desc.object = ToObject(object);
            desc.type = spw::LightType::Point;
            desc.diffuse = ToColour(object.lightDiffuse);
            desc.specular = ToColour(object.lightSpecular);
            desc.ambient = ToColour(object.lightAmbient);
            desc.range = object.range;
            desc.attenConst = object.attenConst;
            desc.attenLinear = object.attenLinear;
            desc.attenQuad = object.attenQuad;
            pack.AddLight(desc);
            break;
        }
        }
    }
    // The packs' ambient is 255 in every channel, which the engine clamps to white.
    pack.SetEnvironment(ToColour(scene.ambient));
    return pack.Write(path, problems);
}
}
