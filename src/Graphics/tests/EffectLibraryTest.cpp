// The shipped effect library: every description is listed with its exact file name, effect name
// and condition, is chosen for its maps, reads without a message, and draws a lit, textured
// sphere on the Wine device as the golden picture shows.
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/EngineVariableSources.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MultipassDepthBias.h>
#include <Engine/Graphics/NormalizationCubeMap.h>
#include <Engine/Utils/MainStorage.h>

#include "EffectTestSupport.h"
#include "TestLog.h"
#include "TestPicture.h"

#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The LIBRARY table is the common thread: one test compares it row by row with what EffectManager
// lists, and another draws each of its effects into a cell of one picture that is held against a
// golden one. The other two check the search by maps and name pattern, and the arithmetic of the
// diffuse mix modes. The tests share the EffectManager and CDeviceStateManager singletons and
// global camera pointers, so each releases the effect manager at its start and end. The table's
// order is both the expected file order and the cell order, so a new row moves the cells after it.
typedef MaterialEffect ME;

// The condition is compared as an ordered list with what the description states, but MaterialFor
// uses it only as a set of maps to fill.
struct LibraryEntry
{
    const char* file;
    const char* effect;
    std::vector<std::string> condition;
    // True for an effect that need not have a technique when it is found by name alone; the
    // listing test skips the technique count for it.
    bool meta;
};

// As the program lists them: ascending names of the resources.
const LibraryEntry LIBRARY[] = {
    {"ALPHAPROJECTION.XML", "BasicAlphaProjection", {"Alpha", "Projection"}, false},
    {"BUMPENVIRONMENT.XML", "EnvironmentBump", {"Bump", "Environment"}, false},
    {"DIFFUSE.XML", "BasicDiffuse", {"Diffuse"}, false},
    {"DIFFUSEALPHA.XML", "BasicDiffuseAlpha", {"Diffuse", "Alpha"}, false},
    {"DIFFUSEALPHALIGHT.XML", "BasicDiffuseAlphaLight", {"Diffuse", "Light", "Alpha"}, false},
    {"DIFFUSEBUMP.XML", "BasicDiffuseBumpOmni", {"Diffuse", "Bump"}, true},
    {"DIFFUSEBUMPLIGHT.XML", "BasicDiffuseBumpLightmapOmni", {"Diffuse", "Bump", "Light"}, true},
    {"DIFFUSEBUMPPROJECTION.XML", "BasicDiffuseBumpProjection", {"Diffuse", "Bump", "Projection"}, false},
    {"DIFFUSEBUMPSPECULAR.XML", "BasicDiffuseBumpSpecularOmni", {"Diffuse", "Bump", "EnvironmentAlpha"}, false},
    {"DIFFUSEENVIRONMENT.XML", "BasicDiffuseEnvironment", {"Diffuse", "Environment"}, false},
    {"DIFFUSEENVIRONMENTALPHA.XML", "BasicDiffuseEnvironmentAlpha", {"Diffuse", "Environment", "EnvironmentAlpha"},
     false},
    {"DIFFUSEENVIRONMENTBUMP.XML", "BasicDiffuseEnvironmentBump", {"Bump", "Environment", "Diffuse"}, true},
    {"DIFFUSEENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseEnvironmentBumpFrensel", {"Bump", "Environment", "Diffuse"},
     true},
    {"DIFFUSEENVIRONMENTSPECULAR.XML", "BasicDiffuseEnvironmentSpecular", {"Diffuse", "Environment", "Specular"},
     false},
    {"DIFFUSEENVIRONMENTSPECULARBUMP.XML", "BasicDiffuseEnvironmentSpecularBump",
     {"Bump", "Environment", "Specular", "Diffuse"}, true},
    {"DIFFUSEENVIRONMENTSPECULARBUMPALPHA.XML", "BasicDiffuseEnvironmentSpecularBumpAlpha",
     {"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"}, false},
    {"DIFFUSEENVIRONMENTSPECULARBUMPALPHAMOD.XML", "BasicDiffuseEnvironmentSpecularBumpAlphaMod",
     {"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"}, false},
    {"DIFFUSELIGHT.XML", "BasicDiffuseLight", {"Diffuse", "Light"}, false},
    {"DIFFUSELIGHTENVIRONMENT.XML", "BasicDiffuseLightEnvironment", {"Diffuse", "Light", "Environment"}, false},
    {"DIFFUSELIGHTENVIRONMENTALPHA.XML", "BasicDiffuseLightEnvironmentAlpha",
     {"Diffuse", "Environment", "EnvironmentAlpha", "Light"}, false},
    {"DIFFUSELIGHTENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseLightEnvironmentBumpFrensel",
     {"Bump", "Environment", "Diffuse", "Light"}, true},
    {"DIFFUSELIGHTPROJECTION.XML", "BasicDiffuseLightProjection", {"Diffuse", "Light", "Projection"}, false},
    {"DIFFUSELIGHTSPECULARENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseLightSpecularEnvironmentBumpFrensel",
     {"Bump", "Environment", "Diffuse", "Light", "Specular"}, true},
    {"DIFFUSEPROJECTION.XML", "BasicDiffuseProjection", {"Diffuse", "Projection"}, false},
    {"DIFFUSEPROJECTIONENVIRONMENTALPHA.XML", "BasicDiffuseProjectionEnvironmentAlpha",
     {"Diffuse", "Environment", "EnvironmentAlpha", "Projection"}, false},
    {"DIFFUSEREFRACTIONBUMP.XML", "BasicDiffuseRefractionBump", {"Bump", "Projection", "Diffuse", "Environment"},
     false},
    {"DIFFUSESPECBUMP.XML", "BasicDiffuseSpecBump", {"Diffuse", "Bump", "Specular"}, false},
    {"EMPTY.XML", "BasicEmpty", {}, false},
    {"ENVIRONMENT.XML", "BasicEnvironment", {"Environment"}, false},
    {"MATDIFFMIX_DIFFUSE.XML", "MatDiffMix_Diffuse", {"Diffuse"}, true},
    {"MATDIFFMIX_DIFFUSEALPHALIGHT.XML", "MatDiffMix_DiffuseAlphaLight", {"Diffuse", "Alpha", "Light"}, true},
    {"MATDIFFMIX_DIFFUSELIGHT.XML", "MatDiffMix_DiffuseLight", {"Diffuse", "Light"}, true},
    {"MATDIFFMIX_TWODIFFUSEALPHALIGHT.XML", "MatDiffMix_TwoDiffuseAlphaLight",
     {"Diffuse", "Diffuse2", "Alpha", "Light"}, true},
    {"MATDIFFMIX_TWODIFFUSELIGHTNORMALZMASK.XML", "MatDiffMix_TwoDiffuseLightNormalZMask",
     {"Diffuse", "Diffuse2", "Light"}, true},
    {"PROJECTION.XML", "BasicProjection", {"Projection"}, false},
    {"VESKAROND_DLBPEA.XML", "Veskarond_DLBpEA",
     {"Diffuse", "Light", "Bump", "Environment", "EnvironmentAlpha", "Alpha"}, false},
    {"VESKAROND_DLBPS.XML", "Veskarond_DLBpS", {"Diffuse", "Light", "Bump", "Specular", "EnvironmentAlpha"}, false},
    {"VESKAROND_DLBPSA.XML", "Veskarond_DLBpSA",
     {"Diffuse", "Light", "Bump", "Specular", "EnvironmentAlpha", "Alpha"}, false},
    {"WATERDEPTH.XML", "WaterDepth", {"Depth"}, false},
};

// Must equal the number of rows: a surplus element would hold a null name, which the string
// comparison in MaterialFor cannot take.
const int MAP_OF_CONDITION_COUNT = 9;
// Turns a condition name into the material's map slot. "Depth" has no row because WaterDepth is
// drawn by DrawWaterDepth without a material.
const std::pair<const char*, int> MAP_OF_CONDITION[MAP_OF_CONDITION_COUNT] = {
    {"Diffuse", ME::MAP_DIFFUSE},     {"Diffuse2", ME::MAP_DIFFUSE2},
    {"Bump", ME::MAP_BUMP},           {"Environment", ME::MAP_ENVIRONMENT},
    {"Alpha", ME::MAP_ALPHA},         {"Light", ME::MAP_LIGHT},
    {"EnvironmentAlpha", ME::MAP_ENVIRONMENT_ALPHA}, {"Projection", ME::MAP_PROJECTION},
    {"Specular", ME::MAP_SPECULAR},
};

// The mix mode each diffuse-mix effect is drawn with, so that the picture shows all five.
const std::map<std::string, const char*> MIX_METADATA = {
    {"MatDiffMix_Diffuse", "{\"diffuseMixMode\": \"OVERLAY\"}"},
    {"MatDiffMix_DiffuseAlphaLight", "{\"diffuseMixMode\": \"SCREEN\"}"},
    {"MatDiffMix_DiffuseLight", "{\"diffuseMixMode\": \"COLOR\"}"},
    {"MatDiffMix_TwoDiffuseAlphaLight", "{\"diffuseMixMode\": \"MULTIPLY\", \"diffuseMixIndex\": 1}"},
    {"MatDiffMix_TwoDiffuseLightNormalZMask", "{\"diffuseMixMode\": \"ADD\"}"},
};

// The member order is the one SCENE_FVF prescribes: position, normal, then the two coordinate
// sets, 12 + 12 + 8 + 8 = 40 bytes. A change here needs the same change in the format.
struct SceneVertex
{
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    D3DXVECTOR2 uv0;
    D3DXVECTOR2 uv1;
};
// D3DFVF_TEX2 without size flags means two sets of two floats each.
const DWORD SCENE_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;

// Lives in a second vertex buffer beside SceneVertex, one element per vertex in the same order, so
// the same indices address both streams.
struct TangentVertex
{
    D3DXVECTOR4 tangent;
    D3DXVECTOR4 binormal;
};

// The camera of the picture: the view, and the eye for the materials.
class ViewCamera : public IMapCamera, public IShaderCamera
{
public:
    ViewCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& at) : m_Eye(eye)
    {
        // The world's z is up here, so the eye must not stand straight above or below the point
        // looked at: the look-at matrix would have no side axis.
        const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
        D3DXMatrixLookAtLH(&m_View, &eye, &at, &up);
    }
    // The view is computed once in the constructor, so there is nothing to refresh.
    void UpdateView() override {}
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    D3DXVECTOR3 GetEyePosition() override { return m_Eye; }

    D3DXVECTOR3 m_Eye;
    D3DXMATRIX m_View;
};

// One point light, in the device's slot 0 and in the light list the materials read.
class SceneLight : public IShaderLight, public IShaderLightList
{
public:
    SceneLight()
    {
        // Value-initialising clears the ambient colour and the linear and quadratic attenuation;
        // with Attenuation0 at 1 the light then keeps its full strength at any distance within the
        // range.
        m_Light = D3DLIGHT9();
        m_Light.Type = D3DLIGHT_POINT;
        m_Light.Diffuse = {1.0f, 0.95f, 0.85f, 1.0f};
        m_Light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
        m_Light.Position = {-3.0f, -4.0f, 4.0f};
        m_Light.Range = 100.0f;
        m_Light.Attenuation0 = 1.0f;
    }
    // The fourth component 1 marks a point rather than a direction.
    D3DXVECTOR4 GetShaderPosition() const override
    {
        return D3DXVECTOR4(m_Light.Position.x, m_Light.Position.y, m_Light.Position.z, 1.0f);
    }
    const D3DLIGHT9& GetLight() const override { return m_Light; }
    float GetShaderRange() const override { return m_Light.Range; }
    // Fixed numbers that agree with m_Light.Range only by hand: -0.01 is -1 / 100, -0.1 is -1 /
    // 10, 11 is 10 + 1, and the last is the inverse of the third. Changing the range alone would
    // make the shaders and the device light disagree.
    D3DXVECTOR4 GetShaderLightParameters() const override
    {
        // Range 100, smoothness 10.
        return D3DXVECTOR4(-0.01f, -0.1f, 11.0f, 1.0f / 11.0f);
    }
    unsigned GetShaderLightCount() const override { return 1; }
    // The object is both the list and its one light, so it returns itself for index 0 and null for
    // any other.
    const IShaderLight* GetShaderLight(unsigned index) const override { return index == 0 ? this : nullptr; }
    bool HasSceneLights() const override { return true; }

    D3DLIGHT9 m_Light;
};

// A sphere of radius 1 about the origin, z up: normals, two coordinate sets (the first tiled
// twice around) and a tangent stream along u and v.
class Sphere
{
public:
    // With 20 slices this gives 15 * 21 = 315 vertices and 14 * 20 * 2 = 560 triangles.
    static const int STACKS = 14;
    static const int SLICES = 20;

    explicit Sphere(IDirect3DDevice9* pDevice)
    {
        std::vector<SceneVertex> vertices;
        std::vector<TangentVertex> tangents;
        // Both loops include their end value. The seam column and the poles are thus stored
        // several times, which lets the last column carry u = 2 and 1 while the first carries 0 at
        // the same positions.
        for (int i = 0; i <= STACKS; ++i)
            for (int j = 0; j <= SLICES; ++j)
            {
                // The float factor comes first, so the division is not an integer one. Theta runs
                // from 0 at the upper pole to pi at the lower.
                const float theta = D3DX_PI * i / STACKS;
                const float phi = 2.0f * D3DX_PI * j / SLICES;
                const D3DXVECTOR3 p(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                    std::cos(theta));
                // On a unit sphere about the origin the position is also the normal, hence p
                // twice.
                vertices.push_back({p, p, D3DXVECTOR2(2.0f * j / SLICES, float(i) / STACKS),
                                    D3DXVECTOR2(float(j) / SLICES, float(i) / STACKS)});
                // The directions in which phi and theta grow. At theta = 90 degrees and phi = 0
                // the tangent is (0, 1, 0) and the binormal (0, 0, -1), pointing down as v does.
                tangents.push_back({D3DXVECTOR4(-std::sin(phi), std::cos(phi), 0.0f, 1.0f),
                                    D3DXVECTOR4(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi),
                                                -std::sin(theta), 1.0f)});
            }
        std::vector<WORD> indices;
        // Rows are SLICES + 1 vertices long, so at(1, 0) is 21. The largest index, at(14, 20), is
        // 314 and fits a WORD with room to spare.
        const auto at = [](int i, int j) { return static_cast<WORD>(i * (SLICES + 1) + j); };
        for (int i = 0; i < STACKS; ++i)
            for (int j = 0; j < SLICES; ++j)
            {
                // Clockwise seen from outside: the front faces of Direct3D.
                const WORD quad[6] = {at(i, j), at(i + 1, j), at(i, j + 1), at(i, j + 1), at(i + 1, j),
                                      at(i + 1, j + 1)};
                // In the first and last row one triangle of each quad has two corners at the pole
                // and so no area; it draws nothing.
                indices.insert(indices.end(), quad, quad + 6);
            }
        m_nVertices = static_cast<UINT>(vertices.size());
        m_nTriangles = static_cast<UINT>(indices.size() / 3);
        m_pVertices = Fill<IDirect3DVertexBuffer9>(pDevice, vertices);
        m_pTangents = Fill<IDirect3DVertexBuffer9>(pDevice, tangents);
        IDirect3DIndexBuffer9* pIndices = nullptr;
        void* pData = nullptr;
        // EXPECT is used because an ASSERT cannot return from a constructor; the null test below
        // then skips the filling. The size is two bytes per index, 1680 * 2 = 3360.
        EXPECT_EQ(D3D_OK, pDevice->CreateIndexBuffer(static_cast<UINT>(indices.size() * 2), 0, D3DFMT_INDEX16,
                                                     D3DPOOL_MANAGED, &pIndices, nullptr));
        if (pIndices && SUCCEEDED(pIndices->Lock(0, 0, &pData, 0)))
        {
            std::memcpy(pData, indices.data(), indices.size() * 2);
            pIndices->Unlock();
        }
        m_pIndices.reset(pIndices);
    }

    // As a mesh draws: its format and no vertex shader before the pass, the tangent stream when the
    // material's technique reads it.
    void Draw(IDirect3DDevice9* pDevice, Material& material, int pass)
    {
        pDevice->SetFVF(SCENE_FVF);
        pDevice->SetVertexShader(nullptr);
        pDevice->SetStreamSource(0, m_pVertices.get(), 0, sizeof(SceneVertex));
        // Binding null otherwise keeps the tangents of an earlier material from staying on stream
        // 1.
        pDevice->SetStreamSource(1, material.NeedsTangentStream() ? m_pTangents.get() : nullptr, 0,
                                 sizeof(TangentVertex));
        pDevice->SetIndices(m_pIndices.get());
        // Any other result, even a success code such as S_FALSE, draws nothing. No failure is
        // reported here; the cell simply lacks that pass in the picture.
        if (material.ApplyPass(pDevice, pass) == S_OK)
        {
            // Direct3D takes user clip planes in world space for the fixed pipeline and in clip
            // space under a vertex shader. Which of the two is in use is settled only once the
            // pass has been applied, so this stands between the pass and the draw.
            CDeviceStateManager::Instance().UpdateClipPlane();
            pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertices, 0, m_nTriangles);
        }
    }

    // The way for an effect without a material: the caller has set the technique's variables
    // already, only pass 0 is drawn, and stream 1 stays as it was.
    void DrawWithTechnique(IDirect3DDevice9* pDevice, Technique& technique)
    {
        pDevice->SetFVF(SCENE_FVF);
        pDevice->SetVertexShader(nullptr);
        pDevice->SetStreamSource(0, m_pVertices.get(), 0, sizeof(SceneVertex));
        pDevice->SetIndices(m_pIndices.get());
        technique.ApplyPass(0);
        pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertices, 0, m_nTriangles);
    }

private:
    // The vertex type decides the buffer's size: 315 vertices take 12600 bytes as SceneVertex and
    // 10080 as TangentVertex.
    template <class TBuffer, class TVertex>
    static ComPtr<TBuffer> Fill(IDirect3DDevice9* pDevice, const std::vector<TVertex>& vertices)
    {
        IDirect3DVertexBuffer9* pBuffer = nullptr;
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(TVertex));
        // The format argument is 0, so the buffer is not tied to one; SetFVF or the pass says how
        // its bytes are read.
        EXPECT_EQ(D3D_OK, pDevice->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &pBuffer, nullptr));
        void* pData = nullptr;
        // If creation or locking fails the data is not copied, and a failed creation yields an
        // empty pointer that the draw would bind as no stream.
        if (pBuffer && SUCCEEDED(pBuffer->Lock(0, 0, &pData, 0)))
        {
            std::memcpy(pData, vertices.data(), bytes);
            pBuffer->Unlock();
        }
        return ComPtr<TBuffer>(pBuffer);
    }

    UINT m_nVertices = 0;
    UINT m_nTriangles = 0;
    ComPtr<IDirect3DVertexBuffer9> m_pVertices;
    ComPtr<IDirect3DVertexBuffer9> m_pTangents;
    ComPtr<IDirect3DIndexBuffer9> m_pIndices;
};

typedef std::function<D3DCOLOR(UINT x, UINT y)> TexelFunction;

// Makes a texture with a single level, so the picture does not depend on how smaller levels would
// be filtered. The function is called once for each texel, row by row.
ComPtr<IDirect3DTexture9> MakeTexture(IDirect3DDevice9* pDevice, UINT size, const TexelFunction& texel)
{
    IDirect3DTexture9* pTexture = nullptr;
    EXPECT_EQ(D3D_OK, pDevice->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr));
    D3DLOCKED_RECT locked;
    if (pTexture && SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        // Rows are stepped in bytes by the pitch, which may be larger than size * 4.
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = texel(x, y);
        pTexture->UnlockRect(0);
    }
    return ComPtr<IDirect3DTexture9>(pTexture);
}

// A cube whose face f texel (x, y) is texel(f, x, y).
ComPtr<IDirect3DCubeTexture9> MakeCube(IDirect3DDevice9* pDevice, UINT size,
                                       const std::function<D3DCOLOR(int face, UINT x, UINT y)>& texel)
{
    IDirect3DCubeTexture9* pCube = nullptr;
    // The format has no alpha channel, so sampling the cube gives an alpha of 1 whatever the
    // function returns there.
    EXPECT_EQ(D3D_OK,
              pDevice->CreateCubeTexture(size, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr));
    // The faces are numbered as in D3DCUBEMAP_FACES: +x, -x, +y, -y, +z, -z. A cube that could not
    // be made ends the loop before its first round.
    for (int face = 0; pCube && face < 6; ++face)
    {
        D3DLOCKED_RECT locked;
        if (FAILED(pCube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0)))
            continue;
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = texel(face, x, y);
        pCube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    return ComPtr<IDirect3DCubeTexture9>(pCube);
}

// A render target of the picture's size with a depth buffer of its own.
class LibraryPicture
{
public:
    LibraryPicture(IDirect3DDevice9* pDevice, UINT width, UINT height) : m_pDevice(pDevice), m_nWidth(width), m_nHeight(height)
    {
        // Both getters add a reference, which the destructor gives back after the surfaces have
        // been restored.
        pDevice->GetRenderTarget(0, &m_pPrevious);
        pDevice->GetDepthStencilSurface(&m_pPreviousDepth);
        EXPECT_EQ(D3D_OK, pDevice->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      &m_pTarget, nullptr));
        EXPECT_EQ(D3D_OK, pDevice->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                             TRUE, &m_pDepth, nullptr));
        pDevice->SetRenderTarget(0, m_pTarget);
        pDevice->SetDepthStencilSurface(m_pDepth);
        // Must come before the first SetCell: Clear is limited to the viewport, and setting the
        // render target has just widened that to the whole surface.
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(48, 56, 64), 1.0f, 0);
        pDevice->BeginScene();
    }
    ~LibraryPicture()
    {
        // A test that leaves early through an ASSERT still ends the scene and gets the former
        // target and depth buffer back.
        Finish();
        for (IUnknown* pObject : std::initializer_list<IUnknown*>{m_pCopy, m_pTarget, m_pDepth, m_pPrevious,
                                                                  m_pPreviousDepth})
            if (pObject)
                pObject->Release();
    }
    // Draws into the cell's square from now on.
    void SetCell(UINT x, UINT y, UINT size)
    {
        // Each cell is a square, so a projection with an aspect ratio of 1 fills it without
        // distortion.
        const D3DVIEWPORT9 viewport = {x, y, size, size, 0.0f, 1.0f};
        m_pDevice->SetViewport(&viewport);
    }
    // Ends the drawing on the first call and returns the picture in system memory. Once the copy
    // exists, later calls return the same surface, which stays owned by this object and must not
    // be used after it.
    IDirect3DSurface9* Finish()
    {
        if (!m_pCopy && m_pTarget)
        {
            m_pDevice->EndScene();
            m_pDevice->SetRenderTarget(0, m_pPrevious);
            m_pDevice->SetDepthStencilSurface(m_pPreviousDepth);
            // GetRenderTargetData needs a plain system-memory surface of the target's own size and
            // format, so these arguments must follow those of CreateRenderTarget.
            m_pDevice->CreateOffscreenPlainSurface(m_nWidth, m_nHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &m_pCopy,
                                                   nullptr);
            if (m_pCopy)
                m_pDevice->GetRenderTargetData(m_pTarget, m_pCopy);
        }
        return m_pCopy;
    }

private:
    IDirect3DDevice9* m_pDevice;
    UINT m_nWidth, m_nHeight;
    IDirect3DSurface9* m_pTarget = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    IDirect3DSurface9* m_pPrevious = nullptr;
    IDirect3DSurface9* m_pPreviousDepth = nullptr;
    IDirect3DSurface9* m_pCopy = nullptr;
};

// Pixels of each cell that differ from the golden picture by more than the tolerance in red,
// green or blue; empty when the golden picture cannot be read or has another size.
std::vector<unsigned> CellDifferences(IDirect3DDevice9* pDevice, IDirect3DSurface9* pPicture, const std::string& golden,
                                      UINT cell, UINT columns, UINT rows, int tolerance)
{
    std::vector<unsigned> cells(columns * rows, 0);
    const ImageDifference difference =
        CompareWithGolden(pDevice, pPicture, golden, tolerance, [&](UINT x, UINT y, int largest) {
            // Integer division finds the cell: with cells of 40 and 8 columns, pixel (85, 50)
            // falls into row 1, column 2, which is entry 10. Pixels outside the grid are ignored.
            if (x < columns * cell && y < rows * cell && largest > tolerance)
                ++cells[(y / cell) * columns + x / cell];
        });
    // An empty vector tells a missing comparison apart from a picture without differences, which
    // gives a zero for each cell.
    if (!difference.bCompared)
        cells.clear();
    return cells;
}

// Asks for the instance each time instead of keeping a reference, because the tests release it
// between uses.
EffectManager& Manager()
{
    return EffectManager::Instance(Storage::CMainStorage::Instance());
}

// Lines of the log that tell of a problem.
std::string Problems(const std::string& log)
{
    std::string problems;
    size_t start = 0;
    while (start < log.size())
    {
        size_t end = log.find('\n', start);
        // The end is moved past the line break so that the copied line keeps it; a last line
        // without one runs to the end of the text.
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(start, end - start);
        // The first letter is left off some words so that both "Error" and "error", "Failed" and
        // "failed" are found. The comparison is otherwise exact in case.
        for (const char* word : {"rror", "FAILED", "ailed", "Messages on load", "Can't", "Warning"})
            if (line.find(word) != std::string::npos)
            {
                problems += line;
                // One hit is enough: a line with two of the words is added once.
                break;
            }
        start = end;
    }
    return problems;
}
}

// Checks the list, the search by exact name and the log in one run, because the log has to cover
// the reading of all descriptions.
TEST(EffectLibraryTest, EveryDescriptionIsListedWithItsNameAndCondition)
{
    // The shaders are made on the device as the descriptions are read.
    ASSERT_TRUE(CTestDevice::Reset());
    CDeviceStateManager::Instance().Initialize(CTestDevice::Get());
    // Released before the log watch starts, so that the descriptions are read anew while their
    // messages are being watched.
    EffectManager::ReleaseInstance();
    CLogWatch log;
    // The result is not needed; the search puts the manager to work before its list is asked for.
    Manager().FindEffect({}, "BasicEmpty");
    const std::vector<EffectFile>& files = Manager().GetEffectFiles();
    // ASSERT, because the loop runs over the files and a longer list would read past the end of
    // LIBRARY.
    ASSERT_EQ(sizeof(LIBRARY) / sizeof(LIBRARY[0]), files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        // The row number is printed here and not the file name, since the name is the very thing
        // that may differ.
        EXPECT_EQ(LIBRARY[i].file, files[i].GetFileName()) << i;
        EXPECT_EQ(LIBRARY[i].effect, files[i].GetEffectName()) << i;
        // A comparison of vectors: the names must stand in the order in which the description
        // gives them.
        EXPECT_EQ(LIBRARY[i].condition, files[i].GetConditionTextures()) << LIBRARY[i].file;
        // Read whole now; a meta effect only has its header until a material expands it.
        const Effect* pEffect = Manager().FindEffect(LIBRARY[i].condition, LIBRARY[i].effect);
        ASSERT_NE(nullptr, pEffect) << LIBRARY[i].file;
        EXPECT_EQ(LIBRARY[i].meta, pEffect->IsMeta()) << LIBRARY[i].file;
        if (!LIBRARY[i].meta)
        {
            EXPECT_GE(pEffect->GetTechniqueCount(), 1) << LIBRARY[i].file;
        }
    }
    // The collected lines themselves are compared with an empty text, so a failure prints what was
    // logged.
    EXPECT_EQ("", Problems(log.Lines()));
    EffectManager::ReleaseInstance();
    CDeviceStateManager::DeleteInstance();
}

// Needs no material or drawing: it gives the search sets of map names and a name pattern, and
// compares the name of what comes back.
TEST(EffectLibraryTest, EffectsAreFoundForTheMapSetsOfTheScene)
{
    EffectManager::ReleaseInstance();
    struct Row
    {
        std::vector<std::string> maps;
        const char* effectTemplate;
        const char* effect;
    };
    // The rows show the rules of the search. The order of the maps does not matter but their case
    // does, and the set must match exactly. The pattern must cover the whole name: "Basic" finds
    // nothing where "BasicDiffuse" does. If several effects fit, the earlier in the list wins, so
    // ".*" with Diffuse and Light gives BasicDiffuseLight, not MatDiffMix_DiffuseLight.
    const Row rows[] = {
        {{}, "Basic.*", "BasicEmpty"},
        {{"Diffuse"}, "Basic.*", "BasicDiffuse"},
        {{"Diffuse", "Light"}, "Basic.*", "BasicDiffuseLight"},
        {{"Light", "Diffuse", "Alpha"}, "Basic.*", "BasicDiffuseAlphaLight"},
        {{"Diffuse", "Bump"}, "Basic.*", "BasicDiffuseBumpOmni"},
        {{"Diffuse", "Bump", "Light"}, "Basic.*", "BasicDiffuseBumpLightmapOmni"},
        {{"Diffuse", "Bump", "EnvironmentAlpha"}, "Basic.*", "BasicDiffuseBumpSpecularOmni"},
        {{"Diffuse"}, "MatDiffMix.*", "MatDiffMix_Diffuse"},
        {{"Bump", "Environment"}, "Basic.*", "(none)"},
        {{"Environment", "Diffuse", "Bump"}, "Basic.*", "BasicDiffuseEnvironmentBump"},
        {{"Diffuse", "Bump", "Environment"}, "BasicDiffuseEnvironmentBumpFrensel", "BasicDiffuseEnvironmentBumpFrensel"},
        {{"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"}, "Basic.*",
         "BasicDiffuseEnvironmentSpecularBumpAlpha"},
        {{"Diffuse"}, "Basic", "(none)"},
        {{"Diffuse"}, "BasicDiffuse", "BasicDiffuse"},
        {{"diffuse"}, "Basic.*", "(none)"},
        {{"Depth"}, "Basic.*", "(none)"},
        {{"Depth"}, "Water.*", "WaterDepth"},
        // Map sets 329 and 361 of the town: nothing among the basic effects, the town's own effects
        // once the specular map is added, the basic ones again for the water's simple copies.
        {{"Diffuse", "Bump", "Light", "EnvironmentAlpha"}, "Basic.*", "(none)"},
        {{"Diffuse", "Bump", "Light", "EnvironmentAlpha", "Specular"}, "Veskarond_.*", "Veskarond_DLBpS"},
        {{"Diffuse", "Bump", "Alpha", "Light", "EnvironmentAlpha", "Specular"}, "Veskarond_.*", "Veskarond_DLBpSA"},
        {{"Diffuse", "Light"}, ".*", "BasicDiffuseLight"},
        {{"Diffuse", "Alpha", "Light"}, ".*", "BasicDiffuseAlphaLight"},
    };
    for (const Row& row : rows)
    {
        const Effect* pEffect = Manager().FindEffect(row.maps, row.effectTemplate);
        // Null is turned into a text, so that an expected miss is compared like any other row.
        EXPECT_EQ(row.effect, pEffect ? pEffect->GetName() : std::string("(none)")) << row.effectTemplate;
    }
    ASSERT_NE(nullptr, Manager().GetWaterDepthEffect());
    EXPECT_EQ("WaterDepth", Manager().GetWaterDepthEffect()->GetName());
    EffectManager::ReleaseInstance();
}

// Draws every effect of the library on a sphere into one picture, a cell each in list order.
class EffectLibraryPictureTest : public ::testing::Test
{
protected:
    // A picture of 320 x 200 pixels with 40 cells. The library fills 39 and the last keeps the
    // background; beyond 40 effects ROWS must grow, and the golden picture with it.
    static const UINT CELL = 40;
    static const UINT COLUMNS = 8;
    static const UINT ROWS = 5;

    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running, but TearDown still follows.
        ASSERT_TRUE(CTestDevice::Reset());
        m_pDevice = CTestDevice::Get();
        ASSERT_NE(nullptr, m_pDevice);
        // The effects and the normalization cube are dropped first, so that none made before the
        // reset is used on this device.
        EffectManager::ReleaseInstance();
        ReleaseNormalizationCubeMap();
        CDeviceStateManager& cache = CDeviceStateManager::Instance();
        // The cache needs its device before the transforms, states and lights below are set
        // through it.
        cache.Initialize(m_pDevice);
        D3DXMATRIX world, projection;
        D3DXMatrixIdentity(&world);
        // The opening angle is about 45 degrees. From the eye, 3.27 units away, the unit sphere
        // fills about 18 degrees to either side of the centre, so it fits into the 22 available.
        D3DXMatrixPerspectiveFovLH(&projection, 0.78f, 1.0f, 0.5f, 20.0f);
        cache.SetTransform(D3DTS_WORLD, world);
        cache.SetTransform(D3DTS_VIEW, m_Camera.m_View);
        cache.SetTransform(D3DTS_PROJECTION, projection);
        cache.SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(58, 58, 64));
        cache.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        cache.SetLight(0, m_Light.m_Light);
        cache.LightEnable(0, TRUE);
        // SceneLight has two base classes; the cast picks the list rather than the single light.
        cache.SetLightSystem(static_cast<IShaderLightList*>(&m_Light));
        for (DWORD stage = 0; stage < 8; ++stage)
        {
            cache.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            cache.SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        }
        // These globals point at members of the fixture from here on, so TearDown must clear them
        // before the fixture is destroyed.
        SetShaderCamera(&m_Camera);
        EnvironmentMap::s_pCamera = &m_Camera;
        ProjectionMap::s_pCamera = &m_Camera;
        ProjectionMap::s_pProjector = &m_Projector;
        // As the application sets it: later passes of a per-light material a little in front.
        SetMultipassDepthBias(-0.00001f);
        MakeTextures();
    }

    void TearDown() override
    {
        // The bias is global too, and the small negative value from SetUp must not reach later
        // tests.
        SetMultipassDepthBias(0.001f);
        SetShaderCamera(nullptr);
        EnvironmentMap::s_pCamera = nullptr;
        ProjectionMap::s_pCamera = nullptr;
        ProjectionMap::s_pProjector = nullptr;
        EffectManager::ReleaseInstance();
        ReleaseNormalizationCubeMap();
        // Still null when SetUp gave up before fetching the device.
        if (m_pDevice)
        {
            // Unbinds shaders, streams, indices and textures, so that the shared device does not
            // hold on to this test's objects.
            m_pDevice->SetVertexShader(nullptr);
            m_pDevice->SetPixelShader(nullptr);
            m_pDevice->SetVertexDeclaration(nullptr);
            m_pDevice->SetStreamSource(0, nullptr, 0, 0);
            m_pDevice->SetStreamSource(1, nullptr, 0, 0);
            m_pDevice->SetIndices(nullptr);
            for (DWORD stage = 0; stage < 8; ++stage)
                m_pDevice->SetTexture(stage, nullptr);
        }
        CDeviceStateManager::DeleteInstance();
    }

    void MakeTextures()
    {
        // A warm checker of 4 x 4 squares; a cool second texture, half transparent in stripes.
        m_pDiffuse = MakeTexture(m_pDevice, 32, [](UINT x, UINT y) {
            // The parity of the square numbers makes the checker: texel (9, 3) lies in square (1,
            // 0), the sum is odd and it gets the darker colour.
            return ((x / 8 + y / 8) % 2) ? D3DCOLOR_ARGB(255, 200, 120, 60) : D3DCOLOR_ARGB(255, 235, 220, 180);
        });
        m_pDiffuse2 = MakeTexture(m_pDevice, 32, [](UINT x, UINT y) {
            // The stripes are 4 texels high and start with a transparent one; only the alpha tells
            // which of them let the first texture through.
            return (y / 4) % 2 ? D3DCOLOR_ARGB(255, 60, 140, 90) : D3DCOLOR_ARGB(0, 40, 60, 200);
        });
        // Round holes in the alpha map; rings in the environment-alpha map.
        m_pAlpha = MakeTexture(m_pDevice, 32, [](UINT x, UINT y) {
            // Measured from the middle of each 16 x 16 tile, so the map has four holes with a
            // radius of about 4.5 texels. The colour stays white inside them and only the alpha
            // drops to 0.
            const int dx = int(x % 16) - 8, dy = int(y % 16) - 8;
            return dx * dx + dy * dy < 20 ? D3DCOLOR_ARGB(0, 255, 255, 255) : D3DCOLOR_ARGB(255, 255, 255, 255);
        });
        m_pEnvironmentAlpha = MakeTexture(m_pDevice, 32, [](UINT x, UINT) {
            // Depends on x alone: the left half has full alpha and the right half 40, on every
            // row.
            return x < 16 ? D3DCOLOR_ARGB(255, 255, 255, 255) : D3DCOLOR_ARGB(40, 255, 255, 255);
        });
        // The light map: light above, shade toward the bottom (second coordinate set, v down).
        m_pLight = MakeTexture(m_pDevice, 32, [](UINT, UINT y) {
            // Falls from 255 in the first row to 255 - 31 * 5 = 100 in the last, so the conversion
            // to BYTE never wraps at this size. A larger texture would need a smaller step.
            const BYTE level = static_cast<BYTE>(255 - y * 5);
            return D3DCOLOR_ARGB(255, level, level, static_cast<BYTE>(level * 0.9));
        });
        // Ridges along u in the normal map.
        m_pBump = MakeTexture(m_pDevice, 32, [](UINT x, UINT) {
            // The sine repeats after 8 texels, which gives four ridges across the map. Its slope
            // goes into x, and y stays 0.
            const float slope = std::sin(x * 2.0f * D3DX_PI / 8.0f) * 0.6f;
            D3DXVECTOR3 normal(slope, 0.0f, 1.0f);
            D3DXVec3Normalize(&normal, &normal);
            // Packs components from -1..1 into 0..255. Level ground becomes (127, 127, 255), and
            // the steepest texel, x = 2 with a slope of 0.6, becomes (193, 127, 236).
            return D3DCOLOR_ARGB(255, BYTE(127.5f + 127.5f * normal.x), BYTE(127.5f + 127.5f * normal.y),
                                 BYTE(127.5f + 127.5f * normal.z));
        });
        // A projected grid of dots.
        m_pProjection = MakeTexture(m_pDevice, 32, [](UINT x, UINT y) {
            return (x % 8 < 4 && y % 8 < 4) ? D3DCOLOR_ARGB(255, 90, 200, 255) : D3DCOLOR_ARGB(255, 255, 255, 255);
        });
        // Sky above (cube +y is the world's z), ground below, the four sides in their own colours.
        const D3DCOLOR sides[6] = {D3DCOLOR_XRGB(200, 80, 80), D3DCOLOR_XRGB(80, 200, 80), D3DCOLOR_XRGB(120, 170, 255),
                                   D3DCOLOR_XRGB(90, 70, 40), D3DCOLOR_XRGB(230, 230, 120), D3DCOLOR_XRGB(180, 80, 200)};
        // Each face has one flat colour, so the colour seen on the sphere tells which face a
        // reflection hit.
        m_pEnvironment = MakeCube(m_pDevice, 16, [&sides](int face, UINT, UINT) { return sides[face]; });
        // Dark but for a bright spot on the sky face.
        m_pSpecular = MakeCube(m_pDevice, 16, [](int face, UINT x, UINT y) {
            // Face 2 is +y, the same face that is sky in the environment cube. The spot has a
            // radius of about 5 of the face's 16 texels.
            const int dx = int(x) - 8, dy = int(y) - 8;
            return face == 2 && dx * dx + dy * dy < 30 ? D3DCOLOR_XRGB(255, 255, 240) : D3DCOLOR_XRGB(10, 10, 12);
        });
    }

    // A material presenting the maps of the condition, choosing exactly the named effect.
    std::unique_ptr<Material> MaterialFor(const LibraryEntry& entry)
    {
        std::unique_ptr<Material> pMaterial(new Material());
        Material& material = *pMaterial;
        material.SetName(entry.effect);
        material.SetTwoSided(0);
        material.GetD3DMaterial().Specular = {1.0f, 1.0f, 1.0f, 1.0f};
        material.GetD3DMaterial().Power = 16.0f;
        MaterialEffect& effect = material.GetEffect();
        // Looks up each name of the condition and fills its slot; a name without a row in
        // MAP_OF_CONDITION adds nothing.
        for (const std::string& name : entry.condition)
            for (const auto& map : MAP_OF_CONDITION)
                if (name == map.first)
                {
                    Map& target = *effect.GetMaps()[map.second].m_pMap;
                    switch (map.second)
                    {
                    case ME::MAP_DIFFUSE: target.AddTexture(m_pDiffuse.get()); break;
                    case ME::MAP_DIFFUSE2: target.AddTexture(m_pDiffuse2.get()); break;
                    case ME::MAP_ALPHA: target.AddTexture(m_pAlpha.get()); break;
                    case ME::MAP_ENVIRONMENT_ALPHA: target.AddTexture(m_pEnvironmentAlpha.get()); break;
                    case ME::MAP_BUMP: target.AddTexture(m_pBump.get()); break;
                    case ME::MAP_PROJECTION:
                        target.AddTexture(m_pProjection.get());
                        // The projector sees the sphere across 3 units.
                        effect.GetProjectionMap()->SetExtent(1.5f, 1.5f);
                        break;
                    case ME::MAP_LIGHT:
                        target.AddTexture(m_pLight.get());
                        // The light map uses the second coordinate set, which runs once around the
                        // sphere, while the first is tiled twice.
                        target.m_wTexCoordIndex = 1;
                        break;
                    case ME::MAP_ENVIRONMENT:
                        effect.GetEnvironmentMap()->TakeCubeTexture(m_pEnvironment.get());
                        break;
                    case ME::MAP_SPECULAR: effect.GetSpecularMap()->TakeCubeTexture(m_pSpecular.get()); break;
                    }
                    // Presence is set apart from the texture; it is what tells the material that
                    // this map belongs to its set.
                    material.SetMapPresent(map.second, true);
                }
        const auto mix = MIX_METADATA.find(entry.effect);
        if (mix != MIX_METADATA.end())
        {
            // Has to be in place before the technique is first asked for, since the metadata names
            // the mix mode the effect is drawn with.
            material.GetMetadata() = nlohmann::json::parse(mix->second);
            // The material's diffuse colour is what the mix blends with the texture, so a neutral
            // white would show little of the mode.
            material.GetD3DMaterial().Diffuse = {0.85f, 0.45f, 0.2f, 1.0f};
        }
        // The full name serves as the pattern. This is how two effects with the same condition,
        // such as the SpecularBumpAlpha pair, can both be reached although a general pattern finds
        // only the first.
        material.SetEffectNameTemplate(entry.effect);
        return pMaterial;
    }

    // The water's depth pass as the water draws it: its own copy of the effect's technique with
    // the values it sets.
    void DrawWaterDepth(Sphere& sphere)
    {
        const Effect* pFound = Manager().GetWaterDepthEffect();
        // An ASSERT in a helper leaves only the helper: the calling test records the failure and
        // goes on with its log check.
        ASSERT_NE(nullptr, pFound);
        Effect effect = *pFound;
        ASSERT_NE(nullptr, effect.GetTechnique(0));
        Technique technique = *effect.GetTechnique(0);
        CDeviceStateManager& cache = CDeviceStateManager::Instance();
        D3DXMATRIX world, viewProjection;
        // The technique gets its matrices transposed: Direct3D multiplies row vectors, while a
        // shader taking one dot product per register needs the columns there.
        D3DXMatrixTranspose(&world, &cache.GetTransformSlot(D3DTS_WORLD));
        // View before projection, as row vectors demand. The transposition afterwards works in
        // place, which D3DX allows.
        D3DXMatrixMultiply(&viewProjection, &cache.GetTransformSlot(D3DTS_VIEW), &cache.GetTransformSlot(D3DTS_PROJECTION));
        D3DXMatrixTranspose(&viewProjection, &viewProjection);
        technique.SetVariable("WorldMatrix", world);
        technique.SetVariable("ViewProjectionMatrix", viewProjection);
        technique.SetVariable("EyePosition", D3DXVECTOR4(m_Camera.m_Eye.x, m_Camera.m_Eye.y, m_Camera.m_Eye.z, 1.0f));
        technique.SetVariable("DepthFactor", D3DXVECTOR4(0.12f, 0.0f, 0.0f, 0.0f));
        // The height 0.3 is also the last component of the clip plane below, so the two change
        // together. A point at z = 0 gives 0.3 and stays, one at z = 0.5 gives -0.2 and is cut
        // away.
        technique.SetVariable("WaterPosition", D3DXVECTOR4(0.0f, 0.0f, 0.3f, 0.0f));
        // Only what lies under the water.
        technique.SetVariable("ClipPlane", D3DXVECTOR4(0.0f, 0.0f, -1.0f, 0.3f));
        // Keeps the states the technique sets through the cache from reaching the next cell.
        cache.PushStates();
        sphere.DrawWithTechnique(m_pDevice, technique);
        cache.PopStates();
    }

    // Borrowed from CTestDevice and not released here.
    IDirect3DDevice9* m_pDevice = nullptr;
    ViewCamera m_Camera{D3DXVECTOR3(0.0f, -3.0f, 1.3f), D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
    // Almost overhead, but moved by 0.5 in y: straight above the origin the view direction would
    // be parallel to the up vector of ViewCamera.
    ViewCamera m_Projector{D3DXVECTOR3(0.0f, -0.5f, 5.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
    SceneLight m_Light;
    ComPtr<IDirect3DTexture9> m_pDiffuse, m_pDiffuse2, m_pAlpha, m_pEnvironmentAlpha, m_pLight, m_pBump,
        m_pProjection;
    ComPtr<IDirect3DCubeTexture9> m_pEnvironment, m_pSpecular;
};

// Draws the whole library first and compares afterwards, so one run reports each effect that has
// changed and not just the first.
TEST_F(EffectLibraryPictureTest, EveryEffectDrawsALitTexturedSphere)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    Sphere sphere(m_pDevice);
    std::vector<std::string> drawn;
    {
        // The block ends the picture's life, and with it the use of its render target, before
        // TearDown unbinds the rest.
        LibraryPicture picture(m_pDevice, CELL * COLUMNS, CELL * ROWS);
        for (size_t i = 0; i < sizeof(LIBRARY) / sizeof(LIBRARY[0]); ++i)
        {
            const LibraryEntry& entry = LIBRARY[i];
            // Entry 10 goes to column 2 of row 1, at (80, 40). CellDifferences counts the cells in
            // the same way, so its entry numbers match.
            picture.SetCell(UINT(i % COLUMNS) * CELL, UINT(i / COLUMNS) * CELL, CELL);
            // A new watch for each entry ties a logged problem to the effect that caused it.
            CLogWatch log;
            if (std::string(entry.effect) == "WaterDepth")
                DrawWaterDepth(sphere);
            else
            {
                std::unique_ptr<Material> pMaterial = MaterialFor(entry);
                Material& material = *pMaterial;
                // Everything below relies on a chosen effect, so a miss stops the test and prints
                // what the log said about the choice.
                ASSERT_NE(nullptr, material.GetTechnique()) << entry.effect << "\n" << log.Lines();
                EXPECT_EQ(entry.effect, material.GetEffect().GetName());
                const int passes = material.GetPassCount();
                EXPECT_GE(passes, 1) << entry.effect;
                for (int pass = 0; pass < passes; ++pass)
                {
                    // A transparent part, as the render queue draws one.
                    cache.PushStates();
                    // Set before the draw applies its pass, so a pass that brings blend or
                    // alpha-test states of its own overrides these.
                    cache.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
                    cache.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                    cache.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
                    cache.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
                    cache.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
                    sphere.Draw(m_pDevice, material, pass);
                    // Popped after each pass, so that the next starts from the same states and not
                    // from what this one left.
                    cache.PopStates();
                }
            }
            EXPECT_EQ("", Problems(log.Lines())) << entry.effect;
            drawn.push_back(entry.effect);
        }
        // The first call to Finish: the scene has to be ended before the picture can be copied,
        // saved or compared.
        ASSERT_TRUE(picture.Finish() != nullptr);
        // Saved before the comparison, so that a run with differences, or without a golden
        // picture, leaves the drawn one to look at.
        ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA("EffectLibrary.png", D3DXIFF_PNG, picture.Finish(), nullptr, nullptr));
        // Software rendering: a few pixels of a cell may round another way at the sphere's edges.
        const std::vector<unsigned> cells = CellDifferences(m_pDevice, picture.Finish(), TestDataPath("EffectLibrary.png"),
                                                            CELL, COLUMNS, ROWS, 8);
        // Also guards the loop below, which would otherwise index an empty vector.
        ASSERT_EQ(COLUMNS * ROWS, cells.size()) << "no golden picture; the drawn one is EffectLibrary.png in the "
                                                   "working folder";
        // Up to 8 of a cell's 1600 pixels may differ by more than 8 levels before the effect
        // counts as changed.
        for (size_t i = 0; i < drawn.size(); ++i)
            EXPECT_LE(cells[i], 8u) << drawn[i] << " differs from the golden picture";
    }
}

namespace
{
// The colour blend of image editors: the hue and saturation of m with the lightness of t.
D3DXVECTOR3 ColourBlend(const D3DXVECTOR3& t, const D3DXVECTOR3& m)
{
    // The weights add up to 1, so adding the same amount to all three channels raises the
    // lightness by just that amount. The next line uses this to give m the lightness of t.
    const auto lum = [](const D3DXVECTOR3& c) { return 0.3f * c.x + 0.59f * c.y + 0.11f * c.z; };
    D3DXVECTOR3 c = m + D3DXVECTOR3(1, 1, 1) * (lum(t) - lum(m));
    const float l = lum(c);
    const float n = std::min(c.x, std::min(c.y, c.z));
    const float x = std::max(c.x, std::max(c.y, c.z));
    // Pulls the colour toward its own grey until the lowest channel is 0, leaving the lightness as
    // it was. With l = 0.5 and n = -0.1 the factor is 0.5 / 0.6, and 0.5 - 0.6 * 0.833 gives 0.
    if (n < 0)
        c = D3DXVECTOR3(l, l, l) + (c - D3DXVECTOR3(l, l, l)) * (l / (l - n));
    // The same toward 1 for the highest channel, with l and x as measured before any pulling. The
    // colours of the test below give about (0.77, 0.37, 0.57) and need neither step.
    if (x > 1)
        c = D3DXVECTOR3(l, l, l) + (c - D3DXVECTOR3(l, l, l)) * ((1 - l) / (x - l));
    return c;
}

// The texture value t picks the branch, so the arguments cannot be swapped. For t = 0.2 and m =
// 0.7 the result is 0.28, for t = 0.6 and m = 0.3 it is 0.44; at t = 0.5 both formulas give m.
float Overlay(float t, float m)
{
    return t < 0.5f ? 2 * t * m : 1 - 2 * (1 - t) * (1 - m);
}

// Drawn with SCENE_FVF and therefore bound to the same layout as SceneVertex.
struct QuadVertex
{
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    D3DXVECTOR2 uv0;
    D3DXVECTOR2 uv1;
};
}

TEST_F(EffectLibraryPictureTest, DiffuseMixModesBlendAsTheirNamesSay)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // With identity matrices the quad's corners are already clip coordinates, and it covers the
    // whole target.
    for (D3DTRANSFORMSTATETYPE type : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        cache.SetTransform(type, identity);
    // As fractions 0.2, 0.6 and 0.9, so that both branches of Overlay are used. The differing
    // channels also reveal a swap of colours.
    const BYTE texel[3] = {51, 153, 230};
    const D3DXVECTOR3 t(texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f);
    const D3DXVECTOR3 m(0.7f, 0.3f, 0.5f);
    // A single texel makes the result independent of the coordinates and the filter.
    const ComPtr<IDirect3DTexture9> pColour =
        MakeTexture(m_pDevice, 1, [&](UINT, UINT) { return D3DCOLOR_ARGB(255, texel[0], texel[1], texel[2]); });
    // A white light map multiplies by 1, which is why the expected colours hold no term for light.
    const ComPtr<IDirect3DTexture9> pWhite = MakeTexture(m_pDevice, 1, [](UINT, UINT) { return 0xFFFFFFFF; });
    struct Row
    {
        const char* mode;
        D3DXVECTOR3 expected;
    };
    // The expected colours are worked out here on their own, with t as the texture and m as the
    // material's diffuse colour. ADD also covers the upper limit: in blue 0.9 + 0.5 is cut to 1.
    const Row rows[] = {
        {"MULTIPLY", D3DXVECTOR3(t.x * m.x, t.y * m.y, t.z * m.z)},
        {"OVERLAY", D3DXVECTOR3(Overlay(t.x, m.x), Overlay(t.y, m.y), Overlay(t.z, m.z))},
        {"ADD", D3DXVECTOR3(std::min(t.x + m.x, 1.0f), std::min(t.y + m.y, 1.0f), std::min(t.z + m.z, 1.0f))},
        {"COLOR", ColourBlend(t, m)},
        {"SCREEN", D3DXVECTOR3(1 - (1 - t.x) * (1 - m.x), 1 - (1 - t.y) * (1 - m.y), 1 - (1 - t.z) * (1 - m.z))},
    };
    // In strip order: lower left, upper left, lower right, upper right. That makes the first
    // triangle clockwise on the screen, a front face in Direct3D.
    const QuadVertex quad[4] = {
        {D3DXVECTOR3(-1, -1, 0.5f), D3DXVECTOR3(0, 0, -1), D3DXVECTOR2(0, 1), D3DXVECTOR2(0, 1)},
        {D3DXVECTOR3(-1, 1, 0.5f), D3DXVECTOR3(0, 0, -1), D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0)},
        {D3DXVECTOR3(1, -1, 0.5f), D3DXVECTOR3(0, 0, -1), D3DXVECTOR2(1, 1), D3DXVECTOR2(1, 1)},
        {D3DXVECTOR3(1, 1, 0.5f), D3DXVECTOR3(0, 0, -1), D3DXVECTOR2(1, 0), D3DXVECTOR2(1, 0)},
    };
    for (const Row& row : rows)
    {
        // A new material for each mode, so that no effect chosen for the previous one is carried
        // over.
        Material material;
        material.GetDiffuseMap()->AddTexture(pColour.get());
        material.GetEffect().GetLightMap()->AddTexture(pWhite.get());
        material.SetMapPresent(ME::MAP_DIFFUSE, true);
        material.SetMapPresent(ME::MAP_LIGHT, true);
        material.GetMetadata() = nlohmann::json::parse(std::string("{\"diffuseMixMode\": \"") + row.mode + "\"}");
        material.GetD3DMaterial().Diffuse = {m.x, m.y, m.z, 1.0f};
        ASSERT_NE(nullptr, material.GetTechnique()) << row.mode;
        // BasicDiffuseLight has the same condition, so this shows that the metadata led to the
        // mixing effect.
        ASSERT_EQ("MatDiffMix_DiffuseLight", material.GetEffect().GetName());
        // Declared outside the block because the picture it is read from ends with the block.
        DWORD pixel = 0;
        {
            CTestPicture picture(m_pDevice, 4, 4, 0);
            cache.PushStates();
            m_pDevice->SetFVF(SCENE_FVF);
            m_pDevice->SetVertexShader(nullptr);
            ASSERT_EQ(S_OK, material.ApplyPass(m_pDevice, 0));
            m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
            cache.PopStates();
            // Read from the middle of the 4 x 4 target, away from the quad's edges.
            pixel = picture.Pixel(2, 2);
        }
        // Red lies in bits 16 to 23, green in 8 to 15 and blue in the lowest eight, the same order
        // as in rows' x, y and z.
        const int channels[3] = {int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
        // Three levels of 255 are allowed for rounding in the shader and in the 8-bit target.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(row.expected[c] * 255.0f, channels[c], 3.0f) << row.mode << " channel " << c;
    }
}
