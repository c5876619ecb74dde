/*
 * Ties the engine to a script's global Proxy table. Init, Render and OnCameraChanged run functions
 * of that table as coroutines, and the method table gives the script scenes, time, tuning values
 * and messages in return. Scene wrappers are made on first request, stored in Lua globals and held
 * by registry references so that the collector leaves them alone. Registered LuaCtrlValue objects
 * copy tuning values into globals, and the list of changed names lasts until the end of Render.
 * The Lua state must outlive the proxy, whose destructor still uses it.
 */
#include <Engine/Units/LuaProxy.h>

#include "LuaCalls.h"
#include "ScriptTexts.h"

#include <Engine/Units/LuaObject.h>
#include <Engine/Units/LuaScene.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/TuningControl.h>

#include <algorithm>

namespace
{
const char PROXY_GLOBAL[] = "Proxy";
// One global for the coroutines of all three entry points, so each start replaces the one before.
// While stored there, a coroutine cannot be collected.
const char PROXY_COROUTINE[] = "Proxy_Coroutine";
}

// LuaCtrlValue.

const char* const LuaCtrlValue::TUNING_PREFIX = "LuaVariables.";

// The prefix is added here, so a control named "Speed" is read from "LuaVariables.Speed". The
// tuning control is not owned.
LuaCtrlValue::LuaCtrlValue(const std::string& globalName, const std::string& ctrlName, const std::string& handlerName,
                           bool callHandler, TuningControl* pTuning)
    : m_GlobalName(globalName), m_TuningPath(TUNING_PREFIX + ctrlName), m_HandlerName(handlerName),
      m_bCallHandler(callHandler), m_pTuning(pTuning)
{
}

// Sets the global first and then, if asked, runs the handler with the value as its argument, so
// the handler already finds the new value in the global. Meant to leave the stack as it was on
// every path.
void LuaCtrlValue::Update(lua_State* L)
{
    const int height = lua_gettop(L);
    if (!m_pTuning)
    {
        LogPrintf(g_Log, ScriptText::CTRL_UPDATE_NO_TUNING);
        return;
    }
    const float value = *m_pTuning->GetValue(m_TuningPath);
    lua_pushnumber(L, value);
    lua_setglobal(L, m_GlobalName.c_str());

    if (m_bCallHandler)
    {
        lua_getglobal(L, m_HandlerName.c_str());
        // Replaces the handler function on top of the stack with a coroutine, or with the error
        // text when the status is not 0.
        if (LuaProtectedCreateCoroutine(L) != 0)
        {
            LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
            lua_settop(L, height);
            return;
        }
        // A handler OnSpeed gets the global OnSpeed_coroutine. Controls with the same handler
        // share that global, and each update overwrites it.
        const std::string coroutineName = m_HandlerName + "_coroutine";
        lua_setglobal(L, coroutineName.c_str());
        const int base = lua_gettop(L);
        lua_getglobal(L, coroutineName.c_str());
        lua_pushnumber(L, value);
        // Two failures are told apart: a status other than 0 means that the protected call itself
        // failed, while LuaResumeFailed looks above base for an error that the coroutine reported.
        if (LuaProtectedResume(L, 1) != 0)
        {
            LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
            lua_settop(L, height);
            return;
        }
        if (LuaResumeFailed(L, base))
        {
            LogPrintf(g_Log, ScriptText::CTRL_UPDATE_FAILED, coroutineName.c_str());
            LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
        }
        lua_settop(L, base);
    }
    LuaCheckStackSize(L, "LuaCtrlValue::Update", height);
}

// lua_Proxy.

const char* const lua_Proxy::CLASS_NAME = "lua_Proxy";

namespace Text = ScriptText;

// The proxy's script methods, in the order scripts know them; texts without a name line.
const lua_Proxy::MethodEntry lua_Proxy::METHODS[] = {
    Method("GetScene", &lua_Proxy::GetScene),
    Bind<&lua_Proxy::RegisterInCtrl>("RegisterInCtrl", BadEach(Text::REGISTER_BAD),
                                     StackCheck("lua_Proxy::RegisterInCtrl")),
    Bind<&lua_Proxy::GetTime>("GetTime", StackCheck("lua_Proxy::GetTime")),
    Bind<&lua_Proxy::GetElapsedTime>("GetElapsedTime", StackCheck("lua_Proxy::GetElapsedTime")),
    Bind<&lua_Proxy::GetCtrlValue>("GetCtrlValue", Bad(Text::CTRL_VALUE_BAD_NAME, LUA_RETURNS_NIL),
                                   StackCheck("lua_Proxy::GetCtrlValue")),
    Bind<&lua_Proxy::ValueChanged>("ValueChanged", Bad(Text::VALUE_CHANGED_BAD_NAME, LUA_RETURNS_NIL),
                                   StackCheck("lua_Proxy::ValueChanged")),
    Bind<&lua_Proxy::PushSceneByName>("GetSceneByName", Bad(Text::SCENE_BY_NAME_BAD_NAME, LUA_RETURNS_NIL),
                                      StackCheck("lua_Proxy::GetSceneByName")),
    // The stack check follows the listeners rather than going before them: they cannot reach the stack.
    Bind<&lua_Proxy::BroadcastMessage>("SendMessage", Bad(Text::SEND_MESSAGE_BAD_TEXT),
                                       StackCheck("lua_Proxy::SendMessage")),
    {},
};

// The clock is set to 0 once it is built, so script time starts with the proxy.
lua_Proxy::lua_Proxy(lua_State* L) : m_pLuaState(L), m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    m_Clock.SetTime(0.0f);
}

lua_Proxy::~lua_Proxy()
{
    // The main scene's wrapper goes first, as its removal needs the Lua state. The scenes
    // themselves are not deleted here; of the named ones just the records go.
    DeleteScene();
    for (LuaCtrlValue* pValue : m_CtrlValues)
        delete pValue;
    m_CtrlValues.clear();
    LogPrintf(g_Log, ScriptText::PROXY_DELETED);
    for (NamedScene* pRecord : m_NamedScenes)
        delete pRecord;
    m_NamedScenes.clear();
    // The named scenes' wrappers stay with their globals.
    for (int reference : m_NamedSceneWrapperRefs)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, reference);
}

// The wrapper is left for PushSceneByName to make. Names are not checked for duplicates.
void lua_Proxy::AddScene(Scene* pScene, const std::string& name)
{
    NamedScene* pRecord = new NamedScene;
    pRecord->m_pScene = pScene;
    pRecord->m_Name = name;
    m_NamedScenes.push_back(pRecord);
}

// Names beyond MAX_CHANGED_VALUES are dropped without a log line. A name may be stored twice,
// which makes no difference to IsValueChanged.
void lua_Proxy::AddChangedValue(const std::string& name)
{
    if (m_ChangedValues.size() < MAX_CHANGED_VALUES)
        m_ChangedValues.push_back(name);
}

bool lua_Proxy::IsValueChanged(const std::string& name) const
{
    return std::find(m_ChangedValues.begin(), m_ChangedValues.end(), name) != m_ChangedValues.end();
}

void lua_Proxy::UpdateCtrlValues(lua_State* L)
{
    for (LuaCtrlValue* pValue : m_CtrlValues)
        pValue->Update(L);
}

// Removes the first match and ignores a pointer that is not in the list.
void lua_Proxy::RemoveMessageListener(MessageListener* pListener)
{
    const auto found = std::find(m_Listeners.begin(), m_Listeners.end(), pListener);
    if (found != m_Listeners.end())
        m_Listeners.erase(found);
}

// A listener must not remove itself from inside OnMessage, since the loop is walking the list that
// would be changed.
void lua_Proxy::BroadcastMessage(const std::string& message)
{
    for (MessageListener* pListener : m_Listeners)
        pListener->OnMessage(message);
}

// Undoes GetScene, which can then build a new wrapper. With no wrapper it does nothing, so the
// destructor can call it again without harm.
void lua_Proxy::DeleteScene()
{
    if (!m_pMainSceneWrapper)
        return;
    lua_State* L = m_pLuaState;
    const int height = lua_gettop(L);
    // The object wrappers go while the scene wrapper that lists them still exists.
    m_pMainSceneWrapper->DeleteLuaObjects(L);
    // The userdata that the proxy keeps is the wrapper's own, whatever the global holds now.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_nMainSceneWrapperRef);
    // A script may still hold the userdata, so it is cut off from the wrapper before the wrapper's
    // memory is freed.
    lua_Scene::Detach(L, -1);
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, m_nMainSceneWrapperRef);
    m_nMainSceneWrapperRef = LUA_NOREF;
    delete m_pMainSceneWrapper;
    m_pMainSceneWrapper = nullptr;
    m_bMainSceneWrapped = false;
    LuaCheckStackSize(L, "lua_Proxy::DeleteScene", height);
}

// Success and failure both leave a value for the script on the stack, the wrapper or nil.
// reference is written just on success.
lua_Scene* lua_Proxy::WrapScene(lua_State* L, Scene* pScene, const std::string& globalName, int& reference)
{
    lua_Scene* pWrapper = lua_Scene::PushNew(L);
    if (!pWrapper)
    {
        lua_pushnil(L);
        return nullptr;
    }
    pWrapper->SetScene(pScene);
    // luaL_ref and lua_setglobal each pop a value, hence the copy. The registry reference keeps
    // the userdata alive even if the script overwrites the global.
    lua_pushvalue(L, -1);
    reference = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setglobal(L, globalName.c_str());
    // Both copies are used up by now, so the result is read back from the global.
    lua_getglobal(L, globalName.c_str());
    return pWrapper;
}

// Entry points.

bool lua_Proxy::Init(lua_State* L)
{
    const int height = lua_gettop(L);
    const int status = LuaProtectedEntryCoroutine(L, PROXY_GLOBAL, "Init");
    if (status != 0)
    {
        LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
        lua_settop(L, height);
        return false;
    }
    lua_setglobal(L, PROXY_COROUTINE);
    const int base = lua_gettop(L);
    lua_getglobal(L, PROXY_COROUTINE);
    // The Proxy table is the single argument, which a function written as Proxy:Init() receives as
    // self.
    lua_getglobal(L, PROXY_GLOBAL);
    // The results are examined just when the protected call itself succeeded. Either failure
    // restores the entry height and returns false.
    if (LuaProtectedResume(L, 1) != 0 || LuaResumeFailed(L, base))
    {
        LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
        lua_settop(L, height);
        return false;
    }
    lua_settop(L, base);
    return true;
}

void lua_Proxy::Render(lua_State* L)
{
    if (m_pMainSceneWrapper)
        for (lua_Object* pWrapper : m_pMainSceneWrapper->GetLuaObjects())
            pWrapper->DrawDebugInfo();

    const int height = lua_gettop(L);
    // The height should be the same at the start of each frame; a difference means that something
    // since the last one left values behind or took too many. The first frame has nothing to
    // compare with.
    if (m_nLastStackSize != NO_FRAME_YET && height != m_nLastStackSize)
        LogPrintf(g_Log, ScriptText::STACK_CHANGING);
    m_nLastStackSize = height;

    const int status = LuaProtectedEntryCoroutine(L, PROXY_GLOBAL, "Render");
    // A failed start leaves its error text as the value stored and resumed below.
    if (status != 0)
        LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
    lua_setglobal(L, PROXY_COROUTINE);
    const int base = lua_gettop(L);
    lua_getglobal(L, PROXY_COROUTINE);
    lua_getglobal(L, PROXY_GLOBAL);
    if (LuaProtectedResume(L, 1) != 0)
        LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
    else if (LuaResumeFailed(L, base))
        LogPrintf(g_Log, ScriptText::RENDER_FAILED, LuaErrorText(L, -1));
    lua_settop(L, base);
    // Reached after a failed script too. Clearing comes last so that the script could still ask
    // ValueChanged during its run.
    ClearChangedValues();
}

void lua_Proxy::OnCameraChanged(lua_State* L)
{
    const int height = lua_gettop(L);
    // The field is fetched separately, so that a missing CameraChanged can be told from an error
    // and passed over quietly.
    if (LuaProtectedGetField(L, PROXY_GLOBAL, "CameraChanged") != 0)
    {
        LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
        lua_settop(L, height);
        return;
    }
    // Scripts without the entry point are not told.
    if (lua_isnil(L, -1))
    {
        lua_settop(L, height);
        return;
    }
    if (LuaProtectedCreateCoroutine(L) != 0)
        LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
    lua_setglobal(L, PROXY_COROUTINE);
    const int base = lua_gettop(L);
    lua_getglobal(L, PROXY_COROUTINE);
    lua_getglobal(L, PROXY_GLOBAL);
    if (LuaProtectedResume(L, 1) != 0 || LuaResumeFailed(L, base))
        LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
    lua_settop(L, base);
    LuaCheckStackSize(L, "lua_Proxy::OnCameraChanged", height);
}

// Lua methods.

int lua_Proxy::GetScene(lua_State* L)
{
    // Later calls read the global again, so a script that has assigned something else to it gets
    // that value.
    if (m_bMainSceneWrapped)
    {
        lua_getglobal(L, m_MainSceneName.c_str());
        return 1;
    }
    m_pMainSceneWrapper = WrapScene(L, m_pMainScene, m_MainSceneName, m_nMainSceneWrapperRef);
    // After a failed wrap the flag stays false and the next call tries again; this one returns the
    // nil already pushed.
    m_bMainSceneWrapped = m_pMainSceneWrapper != nullptr;
    return 1;
}

void lua_Proxy::RegisterInCtrl(lua_State* L, const std::string& globalName, const std::string& ctrlName,
                               bool callHandler, const std::string& handlerName)
{
    if (!m_pTuning)
    {
        LogPrintf(g_Log, ScriptText::REGISTER_NO_TUNING);
        return;
    }
    LuaCtrlValue* pValue = new LuaCtrlValue(globalName, ctrlName, handlerName, callHandler, m_pTuning);
    m_CtrlValues.push_back(pValue);
    // Updating at once gives the global its value before the script's call returns, and also runs
    // the handler if callHandler is set. The proxy keeps the object and deletes it in its
    // destructor.
    pValue->Update(L);
}

float lua_Proxy::GetTime()
{
    return static_cast<float>(m_Clock.GetTime());
}

float lua_Proxy::GetElapsedTime()
{
    return static_cast<float>(m_Clock.GetElapsedTime());
}

// The name is the full tuning path: no prefix is added, unlike in LuaCtrlValue.
std::optional<float> lua_Proxy::GetCtrlValue(const std::string& name)
{
    if (!m_pTuning)
    {
        LogPrintf(g_Log, ScriptText::CTRL_VALUE_NO_TUNING);
        return std::nullopt;
    }
    return *m_pTuning->GetValue(name);
}

std::optional<bool> lua_Proxy::ValueChanged(const std::string& name) const
{
    // The lookup does not use the tuning control, but without one the script gets no answer rather
    // than false.
    if (!m_pTuning)
    {
        LogPrintf(g_Log, ScriptText::VALUE_CHANGED_NO_TUNING);
        return std::nullopt;
    }
    return IsValueChanged(name);
}

LuaPushed lua_Proxy::PushSceneByName(lua_State* L, const std::string& name)
{
    bool found = false;
    for (NamedScene* pRecord : m_NamedScenes)
    {
        if (pRecord->m_Name != name)
            continue;
        found = true;
        // The wrapper is made on the first request for the name; afterwards the global is read.
        if (pRecord->m_pWrapper)
        {
            lua_getglobal(L, pRecord->m_Name.c_str());
            continue;
        }
        int reference = LUA_NOREF;
        pRecord->m_pWrapper = WrapScene(L, pRecord->m_pScene, pRecord->m_Name, reference);
        // After a failure there is no reference to release later, and the nil from WrapScene is
        // the result. The wrapper stays null, so the next request tries again.
        if (pRecord->m_pWrapper)
            m_NamedSceneWrapperRefs.push_back(reference);
    }
    if (!found)
        lua_pushnil(L);
    // With two scenes of the name both are pushed: the stack check reports the extra one.
    return {1};
}
