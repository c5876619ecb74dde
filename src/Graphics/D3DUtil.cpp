/*
 * Independent helpers around a Direct3D 9 device: they make a cursor from an icon, load textures
 * and assembled vertex shaders, clear a key colour, fill material and light structures, and
 * compute view and rotation values. They keep no state between calls; results leave through out
 * parameters or the return value. A texture that loads is also entered in the resource manager
 * under its file name. ApplyColourKey works afterwards on such a texture, provided its format is
 * one of the three it can compare.
 */
#include <Engine/Graphics/D3DUtil.h>

#include <Engine/Graphics/ResourceManager.h>

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// What SetDeviceCursor holds; given back on every way out.
struct CursorResources
{
    ICONINFO info = {};
    HDC hScreen = nullptr;
    HDC hMemory = nullptr;
    IDirect3DSurface9* pSurface = nullptr;

    // GetIconInfo hands out copies of both bitmaps that the caller must delete. Handles not yet
    // obtained are still null and skipped, so SetDeviceCursor may return at any step. A DC from
    // GetDC is released, one from CreateCompatibleDC is deleted.
    ~CursorResources()
    {
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (hMemory)
            DeleteDC(hMemory);
        if (hScreen)
            ReleaseDC(nullptr, hScreen);
        if (pSurface)
            pSurface->Release();
    }
};

bool ReadBitmap(HDC hMemory, HBITMAP hBitmap, LONG width, LONG height, std::vector<DWORD>& bits)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height asks for bottom-up rows: row 0 of the result is the lowest row of the
    // bitmap.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so one DWORD stands for one pixel and the array is
    // exactly width × height.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bits.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return GetDIBits(hMemory, hBitmap, 0, static_cast<UINT>(height), bits.data(), &info, DIB_RGB_COLORS) != 0;
}

std::string ProgramFolderPath(const char* fileName)
{
    const std::string name = fileName ? fileName : "";
    // A colon as second character or a leading slash of either kind counts as absolute, and such a
    // name is returned unchanged.
    const bool absolute = (name.size() > 1 && name[1] == ':') || (!name.empty() && (name[0] == '\\' || name[0] == '/'));
    if (absolute)
        return name;
    char module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    // A length of MAX_PATH means the path was cut; the folder is then left empty and the name
    // stays relative to the current directory.
    std::string folder(module, length < MAX_PATH ? length : 0);
    const size_t slash = folder.find_last_of("\\/");
    // The slash is kept, so C:\App\Run.exe and a.vsh give C:\App\a.vsh.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return folder + name;
}
}

HRESULT SetDeviceCursor(IDirect3DDevice9* pDevice, HICON hIcon)
{
    CursorResources resources;
    BITMAP mask = {};
    if (!pDevice || !GetIconInfo(hIcon, &resources.info) ||
        !GetObjectA(resources.info.hbmMask, sizeof(BITMAP), &mask))
        return E_FAIL;

    const LONG width = mask.bmWidth;
    const LONG maskHeight = mask.bmHeight;
    // A monochrome icon holds its AND mask above its XOR mask in one bitmap.
    const bool monochrome = resources.info.hbmColor == nullptr;
    // A monochrome mask of 32×64 thus makes a cursor of 32×32.
    const LONG height = monochrome ? maskHeight / 2 : maskHeight;
    if (width <= 0 || height <= 0)
        return E_FAIL;

    // SetCursorProperties takes a surface in A8R8G8B8, so the icon is converted to that whatever
    // its own depth.
    HRESULT hr = pDevice->CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                                      D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &resources.pSurface, nullptr);
    if (FAILED(hr) || !resources.pSurface)
    {
        resources.pSurface = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }

    resources.hScreen = GetDC(nullptr);
    resources.hMemory = CreateCompatibleDC(resources.hScreen);
    if (!resources.hMemory)
        return E_FAIL;
    std::vector<DWORD> maskBits, colourBits;
    // Read at its full height, which for a monochrome icon brings in both masks.
    if (!ReadBitmap(resources.hMemory, resources.info.hbmMask, width, maskHeight, maskBits))
        return E_FAIL;
    if (!monochrome && !ReadBitmap(resources.hMemory, resources.info.hbmColor, width, height, colourBits))
        return E_FAIL;

    D3DLOCKED_RECT locked;
    hr = resources.pSurface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    // The bitmaps are bottom-up; the cursor's rows are filled top row first.
    for (LONG y = 0; y < height; ++y)
    {
        DWORD* pRow = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        // Bottom-up reading puts the upper half, the AND mask, at the end of the array. For a mask
        // height of 64, y = 0 takes mask row 63 and colour row 31, and y = 31 takes rows 32 and 0.
        const size_t maskRow = static_cast<size_t>(monochrome ? maskHeight - 1 - y : height - 1 - y) * width;
        const size_t colourRow = static_cast<size_t>(height - 1 - y) * width;
        const std::vector<DWORD>& colours = monochrome ? maskBits : colourBits;
        // A mask value of 0 marks an opaque pixel, whose alpha is forced to 255 since the bitmap's
        // own may be 0. Other mask values give 0, fully transparent, whatever the colour.
        for (LONG x = 0; x < width; ++x)
            pRow[x] = maskBits[maskRow + x] == 0 ? (colours[colourRow + x] | 0xFF000000) : 0;
    }
    resources.pSurface->UnlockRect();

    hr = pDevice->SetCursorProperties(resources.info.xHotspot, resources.info.yHotspot, resources.pSurface);
    return FAILED(hr) ? hr : S_OK;
}

void FillMaterial(D3DMATERIAL9& material, float r, float g, float b, float a)
{
    // Clears specular, emissive and power, which are not set below.
    material = D3DMATERIAL9();
    material.Diffuse = {r, g, b, a};
    material.Ambient = {r, g, b, a};
}

// The same x, y, z serve as position and, normalised, as direction, so one call suits light types
// that use either. The remaining members, such as attenuation, are zero.
void FillLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z)
{
    light = D3DLIGHT9();
    light.Type = type;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Position = {x, y, z};
    const D3DXVECTOR3 direction(x, y, z);
    D3DXVec3Normalize(reinterpret_cast<D3DXVECTOR3*>(&light.Direction), &direction);
    light.Range = 1000.0f;
}

HRESULT LoadTextureFromFile(IDirect3DDevice9* pDevice, const char* fileName, IDirect3DTexture9** ppTexture,
                            D3DFORMAT format)
{
    // The file name is passed on as given, unlike in LoadVertexShaderFromFile. D3DX_DEFAULT takes
    // the size from the file, rounded up to powers of two, with a full mip chain. The managed pool
    // lets the texture survive a device reset.
    const HRESULT hr = D3DXCreateTextureFromFileExA(pDevice, fileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                    format, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE,
                                                    D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, ppTexture);
    if (hr == S_OK && *ppTexture)
        CResourceManager::Instance().AddTexture(fileName, *ppTexture);
    return hr;
}

// Sets pixels of level 0 that equal the key to 0, transparent black; lower mip levels are not
// touched.
HRESULT ApplyColourKey(IDirect3DTexture9* pTexture, D3DCOLOR colour)
{
    D3DSURFACE_DESC desc = {};
    if (!pTexture || FAILED(pTexture->GetLevelDesc(0, &desc)))
        return E_FAIL;
    const DWORD r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    DWORD key;
    UINT bytes;
    switch (desc.Format)
    {
    case D3DFMT_A4R4G4B4:
        // The key is cut to the bits the format keeps and alpha is set: 0xFFFF00FF becomes 0xFF0F
        // here and 0xFC1F in the 1-5-5-5 case. Colours that differ only in the dropped bits share
        // a key.
        key = 0xF000 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
        bytes = 2;
        break;
    case D3DFMT_A1R5G5B5:
        key = 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
        bytes = 2;
        break;
    case D3DFMT_A8R8G8B8:
        // The comparison includes alpha as passed, so opaque pixels match only a colour with alpha
        // 0xFF.
        key = colour;
        bytes = 4;
        break;
    default:
        return E_FAIL;
    }
    D3DLOCKED_RECT locked;
    if (FAILED(pTexture->LockRect(0, &locked, nullptr, 0)))
        return E_FAIL;
    for (UINT y = 0; y < desc.Height; ++y)
    {
        BYTE* pRow = static_cast<BYTE*>(locked.pBits) + y * locked.Pitch;
        for (UINT x = 0; x < desc.Width; ++x)
        {
            if (bytes == 4)
            {
                DWORD* pPixel = reinterpret_cast<DWORD*>(pRow) + x;
                if (*pPixel == key)
                    *pPixel = 0;
            }
            else
            {
                WORD* pPixel = reinterpret_cast<WORD*>(pRow) + x;
                if (*pPixel == key)
                    *pPixel = 0;
            }
        }
    }
    pTexture->UnlockRect(0);
    return S_OK;
}

HRESULT LoadVertexShaderFromFile(IDirect3DDevice9* pDevice, const char* fileName, IDirect3DVertexShader9** ppShader)
{
    LPD3DXBUFFER pCode = nullptr;
    const std::string path = ProgramFolderPath(fileName);
    HRESULT hr = D3DXAssembleShaderFromFileA(path.c_str(), nullptr, nullptr, 0, &pCode, nullptr);
    if (FAILED(hr) || !pCode)
    {
        if (pCode)
            pCode->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = pDevice->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()), ppShader);
    // The device keeps its own copy of the byte code, so the buffer goes whether or not the
    // creation succeeded.
    pCode->Release();
    return hr;
}

D3DXMATRIX* CubeFaceViewMatrix(D3DXMATRIX* pOut, DWORD face)
{
    struct FaceView
    {
        D3DXVECTOR3 lookAt;
        D3DXVECTOR3 up;
    };
    // Indexed in the order of D3DCUBEMAP_FACES: +X, -X, +Y, -Y, +Z, -Z. The two Y faces need an up
    // vector along z, because y would be parallel to the view direction and leave no sideways
    // axis.
    static const FaceView FACES[6] = {
        {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
        {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}},
    };
    if (face > 5)
        return D3DXMatrixIdentity(pOut);
    // With the eye at the origin the matrix holds a rotation and no translation.
    const D3DXVECTOR3 eye(0, 0, 0);
    return D3DXMatrixLookAtLH(pOut, &eye, &FACES[face].lookAt, &FACES[face].up);
}

// Works as a virtual trackball: the cursor is placed on a surface over the window, and the result
// is the rotation between that point and the pole in front. An empty window, a zero radius or a
// cursor at the exact centre gives the identity.
D3DXQUATERNION CursorRotation(HWND hWnd, float radius)
{
    D3DXQUATERNION rotation(0.0f, 0.0f, 0.0f, 1.0f);
    POINT cursor = {};
    RECT client = {};
    GetCursorPos(&cursor);
    ScreenToClient(hWnd, &cursor);
    GetClientRect(hWnd, &client);
    const LONG width = client.right - client.left;
    const LONG height = client.bottom - client.top;
    if (width <= 0 || height <= 0 || radius == 0.0f)
        return rotation;
    // Maps the client area to -1..1 with y growing downwards; x = 600 in a width of 800 gives 0.5.
    const float sx = 2.0f * static_cast<float>(cursor.x) / static_cast<float>(width) - 1.0f;
    const float sy = 2.0f * static_cast<float>(cursor.y) / static_cast<float>(height) - 1.0f;
    if (sx == 0.0f && sy == 0.0f)
        return rotation;
    const float d = std::sqrt(sx * sx + sy * sy);
    // Near the centre the point lies on a sphere, farther out on a hyperbola that never drops to
    // zero depth. For radius 1, d = 0.5 gives 0.866 and d = 1 gives 0.5; both formulas give 0.7071
    // where they meet.
    const float z = radius * 0.7071067811865476f > d ? std::sqrt(radius * radius - d * d) : radius * radius / (2.0f * d);
    const D3DXVECTOR3 point(sx, sy, z);
    const D3DXVECTOR3 pole(0.0f, 0.0f, radius);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &point, &pole);
    const D3DXVECTOR3 chord(sx, sy, z - radius);
    // A chord is 2r times the sine of half its angle. For radius 1 and d = 0.5 it is 0.518, so t
    // is 0.259 and the rotation 30 degrees. The clamp keeps asin defined where the point is off
    // the sphere.
    const float t = std::min(1.0f, std::max(-1.0f, D3DXVec3Length(&chord) / (2.0f * radius)));
    D3DXQuaternionRotationAxis(&rotation, &axis, 2.0f * std::asin(t));
    return rotation;
}
