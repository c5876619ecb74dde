/*
 * Lets Lua scripts drive scene objects through two wrappers, a plain one and one derived from it
 * for geometry. Each has a method table: Method rows get the raw Lua stack, while Bind rows and
 * Call turn stack values into typed arguments and carry the text logged for a bad one. A wrapper
 * can exist with no object attached, so operations that need the object ask HasObject first, then
 * read the object or rewrite its local matrix. Animations go to a controller the wrapper owns,
 * whereas the object and the scene are pointers it does not delete.
 */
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

#include <d3dx9math.h>

#include <cmath>
#include <vector>

namespace
{
// Above it the pitch of GetEulerAngles counts as straight up.
const float EULER_LIMIT = HALF_PI;
// Four floats, so that one array serves AddText directly and the D3DXCOLOR made from it for the
// lines.
const float DEBUG_COLOUR[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Longest piece of an object name drawn on the screen, in characters; substr drops the rest.
const size_t DEBUG_NAME_LENGTH = 255;

// Corners of the debug cube as signs of the half size, and its twelve edges.
const float CUBE_CORNERS[8][3] = {{-1, -1, -1}, {+1, -1, -1}, {+1, +1, -1}, {-1, +1, -1},
                                  {-1, -1, +1}, {+1, -1, +1}, {+1, +1, +1}, {-1, +1, +1}};
// Pairs of indices into CUBE_CORNERS: four edges at z -1, four at z +1, then four joining the two
// faces. Corner i + 4 differs from corner i by the sign of z alone, so {2, 6} runs from (+1, +1,
// -1) to (+1, +1, +1).
const int CUBE_EDGES[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The default constructor of D3DXMATRIX leaves the elements unset, so the matrix has to be filled
// before use.
D3DXMATRIX Identity()
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    return matrix;
}

// Returns a reference, so the caller supplies the identity for an object without a parent and must
// keep it alive while the result is in use. A local identity here would be gone on return.
const D3DXMATRIX& ParentWorld(const Object& object, const D3DXMATRIX& identity)
{
    return object.GetParent() ? object.GetParent()->GetWorldMatrix() : identity;
}

// Climbs from pObject through its parents, starting with pObject itself, so equal pointers give
// true. Link uses it to recognise a child that lies above its would-be parent.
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

// Leaves exactly one new value on the stack, a table with x, y and z at indices 1, 2 and 3.
void PushLuaVector(lua_State* L, float x, float y, float z)
{
    lua_createtable(L, 3, 0);
    const float values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
    {
        lua_pushnumber(L, values[i]);
        // With the number on top, the table is at -2. lua_rawseti pops the number and leaves the
        // table on top for the next round; i + 1 is there because Lua arrays start at 1.
        lua_rawseti(L, -2, i + 1);
    }
    // If scripts have defined a global table named Vector, it becomes the metatable, and
    // lua_setmetatable pops it. Otherwise the value read, nil included, is popped by hand. Either
    // way the new table ends on top.
    lua_getglobal(L, "Vector");
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

// lua_Object.

const char* const lua_Object::CLASS_NAME = "lua_Object";
// DrawDebugInfo halves the size in use, so with 50 the cube reaches 25 to each side of the
// object's position.
const float lua_Object::DEFAULT_BOUNDING_BOX_SIZE = 50.0f;

const char* const lua_Object::NAME_LINE = ScriptText::OBJECT_NAME_LINE;

// The wrapper's script methods, in the order scripts know them. The methods the geometry
// wrapper's table shares are members, so that both tables reach the same operation.
const lua_Object::MethodEntry lua_Object::METHODS[] = {
    Method("GetPosition", &lua_Object::GetPosition),
    Method("SetPosition", &lua_Object::SetPosition),
    Method("AddAnimation", &lua_Object::AddAnimation),
    Method("StartAnimation", &lua_Object::StartAnimation),
    Method("StopAnimation", &lua_Object::StopAnimation),
    Method("Link", &lua_Object::Link),
    Method("Unlink", &lua_Object::Unlink),
    Bind<&lua_Object::CloneObject>("Clone", Bad(ScriptText::CLONE_BAD)),
    Method("GetName", &lua_Object::GetName),
    Method("IsAnimationStarted", &lua_Object::IsAnimationStarted),
    Method("StartUnblockedAnimation", &lua_Object::StartUnblockedAnimation),
    Bind<&lua_Object::SetOutputDebugInfo>("OutputDebugInfo", Bad(ScriptText::OUTPUT_DEBUG_BAD),
                                          StackCheck("lua_Object::OutputDebugInfo")),
    Bind<&lua_Object::SetBoundingBoxSize>("SetBoundingBoxSize", Bad(ScriptText::BOX_SIZE_BAD),
                                          StackCheck("lua_Object::SetBoundingBoxSize")),
    Method("SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent),
    Method("GetDistanceToUnit", &lua_Object::GetDistanceToUnit),
    Method("GetDistanceToCamera", &lua_Object::GetDistanceToCamera),
    Bind<&lua_Object::SetAnimationSpeed>("SetAnimationSpeed", BadEach(ScriptText::SPEED_BAD)),
    Method("PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog),
    Method("SetMatrixFromObject", &lua_Object::SetMatrixFromObject),
    Method("SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs),
    Bind<&lua_Object::RotateX>("RotateX", Bad(ScriptText::ROTATE_X_BAD), StackCheck("lua_Object::RotateX")),
    Bind<&lua_Object::RotateY>("RotateY", Bad(ScriptText::ROTATE_Y_BAD), StackCheck("lua_Object::RotateY")),
    Bind<&lua_Object::RotateZ>("RotateZ", Bad(ScriptText::ROTATE_Z_BAD), StackCheck("lua_Object::RotateZ")),
    Bind<&lua_Object::RotateParentZ>("RotateParentZ", Bad(ScriptText::ROTATE_PARENT_Z_BAD),
                                     StackCheck("lua_Object::RotateParentZ")),
    Bind<&lua_Object::SetScale>("SetScale", Bad(ScriptText::SCALE_BAD), StackCheck("lua_Object::SetScale")),
    Method("GetEulerAngles", &lua_Object::GetEulerAngles),
    Method("GetParentName", &lua_Object::GetParentName),
    {},
};

// The controller is made before an object is attached, so the animation methods can use it without
// a null test.
lua_Object::lua_Object() : m_pAnimations(new AnimationController) {}

// The object must still exist here if debug output is on, since its name is read for the log. For
// geometry ~lua_GeomObject has already run and logged a line of its own; m_nKind picks the text
// for the second line because the derived part is gone by now.
lua_Object::~lua_Object()
{
    if (m_bOutputDebugInfo && m_pObject)
        LogPrintf(g_Log, m_nKind == KIND_OBJECT ? ScriptText::OBJECT_DELETED : ScriptText::GEOM_BASE_DELETED,
                  m_pObject->GetName().c_str());
    m_pAnimations->Clear();
    delete m_pAnimations;
}

// Guard for the methods below: false means that a line with functionName was logged and that
// m_pObject must not be touched. Callers pass the name scripts know, which can differ from the C++
// member, as in SetTranslation.
bool lua_Object::HasObject(const char* functionName) const
{
    if (m_pObject)
        return true;
    LogPrintf(g_Log, ScriptText::OBJECT_NOT_SET, functionName);
    return false;
}

// Empty text without an object, so LogNameLine needs no guard of its own.
const char* lua_Object::ScriptName() const
{
    return m_pObject ? m_pObject->GetName().c_str() : "";
}

void lua_Object::LogNameLine(const char* format) const
{
    LogPrintf(g_Log, format, ScriptName());
}

// Queues the object's name and a cube around its position. lua_Proxy::Render calls this for each
// object wrapper of the main scene.
void lua_Object::DrawDebugInfo()
{
    if (!m_bOutputDebugInfo || !m_pObject)
        return;
    const D3DXVECTOR3 position = *m_pObject->GetPosition();
    CDebugInfo& debug = CDebugInfo::Instance();

    CDeviceStateManager* pStates = CDeviceStateManager::PeekInstance();
    // Without a state manager, a device or a viewport the name is left out, but the cube below is
    // still added.
    IDirect3DDevice9* pDevice = pStates ? pStates->GetDevice() : nullptr;
    D3DVIEWPORT9 viewport;
    if (pDevice && SUCCEEDED(pDevice->GetViewport(&viewport)))
    {
        // View and projection are applied one after the other because the visibility test needs
        // the depth in view space. After the perspective divide, a point behind the camera can
        // also land between -1 and 1 in x and y; inView.z > 0 rules it out.
        D3DXVECTOR3 inView, projected;
        D3DXVec3TransformCoord(&inView, &position, &pStates->GetTransformSlot(D3DTS_VIEW));
        D3DXVec3TransformCoord(&projected, &inView, &pStates->GetTransformSlot(D3DTS_PROJECTION));
        if (projected.x > -1.0f && projected.x < 1.0f && projected.y > -1.0f && projected.y < 1.0f && inView.z > 0.0f)
        {
            const float width = static_cast<float>(viewport.Width);
            const float height = static_cast<float>(viewport.Height);
            // Maps -1 to 1 onto pixels. For an 800 by 600 viewport at 0, 0 the projected point
            // (0.5, 0.5) gives x = 400 * 1.5 = 600 and y = 600 - 300 * 1.5 = 150. The subtraction
            // is needed because screen rows grow downwards.
            const int x = static_cast<int>((width * 0.5f + static_cast<float>(viewport.X)) * (projected.x + 1.0f));
            const int y = static_cast<int>(height - (height * 0.5f + static_cast<float>(viewport.Y)) * (projected.y + 1.0f));
            const std::string name = m_pObject->GetName().substr(0, DEBUG_NAME_LENGTH);
            debug.AddText(static_cast<unsigned>(x), static_cast<unsigned>(y), name.c_str(), DEBUG_COLOUR, false);
        }
    }

    // The corners are plain offsets from the position. The object's rotation and scale play no
    // part, so the cube stays parallel to the axes.
    const float half = m_fBoundingBoxSize * 0.5f;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = position + D3DXVECTOR3(CUBE_CORNERS[i][0] * half, CUBE_CORNERS[i][1] * half,
                                            CUBE_CORNERS[i][2] * half);
    for (const auto& edge : CUBE_EDGES)
        debug.AddLine(corners[edge[0]], corners[edge[1]], D3DXCOLOR(DEBUG_COLOUR));
}

// Without an object no value is returned, which a script sees as nil when it assigns the result.
int lua_Object::GetPosition(lua_State* L)
{
    if (!HasObject("lua_Object::GetPosition"))
        return 0;
    const D3DXVECTOR3 position = *m_pObject->GetPosition();
    PushLuaVector(L, position.x, position.y, position.z);
    return 1;
}

// Call takes the vector off the Lua stack as a D3DXVECTOR3 and hands it to SetTranslation, where
// the work is done.
int lua_Object::SetPosition(lua_State* L)
{
    return Call<&lua_Object::SetTranslation>(L, Bad(ScriptText::SET_POSITION_BAD));
}

void lua_Object::SetTranslation(const D3DXVECTOR3& position)
{
    if (!HasObject("lua_Object::SetPosition"))
        return;
    // A pure translation replaces the whole local matrix, so earlier rotation and scale are
    // dropped. A script that wants both sets the position first and rotates or scales afterwards,
    // as Transform multiplies into the matrix it finds.
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
    m_pObject->SetLocalMatrix(translation);
    // The position is relative to the parent, whose world matrix is passed on; an object without a
    // parent passes null.
    m_pObject->Update(m_pObject->GetParent() ? &m_pObject->GetParent()->GetWorldMatrix() : nullptr);
}

// The controller reads the script's arguments from the stack itself and is told which object to
// animate.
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

// A second script name for the same operation: it behaves exactly as StartAnimation does.
int lua_Object::StartUnblockedAnimation(lua_State* L) { return StartAnimation(L); }

int lua_Object::StopAnimation(lua_State* L)
{
    return Call<&lua_Object::StopNamedAnimation>(L, Bad(ScriptText::STOP_BAD).WithoutNameLine(),
                                                 StackCheckBeforeAfter(ScriptText::STOP_STACK));
}

// There is no HasObject test, because the controller finds the animation by name and lives as long
// as the wrapper.
void lua_Object::StopNamedAnimation(const std::string& name, bool)
{
    // The flag must be there; it is not used.
    m_pAnimations->Stop(name);
}

// LUA_RETURNS_FALSE is the result chosen for a bad argument, so that a script can still test the
// answer.
int lua_Object::IsAnimationStarted(lua_State* L)
{
    return Call<&lua_Object::IsNamedAnimationStarted>(L, Bad(ScriptText::IS_STARTED_BAD, LUA_RETURNS_FALSE));
}

bool lua_Object::IsNamedAnimationStarted(const std::string& name) const
{
    return m_pAnimations->IsAnimationStarted(name);
}

void lua_Object::SetAnimationSpeed(const std::string& name, float speed)
{
    m_pAnimations->SetAnimationSpeed(name, speed);
}

// Hangs the child under this object without moving it in the world. Its new local matrix is its
// world matrix times the inverse of this object's world matrix: with translations alone, a child
// at world x = 10 under a parent at x = 4 gets local x = 6. The child's wrapper must be on top of
// the stack.
int lua_Object::Link(lua_State* L)
{
    // Checked before anything with a destructor lives here: a wrong value raises the Lua error.
    lua_Object* pChild = LuaClass<lua_Object>::Check(L, -1);
    if (!pChild)
    {
        LogPrintf(g_Log, ScriptText::LINK_WRONG_ARGUMENT);
        return 0;
    }
    // After this pop the method makes no further Lua call, so the collector has no occasion here
    // to take the child's userdata while pChild is in use.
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
        // The test comes before SetLocalMatrix for a reason: the child is this object or one of
        // its ancestors, and a refused link would otherwise still have changed its matrix. The
        // call is made just for the log line.
        m_pObject->Link(pChildObject);
        return 0;
    }
    const D3DXMATRIX identity = Identity();
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m_pObject->GetWorldMatrix());
    // The child's world matrix is worked out from its local matrix and its present parent. This
    // has to happen before Link, which changes the parent that ParentWorld reads.
    const D3DXMATRIX local = pChildObject->GetLocalMatrix() * ParentWorld(*pChildObject, identity) * inverse;
    pChildObject->SetLocalMatrix(local);
    m_pObject->Link(pChildObject);
    return 0;
}

// The reverse of Link: the child keeps its place in the world but ends up under the scene's root
// rather than without a parent. That is why a scene is required here and not in Link.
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
    // The root is the top of the hierarchy, so its local matrix serves as its world matrix.
    D3DXMatrixInverse(&inverse, nullptr, &pRoot->GetLocalMatrix());
    const D3DXMATRIX local = pChildObject->GetLocalMatrix() * ParentWorld(*pChildObject, identity) * inverse;
    pChildObject->SetLocalMatrix(local);
    // The child leaves its old parent before the root takes it, so it does not stand in two child
    // lists at once.
    m_pObject->Unlink(pChildObject);
    pRoot->Link(pChildObject);
    return 0;
}

// The clone's name is the object's name with the suffix added: "Door" with "_2" gives "Door_2".
void lua_Object::CloneObject(const std::string& suffix)
{
    if (!HasObject("lua_Object::Clone"))
        return;
    // A plain object under the same parent, also for a geometry object.
    Object* pClone = new Object(*m_pObject, m_pObject->GetName() + suffix);
    // Once AddObject succeeds the clone is left to the scene. With no scene, or after a refusal,
    // it still belongs to this method, which must dispose of it.
    if (!m_pScene || !m_pScene->AddObject(pClone))
    {
        // A name the scene already has (logged by the scene): no half-made clone stays linked.
        if (pClone->GetParent())
            pClone->GetParent()->Unlink(pClone);
        // Comes after the unlinking, so that the parent's child list does not keep a pointer to
        // freed memory.
        delete pClone;
    }
}

// A wrapper without an object gives an empty string and logs nothing, unlike the methods that go
// through HasObject.
int lua_Object::GetName(lua_State* L)
{
    lua_pushstring(L, m_pObject ? m_pObject->GetName().c_str() : "");
    return 1;
}

int lua_Object::SetStartAnimationFromParent(lua_State* L)
{
    return Call<&lua_Object::StartAnimationsFromParent>(L, Bad(ScriptText::FROM_PARENT_BAD),
                                                        StackCheck("lua_Object::SetStartAnimationFromParent"));
}

void lua_Object::StartAnimationsFromParent(bool flag, bool recursive)
{
    if (HasObject("lua_Object::SetStartAnimationFromParent"))
        m_pObject->SetStartAnimationFromParent(flag, recursive);
}

int lua_Object::GetDistanceToUnit(lua_State* L)
{
    return Call<&lua_Object::PushDistanceToUnit>(L, Bad(ScriptText::DISTANCE_TO_UNIT_NOT_UNIT, LUA_RETURNS_ZERO),
                                                 StackCheck("lua_Object::GetDistanceToUnit"));
}

// LuaPushed carries the number of values left on the stack: none without an object, otherwise the
// straight-line distance between the two positions.
LuaPushed lua_Object::PushDistanceToUnit(lua_State* L, const CUnit* pUnit)
{
    if (!HasObject("lua_Object::GetDistanceToUnit"))
        return {0};
    lua_pushnumber(L, Distance(pUnit->GetPosition(), *m_pObject->GetPosition()));
    return {1};
}

int lua_Object::GetDistanceToCamera(lua_State* L)
{
    if (!HasObject("lua_Object::GetDistanceToCamera"))
        return 0;
    // A missing scene and a missing camera are treated alike: both are logged and give the script
    // the number 0, whereas a missing object gives no value.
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
    // The list is both the work queue and the result, and it grows while the loop runs; an index
    // is used because insert invalidates iterators. For R with children A and B, and C under A, it
    // goes from R to R A B and then to R A C B.
    for (size_t i = 0; i < list.size(); ++i)
    {
        const std::vector<Object*>& children = list[i].first->GetChildren();
        // Gathering the children first keeps their order. Inserting them one at a time at i + 1
        // would reverse them.
        std::vector<std::pair<Object*, int>> inserted;
        for (Object* pChild : children)
            inserted.emplace_back(pChild, list[i].second + 1);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, inserted.begin(), inserted.end());
    }
    LogPrintf(g_Log, ScriptText::HIERARCHY);
    for (const auto& entry : list)
    {
        // The depth text is written once per level, so an object two levels below the start gets
        // it twice before its name.
        for (int level = 0; level < entry.second; ++level)
            LogPrintf(g_Log, ScriptText::HIERARCHY_DEPTH);
        LogPrintf(g_Log, ScriptText::HIERARCHY_NAME, entry.first->GetName().c_str());
    }
    return 0;
}

// Does the work of both SetMatrixFromObject methods. The flag chooses which matrix of the other
// object is read, but the result goes into this object's local matrix either way. With world set,
// the two therefore coincide in the world when this object has no parent or its parent's world
// matrix is the identity.
int lua_Object::CopyMatrix(lua_State* L, bool world, const char* checkName)
{
    // Measured with the argument still on the stack, hence the height - 1 expected at the end: 2
    // on entry should be 1 after the pop.
    const int height = lua_gettop(L);
    lua_Object* pOther = LuaClass<lua_Object>::Check(L, -1);
    lua_pop(L, 1);
    // Both wrappers need an object, and pOther has to be tested for null before its HasObject is
    // called.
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

// Common path of the rotations and the scaling. The change is multiplied into the present local
// matrix, so calls add up: two RotateX(30) turn by 60 degrees, and SetScale(2) twice gives a
// factor of 4.
void lua_Object::Transform(ERotation rotation, float value, const char* functionName)
{
    if (!HasObject(functionName))
        return;
    D3DXMATRIX change;
    // value is in degrees for the rotations and a plain factor for SCALE, which ignores angle.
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
}

void lua_Object::RotateX(float degrees) { Transform(ROTATE_X, degrees, "lua_Object::RotateX"); }
void lua_Object::RotateY(float degrees) { Transform(ROTATE_Y, degrees, "lua_Object::RotateY"); }
void lua_Object::RotateZ(float degrees) { Transform(ROTATE_Z, degrees, "lua_Object::RotateZ"); }
// The order of the product shows when the object is away from its parent's origin. At local x = 5,
// RotateParentZ(90) carries it round to y = 5, while RotateZ(90) turns it where it stands.
void lua_Object::RotateParentZ(float degrees) { Transform(ROTATE_PARENT_Z, degrees, "lua_Object::RotateParentZ"); }
void lua_Object::SetScale(float factor) { Transform(SCALE, factor, "lua_Object::SetScale"); }

// Gives scripts a vector of two angles and a 0, in radians, although the rotation methods take
// degrees. After RotateZ(30) on an object without a parent or other rotation, _21 is -0.5 and _22
// about 0.866, so turn is about -0.524 and the second value comes out as +0.524.
int lua_Object::GetEulerAngles(lua_State* L)
{
    const int height = lua_gettop(L);
    if (!HasObject("lua_Object::GetEulerAngles"))
        return 0;
    const D3DXMATRIX& world = m_pObject->GetWorldMatrix();
    // asin needs a value from -1 to 1, which a world matrix without scale provides.
    const float x = std::asin(world._13);
    // atan2 looks at both signs and so covers the full circle; a uniform scale cancels out of the
    // ratio.
    const float turn = std::atan2(world._21, world._22);
    PushLuaVector(L, x, x < EULER_LIMIT ? -turn : turn, 0.0f);
    // One more than on entry, for the vector just pushed.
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

const char* const lua_GeomObject::NAME_LINE = ScriptText::GEOM_NAME_LINE;

// The geometry wrapper's script methods: the plain wrapper's shared ones by their members, its
// own as rows; Clone and SetVisible name the object with the plain wrapper's line.
const lua_GeomObject::MethodEntry lua_GeomObject::METHODS[] = {
    Method("GetPosition", &lua_GeomObject::GetPosition),
    Method("SetPosition", &lua_GeomObject::SetPosition),
    Method("AddAnimation", &lua_GeomObject::AddAnimation),
    Method("StartAnimation", &lua_GeomObject::StartAnimation),
    Method("StopAnimation", &lua_GeomObject::StopAnimation),
    Method("Link", &lua_GeomObject::Link),
    Method("Unlink", &lua_GeomObject::Unlink),
    Bind<&lua_GeomObject::CloneGeometry>("Clone",
                                         Bad(ScriptText::GEOM_CLONE_BAD).WithNameLine(ScriptText::OBJECT_NAME_LINE)),
    Method("IsVisible", &lua_GeomObject::IsVisible),
    Bind<&lua_GeomObject::SetObjectVisible>(
        "SetVisible", Bad(ScriptText::GEOM_VISIBLE_BAD).WithNameLine(ScriptText::OBJECT_NAME_LINE)),
    Bind<&lua_GeomObject::AddMeshAnimation>("AddMeshAnimation", Bad(ScriptText::MESH_ANIMATION_BAD),
                                            StackCheck("lua_GeomObject::AddMeshAnimation")),
    Bind<&lua_GeomObject::AddSkeletalAnimation>("AddSkeletalAnimation", Bad(ScriptText::SKELETAL_ANIMATION_BAD),
                                                StackCheck("lua_GeomObject::AddSkeletalAnimation")),
    Method("GetName", &lua_GeomObject::GetName),
    Method("IsAnimationStarted", &lua_GeomObject::IsAnimationStarted),
    Method("StartUnblockedAnimation", &lua_GeomObject::StartUnblockedAnimation),
    Method("SetStartAnimationFromParent", &lua_GeomObject::SetStartAnimationFromParent),
    Bind<&lua_GeomObject::SetMaterial>("SetMaterial", BadEach(ScriptText::SET_MATERIAL_BAD),
                                       StackCheck("lua_GeomObject::SetMaterial")),
    Bind<&lua_GeomObject::PushMaterialName>("GetMaterialName", Bad(ScriptText::MATERIAL_NAME_BAD_INDEX),
                                            StackCheck("lua_GeomObject::GetMaterialName")),
    Method("GetDistanceToUnit", &lua_GeomObject::GetDistanceToUnit),
    Method("GetEulerAngles", &lua_GeomObject::GetEulerAngles),
    Method("GetParentName", &lua_GeomObject::GetParentName),
    {},
};

// The base constructor has already made the controller; the kind set here decides which text
// ~lua_Object logs.
lua_GeomObject::lua_GeomObject() { m_nKind = KIND_GEOM_OBJECT; }

lua_GeomObject::~lua_GeomObject()
{
    if (m_bOutputDebugInfo && m_pObject)
        LogPrintf(g_Log, ScriptText::GEOM_OBJECT_DELETED, m_pObject->GetName().c_str());
}

// An unchecked downcast: whoever attaches an object to this wrapper must give it a GeomObject.
// Null stays null, so callers go through HasObject first.
GeomObject* lua_GeomObject::GetGeomObject() const { return static_cast<GeomObject*>(m_pObject); }

// Unlike the plain Clone, the copy is made by GeomObject::Clone, and the script names the parent,
// which is looked up in the scene. Without a scene the parent is null.
void lua_GeomObject::CloneGeometry(const std::string& suffix, const std::string& parentName)
{
    if (!HasObject("lua_GeomObject::Clone"))
        return;
    Object* pParent = m_pScene ? m_pScene->GetObject(parentName, Scene::OBJECT_ANY) : nullptr;
    GetGeomObject()->Clone(suffix, m_pScene, pParent, true, true, true, true);
}

// A wrapper without an object counts as not visible, with no log line.
int lua_GeomObject::IsVisible(lua_State* L)
{
    lua_pushboolean(L, m_pObject && m_pObject->IsVisible());
    return 1;
}

void lua_GeomObject::SetObjectVisible(bool visible)
{
    if (!HasObject("lua_GeomObject::SetVisible"))
        return;
    GetGeomObject()->SetVisible(visible, false);
    // Goes through the direct children. The type test skips those that are not geometry and is
    // what makes the cast below valid.
    for (Object* pChild : m_pObject->GetChildren())
        if (pChild->GetType() == Scene::TYPE_GEOMETRY)
            static_cast<GeomObject*>(pChild)->SetVisible(visible, true);
}

void lua_GeomObject::AddMeshAnimation(const std::string& name, float from, float to)
{
    // The bounds arrive as Lua numbers and lose their fraction: 10.9 becomes 10.
    if (HasObject("lua_GeomObject::AddMeshAnimation"))
        m_pAnimations->AddMeshAnimation(name, m_pObject, static_cast<int32_t>(from), static_cast<int32_t>(to));
}

// Where AddMeshAnimation passes the object's pointer, this one passes the scene with the names of
// the root bone and the object.
void lua_GeomObject::AddSkeletalAnimation(const std::string& name, const std::string& rootBone, float from, float to)
{
    if (HasObject("lua_GeomObject::AddSkeletalAnimation"))
        m_pAnimations->AddAnimation(name, static_cast<int32_t>(from), static_cast<int32_t>(to), m_pScene, rootBone,
                                    m_pObject->GetName());
}

void lua_GeomObject::SetMaterial(const std::string& materialName, float meshNumber)
{
    if (!HasObject("lua_GeomObject::SetMaterial"))
        return;
    GeomObject* pObject = GetGeomObject();
    Material* pMaterial = m_pScene ? m_pScene->GetMaterial(materialName) : nullptr;
    // Truncated, then compared without sign: negative numbers are out of range too.
    const unsigned meshIndex = static_cast<unsigned>(static_cast<int>(meshNumber));
    // The material is tested first, so a missing one is reported even if the mesh number is wrong
    // as well. Both failures go on to the name line at the end, which success skips by returning.
    if (!pMaterial)
        LogPrintf(g_Log, ScriptText::SET_MATERIAL_NO_MATERIAL, materialName.c_str());
    else if (meshIndex >= pObject->GetNumMeshes())
        LogPrintf(g_Log, ScriptText::SET_MATERIAL_RANGE, 0, static_cast<int>(pObject->GetNumMeshes()) - 1);
    else
    {
        pObject->GetMesh(meshIndex)->SetMaterial(pMaterial);
        return;
    }
    LogNameLine(ScriptText::GEOM_NAME_LINE);
}

LuaPushed lua_GeomObject::PushMaterialName(lua_State* L, float meshNumber)
{
    if (!HasObject("lua_GeomObject::GetMaterialName"))
        return {0};
    GeomObject* pObject = GetGeomObject();
    // The same conversion as in SetMaterial: 2.7 becomes 2, -0.5 becomes 0, and -1 becomes
    // 4294967295, which fails the range test.
    const unsigned meshIndex = static_cast<unsigned>(static_cast<int>(meshNumber));
    if (meshIndex >= pObject->GetNumMeshes())
    {
        // The text gets the first and last valid numbers, 0 and 2 for three meshes.
        LogPrintf(g_Log, ScriptText::MATERIAL_NAME_RANGE, 0, static_cast<int>(pObject->GetNumMeshes()) - 1);
        LogNameLine(ScriptText::GEOM_NAME_LINE);
        // A number out of range still yields a string, so the script can tell it from a missing
        // object, which yields no value.
        lua_pushstring(L, "");
        return {1};
    }
    // A mesh without a material has the empty name.
    const Material* pMaterial = pObject->GetMesh(meshIndex)->GetMaterial();
    lua_pushstring(L, pMaterial ? pMaterial->GetName().c_str() : "");
    return {1};
}
