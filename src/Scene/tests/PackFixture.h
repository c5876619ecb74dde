// A small pack of every element kind, written with the pack writer, for the scene tests:
// an image, a material with two maps and metadata, a dummy with a child of one textured
// quad and a flag of two vertex-animation frames, a spot light, a camera, an environment.
#pragma once

#include <Engine/Scene/ScenePackWriter.h>

#include "TestVertex.h"

#include <string>

namespace PackFixture
{
using namespace ScenePackWriter;

// A unit quad in the x-y plane of two triangles.
inline MeshDesc Quad(const std::string& material, float z = 0)
{
    MeshDesc mesh;
    mesh.materialName = material;
    mesh.vertexFormat = FVF_POSITION_NORMAL_TEX1;
    mesh.vertices = {MakeVertex(0, 0, z, 0, 0, 1, 0, 1), MakeVertex(1, 0, z, 0, 0, 1, 1, 1),
                     MakeVertex(1, 1, z, 0, 0, 1, 1, 0), MakeVertex(0, 1, z)};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

inline Pack SmallPack()
{
    Pack pack;
    pack.AddTextureImage("Stone.bmp", std::string("BM\0\1\2\3", 6));

    MaterialDesc stone;
    stone.name = "Stone";
    stone.diffuse = {1, 0.5f, 0.25f, 0};
    stone.ambient = {0.2f, 0.2f, 0.2f, 0};
    stone.power = 12;
    stone.alphaRef = 128;
    stone.maps.push_back(TextureMapDesc("Diffuse", "Stone.bmp", 64, 32, 0, AddressModes(1, 1, true)));
    stone.maps.push_back(TextureMapDesc("Light", "StoneLight.jpg", 16, 16, 1, AddressModes(3, 3)));
    stone.metadata = R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 1.7})";
    pack.AddMaterial(stone);

    GeomObjectDesc group(ObjectDesc("Group01", "Scene Root", Identity()));
    pack.AddGeomObject(group, nullptr);

    GeomObjectDesc wall(ObjectDesc("Wall01", "Group01", Translation(1, 2, 3)));
    wall.object.metadata = R"({"kind": "wall"})";
    wall.AddStaticMesh(Quad("Stone"));
    pack.AddGeomObject(wall, nullptr);

    GeomObjectDesc flag(ObjectDesc("Flag01", "", RotationZ(0.5f)));
    flag.object.animTimeEndMs = 40;
    flag.object.frames.push_back({40, Translation(0, 0, 1)});
    flag.meshFrames.push_back({0, {Quad("Stone", 0)}});
    flag.meshFrames.push_back({40, {Quad("Stone", 0.5f)}});
    pack.AddGeomObject(flag, nullptr);

    LightDesc light;
    light.object = ObjectDesc("Spot01", "", Translation(0, 0, 100));
    light.type = LightType::Spot;
    light.diffuse = {1, 0.9f, 0.8f, 0};
    light.range = 500;
    light.falloff = 1;
    light.attenConst = 1;
    light.theta = 0.5f;
    light.phi = 0.75f;
    light.excludedObjects = {"Flag01"};
    pack.AddLight(light);

    CameraDesc camera;
    camera.object = ObjectDesc("Camera1_10", "", CameraWorldMatrix({0, -50, 10}, {0, 0, 0}, {0, 0, 1}));
    camera.projection = PerspectiveFovLH(1.0f, 1.5f, 5, 5000);
    pack.AddCamera(camera);

    pack.SetEnvironment({0.5f, 0, 1, 0}, {"Flag01"});
    return pack;
}
}
