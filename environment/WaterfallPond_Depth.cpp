// The depth pass of the water surface: how far each view ray runs under the water before it
// meets an under-water object, into a one-channel float texture.
#include <Engine/Environment/WaterfallPond.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/EffectVariable.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>

#include <algorithm>

namespace
{
// The first texture of the map, or null.
IDirect3DBaseTexture9* FirstTexture(Map* pMap)
{
    // The HasTextures test guards front(), which must not be called on an empty container.
    return pMap && pMap->HasTextures() ? pMap->GetFrames().front() : nullptr;
}

// Picks the texture by preference: the effect's diffuse-alpha map, then the material's alpha map,
// then its plain diffuse map. The result is null when there is no material or none of the maps
// holds a texture.
IDirect3DBaseTexture9* DepthPassTexture(Material* pMaterial)
{
    if (!pMaterial)
        return nullptr;
    if (IDirect3DBaseTexture9* pTexture = FirstTexture(pMaterial->GetEffect().GetDiffuseAlphaMap()))
        return pTexture;
    if (IDirect3DBaseTexture9* pTexture = FirstTexture(pMaterial->GetAlphaMap()))
        return pTexture;
    return FirstTexture(pMaterial->GetDiffuseMap());
}
}    // namespace

// Just stores the size. It is used at the next CreateDepthTexture, which Restore calls when the
// target is not valid.
void CWaterfallPond::SetDepthTextureSize(UINT width, UINT height)
{
    m_nDepthWidth = width;
    m_nDepthHeight = height;
}

// Creates the target as a single 16-bit float channel. A failure switches the depth pass off, so
// the later steps return early instead of working without a target.
HRESULT CWaterfallPond::CreateDepthTexture()
{
    if (!m_bUseDepthPass)
        return E_FAIL;
    TakeStateManager();
    const HRESULT hr = m_DepthTarget.Create(m_pStateManager->GetDevice(), true, m_nDepthWidth, m_nDepthHeight,
                                            D3DFMT_R16F, nullptr);
    if (FAILED(hr))
        m_bUseDepthPass = false;
    return hr;
}

// Removes the first match and ignores an unknown pointer. An object entered twice stays in the
// list once.
void CWaterfallPond::RemoveDepthObject(GeomObject* pObject)
{
    const auto found = std::find(m_DepthObjects.begin(), m_DepthObjects.end(), pObject);
    if (found != m_DepthObjects.end())
        m_DepthObjects.erase(found);
}

// Takes its own copies of the shared effect and of its first technique, then binds variables
// against the copy. If the effect is missing, the error is logged and the depth pass is turned
// off.
void CWaterfallPond::LoadWaterDepthEffect()
{
    Effect* pEffect = EffectManager::Instance(Storage::CMainStorage::Instance()).GetWaterDepthEffect();
    if (!pEffect)
    {
        LogPrintf(g_Log, "ERROR: Can't find WaterDepth effect\n");
        m_bUseDepthPass = false;
        return;
    }
    m_DepthEffect = *pEffect;
    if (Technique* pTechnique = m_DepthEffect.GetTechnique(0))
        m_DepthTechnique = *pTechnique;
    BindWaterDepthVariables();
}

void CWaterfallPond::BindWaterDepthVariables()
{
    if (!m_bUseDepthPass)
        return;
    // A reload binds afresh: the old bindings point into the previous technique copy.
    m_VariableBindings.clear();
    m_pWorldMatrixVariable.reset();
    m_pDiffuseVariable.reset();
    // Records a name and a setter without looking the variable up; UpdateVariableBindings does
    // that on first use. The setters read the members when they run, so they pick up the values of
    // the current frame, not those at binding time.
    const auto add = [this](const char* name, std::function<void(const std::shared_ptr<EffectVariable>&)> setter) {
        VariableBinding binding;
        binding.m_Name = name;
        binding.m_pTechnique = &m_DepthTechnique;
        binding.m_Setter = std::move(setter);
        m_VariableBindings.push_back(binding);
    };
    add("ViewProjectionMatrix", [this](const std::shared_ptr<EffectVariable>& pVariable) {
        D3DXMATRIX transposed;
        // At this point m_PassMatrix holds the shifted and scaled matrix from Render. It is
        // transposed just like the world matrix in RenderDepthTexture, and the two must keep the
        // same layout.
        D3DXMatrixTranspose(&transposed, &m_PassMatrix);
        pVariable->SetMatrix(transposed);
    });
    add("EyePosition", [](const std::shared_ptr<EffectVariable>& pVariable) {
        // Zero is sent as the eye position when there is no current camera.
        D3DXVECTOR4 eye(0, 0, 0, 0);
        if (Camera* pCamera = GetCurrentCamera())
        {
            const D3DXVECTOR3* pEye = pCamera->GetPosition();
            eye = D3DXVECTOR4(pEye->x, pEye->y, pEye->z, 0);
        }
        pVariable->SetVector(eye);
    });
    add("DepthFactor", [this](const std::shared_ptr<EffectVariable>& pVariable) {
        pVariable->SetVector(D3DXVECTOR4(m_fDepthFactor, 0, 0, 0));
    });
    add("ClipPlane", [this](const std::shared_ptr<EffectVariable>& pVariable) {
        pVariable->SetVector(D3DXVECTOR4(m_ClipPlane.a, m_ClipPlane.b, m_ClipPlane.c, m_ClipPlane.d));
    });

    // World matrix and diffuse texture change from mesh to mesh, so they stay outside the
    // per-frame list and are set inside the drawing loop. They remain null if the technique does
    // not use them.
    if (m_DepthTechnique.IsVariableUsed("WorldMatrix"))
        m_pWorldMatrixVariable = m_DepthTechnique.GetVariable("WorldMatrix");
    if (m_DepthTechnique.IsVariableUsed("Diffuse"))
        m_pDiffuseVariable = m_DepthTechnique.GetVariable("Diffuse");
    // The water position is written once per binding and is not refreshed by the per-frame list.
    if (!m_DepthTechnique.IsVariableUsed("WaterPosition"))
        LogPrintf(g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", "WaterPosition",
                  m_DepthTechnique.GetEffectName().c_str());
    else
        m_DepthTechnique.GetVariable("WaterPosition")
            ->SetVector(D3DXVECTOR4(m_Surface.GetPosition().x, m_Surface.GetPosition().y, m_Surface.GetPosition().z, 0));
}

void CWaterfallPond::UpdateVariableBindings()
{
    if (!m_bUseDepthPass)
        return;
    for (VariableBinding& binding : m_VariableBindings)
    {
        if (!binding.m_bResolved && binding.m_pTechnique->IsVariableUsed(binding.m_Name))
            binding.m_pVariable = binding.m_pTechnique->GetVariable(binding.m_Name);
        // Set even when the technique lacks the name, so that the look-up happens once and not on
        // every frame. The variable then stays null and its setter is skipped.
        binding.m_bResolved = true;
        if (binding.m_pVariable)
            binding.m_Setter(binding.m_pVariable);
    }
}

// Builds a horizontal plane facing down at the water height plus the shift. With water at z 100
// and a shift of 5 it is (0, 0, -1, 105): a point at z 100 gives +5 and one at z 110 gives -5, so
// the positive side lies below the plane.
void CWaterfallPond::UpdateClipPlane()
{
    const D3DXVECTOR3 point(m_WaterPosition.x, m_WaterPosition.y, m_WaterPosition.z + m_fClipPlaneShift);
    const D3DXVECTOR3 normal(0, 0, -1);
    D3DXPlaneFromPointNormal(&m_ClipPlane, &point, &normal);
    D3DXPlaneNormalize(&m_ClipPlane, &m_ClipPlane);
}

void CWaterfallPond::RenderDepthTexture()
{
    if (!m_bUseDepthPass)
        return;
    TakeStateManager();
    // Leaving here is possible because no states have been pushed yet; from the next steps on,
    // PushStates, the event and Begin each need their closing call.
    if (FAILED(m_DepthTarget.Begin(false)))
        return;
    IDirect3DDevice9* pDevice = m_pStateManager->GetDevice();
    m_pStateManager->PushStates();
    D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water_depth_texture");
    // White clears the float channel to 1.0, which is what pixels not covered by any listed object
    // keep.
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    // The plane comes before the bindings because the ClipPlane setter reads it.
    UpdateClipPlane();
    UpdateVariableBindings();
    for (GeomObject* pObject : m_DepthObjects)
        for (unsigned i = 0; i < pObject->GetNumMeshes(); ++i)
        {
            Mesh* pMesh = pObject->GetMesh(i);
            if (m_pWorldMatrixVariable)
            {
                D3DXMATRIX transposed;
                D3DXMatrixTranspose(&transposed, &pObject->GetWorldMatrix());
                m_pWorldMatrixVariable->SetMatrix(transposed);
            }
            if (m_pDiffuseVariable)
                m_pDiffuseVariable->SetTexture(DepthPassTexture(pMesh->GetMaterial()));
            // Both flags live on the mesh itself, so they are set back to true after the passes;
            // otherwise later drawing of this mesh would find them off.
            pMesh->m_bFixedFunctionFormat = false;
            pMesh->m_bUseMaterial = false;
            for (int pass = 0; pass < m_DepthTechnique.GetPassCount(); ++pass)
            {
                // The variables for this mesh are already set, so each pass is applied with them
                // just before its draw.
                m_DepthTechnique.ApplyPass(pass);
                pObject->RenderMesh(pDevice, i);
            }
            pMesh->m_bFixedFunctionFormat = true;
            pMesh->m_bUseMaterial = true;
        }
    D3DPERF_EndEvent();
    // Closes in the reverse order of opening: the event, the pushed states, then the target.
    m_pStateManager->PopStates();
    m_DepthTarget.End();
}
