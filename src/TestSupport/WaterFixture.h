// The small harbour of the water tests of the environment and the player: a water quad "Ocean01"
// at height 0 over a sea floor "Bottom02" (and a far "Bottom03"), a red box standing out of the
// water ("Above01"), a yellow box under it ("Below01"), a bump-mapped box behind the camera
// ("Rock01"), a camera looking across, a sky cube and a ripple bump map made here; a picture with
// a depth buffer to draw a frame into.
#pragma once

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Scene/ScenePackWriter.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/TuningControl.h>

#include "MemoryStorage.h"
#include "TestBitmap.h"
#include "TestDevice.h"
#include "TestLog.h"
#include "TestPicture.h"
#include "TestVertex.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace WaterFixture
{
using namespace ScenePackWriter;

// The device, bound to the device-state cache.
inline IDirect3DDevice9* Device()
{
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    if (pDevice && CDeviceStateManager::Instance().GetDevice() != pDevice)
        CDeviceStateManager::Instance().Initialize(pDevice);
    return pDevice;
}

// The bytes of an 8 x 8 BMP of one colour, or of diagonal stripes of two.
inline std::string StripedBmp(D3DCOLOR colour, D3DCOLOR stripes = 0)
{
    return BmpFile(8, [colour, stripes](int x, int y) { return stripes && ((x + y) / 2) % 2 ? stripes : colour; });
}

// A horizontal square of the side, centred on the origin, at height z, facing up.
inline MeshDesc Square(const std::string& material, float side, float z)
{
    const float h = side / 2;
    MeshDesc mesh;
    mesh.materialName = material;
    mesh.vertices = {MakeVertex(-h, -h, z, 0, 0, 1, 0, 4), MakeVertex(h, -h, z, 0, 0, 1, 4, 4),
                     MakeVertex(h, h, z, 0, 0, 1, 4, 0), MakeVertex(-h, h, z, 0, 0, 1, 0, 0)};
    // Counter-clockwise seen from above: the scene's front faces.
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// A box of the size around its centre, six faces of four vertices facing out.
inline MeshDesc Box(const std::string& material, float sx, float sy, float sz)
{
    MeshDesc mesh;
    mesh.materialName = material;
    const float x = sx / 2, y = sy / 2, z = sz / 2;
    struct Face
    {
        float n[3], u[3], v[3];
    } faces[6] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Face& f : faces)
    {
        const uint16_t base = static_cast<uint16_t>(mesh.vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
        {
            float p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = (f.n[i] + c[0] * f.u[i] + c[1] * f.v[i]) * (i == 0 ? x : i == 1 ? y : z);
            mesh.vertices.push_back(MakeVertex(p[0], p[1], p[2], f.n[0], f.n[1], f.n[2], (c[0] + 1) / 2, (c[1] + 1) / 2));
        }
        // u × v = n: counter-clockwise seen from outside, as the square's top.
        mesh.indices.insert(mesh.indices.end(), {uint16_t(base), uint16_t(base + 1), uint16_t(base + 2),
                                                 uint16_t(base), uint16_t(base + 2), uint16_t(base + 3)});
    }
    return mesh;
}

inline MaterialDesc SolidMaterial(Pack& pack, const std::string& name, D3DCOLOR colour, D3DCOLOR stripes = 0)
{
    pack.AddTextureImage(name + ".bmp", StripedBmp(colour, stripes));
    MaterialDesc material;
    material.name = name;
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    material.maps.push_back(TextureMapDesc("Diffuse", name + ".bmp", 8, 8));
    return material;
}

inline Pack HarbourPack()
{
    Pack pack;
    pack.AddMaterial(SolidMaterial(pack, "Sea", 0xFF2050A0, 0xFF3070C0));
    pack.AddMaterial(SolidMaterial(pack, "Sand", 0xFFD8C890));
    pack.AddMaterial(SolidMaterial(pack, "Brick", 0xFFC03020));
    pack.AddMaterial(SolidMaterial(pack, "Stone", 0xFFE0D020));
    // A bump-mapped material, which the water's passes draw with a plain copy.
    MaterialDesc rock = SolidMaterial(pack, "Rock", 0xFF606060);
    pack.AddTextureImage("RockBump.bmp", StripedBmp(0xFF8080FF));
    rock.maps.push_back(TextureMapDesc("Bump", "RockBump.bmp", 8, 8));
    pack.AddMaterial(rock);

    GeomObjectDesc ocean(ObjectDesc("Ocean01", "", Identity()));
    ocean.AddStaticMesh(Square("Sea", 40, 0));
    pack.AddGeomObject(ocean, nullptr);
    GeomObjectDesc floor(ObjectDesc("Bottom02", "", Translation(0, 0, -3)));
    floor.AddStaticMesh(Square("Sand", 40, 0));
    pack.AddGeomObject(floor, nullptr);
    GeomObjectDesc bottom(ObjectDesc("Bottom03", "", Translation(0, 30, -3)));
    bottom.AddStaticMesh(Square("Sand", 10, 0));
    pack.AddGeomObject(bottom, nullptr);
    GeomObjectDesc above(ObjectDesc("Above01", "", Translation(1.5f, 4, 1.6f)));
    above.AddStaticMesh(Box("Brick", 3, 3, 4));
    pack.AddGeomObject(above, nullptr);
    GeomObjectDesc below(ObjectDesc("Below01", "", Translation(-3.5f, -1, -1.6f)));
    below.AddStaticMesh(Box("Stone", 2.5f, 2.5f, 2));
    pack.AddGeomObject(below, nullptr);

    // Behind the camera: never in the pictures.
    GeomObjectDesc rockObject(ObjectDesc("Rock01", "", Translation(0, -60, 1)));
    rockObject.AddStaticMesh(Box("Rock", 2, 2, 2));
    pack.AddGeomObject(rockObject, nullptr);

    LightDesc sun;
    sun.object = ObjectDesc("Sun01", "", CameraWorldMatrix({-10, -20, 30}, {0, 0, 0}, {0, 0, 1}));
    sun.type = LightType::Directional;
    sun.diffuse = {0.6f, 0.6f, 0.6f, 1};
    pack.AddLight(sun);

    CameraDesc camera;
    camera.object = ObjectDesc("Camera01", "", CameraWorldMatrix({0, -14, 1.8f}, {0, 6, -0.2f}, {0, 0, 1}));
    camera.projection = PerspectiveFovLH(0.9f, 4.0f / 3.0f, 0.5f, 200.0f);
    pack.AddCamera(camera);
    pack.SetEnvironment({0.5f, 0.5f, 0.5f, 1});
    return pack;
}

// A cube of the sky: light blue above, turning white at the horizon, grey-blue below.
inline VOID WINAPI SkyColour(D3DXVECTOR4* pOut, const D3DXVECTOR3* pDirection, const D3DXVECTOR3*, LPVOID)
{
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, pDirection);
    const float up = d.z > 0 ? d.z : 0;
    *pOut = D3DXVECTOR4(0.85f - 0.5f * up, 0.9f - 0.3f * up, 1.0f, 1.0f);
    if (d.z < 0)
        *pOut = D3DXVECTOR4(0.4f, 0.45f, 0.55f, 1);
}

// A tiling ripple normal map: sums of waves whose periods divide the texture.
inline VOID WINAPI RippleNormal(D3DXVECTOR4* pOut, const D3DXVECTOR2* pCoord, const D3DXVECTOR2*, LPVOID)
{
    const float pi2 = 6.2831853f;
    const float x = pCoord->x * pi2, y = pCoord->y * pi2;
    const float dx = 0.35f * std::cos(2 * x + y) + 0.2f * std::cos(5 * x - 3 * y);
    const float dy = 0.35f * std::cos(2 * x + y) * 0.5f - 0.2f * 3 / 5 * std::cos(5 * x - 3 * y);
    D3DXVECTOR3 n(-dx, -dy, 1);
    D3DXVec3Normalize(&n, &n);
    *pOut = D3DXVECTOR4(n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1);
}

inline IDirect3DCubeTexture9* MakeSkyCube()
{
    IDirect3DCubeTexture9* pCube = nullptr;
    if (SUCCEEDED(D3DXCreateCubeTexture(Device(), 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pCube)))
        D3DXFillCubeTexture(pCube, SkyColour, nullptr);
    return pCube;
}

inline IDirect3DTexture9* MakeBumpTexture()
{
    IDirect3DTexture9* pTexture = nullptr;
    if (SUCCEEDED(D3DXCreateTexture(Device(), 64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture)))
        D3DXFillTexture(pTexture, RippleNormal, nullptr);
    return pTexture;
}

// The harbour loaded into a scene from a memory storage mounted in front of the resources.
class CHarbour
{
public:
    CHarbour()
    {
        const Pack pack = HarbourPack();
        std::vector<std::string> problems;
        if (!pack.Check(&problems))
            for (const std::string& problem : problems)
                ADD_FAILURE() << problem;
        m_Storage.m_Files["Harbour.sss"] = pack.Serialize();
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
        m_pScene.reset(new Scene(Device()));
        m_bLoaded = m_pScene->Load("Harbour.sss", nullptr);
        m_pCamera = m_pScene->GetCamera("Camera01");
        if (m_pCamera)
            m_pScene->SetCurrentCamera(m_pCamera);
    }
    ~CHarbour()
    {
        m_pScene.reset();
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
    }
    bool IsLoaded() const { return m_bLoaded && m_pCamera; }
    Scene& GetScene() { return *m_pScene; }
    Camera* GetCamera() { return m_pCamera; }
    GeomObject* Get(const std::string& name) { return m_pScene->GetGeomObject(name); }
    CMemoryStorage& GetStorage() { return m_Storage; }

private:
    CMemoryStorage m_Storage;
    std::unique_ptr<Scene> m_pScene;
    bool m_bLoaded = false;
    Camera* m_pCamera = nullptr;
};

// A frame drawn into a 160 x 120 target with a depth buffer of its own; read back as a picture.
class CFramePicture : public CTestPicture
{
public:
    static const UINT WIDTH = 160, HEIGHT = 120;

    explicit CFramePicture(D3DCOLOR clear) : CTestPicture(Device(), WIDTH, HEIGHT, clear, true) {}
};

// The program's shipped tuning values.
inline bool LoadShippedTuning(TuningControl& tuning)
{
    const std::string path = std::string("Z:") + TEST_DATA_DIR + "/../../../resources/TuningDefaults.txt";
    return tuning.LoadControlFile(path.c_str(), 0);
}
}    // namespace WaterFixture
