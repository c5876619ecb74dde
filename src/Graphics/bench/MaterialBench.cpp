// Costs of materials on the machine's Direct3D under Wine: a 20 000-triangle sphere filling
// most of a 1024 x 768 frame, drawn with the effects the harbour's materials get (all passes,
// one light), the processor's share of one ApplyPass, and the first expansion and compile of a
// meta effect against a compile taken from the cache. Prints the median of each.
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/EngineGraphicsServices.h>
#include <Engine/Graphics/EngineVariableSources.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MultipassDepthBias.h>
#include <Engine/Utils/MainStorage.h>

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// These size the window, the back buffer and the projection's aspect ratio alike, so changing them
// here keeps all three in step.
const UINT WIDTH = 1024, HEIGHT = 768;
const int RUNS = 30;

// Seconds as a double, with both counters converted before the division so that the fraction
// survives. Only the difference of two calls means anything.
double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Waits until the device has worked through everything queued so far. Draw calls only queue work,
// so without this wait a timing would cover little more than the queueing. If the event query
// can't be made it returns at once, and the caller then times just that.
void Finish(IDirect3DDevice9* pDevice)
{
    IDirect3DQuery9* pQuery = nullptr;
    if (FAILED(pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &pQuery)) || !pQuery)
        return;
    pQuery->Issue(D3DISSUE_END);
    // The flush flag sends queued commands out, since the event might otherwise sit unsent while
    // this loop spins. Only S_FALSE keeps it spinning, so an error such as a lost device ends the
    // wait too.
    while (pQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
    {
    }
    pQuery->Release();
}

// Median milliseconds of the work, the device finished each time when given.
double Median(IDirect3DDevice9* pDevice, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < RUNS; ++run)
    {
        const double start = Now();
        work();
        if (pDevice)
            Finish(pDevice);
        times.push_back((Now() - start) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    // With 30 runs this is index 15, the upper of the two middle times. A few slow runs, such as a
    // first one that loads things, hardly move it as they would a mean.
    return times[times.size() / 2];
}

// Stream 0. The order and size must match the FVF set before each draw: position, normal and two
// pairs of texture coordinates, 40 bytes in all.
struct Vertex
{
    D3DXVECTOR3 position, normal;
    D3DXVECTOR2 uv0, uv1;
};
struct Tangent
{
    D3DXVECTOR4 tangent, binormal;
};

// Must return the same point as the eye in main, or shading that depends on the view would
// disagree with the view matrix.
class Camera : public IShaderCamera
{
public:
    D3DXVECTOR3 GetEyePosition() override { return D3DXVECTOR3(0.0f, -2.6f, 0.8f); }
};

// Serves as both the light and the list holding it, so index 0 gives the object itself and any
// other index gives null. Position and range are written out in m_Light and again in the getters,
// and the two copies must agree.
class OneLight : public IShaderLight, public IShaderLightList
{
public:
    OneLight()
    {
        // Zeroes every field first, so the linear and quadratic attenuation stay 0. With the
        // constant term at 1, the light doesn't fade within its range.
        m_Light = D3DLIGHT9();
        m_Light.Type = D3DLIGHT_POINT;
        m_Light.Diffuse = m_Light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
        m_Light.Position = {-3.0f, -4.0f, 4.0f};
        m_Light.Range = 100.0f;
        m_Light.Attenuation0 = 1.0f;
    }
    D3DXVECTOR4 GetShaderPosition() const override { return D3DXVECTOR4(-3.0f, -4.0f, 4.0f, 1.0f); }
    const D3DLIGHT9& GetLight() const override { return m_Light; }
    float GetShaderRange() const override { return 100.0f; }
    D3DXVECTOR4 GetShaderLightParameters() const override { return D3DXVECTOR4(-0.01f, -0.1f, 11.0f, 1.0f / 11.0f); }
    unsigned GetShaderLightCount() const override { return 1; }
    const IShaderLight* GetShaderLight(unsigned index) const override { return index == 0 ? this : nullptr; }
    bool HasSceneLights() const override { return true; }

    D3DLIGHT9 m_Light;
};

// A 256 x 256 checkerboard of 32-texel squares, filled at level 0 with the smaller levels
// generated from it. The caller owns the texture, and gets null if it couldn't be created.
IDirect3DTexture9* Pattern(IDirect3DDevice9* pDevice, D3DCOLOR colour)
{
    IDirect3DTexture9* pTexture = nullptr;
    pDevice->CreateTexture(256, 256, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr);
    D3DLOCKED_RECT locked;
    if (pTexture && SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        // Texel (40, 10) gives 1 + 0, odd, so it takes the colour; (40, 40) gives 1 + 1, even, so
        // it takes the fixed one. Pitch counts bytes, hence the row step on a BYTE pointer.
        for (UINT y = 0; y < 256; ++y)
            for (UINT x = 0; x < 256; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                    ((x / 32 + y / 32) % 2) ? colour : 0xFF8080FF;
        pTexture->UnlockRect(0);
    }
    return pTexture;
}
}

int main()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "MaterialBench";
    RegisterClassA(&windowClass);
    // A popup has no border or caption, so its client area is the full back-buffer size.
    HWND hWnd = CreateWindowA("MaterialBench", "bench", WS_POPUP | WS_VISIBLE, 0, 0, WIDTH, HEIGHT, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferWidth = WIDTH;
    parameters.BackBufferHeight = HEIGHT;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.hDeviceWindow = hWnd;
    IDirect3DDevice9* pDevice = nullptr;
    // FPU_PRESERVE keeps Direct3D from lowering the x87 unit to single precision, which would
    // coarsen the double arithmetic of the timings.
    if (!pD3D || FAILED(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, hWnd,
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &parameters,
                                           &pDevice)))
    {
        std::printf("no Direct3D device\n");
        return 1;
    }
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.Initialize(pDevice);
    CEngineGraphicsServices::Install();

    // The sphere: 100 stacks of 100 slices.
    const int STACKS = 100, SLICES = 100;
    std::vector<Vertex> vertices;
    std::vector<Tangent> tangents;
    // Both ends are included, giving 101 x 101 = 10 201 vertices. The first and last columns share
    // positions but not texture coordinates, so the texture can wrap without a smeared seam.
    for (int i = 0; i <= STACKS; ++i)
        for (int j = 0; j <= SLICES; ++j)
        {
            const float theta = D3DX_PI * i / STACKS, phi = 2.0f * D3DX_PI * j / SLICES;
            // The radius is 1 and the centre is the origin, so the position serves as the normal
            // too.
            const D3DXVECTOR3 p(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            vertices.push_back({p, p, D3DXVECTOR2(4.0f * j / SLICES, 2.0f * i / STACKS),
                                D3DXVECTOR2(float(j) / SLICES, float(i) / STACKS)});
            // The directions in which the position moves as phi and theta grow, at unit length.
            // Taken from the angles rather than from neighbouring vertices, they stay defined at
            // the poles.
            tangents.push_back({D3DXVECTOR4(-std::sin(phi), std::cos(phi), 0, 1),
                                D3DXVECTOR4(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi),
                                            -std::sin(theta), 1)});
        }
    std::vector<WORD> indices;
    for (int i = 0; i < STACKS; ++i)
        for (int j = 0; j < SLICES; ++j)
        {
            // Rows are 101 vertices apart: for i = 1, j = 0 the corners are 101, 102, 202 and 203.
            // The largest index, 10 200, fits a WORD; a much finer sphere would need 32-bit
            // indices.
            const WORD a = WORD(i * (SLICES + 1) + j), b = WORD(a + 1), c = WORD(a + SLICES + 1), d = WORD(c + 1);
            const WORD quad[6] = {a, c, b, b, c, d};
            indices.insert(indices.end(), quad, quad + 6);
        }
    IDirect3DVertexBuffer9 *pVertices = nullptr, *pTangents = nullptr;
    IDirect3DIndexBuffer9* pIndices = nullptr;
    void* pData = nullptr;
    pDevice->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &pVertices, nullptr);
    pVertices->Lock(0, 0, &pData, 0);
    std::memcpy(pData, vertices.data(), vertices.size() * sizeof(Vertex));
    pVertices->Unlock();
    pDevice->CreateVertexBuffer(UINT(tangents.size() * sizeof(Tangent)), 0, 0, D3DPOOL_MANAGED, &pTangents, nullptr);
    pTangents->Lock(0, 0, &pData, 0);
    std::memcpy(pData, tangents.data(), tangents.size() * sizeof(Tangent));
    pTangents->Unlock();
    pDevice->CreateIndexBuffer(UINT(indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices, nullptr);
    pIndices->Lock(0, 0, &pData, 0);
    std::memcpy(pData, indices.data(), indices.size() * 2);
    pIndices->Unlock();
    const UINT triangles = UINT(indices.size() / 3);

    D3DXMATRIX world, view, projection;
    D3DXMatrixIdentity(&world);
    const D3DXVECTOR3 eye(0.0f, -2.6f, 0.8f), at(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The eye is about 2.72 from the centre, so the sphere lies well inside the near and far
    // planes and spans about 82 % of the frame's height.
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, float(WIDTH) / HEIGHT, 0.5f, 20.0f);
    cache.SetTransform(D3DTS_WORLD, world);
    cache.SetTransform(D3DTS_VIEW, view);
    cache.SetTransform(D3DTS_PROJECTION, projection);
    cache.SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    OneLight light;
    // The light is supplied twice: here as the device's light 0, and below as the list that
    // shaders read.
    cache.SetLight(0, light.m_Light);
    cache.LightEnable(0, TRUE);
    cache.SetLightSystem(static_cast<IShaderLightList*>(&light));
    Camera camera;
    SetShaderCamera(&camera);
    SetMultipassDepthBias(-0.00001f);
    IDirect3DTexture9* pDiffuse = Pattern(pDevice, 0xFFC08040);
    // Half the squares have alpha 0x80 and the others 0xFF, so the alpha maps hold varying values.
    IDirect3DTexture9* pMask = Pattern(pDevice, 0x80FFFFFF);
    IDirect3DCubeTexture9* pCube = nullptr;
    D3DXCreateCubeTexture(pDevice, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pCube);

    // With metadata present, make parses it and doesn't apply the effect name, which then only
    // labels the printed line.
    struct Case
    {
        const char* effect;
        std::vector<int> maps;
        const char* metadata;
    };
    typedef MaterialEffect ME;
    // The order matters: the effect-choice timing below picks its case by index 3.
    const Case cases[] = {
        {"BasicDiffuse", {ME::MAP_DIFFUSE}, nullptr},
        {"BasicDiffuseLight", {ME::MAP_DIFFUSE, ME::MAP_LIGHT}, nullptr},
        {"BasicDiffuseAlphaLight", {ME::MAP_DIFFUSE, ME::MAP_LIGHT, ME::MAP_ALPHA}, nullptr},
        {"BasicDiffuseBumpLightmapOmni", {ME::MAP_DIFFUSE, ME::MAP_BUMP, ME::MAP_LIGHT}, nullptr},
        {"BasicDiffuseBumpSpecularOmni", {ME::MAP_DIFFUSE, ME::MAP_BUMP, ME::MAP_ENVIRONMENT_ALPHA}, nullptr},
        {"Veskarond_DLBpS",
         {ME::MAP_DIFFUSE, ME::MAP_LIGHT, ME::MAP_BUMP, ME::MAP_SPECULAR, ME::MAP_ENVIRONMENT_ALPHA}, nullptr},
        {"Veskarond_DLBpSA",
         {ME::MAP_DIFFUSE, ME::MAP_LIGHT, ME::MAP_BUMP, ME::MAP_SPECULAR, ME::MAP_ENVIRONMENT_ALPHA, ME::MAP_ALPHA},
         nullptr},
        {"MatDiffMix_DiffuseLight", {ME::MAP_DIFFUSE, ME::MAP_LIGHT}, "{\"diffuseMixMode\": \"COLOR\"}"},
    };
    // Builds a fresh material for a case. The textures are shared by all materials, so their
    // creation is not part of any timing.
    const auto make = [&](const Case& c) {
        std::unique_ptr<Material> pMaterial(new Material());
        for (int id : c.maps)
        {
            if (id == ME::MAP_SPECULAR)
                pMaterial->GetEffect().GetSpecularMap()->TakeCubeTexture(pCube);
            else
                pMaterial->GetEffect().GetMaps()[id].m_pMap->AddTexture(
                    id == ME::MAP_ALPHA || id == ME::MAP_ENVIRONMENT_ALPHA ? pMask : pDiffuse);
            // The light map reads the second coordinate set, which covers the sphere once, while
            // the first repeats 4 times around and 2 times down.
            if (id == ME::MAP_LIGHT)
                pMaterial->GetEffect().GetLightMap()->m_wTexCoordIndex = 1;
            pMaterial->SetMapPresent(id, true);
        }
        if (c.metadata)
            pMaterial->GetMetadata() = nlohmann::json::parse(c.metadata);
        else
            pMaterial->SetEffectNameTemplate(c.effect);
        return pMaterial;
    };

    std::printf("Materials on a %u x %u device, a sphere of %u triangles, one light, median of %d runs (ms):\n",
                WIDTH, HEIGHT, triangles, RUNS);
    pDevice->BeginScene();
    for (const Case& c : cases)
    {
        std::unique_ptr<Material> pMaterial = make(c);
        Material& material = *pMaterial;
        const int passes = material.GetPassCount();
        const double draw = Median(pDevice, [&] {
            // Clearing depth as well keeps a run from being tested against what the last one left.
            // The clear's cost is part of the draw figure.
            pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
            for (int pass = 0; pass < passes; ++pass)
            {
                // The push and pop bracket each pass, so states set through the cache for one
                // don't carry over into the next.
                cache.PushStates();
                pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
                // Set before ApplyPass, since doing it afterwards would undo any vertex shader the
                // pass selects.
                pDevice->SetVertexShader(nullptr);
                pDevice->SetStreamSource(0, pVertices, 0, sizeof(Vertex));
                // Passing null unbinds tangents that an earlier material may have left on stream
                // 1.
                pDevice->SetStreamSource(1, material.NeedsTangentStream() ? pTangents : nullptr, 0, sizeof(Tangent));
                pDevice->SetIndices(pIndices);
                if (material.ApplyPass(pDevice, pass) == S_OK)
                    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(vertices.size()), 0, triangles);
                cache.PopStates();
            }
        });
        // The processor's share: the passes applied a thousand times without drawing.
        const double apply = Median(nullptr, [&] {
            // Milliseconds for a thousand calls equal microseconds for one, so the result is
            // printed as us unconverted: 5 ms means 5 us a call. The push and pop are included.
            for (int i = 0; i < 1000; ++i)
            {
                cache.PushStates();
                // Cycles through the passes, so the figure is an average per pass and not the sum
                // for the material. The max avoids a modulo by zero when there are no passes.
                material.ApplyPass(pDevice, i % std::max(passes, 1));
                cache.PopStates();
            }
        });
        std::printf("  %-30s %d pass(es): draw %.2f, ApplyPass %.1f us\n", c.effect, passes, draw, apply);
    }
    pDevice->EndScene();

    // A meta effect's first use against one found in the compiled-effect cache.
    const Case& meta = cases[3];
    std::vector<double> first, cached;
    for (int run = 0; run < 10; ++run)
    {
        // A new manager for each run drops the effects compiled in the last one, so the first
        // material has to compile again.
        EffectManager::ReleaseInstance();
        EffectManager::Instance(Storage::CMainStorage::Instance());
        // The order is essential: the first material fills the cache that the second then finds.
        for (std::vector<double>* pTimes : {&first, &cached})
        {
            std::unique_ptr<Material> pMaterial = make(meta);
            // The clock starts after make, leaving the building of the material out of the figure.
            const double start = Now();
            pMaterial->UpdateEffect();
            pTimes->push_back((Now() - start) * 1000.0);
        }
    }
    std::sort(first.begin(), first.end());
    std::sort(cached.begin(), cached.end());
    std::printf("  %s effect choice: first (list, read, Lua, compile) %.2f, the next material (cache) %.2f\n",
                meta.effect, first[first.size() / 2], cached[cached.size() / 2]);

    // The effect manager and the state cache go before the device they work with, and the pointers
    // to the local camera and light are cleared while those still exist.
    EffectManager::ReleaseInstance();
    SetShaderCamera(nullptr);
    cache.SetLightSystem(nullptr);
    pCube->Release();
    pMask->Release();
    pDiffuse->Release();
    pIndices->Release();
    pTangents->Release();
    pVertices->Release();
    CDeviceStateManager::DeleteInstance();
    pDevice->Release();
    pD3D->Release();
    DestroyWindow(hWnd);
    return 0;
}
