/*
 * Holds a scene object's meshes and takes them from loading or cloning through animation to
 * drawing. A render queue gets one part per mesh from GetPart, sorts the parts by the priority and
 * key they compute, and each part then calls back into RenderMesh on its owner. RenderMesh sets
 * the world matrix, tests visibility, applies the object's state overrides, switches off lights
 * that do not apply, and undoes the states and lights after the draw. Mesh animation runs beside
 * this: UpdateMeshAnimation blends two stored frames into the same meshes that are drawn. The rest
 * answers picking and bounds questions from those meshes.
 */
#include <Engine/Scene/GeomObject.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/Light.h>
#include <Engine/Scene/LightSystem.h>
#include <Engine/Scene/OctreeManager.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Scene/Scene.pb.h>
#include <Engine/Scene/WorldToScreen.h>
#include <Engine/Utils/Geometry.h>
#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
// The object whose mesh was last sent for drawing. It stays set after RenderMesh returns, so the
// destructor has to clear it.
GeomObject* s_pCurrentRenderObject = nullptr;
float s_fDebugAxisLength = 30.0f;

D3DXMATRIX Identity()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

DWORD FloatBits(float value)
{
    // Render states are passed as DWORDs, so a float state must carry its bit pattern, not its
    // converted value: 1.0f becomes 0x3F800000, not 1.
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Box corners as the projected bounds and the debug box number them: 0 (min, min, min),
// 1 (min x, max y), 2 (max x, max y), 3 (max x, min y), then 4 to 7 the same at max z.
void BoxCorners(const D3DXVECTOR3& low, const D3DXVECTOR3& high, D3DXVECTOR3 corners[8])
{
    for (int level = 0; level < 2; ++level)
    {
        const float z = level ? high.z : low.z;
        corners[4 * level + 0] = D3DXVECTOR3(low.x, low.y, z);
        corners[4 * level + 1] = D3DXVECTOR3(low.x, high.y, z);
        corners[4 * level + 2] = D3DXVECTOR3(high.x, high.y, z);
        corners[4 * level + 3] = D3DXVECTOR3(high.x, low.y, z);
    }
}

// Index pairs into the BoxCorners order: four edges at min z, then the four joining the two
// levels, then four at max z. A change to the corner order must be matched here.
const int BOX_EDGES[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                              {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};

// Guards the static_casts from Object to GeomObject in this code: type 0 marks a GeomObject, and
// null is rejected.
bool IsGeom(const Object* pObject) { return pObject && pObject->GetType() == 0; }
}

// Parts.

GeomObjectPart::GeomObjectPart(GeomObject* pOwner, unsigned meshIndex) : m_pOwner(pOwner), m_nMeshIndex(meshIndex)
{
    // The mesh may be null, because GetPart creates parts for indices without checking the mesh
    // count. Such a part counts as opaque.
    const Mesh* pMesh = pOwner->GetMesh(meshIndex);
    m_bAlpha = pMesh && pMesh->IsTransparent();
    m_nPriority = m_bAlpha ? TRANSPARENT_PRIORITY : OPAQUE_PRIORITY;
    m_fKey = 0;
}

int GeomObjectPart::GetVertexBufferGroup(IDirect3DVertexBuffer9* pBuffer)
{
    // Groups are numbered in the order buffers are first seen: the first gets 0, the next 1. Null
    // gets a group of its own too, and the pointers serve as keys only and are never dereferenced.
    static std::map<IDirect3DVertexBuffer9*, int> s_Groups;
    const auto it = s_Groups.find(pBuffer);
    if (it != s_Groups.end())
        return it->second;
    const int group = static_cast<int>(s_Groups.size());
    s_Groups[pBuffer] = group;
    return group;
}

void GeomObjectPart::UpdateSortKey()
{
    float distance = 0;
    if (Camera* pCamera = GetCurrentCamera())
    {
        const D3DXVECTOR3 offset = *m_pOwner->GetPosition() - *pCamera->GetPosition();
        distance = D3DXVec3Length(&offset);
        // A NaN key would break the ordering a sort relies on, since it compares false with
        // everything.
        if (std::isnan(distance))
            distance = 0;
    }
    // The mesh index adds a tiny step so that meshes of one object, which share a distance, keep a
    // fixed order. Mesh 2 at distance 50 gets 50.0002.
    m_fKey = distance + float(m_nMeshIndex) * 0.0001f;
    // Negating reverses the distance order for blended parts, because these must be drawn far to
    // near for correct blending while opaque ones need not be: distances 10 and 50 become -10 and
    // -50.
    if (m_bAlpha)
        m_fKey = -m_fKey;
    if (m_bPriorityComputed)
        return;
    // The priority is worked out once per part, while the key above is refreshed on each call. A
    // mesh that changes its vertex buffer later keeps its first group.
    m_bPriorityComputed = true;
    if (m_bAlpha)
        return;
    // Opaque parts that draw from one pooled vertex buffer sort together.
    Mesh* pMesh = m_pOwner->GetMesh(m_nMeshIndex);
    IDirect3DVertexBuffer9* pBuffer = pMesh && pMesh->m_pVertexBuffer ? pMesh->m_pVertexBuffer->GetD3DBuffer() : nullptr;
    m_nPriority = OPAQUE_PRIORITY + GetVertexBufferGroup(pBuffer);
}

void GeomObjectPart::Render()
{
    // Both branches set the blend and alpha test switches outright, because these states are not
    // pushed here and the previous part's values would otherwise carry over. RenderMesh applies
    // the owner's overrides afterwards, so those win over the values chosen here.
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    if (m_bAlpha)
    {
        cache.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        cache.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        cache.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        cache.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    }
    else
    {
        cache.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        cache.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    m_pOwner->RenderMesh(cache.GetDevice(), m_nMeshIndex);
}

// Construction.

GeomObject::MeshAnimationState::MeshAnimationState() : m_Clock(1.0f, 0.0f, GetGlobalTimer()) {}

GeomObject::GeomObject(const std::string& name) : Object(name)
{
    // Without meshes the box is inverted, with FLT_MAX as minimum and -FLT_MAX as maximum, until
    // AddMesh recomputes it.
    m_LocalBoxMinimum = GetLocalBoundsMin();
    m_LocalBoxMaximum = GetLocalBoundsMax();
}

GeomObject::GeomObject(const ScenePack::GeomObject& message, Scene* pScene) : Object(message.object())
{
    m_nCullMode = 0;
    const int frameCount = message.meshframe_size();
    if (frameCount > 0)
    {
        // The first frame supplies the meshes that are drawn. Any further frames serve only as
        // blend sources.
        const ScenePack::MeshFrame& first = message.meshframe(0);
        for (int i = 0; i < first.mesh_size(); ++i)
            m_Meshes.emplace_back(new Mesh(first.mesh(i), pScene, this, static_cast<unsigned>(i), frameCount == 1));
    }
    // A single frame is a still object and needs no frame list. With two or more, frame 0 is
    // stored here again as a software copy, since blending overwrites the drawn meshes and needs
    // an untouched source.
    if (frameCount >= 2)
        for (int f = 0; f < frameCount; ++f)
        {
            const ScenePack::MeshFrame& frame = message.meshframe(f);
            MeshFrame meshFrame;
            // Stored times are milliseconds and the animation works in seconds: 1500 becomes 1.5.
            meshFrame.m_fTime = float(frame.time()) * 0.001f;
            for (int i = 0; i < frame.mesh_size(); ++i)
                meshFrame.m_Meshes.emplace_back(new SoftwareMesh(frame.mesh(i)));
            // m_FrameTimes and m_MeshFrames are parallel lists: UpdateMeshAnimation finds an index
            // in the first and uses it in the second, so both must grow together.
            m_MeshAnimation.m_FrameTimes.push_back(meshFrame.m_fTime);
            m_MeshFrames.push_back(std::move(meshFrame));
        }
    m_LocalBoxMinimum = GetLocalBoundsMin();
    m_LocalBoxMaximum = GetLocalBoundsMax();
}

GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool copyMeshes)
    : Object(source, name), CObjectInformation(), RenderQueueObject(), IDrawnObject()
{
    // Members are copied one by one because some must not carry over. Parts are left out, as each
    // points at its owner, and the clone builds its own through GetPart. A new member needs a line
    // here, or clones will start with its default.
    m_ExcludedLights = source.m_ExcludedLights;
    m_bHasExcludedLights = source.m_bHasExcludedLights;
    m_MeshAnimation.m_fRangeLength = source.m_MeshAnimation.m_fRangeLength;
    m_MeshAnimation.m_fRangeStart = source.m_MeshAnimation.m_fRangeStart;
    m_MeshAnimation.m_nLoops = source.m_MeshAnimation.m_nLoops;
    m_MeshAnimation.m_bRunning = source.m_MeshAnimation.m_bRunning;
    m_MeshAnimation.m_bReturnToStart = source.m_MeshAnimation.m_bReturnToStart;
    m_MeshAnimation.m_Clock = source.m_MeshAnimation.m_Clock;
    m_MeshAnimation.m_FrameTimes = source.m_MeshAnimation.m_FrameTimes;
    // This copies the list of frames but not their software meshes, which are counted pointers
    // shared by source and clone.
    m_MeshFrames = source.m_MeshFrames;
    m_bVisible = source.m_bVisible;
    m_AmbientColour = source.m_AmbientColour;
    m_bAmbientOverride = source.m_bAmbientOverride;
    m_nZWrite = source.m_nZWrite;
    m_fDepthBias = source.m_fDepthBias;
    m_bDepthBiasOverride = source.m_bDepthBiasOverride;
    m_nCullMode = source.m_nCullMode;
    m_bSourceBlendOverride = source.m_bSourceBlendOverride;
    m_nSourceBlend = source.m_nSourceBlend;
    m_bDestBlendOverride = source.m_bDestBlendOverride;
    m_nDestBlend = source.m_nDestBlend;
    m_bFogColourOverride = source.m_bFogColourOverride;
    m_FogColour = source.m_FogColour;
    m_bAlphaTestOverride = source.m_bAlphaTestOverride;
    m_nAlphaTest = source.m_nAlphaTest;
    m_bAlphaBlendOverride = source.m_bAlphaBlendOverride;
    m_bAlphaBlend = source.m_bAlphaBlend;
    m_bFogEnableOverride = source.m_bFogEnableOverride;
    m_bFogEnable = source.m_bFogEnable;
    m_fPreviousMeshPosition = source.m_fPreviousMeshPosition;
    m_MeshTimeCallbacks = source.m_MeshTimeCallbacks;
    m_nDebugFlags = source.m_nDebugFlags;
    m_bOccludable = source.m_bOccludable;
    m_pCullingManager = source.m_pCullingManager;
    m_bCullable = source.m_bCullable;
    m_bCulled = source.m_bCulled;
    m_LocalBoxMinimum = source.m_LocalBoxMinimum;
    m_LocalBoxMaximum = source.m_LocalBoxMaximum;
    m_bLightRangeCulling = source.m_bLightRangeCulling;
    m_bFogDensityOverride = source.m_bFogDensityOverride;
    m_fFogDensity = source.m_fFogDensity;
    m_RenderStateOverrides = source.m_RenderStateOverrides;
    // The clone starts without modifiers, whatever the source has.
    m_Modifiers.clear();
    m_PendingModifiers.clear();
    for (const CountedPtr<Mesh>& pSourceMesh : source.m_Meshes)
    {
        // Either way the clone gets Mesh objects of its own, so SetOwner can give them the new
        // owner without changing the source's meshes. The index is the list size before the
        // append, so the third mesh gets 2.
        Mesh* pMesh = copyMeshes ? pSourceMesh->Clone() : new Mesh(*pSourceMesh);
        pMesh->SetOwner(this, static_cast<unsigned>(m_Meshes.size()));
        m_Meshes.emplace_back(pMesh);
    }
}

GeomObject::~GeomObject()
{
    // Pointers to this object held elsewhere are withdrawn first, while its members are still
    // intact.
    ForgetDrawnObject(this);
    if (s_pCurrentRenderObject == this)
        s_pCurrentRenderObject = nullptr;
    // The culling manager's records point at their objects.
    if (m_pCullingManager)
        m_pCullingManager->RemoveStaticObject(this);
    // Parts go before the meshes they refer to. Pointers handed out by GetPart are dangling from
    // here on.
    m_Parts.clear();
    m_MeshFrames.clear();
    m_Meshes.clear();
}

GeomObject* GeomObject::Clone(const std::string& suffix, Scene* pScene, Object* pNewParent, bool cloneMaterials,
                              bool copyMeshes, bool link, bool recursive)
{
    GeomObject* pClone = new GeomObject(*this, GetName() + suffix, copyMeshes);
    // Cloned materials are registered in the scene by name, so without a scene the clone keeps the
    // materials its meshes were copied with.
    if (cloneMaterials && pScene)
        for (const CountedPtr<Mesh>& pMesh : pClone->m_Meshes)
        {
            Material* pSource = pMesh->GetMaterial();
            if (!pSource)
                continue;
            const std::string name = pSource->GetName() + suffix;
            // Looking the name up first lets meshes and children that share a material share its
            // clone too. With suffix "_2", the first user of "wood" creates "wood_2" and later
            // ones find it.
            Material* pMaterial = pScene->GetMaterial(name);
            if (!pMaterial)
            {
                pMaterial = new Material(*pSource, name);
                pScene->AddMaterial(pMaterial);
            }
            pMesh->SetMaterial(pMaterial);
        }
    if (link)
    {
        // With no new parent given, the clone becomes a sibling of the source. A source without a
        // parent yields a clone that is not linked to any.
        Object* pParent = pNewParent ? pNewParent : m_pParent;
        if (pParent)
            pParent->Link(pClone);
    }
    if (recursive)
        // The children as they are now: the clone's own children are not walked.
        for (Object* pChild : std::vector<Object*>(m_Children))
        {
            // Other kinds of children are skipped together with everything below them, even if a
            // GeomObject hangs there.
            if (!IsGeom(pChild))
                continue;
            static_cast<GeomObject*>(pChild)->Clone(suffix, pScene, pClone, cloneMaterials, copyMeshes, link,
                                                    recursive);
        }
    // This comes after the recursion, so the scene receives cloned children before their cloned
    // parent.
    if (pScene && link)
        pScene->AddObject(pClone);
    return pClone;
}

// Object slots.

bool GeomObject::IsTransparent() const
{
    // Only the first mesh decides for the whole object. The parts do not use this answer, since
    // each asks its own mesh.
    if (m_Meshes.empty() || !m_Meshes[0]->GetMaterial())
        return false;
    const Material& material = *m_Meshes[0]->GetMaterial();
    return material.IsMapPresent(MaterialEffect::MAP_ALPHA) || material.IsMapPresent(MaterialEffect::MAP_DIFFUSE_ALPHA);
}

const D3DXVECTOR3* GeomObject::GetPosition() { return Object::GetPosition(); }

void GeomObject::ClearStatic()
{
    // The object leaves the manager's static records before the base class ends its static state,
    // so no record outlives that state.
    if (m_pCullingManager)
        m_pCullingManager->RemoveStaticObject(this);
    Object::ClearStatic();
}

void GeomObject::UpdateMeshAnimation()
{
    MeshAnimationState& state = m_MeshAnimation;
    // Static objects are never animated, which is why StartMeshAnimation clears the static state.
    if (m_bStatic || !state.m_bRunning)
        return;
    const float t = static_cast<float>(state.m_Clock.GetTime());
    // The clock runs on through all loops and fmod folds it into the range: with a length of 2 s,
    // a time of 5 s gives offset 1.
    float offset = std::fmod(t, state.m_fRangeLength);
    // A loop count of -1 repeats forever. Otherwise the whole loops completed are compared with
    // the limit: for 3 loops of 2 s, 6.1 / 2 floors to 3, which is not below 3, so playback stops.
    // The test is negated so that a NaN also stops it.
    if (state.m_nLoops != -1 && !(std::floor(t / state.m_fRangeLength) < float(state.m_nLoops)))
    {
        state.m_bRunning = false;
        // The final pose is set exactly, either the range's start or its end, because the folded
        // time would land a little past a loop boundary.
        offset = state.m_bReturnToStart ? 0.0f : state.m_fRangeLength;
    }
    const float p = state.m_fRangeStart + offset;

    // The frame before p and the blend toward the next one, guessed from uniform spacing.
    const std::vector<float>& T = state.m_FrameTimes;
    const int n = static_cast<int>(T.size());
    // These defaults show the first frame unblended. They stand when the guess is unusable or no
    // interval holds p.
    int m = 0;
    float b = 0;
    const float span = n >= 2 ? T[n - 1] - T[0] : 0.0f;
    // Maps p to a frame index as if frames were evenly spaced. With times 0, 1, 4 and p = 1.5 it
    // gives 1.5 * 2 / 4 = 0.75, so the search starts at frame 0. Identical first and last times
    // would divide by zero, hence the -1 that skips the search.
    const float guess = span != 0 ? (p - T[0]) * float(n - 1) / span : -1.0f;
    if (n >= 2 && std::isfinite(guess) && guess > -1.0f && guess < float(n))
    {
        // The cast truncates toward zero, so a guess between -1 and 0 also gives index 0, which
        // keeps T[g] in range.
        const int g = static_cast<int>(guess);
        const auto between = [&](int k) {
            // Frame k is taken if p lies between its time and the next one. For times 0, 1, 4 and
            // p = 1.5, k = 0 fails and k = 1 fits, giving m = 1 and b = 0.5 / 3, about 0.17. Two
            // frames with equal times give blend 0 instead of a division by zero.
            if (T[k] <= p && p <= T[k + 1])
            {
                m = k;
                b = T[k + 1] != T[k] ? (p - T[k]) / (T[k + 1] - T[k]) : 0.0f;
                return true;
            }
            return false;
        };
        // At or just past the last frame there is no following frame, so the last pair is used
        // with full weight on its second frame.
        if (g == n - 1)
        {
            m = n - 2;
            b = 1;
        }
        else if (p >= T[g])
        {
            for (int k = g; k < n - 1; ++k)
                if (between(k))
                    break;
        }
        else
        {
            // The guess overshot, so the search walks back. For times 0, 3, 4 and p = 2 the guess
            // is 1, but T[1] is 3, and k = 0 then fits.
            for (int k = g - 1; k >= 0; --k)
                if (between(k))
                    break;
        }
    }

    // Callbacks need the position of the previous update as well as p to tell which times were
    // passed, so m_fPreviousMeshPosition is changed only afterwards.
    FireMeshTimeCallbacks(p);
    m_fPreviousMeshPosition = p;

    // The size is read after the callbacks have run, and also covers objects with fewer than two
    // frames.
    if (static_cast<size_t>(m + 1) >= m_MeshFrames.size())
        return;
    const MeshFrame& from = m_MeshFrames[m];
    const MeshFrame& to = m_MeshFrames[m + 1];
    // The shortest of the three lists sets the limit, since frames may hold different numbers of
    // meshes. Surplus meshes keep their shape.
    for (size_t i = 0; i < to.m_Meshes.size() && i < from.m_Meshes.size() && i < m_Meshes.size(); ++i)
        m_Meshes[i]->BlendFrames(b, *from.m_Meshes[i], *to.m_Meshes[i]);
}

void GeomObject::FireMeshTimeCallbacks(float position)
{
    const MeshAnimationState& state = m_MeshAnimation;
    FireCallbacks(m_MeshTimeCallbacks, state.m_fRangeStart, state.m_fRangeStart + state.m_fRangeLength,
                  m_fPreviousMeshPosition, position, this);
}

// Object information slots.

int GeomObject::GetVertexCount()
{
    int count = 0;
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        count += static_cast<int>(pMesh->GetVertexCount());
    return count;
}

int GeomObject::GetFaceCount()
{
    int count = 0;
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        count += static_cast<int>(pMesh->GetFaceCount());
    return count;
}

bool GeomObject::HitTest(unsigned x, unsigned y, float* pDistance)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    const D3DXMATRIX& view = cache.GetTransformSlot(D3DTS_VIEW);
    const D3DXMATRIX& projection = cache.GetTransformSlot(D3DTS_PROJECTION);
    D3DXMATRIX viewProjection, inverse, inverseView;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DVIEWPORT9 viewport = {0, 0, 1, 1, 0, 1};
    if (IDirect3DDevice9* pDevice = cache.GetDevice())
        pDevice->GetViewport(&viewport);
    // Picking needs both inverses, so a singular matrix or an empty viewport counts as a miss and
    // leaves *pDistance untouched.
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection) || !D3DXMatrixInverse(&inverseView, nullptr, &view) ||
        viewport.Width == 0 || viewport.Height == 0)
        return false;
    // A point of the pick line: with a perspective projection it lies behind the eye.
    const D3DXVECTOR3 screen(2.0f * float(x) / float(viewport.Width) - 1.0f,
                             1.0f - 2.0f * float(y) / float(viewport.Height), 2.0f);
    D3DXVECTOR3 farPoint, eye;
    D3DXVec3TransformCoord(&farPoint, &screen, &inverse);
    const D3DXVECTOR3 origin(0, 0, 0);
    D3DXVec3TransformCoord(&eye, &origin, &inverseView);
    // Screen depth 2 unprojects behind the eye under perspective: with near 1 and far 1000, view z
    // comes out near -1. So d points backward, and -d is the viewing direction passed to the
    // meshes.
    const D3DXVECTOR3 d = farPoint - eye;

    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
    {
        if (pMesh->GetFrustumTest() && !pMesh->IsVisible(false))
            continue;
        D3DXVECTOR3 hit;
        unsigned face = 0;
        if (!pMesh->HitTest(hit, face, eye, -d, m_WorldMatrix))
            continue;
        if (pDistance)
        {
            const D3DXVECTOR3 offset = hit - eye;
            // The distance is positive for a hit ahead of the eye and negative for one behind, as
            // d points backward.
            const float length = D3DXVec3Length(&offset);
            *pDistance = D3DXVec3Dot(&offset, &d) >= 0 ? -length : length;
        }
        // The first mesh hit in list order wins, even if a later one is nearer. IntersectRay
        // compares distances instead.
        return true;
    }
    return false;
}

void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_bVisible = visible;
    if (!recursive)
        return;
    // Recursion runs through GeomObject children only, so it stops at other kinds. EnableAmbient
    // reaches past them.
    for (Object* pChild : m_Children)
        if (IsGeom(pChild))
            static_cast<GeomObject*>(pChild)->SetVisible(visible, true);
}

const std::string* GeomObject::GetParentObjectName() const { return m_pParent ? &m_pParent->GetName() : nullptr; }

CObjectInformation::MeshDescription GeomObject::GetMeshDescription(unsigned index) const
{
    MeshDescription description;
    // For an index without a mesh the description keeps its initial values.
    if (const Mesh* pMesh = GetMesh(index))
    {
        description.nFaces = pMesh->GetFaceCount();
        description.nVertices = pMesh->GetVertexCount();
        description.pMaterial = pMesh->GetMaterial();
        description.dwFVF = pMesh->GetFVF();
        description.bSkinned = pMesh->IsSkinned();
    }
    return description;
}

RenderQueueObjectPart* GeomObject::GetPart(int index)
{
    if (index < 0)
        return nullptr;
    // Fills the list up to the index, so asking an empty list for part 2 creates parts 0, 1 and 2.
    // The list holds pointers, so parts already handed out keep their address as it grows.
    while (m_Parts.size() <= static_cast<size_t>(index))
        m_Parts.push_back(std::make_shared<GeomObjectPart>(this, static_cast<unsigned>(m_Parts.size())));
    return m_Parts[static_cast<size_t>(index)].get();
}

// Drawing.

GeomObject* GeomObject::GetCurrentRenderObject() { return s_pCurrentRenderObject; }

void GeomObject::SetDebugAxisLength(float length) { s_fDebugAxisLength = length; }

void GeomObject::RenderMesh(IDirect3DDevice9* pDevice, unsigned meshIndex)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // A part left in a queue after its mesh was removed draws nothing.
    if (meshIndex >= m_Meshes.size() || !m_bVisible || (m_bCullable && m_bCulled))
    {
        // Debug items are drawn even for a hidden or culled object, which makes it possible to
        // find it on screen.
        if (m_nDebugFlags)
        {
            cache.PushStates();
            cache.SetTransform(D3DTS_WORLD, m_WorldMatrix);
            DrawDebugItems(meshIndex);
            cache.PopStates();
        }
        return;
    }
    s_pCurrentRenderObject = this;
    SetDrawnObject(this);
    // The world matrix must be in place before the visibility and occlusion tests as well as the
    // draw. It is set outside the pushed states, so it is not tied to the pop below.
    cache.SetTransform(D3DTS_WORLD, m_WorldMatrix);
    Mesh& mesh = *m_Meshes[meshIndex];
    // A mesh outside the view skips the occlusion test through short-circuiting. The return comes
    // before PushStates, so pushes and pops stay paired.
    if (mesh.GetFrustumTest() && (!mesh.IsVisible(true) || mesh.IsOccluded(cache.GetDevice())))
        return;

    cache.PushStates();
    SetRenderStates();
    const std::vector<Light*> lightsOff = DisableLightsForDraw();
    mesh.Render(pDevice);
    if (m_nDebugFlags)
        DrawDebugItems(meshIndex);
    // Only the lights this draw turned off come back on. Lights that were already off are not in
    // the list.
    for (Light* pLight : lightsOff)
        pLight->SetDeviceEnable(true);
    cache.PopStates();
}

void GeomObject::SetRenderStates()
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    // Depth writing has no override flag and is set on each draw. The others are touched only if
    // overridden, so that the values set by the part or the scene remain. The caller must have
    // pushed the states.
    cache.SetRenderState(D3DRS_ZWRITEENABLE, static_cast<DWORD>(m_nZWrite));
    if (m_bAmbientOverride)
        cache.SetRenderState(D3DRS_AMBIENT, m_AmbientColour);
    if (m_bSourceBlendOverride)
        cache.SetRenderState(D3DRS_SRCBLEND, static_cast<DWORD>(m_nSourceBlend));
    if (m_bDestBlendOverride)
        cache.SetRenderState(D3DRS_DESTBLEND, static_cast<DWORD>(m_nDestBlend));
    if (m_bFogColourOverride)
        cache.SetRenderState(D3DRS_FOGCOLOR, m_FogColour);
    if (m_bAlphaTestOverride)
        cache.SetRenderState(D3DRS_ALPHATESTENABLE, static_cast<DWORD>(m_nAlphaTest));
    if (m_bFogEnableOverride)
        cache.SetRenderState(D3DRS_FOGENABLE, m_bFogEnable ? TRUE : FALSE);
    if (m_bDepthBiasOverride)
        cache.SetRenderState(D3DRS_DEPTHBIAS, FloatBits(m_fDepthBias));
    if (m_bAlphaBlendOverride)
        cache.SetRenderState(D3DRS_ALPHABLENDENABLE, m_bAlphaBlend ? TRUE : FALSE);
    if (m_bFogDensityOverride)
        cache.SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_fFogDensity));
    // The general list comes last, so an entry for a state also set above replaces that value.
    for (const auto& entry : m_RenderStateOverrides)
        cache.SetRenderState(entry.first, entry.second);
}

std::vector<Light*> GeomObject::DisableLightsForDraw()
{
    // Collects each light switched off here, for RenderMesh to restore once the mesh is drawn.
    std::vector<Light*> lightsOff;
    if (m_bHasExcludedLights)
        for (Light* pLight : m_ExcludedLights)
            if (pLight->IsEnabled())
            {
                pLight->SetDeviceEnable(false);
                lightsOff.push_back(pLight);
            }
    if (!m_bLightRangeCulling)
        return lightsOff;
    // Only per-light materials light by range; the others keep every light.
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        if (Material* pMaterial = pMesh->GetMaterial())
        {
            // A pending change can alter the material's effect, so it is brought up to date before
            // IsOmniPass is asked.
            if (pMaterial->NeedsUpdate())
                pMaterial->UpdateEffect();
            // One mesh with another kind of material ends range culling for the whole object,
            // whichever mesh is being drawn. The excluded lights stay off.
            if (!pMaterial->IsOmniPass())
                return lightsOff;
        }
    const LightSystem* pLights = GetCachedLightSystem();
    if (!pLights)
        return lightsOff;
    for (Light* pLight : pLights->GetActiveLights())
    {
        if (!pLight->IsEnabled())
            continue;
        // The light's range sphere is tested against the local box placed by the world matrix,
        // which fits a rotated object more tightly than a world-aligned box. A light that touches
        // the box stays on.
        if (SphereIntersectsOrientedBox(m_LocalBoxMinimum, m_LocalBoxMaximum, pLight->GetShaderRange(), m_WorldMatrix,
                                        *pLight->GetPosition()))
            continue;
        pLight->SetDeviceEnable(false);
        lightsOff.push_back(pLight);
    }
    return lightsOff;
}

void GeomObject::DrawDebugItems(unsigned meshIndex)
{
    CDebugInfo& debug = CDebugInfo::Instance();
    // The index is checked again because RenderMesh also calls this for indices past the end of
    // the mesh list.
    if ((m_nDebugFlags & DEBUG_MESH_VECTORS) && meshIndex < m_Meshes.size())
        m_Meshes[meshIndex]->DrawDebugVectors();
    const D3DXVECTOR3 position = *GetPosition();
    if (m_nDebugFlags & DEBUG_AXES)
    {
        const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        for (int axis = 0; axis < 3; ++axis)
        {
            // Each of the matrix's first three rows is a local axis in world space. Normalizing
            // drops the scale, so the lines keep the set length. X is red, y green and z blue.
            D3DXVECTOR3 direction(m_WorldMatrix.m[axis][0], m_WorldMatrix.m[axis][1], m_WorldMatrix.m[axis][2]);
            D3DXVec3Normalize(&direction, &direction);
            const D3DXVECTOR3 end = position + direction * s_fDebugAxisLength;
            debug.AddLine(&position.x, &end.x, colours[axis]);
        }
    }
    // This runs once per mesh drawn, so the name is tied to mesh 0 to appear once per object.
    if ((m_nDebugFlags & (DEBUG_NAME | DEBUG_NAME_AT_EDGE)) && meshIndex == 0)
    {
        D3DVIEWPORT9 viewport = {0, 0, 0, 0, 0, 1};
        if (IDirect3DDevice9* pDevice = CDeviceStateManager::Instance().GetDevice())
            pDevice->GetViewport(&viewport);
        const D3DXVECTOR3 screen = WorldToScreen(position);
        const float width = float(viewport.Width), height = float(viewport.Height);
        const bool inside = screen.x >= 0 && screen.x < width && screen.y >= 0 && screen.y < height;
        if (screen.z > 0 && inside && (m_nDebugFlags & DEBUG_NAME))
        {
            const float white[4] = {1, 1, 1, 1};
            debug.AddText(static_cast<unsigned>(screen.x), static_cast<unsigned>(screen.y), GetName().c_str(), white,
                          false);
        }
        else if (screen.z > 0 && !inside && (m_nDebugFlags & DEBUG_NAME_AT_EDGE))
        {
            const float pink[4] = {1, 0.7f, 0.7f, 1};
            // A name off screen is held at the nearest edge, then moved back by its own size if it
            // would run over. At width 800 with a text 60 wide, x = 790 becomes 730.
            float x = std::min(std::max(screen.x, 0.0f), width);
            float y = std::min(std::max(screen.y, 0.0f), height);
            const float textWidth = float(debug.GetTextWidth(GetName().c_str()));
            const float lineHeight = float(debug.GetFont().GetLineHeight());
            if (x + textWidth > width)
                x -= textWidth;
            if (y + lineHeight > height)
                y -= lineHeight;
            // Text wider than the screen can push x below zero, and converting a negative float to
            // unsigned is undefined.
            debug.AddText(static_cast<unsigned>(std::max(x, 0.0f)), static_cast<unsigned>(std::max(y, 0.0f)),
                          GetName().c_str(), pink, false);
        }
    }
    if (m_nDebugFlags & DEBUG_BOX)
    {
        D3DXVECTOR3 corners[8];
        BoxCorners(m_LocalBoxMinimum, m_LocalBoxMaximum, corners);
        // The corners are transformed singly, so the box drawn turns with the object, unlike the
        // axis-aligned one from GetWorldBoundsMin and GetWorldBoundsMax.
        for (D3DXVECTOR3& corner : corners)
            D3DXVec3TransformCoord(&corner, &corner, &m_WorldMatrix);
        const float white[4] = {1, 1, 1, 1};
        for (const auto& edge : BOX_EDGES)
            debug.AddLine(&corners[edge[0]].x, &corners[edge[1]].x, white);
    }
}

// Mesh animation.

void GeomObject::StartMeshAnimation(unsigned fromMs, unsigned toMs, unsigned startMs, float speed, int loops,
                                    bool returnToStart)
{
    MeshAnimationState& state = m_MeshAnimation;
    if (state.m_FrameTimes.size() < 2 || fromMs >= toMs)
        return;
    const float from = float(fromMs) * 0.001f, to = float(toMs) * 0.001f;
    // Two different large millisecond values can round to the same float, such as 16777216 and
    // 16777217. The old range is then kept, as a zero length cannot be looped.
    if (from != to)
    {
        state.m_nLoops = loops;
        state.m_fRangeStart = from;
        state.m_fRangeLength = to - from;
        state.m_Clock.SetSpeed(speed);
        state.m_bReturnToStart = returnToStart;
        state.m_bRunning = true;
        // The clock counts from the start of the range. With a range from 2000 to 5000 and startMs
        // 500, playback begins at 2.5 s, and that half second counts toward the first loop.
        state.m_Clock.SetTime(float(startMs) * 0.001f);
    }
    if (m_bStatic)
        ClearStatic();
    // Blending rewrites the vertices during playback, hence the dynamic usage. It is added to the
    // flags the buffer already has.
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        pMesh->SetBufferUsage((pMesh->m_pVertexBuffer ? pMesh->m_pVertexBuffer->GetUsage() : 0) | D3DUSAGE_DYNAMIC);
}

unsigned GeomObject::GetMeshAnimationStart() const
{
    // Frame times are float seconds: the millisecond they stand for is the nearest one.
    const std::vector<float>& times = m_MeshAnimation.m_FrameTimes;
    // An object without frames also answers 0, the same as one whose animation starts at 0.
    return times.empty() ? 0 : static_cast<unsigned>(std::lround(double(times.front()) * 1000.0));
}

unsigned GeomObject::GetMeshAnimationEnd() const
{
    const std::vector<float>& times = m_MeshAnimation.m_FrameTimes;
    return times.empty() ? 0 : static_cast<unsigned>(std::lround(double(times.back()) * 1000.0));
}

void GeomObject::AddMeshTimeCallback(float seconds, const Callback& callback, void* pUser)
{
    // An empty callback is refused here, where the object's name can be logged, and never reaches
    // FireCallbacks.
    if (!callback)
    {
        LogPrintf(g_Log, "Error: object %s: an empty mesh time callback at %f s is refused\n", GetName().c_str(),
                  seconds);
        return;
    }
    TimeCallback record;
    record.m_fTime = seconds;
    record.m_Callback = callback;
    record.m_pUser = pUser;
    m_MeshTimeCallbacks.push_back(record);
}

void GeomObject::AddMeshFrame(unsigned ms, const std::vector<CountedPtr<SoftwareMesh>>& meshes)
{
    MeshFrame frame;
    frame.m_fTime = float(ms) * 0.001f;
    frame.m_Meshes = meshes;
    // Frames are appended without sorting, so they must be added in ascending time:
    // UpdateMeshAnimation looks for neighbours in that order, and GetMeshAnimationEnd takes the
    // last entry.
    m_MeshFrames.push_back(frame);
    m_MeshAnimation.m_FrameTimes.push_back(frame.m_fTime);
}

// Meshes and their materials.

void GeomObject::AddMesh(Mesh* pMesh)
{
    if (!pMesh)
        return;
    pMesh->SetOwner(this, static_cast<unsigned>(m_Meshes.size()));
    m_Meshes.emplace_back(pMesh);
    // The new mesh may extend the object, so the stored box used for light culling and the debug
    // box is rebuilt.
    m_LocalBoxMinimum = GetLocalBoundsMin();
    m_LocalBoxMaximum = GetLocalBoundsMax();
}

void GeomObject::RemoveMesh(Mesh* pMesh)
{
    const auto it = std::find_if(m_Meshes.begin(), m_Meshes.end(),
                                 [pMesh](const CountedPtr<Mesh>& held) { return held.get() == pMesh; });
    // Erasing drops this object's reference, so pMesh may be destroyed here. A mesh not in the
    // list changes nothing.
    if (it != m_Meshes.end())
        m_Meshes.erase(it);
}

void GeomObject::ReplaceMaterial(Material* pNewMaterial, Material* pOldMaterial)
{
    // Materials are compared by pointer, so a null pOldMaterial selects the meshes that have none.
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        if (pMesh->GetMaterial() == pOldMaterial)
            pMesh->SetMaterial(pNewMaterial);
}

void GeomObject::SetMapFrameRate(unsigned framesPerSecond, int mapIndex)
{
    // The rate belongs to the material, so other meshes that use the same one change as well.
    // SetAlphaRef works the same way.
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        if (Material* pMaterial = pMesh->GetMaterial())
            pMaterial->SetMapFrameRate(framesPerSecond, mapIndex);
}

void GeomObject::SetAlphaRef(int alphaRef)
{
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        if (Material* pMaterial = pMesh->GetMaterial())
            pMaterial->SetAlphaRef(static_cast<DWORD>(alphaRef));
}

void GeomObject::SetCullMode(int mode)
{
    // The mode is kept here as well as in the meshes so that the copy constructor can pass it on.
    m_nCullMode = mode;
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        pMesh->SetCullMode(static_cast<uint32_t>(mode));
}

void GeomObject::SetEnableHardwareSkinning(bool enable)
{
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        pMesh->SetEnableHardwareSkinning(enable);
}

bool GeomObject::IsHardwareSkinningEnabled() const
{
    // An object without meshes answers true, as all_of does for an empty range.
    return std::all_of(m_Meshes.begin(), m_Meshes.end(),
                       [](const CountedPtr<Mesh>& pMesh) { return pMesh->m_bHardwareSkinning; });
}

// Overrides.

void GeomObject::EnableAmbient(bool enable, bool recursive)
{
    m_bAmbientOverride = enable;
    if (!recursive)
        return;
    // Breadth first through objects of every kind.
    std::vector<Object*> subtree;
    // The flattened list also reaches GeomObjects below other kinds of objects. Only the switch is
    // changed: each object keeps its own colour.
    FlattenHierarchy(this, subtree);
    for (Object* pObject : subtree)
        if (IsGeom(pObject))
            static_cast<GeomObject*>(pObject)->m_bAmbientOverride = enable;
}

void GeomObject::SetAmbientColour(D3DCOLOR colour)
{
    m_AmbientColour = colour;
    m_bAmbientOverride = true;
}

void GeomObject::SetSourceBlendSrcAlpha()
{
    // Setting the flag makes SetRenderStates apply this factor on top of the one
    // GeomObjectPart::Render chose. The setters below follow the same pattern.
    m_bSourceBlendOverride = true;
    m_nSourceBlend = D3DBLEND_SRCALPHA;
}

void GeomObject::SetDestBlendOne()
{
    m_bDestBlendOverride = true;
    m_nDestBlend = D3DBLEND_ONE;
}

void GeomObject::SetFogColour(D3DCOLOR colour)
{
    m_bFogColourOverride = true;
    m_FogColour = colour;
}

void GeomObject::DisableFog()
{
    // Forcing fog off takes both members: without the override flag the object would simply follow
    // the current fog state.
    m_bFogEnableOverride = true;
    m_bFogEnable = false;
}

void GeomObject::SetAlphaTest(int value)
{
    m_bAlphaTestOverride = true;
    m_nAlphaTest = value;
}

void GeomObject::SetAlphaBlend(bool value)
{
    m_bAlphaBlendOverride = true;
    m_bAlphaBlend = value;
}

void GeomObject::SetDepthBias(float bias)
{
    m_bDepthBiasOverride = true;
    m_fDepthBias = bias;
}

void GeomObject::SetFogDensity(float density)
{
    m_bFogDensityOverride = true;
    m_fFogDensity = density;
}

void GeomObject::AddExcludedLight(Light* pLight)
{
    // The pointer is stored as it is and used on each draw, so a light must be removed from the
    // list before it is destroyed. Adding it twice is harmless, since removal drops every copy.
    m_ExcludedLights.push_back(pLight);
    m_bHasExcludedLights = true;
}

void GeomObject::RemoveExcludedLight(Light* pLight)
{
    m_ExcludedLights.erase(std::remove(m_ExcludedLights.begin(), m_ExcludedLights.end(), pLight),
                           m_ExcludedLights.end());
    m_bHasExcludedLights = !m_ExcludedLights.empty();
}

// Bounds and queries.

D3DXVECTOR3 GeomObject::GetLocalBoundsMin() const
{
    // Starting from the largest float lets the first mesh replace it. The identity matrix keeps
    // the result in the object's own space.
    D3DXVECTOR3 result(FLT_MAX, FLT_MAX, FLT_MAX);
    const D3DXMATRIX identity = Identity();
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
    {
        const D3DXVECTOR3 low = pMesh->GetBoundsMin(identity);
        D3DXVec3Minimize(&result, &result, &low);
    }
    return result;
}

D3DXVECTOR3 GeomObject::GetLocalBoundsMax() const
{
    D3DXVECTOR3 result(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const D3DXMATRIX identity = Identity();
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
    {
        const D3DXVECTOR3 high = pMesh->GetBoundsMax(identity);
        D3DXVec3Maximize(&result, &result, &high);
    }
    return result;
}

D3DXVECTOR3 GeomObject::GetWorldBoundsMin(bool recursive) { return WorldBounds(recursive, false); }

D3DXVECTOR3 GeomObject::GetWorldBoundsMax(bool recursive) { return WorldBounds(recursive, true); }

D3DXVECTOR3 GeomObject::WorldBounds(bool recursive, bool maximum)
{
    D3DXVECTOR3 result = maximum ? D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX) : D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    const auto fold = [&](const D3DXVECTOR3& v) {
        if (maximum)
            D3DXVec3Maximize(&result, &result, &v);
        else
            D3DXVec3Minimize(&result, &result, &v);
    };
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        fold(maximum ? pMesh->GetBoundsMax(m_WorldMatrix) : pMesh->GetBoundsMin(m_WorldMatrix));
    // Each child uses its own world matrix. A child without meshes returns the starting extremes,
    // which leave the result unchanged.
    if (recursive)
        for (Object* pChild : m_Children)
            if (IsGeom(pChild))
                fold(static_cast<GeomObject*>(pChild)->WorldBounds(true, maximum));
    return result;
}

bool GeomObject::IntersectRay(D3DXVECTOR3& point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    bool found = false;
    float best = FLT_MAX;
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
    {
        D3DXVECTOR3 hit;
        unsigned face = 0;
        if (!pMesh->HitTest(hit, face, origin, direction, m_WorldMatrix))
            continue;
        const D3DXVECTOR3 offset = hit - origin;
        const float distance = D3DXVec3Length(&offset);
        // The nearest hit over all meshes is kept. On a miss, point is left as it was.
        if (!found || distance < best)
        {
            best = distance;
            point = hit;
            found = true;
        }
    }
    return found;
}

void GeomObject::GetProjectedBounds(Camera* pCamera, float& minX, float& minY, float& maxX, float& maxY)
{
    minX = minY = FLT_MAX;
    maxX = maxY = FLT_MIN;
    if (!pCamera)
        return;
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &pCamera->GetViewMatrix(), &pCamera->GetProjectionMatrix());
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, m);
    D3DVIEWPORT9 viewport = {0, 0, 0, 0, 0, 1};
    if (IDirect3DDevice9* pDevice = CDeviceStateManager::Instance().GetDevice())
        pDevice->GetViewport(&viewport);
    const float width = float(viewport.Width), height = float(viewport.Height);
    D3DXVECTOR3 corners[8];
    // Only this object's own meshes count, boxed along the world axes. Children are left out.
    BoxCorners(GetWorldBoundsMin(false), GetWorldBoundsMax(false), corners);

    const auto widen = [&](float x, float y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    };
    // Divides by w and maps -1 to 1 onto pixels, with y flipped because screen y runs down. In an
    // 800 by 600 view, 0.5 and 0.5 give x = 600 and y = 150.
    const auto project = [&](const D3DXVECTOR3& point, float& x, float& y) {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &m);
        x = (clip.x / clip.w * 0.5f + 0.5f) * width;
        y = (0.5f - clip.y / clip.w * 0.5f) * height;
    };
    bool inside[8];
    bool anyOutside = false;
    for (int i = 0; i < 8; ++i)
    {
        // A corner must be on the inner side of all six planes. Only such corners are projected
        // directly, since w can be zero or negative for a point behind the eye.
        inside[i] = true;
        for (const D3DXPLANE& plane : planes)
            inside[i] = inside[i] && PlaneDistance(plane, corners[i]) >= 0;
        if (inside[i])
        {
            float x, y;
            project(corners[i], x, y);
            widen(x, y);
        }
        else
            anyOutside = true;
    }
    if (!anyOutside)
        return;
    // Where the edges leaving the view cross the four side planes.
    for (const auto& edge : BOX_EDGES)
    {
        const D3DXVECTOR3& a = corners[edge[0]];
        const D3DXVECTOR3& b = corners[edge[1]];
        if (inside[edge[0]] && inside[edge[1]])
            continue;
        const D3DXVECTOR3 ab = a - b;
        for (int p = 0; p < 4; ++p)
        {
            // This is the plane distance at a minus that at b. With distances 3 and -1 it is 4, so
            // t = 3 / 4 and the cut lies three quarters of the way to b. Near zero the edge runs
            // parallel to the plane and has no usable cut.
            const float denominator = planes[p].a * ab.x + planes[p].b * ab.y + planes[p].c * ab.z;
            if (std::fabs(denominator) <= 1.1920929e-7f)
                continue;
            const float t = PlaneDistance(planes[p], a) / denominator;
            if (t < 0 || t > 1)
                continue;
            const D3DXVECTOR3 cut = a + (b - a) * t;
            // The side planes extend without end, so a cut can also fall outside the view volume.
            // Those not on the positive side of planes[4] are dropped.
            if (!(PlaneDistance(planes[4], cut) > 0))
                continue;
            float x, y;
            project(cut, x, y);
            x = std::min(std::max(x, float(viewport.X)), float(viewport.X) + width);
            y = std::min(std::max(y, float(viewport.Y)), float(viewport.Y) + height);
            widen(x, y);
        }
    }
}

bool GeomObject::IsAnyMeshVisible()
{
    // The world matrix is set before the tests, as in RenderMesh, and stays set afterwards. The
    // object's own visible and culled flags are not consulted.
    CDeviceStateManager::Instance().SetTransform(D3DTS_WORLD, m_WorldMatrix);
    for (const CountedPtr<Mesh>& pMesh : m_Meshes)
        if (pMesh->IsVisible(true))
            return true;
    return false;
}
