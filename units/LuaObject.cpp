#include <Engine/Units/LuaObject.h>

#include "ScriptTexts.h"

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/AnimationController.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Units/Unit.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/LuaStack.h>

#include <d3dx9math.h>

#include <cmath>
#include <vector>

namespace
{
// Above it the pitch of GetEulerAngles counts as straight up.
const float EULER_LIMIT = HALF_PI;
const float DEBUG_COLOUR[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const size_t DEBUG_NAME_LENGTH = 255;

// Corners of the debug cube as signs of the half size, and its twelve edges.
const float CUBE_CORNERS[8][3] = {{-1, -1, -1}, {+1, -1, -1}, {+1, +1, -1}, {-1, +1, -1},
                                  {-1, -1, +1}, {+1, -1, +1}, {+1, +1, +1}, {-1, +1, +1}};
const int CUBE_EDGES[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

D3DXMATRIX Identity()
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    return matrix;
}

const D3DXMATRIX& ParentWorld(const Object& object, const D3DXMATRIX& identity)
{
    return object.GetParent() ? object.GetParent()->GetWorldMatrix() : identity;
}

bool IsAncestorOrSelf(const Object* pCandidate, const Object* pObject)
{
    for (const Object* pAncestor = pObject; pAncestor; pAncestor = pAncestor->GetParent())
        if (pAncestor == pCandidate)
            return true;
    return false;
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 difference = a - b;
    return D3DXVec3Length(&difference);
}
}

void PushLuaVector(lua_State* L, float x, float y, float z)
{
    lua_createtable(L, 3, 0);
    const float values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
    {
        lua_pushnumber(L, values[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_getglobal(L, "Vector");
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

// lua_Object.

const char* const lua_Object::CLASS_NAME = "lua_Object";
const float lua_Object::DEFAULT_BOUNDING_BOX_SIZE = 50.0f;

const lua_Object::MethodEntry lua_Object::METHODS[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_Object::Clone},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartUnblockedAnimation},
    {"OutputDebugInfo", &lua_Object::OutputDebugInfo},
    {"SetBoundingBoxSize", &lua_Object::SetBoundingBoxSize},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetDistanceToCamera", &lua_Object::GetDistanceToCamera},
    {"SetAnimationSpeed", &lua_Object::SetAnimationSpeed},
    {"PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog},
    {"SetMatrixFromObject", &lua_Object::SetMatrixFromObject},
    {"SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs},
    {"RotateX", &lua_Object::RotateX},
    {"RotateY", &lua_Object::RotateY},
    {"RotateZ", &lua_Object::RotateZ},
    {"RotateParentZ", &lua_Object::RotateParentZ},
    {"SetScale", &lua_Object::SetScale},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

lua_Object::lua_Object() : m_pAnimations(new AnimationController) {}

lua_Object::~lua_Object()
{
    if (m_bOutputDebugInfo && m_pObject)
        LogPrintf(g_Log, m_nKind == KIND_OBJECT ? ScriptText::OBJECT_DELETED : ScriptText::GEOM_BASE_DELETED,
                  m_pObject->GetName().c_str());
    m_pAnimations->Clear();
    delete m_pAnimations;
}

bool lua_Object::HasObject(const char* functionName) const
{
    if (m_pObject)
        return true;
    LogPrintf(g_Log, ScriptText::OBJECT_NOT_SET, functionName);
    return false;
}

void lua_Object::LogNameLine(const char* format) const
{
    LogPrintf(g_Log, format, m_pObject ? m_pObject->GetName().c_str() : "");
}

void lua_Object::DrawDebugInfo()
{
    if (!m_bOutputDebugInfo || !m_pObject)
        return;
    const D3DXVECTOR3 position = *m_pObject->GetPosition();
    CDebugInfo& debug = CDebugInfo::Instance();

    CDeviceStateManager* pStates = CDeviceStateManager::PeekInstance();
    IDirect3DDevice9* pDevice = pStates ? pStates->GetDevice() : nullptr;
    D3DVIEWPORT9 viewport;
    if (pDevice && SUCCEEDED(pDevice->GetViewport(&viewport)))
    {
        D3DXVECTOR3 inView, projected;
        D3DXVec3TransformCoord(&inView, &position, &pStates->GetTransformSlot(D3DTS_VIEW));
        D3DXVec3TransformCoord(&projected, &inView, &pStates->GetTransformSlot(D3DTS_PROJECTION));
        if (projected.x > -1.0f && projected.x < 1.0f && projected.y > -1.0f && projected.y < 1.0f && inView.z > 0.0f)
        {
            const float width = static_cast<float>(viewport.Width);
            const float height = static_cast<float>(viewport.Height);
            const int x = static_cast<int>((width * 0.5f + static_cast<float>(viewport.X)) * (projected.x + 1.0f));
            const int y = static_cast<int>(height - (height * 0.5f + static_cast<float>(viewport.Y)) * (projected.y + 1.0f));
            const std::string name = m_pObject->GetName().substr(0, DEBUG_NAME_LENGTH);
            debug.AddText(static_cast<unsigned>(x), static_cast<unsigned>(y), name.c_str(), DEBUG_COLOUR, false);
        }
    }

    const float half = m_fBoundingBoxSize * 0.5f;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = position + D3DXVECTOR3(CUBE_CORNERS[i][0] * half, CUBE_CORNERS[i][1] * half,
                                            CUBE_CORNERS[i][2] * half);
    for (const auto& edge : CUBE_EDGES)
        debug.AddLine(corners[edge[0]], corners[edge[1]], D3DXCOLOR(DEBUG_COLOUR));
}

int lua_Object::GetPosition(lua_State* L)
{
    if (!HasObject("lua_Object::GetPosition"))
        return 0;
    const D3DXVECTOR3 position = *m_pObject->GetPosition();
    PushLuaVector(L, position.x, position.y, position.z);
    return 1;
}

int lua_Object::SetPosition(lua_State* L)
{
    float x = 0, y = 0, z = 0;
    if (!LuaPopNumber(L, z) || !LuaPopNumber(L, y) || !LuaPopNumber(L, x))
    {
        LogPrintf(g_Log, ScriptText::SET_POSITION_BAD);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        return 0;
    }
    if (!HasObject("lua_Object::SetPosition"))
        return 0;
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, x, y, z);
    m_pObject->SetLocalMatrix(translation);
    m_pObject->Update(m_pObject->GetParent() ? &m_pObject->GetParent()->GetWorldMatrix() : nullptr);
    return 0;
}

int lua_Object::AddAnimation(lua_State* L)
{
    if (HasObject("lua_Object::AddAnimation"))
        m_pAnimations->LuaAddAnimation(L, m_pObject);
    return 0;
}

int lua_Object::StartAnimation(lua_State* L)
{
    if (HasObject("lua_Object::StartAnimation"))
        m_pAnimations->LuaStart(L);
    return 0;
}

int lua_Object::StartUnblockedAnimation(lua_State* L) { return StartAnimation(L); }

int lua_Object::StopAnimation(lua_State* L)
{
    const int height = lua_gettop(L);
    bool stopChildren = false;
    std::string name;
    // The flag must be there; it is not used.
    if (!LuaPopBoolean(L, stopChildren) || !LuaPopString(L, -1, name))
    {
        LogPrintf(g_Log, ScriptText::STOP_BAD);
        return 0;
    }
    m_pAnimations->Stop(name);
    if (lua_gettop(L) != height - 2)
    {
        LogPrintf(g_Log, ScriptText::STOP_STACK);
        LogPrintf(g_Log, ScriptText::STACK_BEFORE_AFTER, height - 2, lua_gettop(L));
    }
    return 0;
}

int lua_Object::IsAnimationStarted(lua_State* L)
{
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        LogPrintf(g_Log, ScriptText::IS_STARTED_BAD);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, m_pAnimations->IsAnimationStarted(name));
    return 1;
}

int lua_Object::SetAnimationSpeed(lua_State* L)
{
    float speed = 0;
    std::string name;
    const char* failure = !LuaPopNumber(L, speed)            ? ScriptText::SPEED_BAD_NUMBER
                          : !LuaPopString(L, -1, name) ? ScriptText::SPEED_BAD_NAME
                                                             : nullptr;
    if (failure)
    {
        LogPrintf(g_Log, failure);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        return 0;
    }
    m_pAnimations->SetAnimationSpeed(name, speed);
    return 0;
}

int lua_Object::Link(lua_State* L)
{
    // Checked before anything with a destructor lives here: a wrong value raises the Lua error.
    lua_Object* pChild = LuaClass<lua_Object>::Check(L, -1);
    if (!pChild)
    {
        LogPrintf(g_Log, ScriptText::LINK_WRONG_ARGUMENT);
        return 0;
    }
    lua_pop(L, 1);
    Object* pChildObject = pChild->GetObject();
    if (!pChildObject)
    {
        LogPrintf(g_Log, ScriptText::LINK_NO_OBJECT);
        return 0;
    }
    if (!HasObject("lua_Object::Link"))
        return 0;
    // A link the hierarchy refuses (logged by Object::Link) changes nothing.
    if (IsAncestorOrSelf(pChildObject, m_pObject))
    {
        m_pObject->Link(pChildObject);
        return 0;
    }
    const D3DXMATRIX identity = Identity();
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m_pObject->GetWorldMatrix());
    const D3DXMATRIX local = pChildObject->GetLocalMatrix() * ParentWorld(*pChildObject, identity) * inverse;
    pChildObject->SetLocalMatrix(local);
    m_pObject->Link(pChildObject);
    return 0;
}

int lua_Object::Unlink(lua_State* L)
{
    lua_Object* pChild = LuaClass<lua_Object>::Check(L, -1);
    if (!pChild)
    {
        LogPrintf(g_Log, ScriptText::UNLINK_WRONG_ARGUMENT);
        return 0;
    }
    lua_pop(L, 1);
    Object* pChildObject = pChild->GetObject();
    if (!pChildObject)
    {
        LogPrintf(g_Log, ScriptText::UNLINK_NO_OBJECT);
        return 0;
    }
    if (!HasObject("lua_Object::Unlink"))
        return 0;
    if (!m_pScene)
    {
        LogPrintf(g_Log, ScriptText::SCENE_NOT_SET, "lua_Object::Unlink");
        return 0;
    }
    Object* pRoot = m_pScene->GetRoot();
    const D3DXMATRIX identity = Identity();
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &pRoot->GetLocalMatrix());
    const D3DXMATRIX local = pChildObject->GetLocalMatrix() * ParentWorld(*pChildObject, identity) * inverse;
    pChildObject->SetLocalMatrix(local);
    m_pObject->Unlink(pChildObject);
    pRoot->Link(pChildObject);
    return 0;
}

int lua_Object::Clone(lua_State* L)
{
    std::string suffix;
    if (!LuaPopString(L, -1, suffix))
    {
        LogPrintf(g_Log, ScriptText::CLONE_BAD);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        return 0;
    }
    if (!HasObject("lua_Object::Clone"))
        return 0;
    // A plain object under the same parent, also for a geometry object.
    Object* pClone = new Object(*m_pObject, m_pObject->GetName() + suffix);
    if (!m_pScene || !m_pScene->AddObject(pClone))
    {
        // A name the scene already has (logged by the scene): no half-made clone stays linked.
        if (pClone->GetParent())
            pClone->GetParent()->Unlink(pClone);
        delete pClone;
    }
    return 0;
}

int lua_Object::GetName(lua_State* L)
{
    lua_pushstring(L, m_pObject ? m_pObject->GetName().c_str() : "");
    return 1;
}

int lua_Object::OutputDebugInfo(lua_State* L)
{
    const int height = lua_gettop(L);
    bool output = false;
    if (!LuaPopBoolean(L, output))
    {
        LogPrintf(g_Log, ScriptText::OUTPUT_DEBUG_BAD);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        return 0;
    }
    m_bOutputDebugInfo = output;
    LuaCheckStackSize(L, "lua_Object::OutputDebugInfo", height - 1);
    return 0;
}

int lua_Object::SetBoundingBoxSize(lua_State* L)
{
    const int height = lua_gettop(L);
    float size = 0;
    if (!LuaPopNumber(L, size))
    {
        LogPrintf(g_Log, ScriptText::BOX_SIZE_BAD);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        return 0;
    }
    m_fBoundingBoxSize = size;
    LuaCheckStackSize(L, "lua_Object::SetBoundingBoxSize", height - 1);
    return 0;
}

int lua_Object::SetStartAnimationFromParent(lua_State* L)
{
    const int height = lua_gettop(L);
    bool recursive = false, flag = false;
    const int failed = !LuaPopBoolean(L, recursive) ? 2 : !LuaPopBoolean(L, flag) ? 1 : 0;
    if (failed)
    {
        LogPrintf(g_Log, ScriptText::FROM_PARENT_BAD, failed);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        return 0;
    }
    if (!HasObject("lua_Object::SetStartAnimationFromParent"))
        return 0;
    m_pObject->SetStartAnimationFromParent(flag, recursive);
    LuaCheckStackSize(L, "lua_Object::SetStartAnimationFromParent", height - 2);
    return 0;
}

int lua_Object::GetDistanceToUnit(lua_State* L)
{
    // The unit first: a userdata of another class raises the Lua error before anything here
    // has a destructor.
    const int height = lua_gettop(L);
    CUnit* pUnit = nullptr;
    if (!LuaPopUnit(L, pUnit))
    {
        LogPrintf(g_Log, ScriptText::DISTANCE_TO_UNIT_NOT_UNIT);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        lua_pushnumber(L, 0);
        return 1;
    }
    if (!HasObject("lua_Object::GetDistanceToUnit"))
        return 0;
    lua_pushnumber(L, Distance(pUnit->GetPosition(), *m_pObject->GetPosition()));
    LuaCheckStackSize(L, "lua_Object::GetDistanceToUnit", height);
    return 1;
}

int lua_Object::GetDistanceToCamera(lua_State* L)
{
    if (!HasObject("lua_Object::GetDistanceToCamera"))
        return 0;
    Camera* pCamera = m_pScene ? m_pScene->GetCurrentCamera() : nullptr;
    if (!pCamera)
    {
        LogPrintf(g_Log, ScriptText::NO_CAMERA);
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, Distance(*m_pObject->GetPosition(), *pCamera->GetPosition()));
    return 1;
}

int lua_Object::PrintHierarchyToLog(lua_State* L)
{
    if (!HasObject("lua_Object::PrintHierarchyToLog"))
        return 0;
    // Depth-first pre-order: each object's children right after it.
    std::vector<std::pair<Object*, int>> list = {{m_pObject, 0}};
    for (size_t i = 0; i < list.size(); ++i)
    {
        const std::vector<Object*>& children = list[i].first->GetChildren();
        std::vector<std::pair<Object*, int>> inserted;
        for (Object* pChild : children)
            inserted.emplace_back(pChild, list[i].second + 1);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, inserted.begin(), inserted.end());
    }
    LogPrintf(g_Log, ScriptText::HIERARCHY);
    for (const auto& entry : list)
    {
        for (int level = 0; level < entry.second; ++level)
            LogPrintf(g_Log, ScriptText::HIERARCHY_DEPTH);
        LogPrintf(g_Log, ScriptText::HIERARCHY_NAME, entry.first->GetName().c_str());
    }
    return 0;
}

int lua_Object::CopyMatrix(lua_State* L, bool world, const char* checkName)
{
    const int height = lua_gettop(L);
    lua_Object* pOther = LuaClass<lua_Object>::Check(L, -1);
    lua_pop(L, 1);
    if (!HasObject(checkName) || !pOther || !pOther->HasObject(checkName))
        return 0;
    m_pObject->SetLocalMatrix(world ? pOther->GetObject()->GetWorldMatrix() : pOther->GetObject()->GetLocalMatrix());
    LuaCheckStackSize(L, checkName, height - 1);
    return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* L) { return CopyMatrix(L, false, "lua_Object::SetMatrixFromObject"); }

int lua_Object::SetMatrixFromObjectAbs(lua_State* L)
{
    return CopyMatrix(L, true, "lua_Object::SetMatrixFromObjectAbs");
}

int lua_Object::Transform(lua_State* L, ERotation rotation, const char* methodName)
{
    const int height = lua_gettop(L);
    float value = 0;
    if (!LuaPopNumber(L, value))
    {
        LogPrintf(g_Log, ScriptText::ROTATE_BAD, methodName);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        return 0;
    }
    const std::string checkName = std::string("lua_Object::") + methodName;
    if (!HasObject(checkName.c_str()))
        return 0;
    D3DXMATRIX change;
    const float angle = value * SCRIPT_DEGREES_TO_RADIANS;
    switch (rotation)
    {
    case ROTATE_X: D3DXMatrixRotationX(&change, angle); break;
    case ROTATE_Y: D3DXMatrixRotationY(&change, angle); break;
    case ROTATE_Z:
    case ROTATE_PARENT_Z: D3DXMatrixRotationZ(&change, angle); break;
    case SCALE: D3DXMatrixScaling(&change, value, value, value); break;
    }
    const D3DXMATRIX& local = m_pObject->GetLocalMatrix();
    // About the parent's axes the rotation applies after the local matrix, otherwise before it.
    m_pObject->SetLocalMatrix(rotation == ROTATE_PARENT_Z ? local * change : change * local);
    LuaCheckStackSize(L, checkName.c_str(), height - 1);
    return 0;
}

int lua_Object::RotateX(lua_State* L) { return Transform(L, ROTATE_X, "RotateX"); }
int lua_Object::RotateY(lua_State* L) { return Transform(L, ROTATE_Y, "RotateY"); }
int lua_Object::RotateZ(lua_State* L) { return Transform(L, ROTATE_Z, "RotateZ"); }
int lua_Object::RotateParentZ(lua_State* L) { return Transform(L, ROTATE_PARENT_Z, "RotateParentZ"); }
int lua_Object::SetScale(lua_State* L) { return Transform(L, SCALE, "SetScale"); }

int lua_Object::GetEulerAngles(lua_State* L)
{
    const int height = lua_gettop(L);
    if (!HasObject("lua_Object::GetEulerAngles"))
        return 0;
    const D3DXMATRIX& world = m_pObject->GetWorldMatrix();
    const float x = std::asin(world._13);
    const float turn = std::atan2(world._21, world._22);
    PushLuaVector(L, x, x < EULER_LIMIT ? -turn : turn, 0.0f);
    LuaCheckStackSize(L, "lua_Object::GetEulerAngles", height + 1);
    return 1;
}

int lua_Object::GetParentName(lua_State* L)
{
    lua_pushstring(L, m_pObject ? m_pObject->GetParentName().c_str() : "");
    return 1;
}

// lua_GeomObject.

const char* const lua_GeomObject::CLASS_NAME = "lua_GeomObject";

const lua_GeomObject::MethodEntry lua_GeomObject::METHODS[] = {
    {"GetPosition", &lua_GeomObject::GetPosition},
    {"SetPosition", &lua_GeomObject::SetPosition},
    {"AddAnimation", &lua_GeomObject::AddAnimation},
    {"StartAnimation", &lua_GeomObject::StartAnimation},
    {"StopAnimation", &lua_GeomObject::StopAnimation},
    {"Link", &lua_GeomObject::Link},
    {"Unlink", &lua_GeomObject::Unlink},
    {"Clone", &lua_GeomObject::Clone},
    {"IsVisible", &lua_GeomObject::IsVisible},
    {"SetVisible", &lua_GeomObject::SetVisible},
    {"AddMeshAnimation", &lua_GeomObject::AddMeshAnimation},
    {"AddSkeletalAnimation", &lua_GeomObject::AddSkeletalAnimation},
    {"GetName", &lua_GeomObject::GetName},
    {"IsAnimationStarted", &lua_GeomObject::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_GeomObject::StartUnblockedAnimation},
    {"SetStartAnimationFromParent", &lua_GeomObject::SetStartAnimationFromParent},
    {"SetMaterial", &lua_GeomObject::SetMaterial},
    {"GetMaterialName", &lua_GeomObject::GetMaterialName},
    {"GetDistanceToUnit", &lua_GeomObject::GetDistanceToUnit},
    {"GetEulerAngles", &lua_GeomObject::GetEulerAngles},
    {"GetParentName", &lua_GeomObject::GetParentName},
    {nullptr, nullptr},
};

lua_GeomObject::lua_GeomObject() { m_nKind = KIND_GEOM_OBJECT; }

lua_GeomObject::~lua_GeomObject()
{
    if (m_bOutputDebugInfo && m_pObject)
        LogPrintf(g_Log, ScriptText::GEOM_OBJECT_DELETED, m_pObject->GetName().c_str());
}

GeomObject* lua_GeomObject::GetGeomObject() const { return static_cast<GeomObject*>(m_pObject); }

int lua_GeomObject::Clone(lua_State* L)
{
    std::string parentName, suffix;
    if (!LuaPopString(L, -1, parentName) || !LuaPopString(L, -1, suffix))
    {
        LogPrintf(g_Log, ScriptText::GEOM_CLONE_BAD);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        return 0;
    }
    if (!HasObject("lua_GeomObject::Clone"))
        return 0;
    Object* pParent = m_pScene ? m_pScene->GetObject(parentName, Scene::OBJECT_ANY) : nullptr;
    GetGeomObject()->Clone(suffix, m_pScene, pParent, true, true, true, true);
    return 0;
}

int lua_GeomObject::IsVisible(lua_State* L)
{
    lua_pushboolean(L, m_pObject && m_pObject->IsVisible());
    return 1;
}

int lua_GeomObject::SetVisible(lua_State* L)
{
    bool visible = false;
    if (!LuaPopBoolean(L, visible))
    {
        LogPrintf(g_Log, ScriptText::GEOM_VISIBLE_BAD);
        LogNameLine(ScriptText::OBJECT_NAME_LINE);
        return 0;
    }
    if (!HasObject("lua_GeomObject::SetVisible"))
        return 0;
    GetGeomObject()->SetVisible(visible, false);
    for (Object* pChild : m_pObject->GetChildren())
        if (pChild->GetType() == Scene::TYPE_GEOMETRY)
            static_cast<GeomObject*>(pChild)->SetVisible(visible, true);
    return 0;
}

int lua_GeomObject::AddMeshAnimation(lua_State* L)
{
    const int height = lua_gettop(L);
    float from = 0, to = 0;
    std::string name;
    if (!LuaPopNumber(L, to) || !LuaPopNumber(L, from) || !LuaPopString(L, -1, name))
    {
        LogPrintf(g_Log, ScriptText::MESH_ANIMATION_BAD);
        LogNameLine(ScriptText::GEOM_NAME_LINE);
        return 0;
    }
    if (!HasObject("lua_GeomObject::AddMeshAnimation"))
        return 0;
    m_pAnimations->AddMeshAnimation(name, m_pObject, static_cast<int32_t>(from), static_cast<int32_t>(to));
    LuaCheckStackSize(L, "lua_GeomObject::AddMeshAnimation", height - 3);
    return 0;
}

int lua_GeomObject::AddSkeletalAnimation(lua_State* L)
{
    const int height = lua_gettop(L);
    float from = 0, to = 0;
    std::string name, rootBone;
    if (!LuaPopNumber(L, to) || !LuaPopNumber(L, from) || !LuaPopString(L, -1, rootBone) ||
        !LuaPopString(L, -1, name))
    {
        LogPrintf(g_Log, ScriptText::SKELETAL_ANIMATION_BAD);
        LogNameLine(ScriptText::GEOM_NAME_LINE);
        return 0;
    }
    if (!HasObject("lua_GeomObject::AddSkeletalAnimation"))
        return 0;
    m_pAnimations->AddAnimation(name, static_cast<int32_t>(from), static_cast<int32_t>(to), m_pScene, rootBone,
                                m_pObject->GetName());
    LuaCheckStackSize(L, "lua_GeomObject::AddSkeletalAnimation", height - 4);
    return 0;
}

int lua_GeomObject::SetMaterial(lua_State* L)
{
    const int height = lua_gettop(L);
    float index = 0;
    std::string materialName;
    const char* failure = nullptr;
    if (!LuaPopNumber(L, index))
        failure = ScriptText::SET_MATERIAL_BAD_INDEX;
    else if (!LuaPopString(L, -1, materialName))
        failure = ScriptText::SET_MATERIAL_BAD_NAME;
    if (failure)
    {
        LogPrintf(g_Log, failure);
        LogNameLine(ScriptText::GEOM_NAME_LINE);
        return 0;
    }
    if (!HasObject("lua_GeomObject::SetMaterial"))
        return 0;
    GeomObject* pObject = GetGeomObject();
    Material* pMaterial = m_pScene ? m_pScene->GetMaterial(materialName) : nullptr;
    // Truncated, then compared without sign: negative numbers are out of range too.
    const unsigned meshIndex = static_cast<unsigned>(static_cast<int>(index));
    if (!pMaterial)
        LogPrintf(g_Log, ScriptText::SET_MATERIAL_NO_MATERIAL, materialName.c_str());
    else if (meshIndex >= pObject->GetNumMeshes())
        LogPrintf(g_Log, ScriptText::SET_MATERIAL_RANGE, 0, static_cast<int>(pObject->GetNumMeshes()) - 1);
    else
    {
        pObject->GetMesh(meshIndex)->SetMaterial(pMaterial);
        LuaCheckStackSize(L, "lua_GeomObject::SetMaterial", height - 2);
        return 0;
    }
    LogNameLine(ScriptText::GEOM_NAME_LINE);
    return 0;
}

int lua_GeomObject::GetMaterialName(lua_State* L)
{
    const int height = lua_gettop(L);
    float index = 0;
    if (!LuaPopNumber(L, index))
    {
        LogPrintf(g_Log, ScriptText::MATERIAL_NAME_BAD_INDEX);
        LogNameLine(ScriptText::GEOM_NAME_LINE);
        return 0;
    }
    if (!HasObject("lua_GeomObject::GetMaterialName"))
        return 0;
    GeomObject* pObject = GetGeomObject();
    const unsigned meshIndex = static_cast<unsigned>(static_cast<int>(index));
    if (meshIndex >= pObject->GetNumMeshes())
    {
        LogPrintf(g_Log, ScriptText::MATERIAL_NAME_RANGE, 0, static_cast<int>(pObject->GetNumMeshes()) - 1);
        LogNameLine(ScriptText::GEOM_NAME_LINE);
        lua_pushstring(L, "");
        return 1;
    }
    // A mesh without a material has the empty name.
    const Material* pMaterial = pObject->GetMesh(meshIndex)->GetMaterial();
    lua_pushstring(L, pMaterial ? pMaterial->GetName().c_str() : "");
    LuaCheckStackSize(L, "lua_GeomObject::GetMaterialName", height);
    return 1;
}
