/*
 * Projects a shadow image from a projector camera onto chosen scene objects by drawing them again
 * and multiplying the image into the frame. Setup comes first: a texture, both cameras and the
 * objects, then ValidateDevice, which must succeed before UpdateCamera and Render do anything. In
 * each frame UpdateCamera has to run before Render, because it computes the texture matrix that
 * the draw uses. Plain objects use set-up A; set-up B serves objects with alpha maps and keeps
 * their cut-out shapes. Cameras and objects are held as plain pointers and not owned, while a
 * texture is owned only if LoadTexture created it.
 */
#include <Engine/Environment/ProjectionShadows.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DrawStates.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Graphics/TexMap.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>

#include <d3dx9tex.h>

#include <algorithm>
#include <vector>

namespace
{
// Grey that the doubled product leaves unchanged.
constexpr DWORD NEUTRAL_GREY = 0x007F7F7F;
// As the border of set-up B this would double the frame's brightness if the grey limit did not
// bring it down first.
constexpr DWORD WHITE = 0x00FFFFFF;

// Stage 0 as the projector's image, colour and alpha, with the border colour outside it.
constexpr DrawStateRow PROJECTED_IMAGE_STATES[] = {
    StageRow(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
    StageRow(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
    StageRow(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
    SamplerRow(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER),
    SamplerRow(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER),
};

// The camera-space position as stage 0's coordinates, through the texture matrix and projected.
constexpr DrawStateRow PROJECTED_COORDINATE_STATES[] = {
    StageRow(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION),
    StageRow(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT4 | D3DTTFF_PROJECTED),
};

// Set-up A: the image alone, multiplied into the frame twice over, without depth writes.
constexpr DrawStateRow SETUP_A_STATES[] = {
    StageRow(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
    RenderRow(D3DRS_ALPHABLENDENABLE, TRUE),
    RenderRow(D3DRS_ALPHATESTENABLE, FALSE),
    RenderRow(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR),
    RenderRow(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR),
    RenderRow(D3DRS_DEPTHBIAS, 0),
    RenderRow(D3DRS_ZWRITEENABLE, FALSE),
};

// Set-up B, stages 1 and 2: adding and taking away the grey with saturation limits the texel to
// about half, which the blend leaves neutral: white outside the image becomes neutral.
constexpr DrawStateRow SETUP_B_GREY_LIMIT_STATES[] = {
    RenderRow(D3DRS_TEXTUREFACTOR, NEUTRAL_GREY),
    StageRow(1, D3DTSS_COLORARG1, D3DTA_CURRENT),
    StageRow(1, D3DTSS_COLORARG2, D3DTA_TFACTOR),
    StageRow(1, D3DTSS_COLOROP, D3DTOP_ADD),
    StageRow(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT),
    StageRow(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
    StageRow(2, D3DTSS_COLORARG1, D3DTA_CURRENT),
    StageRow(2, D3DTSS_COLORARG2, D3DTA_TFACTOR),
    StageRow(2, D3DTSS_COLOROP, D3DTOP_SUBTRACT),
    StageRow(2, D3DTSS_ALPHAARG1, D3DTA_CURRENT),
    StageRow(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
};
}

ProjectionShadows::ProjectionShadows(Scene* pScene) : m_pScene(pScene) { D3DXMatrixIdentity(&m_TextureMatrix); }

ProjectionShadows::~ProjectionShadows()
{
    if (m_bOwnsTexture && m_pTexture)
        m_pTexture->Release();
}

// The manager is looked up at first use and then remembered, so constructing this object does not
// need it yet.
CDeviceStateManager& ProjectionShadows::States()
{
    if (!m_pDeviceStateManager)
        m_pDeviceStateManager = &CDeviceStateManager::Instance();
    return *m_pDeviceStateManager;
}

// The caller keeps ownership: no reference is added, so the texture must stay alive while it is
// set here. Passing the pointer that is already owned releases nothing and hands responsibility
// for it to the caller.
void ProjectionShadows::SetTexture(IDirect3DTexture9* pTexture)
{
    if (m_bOwnsTexture && m_pTexture && m_pTexture != pTexture)
        m_pTexture->Release();
    m_pTexture = pTexture;
    m_bOwnsTexture = false;
}

void ProjectionShadows::LoadTexture(const std::string& fileName)
{
    if (m_bOwnsTexture && m_pTexture)
        m_pTexture->Release();
    // Cleared before the attempt, so a failed load leaves no texture and not a pointer to the
    // released one. The ownership flag can be set already, because each release also checks the
    // pointer for null.
    m_pTexture = nullptr;
    m_bOwnsTexture = true;

    Storage::CMainStorage& storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* pFile = storage.Open(fileName);
    if (!pFile)
    {
        LogPrintf(g_Log, "Error: Failed to open projection texture file name \"%s\".\n", fileName.c_str());
        return;
    }
    const int size = pFile->GetSize();
    std::vector<char> bytes(size > 0 ? size_t(size) : 0);
    IDirect3DDevice9* pDevice = States().GetDevice();
    // An empty file, a missing device or a failed read skips creation but still reaches the Close
    // below. The texture gets one mip level and lives in the managed pool, so Direct3D restores it
    // after a device reset.
    if (!bytes.empty() && pDevice && pFile->Read(bytes.data(), size))
    {
        IDirect3DTexture9* pTexture = nullptr;
        if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(pDevice, bytes.data(), UINT(size), D3DX_DEFAULT, D3DX_DEFAULT,
                                                          1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE,
                                                          D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, &pTexture)))
        {
            m_pTexture = pTexture;
            const int memory = int(GetTextureMemorySize(pTexture));
            States().AddLoadedTextureMemory(memory);
            States().AddCreatedTextureMemory(memory);
        }
    }
    storage.Close(pFile);
}

// A null camera is logged but still stored; the null checks in ValidateDevice, UpdateCamera and
// Render then keep the shadow from being computed or drawn.
void ProjectionShadows::SetCamera(Camera* pCamera)
{
    if (!pCamera)
        LogPrintf(g_Log, "ERROR: Trying to add NULL as camera for projection shadows");
    m_pCamera = pCamera;
}

void ProjectionShadows::SetProjectorCamera(Camera* pCamera)
{
    if (!pCamera)
        LogPrintf(g_Log, "ERROR: Trying to add NULL as proj camera for projection shadows");
    m_pProjectorCamera = pCamera;
}

// An unknown name is logged and skipped. Names are not checked for repeats, and an object listed
// twice would be drawn twice by Render and darkened twice, so each should be added once.
void ProjectionShadows::AddShadowedObject(const std::string& name)
{
    GeomObject* pObject = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!pObject)
    {
        LogPrintf(g_Log, "ERROR: Trying to add NULL to shadowed objects. Object name: \"%s\"\n", name.c_str());
        return;
    }
    m_ShadowedObjects.push_back(pObject);
}

void ProjectionShadows::AddAlphaShadowedObject(const std::string& name)
{
    GeomObject* pObject = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!pObject)
    {
        LogPrintf(g_Log, "ERROR: Trying to add NULL to alpha shadowed objects. Object name: \"%s\"\n", name.c_str());
        return;
    }
    m_AlphaShadowedObjects.push_back(pObject);
}

bool ProjectionShadows::IsAlphaShadowedObject(GeomObject* pObject) const
{
    return std::find(m_AlphaShadowedObjects.begin(), m_AlphaShadowedObjects.end(), pObject) !=
           m_AlphaShadowedObjects.end();
}

// Both set-ups share this first stage and differ in the border colour, which is what surfaces
// outside the projector's image receive. The matrix is the one last computed by
// UpdateProjectionMatrix; nothing is recalculated here.
void ProjectionShadows::ApplyProjectedStage(DWORD borderColor)
{
    CDeviceStateManager& states = States();
    ApplyDrawStates(states, PROJECTED_IMAGE_STATES);
    states.SetSamplerState(0, D3DSAMP_BORDERCOLOR, borderColor);
    if (IDirect3DDevice9* pDevice = states.GetDevice())
        pDevice->SetTexture(0, m_pTexture);
    ApplyDrawStates(states, PROJECTED_COORDINATE_STATES);
    states.SetTransform(D3DTS_TEXTURE0, m_TextureMatrix);
}

// The limit stages of set-up B are absent here, so the border itself must be the neutral grey: the
// blend gives 2 x 127/255, about 1, and the frame outside the image keeps its brightness.
void ProjectionShadows::ApplySetupA()
{
    ApplyProjectedStage(NEUTRAL_GREY);
    ApplyDrawStates(States(), SETUP_A_STATES);
}

void ProjectionShadows::ApplySetupB(Material* pMaterial)
{
    CDeviceStateManager& states = States();
    ApplyProjectedStage(WHITE);
    // With the grey at 127, a texel of 200 saturates to 255 and comes out as 128, while one of 50
    // goes to 177 and back to 50. Dark parts of the image pass unchanged and bright ones stop at
    // neutral.
    ApplyDrawStates(states, SETUP_B_GREY_LIMIT_STATES);
    Map* pAlphaMap = pMaterial ? pMaterial->GetEffect().GetDiffuseAlphaMap() : nullptr;
    // Null is set explicitly when there is no alpha map, so a texture bound earlier does not stay
    // on stage 3.
    if (IDirect3DDevice9* pDevice = states.GetDevice())
        pDevice->SetTexture(3, pAlphaMap ? pAlphaMap->GetTexture() : nullptr);
    // The material's alpha map and reference are the object's own.
    const DrawStateRow alphaRows[] = {
        StageRow(3, D3DTSS_COLORARG1, D3DTA_CURRENT),
        StageRow(3, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
        StageRow(3, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
        StageRow(3, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
        StageRow(3, D3DTSS_TEXCOORDINDEX, pAlphaMap ? pAlphaMap->GetTexCoordIndex() : 0),
        StageRow(3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE),
        StageRow(4, D3DTSS_COLOROP, D3DTOP_DISABLE),
        StageRow(4, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
        RenderRow(D3DRS_ALPHAREF, pMaterial ? pMaterial->GetAlphaRef() : 0),
        RenderRow(D3DRS_ALPHABLENDENABLE, TRUE),
        RenderRow(D3DRS_ALPHATESTENABLE, TRUE),
        RenderRow(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR),
        RenderRow(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR),
    };
    // Stage 3 passes the limited colour on and swaps in the map's alpha, so the alpha test drops
    // the same texels as the object's own cut-out. These rows depend on the material and so are
    // built for each call.
    ApplyDrawStates(states, alphaRows);
}

// Asks the device whether it can draw each mesh with its set-up, plain objects in the first pass
// and alpha objects in the second. Without both cameras it returns false and leaves the enabled
// flag as it was; one rejected mesh turns the whole effect off. With no meshes to test, it
// succeeds.
bool ProjectionShadows::ValidateDevice()
{
    if (!m_pCamera || !m_pProjectorCamera)
        return false;
    m_bEnabled = true;
    CDeviceStateManager& states = States();
    IDirect3DDevice9* pDevice = states.GetDevice();
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool alpha = pass == 1;
        for (GeomObject* pObject : alpha ? m_AlphaShadowedObjects : m_ShadowedObjects)
        {
            states.PushStates();
            for (unsigned i = 0; i < pObject->GetNumMeshes(); ++i)
            {
                if (alpha)
                    ApplySetupB(pObject->GetMesh(i)->GetMaterial());
                else
                    ApplySetupA();
                DWORD passes = 0;
                if (!pDevice || FAILED(pDevice->ValidateDevice(&passes)))
                {
                    // The early return has to undo the push made for this object, or the state
                    // stack would stay one level too deep.
                    states.PopStates();
                    m_bEnabled = false;
                    return false;
                }
            }
            states.PopStates();
        }
    }
    // The projected shadow replaces the baked light of these objects from now on.
    for (GeomObject* pObject : m_ShadowedObjects)
        for (unsigned i = 0; i < pObject->GetNumMeshes(); ++i)
        {
            // Light maps are switched off only after every test has passed, so objects keep their
            // baked light when the effect is unavailable. Alpha objects are left as they are.
            Material* pMaterial = pObject->GetMesh(i)->GetMaterial();
            if (pMaterial && pMaterial->IsMapPresent(MaterialEffect::MAP_LIGHT))
            {
                pMaterial->SetMapPresent(MaterialEffect::MAP_LIGHT, false);
                pMaterial->SetNeedsUpdate();
            }
        }
    return true;
}

// Both cameras must be set. Their views are refreshed first, since the matrices read below would
// otherwise belong to an earlier position.
void ProjectionShadows::UpdateProjectionMatrix()
{
    m_pProjectorCamera->UpdateView();
    m_pCamera->UpdateView();
    // Camera space to the projector's clip space, then x and y into texture coordinates.
    const D3DXMATRIX toTexture(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    D3DXMATRIX inverseView;
    // Stage 0 supplies positions in camera space, so the chain first goes back to world space,
    // then through the projector's view and projection. The last matrix maps clip (-1, 1) to
    // texture (0, 0) and (1, -1) to (1, 1); y is flipped because texture rows run downwards.
    D3DXMatrixInverse(&inverseView, nullptr, &m_pCamera->GetViewMatrix());
    D3DXMATRIX matrix;
    D3DXMatrixMultiply(&matrix, &inverseView, &m_pProjectorCamera->GetViewMatrix());
    D3DXMatrixMultiply(&matrix, &matrix, &m_pProjectorCamera->GetProjectionMatrix());
    D3DXMatrixMultiply(&m_TextureMatrix, &matrix, &toTexture);
}

// The texture matrix contains the inverse of the viewing camera's matrix, so it must be recomputed
// whenever that camera moves, even if the projector stands still.
void ProjectionShadows::UpdateCamera(Camera* pCamera)
{
    if (!m_bEnabled)
        return;
    m_pCamera = pCamera;
    if (m_pCamera && m_pProjectorCamera)
        UpdateProjectionMatrix();
}

// The shadow is multiplied into what the frame already holds, so the objects must have been drawn
// before this call. The texture matrix is not refreshed here, even when a different camera is
// passed.
void ProjectionShadows::Render(Camera* pCamera)
{
    if (!m_bEnabled)
        return;
    m_pCamera = pCamera;
    if (!m_pCamera || !m_pProjectorCamera)
        return;
    CDeviceStateManager& states = States();
    IDirect3DDevice9* pDevice = states.GetDevice();
    // The early returns all come before this push, so it is always matched by the pop at the end.
    states.PushStates();
    for (GeomObject* pObject : m_ShadowedObjects)
        for (unsigned i = 0; i < pObject->GetNumMeshes(); ++i)
        {
            Mesh* pMesh = pObject->GetMesh(i);
            Material* pMaterial = pMesh->GetMaterial();
            // Without its material the mesh draws once with the stage states set here.
            pMesh->SetMaterial(nullptr);
            // Set again for each mesh, so that nothing changed by the previous draw carries over.
            ApplySetupA();
            pObject->RenderMesh(pDevice, i);
            // The material has to go back at once, because the object's normal drawing uses the
            // same mesh.
            pMesh->SetMaterial(pMaterial);
        }
    states.PopStates();
}
