// The scripts' view of one scene (the globals "MainScene" and "UnitScene"): wrappers of named
// objects, each published in the global of the object's name and listed by the scene wrapper,
// name searches by regular expression, and the cloning of a unit's object hierarchy.
#pragma once

#include <Engine/Units/LuaClass.h>

#include <string>
#include <vector>

class Object;
class Scene;
class lua_Object;

class lua_Scene : public LuaClass<lua_Scene>
{
public:
    static const char* const CLASS_NAME;
    static const MethodEntry METHODS[];

    lua_Scene() = default;
    lua_Scene(const lua_Scene&) = delete;
    lua_Scene& operator=(const lua_Scene&) = delete;

    void SetScene(Scene* pScene) { m_pScene = pScene; }
    Scene* GetScene() const { return m_pScene; }
    const std::vector<lua_Object*>& GetLuaObjects() const { return m_LuaObjects; }

    // Deletes every listed wrapper and empties the list.
    void DeleteLuaObjects(lua_State* L);
    // Deletes one wrapper, leaving its userdata inert, and takes it off the list.
    void DeleteLuaObject(lua_State* L, lua_Object* pWrapper);

    // The script methods (the method table is in LuaScene.cpp). The two lookups push the
    // global of the wrapper listed under the name, else a new wrapper of the scene's object
    // of that name (any kind, or geometry only), else nil (logged).
    LuaPushed PushObject(lua_State* L, const std::string& name);
    LuaPushed PushGeomObject(lua_State* L, const std::string& name);
    int FillTableWithObjectNames(lua_State* L);
    int FillTableWithGeomObjectNames(lua_State* L);
    int CloneUnitObject(lua_State* L);
    bool HasObject(const std::string& name) const;

private:
    int FillTableWithNames(lua_State* L, bool geometryOnly, const char* functionName, const char* checkName);
    // Pushes a new wrapper of the object, published in the global of the name and listed.
    template <class Wrapper>
    void PushNewWrapper(lua_State* L, Object* pObject, const std::string& name);

    Scene* m_pScene = nullptr;
    std::vector<lua_Object*> m_LuaObjects;
    // One registry reference per listed wrapper: a listed wrapper stays alive (the proxy draws
    // it every frame) even when a script overwrites or clears its global.
    std::vector<int> m_LuaObjectRefs;
};

// Clones the geometry objects of the subtree under the root into the scene, breadth first, each
// under the clone of its parent; "X_Bip01" and "X_Dummy01" become X + suffix + the ending, the
// others get the suffix appended, and the clones' meshes look their bones up under the new names.
void CloneUnitHierarchyOfScene(Object* pRoot, const std::string& suffix, Scene* pScene, bool cloneMeshes);
