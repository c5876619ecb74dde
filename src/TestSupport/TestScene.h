// Scenes of tests that need real scene objects: a small pack written with the pack writer and
// loaded through the root storage onto the recording device over the Wine device, with the
// state cache bound to it. Boxes of one material each, placed by translation and scaling.
#pragma once

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Scene/ScenePackWriter.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>

#include "FakeDevice.h"
#include "MemoryStorage.h"
#include "TestDevice.h"
#include "TestVertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace TestScene
{
using namespace ScenePackWriter;

// A cube from (-1, -1, -1) to (1, 1, 1) of 12 triangles with outward normals.
inline MeshDesc Cube(const std::string& material)
{
    MeshDesc mesh;
    mesh.materialName = material;
    mesh.vertexFormat = FVF_POSITION_NORMAL_TEX1;
    static const float FACES[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : FACES)
    {
        // Two axes across the face.
        const float u[3] = {n[1] != 0 || n[2] != 0 ? 1.0f : 0.0f, n[0] != 0 ? 1.0f : 0.0f, 0};
        float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        const uint16_t base = static_cast<uint16_t>(mesh.vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
            mesh.vertices.push_back(MakeVertex(n[0] + c[0] * u[0] + c[1] * v[0], n[1] + c[0] * u[1] + c[1] * v[1],
                                               n[2] + c[0] * u[2] + c[1] * v[2], n[0], n[1], n[2]));
        for (uint16_t index : {0, 1, 2, 0, 2, 3})
            mesh.indices.push_back(static_cast<uint16_t>(base + index));
    }
    return mesh;
}

inline MaterialDesc PlainMaterial(const std::string& name, const Colour& diffuse, const Colour& ambient)
{
    MaterialDesc material;
    material.name = name;
    material.diffuse = diffuse;
    material.ambient = ambient;
    material.specular = {0.5f, 0.5f, 0.5f, 1};
    material.emissive = {0.1f, 0.2f, 0.3f, 1};
    material.power = 8;
    return material;
}

// A box object: the cube scaled by half the size, moved to the centre, meshCount cubes of
// the materials given (the last repeats).
inline GeomObjectDesc Box(const std::string& name, const std::string& parent, float cx, float cy, float cz, float sx,
                          float sy, float sz, const std::vector<std::string>& materials, int meshCount = 1)
{
    Matrix local;
    D3DXMATRIX scaling, translation, world;
    D3DXMatrixScaling(&scaling, sx / 2, sy / 2, sz / 2);
    D3DXMatrixTranslation(&translation, cx, cy, cz);
    D3DXMatrixMultiply(&world, &scaling, &translation);
    for (int i = 0; i < 16; ++i)
        local[i] = static_cast<const float*>(world)[i];
    GeomObjectDesc box(ObjectDesc(name, parent, local));
    for (int i = 0; i < meshCount; ++i)
        box.AddStaticMesh(Cube(materials[std::min<size_t>(size_t(i), materials.size() - 1)]));
    return box;
}

// The recording device, the state cache on it and a scene loaded from a pack.
class CLoadedScene
{
public:
    explicit CLoadedScene(const Pack& pack, const std::string& fileName = "TestScene.sss")
    {
        EXPECT_TRUE(CTestDevice::Reset());
        m_pReal = CTestDevice::Get();
        m_pDevice.reset(new CFakeDevice(m_pReal));
        CDeviceStateManager::Instance().Initialize(m_pDevice.get());
        m_Storage.m_Files[fileName] = pack.Serialize();
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        m_pScene.reset(new Scene(m_pDevice.get()));
        EXPECT_TRUE(m_pScene->Load(fileName, nullptr)) << g_Log.GetText();
        m_pScene->GetRoot()->UpdateHierarchy();
    }
    ~CLoadedScene()
    {
        m_pScene.reset();
        // The pooled buffers were made on the recording device, which goes with the fixture;
        // releasing them also lets the next test reset the device.
        CVertexBufferManager::Instance().OnLostDevice();
        CIndexBufferManager::Instance().OnLostDevice();
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
        for (DWORD stage = 0; stage < 8; ++stage)
            m_pReal->SetTexture(stage, nullptr);
        CDeviceStateManager::DeleteInstance();
    }
    CLoadedScene(const CLoadedScene&) = delete;
    CLoadedScene& operator=(const CLoadedScene&) = delete;

    Scene& GetScene() { return *m_pScene; }
    CFakeDevice& GetDevice() { return *m_pDevice; }
    GeomObject* Geom(const std::string& name) { return m_pScene->GetGeomObject(name); }

    IDirect3DDevice9* m_pReal = nullptr;
    std::unique_ptr<CFakeDevice> m_pDevice;
    CMemoryStorage m_Storage;
    std::unique_ptr<Scene> m_pScene;
};
}
