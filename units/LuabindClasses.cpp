#include <Engine/Units/LuabindClasses.h>

#include "ScriptTexts.h"

#include <Engine/Graphics/Material.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/TuningControl.h>

#include <luabind/get_main_thread.hpp>
#include <luabind/luabind.hpp>

#include <cstdint>
#include <memory>
#include <new>
#include <sstream>
#include <string>

namespace
{
// "<prefix><name>, 0x<address>)" or, without a name, "<prefix>0x<address>)".
std::string AddressText(const char* prefix, const std::string* pName, const void* pObject)
{
    std::ostringstream text;
    text << prefix;
    if (pName)
        text << *pName << ", ";
    text << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(pObject) << ")";
    return text.str();
}

std::string MaterialText(const Material& material) { return AddressText("Object(", &material.GetName(), &material); }
std::string MeshText(const Mesh& mesh) { return AddressText("Mesh(", nullptr, &mesh); }
std::string ObjectText(const Object& object) { return AddressText("Object(", &object.GetName(), &object); }
std::string GeomObjectText(const GeomObject& object)
{
    return AddressText("GeomObject(", &object.Object::GetName(), &object);
}
std::string SceneText(const Scene& scene) { return AddressText("Scene(", nullptr, &scene); }

void SetEffectNameTemplate(Material& material, const std::string& text) { material.SetEffectNameTemplate(text.c_str()); }

// The engine leaves an index past the meshes unguarded: it is refused here, and reaches Lua as nil.
Mesh* GetMesh(const GeomObject& object, unsigned index)
{
    if (index < object.GetNumMeshes())
        return object.GetMesh(index);
    LogPrintf(g_Log, ScriptText::GET_MESH_RANGE, index, object.Object::GetName().c_str(), object.GetNumMeshes());
    return nullptr;
}

// The state a handler runs on while its registration runs inside a script; null otherwise, when
// the tree's notifications come from native code on the main thread.
lua_State* s_pRegisteringState = nullptr;

// Whether a Lua state is still open, shared by the handlers it made. The state keeps one in its
// registry as a userdata whose finaliser, run when the state closes, marks it closed.
using StateOpen = std::shared_ptr<bool>;

// The registry key of a state's StateOpen: this variable's address.
const char STATE_OPEN_KEY = 0;

int CloseStateOpen(lua_State* L)
{
    StateOpen* pOpen = static_cast<StateOpen*>(lua_touserdata(L, 1));
    if (pOpen)
    {
        **pOpen = false;
        pOpen->~StateOpen();
    }
    return 0;
}

StateOpen GetStateOpen(lua_State* L)
{
    void* const key = const_cast<char*>(&STATE_OPEN_KEY);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (StateOpen* pKept = static_cast<StateOpen*>(lua_touserdata(L, -1)))
    {
        StateOpen open = *pKept;
        lua_pop(L, 1);
        return open;
    }
    lua_pop(L, 1);
    StateOpen open = std::make_shared<bool>(true);
    new (lua_newuserdata(L, sizeof(StateOpen))) StateOpen(open);
    lua_newtable(L);
    lua_pushcfunction(L, CloseStateOpen);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, key);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return open;
}

// A Lua function kept in the registry of the state that made it. It goes with that state: once
// the state has closed it is neither called nor released, whatever still holds it.
class CScriptFunction
{
public:
    CScriptFunction(lua_State* L, const luabind::object& function)
        : m_pMainState(luabind::get_main_thread(L)), m_Open(GetStateOpen(L))
    {
        function.push(L);
        m_nReference = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~CScriptFunction()
    {
        if (*m_Open)
            luaL_unref(m_pMainState, LUA_REGISTRYINDEX, m_nReference);
    }
    CScriptFunction(const CScriptFunction&) = delete;
    CScriptFunction& operator=(const CScriptFunction&) = delete;

    bool IsAlive() const { return *m_Open; }
    lua_State* GetMainState() const { return m_pMainState; }
    void Push(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, m_nReference); }

private:
    lua_State* m_pMainState;
    StateOpen m_Open;
    int m_nReference = LUA_NOREF;
};

// A Lua function as a tuning change handler: called with the value in protected mode, its
// results ignored and its errors logged, so that nothing unwinds into the tuning tree. The tree
// copies its handlers; the copies share one function.
class LuaTuningHandler
{
public:
    LuaTuningHandler(lua_State* L, const luabind::object& function, const std::string& name)
        : m_pFunction(std::make_shared<CScriptFunction>(L, function)), m_Name(name)
    {
    }

    void operator()(float value) const
    {
        if (!m_pFunction->IsAlive())
            return;
        lua_State* L = s_pRegisteringState ? s_pRegisteringState : m_pFunction->GetMainState();
        const int height = lua_gettop(L);
        m_pFunction->Push(L);
        lua_pushnumber(L, value);
        if (lua_pcall(L, 1, 0, 0) != 0)
        {
            const char* text = lua_tostring(L, -1);
            LogPrintf(g_Log, ScriptText::TUNING_HANDLER_FAILED, m_Name.c_str());
            LogPrintf(g_Log, ScriptText::LUA_ERROR, text ? text : "(error object is not a string)");
        }
        lua_settop(L, height);
    }

private:
    std::shared_ptr<CScriptFunction> m_pFunction;
    std::string m_Name;
};

void AddParameterLink(TuningControl& tuning, lua_State* L, const std::string& name, const luabind::object& handler)
{
    lua_State* const previous = s_pRegisteringState;
    s_pRegisteringState = L;
    try
    {
        tuning.RegisterChangeHandler(name, LuaTuningHandler(L, handler, name));
    }
    catch (...)
    {
        s_pRegisteringState = previous;
        throw;
    }
    s_pRegisteringState = previous;
}

float GetTuningValue(TuningControl& tuning, const std::string& name, float defaultValue)
{
    // A missing variable is made with the default; an existing one keeps its value.
    return *tuning.GetVariable(name, defaultValue);
}

template <class T>
void SetGlobal(lua_State* L, const char* name, T* pObject)
{
    try
    {
        if (pObject)
            luabind::globals(L)[name] = pObject;
        else
            luabind::globals(L)[name] = luabind::object();
    }
    catch (const luabind::error&)
    {
        // The message of the failed call stays on the stack.
        lua_pop(L, 1);
    }
    catch (...)
    {
    }
}
}

void RegisterLuabindClasses(lua_State* L)
{
    using luabind::class_;
    luabind::open(L);
    luabind::module(L)[
        class_<Material>("Material")
            .def("__tostring", &MaterialText)
            .def("SetEffectNameTemplate", &SetEffectNameTemplate),
        class_<Mesh>("Mesh")
            .def("__tostring", &MeshText)
            .def("GetMaterial", &Mesh::GetMaterial)
            .def("SetEnableHardwareSkinning", &Mesh::SetEnableHardwareSkinning),
        class_<Object>("Object")
            .def("__tostring", &ObjectText)
            .def("GetName", &Object::GetName)
            .def("StartMatrixAnimation", &Object::StartMatrixAnimation),
        class_<GeomObject, Object>("GeomObject")
            .def("__tostring", &GeomObjectText)
            .def("GetNumMeshes", &GeomObject::GetNumMeshes)
            .def("GetMesh", &GetMesh)
            .def("SetEnableHardwareSkinning", &GeomObject::SetEnableHardwareSkinning)
            .def("SetVisible", &GeomObject::SetVisible)
            .def("EnableAmbient", &GeomObject::EnableAmbient),
        class_<Scene>("Scene")
            .def("__tostring", &SceneText)
            .def("GetGeomObject", &Scene::GetGeomObject),
        class_<TuningControl>("TuningControl")
            .def("AddParameterLink", &AddParameterLink)
            .def("Get", &GetTuningValue)
    ];
}

void SetLuabindGlobal(lua_State* L, const char* name, Scene* pScene) { SetGlobal(L, name, pScene); }

void SetLuabindGlobal(lua_State* L, const char* name, TuningControl* pTuning) { SetGlobal(L, name, pTuning); }
