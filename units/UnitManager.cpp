/*
 * Creates, clones, updates and deletes the units of one scene, for native callers and, through the
 * method table, for Lua scripts. Creation checks the scene parts and the unit name, fills in the
 * unit and adds it to a list sorted by priority; cloning first copies scene objects under
 * postfixed names, then creates the clone from those names. An update settles collision records,
 * runs the listed units and then destroys the ones deleted meanwhile. Script failures during
 * creation are parked in the manager and raised as Lua errors once the C++ work has unwound. A
 * unit scene must be set before any unit can be created.
 */
#include <Engine/Units/UnitManager.h>

#include "ScriptTexts.h"

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Units/Path.h>
#include <Engine/Units/Unit.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <utility>

namespace
{
// How many AddUnit calls got past their argument checks with each unit name, for the whole
// process: the repeats of a name make copies with the postfixes _01, _02 and so on.
std::map<std::string, int>& RepeatTable()
{
    // Allocated on the first call and not destroyed at exit, so the table stays usable whatever
    // the order in which static objects are torn down.
    static std::map<std::string, int>* pTable = new std::map<std::string, int>();
    return *pTable;
}

// The caller passes the number of earlier uses of the name, so 1 stands for the second AddUnit.
// The text is cut at 31 characters by the buffer.
std::string RepeatPostfix(int repeat)
{
    char postfix[32];
    snprintf(postfix, sizeof(postfix), ScriptText::REPEAT_POSTFIX, repeat);
    return postfix;
}
}

// The name of the global class table, which a caller looks up and calls to make an instance.
const char* const UnitManager::CLASS_NAME = "UnitManager";

namespace Text = ScriptText;

// The manager's script methods, in the order scripts know them; texts as in the unit's table,
// without a name line.
const UnitManager::MethodEntry UnitManager::METHODS[] = {
    Method("AddUnit", &UnitManager::LuaAddUnit),
    Bind<&UnitManager::SetUsageFrustumCulling>("SetUsageFrustumCulling", Bad(Text::MANAGER_CULLING_BAD),
                                               StackCheck("UnitManager::SetUsageFrustumCulling")),
    Bind<&UnitManager::SetBoundingBoxScale>("SetBoundingBoxScale", Bad(Text::MANAGER_BOX_SCALE_BAD),
                                            StackCheck("UnitManager::SetBoundingBoxScale")),
    Bind<&UnitManager::SetOutputDebugInfo>("OutputDebugInfo", Bad(Text::MANAGER_OUTPUT_DEBUG_BAD),
                                           StackCheck("UnitManager::OutputDebugInfo")),
    Method("Clone", &UnitManager::LuaClone),
    Bind<&UnitManager::PushUnit>("GetUnit", Bad(Text::GET_UNIT_BAD, LUA_RETURNS_NIL), StackCheck("UnitManager::GetUnit")),
    Bind<&UnitManager::AddCustomPathPoint>("AddCustomPathPoint", Bad(Text::ADD_PATH_POINT_BAD),
                                           StackCheck("UnitManager::AddCustomPathPoint")),
    Bind<&UnitManager::BuildCustomPath>("BuildCustomPath", Bad(Text::BUILD_CUSTOM_PATH_BAD),
                                        StackCheck("UnitManager::BuildCustomPath")),
    Bind<&UnitManager::RebuildCustomPath>("RebuildCustomPath", Bad(Text::REBUILD_CUSTOM_PATH_BAD),
                                          StackCheck("UnitManager::RebuildCustomPath")),
    Bind<&UnitManager::SetPathLoop>("SetPathLoop", BadEach(Text::MANAGER_PATH_LOOP_BAD),
                                    StackCheck("UnitManager::SetPathLoop")),
    Bind<&UnitManager::GetCustomPathLength>("GetCustomPathLength", Bad(Text::PATH_LENGTH_BAD),
                                            StackCheck("UnitManager::GetCustomPathLength")),
    // A bad argument of the collections logs nothing.
    Bind<&UnitManager::AddNodesToCollectionByPosition>("AddNodesToCollectionByPosition",
                                                       StackCheck("UnitManager::AddNodesToCollectionByPosition")),
    Bind<&UnitManager::AddNodesToCollectionByBoundingBox>("AddNodesToCollectionByBoundingBox",
                                                          StackCheck("UnitManager::AddNodesToCollectionByBoundingBox")),
    Bind<&UnitManager::ReversePathPoints>("ReversePathPoints"),
    Bind<&UnitManager::SetCloneUnitMeshes>("SetCloneUnitMeshes", Bad(Text::CLONE_MESHES_BAD)),
    // A missing name does nothing.
    Bind<&UnitManager::DeleteUnit>("DeleteUnit"),
    {},
};

// Keeps a registry reference to coroutine.resume, so a script that later replaces that field does
// not change what the manager holds.
UnitManager::UnitManager(lua_State* L) : m_pLuaState(L), m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    if (!L)
        return;
    // The coroutine library must be open by now, as indexing a nil global raises a Lua error.
    // luaL_ref pops the function and the final pop removes the library table, which leaves the
    // stack as it was.
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    m_nResumeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
}

UnitManager::~UnitManager()
{
    // Relies on the deletion of a unit taking it out of m_Units: the loop has no other way to
    // advance, and a pointer left at the front would be deleted twice.
    while (!m_Units.empty())
        delete m_Units.front();
    RemoveAllCustomPaths();
    // The Lua state must still be open here, since the reference is handed back to its registry.
    if (m_pLuaState && m_nResumeRef != -1)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_nResumeRef);
    LogPrintf(g_Log, ScriptText::MANAGER_DELETED);
}

// Returns null in two different ways: a missing part or a taken name is logged by
// FindNewUnitParts, while a Lua failure is stored for RaisePendingScriptError and not logged here.
// Both leave the Lua stack at its starting height.
CUnit* UnitManager::CreateUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                              const std::string& aiFunctionName, lua_State* L)
{
    Object* pDummy = nullptr;
    GeomObject* pMesh = nullptr;
    if (!FindNewUnitParts(dummyName, meshName, unitName, pDummy, pMesh))
        return nullptr;
    // Without a state there is nothing to call: the unit has no Lua side.
    if (!L)
        return AddPlainUnit(pDummy, pMesh, unitName);

    // The unit comes from the Lua class, so that scripts see it as one of theirs.
    const int height = lua_gettop(L);
    lua_getglobal(L, CUnit::CLASS_NAME);
    if (lua_pcall(L, 0, 1, 0) != 0)
    {
        // An error value that is neither a string nor a number gives null here, and its type name,
        // such as "table", becomes the text instead. The text is copied into the member before
        // lua_settop, because the pointer is good only while the value is on the stack.
        const char* error = lua_tostring(L, -1);
        m_PendingScriptError = error ? error : luaL_typename(L, -1);
        m_bScriptErrorPending = true;
        lua_settop(L, height);
        return nullptr;
    }
    // Calling the global may yield something other than a unit if a script has replaced the class;
    // that case is reported like a script error, with the type that came back.
    CUnit* pUnit = CUnit::Test(L, -1);
    if (!pUnit)
    {
        char error[128];
        snprintf(error, sizeof(error), ScriptText::UNIT_CLASS_BAD_RESULT, luaL_typename(L, -1));
        m_PendingScriptError = error;
        m_bScriptErrorPending = true;
        lua_settop(L, height);
        return nullptr;
    }
    pUnit->BindScriptObject(L, -1);
    // The instance becomes the global named after the unit, replacing whatever had that name.
    // lua_setglobal pops it, so it is fetched again for luaL_ref, which pops it too. The registry
    // reference keeps the instance from being collected even when a script overwrites the global.
    lua_setglobal(L, unitName.c_str());
    lua_getglobal(L, unitName.c_str());
    pUnit->SetScriptObjectReference(luaL_ref(L, LUA_REGISTRYINDEX));

    SetUpUnit(*pUnit, pDummy, pMesh, unitName);
    pUnit->CreateCoroutine(L, aiFunctionName);
    AddToList(pUnit);
    lua_settop(L, height);
    return pUnit;
}

// The checks are the same for both kinds of caller; hierarchyTexts only chooses the wording of the
// log lines.
CUnit* UnitManager::FindCloneSource(const std::string& unitName, const std::string& postfix, bool hierarchyTexts) const
{
    CUnit* pSource = FindUnit(unitName);
    if (!pSource)
    {
        LogPrintf(g_Log, hierarchyTexts ? ScriptText::HIERARCHY_NO_UNIT : ScriptText::CLONE_NO_UNIT, unitName.c_str());
        return nullptr;
    }
    // With an empty postfix the clone would bear the name of its source.
    if (postfix.empty())
    {
        LogPrintf(g_Log, hierarchyTexts ? ScriptText::HIERARCHY_EMPTY_POSTFIX : ScriptText::CLONE_EMPTY_POSTFIX);
        return nullptr;
    }
    return pSource;
}

// The clone is named unitName + postfix, so "Guard" with "_b" gives "Guard_b". All name checks
// come before the scene is touched, so a refused request copies no objects.
CUnit* UnitManager::CloneUnit(const std::string& unitName, const std::string& postfix, const std::string& aiFunctionName,
                             lua_State* L)
{
    CUnit* pSource = FindCloneSource(unitName, postfix, false);
    if (!pSource)
        return nullptr;
    if (aiFunctionName.empty())
    {
        LogPrintf(g_Log, ScriptText::CLONE_EMPTY_AI);
        return nullptr;
    }
    const std::string cloneName = unitName + postfix;
    if (FindUnit(cloneName))
    {
        LogPrintf(g_Log, ScriptText::CLONE_EXISTS, cloneName.c_str());
        return nullptr;
    }
    // Has to run before CreateUnit, which finds the clone's dummy and mesh in the scene by their
    // postfixed names. Just the hierarchy under the source's object is copied: a mesh outside it
    // needs a postfixed counterpart in the scene already.
    CloneUnitHierarchy(unitName, postfix);
    const std::string dummyName = pSource->GetObject() ? pSource->GetObject()->GetName() : std::string();
    const std::string meshName = pSource->GetGeomObject() ? pSource->GetGeomObject()->GetName() : std::string();
    CUnit* pClone = CreateUnit(dummyName + postfix, meshName + postfix, cloneName, aiFunctionName, L);
    if (pClone)
        pClone->CopyOptions(*pSource);
    return pClone;
}

// The same steps as CloneUnit without a Lua side: the clone gets no script instance, no global and
// no AI coroutine.
CUnit* UnitManager::CloneUnitObject(const std::string& unitName, const std::string& postfix)
{
    CUnit* pSource = FindCloneSource(unitName, postfix, false);
    if (!pSource)
        return nullptr;
    const std::string cloneName = unitName + postfix;
    if (FindUnit(cloneName))
    {
        LogPrintf(g_Log, ScriptText::CLONE_EXISTS, cloneName.c_str());
        return nullptr;
    }
    CloneUnitHierarchy(unitName, postfix);
    const std::string dummyName = pSource->GetObject() ? pSource->GetObject()->GetName() : std::string();
    const std::string meshName = pSource->GetGeomObject() ? pSource->GetGeomObject()->GetName() : std::string();
    CUnit* pClone = CreateUnitObject(dummyName + postfix, meshName + postfix, cloneName);
    if (pClone)
        pClone->CopyOptions(*pSource);
    return pClone;
}

// Copies scene objects alone and creates no unit. It repeats the checks of CloneUnit because it
// can also be called by itself.
void UnitManager::CloneUnitHierarchy(const std::string& unitName, const std::string& postfix)
{
    CUnit* pSource = FindCloneSource(unitName, postfix, true);
    if (!pSource)
        return;
    const std::string cloneName = unitName + postfix;
    if (FindUnit(cloneName))
    {
        LogPrintf(g_Log, ScriptText::HIERARCHY_EXISTS, cloneName.c_str());
        return;
    }
    CloneObjectHierarchy(pSource->GetObject(), postfix);
}

void UnitManager::CloneObjectHierarchy(Object* pRoot, const std::string& postfix)
{
    // A null root is accepted, so callers can pass the result of a failed scene lookup straight
    // in.
    if (!pRoot || !m_pUnitScene)
        return;
    // Breadth first: each object is listed before its children, and so before their copies.
    std::vector<std::pair<Object*, Object*>> pairs;
    std::deque<Object*> queue(1, pRoot);
    while (!queue.empty())
    {
        Object* pSource = queue.front();
        queue.pop_front();
        // The second pointer stays null for an object that is not copied, and the later passes
        // skip it by that.
        pairs.push_back({pSource, nullptr});
        for (Object* pChild : pSource->GetChildren())
            queue.push_back(pChild);
    }

    // Geometry and plain objects are copied; lights and cameras are not.
    for (auto& pair : pairs)
    {
        const std::string name = pair.first->GetName() + postfix;
        if (pair.first->GetType() == 0)
            pair.second = new GeomObject(*static_cast<GeomObject*>(pair.first), name, m_bCloneUnitMeshes);
        else if (pair.first->GetType() == 3)
            pair.second = new Object(*pair.first, name);
    }

    // Runs after the copies exist, so that a parent's copy can be looked up. With root A, child B
    // and postfix "_01", B_01 goes under A_01, while A_01 goes under A's own parent, which is not
    // in the list.
    for (auto& pair : pairs)
    {
        Object* pCopy = pair.second;
        if (!pCopy)
            continue;
        // The source's parent is the fallback. It serves the root and also an object whose parent
        // was not copied, such as a child of a light, whose copy then hangs under the original
        // light.
        Object* pParent = pair.first->GetParent();
        for (const auto& other : pairs)
            if (other.first == pair.first->GetParent() && other.second)
                pParent = other.second;
        // The copy constructors hang each copy beside its source.
        if (pCopy->GetParent())
            pCopy->GetParent()->Unlink(pCopy);
        if (pParent)
            pParent->Link(pCopy);
        // Asked before AddObject, so that the copy does not find itself. A taken name is merely
        // logged and the copy is added all the same.
        if (m_pUnitScene->GetObject(pCopy->GetName(), Scene::OBJECT_ANY))
            LogPrintf(g_Log, ScriptText::CLONE_NAME_TAKEN, pCopy->GetName().c_str());
        m_pUnitScene->AddObject(pCopy);
    }

    // The copied skins bind to the copied bones.
    for (const auto& pair : pairs)
        if (pair.second && pair.second->GetType() == 0)
        {
            GeomObject* pCopy = static_cast<GeomObject*>(pair.second);
            for (unsigned i = 0; i < pCopy->GetNumMeshes(); ++i)
                pCopy->GetMesh(i)->RenameBones(postfix);
        }
}

void UnitManager::Update(lua_State* L)
{
    const int height = lua_gettop(L);
    if (CUnit::IsCollisionSwitchOn())
    {
        PrepareCollisionResolving();
        for (auto it = m_Collisions.begin(); it != m_Collisions.end();)
        {
            // A true result means the record is finished with and is dropped; erase returns the
            // next iterator, so the loop advances in just one of the two branches.
            if (ResolveCollisions(**it))
                it = m_Collisions.erase(it);
            else
                ++it;
        }
    }

    // A script may add or delete units while they are updated: this frame's units are the
    // ones listed now, and a deleted one is destroyed once the pass is over.
    const std::vector<CUnit*> units = m_Units;
    // While this is set, DeleteUnit queues units instead of destroying them, which keeps the
    // pointers in the local list valid. The search below skips a unit deleted by one updated
    // before it; a unit added during the pass gets its first update next frame.
    m_bUpdatingUnits = true;
    for (CUnit* pUnit : units)
        if (std::find(m_DeferredDeletes.begin(), m_DeferredDeletes.end(), pUnit) == m_DeferredDeletes.end())
            pUnit->Update(L);
    m_bUpdatingUnits = false;
    std::vector<CUnit*> deleted;
    // The queue is emptied into a local list first, so the member is already clear while the
    // destructors run.
    deleted.swap(m_DeferredDeletes);
    for (CUnit* pUnit : deleted)
        delete pUnit;

    LuaCheckStackSizeBeforeAfter(L, ScriptText::MANAGER_UPDATE_STACK, height);
    DrawDebugInfoIfEnabled();
}

// Makes the same checks as CreateUnit, but the unit has no script instance and so cannot leave a
// pending script error.
CUnit* UnitManager::CreateUnitObject(const std::string& dummyName, const std::string& meshName, const std::string& unitName)
{
    Object* pDummy = nullptr;
    GeomObject* pMesh = nullptr;
    if (!FindNewUnitParts(dummyName, meshName, unitName, pDummy, pMesh))
        return nullptr;
    return AddPlainUnit(pDummy, pMesh, unitName);
}

// Logs the first problem found. The two output pointers are meant for use only after a true
// result: pDummy may be set although the mesh was missing.
bool UnitManager::FindNewUnitParts(const std::string& dummyName, const std::string& meshName,
                                   const std::string& unitName, Object*& pDummy, GeomObject*& pMesh)
{
    // A missing scene is reported as a bad dummy. Past this check the scene is known to exist,
    // which is why the mesh lookup uses it without a test.
    pDummy = m_pUnitScene ? m_pUnitScene->GetObject(dummyName, Scene::OBJECT_ANY) : nullptr;
    if (!pDummy)
    {
        LogPrintf(g_Log, ScriptText::UNIT_BAD_DUMMY, dummyName.c_str());
        return false;
    }
    pMesh = m_pUnitScene->GetGeomObject(meshName);
    if (!pMesh)
    {
        LogPrintf(g_Log, ScriptText::UNIT_BAD_MESH, meshName.c_str());
        return false;
    }
    // Names must be unique because FindUnit stops at the first match and because a scripted unit's
    // name is also its Lua global.
    if (FindUnit(unitName))
    {
        LogPrintf(g_Log, ScriptText::UNIT_ALREADY_EXISTS, unitName.c_str());
        return false;
    }
    return true;
}

CUnit* UnitManager::AddPlainUnit(Object* pDummy, GeomObject* pMesh, const std::string& unitName)
{
    CUnit* pUnit = new CUnit();
    SetUpUnit(*pUnit, pDummy, pMesh, unitName);
    AddToList(pUnit);
    return pUnit;
}

void UnitManager::SetUpUnit(CUnit& unit, Object* pDummy, GeomObject* pMesh, const std::string& unitName)
{
    unit.SetObject(pDummy);
    unit.SetGeomObject(pMesh);
    unit.SetName(unitName);
    if (m_pUnitScene)
        unit.SetScene(m_pUnitScene);
    if (m_pSurface)
        unit.SetSurface(m_pSurface);
    // The counter rises with each unit, so units start out ordered by creation: a newer one has a
    // higher number and is updated later.
    unit.SetPriority(m_nNextUnitId++);
    unit.SetUnitManager(this);
}

// The stable sort keeps units of equal priority in the order they had. Sorting the whole list also
// takes in priorities changed since the last addition.
void UnitManager::AddToList(CUnit* pUnit)
{
    m_Units.push_back(pUnit);
    std::stable_sort(m_Units.begin(), m_Units.end(),
                     [](const CUnit* a, const CUnit* b) { return a->GetPriority() < b->GetPriority(); });
}

CUnit* UnitManager::FindUnit(const std::string& name) const
{
    for (CUnit* pUnit : m_Units)
        if (pUnit && pUnit->GetName() == name)
            return pUnit;
    return nullptr;
}

void UnitManager::DeleteUnit(const std::string& name)
{
    CUnit* pUnit = FindUnit(name);
    if (!pUnit)
    {
        LogPrintf(g_Log, ScriptText::DELETE_UNIT_NONE, name.c_str());
        return;
    }
    // Once off the list the unit can't be found by name, so a second DeleteUnit in the same pass
    // does not queue it twice, and its name is free for a new unit.
    if (m_bUpdatingUnits)
    {
        // Perhaps the unit whose coroutine is running: it leaves the list now and goes later.
        RemoveUnit(pUnit);
        m_DeferredDeletes.push_back(pUnit);
        return;
    }
    delete pUnit;
}

// The index is a place in the priority order, from 0 to size - 1, and may mean another unit after
// an addition or a removal. Outside that range the result is null.
CUnit* UnitManager::GetUnitAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Units.size()))
        return nullptr;
    return m_Units[index];
}

// Forgets the unit without destroying it. A pointer that is no longer listed does no harm, as it
// is only compared.
void UnitManager::RemoveUnit(CUnit* pUnit)
{
    const auto found = std::find(m_Units.begin(), m_Units.end(), pUnit);
    if (found != m_Units.end())
        m_Units.erase(found);
    // No meeting record may outlive one of its units.
    m_Collisions.remove_if([pUnit](const boost::shared_ptr<SimpleCollision>& collision) {
        return collision->Involves(pUnit);
    });
}

// Compares circles in the x-y plane and ignores height. Touching does not count: with radii 2 and
// 3 and offsets dx = 3, dy = 4 the distance is 5, not less than the reach of 5, so the place is
// free. Without an asking unit just the other unit's radius counts.
bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* pAskingUnit) const
{
    for (const CUnit* pUnit : m_Units)
    {
        if (pUnit == pAskingUnit)
            continue;
        const D3DXVECTOR3 unitPosition = pUnit->GetPosition();
        const float dx = unitPosition.x - position.x;
        const float dy = unitPosition.y - position.y;
        const float reach = pUnit->GetRadius() + (pAskingUnit ? pAskingUnit->GetRadius() : 0.0f);
        if (sqrtf(dx * dx + dy * dy) < reach)
            return true;
    }
    return false;
}

// Measures in all three dimensions, unlike IsPositionOccupied. On a tie the unit earlier in the
// list wins, and the result is null when there is no other unit.
CUnit* UnitManager::GetNearestUnit(const CUnit* pUnit) const
{
    CUnit* pNearest = nullptr;
    float nearest = 0;
    if (!pUnit)
        return nullptr;
    for (CUnit* pOther : m_Units)
    {
        if (pOther == pUnit)
            continue;
        const D3DXVECTOR3 difference = pOther->GetPosition() - pUnit->GetPosition();
        const float distance = D3DXVec3Length(&difference);
        // The test for null takes the first candidate whatever its distance, so the starting value
        // of nearest is never compared.
        if (!pNearest || distance < nearest)
        {
            pNearest = pOther;
            nearest = distance;
        }
    }
    return pNearest;
}

void UnitManager::DrawDebugInfo()
{
    CDebugInfo& debug = CDebugInfo::Instance();
    for (const auto& entry : m_CustomPaths)
        if (entry.second)
            entry.second->DrawDebug(&debug);
}

void UnitManager::DrawDebugInfoIfEnabled()
{
    if (m_bOutputDebugInfo)
        DrawDebugInfo();
}

// The flag is kept for the path drawing in Update and handed to the units listed now; SetUpUnit
// does not pass it to units added later.
void UnitManager::SetOutputDebugInfo(bool enabled)
{
    m_bOutputDebugInfo = enabled;
    for (CUnit* pUnit : m_Units)
        pUnit->SetOutputDebugInfo(enabled);
}

// Applies to the units present at the call and is not remembered by the manager.
void UnitManager::SetUsageFrustumCulling(bool enabled)
{
    for (CUnit* pUnit : m_Units)
        pUnit->SetUseFrustumCulling(enabled);
}

void UnitManager::SetBoundingBoxScale(float scale)
{
    for (CUnit* pUnit : m_Units)
        pUnit->SetBoundingBoxScale(scale);
}

// Lua methods.

int UnitManager::RaisePendingScriptError(lua_State* L, int results)
{
    // With nothing pending, the result count of the finished call passes through unchanged.
    if (!m_bScriptErrorPending)
        return results;
    // Flag and text are cleared before lua_error, which does not return. lua_pushlstring has made
    // Lua's own copy by then, so clearing the member loses nothing.
    m_bScriptErrorPending = false;
    lua_pushlstring(L, m_PendingScriptError.data(), m_PendingScriptError.size());
    m_PendingScriptError.clear();
    return lua_error(L);
}

int UnitManager::LuaAddUnit(lua_State* L)
{
    // Call runs to its end before RaisePendingScriptError is entered, so the strings made for the
    // arguments are destroyed by then. lua_error may leave by longjmp, which would skip their
    // destructors.
    return RaisePendingScriptError(L, Call<&UnitManager::AddUnitFromScript>(L, Bad(ScriptText::ADD_UNIT_BAD)));
}

LuaPushed UnitManager::AddUnitFromScript(lua_State* L, std::string dummyName, std::string meshName,
                                         std::string unitName, const std::string& aiFunctionName)
{
    // The count goes up even when the creation below fails. The first use of a name reads 0 and
    // keeps the given names; the second reads 1 and works on copies.
    const int repeat = RepeatTable()[unitName]++;
    if (repeat >= 1)
    {
        const std::string postfix = RepeatPostfix(repeat);
        if (m_pUnitScene)
        {
            // The lookups need the original names, so the postfix is added to them only after the
            // copying.
            CloneObjectHierarchy(m_pUnitScene->GetObject(dummyName, Scene::OBJECT_ANY), postfix);
            GeomObject* pMesh = m_pUnitScene->GetGeomObject(meshName);
            // A mesh outside the dummy's hierarchy is copied on its own.
            if (!m_pUnitScene->GetGeomObject(meshName + postfix))
                CloneObjectHierarchy(pMesh, postfix);
        }
        meshName += postfix;
        dummyName += postfix;
        // A repeat is named after its mesh and not after the requested unit name: mesh "Body" on
        // the second call gives the prefix followed by "Body_01".
        unitName = ScriptText::REPEAT_UNIT_PREFIX + meshName;
    }
    CUnit* pUnit = CreateUnit(dummyName, meshName, unitName, aiFunctionName, L);
    // One value is pushed on either path, to match the returned count. After a script failure the
    // nil goes unused, because LuaAddUnit then raises the stored error.
    if (pUnit && pUnit->GetScriptObjectReference() != -1)
        lua_rawgeti(L, LUA_REGISTRYINDEX, pUnit->GetScriptObjectReference());
    else
        lua_pushnil(L);
    return {1};
}

int UnitManager::LuaClone(lua_State* L)
{
    return RaisePendingScriptError(L, Call<&UnitManager::CloneFromScript>(
                                          L, Bad(ScriptText::CLONE_BAD_PARAMETER, LUA_RETURNS_FALSE),
                                          StackCheck("UnitManager::Clone")));
}

// Reports just success or failure; a script reaches the new unit through the global named unitName
// + postfix.
bool UnitManager::CloneFromScript(lua_State* L, const std::string& unitName, const std::string& postfix,
                                  const std::string& aiFunctionName)
{
    return CloneUnit(unitName, postfix, aiFunctionName, L) != nullptr;
}

LuaPushed UnitManager::PushUnit(lua_State* L, const std::string& name) const
{
    // The check keeps an unrelated global from being returned as a unit. For a known unit the
    // current value of its global is pushed, so a script that has reassigned that global gets its
    // own value back.
    if (!FindUnit(name))
    {
        LogPrintf(g_Log, ScriptText::GET_UNIT_NONE, name.c_str());
        lua_pushnil(L);
    }
    else
        lua_getglobal(L, name.c_str());
    return {1};
}
