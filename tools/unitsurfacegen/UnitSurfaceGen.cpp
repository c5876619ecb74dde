// Writes "UnitSurface.bin", the units' walking net that the player ships: the main pack is
// loaded as the player loads it, and the net of its walking surface "Unit_walk01" is generated
// with the shipped script's 200 x 300 cells and saved with the surface's own writer.
//   unitsurfacegen <folder holding veskarond.sss> <output file>
// A Windows program: it needs a Direct3D 9 device (scripts/make-unit-surface.sh runs it
// through Wine on the build folder's display).
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Units/UnitSurface.h>
#include <Engine/Utils/DiskStorage.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/SystemLibrary.h>

#include <d3d9.h>
#include <windows.h>

#include <cstdio>

namespace
{
const char SURFACE_OBJECT[] = "Unit_walk01";
const int WIDTH_CELLS = 200;
const int HEIGHT_CELLS = 300;

// The player's device keeps the FPU's full precision (the framework asks for it); so must this
// one, or the ray casts would land differently on the surface's edges.
IDirect3DDevice9* CreateDevice(IDirect3D9* pDirect3D)
{
    HWND hWindow = CreateWindowA("STATIC", "unitsurfacegen", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    if (!hWindow)
        return nullptr;
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferFormat = D3DFMT_UNKNOWN;
    parameters.BackBufferWidth = 64;
    parameters.BackBufferHeight = 64;
    parameters.hDeviceWindow = hWindow;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* pDevice = nullptr;
    if (FAILED(pDirect3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWindow,
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &parameters,
                                       &pDevice)))
        return nullptr;
    return pDevice;
}
}

int main(int argc, char** argv)
{
    RestrictLibrarySearch();
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: unitsurfacegen <content folder> <output file>\n");
        return 2;
    }
    IDirect3D9* pDirect3D = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* pDevice = pDirect3D ? CreateDevice(pDirect3D) : nullptr;
    if (!pDevice)
    {
        std::fprintf(stderr, "unitsurfacegen: no Direct3D 9 device\n");
        return 1;
    }
    CDeviceStateManager::Instance().Initialize(pDevice);

    Storage::CDiskStorage folder;
    folder.SetRoot(argv[1]);
    Storage::CMainStorage::Instance().Mount(&folder, true);

    int result = 1;
    {
        Scene scene(pDevice);
        if (!scene.Load("veskarond.sss", nullptr))
            std::fprintf(stderr, "unitsurfacegen: cannot load veskarond.sss from %s\n", argv[1]);
        scene.GetRoot()->UpdateHierarchy();
        GeomObject* pSurface = scene.GetGeomObject(SURFACE_OBJECT);
        CUnitSurface surface;
        if (!pSurface)
            std::fprintf(stderr, "unitsurfacegen: the pack has no %s\n", SURFACE_OBJECT);
        else if (!surface.Generate(pSurface, WIDTH_CELLS, HEIGHT_CELLS))
            std::fprintf(stderr, "unitsurfacegen: the net of %s could not be generated\n", SURFACE_OBJECT);
        else
        {
            std::remove(argv[2]);
            surface.Save(argv[2]);
            if (FILE* pWritten = std::fopen(argv[2], "rb"))
            {
                std::fclose(pWritten);
                result = 0;
            }
            else
                std::fprintf(stderr, "unitsurfacegen: %s was not written\n", argv[2]);
        }
    }
    Storage::CMainStorage::Instance().Unmount(&folder);
    CVertexBufferManager::Instance().OnLostDevice();
    CIndexBufferManager::Instance().OnLostDevice();
    CDeviceStateManager::DeleteInstance();
    pDevice->Release();
    pDirect3D->Release();
    return result;
}
