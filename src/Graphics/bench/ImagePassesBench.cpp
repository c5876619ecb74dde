// Frame costs of the image passes and of texture loading on the machine's Direct3D:
// the blur at its full level, and as the water's reflection uses it, the glow with its
// bright pass over a 1024 x 768 frame, the texture mixer, and the decoding of map
// textures. Prints the median of each, and what the renderer's own threads spent on a run
// (the process's CPU time less the main thread's: on a busy machine a steadier figure).
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BlurRender.h>
#include <Engine/Graphics/BrillianceBlur.h>
#include <Engine/Graphics/EngineGraphicsServices.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Graphics/TextureMixer.h>

#include <CpuTime.h>

#include <d3dx9tex.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
const UINT WIDTH = 1024, HEIGHT = 768;
// The renderer's CPU time is averaged over these runs, while the elapsed time is their median.
const int RUNS = 40;

// Seconds from an arbitrary start, so only differences between two calls mean anything.
double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Waits until the device has done everything it was given.
void Finish(IDirect3DDevice9* pDevice)
{
    IDirect3DQuery9* pQuery = nullptr;
    if (FAILED(pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &pQuery)) || !pQuery)
        return;
    // The event is reached once the device has worked through all commands issued before it.
    pQuery->Issue(D3DISSUE_END);
    // S_FALSE means not reached yet. The flush sends queued commands on, without which the wait
    // might never end; any other result, errors included, leaves the loop.
    while (pQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
    {
    }
    pQuery->Release();
}

// CPU milliseconds of the threads other than this one (Wine's command thread, the rasteriser's).
double RendererCpu()
{
    // Only differences are useful, as both figures count from earlier than the measurement. The
    // polling in Finish runs on the calling thread and is therefore left out.
    return ProcessCpuMilliseconds() - ThreadCpuMilliseconds();
}

struct Cost
{
    double ms;
    double rendererMs;
};

// Median milliseconds of one run of the work, the device finished each time, and the renderer's
// CPU milliseconds a run.
Cost Median(IDirect3DDevice9* pDevice, const std::function<void()>& work)
{
    std::vector<double> times;
    // Taken around the whole loop instead of each run, then divided by the number of runs.
    const double cpu = RendererCpu();
    for (int run = 0; run < RUNS; ++run)
    {
        const double start = Now();
        work();
        // Without this wait only the time to queue the commands would be measured, not the time to
        // carry them out.
        Finish(pDevice);
        times.push_back((Now() - start) * 1000.0);
    }
    const double rendererMs = (RendererCpu() - cpu) / RUNS;
    std::sort(times.begin(), times.end());
    // With 40 runs this is element 20 of the sorted times, the upper of the two middle ones.
    // Unlike a mean it is hardly moved by a slow first run.
    return {times[times.size() / 2], rendererMs};
}

void Print(const char* what, const Cost& cost)
{
    std::printf("  %s: %.2f (renderer CPU %.1f)\n", what, cost.ms, cost.rendererMs);
}

// A checkerboard of 16-texel squares: texel (0, 0) is dark, (16, 0) white and (16, 16) dark again.
// The caller owns the texture and must release it; it is null if creation failed.
IDirect3DTexture9* Pattern(IDirect3DDevice9* pDevice, UINT size)
{
    IDirect3DTexture9* pTexture = nullptr;
    pDevice->CreateTexture(size, size, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr);
    D3DLOCKED_RECT locked;
    if (pTexture && SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        // The pitch is in bytes and may exceed the width of a row, so the row is found through a
        // byte pointer before texels are indexed.
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                    ((x / 16 + y / 16) % 2) ? 0xFFFFFFFF : 0xFF203040;
        pTexture->UnlockRect(0);
    }
    return pTexture;
}

// The least that loading a texture needs from a scene: the device and a texture cache of its own.
class BenchScene : public ISceneTextureHost
{
public:
    explicit BenchScene(IDirect3DDevice9* pDevice) : m_pDevice(pDevice) {}
    IDirect3DDevice9* GetSceneDevice() override { return m_pDevice; }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }
    IDirect3DDevice9* m_pDevice;
    SceneTextureCache m_Cache;
};

// A 2048 x 2048 DXT1 file of 12 levels.
std::vector<BYTE> DxtFile()
{
    // Four bytes of signature and a header of 124 bytes, zero wherever nothing is put.
    std::vector<BYTE> file(128, 0);
    auto put = [&file](size_t offset, DWORD value) { memcpy(file.data() + offset, &value, 4); };
    memcpy(file.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
    put(12, 2048);
    put(16, 2048);
    // The bytes of the top level at half a byte a texel: 2097152, the same as 512 * 512 blocks of
    // 8 bytes in the loop below.
    put(20, 2048 * 2048 / 2);
    put(28, 12);
    put(76, 32);
    put(80, 0x4);
    memcpy(file.data() + 84, "DXT1", 4);
    put(108, 0x1000 | 0x8 | 0x400000);
    UINT side = 2048;
    // Each block covers 4 x 4 texels in 8 bytes. The sides run from 2048 down to 1 in 12 levels,
    // and the last ones, smaller than a block, still take a whole one.
    for (int level = 0; level < 12; ++level, side = side > 1 ? side / 2 : 1)
        file.resize(file.size() + std::max<UINT>(1, side / 4) * std::max<UINT>(1, side / 4) * 8, 0x55);
    return file;
}
}

// Sets up a window and device, then measures each subject in a block of its own, so that its
// objects are gone before the next begins and before the device is released.
int main()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ImagePassesBench";
    RegisterClassA(&windowClass);
    HWND hWnd = CreateWindowA("ImagePassesBench", "bench", WS_POPUP | WS_VISIBLE, 0, 0, WIDTH, HEIGHT, nullptr,
                              nullptr, windowClass.hInstance, nullptr);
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
    if (!pD3D || FAILED(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, hWnd,
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
                                           &parameters, &pDevice)))
    {
        std::printf("no Direct3D device\n");
        return 1;
    }
    // The blur, glow, mixer and loading code reaches the device states through this singleton, so
    // it is initialised before any of them is built.
    CDeviceStateManager::Instance().Initialize(pDevice);
    CEngineGraphicsServices::Install();

    std::printf("Image passes on a %u x %u device, median of %d runs (ms):\n", WIDTH, HEIGHT, RUNS);
    {
        IDirect3DTexture9* pSource = Pattern(pDevice, 512);
        CRandomBlur blur(pDevice, pSource, 512, false);
        pDevice->BeginScene();
        blur.SetParams(5, 4, 0.000201f);
        Print("blur 512 x 512, 5 passes of 4 taps", Median(pDevice, [&] { blur.Render(); }));
        blur.SetLevel(7);
        // The plan can differ from the level's nominal passes and taps, so the label prints what
        // is really drawn.
        const CRandomBlur::DrawPlan plan = blur.GetDrawPlan();
        char what[128];
        std::snprintf(what, sizeof(what), "blur 512 x 512, level 7 (drawn as %d passes of %d taps)", plan.passes,
                      plan.taps);
        Print(what, Median(pDevice, [&] { blur.Render(); }));
        blur.SetLevel(3);
        Print("blur 512 x 512, level 3 (3 passes of 2 taps)", Median(pDevice, [&] { blur.Render(); }));
        pDevice->EndScene();
        pSource->Release();
    }
    {
        // The water's reflection at full quality: a 1024 x 1024 render target of the frame's format
        // blurred at level 10, with the linear filtering the player sets on every stage.
        IDirect3DTexture9* pSource = nullptr;
        pDevice->CreateTexture(1024, 1024, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &pSource,
                               nullptr);
        CDeviceStateManager& cache = CDeviceStateManager::Instance();
        for (DWORD stage = 0; stage < 8; ++stage)
        {
            cache.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            cache.SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        }
        CRandomBlur blur(pDevice, pSource, 1024, true);
        pDevice->BeginScene();
        blur.SetLevel(10);
        const CRandomBlur::DrawPlan plan = blur.GetDrawPlan();
        // Sets the level's own passes, taps and radius explicitly, to time them beside the plan
        // that SetLevel(10) is drawn with. The level is set again before the second measurement.
        blur.SetParams(blur.GetPasses(), blur.GetTaps(), blur.GetRadius());
        Print("blur 1024 x 1024, level 10's 5 passes of 4 taps", Median(pDevice, [&] { blur.Render(); }));
        blur.SetLevel(10);
        char what[128];
        std::snprintf(what, sizeof(what), "blur 1024 x 1024, level 10 (drawn as %d passes of %d taps)", plan.passes,
                      plan.taps);
        Print(what, Median(pDevice, [&] { blur.Render(); }));
        pDevice->EndScene();
        pSource->Release();
    }
    // The same glow without and with the bright pass, so the difference between the two figures is
    // the cost of that pass.
    for (bool selector : {false, true})
    {
        CBrillianceBlur glow(pDevice, false, selector, 0);
        pDevice->BeginScene();
        // The clear belongs to the timed work: each run begins the glow, fills the frame with one
        // colour and renders the result.
        const Cost cost = Median(pDevice, [&] {
            glow.Begin();
            pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
            glow.Render(1, 1, 1, 1);
        });
        pDevice->EndScene();
        Print(selector ? "glow of the frame with the bright pass" : "glow of the frame", cost);
    }
    {
        IDirect3DTexture9* pSurface = Pattern(pDevice, 256);
        IDirect3DTexture9* pTarget = nullptr;
        pDevice->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &pTarget,
                               nullptr);
        // One texture serves as both inputs, but it is still sampled twice, as two different ones
        // would be. The mode is left at its default, so technique 1 or 2 is drawn.
        TextureMixer mixer(pSurface, pSurface, pTarget);
        mixer.SetMoveSpeed1(D3DXVECTOR2(0.013f, 0.02f));
        pDevice->BeginScene();
        // The first run also includes the choice of technique; later runs reuse it, so the median
        // shows the plain drawing cost.
        Print("texture mixer into 512 x 512", Median(pDevice, [&] { mixer.Render(pDevice); }));
        pDevice->EndScene();
        pTarget->Release();
        pSurface->Release();
    }
    {
        IDirect3DTexture9* pPicture = Pattern(pDevice, 1024);
        ID3DXBuffer* pPng = nullptr;
        // Encoded once in memory, so the timed loads measure decoding without any disk access.
        D3DXSaveTextureToFileInMemory(&pPng, D3DXIFF_PNG, pPicture, nullptr);
        pPicture->Release();
        const std::vector<BYTE> dxt = DxtFile();
        DiffuseMap::s_nMipLevels = 0;
        auto load = [&](const char* name, const void* pData, UINT length, int width) {
            SceneTextureImages images;
            images[name] = {pData, length};
            TextureMapRecord record;
            record.textures = {name};
            record.width = record.height = width;
            // Scene and map are new in each run, so no run finds a texture that an earlier one
            // left in the scene's cache. Their destruction falls within the timed work too.
            return Median(pDevice, [&] {
                BenchScene scene(pDevice);
                DiffuseMap map;
                map.LoadTextures(record, images, scene, "");
            });
        };
        Print("load of a 1024 x 1024 PNG diffuse texture with mips",
              load("picture.png", pPng->GetBufferPointer(), pPng->GetBufferSize(), 1024));
        Print("load of a 2048 x 2048 DXT1 file", load("big.dds", dxt.data(), dxt.size(), 2048));
        // Turns the requested 2048 x 2048 into 1024 x 1024, the size of the file's second level.
        struct Halving : Map::CTextureSizeModifier
        {
            void ModifySize(const std::string&, UINT& width, UINT& height) override
            {
                width /= 2;
                height /= 2;
            }
        } halving;
        Map::SetTextureSizeModifier(&halving);
        Print("the same at half size, top level skipped", load("big.dds", dxt.data(), dxt.size(), 2048));
        // Cleared while the modifier still exists, as it is a local object of this block.
        Map::SetTextureSizeModifier(nullptr);
        pPng->Release();
    }

    // Services and state manager go first, while the device they were set up with is still alive.
    CEngineGraphicsServices::Uninstall();
    CDeviceStateManager::DeleteInstance();
    pDevice->Release();
    pD3D->Release();
    DestroyWindow(hWnd);
    return 0;
}
