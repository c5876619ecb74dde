// A small skinned figure for the skinning and animation-controller tests: two bones (a still
// "Bone03" with a mesh of its own, and "Bone07" above it, turning about y over two seconds)
// "Body", whose meshes follow them: a ribbon of five rows that bends at its middle row,
// a mesh without bones, a mesh whose own bone list differs from the first mesh's, and a mesh
// of two texture sets; and "Flag", a quad of three mesh frames over two seconds. The scene is loaded from the pack's bytes in memory.
#pragma once

#include <Engine/Scene/Scene.h>
#include <Engine/Scene/ScenePackWriter.h>
#include <Engine/Utils/MainStorage.h>

#include "MemoryStorage.h"
#include "TestDevice.h"

#include <memory>
#include <string>

namespace SkinFixture
{
using namespace ScenePackWriter;

const float HALF_TURN = 3.14159265f;
const uint32_t SKINNED_TEX2 =
    ScenePack::FVF_XYZB4 | ScenePack::FVF_LASTBETA_UBYTE4 | ScenePack::FVF_NORMAL | ScenePack::FvfTexCount(2);

inline Vertex SkinnedVertex(float x, float z, float w0, float w1, float w2, uint8_t i0, uint8_t i1)
{
    Vertex vertex;
    vertex.position[0] = x;
    vertex.position[2] = z;
    vertex.normal[1] = -1;
    vertex.texCoords[0][0] = x + 0.5f;
    vertex.texCoords[0][1] = z / 4;
    vertex.texCoords[1][0] = 0.25f;
    vertex.texCoords[1][1] = 0.75f;
    vertex.weights[0] = w0;
    vertex.weights[1] = w1;
    vertex.weights[2] = w2;
    vertex.boneIndices[0] = i0;
    vertex.boneIndices[1] = i1;
    return vertex;
}

// Rows at z = 0 .. 4, two vertices each: rows 0 and 1 follow bone 3, row 2 blends
// (0.5, 0.25, 0.25) over bones (3, 7), rows 3 and 4 follow bone 7.
inline MeshDesc Ribbon(uint32_t format)
{
    MeshDesc mesh;
    mesh.materialName = "Skin";
    mesh.vertexFormat = format;
    for (int row = 0; row < 5; ++row)
        for (float x : {-0.5f, 0.5f})
        {
            const float z = float(row);
            if (row < 2)
                mesh.vertices.push_back(SkinnedVertex(x, z, 1, 0, 0, 3, 255));
            else if (row == 2)
                mesh.vertices.push_back(SkinnedVertex(x, z, 0.5f, 0.25f, 0.25f, 3, 7));
            else
                mesh.vertices.push_back(SkinnedVertex(x, z, 1, 0, 0, 7, 255));
        }
    for (uint16_t row = 0; row < 4; ++row)
    {
        const uint16_t a = uint16_t(2 * row);
        mesh.indices.insert(mesh.indices.end(), {a, uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 1),
                                                 uint16_t(a + 2), uint16_t(a + 3)});
    }
    return mesh;
}

inline Pack MakePack()
{
    Pack pack;
    MaterialDesc skin;
    skin.name = "Skin";
    skin.diffuse = {1, 1, 1, 0};
    pack.AddMaterial(skin);

    GeomObjectDesc lower(ObjectDesc("Bone03", "", Translation(1, 0, 0)));
    MeshDesc marker = Ribbon(FVF_POSITION_NORMAL_TEX1);
    marker.vertices.resize(4);
    marker.indices.resize(6);
    lower.AddStaticMesh(marker);
    pack.AddGeomObject(lower, nullptr);

    // Frames 0, 30 and 60 (at 1/30 s a frame): upright, a quarter and a half of a half turn.
    GeomObjectDesc upper(ObjectDesc("Bone07", "Bone03", Translation(0, 0, 2)));
    upper.object.animTimeEndMs = 2000;
    upper.object.frames.push_back({1000, Multiply(RotationY(HALF_TURN / 4), Translation(0, 0, 2))});
    upper.object.frames.push_back({2000, Multiply(RotationY(HALF_TURN / 2), Translation(0, 0, 2))});
    pack.AddGeomObject(upper, nullptr);

    GeomObjectDesc body(ObjectDesc("Body", "", Translation(1, 0, 0)));
    MeshDesc ribbon = Ribbon(FVF_SKINNED_NORMAL_TEX1);
    ribbon.bones = {{"Bone03", 3}, {"Bone07", 7}, {"NoSuchBone", 9}, {"Bone03", 7}};
    body.AddStaticMesh(ribbon);
    body.AddStaticMesh(Ribbon(FVF_POSITION_NORMAL_TEX1));
    MeshDesc other = Ribbon(FVF_SKINNED_NORMAL_TEX1);
    other.bones = {{"Bone07", 3}};
    body.AddStaticMesh(other);
    MeshDesc twoSets = Ribbon(SKINNED_TEX2);
    twoSets.bones = ribbon.bones;
    body.AddStaticMesh(twoSets);
    pack.AddGeomObject(body, nullptr);

    GeomObjectDesc flag(ObjectDesc("Flag", "", Translation(0, 5, 0)));
    for (int frame = 0; frame < 3; ++frame)
    {
        MeshDesc quad = Ribbon(FVF_POSITION_NORMAL_TEX1);
        quad.vertices.resize(4);
        quad.indices.resize(6);
        quad.vertices[3].position[0] += 0.25f * frame;
        flag.meshFrames.push_back({1000 * frame, {quad}});
    }
    pack.AddGeomObject(flag, nullptr);
    return pack;
}

// The pack served from memory and loaded into a scene on the test device.
class LoadedScene
{
public:
    explicit LoadedScene(const Pack& pack = MakePack())
    {
        m_Storage.m_Files["Skin.sss"] = pack.Serialize();
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        m_pScene.reset(new Scene(CTestDevice::Get()));
        m_bLoaded = m_pScene->Load("Skin.sss", nullptr);
    }
    ~LoadedScene()
    {
        m_pScene.reset();
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
    }

    Scene& Get() { return *m_pScene; }
    bool IsLoaded() const { return m_bLoaded; }

private:
    CMemoryStorage m_Storage;
    std::unique_ptr<Scene> m_pScene;
    bool m_bLoaded = false;
};
}
