// The planar water's passes of every frame: the reflection, specular and refraction textures
// before the scene, and the blurs and the surface after it.
#include <Engine/Environment/ShallowWater.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BlurRender.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/TextureMixer.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/FarObject.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/RenderQueue.h>
#include <Engine/Utils/Geometry.h>

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstring>

namespace
{
// A colour channel as a byte: 255 from 1 up, 0 from 0 down, else rounded.
DWORD ColourByte(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}

// Stands for water that is out of view; RenderTextures then skips the reflection pass.
const CRandomBlur::UvRect NOTHING = {0, 0, 0, 0};

bool IsEmpty(const CRandomBlur::UvRect& rect)
{
    // Zero width or height counts as empty, and so does a rectangle whose sides have crossed after
    // clamping.
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// Restores the camera's projection and reflection switch when a pass ends.
class CSavedProjection
{
public:
    // Copies the matrix, so it has to be made before SetPassProjection changes the camera. Nothing
    // happens on destruction: each pass calls Restore itself before it leaves.
    explicit CSavedProjection(Camera* pCamera) : m_pCamera(pCamera), m_Projection(pCamera->GetProjectionMatrix()) {}
    void Restore(IDirect3DDevice9* pDevice)
    {
        m_pCamera->SetProjectionMatrix(m_Projection);
        // Reflection is switched off, not set back to an earlier value, so a pass leaves the
        // camera unmirrored even if it was mirrored before.
        m_pCamera->SetReflectionMode(false);
        m_pCamera->SetupView(pDevice);
    }

private:
    Camera* m_pCamera;
    D3DXMATRIX m_Projection;
};
}    // namespace

void ShallowWater::SetReflectionFogColor(float r, float g, float b)
{
    // The alpha of the fog colour keeps its value.
    m_ReflectionFogColor.r = r;
    m_ReflectionFogColor.g = g;
    m_ReflectionFogColor.b = b;
}

// Adds a shift and a scale behind the camera's projection, so that the water's part of the screen
// fills the target. With row vectors the shift comes first and is multiplied by w, so after the
// divide x becomes (x + tx) * scale.x. The camera's current projection is the input, so a second
// call without a Restore between would stack both changes.
void ShallowWater::SetPassProjection(Camera* pCamera, float tx, float ty, float tz)
{
    const D3DXVECTOR4& scale = m_Pond.GetProjectionScale();
    D3DXMATRIX translation, scaling, projection;
    D3DXMatrixTranslation(&translation, tx, ty, tz);
    D3DXMatrixScaling(&scaling, scale.x, scale.y, scale.z);
    D3DXMatrixMultiply(&projection, &pCamera->GetProjectionMatrix(), &translation);
    D3DXMatrixMultiply(&projection, &projection, &scaling);
    pCamera->SetProjectionMatrix(projection);
    pCamera->SetupView(m_pDevice);
}

void ShallowWater::SetClipPlane(const D3DXPLANE& plane)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // The state is a bit mask, and 1 enables plane 0 alone. Each pass switches it off at its end,
    // or the main scene would be cut at the water too.
    cache.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    // The cache gives the device the world-space plane and converts it for shaders at each draw.
    cache.SetClipPlane(plane);
}

// Runs before the scene, and Render after it. The projection is fitted to the water first, because
// each pass and the search for the read rectangle use that scale and shift. Then come reflection,
// specular and refraction. The texture mixer below works on its own and needs neither camera nor
// mode.
int ShallowWater::RenderTextures(Camera* pCamera)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    if (m_Mode != 0 && pCamera && m_pDevice)
    {
        m_Pond.SetCamera(pCamera);
        D3DVIEWPORT9 viewport = {};
        m_pDevice->GetViewport(&viewport);
        const float width = static_cast<float>(viewport.Width);
        const float height = static_cast<float>(viewport.Height);
        if (m_bUseTextureSpaceOptimization && m_pWaterObject && width > 0 && height > 0)
        {
            float x0 = FLT_MAX, y0 = FLT_MAX, x1 = FLT_MIN, y1 = FLT_MIN;
            m_pWaterObject->GetProjectedBounds(pCamera, x0, y0, x1, y1);
            // Water wholly off screen leaves the start values, whose scale would be negative:
            // the whole viewport is used then.
            if (!(x1 > x0 && y1 > y0))
            {
                x0 = 0;
                y0 = 0;
                x1 = width;
                y1 = height;
            }
            const float margin = 0.04f;
            const float l = x0 / width - margin, r = x1 / width + margin;
            const float t = y0 / height - margin, b = y1 / height + margin;
            // Maps l..r of the viewport onto the whole target. For l = 0.5 and r = 1 the scale is
            // 2 and the shift -0.5: clip x 0 becomes (0 - 0.5) * 2 = -1, and clip x 1 becomes 1.
            m_Pond.SetProjectionScale(1.0f / (r - l), 1.0f / (b - t), 1, 1);
            m_Pond.SetProjectionShift(1.0f - l - r, 1.0f - t - b);
        }
        cache.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        cache.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        cache.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        cache.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        // Only the part of the reflection that the surface reads is drawn, and the blur draws only
        // that part of its result; none of it when no water is in view.
        if (!FindReflectionReadRect(pCamera, m_ReflectionRead))
            m_ReflectionRead = NOTHING;
        m_ReflectionDrawn = m_ReflectionRead;
        if (m_pReflectionBlur)
        {
            // The used part has to be set before GetReadRect is asked. The blur reads around each
            // texel it writes, so the part to draw is the one the blur reads, not the one the
            // surface reads.
            m_pReflectionBlur->SetUsedRect(&m_ReflectionRead);
            if (!IsEmpty(m_ReflectionRead))
                m_ReflectionDrawn = m_pReflectionBlur->GetReadRect();
        }
        if (m_ReflectionTarget.IsValid() && !IsEmpty(m_ReflectionDrawn))
        {
            D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water_reflection_texture");
            RenderReflection(pCamera);
            D3DPERF_EndEvent();
        }
        // Comes after the reflection, whose depth buffer this pass tests against.
        if (m_SpecularTarget.IsValid())
        {
            D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water_specular_texture");
            RenderSpecular(pCamera);
            D3DPERF_EndEvent();
        }
        if (m_RefractionTarget.IsValid())
        {
            D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water_refraction_texture");
            RenderRefraction(pCamera);
            D3DPERF_EndEvent();
        }
    }
    if (m_pMixerTexture && m_pTextureMixer)
    {
        IDirect3DDevice9* pDevice = cache.GetDevice();
        if (pDevice)
            m_pTextureMixer->Render(pDevice);
        IDirect3DTexture9* pTexture = m_pMixerTexture->GetTexture();
        // The managed texture may be a new one, for instance after a device reset. The mixer and
        // the water's map both have to move to it, or they would go on using the old pointer.
        if (pTexture && pTexture != m_pTextureMixer->m_pTarget)
        {
            m_pTextureMixer->SetTarget(pTexture);
            if (m_pSimpleDiffuseMap)
            {
                m_pSimpleDiffuseMap->ClearTextures();
                m_pSimpleDiffuseMap->m_bChanged = true;
                m_pSimpleDiffuseMap->AddTexture(pTexture);
            }
        }
    }
    if (m_Mode == 0 || !m_pWaterObject)
        return 0;
    // m_Pond draws the surface in Render, so the scene must not draw the object as well. It is
    // hidden only after the passes have used its bounds.
    m_pWaterObject->SetVisible(false, true);
    return 0;
}

// Finds the part of the reflection texture, in 0..1 coordinates, that the water can look up. False
// means that the water's box is out of view. Without a water object the whole texture counts as
// read.
bool ShallowWater::FindReflectionReadRect(Camera* pCamera, CRandomBlur::UvRect& rect) const
{
    rect = {0, 0, 1, 1};
    if (!m_pWaterObject)
        return true;
    // The camera's view as its SetupView in the passes will make it from where it is now.
    pCamera->UpdateView();
    const D3DXMATRIX toClip = pCamera->GetViewMatrix() * pCamera->GetProjectionMatrix();
    float bounds[4];
    if (!GetVisibleBoxBounds(m_pWaterObject->GetWorldBoundsMin(false), m_pWaterObject->GetWorldBoundsMax(false),
                             toClip, bounds))
        return false;
    // The shader's mapping: ((x, y) + (shift.x, -shift.y)) * scale / 2 + 0.5, then the normal
    // times the reflection intensity, whose x and y are each at most 1.
    const D3DXVECTOR4& scale = m_Pond.GetProjectionScale();
    const D3DXVECTOR4& shift = m_Pond.GetProjectionShift();
    const float u0 = (bounds[0] + shift.x) * scale.x * 0.5f + 0.5f, u1 = (bounds[2] + shift.x) * scale.x * 0.5f + 0.5f;
    const float v0 = (bounds[1] - shift.y) * scale.y * 0.5f + 0.5f, v1 = (bounds[3] - shift.y) * scale.y * 0.5f + 0.5f;
    // The normals can move a lookup by up to this much, so the rectangle grows by it on each side.
    // With clip x from -0.5 to 0.5, scale 1, no shift and an intensity of 0.05, u runs from 0.25
    // to 0.75 and the result from 0.2 to 0.8.
    const float reach = std::fabs(m_Pond.GetReflectIntensity());
    // The smaller end is picked explicitly, so the order of the two ends does not matter.
    rect.left = std::max(0.0f, std::min(u0, u1) - reach);
    rect.right = std::min(1.0f, std::max(u0, u1) + reach);
    rect.top = std::max(0.0f, std::min(v0, v1) - reach);
    rect.bottom = std::min(1.0f, std::max(v0, v1) + reach);
    return true;
}

void ShallowWater::RenderReflection(Camera* pCamera)
{
    if (!m_ReflectionTarget.IsValid() || FAILED(m_ReflectionTarget.Begin(true)))
        return;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    // The whole target is cleared; the scene is drawn where the blur or the surface reads it (its
    // texel pairs included). Setting the target put the scissor rectangle back to the whole of it.
    const float width = static_cast<float>(m_ReflectionTarget.GetWidth());
    const float height = static_cast<float>(m_ReflectionTarget.GetHeight());
    // Rounded outward with one texel more on each side, then kept within the target. At a width of
    // 512, 0.25..0.75 gives 128..384 and then 127..385.
    const RECT drawn = {std::max(0L, static_cast<LONG>(std::floor(m_ReflectionDrawn.left * width)) - 1),
                        std::max(0L, static_cast<LONG>(std::floor(m_ReflectionDrawn.top * height)) - 1),
                        std::min(static_cast<LONG>(width), static_cast<LONG>(std::ceil(m_ReflectionDrawn.right * width)) + 1),
                        std::min(static_cast<LONG>(height),
                                 static_cast<LONG>(std::ceil(m_ReflectionDrawn.bottom * height)) + 1)};
    if (drawn.left > 0 || drawn.top > 0 || drawn.right < static_cast<LONG>(width) ||
        drawn.bottom < static_cast<LONG>(height))
    {
        m_pDevice->SetScissorRect(&drawn);
        cache.SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    }
    pCamera->SetReflectionPlane(m_WaterPlane);
    pCamera->SetReflectionMode(true);
    SetClipPlane(m_ReflectionClipPlane);
    // Has to stand before SetPassProjection, so that the unshifted projection is what gets saved.
    CSavedProjection saved(pCamera);
    const D3DXVECTOR4& shift = m_Pond.GetProjectionShift();
    SetPassProjection(pCamera, shift.x, shift.y, 0);
    if (m_bReflectionFog)
    {
        cache.SetRenderState(D3DRS_FOGENABLE, TRUE);
        cache.SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_ARGB(ColourByte(m_ReflectionFogColor.a),
                                                           ColourByte(m_ReflectionFogColor.r),
                                                           ColourByte(m_ReflectionFogColor.g),
                                                           ColourByte(m_ReflectionFogColor.b)));
        const float density = m_ReflectionFogDensity;
        DWORD bits;
        static_assert(sizeof(bits) == sizeof(density), "float state");
        // The device takes a float state as its raw bits in a DWORD. A plain cast would convert
        // the number instead and turn a density of 0.01 into 0.
        std::memcpy(&bits, &density, sizeof(bits));
        cache.SetRenderState(D3DRS_FOGDENSITY, bits);
    }
    for (CloneRecord& record : m_AboveWaterClones)
        for (unsigned i = 0; i < record.m_ClonedMaterials.size() && i < record.m_pObject->GetNumMeshes(); ++i)
            if (record.m_ClonedMaterials[i])
            {
                Mesh* pMesh = record.m_pObject->GetMesh(i);
                // Taken anew in each pass, so a material given to the mesh since registration is
                // the one put back afterwards.
                record.m_OwnMaterials[i] = pMesh->GetMaterial();
                pMesh->SetMaterial(record.m_ClonedMaterials[i]);
            }
    // All the keys are updated before the sort and after the camera is mirrored, so the order does
    // not rest on keys from an earlier view.
    for (RenderQueueObjectPart* pPart : m_ReflectionQueue)
        pPart->UpdateSortKey();
    // A copy is sorted, so the queue keeps the order in which parts were added, and the stable
    // sort falls back on that order for equal parts.
    std::vector<RenderQueueObjectPart*> order = m_ReflectionQueue;
    std::stable_sort(order.begin(), order.end(), RenderQueue::ComparePartsLess);
    for (RenderQueueObjectPart* pPart : order)
        pPart->Render();
    // The meshes are shared with the main scene, which would draw the clones if they were left in
    // place.
    for (CloneRecord& record : m_AboveWaterClones)
        for (unsigned i = 0; i < record.m_OwnMaterials.size() && i < record.m_pObject->GetNumMeshes(); ++i)
            if (record.m_OwnMaterials[i])
                record.m_pObject->GetMesh(i)->SetMaterial(record.m_OwnMaterials[i]);
    m_ReflectionTarget.End();
    cache.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    saved.Restore(m_pDevice);
    cache.PopStates();
}

void ShallowWater::RenderSpecular(Camera* pCamera)
{
    if (!m_SpecularTarget.IsValid() || FAILED(m_SpecularTarget.Begin(false)))
        return;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // Clears the colour only. The depth buffer is the reflection target's and holds the mirrored
    // scene, which a depth clear would wipe out.
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0.0f, 0);
    cache.PushStates();
    pCamera->SetReflectionPlane(m_WaterPlane);
    pCamera->SetReflectionMode(true);
    CSavedProjection saved(pCamera);
    const D3DXVECTOR4& shift = m_Pond.GetProjectionShift();
    SetPassProjection(pCamera, shift.x, shift.y, 0);
    // The glow is drawn before the clip plane is set; the occluders are then drawn over it,
    // clipped at the water.
    if (m_pGlowObject)
        for (int i = 0; i < m_pGlowObject->GetNumParts(); ++i)
            if (RenderQueueObjectPart* pPart = m_pGlowObject->GetPart(i))
            {
                pPart->UpdateSortKey();
                pPart->Render();
            }
    // Made on first use and kept for later frames; release hands the material over from its smart
    // pointer to the member.
    if (!m_pOccluderMaterial)
        m_pOccluderMaterial = CreateZeroMaterial().release();
    SetClipPlane(m_WaterPlane);
    // With blending and alpha test off, the occluders replace the glow behind them, and without
    // fog their colour is not tinted.
    cache.SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    cache.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    DrawOccluders(m_SpecularOccluders, m_pOccluderMaterial);
    m_SpecularTarget.End();
    cache.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    saved.Restore(m_pDevice);
    cache.PopStates();
}

void ShallowWater::DrawOccluders(const std::vector<GeomObject*>& objects, Material* pMaterial)
{
    for (GeomObject* pObject : objects)
    {
        // Hidden objects occlude too: each one is made visible for the draw and gets its former
        // state back afterwards. A null pMaterial draws the meshes with their own materials.
        const bool visible = pObject->IsVisible();
        pObject->SetVisible(true, true);
        for (unsigned i = 0; i < pObject->GetNumMeshes(); ++i)
        {
            Mesh* pMesh = pObject->GetMesh(i);
            Material* pOwn = pMesh->GetMaterial();
            if (pMaterial)
                pMesh->SetMaterial(pMaterial);
            pObject->RenderMesh(m_pDevice, i);
            if (pMaterial)
                pMesh->SetMaterial(pOwn);
        }
        pObject->SetVisible(visible, true);
    }
}

void ShallowWater::RenderRefraction(Camera* pCamera)
{
    if (!m_RefractionTarget.IsValid() || FAILED(m_RefractionTarget.Begin(true)))
        return;
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.PushStates();
    CSavedProjection saved(pCamera);
    const D3DXVECTOR4& shift = m_Pond.GetProjectionShift();
    // The shift in y is negated here but not in the two mirrored passes, because their image is
    // upside down. The surface's lookup counts on that difference.
    SetPassProjection(pCamera, shift.x, -shift.y, shift.z);
    SetClipPlane(m_RefractionClipPlane);
    for (CloneRecord& record : m_UnderwaterClones)
    {
        GeomObject* pObject = record.m_pObject;
        const unsigned meshes = pObject->GetNumMeshes();
        bool anyCulled = false;
        // The frustum check is made only if at least one mesh asks for it, and an object is left
        // out only if none of its meshes is in view.
        for (unsigned i = 0; i < meshes; ++i)
            anyCulled = anyCulled || pObject->GetMesh(i)->GetFrustumTest();
        if (meshes && anyCulled)
        {
            cache.SetTransform(D3DTS_WORLD, pObject->GetWorldMatrix());
            bool anyVisible = false;
            // The call stands before the ||, so each mesh is asked even after one was found
            // visible; the other way round, the rest would be skipped.
            for (unsigned i = 0; i < meshes; ++i)
                anyVisible = pObject->GetMesh(i)->IsVisible(true) || anyVisible;
            if (!anyVisible)
                continue;
        }
        if (!pObject->IsVisible())
            continue;
        const bool clones = !record.m_ClonedMaterials.empty();
        for (unsigned i = 0; i < meshes; ++i)
        {
            Mesh* pMesh = pObject->GetMesh(i);
            const uint32_t cullMode = pMesh->GetCullMode();
            // Both sides of each face are drawn in this pass. The mesh's own mode is put back
            // right after the draw, since the main scene uses the same mesh.
            pMesh->SetCullMode(D3DCULL_NONE);
            if (clones && i < record.m_ClonedMaterials.size() && record.m_ClonedMaterials[i])
                pMesh->SetMaterial(record.m_ClonedMaterials[i]);
            pObject->RenderMesh(m_pDevice, i);
            if (clones && i < record.m_OwnMaterials.size() && record.m_OwnMaterials[i])
                pMesh->SetMaterial(record.m_OwnMaterials[i]);
            pMesh->SetCullMode(cullMode);
        }
    }
    m_RefractionTarget.End();
    cache.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    saved.Restore(m_pDevice);
    cache.PopStates();
}

// Finishes the frame's water after the scene: blurs what RenderTextures drew, hands the results to
// m_Pond and draws the surface. The textures have to be set before m_Pond.Render, and without a
// blur the target's own texture is used.
int ShallowWater::Render()
{
    if (m_Mode == 0)
        return 0;
    IDirect3DTexture9* pSpecular = nullptr;
    if (m_SpecularTarget.IsValid())
    {
        pSpecular = m_SpecularTarget.GetTexture();
        if (m_pSpecularBlur)
        {
            // The source is set again each frame because the target's texture may have changed,
            // and Invalidate makes Render blur the new contents.
            m_pSpecularBlur->SetSource(pSpecular);
            m_pSpecularBlur->Invalidate();
            D3DPERF_BeginEvent(0xFFFFFFFF, L"Blur_water_specular");
            pSpecular = m_pSpecularBlur->Render();
            D3DPERF_EndEvent();
        }
    }
    m_Pond.SetSpecularTexture(pSpecular);

    IDirect3DTexture9* pReflection = m_ReflectionTarget.IsValid() ? m_ReflectionTarget.GetTexture() : nullptr;
    if (m_pReflectionBlur)
    {
        // The part RenderTextures found the surface reads (set on the blur there).
        m_pReflectionBlur->SetSource(pReflection);
        m_pReflectionBlur->Invalidate();
        D3DPERF_BeginEvent(0xFFFFFFFF, L"Blur_water_reflection");
        m_pReflectionTexture = m_pReflectionBlur->Render();
        D3DPERF_EndEvent();
    }
    else
        m_pReflectionTexture = pReflection;
    m_Pond.SetReflectionTexture(m_pReflectionTexture);
    if (m_bUseRefraction)
        m_Pond.SetRefractionTexture(m_RefractionTarget.IsValid() ? m_RefractionTarget.GetTexture() : nullptr);
    D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water");
    m_Pond.Render();
    D3DPERF_EndEvent();
    return 0;
}
