// The process-wide cache of Direct3D 9 device state: every render, texture-stage
// and sampler state, transform, light and user clip plane 0 is set through it, with
// save levels for temporary changes. It also keeps the device-object list, resets
// the device and counts the memory of the resources made through its wrappers.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <list>

class CDeviceObject;

class CDeviceStateManager
{
public:
    static const unsigned STAGE_COUNT = 8;
    static const unsigned STAGE_STATE_COUNT = 33;
    static const unsigned SAMPLER_COUNT = 8;
    static const unsigned SAMPLER_STATE_COUNT = 14;
    static const unsigned RENDER_STATE_COUNT = 210;
    // Level 0 is the base level, so at most SAVE_LEVEL_COUNT - 1 pushes may be open.
    static const unsigned SAVE_LEVEL_COUNT = 11;
    static const unsigned LIGHT_COUNT = 8;
    static const unsigned TRANSFORM_SLOT_COUNT = 15;

    CDeviceStateManager();
    ~CDeviceStateManager();
    CDeviceStateManager(const CDeviceStateManager&) = delete;
    CDeviceStateManager& operator=(const CDeviceStateManager&) = delete;

    // The process-wide cache, made on first use (possibly before any device exists)
    // and destroyed at process exit or by DeleteInstance.
    static CDeviceStateManager& Instance();
    // The cache or null, without making one.
    static CDeviceStateManager* PeekInstance();
    static void DeleteInstance();

    // Binds the device (not owned, no reference taken) and takes the initial table
    // to be what the device holds. Called after device creation and after each reset.
    void Initialize(IDirect3DDevice9* pDevice);
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }

    // A set of the cached value makes no device call. The first change of a state
    // inside a save level records its previous value there. Indices outside the
    // cache (render states from 210, stages and samplers from 8, such as the vertex
    // texture samplers at 256 and up) go to the device uncached and unrecorded.
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    // Cached values; 0 for an index outside the cache. No device call.
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;

    // Open and close a save level of render, texture-stage and sampler states
    // (transforms, lights and the clip plane are not saved). Calls must pair up.
    void PushStates();
    void PopStates();
    // Number of open save levels.
    unsigned GetSaveLevel() const { return m_nSaveLevel + m_nOverflowLevels; }

    // The cached matrix of a transform type; every type without a slot of its own
    // shares one slot. Readers take the current view, projection and world here.
    D3DXMATRIX& GetTransformSlot(D3DTRANSFORMSTATETYPE type);
    D3DXMATRIX& GetTransform(D3DTRANSFORMSTATETYPE type) { return GetTransformSlot(type); }
    // Always reaches the device, also with an unchanged matrix.
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix);
    void SetDepthBias(float bias);
    float GetDepthBias() const { return m_fDepthBias; }

    // User clip plane 0, given in world space. Enabling it is the caller's
    // SetRenderState(D3DRS_CLIPPLANEENABLE, 1).
    void SetClipPlane(const D3DXPLANE& plane);
    bool IsClipPlaneEnabled() const;
    // Before each draw: gives the device the plane in the form the bound vertex
    // processing needs; true when the device held the world-space plane until now
    // and a vertex shader is bound.
    bool UpdateClipPlane();
    void SetClipPlaneForShaders();
    void SetClipPlaneForFixedFunction();
    const D3DXPLANE& GetWorldClipPlane() const { return m_WorldClipPlane; }
    const D3DXPLANE& GetClipSpaceClipPlane() const { return m_ClipSpaceClipPlane; }

    // Lights 0 to 7 are cached; other indices go to the device uncached.
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT SetLight(DWORD index, const D3DLIGHT9& light);
    // Fills the cached light in any case; E_FAIL when it is not enabled.
    HRESULT GetLight(DWORD index, D3DLIGHT9& light) const;
    bool IsLightEnabled(DWORD index) const;
    int GetEnabledLightCount() const { return m_nEnabledLights; }
    // The scene's current light system; only stored here.
    void SetLightSystem(void* pLightSystem) { m_pLightSystem = pLightSystem; }
    void* GetLightSystem() const { return m_pLightSystem; }

    // One process-wide record, filled from the device at every call (zeroed
    // without a device).
    const D3DCAPS9* GetDeviceCaps();

    // Random changes through the cache, each read back from the device; a
    // difference is logged. The default is 1000 passes of 5000 changes.
    void TestConsistency();
    void TestConsistency(unsigned passes, unsigned changesPerPass);

    // Device-object list and reset.
    void AddDeviceObject(CDeviceObject* pObject);
    void RemoveDeviceObject(CDeviceObject* pObject);
    void ReleaseDeviceObjects();
    // Releases every device object, resets the device and takes its defaults again;
    // false (logged, after a 500 ms pause) when the reset failed.
    bool ResetDevice(D3DPRESENT_PARAMETERS& parameters);
    size_t GetDeviceObjectCount() const { return m_DeviceObjects.size(); }

    // Counted creation: each makes the resource as the wrapped call does and, on
    // success with a resource, adds its size to its kind's counter and the total.
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** ppBuffer);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** ppBuffer);
    HRESULT CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format,
                                      IDirect3DTexture9** ppTexture);
    HRESULT CreateRenderTargetTextureD3DX(UINT width, UINT height, D3DFORMAT format,
                                          IDirect3DTexture9** ppTexture);
    // 256 x 256 X8R8G8B8 managed cube into the process-wide pointer below.
    HRESULT CreateEnvironmentCubeTexture();
    static IDirect3DCubeTexture9* GetEnvironmentCubeTexture() { return ms_pEnvironmentCubeTexture; }
    // D3DXCreateCubeTexture with one level, usage 0, managed pool.
    HRESULT CreateCubeTexture(UINT size, D3DFORMAT format, IDirect3DCubeTexture9** ppTexture);
    // IDirect3DDevice9::CreateCubeTexture with all its arguments (cube maps built face by face).
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** ppTexture, HANDLE* pSharedHandle);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      IDirect3DSurface9** ppSurface);
    // Whether the device can take a texture of the image file, read from its header only
    // (sides within the device's largest, levels its size allows, no data past the file's end):
    // D3D_OK, else D3DXERR_INVALIDDATA, or D3DERR_INVALIDCALL without a device. The file
    // wrappers below check with it before D3DX decodes anything.
    HRESULT CheckTextureFile(const void* pData, UINT size);
    HRESULT CreateTextureFromFileInMemoryEx(const void* pData, UINT size, UINT width, UINT height,
                                            UINT levels, D3DFORMAT format, DWORD filter,
                                            DWORD mipFilter, D3DXIMAGE_INFO* pInfo,
                                            IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromFileInMemory(const void* pData, UINT size, IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromFileEx(const char* file, D3DXIMAGE_INFO* pInfo, IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromFile(const char* file, IDirect3DTexture9** ppTexture);
    // From the program's own module.
    HRESULT CreateTextureFromResourceEx(const char* resource, D3DXIMAGE_INFO* pInfo,
                                        IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromResource(HMODULE module, const char* resource, IDirect3DTexture9** ppTexture);
    HRESULT CreateCubeTextureFromFileInMemory(const void* pData, UINT size,
                                              IDirect3DCubeTexture9** ppTexture);

    // Counters, in bytes. The buffer managers give their buffer bytes back; textures
    // and surfaces are never subtracted. Code that makes textures itself adds them.
    void ReleaseVertexBufferMemory(int bytes);
    void ReleaseIndexBufferMemory(int bytes);
    void AddLoadedTextureMemory(int bytes);
    void AddCreatedTextureMemory(int bytes);
    int GetUsedMemory() const { return m_nTotalMemory; }
    int GetVertexBufferMemory() const { return m_nVertexBufferMemory; }
    int GetIndexBufferMemory() const { return m_nIndexBufferMemory; }
    int GetLoadedTextureMemory() const { return m_nLoadedTextureMemory; }
    int GetCreatedTextureMemory() const { return m_nCreatedTextureMemory; }

private:
    struct TStageRecord
    {
        DWORD dwStage;
        DWORD dwType;
        DWORD dwPrevious;
    };
    struct TRenderStateRecord
    {
        DWORD dwState;
        DWORD dwPrevious;
    };
    // Room for one more record than there are states: a state is recorded at most once a level.
    struct TStageSaveList
    {
        TStageRecord Records[STAGE_COUNT * STAGE_STATE_COUNT + 1];
        unsigned nCount;
    };
    struct TSamplerSaveList
    {
        TStageRecord Records[SAMPLER_COUNT * SAMPLER_STATE_COUNT + 1];
        unsigned nCount;
    };
    struct TRenderStateSaveList
    {
        TRenderStateRecord Records[RENDER_STATE_COUNT + 1];
        unsigned nCount;
    };
    struct TLightEntry
    {
        BOOL bEnabled;
        D3DLIGHT9 Light;
    };

    static unsigned TransformSlotIndex(D3DTRANSFORMSTATETYPE type);
    void SendTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix);
    bool RecomputeClipSpacePlane();
    void ResendAfterReset();

    IDirect3DDevice9* m_pDevice = nullptr;

    DWORD m_TextureStageStates[STAGE_COUNT * STAGE_STATE_COUNT];
    BYTE m_TextureStageMarks[SAVE_LEVEL_COUNT][STAGE_COUNT * STAGE_STATE_COUNT];
    BYTE* m_pTextureStageMarks;
    TStageSaveList m_TextureStageSaved[SAVE_LEVEL_COUNT];
    TStageSaveList* m_pTextureStageSaved;

    DWORD m_SamplerStates[SAMPLER_COUNT * SAMPLER_STATE_COUNT];
    BYTE m_SamplerMarks[SAVE_LEVEL_COUNT][SAMPLER_COUNT * SAMPLER_STATE_COUNT];
    BYTE* m_pSamplerMarks;
    TSamplerSaveList m_SamplerSaved[SAVE_LEVEL_COUNT];
    TSamplerSaveList* m_pSamplerSaved;

    DWORD m_RenderStates[RENDER_STATE_COUNT];
    BYTE m_RenderStateMarks[SAVE_LEVEL_COUNT][RENDER_STATE_COUNT];
    BYTE* m_pRenderStateMarks;
    TRenderStateSaveList m_RenderStateSaved[SAVE_LEVEL_COUNT];
    TRenderStateSaveList* m_pRenderStateSaved;

    D3DXMATRIX m_Transforms[TRANSFORM_SLOT_COUNT];
    float m_fDepthBias = 0.0f;

    int m_nTotalMemory = 0;
    int m_nVertexBufferMemory = 0;
    int m_nIndexBufferMemory = 0;
    int m_nLoadedTextureMemory = 0;
    int m_nCreatedTextureMemory = 0;

    TLightEntry m_Lights[LIGHT_COUNT];
    int m_nEnabledLights = 0;

    std::list<CDeviceObject*> m_DeviceObjects;
    // The entry a running release walk calls next; a removal of that entry moves it on.
    std::list<CDeviceObject*>::iterator m_NextDeviceObject;
    bool m_bReleasingDeviceObjects = false;

    void* m_pLightSystem = nullptr;

    D3DXPLANE m_ClipSpaceClipPlane;
    D3DXPLANE m_WorldClipPlane;
    BYTE m_bClipPlaneStale = 1;
    BYTE m_bWorldPlaneOnDevice = 1;

    // The open save level, and pushes past the deepest level (logged, not saved).
    unsigned m_nSaveLevel = 0;
    unsigned m_nOverflowLevels = 0;

    static IDirect3DCubeTexture9* ms_pEnvironmentCubeTexture;
};

// Memory sizes of resources as the counters count them.
unsigned BytesPerPixel(D3DFORMAT format);
unsigned GetTextureMemorySize(IDirect3DTexture9* pTexture);
unsigned GetCubeTextureMemorySize(IDirect3DCubeTexture9* pTexture);
unsigned GetSurfaceMemorySize(IDirect3DSurface9* pSurface);
