// Texture maps of materials: the frames a map shows and how one is chosen over time,
// its UV animation and texture transform, its texture-stage values, and the loading of
// its textures from a scene's embedded images or the virtual file system into the
// scene's texture cache. A material owns one map of each kind it uses.
#pragma once

#include <Engine/Utils/LocalTimer.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <map>
#include <string>
#include <vector>

// Seven floats: rotation speed (radians a second), rotation centre u and v, scroll
// speed u and v (texture units a second), scale u and v.
struct UVAnimation
{
    float fRotationSpeed = 0.0f;
    float fCentreU = 0.0f;
    float fCentreV = 0.0f;
    float fScrollU = 0.0f;
    float fScrollV = 0.0f;
    float fScaleU = 1.0f;
    float fScaleV = 1.0f;
};

// A block stored with the map for the material code; nothing here reads it.
struct MapTransformBase
{
    DWORD dwWords[4] = {};
    float fFirst[3] = {};
    float fSecond[3] = {};
    DWORD dwLast = 0;
};

// A texture file's contents, owned by the caller and valid during the call.
struct TextureBytes
{
    const void* pData = nullptr;
    UINT nLength = 0;
};

// What loading hands to a map kind's CreateTexture for one texture name.
struct TextureLoadRequest
{
    UINT nWidth = 0;
    UINT nHeight = 0;
    // As in the texture list, without a cache-key prefix.
    std::string strName;
    int nFrameCount = 1;
    int nFrameIndex = 0;
    int nSkipLevels = 0;
};

// One texture map of a scene-pack material, as the scene reads it from its pack.
struct TextureMapRecord
{
    std::string typeName;
    int addressModes = 0;
    int texCoordChannel = 0;
    // The size the textures are meant to have.
    int width = 0;
    int height = 0;
    // One texture file name per frame.
    std::vector<std::string> textures;
};

// Embedded texture files of a scene pack by texture name; the bytes stay with the scene.
typedef std::map<std::string, TextureBytes> SceneTextureImages;

// A cached texture is found by cache-key name (prefix + texture name, compared byte-wise)
// and then by the loading map's type number.
struct SceneTextureCacheKey
{
    std::string name;
    int type = 0;
    bool operator<(const SceneTextureCacheKey& other) const
    {
        const int order = name.compare(other.name);
        return order != 0 ? order < 0 : type < other.type;
    }
};

// The textures a scene has loaded, one reference each; released with the cache.
class SceneTextureCache
{
public:
    SceneTextureCache() = default;
    ~SceneTextureCache() { Clear(); }
    SceneTextureCache(const SceneTextureCache&) = delete;
    SceneTextureCache& operator=(const SceneTextureCache&) = delete;

    // Null when absent; no reference is added.
    IDirect3DBaseTexture9* Find(const SceneTextureCacheKey& key) const;
    // Takes over the caller's reference; an entry already there is released first.
    void Insert(const SceneTextureCacheKey& key, IDirect3DBaseTexture9* pTexture);
    void Clear();
    size_t GetSize() const { return m_Textures.size(); }

private:
    std::map<SceneTextureCacheKey, IDirect3DBaseTexture9*> m_Textures;
};

// What a scene lends to the loading of its materials' maps.
class ISceneTextureHost
{
public:
    virtual IDirect3DDevice9* GetSceneDevice() = 0;
    virtual SceneTextureCache& GetTextureCache() = 0;

protected:
    ~ISceneTextureHost() = default;
};

// What maps read of a scene camera (the scene's Camera is one): its view matrix, brought
// up to date on request.
class IMapCamera
{
public:
    virtual void UpdateView() = 0;
    virtual const D3DXMATRIX& GetViewMatrix() const = 0;

protected:
    ~IMapCamera() = default;
};

class Map
{
public:
    // Consulted before each texture is made: may change the size it is made at.
    class CTextureSizeModifier
    {
    public:
        virtual void ModifySize(const std::string& textureName, UINT& width, UINT& height) = 0;

    protected:
        ~CTextureSizeModifier() = default;
    };

    Map();
    Map(const Map& other) = default;
    Map& operator=(const Map& other) = default;

    // Virtual operations in the order of their slots.
    // The per-frame step of the texture transform; the arguments are not read.
    virtual void UpdateTransform(void* pReserved1 = nullptr, void* pReserved2 = nullptr);
    // A texture from file contents, or null.
    virtual IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                                 const TextureLoadRequest* pRequest) = 0;
    // Part of the scene texture cache key: maps of different kinds never share a texture.
    virtual int GetType() const = 0;
    virtual int GetFrameIndex();
    // Restarts the frame animation at the rate (0 or less is still).
    virtual void SetFrameRate(float fFramesPerSecond);
    // The frame clock is set to minus the argument.
    virtual void SetFrameTime(float fSeconds);
    virtual void SetUVAnimation(const UVAnimation& animation, float fStartTime);
    virtual void GetUVAnimation(UVAnimation& animation) const;
    virtual void SetTransformBase(const MapTransformBase& base);
    // Appends a frame; the texture stays its owner's (no reference is added).
    virtual void AddTexture(IDirect3DBaseTexture9* pTexture);
    virtual DWORD GetTexCoordIndex() const;
    virtual ~Map();
    virtual DWORD GetTransformFlags() const;
    // The frame to bind now, or null.
    virtual IDirect3DBaseTexture9* GetTexture();

    // Changes the rate without a jump in the animation.
    void ChangeFrameRate(float fFramesPerSecond);
    void ClearTextures();
    bool HasTextures() const { return !m_Frames.empty(); }
    D3DTEXTUREADDRESS GetAddressU() const { return m_AddressU; }
    D3DTEXTUREADDRESS GetAddressV() const { return m_AddressV; }
    WORD GetAddressModes() const { return m_wAddressModes; }
    void SetAddressModes(D3DTEXTUREADDRESS u, D3DTEXTUREADDRESS v);
    void ResetTexCoordIndex();
    // -1 returns to the animation.
    void SetFixedFrame(int nFrame) { m_nFixedFrame = nFrame; }
    void SetUVOffset(float u, float v);
    void SetUVScale(float u, float v);
    D3DXMATRIX* GetTransformMatrix() { return &m_TextureTransform; }
    const std::string& GetName() const { return m_strName; }
    const std::vector<IDirect3DBaseTexture9*>& GetFrames() const { return m_Frames; }
    // Whether something the map shows changed: an animated map with frames always
    // answers true and keeps the flag; any other map answers the flag and clears it.
    bool TakeChanged();

    // Loading (the material calls Load; with a colour source the map's textures are
    // alpha files that take the source's colour).
    void Load(const TextureMapRecord& message, const SceneTextureImages& images, ISceneTextureHost& scene,
              Map* pColourSource);
    void LoadTextures(const TextureMapRecord& message, const SceneTextureImages& images, ISceneTextureHost& scene,
                      const std::string& prefix);
    void CombineWithAlpha(Map* pSource);
    // Made in the managed pool on the device-state cache's device, counted; a failed
    // request of 2048 or more on a side is tried once more at half size.
    static IDirect3DTexture9* CreateTextureFromMemory(const TextureBytes& bytes, const TextureLoadRequest& request,
                                                      int nMipLevels, D3DFORMAT format);
    // The contents to give D3DX once the top levels of a DXT file are dropped: the file
    // itself, or a new file in newFile. False when the header claims more bytes than the
    // file holds (nothing is read past its end).
    static bool SkipDdsMipLevels(const TextureBytes& file, int nLevels, std::vector<BYTE>& newFile,
                                 TextureBytes& result);
    // The top levels to skip when a texture meant messageWidth wide is made width wide.
    static int GetSkipLevelCount(UINT messageWidth, UINT width);

    static void SetTextureSizeModifier(CTextureSizeModifier* pModifier) { s_pSizeModifier = pModifier; }
    static CTextureSizeModifier* GetTextureSizeModifier() { return s_pSizeModifier; }
    // Returns the previous filter.
    static DWORD SetTextureFilter(DWORD dwFilter);

    static CTextureSizeModifier* s_pSizeModifier;
    static DWORD s_dwFilter;

    // Fields in declaration order.
    std::string m_strName;
    WORD m_wTexCoordIndex = 0;
    // Not reference-counted: the scene's texture cache or whoever added them owns them.
    std::vector<IDirect3DBaseTexture9*> m_Frames;
    CLocalTimer m_FrameTimer;
    float m_fFrameRate = 0.0f;
    // The texture map's "addressModes" bits, unchanged.
    WORD m_wAddressModes = 0;
    D3DTEXTUREADDRESS m_AddressU = D3DTADDRESS_WRAP;
    D3DTEXTUREADDRESS m_AddressV = D3DTADDRESS_WRAP;
    CLocalTimer m_UVTimer;
    bool m_bUVAnimation = false;
    bool m_bTransformBase = false;
    UVAnimation m_UVAnimation;
    MapTransformBase m_TransformBase;
    // The UV animation at the last update: angle, centre u and v, offset u and v, scale u and v.
    float m_UVState[7] = {0, 0, 0, 0, 0, 1, 1};
    float m_UVOffset[2] = {0, 0};
    float m_UVScale[2] = {1, 1};
    D3DXMATRIX m_TextureTransform;
    bool m_bLastTextureNew = false;
    bool m_bChanged = false;
    // Frames added to rate × time.
    float m_fFrameOffset = 0.0f;
    int m_nFixedFrame = -1;
};

class DiffuseMap : public Map
{
public:
    IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                         const TextureLoadRequest* pRequest) override;
    int GetType() const override { return 0; }
    virtual void SetOpacity(BYTE opacity) { m_nOpacity = opacity; }
    virtual BYTE GetOpacity() const { return m_nOpacity; }

    // Mip levels of the textures of diffuse and projection maps; 0 asks for a full chain.
    static int s_nMipLevels;

    BYTE m_nOpacity = 255;
};

// Colour of a diffuse texture combined with an alpha texture.
class DiffuseAlphaMap : public DiffuseMap
{
public:
    IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                         const TextureLoadRequest* pRequest) override;
    int GetType() const override { return 7; }

    static int s_nMipLevels;
};

// Projected from a projector camera onto what the viewing camera sees.
class ProjectionMap : public DiffuseMap
{
public:
    void UpdateTransform(void* pReserved1 = nullptr, void* pReserved2 = nullptr) override;
    int GetType() const override { return 9; }
    void SetExtent(float fWidth, float fHeight);

    // The extent of the projection in the projector's view space.
    float m_fWidth = 1024.0f;
    float m_fHeight = 768.0f;

    static IMapCamera* s_pCamera;
    static IMapCamera* s_pProjector;
};

class AlphaMap : public Map
{
public:
    IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                         const TextureLoadRequest* pRequest) override;
    int GetType() const override { return m_nKind; }

    static int s_nMipLevels;

    int m_nKind = 5;
};

class LightMap : public Map
{
public:
    IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                         const TextureLoadRequest* pRequest) override;
    int GetType() const override { return 6; }

    static int s_nMipLevels;
};

// Reflects its surroundings with a cube texture (from one DDS file or six face files)
// in camera-space reflection coordinates, or shows its first frame as a sphere map.
class EnvironmentMap : public Map
{
public:
    EnvironmentMap() = default;
    // The copy holds a reference of its own on the cube texture.
    EnvironmentMap(const EnvironmentMap& other);
    EnvironmentMap& operator=(const EnvironmentMap& other);
    ~EnvironmentMap() override;

    void UpdateTransform(void* pReserved1 = nullptr, void* pReserved2 = nullptr) override;
    IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                         const TextureLoadRequest* pRequest) override;
    int GetType() const override { return 4; }
    DWORD GetTexCoordIndex() const override;
    DWORD GetTransformFlags() const override;
    IDirect3DBaseTexture9* GetTexture() override;

    // Holds the cube (a reference is added) and marks it complete.
    void TakeCubeTexture(IDirect3DCubeTexture9* pCube);

    IDirect3DCubeTexture9* m_pCubeTexture = nullptr;
    bool m_bCubeComplete = false;

    static IMapCamera* s_pCamera;
};

// Finished cube textures by environment map name, so that later maps of the same name
// take the cube after their first file. The cache holds a reference on each entry.
class CubeTextureCache
{
public:
    // Null when absent; no reference is added.
    static IDirect3DCubeTexture9* Find(const std::string& name);
    // Replaces (and releases) an entry of that name; null is entered as null.
    static void Enter(const std::string& name, IDirect3DCubeTexture9* pCube);
    static bool Contains(const std::string& name);
    // Releases every entry (before the device goes, and at exit).
    static void Clear();
};

// The texture formats each kind of map asks for on the current display (a 16-bit
// R5G6B5 display and every other display have their own lists); 0 (D3DFMT_UNKNOWN)
// when the device supports none of the list.
D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* pDevice);
D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* pDevice);
D3DFORMAT ChooseDiffuseAlphaTextureFormat(IDirect3DDevice9* pDevice);
D3DFORMAT ChooseLightTextureFormat(IDirect3DDevice9* pDevice);
// Whether adapter 0's HAL takes the format as a texture with the adapter's display
// format. The Direct3D object and the display mode are taken from the device at the
// first call and again whenever bRefresh is set.
bool IsTextureFormatSupported(IDirect3DDevice9* pDevice, D3DFORMAT format, bool bRefresh);
// Gives back the Direct3D object kept by IsTextureFormatSupported (before the device
// goes); the next call takes them again.
void ForgetTextureFormatSupport();
