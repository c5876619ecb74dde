/*
 * Gives Lua scripts access to a scene: looking up objects by name, listing names by pattern and
 * cloning a unit's hierarchy. A lookup first searches the wrappers already made, then asks the
 * scene, and publishes a new wrapper as a global under the object's name. The wrappers and their
 * registry references are kept in two parallel lists, so equal indices must describe the same
 * wrapper and both lists must change together. Deletion works through these lists and detaches the
 * userdata before the wrapper is freed.
 */
#include <Engine/Units/LuaScene.h>

#include "ScriptTexts.h"

#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Units/LuaObject.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/LuaStack.h>
#include <Engine/Utils/RegexMatch.h>

#include <unordered_map>

const char* const lua_Scene::CLASS_NAME = "lua_Scene";

// The scene wrapper's script methods, in the order scripts know them; texts without a name line.
const lua_Scene::MethodEntry lua_Scene::METHODS[] = {
    Bind<&lua_Scene::PushObject>("GetObject", Bad(ScriptText::SCENE_BAD_NAME, LUA_RETURNS_NIL)),
    Bind<&lua_Scene::PushGeomObject>("GetGeomObject", Bad(ScriptText::SCENE_BAD_NAME, LUA_RETURNS_NIL)),
    Method("FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames),
    Method("FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames),
    Method("CloneUnitObject", &lua_Scene::CloneUnitObject),
    Bind<&lua_Scene::HasObject>("HasObject", Bad(ScriptText::SCENE_BAD_NAME, LUA_RETURNS_FALSE)),
    {},
};

// Works from the front until the list is empty. Both branches remove the front entry, and the loop
// ends only because of that.
void lua_Scene::DeleteLuaObjects(lua_State* L)
{
    while (!m_LuaObjects.empty())
    {
        lua_Object* pWrapper = m_LuaObjects.front();
        if (pWrapper->GetKind() == lua_Object::KIND_OBJECT || pWrapper->GetKind() == lua_Object::KIND_GEOM_OBJECT)
            DeleteLuaObject(L, pWrapper);
        else
        {
            // Wrappers of other kinds lose their registry reference and list entries here, but are
            // not deleted by this path.
            luaL_unref(L, LUA_REGISTRYINDEX, m_LuaObjectRefs.front());
            m_LuaObjects.erase(m_LuaObjects.begin());
            m_LuaObjectRefs.erase(m_LuaObjectRefs.begin());
        }
    }
}

// Looks the wrapper up by pointer. One that is not listed has no reference to release, so it skips
// the block and is only deleted. The Lua stack is left at the height it had on entry.
void lua_Scene::DeleteLuaObject(lua_State* L, lua_Object* pWrapper)
{
    const int height = lua_gettop(L);
    size_t index = 0;
    while (index < m_LuaObjects.size() && m_LuaObjects[index] != pWrapper)
        ++index;
    if (index < m_LuaObjects.size())
    {
        // The listed userdata is the wrapper's own, whatever the global of its name holds now.
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_LuaObjectRefs[index]);
        // A script may still hold the userdata after this call, so it is detached while the
        // wrapper exists. The wrapper's kind selects the class whose Detach is used.
        if (pWrapper->GetKind() == lua_Object::KIND_GEOM_OBJECT)
            lua_GeomObject::Detach(L, -1);
        else
            LuaClass<lua_Object>::Detach(L, -1);
        lua_pop(L, 1);
        // The reference is released only after the userdata was fetched through it. The same index
        // then serves both erases, which keeps the lists aligned.
        luaL_unref(L, LUA_REGISTRYINDEX, m_LuaObjectRefs[index]);
        m_LuaObjects.erase(m_LuaObjects.begin() + static_cast<std::ptrdiff_t>(index));
        m_LuaObjectRefs.erase(m_LuaObjectRefs.begin() + static_cast<std::ptrdiff_t>(index));
    }
    delete pWrapper;
    LuaCheckStackSize(L, "lua_Scene::DeleteLuaObject", height);
}

// Leaves one value on the stack in either case: the new wrapper's userdata, or nil if none could
// be made. Nothing is listed or published on failure.
template <class Wrapper>
void lua_Scene::PushNewWrapper(lua_State* L, Object* pObject, const std::string& name)
{
    Wrapper* pWrapper = Wrapper::PushNew(L);
    if (!pWrapper)
    {
        lua_pushnil(L);
        return;
    }
    pWrapper->SetObject(pObject);
    pWrapper->SetScene(m_pScene);
    // luaL_ref pops what it stores, so it is given a copy and the original stays for
    // lua_setglobal.
    lua_pushvalue(L, -1);
    m_LuaObjectRefs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    m_LuaObjects.push_back(pWrapper);
    // Setting the global pops the userdata; reading it back puts it on the stack again as the
    // caller's result.
    lua_setglobal(L, name.c_str());
    lua_getglobal(L, name.c_str());
}

// A name that is already wrapped, by either kind of wrapper, is answered through the global of
// that name, so no second wrapper is made. Without a scene the lookup fails like an unknown name:
// it is logged and nil is pushed.
LuaPushed lua_Scene::PushObject(lua_State* L, const std::string& name)
{
    for (const lua_Object* pWrapper : m_LuaObjects)
        if (pWrapper->GetObject() && pWrapper->GetObject()->GetName() == name)
        {
            lua_getglobal(L, name.c_str());
            return {1};
        }
    Object* pObject = m_pScene ? m_pScene->GetObject(name, Scene::OBJECT_ANY) : nullptr;
    if (!pObject)
    {
        LogPrintf(g_Log, ScriptText::SCENE_NO_OBJECT, name.c_str());
        lua_pushnil(L);
        return {1};
    }
    PushNewWrapper<lua_Object>(L, pObject, name);
    return {1};
}

// Only a geometry wrapper counts as a match here. If the name has just a plain wrapper, the case
// is logged and the search goes on; a geometry wrapper is then made as well and takes over the
// global, while the plain one stays listed.
LuaPushed lua_Scene::PushGeomObject(lua_State* L, const std::string& name)
{
    for (const lua_Object* pWrapper : m_LuaObjects)
    {
        if (!pWrapper->GetObject() || pWrapper->GetObject()->GetName() != name)
            continue;
        if (pWrapper->GetKind() == lua_Object::KIND_GEOM_OBJECT)
        {
            lua_getglobal(L, name.c_str());
            return {1};
        }
        LogPrintf(g_Log, ScriptText::SCENE_DOUBLE_WRAP, name.c_str());
    }
    GeomObject* pObject = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!pObject)
    {
        LogPrintf(g_Log, ScriptText::SCENE_NO_GEOM_OBJECT, name.c_str());
        lua_pushnil(L);
        return {1};
    }
    PushNewWrapper<lua_GeomObject>(L, pObject, name);
    return {1};
}

int lua_Scene::FillTableWithObjectNames(lua_State* L)
{
    return FillTableWithNames(L, false, "Scene::FillTableWithObjectNames", "Scene::FillTableWithObjects");
}

int lua_Scene::FillTableWithGeomObjectNames(lua_State* L)
{
    return FillTableWithNames(L, true, "Scene::FillTableWithGeomObjectNames", "Scene::FillTableWithGeomObjectNames");
}

// Expects the table at index 1 and the pattern on top. A bad argument or a missing scene is logged
// and gives the script no result. An invalid pattern is logged too, but returns a count of 0 and
// leaves the table untouched.
int lua_Scene::FillTableWithNames(lua_State* L, bool geometryOnly, const char* functionName, const char* checkName)
{
    const int height = lua_gettop(L);
    std::string pattern;
    if (!LuaPopString(L, -1, pattern))
    {
        LogPrintf(g_Log, ScriptText::FILL_BAD_PATTERN, functionName);
        return 0;
    }
    // The pattern has been popped by now, so exactly one value, the table, may remain.
    if (lua_gettop(L) != 1)
    {
        lua_settop(L, 0);
        LogPrintf(g_Log, ScriptText::FILL_BAD_COUNT, functionName);
        return 0;
    }
    if (!lua_istable(L, 1))
    {
        lua_settop(L, 0);
        LogPrintf(g_Log, ScriptText::FILL_BAD_TABLE, functionName);
        return 0;
    }
    if (!m_pScene)
    {
        lua_settop(L, 0);
        LogPrintf(g_Log, ScriptText::SCENE_NOT_SET, functionName);
        return 0;
    }
    const RegexMatch::CPattern expression(pattern, false, functionName);
    int count = 0;
    if (!expression.IsValid())
        LogPrintf(g_Log, ScriptText::FILL_INVALID_PATTERN, functionName, pattern.c_str());
    else
        for (const auto& entry : m_pScene->GetObjects())
        {
            const Object* pObject = entry.second;
            if (!pObject || (geometryOnly && pObject->GetType() != Scene::TYPE_GEOMETRY))
                continue;
            // The pattern is tested against the scene's key for the object, while the table
            // receives the object's own name.
            if (!RegexMatch::Search(expression, entry.first))
                continue;
            // Counting before storing makes the entries start at 1, as Lua arrays do. Entries the
            // table already had beyond the final count are not cleared.
            ++count;
            lua_pushnumber(L, count);
            lua_pushstring(L, pObject->GetName().c_str());
            lua_settable(L, 1);
        }
    lua_pop(L, 1);
    lua_pushnumber(L, count);
    // Two arguments were consumed and one count pushed: a height of 2 on entry must now be 1.
    LuaCheckStackSize(L, checkName, height - 1);
    return 1;
}

int lua_Scene::CloneUnitObject(lua_State* L)
{
    // The flag is an optional last argument. It has to come off the stack first so that Read finds
    // the name and suffix on top.
    bool cloneMeshes = true;
    if (lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TBOOLEAN)
        LuaPopBoolean(L, cloneMeshes);
    std::string name, suffix;
    if (!Read(L, Bad(ScriptText::CLONE_UNIT_BAD), name, suffix))
        return 0;
    GeomObject* pObject = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!pObject)
    {
        LogPrintf(g_Log, ScriptText::CLONE_UNIT_NO_OBJECT, name.c_str());
        return 0;
    }
    // The whole subtree of the named object's parent: the unit's root with all its parts.
    CloneUnitHierarchyOfScene(pObject->GetParent(), suffix, m_pScene, cloneMeshes);
    lua_pushstring(L, (name + suffix).c_str());
    return 1;
}

// Asks the scene directly, so the test creates no wrapper. Without a scene the answer is false.
bool lua_Scene::HasObject(const std::string& name) const
{
    return m_pScene && m_pScene->GetObject(name, Scene::OBJECT_ANY);
}

// Clones the geometry objects under the root in list order, then renames bones in a second pass.
// Objects of other types are skipped.
void CloneUnitHierarchyOfScene(Object* pRoot, const std::string& suffix, Scene* pScene, bool cloneMeshes)
{
    if (!pRoot || !pScene)
        return;
    std::vector<Object*> list;
    FlattenHierarchy(pRoot, list);
    const RegexMatch::CPattern bones("(.+)(_Dummy01|_Bip01)", false, "CloneUnitHierarchyOfScene");
    std::unordered_map<Object*, Object*> clones;
    // Holds the clones the scene accepted. Their bones are renamed after the main loop, when every
    // accepted clone is in the scene.
    std::vector<GeomObject*> made;
    for (Object* pObject : list)
    {
        if (pObject->GetType() != Scene::TYPE_GEOMETRY)
            continue;
        // If the parent was cloned earlier in the list, the new object hangs under that clone.
        // Otherwise, as for the root or the child of a skipped or refused object, it hangs under
        // the original parent.
        const auto parentClone = clones.find(pObject->GetParent());
        Object* pNewParent = parentClone != clones.end() ? parentClone->second : pObject->GetParent();
        GeomObject* pClone =
            static_cast<GeomObject*>(pObject)->Clone(suffix, pScene, pNewParent, true, cloneMeshes, false, false);
        if (pNewParent)
            pNewParent->Link(pClone);
        // For these bones the suffix goes before the ending: "Unit_Bip01" with suffix "_2" becomes
        // "Unit_2_Bip01". This must happen before AddObject, so that the scene checks the final
        // name.
        RegexMatch::CMatch groups;
        if (RegexMatch::MatchWhole(bones, pObject->GetName(), &groups))
            pClone->SetName(groups.str(1) + suffix + groups.str(2));
        if (!pScene->AddObject(pClone))
        {
            // The scene has that name already (logged by the scene): the clone goes again.
            if (pClone->GetParent())
                pClone->GetParent()->Unlink(pClone);
            delete pClone;
            continue;
        }
        clones[pObject] = pClone;
        made.push_back(pClone);
    }
    // The skinned meshes look their bones up again under the cloned names.
    for (GeomObject* pClone : made)
        for (unsigned i = 0; i < pClone->GetNumMeshes(); ++i)
            pClone->GetMesh(i)->RenameBones(suffix);
}
