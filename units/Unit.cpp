/*
 * Drives one game unit from Lua coroutines and keeps its scene objects, visibility and debug
 * drawing in step with it. Update is the per-frame path: it resumes the coroutines, then tests the
 * culling box against the view frustum, then refreshes a software-skinned mesh using that result,
 * and lastly draws the debug panel. SetObject and SetGeomObject supply the root dummy and the
 * mesh, and much of the code does nothing or logs until they are set. The box corners are stored
 * in local space and placed through the root dummy's world matrix whenever they are tested or
 * drawn. Lua values are held by registry reference, and functions that push a script value leave
 * exactly one on the stack.
 */
#include <Engine/Units/Unit.h>

#include "ScriptTexts.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Units/LuaObject.h>
#include <Engine/Units/RegularNet.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Units/UnitSurface.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
// The debug panel: white texts 10 pixels apart, the heading triangle in red, the turn's start
// direction in blue, the box in white. The overlay takes colours as fractions of 255; the
// target's cube keeps its colour of (1, 1, 1, 1) on that scale.
const float PANEL_TEXT_COLOUR[4] = {1, 1, 1, 1};
const int PANEL_LINE_HEIGHT = 10;
const D3DXCOLOR HEADING_COLOUR(1, 0, 0, 1);
const D3DXCOLOR TURN_START_COLOUR(0, 0, 1, 1);
const D3DXCOLOR BOX_COLOUR(1, 1, 1, 1);
const D3DXCOLOR TARGET_COLOUR(1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f);
const float TARGET_CUBE_EDGE = 10;
// Without a radius of its own the panel's triangle is this long.
const float PANEL_DEFAULT_LENGTH = 100;
// The twelve edges of the culling box by corner index.
const int BOX_EDGES[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Null counts as no geometry, so callers can test a pointer that may be null before the downcast
// to GeomObject.
bool IsGeometry(const Object* pObject)
{
    return pObject && pObject->GetType() == 0;
}

// The object's own flag when it has one, and every geometry child below it.
void SetHierarchyVisible(Object* pRoot, bool visible)
{
    // A root that is not geometry has no flag to set, but its children are still visited, so pRoot
    // itself must not be null.
    if (IsGeometry(pRoot))
        static_cast<GeomObject*>(pRoot)->SetVisible(visible, false);
    for (Object* pChild : pRoot->GetChildren())
        if (IsGeometry(pChild))
            static_cast<GeomObject*>(pChild)->SetVisible(visible, true);
}

void SetMeshObjectVisible(GeomObject* pMesh, bool visible)
{
    pMesh->SetVisible(visible, false);
    for (Object* pChild : pMesh->GetChildren())
        if (IsGeometry(pChild))
            static_cast<GeomObject*>(pChild)->SetVisible(visible, true);
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 difference = a - b;
    return D3DXVec3Length(&difference);
}

// Walks up the parent chain from pObject, which counts as its own ancestor. A null on either side
// gives false.
bool IsAncestorOrSelf(const Object* pCandidate, const Object* pObject)
{
    for (const Object* pAncestor = pObject; pAncestor; pAncestor = pAncestor->GetParent())
        if (pAncestor == pCandidate)
            return true;
    return false;
}

// A parentless object gets the identity, so local matrix times ParentWorld is the world matrix in
// both cases.
D3DXMATRIX ParentWorld(const Object& object)
{
    if (object.GetParent())
        return object.GetParent()->GetWorldMatrix();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// lua_tostring gives null for an error value that is neither string nor number, such as a table or
// nil; the type name then stands in, so "%s" never receives null. The text belongs to Lua, so use
// it before the value is popped.
const char* ErrorText(lua_State* L, int index)
{
    const char* text = lua_tostring(L, index);
    return text ? text : luaL_typename(L, index);
}

// Runs protected with (script object, function name): coroutine.create of that field.
int CreateFromField(lua_State* L)
{
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "create");
    // The name is copied to the top and lua_gettable swaps it for the field's value, which becomes
    // the sole argument of create. Indexing a nil script object or passing a non-function raises a
    // Lua error here, which is why this runs under lua_pcall.
    lua_pushvalue(L, 2);
    lua_gettable(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // vsnprintf cuts longer text to 511 characters plus the terminator, so a long name shortens
    // the line instead of overrunning the buffer.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}
}

const char* const CUnit::CLASS_NAME = "Unit";
const char* const CUnit::NAME_LINE = ScriptText::UNIT_NAME_LINE;
const D3DXVECTOR3 CUnit::UNSET(FLT_MAX, FLT_MAX, FLT_MAX);

// Exact comparison is right here because UNSET is assigned whole and never computed. One differing
// component makes the vector count as set.
bool CUnit::IsUnset(const D3DXVECTOR3& v)
{
    return v.x == FLT_MAX && v.y == FLT_MAX && v.z == FLT_MAX;
}

// The animation controller is owned by the unit and deleted in the destructor. Angles are in
// radians: the field of view starts at 90 degrees, the rotation speed at its maximum of a quarter
// turn, and the minimum is a tenth of that.
CUnit::CUnit()
    : m_pAnimationController(new AnimationController()),
      m_vPosition(0, 0, 0),
      m_vTarget(UNSET),
      m_Clock(1.0f, 0.0f, GetGlobalTimer()),
      m_fAngle(FLT_MAX),
      m_fRotationSpeed(D3DX_PI / 2),
      m_vRoundPathCentre(UNSET),
      m_vRoundPathDestination(UNSET),
      m_fMaxRotationSpeed(D3DX_PI / 2),
      m_fMinRotationSpeed(D3DX_PI / 20),
      m_fRotationAccelerationAngle(D3DX_PI / 4),
      m_fRotationDecelerationAngle(D3DX_PI / 4),
      m_vRotationStartDirection(UNSET),
      m_fFieldOfView(D3DX_PI / 2),
      m_vUserAngles(0, 0, 0)
{
    // Into the quadrant of non-negative x and y.
    const float x = static_cast<float>(rand()) / 32767.0f;
    const float y = static_cast<float>(rand()) / 32767.0f;
    m_vHeading = D3DXVECTOR3(x, y, 0);
    D3DXVec3Normalize(&m_vHeading, &m_vHeading);
    for (D3DXVECTOR3& corner : m_vBoundingBox)
        corner = D3DXVECTOR3(0, 0, 0);
}

// The scene objects are only hidden, not deleted, because the unit does not own them. Hiding them
// comes first, while the root dummy pointer is still in use, and the animation controller goes
// last.
CUnit::~CUnit()
{
    if (m_pRootDummy)
        SetHierarchyVisible(m_pRootDummy, false);
    LuaClass<CUnit>::Release(m_pScriptInstance);
    if (m_pUnitManager)
        m_pUnitManager->RemoveUnit(this);
    if (m_bOutputDebugInfo)
        LogPrintf(g_Log, ScriptText::UNIT_DELETED, m_Name.c_str());
    m_pAnimationController->Clear();
    delete m_pAnimationController;
}

// The position is taken from the object once, at this call. Passing null detaches the object and
// leaves the last position standing.
void CUnit::SetObject(Object* pObject)
{
    m_pRootDummy = pObject;
    if (pObject)
        m_vPosition = *pObject->GetPosition();
}

void CUnit::SetGeomObject(GeomObject* pGeomObject)
{
    m_pGeomObject = pGeomObject;
    if (!pGeomObject)
        return;
    const D3DXVECTOR3 minimum = pGeomObject->GetWorldBoundsMin(false);
    const D3DXVECTOR3 maximum = pGeomObject->GetWorldBoundsMax(false);
    // Half the wider horizontal extent; height plays no part. World bounds of 4 by 6 give max(2,
    // 3) = 3.
    m_fRadius = std::max((maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f);
    UpdateBoundingBox();
}

// The path receives the surface even when it is null, while the height-change speed then keeps its
// old value. Otherwise that speed is the mean cell size: cells of 10 by 20 give 15.
void CUnit::SetSurface(CUnitSurface* pSurface)
{
    m_pSurface = pSurface;
    m_Path.SetSurface(pSurface);
    if (pSurface)
        m_fZChangeSpeed = (pSurface->GetNet().GetCellX() + pSurface->GetNet().GetCellY()) * 0.5f;
}

void CUnit::BindScriptObject(lua_State* L, int index)
{
    LuaClass<CUnit>::Adopt(L, index, m_pScriptInstance);
}

// Pushes one value in every case, which the fixed argument counts in MakeCoroutine and
// ResumeCoroutines rely on. The global named after the unit is looked up until it is found; from
// then on the registry reference is used, so assigning a different value to that global has no
// effect here.
void CUnit::PushScriptObject(lua_State* L)
{
    if (m_nScriptObjectRef == -1)
    {
        lua_getglobal(L, m_Name.c_str());
        // A nil global gives LUA_REFNIL (-1): looked up again next time.
        m_nScriptObjectRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    if (m_nScriptObjectRef == LUA_REFNIL)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_nScriptObjectRef);
}

void CUnit::MakeCoroutine(lua_State* L, const std::string& functionName, const std::string& coroutineName,
                          const char* failure)
{
    // Function, script object and name are pushed in the order CreateFromField expects at indexes
    // 1 and 2. Success and failure alike leave one value, the coroutine or the error, so the
    // luaL_ref below has exactly one to take.
    lua_pushcfunction(L, &CreateFromField);
    PushScriptObject(L);
    lua_pushstring(L, functionName.c_str());
    if (lua_pcall(L, 2, 1, 0) != 0)
    {
        LogPrintf(g_Log, failure, m_Name.c_str(), functionName.c_str());
        LogPrintf(g_Log, ScriptText::LUA_ERROR, ErrorText(L, -1));
    }
    // Whatever the call left is kept: a failed entry is resumed, and logged, every frame.
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    // luaL_ref popped the value, so it is pushed again for the global. The registry reference
    // keeps the coroutine from being collected even if a script overwrites that global.
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_setglobal(L, coroutineName.c_str());
    m_Coroutines.push_back({coroutineName, reference});
}

// Uses the plain name without a number. The entry is appended to the list, not put in place of an
// earlier one.
void CUnit::CreateCoroutine(lua_State* L, const std::string& functionName)
{
    MakeCoroutine(L, functionName, m_Name + ScriptText::COROUTINE_SUFFIX, ScriptText::CREATE_COROUTINE_FAILED);
}

void CUnit::AddCoroutine(lua_State* L, const std::string& functionName)
{
    // The number is formatted here: the runtime's printf knows no %zd.
    const std::string name = m_Name + ScriptText::COROUTINE_SUFFIX + std::to_string(m_Coroutines.size() + 1);
    // Numbering follows the list size before the append: with one coroutine already present, the
    // next name ends in 2.
    MakeCoroutine(L, functionName, name, ScriptText::ADD_COROUTINE_FAILED);
}

// Takes over tuning values and also running state such as the current state, angle and wait time.
// What makes the unit itself stays: name, position, heading, target, scene objects, script
// references and variables. A new option has to be added here by hand or copies will miss it.
void CUnit::CopyOptions(const CUnit& other)
{
    m_fSpeed = other.m_fSpeed;
    m_fResolveTime = other.m_fResolveTime;
    m_fWaitUntil = other.m_fWaitUntil;
    m_fAngle = other.m_fAngle;
    m_fRotationSpeed = other.m_fRotationSpeed;
    m_fZChangeSpeed = other.m_fZChangeSpeed;
    m_nState = other.m_nState;
    m_nAvoidSide = other.m_nAvoidSide;
    m_bPositionFromSurface = other.m_bPositionFromSurface;
    m_bAllowPriorityWhileResolving = other.m_bAllowPriorityWhileResolving;
    m_bOutputDebugInfo = other.m_bOutputDebugInfo;
    m_bAllowAvoidingCollisions = other.m_bAllowAvoidingCollisions;
    m_fAvoidTimeout = other.m_fAvoidTimeout;
    m_bUseAcceleration = other.m_bUseAcceleration;
    m_fMaxSpeed = other.m_fMaxSpeed;
    m_fMinSpeed = other.m_fMinSpeed;
    m_fAccelerationDistance = other.m_fAccelerationDistance;
    m_fDecelerationDistance = other.m_fDecelerationDistance;
    m_bUseRotationAcceleration = other.m_bUseRotationAcceleration;
    m_fMaxRotationSpeed = other.m_fMaxRotationSpeed;
    m_fMinRotationSpeed = other.m_fMinRotationSpeed;
    m_fRotationAccelerationAngle = other.m_fRotationAccelerationAngle;
    m_fRotationDecelerationAngle = other.m_fRotationDecelerationAngle;
    m_bPushLowerPriority = other.m_bPushLowerPriority;
    m_bUseFrustumCulling = other.m_bUseFrustumCulling;
    m_fBoundingBoxScale = other.m_fBoundingBoxScale;
    m_fScale = other.m_fScale;
}

// The order matters. Scripts run before the culling test, so it sees what they changed, and the
// culling test runs before the skin refresh, which reads m_bInFrustum. The debug strings are
// cleared at the end even when no panel is drawn, so they last one frame and do not pile up.
void CUnit::Update(lua_State* L)
{
    UpdateAnimationSet();
    ResumeCoroutines(L);
    if (m_bUseFrustumCulling)
        UpdateFrustumVisibility();
    RefreshSoftwareSkin();
    UpdateSpeedDependentAnimations();
    UpdateCollisionAnimation();
    if (m_bOutputDebugInfo)
        DrawDebugPanel();
    m_DebugStrings.clear();
}

void CUnit::ResumeCoroutines(lua_State* L)
{
    // By index: a coroutine may add another one while it runs.
    for (size_t i = 0; i < m_Coroutines.size(); ++i)
    {
        // With LUA_MULTRET the number of results varies, so the height is remembered and restored
        // after each coroutine; otherwise the stack would grow every frame.
        const int height = lua_gettop(L);
        // The manager's registry reference, when there is one, saves two lookups by name per
        // coroutine; -1 means it has none.
        if (m_pUnitManager && m_pUnitManager->GetResumeReference() != -1)
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_pUnitManager->GetResumeReference());
        else
        {
            lua_getglobal(L, "coroutine");
            lua_getfield(L, -1, "resume");
            // Drops the library table from under the function, so both branches leave just one
            // value before the arguments.
            lua_remove(L, -2);
        }
        // The entry is read through the index each time, not through a kept C++ reference, because
        // a push_back during the call can move the vector's storage.
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_Coroutines[i].m_nReference);
        // On the first resume the script object becomes the function's parameter; on later ones it
        // is what the pending yield returns.
        PushScriptObject(L);
        // A failure at this level means resume itself raised an error, for instance because the
        // stored value is no coroutine. An error inside the coroutine does not end up here: resume
        // reports it as false plus a message, which the next branch checks.
        if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0)
        {
            LogPrintf(g_Log, ScriptText::UPDATE_COROUTINE_FAILED, m_Coroutines[i].m_Name.c_str());
            LogPrintf(g_Log, ScriptText::LUA_ERROR, ErrorText(L, -1));
        }
        else if (lua_gettop(L) - height == 2 && lua_isboolean(L, -2) && !lua_toboolean(L, -2))
        {
            // The coroutine raised an error or has finished: it stays and fails every frame.
            LogPrintf(g_Log, ScriptText::UPDATE_COROUTINE_FAILED, m_Coroutines[i].m_Name.c_str());
            LogPrintf(g_Log, ScriptText::LUA_ERROR, ErrorText(L, -1));
        }
        lua_settop(L, height);
    }
}

void CUnit::RefreshSoftwareSkin()
{
    // Only a software-skinned mesh that is visible and in view is worth the extra hierarchy pass.
    if (!m_pGeomObject || !m_pRootDummy || m_pGeomObject->IsHardwareSkinningEnabled() ||
        !m_pGeomObject->IsVisible() || !m_bInFrustum)
        return;
    // The skeletal flag is off just for this extra update. Setting it back to true fits the
    // culling state, since this point is reached only with m_bInFrustum true, the same value
    // UpdateFrustumVisibility gives the flag.
    m_pAnimationController->SetSkeletalFlag(false);
    const D3DXMATRIX parentWorld = ParentWorld(*m_pRootDummy);
    m_pRootDummy->Update(&parentWorld);
    m_pRootDummy->UpdateHierarchy();
    m_pAnimationController->SetSkeletalFlag(true);
}

std::string CUnit::GetStateName() const
{
    switch (m_nState)
    {
    case STATE_MOVING:
        return ScriptText::STATE_MOVING;
    case STATE_RESOLVE:
        return ScriptText::STATE_RESOLVE;
    case STATE_AVOID:
        return ScriptText::STATE_AVOID;
    // Any other state has an empty name, so the panel shows its state line without one.
    default:
        return {};
    }
}

void CUnit::SetVariable(const std::string& name, const std::string& value)
{
    m_Variables[name] = value;
}

// Rejects the box only if all eight corners lie on the outer side of one plane. This errs towards
// visible: a large box beside a frustum corner can pass although no part of it shows, but a box
// that reaches into view is not dropped.
bool CUnit::IsInFrustum() const
{
    // A unit without a root dummy has no place in the world.
    if (!m_pRootDummy)
        return false;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_vBoundingBox[i], &m_pRootDummy->GetWorldMatrix());
    // The plane normals point inwards, so a positive distance means inside; a corner exactly on a
    // plane counts as outside.
    const D3DXPLANE* pPlanes = GetCurrentFrustumPlanes();
    for (int plane = 0; plane < 6; ++plane)
    {
        bool inside = false;
        for (const D3DXVECTOR3& corner : corners)
            if (pPlanes[plane].a * corner.x + pPlanes[plane].b * corner.y + pPlanes[plane].c * corner.z +
                    pPlanes[plane].d >
                0)
            {
                inside = true;
                break;
            }
        if (!inside)
            return false;
    }
    return true;
}

// While culling is on, this rewrites the mesh's visible flag in each Update, so what SetVisible
// sets on the mesh lasts only until then. The stored result also serves RefreshSoftwareSkin and
// IsLyingInFrustum.
void CUnit::UpdateFrustumVisibility()
{
    m_bInFrustum = IsInFrustum();
    if (m_pGeomObject)
        SetMeshObjectVisible(m_pGeomObject, m_bInFrustum);
    m_pAnimationController->SetSkeletalFlag(m_bInFrustum);
}

void CUnit::UpdateBoundingBox()
{
    if (!m_pGeomObject)
        return;
    const D3DXVECTOR3 minimum = m_pGeomObject->GetLocalBoundsMin();
    const D3DXVECTOR3 maximum = m_pGeomObject->GetLocalBoundsMax();
    // Half of the added size goes on each side, keeping the box centred. An extent of 10 at scale
    // 1.5 gets a margin of 10 * 0.5 * 0.5 = 2.5 and becomes 15; scale 1 keeps the mesh bounds.
    const D3DXVECTOR3 margin = (maximum - minimum) * ((m_fBoundingBoxScale - 1) * 0.5f);
    const D3DXVECTOR3 m = minimum - margin;
    const D3DXVECTOR3 M = maximum + margin;
    // Corners 0 to 3 go round the lower face and 4 to 7 round the upper one in the same order, so
    // corner i + 4 sits above corner i. BOX_EDGES depends on this numbering.
    m_vBoundingBox[0] = D3DXVECTOR3(m.x, m.y, m.z);
    m_vBoundingBox[1] = D3DXVECTOR3(M.x, m.y, m.z);
    m_vBoundingBox[2] = D3DXVECTOR3(M.x, M.y, m.z);
    m_vBoundingBox[3] = D3DXVECTOR3(m.x, M.y, m.z);
    m_vBoundingBox[4] = D3DXVECTOR3(m.x, m.y, M.z);
    m_vBoundingBox[5] = D3DXVECTOR3(M.x, m.y, M.z);
    m_vBoundingBox[6] = D3DXVECTOR3(M.x, M.y, M.z);
    m_vBoundingBox[7] = D3DXVECTOR3(m.x, M.y, M.z);
}

// The test is made in three dimensions, so a height difference widens the angle too. Null and the
// unit itself are never in view.
bool CUnit::IsUnitInFOV(const CUnit* pOther) const
{
    if (!pOther || pOther == this)
        return false;
    D3DXVECTOR3 direction = pOther->m_vPosition - m_vPosition;
    D3DXVec3Normalize(&direction, &direction);
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &m_vHeading, &direction);
    // For unit vectors the cross product's length is the sine and the dot product the cosine, so
    // atan2f gives the unsigned angle from 0 to pi. With heading (1, 0, 0) and an offset of (4, 3,
    // 0), the direction is (0.8, 0.6, 0) and the angle atan2(0.6, 0.8), about 37 degrees. That is
    // within the 45 degrees either side of the default field of view.
    const float angle = atan2f(D3DXVec3Length(&cross), D3DXVec3Dot(&m_vHeading, &direction));
    return angle <= m_fFieldOfView * 0.5f;
}

void CUnit::DrawDebugPanel()
{
    if (!m_bOutputDebugInfo)
        return;
    CDebugInfo& debug = CDebugInfo::Instance();

    // The state manager or its device may be absent. Then just the texts are skipped; the lines
    // and the cube below do not need the viewport.
    CDeviceStateManager* pStates = CDeviceStateManager::PeekInstance();
    IDirect3DDevice9* pDevice = pStates ? pStates->GetDevice() : nullptr;
    D3DVIEWPORT9 viewport;
    if (pDevice && SUCCEEDED(pDevice->GetViewport(&viewport)))
    {
        D3DXVECTOR3 inView, projected;
        D3DXVec3TransformCoord(&inView, &m_vPosition, &pStates->GetTransformSlot(D3DTS_VIEW));
        D3DXVec3TransformCoord(&projected, &inView, &pStates->GetTransformSlot(D3DTS_PROJECTION));
        // The view-space depth is checked separately because the perspective divide can also bring
        // points behind the camera into the -1 to 1 range.
        if (inView.z > 0 && projected.x > -1 && projected.x < 1 && projected.y > -1 && projected.y < 1)
        {
            const float width = static_cast<float>(viewport.Width);
            const float height = static_cast<float>(viewport.Height);
            // Maps -1 to 1 onto pixels. For a viewport of 800 by 600 at the origin, projected (0,
            // 0.5) gives x = 400 * 1 = 400 and y = 600 - 300 * 1.5 = 150; y is flipped because
            // screen rows count downwards.
            const int x = static_cast<int>((width * 0.5f + static_cast<float>(viewport.X)) * (projected.x + 1));
            const int y = static_cast<int>(height - (height * 0.5f + static_cast<float>(viewport.Y)) * (projected.y + 1));
            std::vector<std::string> lines;
            lines.push_back(m_Name);
            lines.push_back(Format(ScriptText::PANEL_ANGLE, m_fAngle * RADIANS_TO_DEGREES));
            lines.push_back(Format(ScriptText::PANEL_SPEED, m_fSpeed));
            lines.push_back(Format(ScriptText::PANEL_STATE, GetStateName().c_str()));
            lines.push_back(Format(ScriptText::PANEL_POSITION, m_vPosition.x, m_vPosition.y, m_vPosition.z));
            lines.insert(lines.end(), m_DebugStrings.begin(), m_DebugStrings.end());
            for (const auto& variable : m_Variables)
                lines.push_back(variable.first + ScriptText::PANEL_VARIABLE_SEPARATOR + variable.second);
            for (size_t i = 0; i < lines.size(); ++i)
                debug.AddText(static_cast<unsigned>(x), static_cast<unsigned>(y + PANEL_LINE_HEIGHT * int(i)),
                              lines[i].c_str(), PANEL_TEXT_COLOUR, false);
        }
    }

    DrawHeadingTriangle(m_vHeading, HEADING_COLOUR);
    if (!IsUnset(m_vRotationStartDirection))
        DrawHeadingTriangle(m_vRotationStartDirection, TURN_START_COLOUR);
    m_Path.DrawDebug(&debug);
    // An unset target lies at the largest float: nothing to mark.
    if (!IsUnset(m_vTarget))
        debug.AddCube(TARGET_CUBE_EDGE, m_vTarget, TARGET_COLOUR);
    DrawBoundingBox();
}

// Draws an upright triangle from the unit's position: one side along the direction, one straight
// up at half that length, and one joining their ends. A radius of 3 gives sides of 15 and 7.5.
void CUnit::DrawHeadingTriangle(const D3DXVECTOR3& direction, const D3DXCOLOR& colour)
{
    CDebugInfo& debug = CDebugInfo::Instance();
    float length = m_fRadius * 5;
    // A negative radius means none has been set; zero is taken as it is and shrinks the triangle
    // to a point.
    if (length < 0)
        length = PANEL_DEFAULT_LENGTH;
    const D3DXVECTOR3 ahead = m_vPosition + direction * length;
    const D3DXVECTOR3 above = m_vPosition + D3DXVECTOR3(0, 0, length * 0.5f);
    debug.AddLine(m_vPosition, ahead, colour);
    debug.AddLine(m_vPosition, above, colour);
    debug.AddLine(ahead, above, colour);
}

void CUnit::DrawBoundingBox()
{
    if (!m_pRootDummy)
        return;
    D3DXVECTOR3 corners[8];
    // The same transform as in IsInFrustum, so the drawn box is the one that is tested.
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_vBoundingBox[i], &m_pRootDummy->GetWorldMatrix());
    CDebugInfo& debug = CDebugInfo::Instance();
    for (const auto& edge : BOX_EDGES)
        debug.AddLine(corners[edge[0]], corners[edge[1]], BOX_COLOUR);
}

// Switching culling on takes effect at the next Update. Switching it off has to undo the last
// result here, as Update then no longer touches the visibility.
void CUnit::SetUseFrustumCulling(bool enabled)
{
    m_bUseFrustumCulling = enabled;
    if (enabled)
        return;
    // Everything shows and animates again; the skin refresh needs the unit counted as seen.
    m_bInFrustum = true;
    if (m_pGeomObject)
        SetMeshObjectVisible(m_pGeomObject, true);
    m_pAnimationController->SetSkeletalFlag(true);
}

// The box is rebuilt from the mesh bounds and not from the old corners, so repeated calls do not
// multiply up. Without a mesh the scale is just stored, and SetGeomObject applies it later.
void CUnit::SetBoundingBoxScale(float scale)
{
    m_fBoundingBoxScale = scale;
    UpdateBoundingBox();
}

// Needs both the mesh and the root dummy, and acts on everything below the root dummy, not on the
// mesh alone.
void CUnit::SetVisible(bool visible)
{
    if (!IsGeometry(m_pGeomObject) || !m_pRootDummy)
        return;
    SetHierarchyVisible(m_pRootDummy, visible);
}

// The unit object's side of its script methods.

std::optional<std::string> CUnit::GetVariable(const std::string& name) const
{
    // Uses find instead of operator[], so asking for an unknown name adds no empty entry, and a
    // variable set to an empty string stays distinct from a missing one.
    const auto found = m_Variables.find(name);
    if (found == m_Variables.end())
        return std::nullopt;
    return found->second;
}

// With culling on, the answer is the one stored by the last Update; with it off nothing refreshes
// that value, so the test is made on the spot.
bool CUnit::IsLyingInFrustum() const
{
    return m_bUseFrustumCulling ? m_bInFrustum : IsInFrustum();
}

// The neighbour is handed to the script through the global that bears its name, so the script gets
// nil if no such global exists, as it does when there is no nearest unit. The returned 1 is the
// number of values pushed.
LuaPushed CUnit::PushNearestUnit(lua_State* L) const
{
    const CUnit* pNearest = m_pUnitManager ? m_pUnitManager->GetNearestUnit(this) : nullptr;
    if (pNearest)
        lua_getglobal(L, pNearest->GetName().c_str());
    else
        lua_pushnil(L);
    return {1};
}

// Measured between the two positions; the radii are not subtracted. pOther must not be null.
float CUnit::DistanceToUnit(const CUnit* pOther) const
{
    return Distance(m_vPosition, pOther->m_vPosition);
}

float CUnit::DistanceToObject(Object* pObject) const
{
    return Distance(m_vPosition, *pObject->GetPosition());
}

// Attaches an object below the root dummy without moving it in the world. Each missing part is
// logged together with the unit's name and leaves the hierarchy as it was.
void CUnit::LinkObject(lua_Object* pWrapper)
{
    if (!pWrapper)
    {
        LogPrintf(g_Log, ScriptText::UNIT_LINK_WRONG_ARGUMENT);
        LogUnitName();
        return;
    }
    Object* pObject = pWrapper->GetObject();
    if (!pObject)
    {
        LogPrintf(g_Log, ScriptText::UNIT_LINK_NO_OBJECT);
        LogUnitName();
        return;
    }
    if (!m_pRootDummy)
    {
        LogPrintf(g_Log, ScriptText::UNIT_WITHOUT_OBJECTS, "CUnit::Link");
        LogUnitName();
        return;
    }
    // A link the hierarchy refuses (logged by Object::Link) changes nothing.
    if (IsAncestorOrSelf(pObject, m_pRootDummy))
    {
        m_pRootDummy->Link(pObject);
        return;
    }
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m_pRootDummy->GetWorldMatrix());
    // Local times parent world is the object's world matrix, and the inverse expresses it relative
    // to the root dummy. A parentless object at x = 10 under a root dummy at x = 4 gets local x =
    // 6. This must come before the Unlink below, because ParentWorld still needs the old parent.
    pObject->SetLocalMatrix(pObject->GetLocalMatrix() * ParentWorld(*pObject) * inverse);
    if (pObject->GetParent())
        pObject->GetParent()->Unlink(pObject);
    m_pRootDummy->Link(pObject);
}

// The reverse of LinkObject: the object moves from the root dummy to the scene root and keeps its
// world placement.
void CUnit::UnlinkObject(lua_Object* pWrapper)
{
    if (!pWrapper)
    {
        LogPrintf(g_Log, ScriptText::UNIT_UNLINK_WRONG_ARGUMENT);
        LogUnitName();
        return;
    }
    Object* pObject = pWrapper->GetObject();
    if (!pObject)
    {
        LogPrintf(g_Log, ScriptText::UNIT_UNLINK_NO_OBJECT);
        LogUnitName();
        return;
    }
    Object* pRoot = m_pScene ? m_pScene->GetRoot() : nullptr;
    if (!m_pRootDummy || !pRoot)
    {
        LogPrintf(g_Log, ScriptText::UNIT_WITHOUT_OBJECTS, "CUnit::Unlink");
        LogUnitName();
        return;
    }
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &pRoot->GetLocalMatrix());
    // The world matrix is again built from the current parent, so it is computed before unlinking.
    // Local x = 6 under a root dummy at x = 4 gives 10 when the scene root's matrix is the
    // identity.
    pObject->SetLocalMatrix(pObject->GetLocalMatrix() * ParentWorld(*pObject) * inverse);
    m_pRootDummy->Unlink(pObject);
    pRoot->Link(pObject);
}

// An empty string means that no mesh is set.
std::string CUnit::GetGeomObjectName() const
{
    return m_pGeomObject ? m_pGeomObject->GetName() : std::string();
}

std::string CUnit::GetRootDummyName() const
{
    return m_pRootDummy ? m_pRootDummy->GetName() : std::string();
}

// Follows the messages of LinkObject and UnlinkObject, whose own text is logged without the unit's
// name.
void CUnit::LogUnitName() const
{
    LogPrintf(g_Log, NAME_LINE, m_Name.c_str());
}
