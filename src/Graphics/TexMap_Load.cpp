// Texture loading of maps: names and cache keys, where the bytes come from, the size
// the application imposes, the skipping of top DXT levels, the format each kind asks
// for, creation with D3DX in the managed pool and the half-size retry.
#include <Engine/Graphics/TexMap.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/PixelFormat.h>
#include <Engine/Graphics/ResourceManager.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/SingleFloat.h>

#include <d3dx9tex.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace
{
// A DDS file opens with a 4-byte magic word and a 124-byte header, so the pixel data of a DXT file
// starts at byte 128. SkipDdsMipLevels copies this part as it stands and cuts only behind it.
const UINT DDS_HEADER_BYTES = 128;

// The part of the name from its last '.', or empty; compared case-sensitively.
std::string Extension(const std::string& name)
{
    // Takes the last dot, so "wall.tga.dds" gives ".dds". The dot stays in the result, and the
    // callers compare with it included.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Whether the last four characters are the tail, ignoring case.
bool HasTail(const std::string& name, const char* tail)
{
    // The tail sets the length to compare. A shorter name has to be turned away first, or the
    // index name.size() - length + i would wrap around below zero.
    const size_t length = std::strlen(tail);
    if (name.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - length + i])) !=
            std::tolower(static_cast<unsigned char>(tail[i])))
            return false;
    return true;
}

// True for the kinds whose own alpha is kept. DiffuseAlphaMap and AlphaMap pass textures from
// other files to FillAlphaFromColour.
bool IsImageWithAlpha(const std::string& extension)
{
    return extension == ".png" || extension == ".tga" || extension == ".dds";
}

// Copied with memcpy because the offset need not be aligned for a DWORD. There is no bounds check:
// the caller must know that offset + 4 bytes are there, which SkipDdsMipLevels does by first
// asking for more than 128.
DWORD ReadWord32(const BYTE* pBytes, size_t offset)
{
    DWORD value;
    std::memcpy(&value, pBytes + offset, sizeof(value));
    return value;
}

// Counterpart of ReadWord32, with the same precondition on the buffer.
void WriteWord32(BYTE* pBytes, size_t offset, DWORD value)
{
    std::memcpy(pBytes + offset, &value, sizeof(value));
}

// A texture size from the pack: a negative value counts as 0 (the file's own size).
UINT PackSize(int value)
{
    // The test comes before the cast because -1 turned straight into a UINT would ask for a width
    // of 4294967295.
    return value > 0 ? static_cast<UINT>(value) : 0;
}

// One entry of a preference list; ChooseFormat tries entries from first to last and takes the
// first supported one.
struct FormatCandidate
{
    D3DFORMAT format;
    // When set, the kept display mode is read from the device again before this entry is tested;
    // the entries after it then use the fresh mode.
    bool bRefresh;
};

// The lists of one chooser: for a 16-bit R5G6B5 display and for every other display.
struct FormatChoice
{
    // The pointers refer to the constant arrays below and own nothing; the counts must match those
    // arrays, which FORMAT_CHOICE sees to.
    const FormatCandidate* pWide;
    size_t nWide;
    const FormatCandidate* pNarrow;
    size_t nNarrow;
};

// Order is preference: here 32 bits with full alpha come first, while the narrow list starts with
// the 16-bit A4R4G4B4 and keeps A8R8G8B8 as its last resort.
const FormatCandidate ALPHA_WIDE[] = {{D3DFMT_A8R8G8B8, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A4R4G4B4, false}};
const FormatCandidate ALPHA_NARROW[] = {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A8R8G8B8, false}};
const FormatCandidate DIFFUSE_ALPHA_WIDE[] = {
    {D3DFMT_A8R8G8B8, false}, {D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}};
// Unlike ALPHA_NARROW this list has no 32-bit entry. If neither format is supported the choice is
// D3DFMT_UNKNOWN, which lets D3DX take the format from the file.
const FormatCandidate DIFFUSE_ALPHA_NARROW[] = {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}};
const FormatCandidate OPAQUE_WIDE[] = {{D3DFMT_X8R8G8B8, false}, {D3DFMT_R8G8B8, false}, {D3DFMT_R5G6B5, false},
                                       {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}};
// The first entry carries the refresh flag, so a choice made on a 16-bit display rereads the mode
// once and then walks the list with it.
const FormatCandidate OPAQUE_NARROW[] = {
    {D3DFMT_X8R8G8B8, true}, {D3DFMT_R5G6B5, false}, {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}};
const FormatCandidate LIGHT_WIDE[] = {{D3DFMT_A8R8G8B8, false}, {D3DFMT_X8R8G8B8, false}};
const FormatCandidate LIGHT_NARROW[] = {{D3DFMT_A8R8G8B8, true}, {D3DFMT_A4R4G4B4, false}, {D3DFMT_R5G6B5, false},
                                        {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}};

// The sizeof quotient counts elements only while the argument is a real array; a pointer would
// give a wrong count without an error.
#define FORMAT_CHOICE(WIDE, NARROW) {WIDE, sizeof(WIDE) / sizeof(WIDE[0]), NARROW, sizeof(NARROW) / sizeof(NARROW[0])}
const FormatChoice ALPHA_CHOICE = FORMAT_CHOICE(ALPHA_WIDE, ALPHA_NARROW);
const FormatChoice DIFFUSE_ALPHA_CHOICE = FORMAT_CHOICE(DIFFUSE_ALPHA_WIDE, DIFFUSE_ALPHA_NARROW);
const FormatChoice OPAQUE_CHOICE = FORMAT_CHOICE(OPAQUE_WIDE, OPAQUE_NARROW);
const FormatChoice LIGHT_CHOICE = FORMAT_CHOICE(LIGHT_WIDE, LIGHT_NARROW);
#undef FORMAT_CHOICE

// Picks the list by the current display format and returns its first supported entry, or
// D3DFMT_UNKNOWN when there is no device or nothing fits. With ALPHA_CHOICE an X8R8G8B8 display
// tries A8R8G8B8 first, an R5G6B5 display A4R4G4B4.
D3DFORMAT ChooseFormat(IDirect3DDevice9* pDevice, const FormatChoice& choice)
{
    if (!pDevice)
        return D3DFMT_UNKNOWN;
    // Zeroed so that a failed GetDisplayMode leaves D3DFMT_UNKNOWN, which leads to the wide list.
    D3DDISPLAYMODE mode = {};
    pDevice->GetDisplayMode(0, &mode);
    const bool narrow = mode.Format == D3DFMT_R5G6B5;
    const FormatCandidate* pList = narrow ? choice.pNarrow : choice.pWide;
    const size_t count = narrow ? choice.nNarrow : choice.nWide;
    for (size_t i = 0; i < count; ++i)
        if (IsTextureFormatSupported(pDevice, pList[i].format, pList[i].bRefresh))
            return pList[i].format;
    return D3DFMT_UNKNOWN;
}

// What IsTextureFormatSupported keeps between calls.
struct FormatSupportState
{
    // Holds a reference, since GetDirect3D adds one; ForgetTextureFormatSupport gives it back.
    IDirect3D9* pD3D = nullptr;
    // The display mode of adapter 0; its format is the adapter format that CheckDeviceFormat
    // needs.
    D3DDISPLAYMODE mode = {};
    // Set once pD3D is held; until then each call with a device tries again.
    bool bKnown = false;
};

// One state for the whole process, built at the first call. It has no destructor that releases
// pD3D, so the reference lasts until ForgetTextureFormatSupport runs.
FormatSupportState& GetFormatSupportState()
{
    static FormatSupportState s_State;
    return s_State;
}

// The cube cache: a reference on every non-null entry.
std::unordered_map<std::string, IDirect3DCubeTexture9*>& GetCubeTextures()
{
    // Left to the process's end on purpose: releasing Direct3D objects from a static
    // destructor could end a device after its driver has gone. Clear() releases them.
    static auto* s_pCubes = new std::unordered_map<std::string, IDirect3DCubeTexture9*>();
    return *s_pCubes;
}

// Made on the device-state cache's device and counted as loaded memory.
HRESULT CreateFromFile(const TextureBytes& bytes, UINT width, UINT height, int nMipLevels, D3DFORMAT format,
                       IDirect3DTexture9** ppTexture)
{
    // A width or height of 0 makes D3DX take that side from the file.
    return CDeviceStateManager::Instance().CreateTextureFromFileInMemoryEx(
        bytes.pData, bytes.nLength, width, height, static_cast<UINT>(nMipLevels), format, Map::s_dwFilter,
        D3DX_DEFAULT, nullptr, ppTexture);
}
}

// Lends the pointer without adding a reference; whoever wants it beyond the cache entry must add
// one.
IDirect3DBaseTexture9* SceneTextureCache::Find(const SceneTextureCacheKey& key) const
{
    const auto it = m_Textures.find(key);
    return it == m_Textures.end() ? nullptr : it->second;
}

// Takes over the caller's reference instead of adding one, so the caller must not release the
// texture afterwards. A new key starts as a null entry, hence the test before the release.
void SceneTextureCache::Insert(const SceneTextureCacheKey& key, IDirect3DBaseTexture9* pTexture)
{
    IDirect3DBaseTexture9*& entry = m_Textures[key];
    // One reference an entry: the caller's goes to the cache, a replaced texture's goes.
    if (entry)
        entry->Release();
    entry = pTexture;
}

// Gives back the cache's references. LoadTextures puts the same pointers into m_Frames without
// adding any, so the order of clearing maps and cache matters.
void SceneTextureCache::Clear()
{
    for (auto& entry : m_Textures)
        if (entry.second)
            entry.second->Release();
    m_Textures.clear();
}

// Lends the cube without a reference. Null means either that the name is unknown or that it was
// entered with a null cube; Contains tells the two apart.
IDirect3DCubeTexture9* CubeTextureCache::Find(const std::string& name)
{
    const auto& cubes = GetCubeTextures();
    const auto it = cubes.find(name);
    return it == cubes.end() ? nullptr : it->second;
}

// Counts names and not cubes, so a name entered with null is reported as present.
bool CubeTextureCache::Contains(const std::string& name)
{
    return GetCubeTextures().count(name) != 0;
}

// Adds its own reference, unlike SceneTextureCache::Insert, so the caller keeps the one it has.
// The new cube is referenced before the old one is released: entering the same cube again goes
// from 1 to 2 and back to 1 and never touches 0.
void CubeTextureCache::Enter(const std::string& name, IDirect3DCubeTexture9* pCube)
{
    if (pCube)
        pCube->AddRef();
    IDirect3DCubeTexture9*& entry = GetCubeTextures()[name];
    if (entry)
        entry->Release();
    entry = pCube;
}

// Null entries go as well, so Contains is false for each name afterwards.
void CubeTextureCache::Clear()
{
    auto& cubes = GetCubeTextures();
    for (auto& entry : cubes)
        if (entry.second)
            entry.second->Release();
    cubes.clear();
}

// Asks Direct3D whether a plain texture of this format works with the kept display mode. The first
// call with a device fills the state and later calls reuse it, even with a null device. Without a
// Direct3D object the answer is false.
bool IsTextureFormatSupported(IDirect3DDevice9* pDevice, D3DFORMAT format, bool bRefresh)
{
    FormatSupportState& state = GetFormatSupportState();
    if ((!state.bKnown || bRefresh) && pDevice)
    {
        // Has to come first: GetDirect3D overwrites the pointer, and the reference held until now
        // would be lost.
        ForgetTextureFormatSupport();
        if (SUCCEEDED(pDevice->GetDirect3D(&state.pD3D)) && state.pD3D)
        {
            state.pD3D->GetAdapterDisplayMode(0, &state.mode);
            state.bKnown = true;
        }
        else
            state.pD3D = nullptr;
    }
    return state.pD3D && SUCCEEDED(state.pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, state.mode.Format, 0,
                                                                 D3DRTYPE_TEXTURE, format));
}

// Resetting the state after the release makes a second call harmless and lets the next query with
// a device start afresh. The kept reference holds the Direct3D object alive until then.
void ForgetTextureFormatSupport()
{
    FormatSupportState& state = GetFormatSupportState();
    if (state.pD3D)
        state.pD3D->Release();
    state = FormatSupportState();
}

D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* pDevice)
{
    return ChooseFormat(pDevice, ALPHA_CHOICE);
}

D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* pDevice)
{
    return ChooseFormat(pDevice, OPAQUE_CHOICE);
}

D3DFORMAT ChooseDiffuseAlphaTextureFormat(IDirect3DDevice9* pDevice)
{
    return ChooseFormat(pDevice, DIFFUSE_ALPHA_CHOICE);
}

D3DFORMAT ChooseLightTextureFormat(IDirect3DDevice9* pDevice)
{
    return ChooseFormat(pDevice, LIGHT_CHOICE);
}

// Loads the message's textures and, given a colour source, puts its colours into them. The source
// must be loaded already, because its name becomes the prefix of the cache keys: "wood.jpg" and
// "mask.tga" give "wood.jpgmask.tga", so one mask over two colour maps makes two textures. A
// texture found in the cache was combined when it was made, so only a new one is combined.
void Map::Load(const TextureMapRecord& message, const SceneTextureImages& images, ISceneTextureHost& scene,
               Map* pColourSource)
{
    if (!pColourSource)
    {
        LoadTextures(message, images, scene, std::string());
        return;
    }
    // A copy: the prefix must not change while this map's name is rebuilt.
    const std::string prefix = pColourSource->m_strName;
    LoadTextures(message, images, scene, prefix);
    if (m_bLastTextureNew)
        CombineWithAlpha(pColourSource);
}

// Tells how many top levels to drop so that a file of messageWidth comes near width: the base-2
// logarithm of the quotient, rounded down. For 1536 and 512 the quotient is 3, the logarithm about
// 1.58 and the answer 1.
int Map::GetSkipLevelCount(UINT messageWidth, UINT width)
{
    // A width of 0 (the file's own size) asks for nothing to be skipped.
    if (width == 0)
        return 0;
    const UINT quotient = messageWidth / width;
    // A wanted width above the pack's own needs no skipping, and the logarithm of 0 could not be
    // turned into an int.
    if (quotient == 0)
        return 0;
    // Multiplying by 3.321928, which is 1 / log10(2), turns the base-10 logarithm into base 2.
    const float levels = SingleFloat(SingleFloat(std::log10(static_cast<float>(quotient))) * 3.321928f);
    return static_cast<int>(levels);
}

// Sets the map's name and addressing, then goes through the textures: size, cache, and on a miss
// the bytes and CreateTexture. The address modes must be stored before the loop because
// DiffuseAlphaMap::CreateTexture reads them.
void Map::LoadTextures(const TextureMapRecord& message, const SceneTextureImages& images, ISceneTextureHost& scene,
                       const std::string& prefix)
{
    m_bChanged = true;
    const size_t count = message.textures.size();
    // Only the first texture names the map, although each frame has a cache key of its own.
    m_strName = count >= 1 ? prefix + message.textures.front() : std::string("Unloaded");
    const int type = GetType();
    const DWORD addressModes = static_cast<DWORD>(message.addressModes);
    m_wAddressModes = static_cast<WORD>(addressModes);
    // Bits 2-3 hold the U mode and bits 4-5 the V mode, counted from 0, while D3DTEXTUREADDRESS
    // starts at 1 (wrap). A value of 0x28 gives 2 in both fields, so both become 3, clamp.
    m_AddressU = static_cast<D3DTEXTUREADDRESS>(((addressModes >> 2) & 3) + 1);
    m_AddressV = static_cast<D3DTEXTUREADDRESS>(((addressModes >> 4) & 3) + 1);
    m_wTexCoordIndex = static_cast<WORD>(message.texCoordChannel);

    SceneTextureCache& cache = scene.GetTextureCache();
    Storage::CMainStorage& storage = Storage::CMainStorage::Instance();
    for (size_t i = 0; i < count; ++i)
    {
        const std::string& name = message.textures[i];
        // The map's type is part of the key because each kind chooses its own format and alpha
        // handling for the same file. The size is not: a hit returns the texture as it was first
        // made.
        const SceneTextureCacheKey key = {prefix + name, type};
        const UINT messageWidth = PackSize(message.width);
        UINT width = messageWidth;
        UINT height = PackSize(message.height);
        if (s_pSizeModifier)
        {
            // The modifier works on copies, so that a refused answer leaves the pack's size
            // untouched.
            UINT modifiedWidth = width, modifiedHeight = height;
            s_pSizeModifier->ModifySize(name, modifiedWidth, modifiedHeight);
            // A side made 0 would load nothing (or divide by it below): the answer is refused.
            if ((modifiedWidth == 0 && width != 0) || (modifiedHeight == 0 && height != 0))
                LogPrintf(g_Log, "Warning: texture size %u x %u refused for %s; %u x %u kept\n", modifiedWidth,
                          modifiedHeight, name.c_str(), width, height);
            else
            {
                width = modifiedWidth;
                height = modifiedHeight;
            }
        }

        IDirect3DBaseTexture9* pTexture = cache.Find(key);
        if (pTexture)
            m_bLastTextureNew = false;
        else
        {
            TextureLoadRequest request;
            request.nWidth = width;
            request.nHeight = height;
            request.strName = name;
            request.nFrameCount = static_cast<int>(count);
            request.nFrameIndex = static_cast<int>(i);
            // Compares the pack's width with the one left after the modifier, so a smaller size
            // set by the application turns into skipped levels.
            request.nSkipLevels = GetSkipLevelCount(messageWidth, width);

            TextureBytes bytes;
            Storage::IStorageFile* pFile = nullptr;
            // Images handed over with the scene win over the storage. pFile then stays null and
            // there is nothing to close.
            const auto image = images.find(name);
            if (image != images.end())
                bytes = image->second;
            else if ((pFile = storage.Open(name)) != nullptr)
            {
                const int size = pFile->GetSize();
                const void* pData = size > 0 ? pFile->GetData(size) : nullptr;
                if (pData)
                {
                    bytes.pData = pData;
                    bytes.nLength = static_cast<UINT>(size);
                }
                else if (size > 0)
                    LogPrintf(g_Log, "FAILED to find and load texture: %s\n", name.c_str());
            }
            else
                LogPrintf(g_Log, "FAILED to find and load texture: %s\n", name.c_str());

            // A failed creation is not cached, so the next load of the same name tries again.
            if (bytes.nLength > 0 && bytes.pData)
            {
                pTexture = CreateTexture(scene.GetSceneDevice(), &bytes, &request);
                if (pTexture)
                    cache.Insert(key, pTexture);
            }
            // Also set when nothing could be made. The frame is then missing below, and
            // CombineWithAlpha turns away maps whose frame counts differ.
            m_bLastTextureNew = true;
            if (pFile)
            {
                // Must wait until CreateTexture is done, because bytes points into the data the
                // file holds.
                pFile->ReleaseData();
                storage.Close(pFile);
            }
        }
        // A texture that failed is left out, so m_Frames can be shorter than the message's list.
        if (pTexture)
            m_Frames.push_back(pTexture);

        if (i == 0 && type == 4)
        {
            // The kind number of an alpha map could be 4 too: only an environment map takes a cube.
            EnvironmentMap* pEnvironment = dynamic_cast<EnvironmentMap*>(this);
            IDirect3DCubeTexture9* pCube = pEnvironment ? CubeTextureCache::Find(m_strName) : nullptr;
            if (pCube)
            {
                // The cube is looked up under the map's name after the first frame has been
                // handled; once one is taken the remaining textures are not read.
                pEnvironment->TakeCubeTexture(pCube);
                break;
            }
        }
    }
}

// Pairs the frames of both maps by index and hands each pair to CopyTextureColours, this map's
// frame being the destination. A pair that fails is logged and the loop goes on with the next.
void Map::CombineWithAlpha(Map* pSource)
{
    if (!pSource || pSource->m_Frames.size() != m_Frames.size() || m_Frames.empty())
        return;
    for (size_t i = 0; i < m_Frames.size(); ++i)
    {
        IDirect3DBaseTexture9* pDestinationFrame = m_Frames[i];
        IDirect3DBaseTexture9* pSourceFrame = pSource->m_Frames[i];
        // The casts below hold only for D3DRTYPE_TEXTURE; a cube texture has the same base class
        // but another interface.
        const bool planar = pDestinationFrame->GetType() == D3DRTYPE_TEXTURE &&
                            pSourceFrame->GetType() == D3DRTYPE_TEXTURE;
        IDirect3DTexture9* pDestination = planar ? static_cast<IDirect3DTexture9*>(pDestinationFrame) : nullptr;
        IDirect3DTexture9* pFrom = planar ? static_cast<IDirect3DTexture9*>(pSourceFrame) : nullptr;
        if (planar && CopyTextureColours(pDestination, pFrom))
            continue;

        LogPrintf(g_Log, "Can't combine two textures: '%s' and '%s'. ", m_strName.c_str(),
                  pSource->m_strName.c_str());
        if (planar)
        {
            if (pDestination->GetLevelCount() != pFrom->GetLevelCount())
                LogPrintf(g_Log, "There are have different mipmap levels: %u and %u. ",
                          static_cast<unsigned>(pDestination->GetLevelCount()),
                          static_cast<unsigned>(pFrom->GetLevelCount()));
            D3DSURFACE_DESC destinationDesc = {}, sourceDesc = {};
            pDestination->GetLevelDesc(0, &destinationDesc);
            pFrom->GetLevelDesc(0, &sourceDesc);
            if (destinationDesc.Width != sourceDesc.Width || destinationDesc.Height != sourceDesc.Height)
                LogPrintf(g_Log, "There are have different sizes: (%u, %u) and (%u, %u).", destinationDesc.Width,
                          destinationDesc.Height, sourceDesc.Width, sourceDesc.Height);
        }
        LogPrintf(g_Log, "\n");
    }
}

// Builds a copy of a DXT file without its top nLevels levels. Files that are not DXT come back
// unchanged with true; false means the header and the length contradict each other. The result may
// point into newFile, so newFile must live as long as the result is used.
bool Map::SkipDdsMipLevels(const TextureBytes& file, int nLevels, std::vector<BYTE>& newFile, TextureBytes& result)
{
    result = file;
    newFile.clear();
    const BYTE* pBytes = static_cast<const BYTE*>(file.pData);
    if (!pBytes || file.nLength <= DDS_HEADER_BYTES || std::memcmp(pBytes, "DDS ", 4) != 0 ||
        std::memcmp(pBytes + 84, "DXT", 3) != 0)
        return true;

    // Height, width and level count sit at these offsets of the file, magic word included; the
    // four-character code tested above sits at 84, its digit at 87.
    DWORD height = ReadWord32(pBytes, 12);
    DWORD width = ReadWord32(pBytes, 16);
    DWORD mipCount = ReadWord32(pBytes, 28);
    // Levels are stored in 4 x 4 blocks of 8 bytes (DXT1) or 16 bytes (the others).
    const uint64_t blockBytes = pBytes[87] == '1' ? 8 : 16;
    uint64_t skipped = 0;
    // Stops at the last level, so at least one is left. A 1024 x 1024 DXT1 file with 11 levels and
    // one to skip drops 256 * 256 * 8 = 524288 bytes and becomes 512 x 512 with 10 levels.
    for (int level = 0; level < nLevels && mipCount > 1; ++level)
    {
        // Sides are rounded up to whole blocks, so a 2 x 2 level still takes one. The ull suffix
        // moves the sum to 64 bits, where a huge width from the header cannot wrap.
        skipped += std::max<uint64_t>(1, (width + 3ull) / 4) * std::max<uint64_t>(1, (height + 3ull) / 4) * blockBytes;
        height = std::max<DWORD>(1, height / 2);
        width = std::max<DWORD>(1, width / 2);
        --mipCount;
    }
    // A header that claims more levels than the file holds.
    if (skipped > file.nLength - DDS_HEADER_BYTES)
        return false;
    const UINT newLength = file.nLength - static_cast<UINT>(skipped);
    // With no pixel data left the original file is used whole.
    if (newLength <= DDS_HEADER_BYTES)
        return true;

    newFile.assign(pBytes, pBytes + DDS_HEADER_BYTES);
    WriteWord32(newFile.data(), 12, height);
    WriteWord32(newFile.data(), 16, width);
    WriteWord32(newFile.data(), 28, mipCount);
    newFile.insert(newFile.end(), pBytes + DDS_HEADER_BYTES + skipped, pBytes + file.nLength);
    result.pData = newFile.data();
    result.nLength = newLength;
    return true;
}

// Skips levels, checks the file, creates the texture and, if that fails for a large request, tries
// once at half size. Returns null after logging on failure.
IDirect3DTexture9* Map::CreateTextureFromMemory(const TextureBytes& bytes, const TextureLoadRequest& request,
                                                int nMipLevels, D3DFORMAT format)
{
    TextureBytes contents = bytes;
    // Declared out here because contents may point into it until the last creation attempt.
    std::vector<BYTE> skippedFile;
    if (request.nSkipLevels != 0 && !SkipDdsMipLevels(bytes, request.nSkipLevels, skippedFile, contents))
    {
        LogPrintf(g_Log, "Error loading texture %s: %s\n", request.strName.c_str(),
                  GetDirectXErrorText(D3DXERR_INVALIDDATA));
        return nullptr;
    }

    // A header that lies about its size, its levels or its length is refused before D3DX
    // decodes anything; a half size of it would be refused the same way, so none is tried.
    HRESULT hr = CDeviceStateManager::Instance().CheckTextureFile(contents.pData, contents.nLength);
    if (hr == D3DXERR_INVALIDDATA)
    {
        LogPrintf(g_Log, "Error loading texture %s: %s\n", request.strName.c_str(), GetDirectXErrorText(hr));
        return nullptr;
    }
    IDirect3DTexture9* pTexture = nullptr;
    hr = CreateFromFile(contents, request.nWidth, request.nHeight, nMipLevels, format, &pTexture);
    if (SUCCEEDED(hr) && pTexture)
    {
        // Registered under the file's plain name, without the prefix used in the scene's cache.
        CResourceManager::Instance().AddTexture(request.strName, pTexture);
        return pTexture;
    }
    pTexture = nullptr;
    LogPrintf(g_Log, "Error loading texture %s: %s\n", request.strName.c_str(), GetDirectXErrorText(hr));
    // Looks at the requested size, not the file's: 2048 x 1024 is retried as 1024 x 512, while a
    // request of 0 x 0 is not retried.
    if (request.nWidth >= 2048 || request.nHeight >= 2048)
    {
        hr = CreateFromFile(contents, request.nWidth / 2, request.nHeight / 2, nMipLevels, format, &pTexture);
        if (SUCCEEDED(hr) && pTexture)
        {
            CResourceManager::Instance().AddTexture(request.strName, pTexture);
            LogPrintf(g_Log, "Trying to load half sized texture: %s\n", "SUCCEEDED");
            return pTexture;
        }
        pTexture = nullptr;
        LogPrintf(g_Log, "Trying to load half sized texture: %s\n", "FAILED");
        LogPrintf(g_Log, "Error: %s\n", GetDirectXErrorText(hr));
    }
    return nullptr;
}

// A .dds file keeps its own format, so compressed data stays compressed. PNG and TGA files ask for
// a format with alpha, the others for an opaque one. The device serves only this choice.
IDirect3DBaseTexture9* DiffuseMap::CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                                 const TextureLoadRequest* pRequest)
{
    const std::string extension = Extension(pRequest->strName);
    D3DFORMAT format;
    if (extension == ".dds")
        format = D3DFMT_UNKNOWN;
    else if (extension == ".png" || extension == ".tga")
        format = ChooseAlphaTextureFormat(pDevice);
    else
        format = ChooseOpaqueTextureFormat(pDevice);
    return CreateTextureFromMemory(*pBytes, *pRequest, s_nMipLevels, format);
}

IDirect3DBaseTexture9* DiffuseAlphaMap::CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                                      const TextureLoadRequest* pRequest)
{
    const D3DFORMAT format =
        HasTail(pRequest->strName, ".dds") ? D3DFMT_UNKNOWN : ChooseDiffuseAlphaTextureFormat(pDevice);
    IDirect3DTexture9* pTexture = CreateTextureFromMemory(*pBytes, *pRequest, s_nMipLevels, format);
    // Files that bring no alpha get one from their colours. Bit 0 of the address modes goes along
    // as an option, which AlphaMap leaves off.
    if (pTexture && !IsImageWithAlpha(Extension(pRequest->strName)))
        FillAlphaFromColour(pTexture, (m_wAddressModes & 1) != 0);
    return pTexture;
}

// Works like DiffuseAlphaMap but chooses from the list that still has A8R8G8B8 as a fallback on
// 16-bit displays.
IDirect3DBaseTexture9* AlphaMap::CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                               const TextureLoadRequest* pRequest)
{
    const D3DFORMAT format = HasTail(pRequest->strName, ".dds") ? D3DFMT_UNKNOWN : ChooseAlphaTextureFormat(pDevice);
    IDirect3DTexture9* pTexture = CreateTextureFromMemory(*pBytes, *pRequest, s_nMipLevels, format);
    if (pTexture && !IsImageWithAlpha(Extension(pRequest->strName)))
        FillAlphaFromColour(pTexture, false);
    return pTexture;
}

// Light maps keep the alpha they were loaded with; nothing is filled in afterwards.
IDirect3DBaseTexture9* LightMap::CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                               const TextureLoadRequest* pRequest)
{
    const D3DFORMAT format =
        Extension(pRequest->strName) == ".dds" ? D3DFMT_UNKNOWN : ChooseLightTextureFormat(pDevice);
    return CreateTextureFromMemory(*pBytes, *pRequest, s_nMipLevels, format);
}
