#include <Engine/Units/LuaProxy.h>

#include "LuaCalls.h"
#include "ScriptTexts.h"

#include <Engine/Units/LuaObject.h>
#include <Engine/Units/LuaScene.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/LuaStack.h>
#include <Engine/Utils/TuningControl.h>

#include <algorithm>

namespace
{
const char PROXY_GLOBAL[] = "Proxy";
const char PROXY_COROUTINE[] = "Proxy_Coroutine";

// Takes the name a method was called with; a bad call is logged with the method's own text
// and leaves nil as the method's result.
bool PopName(lua_State* L, const char* badNameText, std::string& name)
{
    if (LuaPopString(L, -1, name))
        return true;
    LogPrintf(g_Log, "%s", badNameText);
    lua_pushnil(L);
    return false;
}

// The same for GetCtrlValue and ValueChanged, which also need the tuning tree.
bool PopTuningName(lua_State* L, const TuningControl* pTuning, const char* badNameText, const char* noTuningText,
                   std::string& name)
{
    if (!PopName(L, badNameText, name))
        return false;
    if (!pTuning)
    {
        LogPrintf(g_Log, "%s", noTuningText);
        lua_pushnil(L);
        return false;
    }
    return true;
}
}

// LuaCtrlValue.

const char* const LuaCtrlValue::TUNING_PREFIX = "LuaVariables.";

LuaCtrlValue::LuaCtrlValue(const std::string& globalName, const std::string& ctrlName, const std::string& handlerName,
                           bool callHandler, TuningControl* pTuning)
    : m_GlobalName(globalName), m_TuningPath(TUNING_PREFIX + ctrlName), m_HandlerName(handlerName),
      m_bCallHandler(callHandler), m_pTuning(pTuning)
{
}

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
        if (LuaProtectedCreateCoroutine(L) != 0)
        {
            LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
            lua_settop(L, height);
            return;
        }
        const std::string coroutineName = m_HandlerName + "_coroutine";
        lua_setglobal(L, coroutineName.c_str());
        const int base = lua_gettop(L);
        lua_getglobal(L, coroutineName.c_str());
        lua_pushnumber(L, value);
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

const lua_Proxy::MethodEntry lua_Proxy::METHODS[] = {
    {"GetScene", &lua_Proxy::GetScene},
    {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
    {"GetTime", &lua_Proxy::GetTime},
    {"GetElapsedTime", &lua_Proxy::GetElapsedTime},
    {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
    {"ValueChanged", &lua_Proxy::ValueChanged},
    {"GetSceneByName", &lua_Proxy::GetSceneByName},
    {"SendMessage", &lua_Proxy::SendMessage},
    {nullptr, nullptr},
};

lua_Proxy::lua_Proxy(lua_State* L) : m_pLuaState(L), m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    m_Clock.SetTime(0.0f);
}

lua_Proxy::~lua_Proxy()
{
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

void lua_Proxy::AddScene(Scene* pScene, const std::string& name)
{
    NamedScene* pRecord = new NamedScene;
    pRecord->m_pScene = pScene;
    pRecord->m_Name = name;
    m_NamedScenes.push_back(pRecord);
}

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

void lua_Proxy::RemoveMessageListener(MessageListener* pListener)
{
    const auto found = std::find(m_Listeners.begin(), m_Listeners.end(), pListener);
    if (found != m_Listeners.end())
        m_Listeners.erase(found);
}

void lua_Proxy::BroadcastMessage(const std::string& message)
{
    for (MessageListener* pListener : m_Listeners)
        pListener->OnMessage(message);
}

void lua_Proxy::DeleteScene()
{
    if (!m_pMainSceneWrapper)
        return;
    lua_State* L = m_pLuaState;
    const int height = lua_gettop(L);
    m_pMainSceneWrapper->DeleteLuaObjects(L);
    // The userdata that the proxy keeps is the wrapper's own, whatever the global holds now.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_nMainSceneWrapperRef);
    lua_Scene::Detach(L, -1);
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, m_nMainSceneWrapperRef);
    m_nMainSceneWrapperRef = LUA_NOREF;
    delete m_pMainSceneWrapper;
    m_pMainSceneWrapper = nullptr;
    m_bMainSceneWrapped = false;
    LuaCheckStackSize(L, "lua_Proxy::DeleteScene", height);
}

lua_Scene* lua_Proxy::WrapScene(lua_State* L, Scene* pScene, const std::string& globalName, int& reference)
{
    lua_Scene* pWrapper = lua_Scene::PushNew(L);
    if (!pWrapper)
    {
        lua_pushnil(L);
        return nullptr;
    }
    pWrapper->SetScene(pScene);
    lua_pushvalue(L, -1);
    reference = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setglobal(L, globalName.c_str());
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
    lua_getglobal(L, PROXY_GLOBAL);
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
    ClearChangedValues();
}

void lua_Proxy::OnCameraChanged(lua_State* L)
{
    const int height = lua_gettop(L);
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
    if (m_bMainSceneWrapped)
    {
        lua_getglobal(L, m_MainSceneName.c_str());
        return 1;
    }
    m_pMainSceneWrapper = WrapScene(L, m_pMainScene, m_MainSceneName, m_nMainSceneWrapperRef);
    m_bMainSceneWrapped = m_pMainSceneWrapper != nullptr;
    return 1;
}

int lua_Proxy::RegisterInCtrl(lua_State* L)
{
    const int height = lua_gettop(L);
    std::string handlerName, ctrlName, globalName;
    bool callHandler = false;
    if (!LuaPopString(L, -1, handlerName))
    {
        LogPrintf(g_Log, ScriptText::REGISTER_BAD_HANDLER);
        return 0;
    }
    if (!LuaPopBoolean(L, callHandler))
    {
        LogPrintf(g_Log, ScriptText::REGISTER_BAD_CALL_FLAG);
        return 0;
    }
    if (!LuaPopString(L, -1, ctrlName))
    {
        LogPrintf(g_Log, ScriptText::REGISTER_BAD_CONTROL);
        return 0;
    }
    if (!LuaPopString(L, -1, globalName))
    {
        LogPrintf(g_Log, ScriptText::REGISTER_BAD_GLOBAL);
        return 0;
    }
    if (!m_pTuning)
    {
        LogPrintf(g_Log, ScriptText::REGISTER_NO_TUNING);
        return 0;
    }
    LuaCtrlValue* pValue = new LuaCtrlValue(globalName, ctrlName, handlerName, callHandler, m_pTuning);
    m_CtrlValues.push_back(pValue);
    pValue->Update(L);
    LuaCheckStackSize(L, "lua_Proxy::RegisterInCtrl", height - 4);
    return 0;
}

int lua_Proxy::GetTime(lua_State* L)
{
    const int height = lua_gettop(L);
    lua_pushnumber(L, static_cast<float>(m_Clock.GetTime()));
    LuaCheckStackSize(L, "lua_Proxy::GetTime", height + 1);
    return 1;
}

int lua_Proxy::GetElapsedTime(lua_State* L)
{
    const int height = lua_gettop(L);
    lua_pushnumber(L, static_cast<float>(m_Clock.GetElapsedTime()));
    LuaCheckStackSize(L, "lua_Proxy::GetElapsedTime", height + 1);
    return 1;
}

int lua_Proxy::GetCtrlValue(lua_State* L)
{
    const int height = lua_gettop(L);
    std::string name;
    if (!PopTuningName(L, m_pTuning, ScriptText::CTRL_VALUE_BAD_NAME, ScriptText::CTRL_VALUE_NO_TUNING, name))
        return 1;
    lua_pushnumber(L, *m_pTuning->GetValue(name));
    LuaCheckStackSize(L, "lua_Proxy::GetCtrlValue", height);
    return 1;
}

int lua_Proxy::ValueChanged(lua_State* L)
{
    const int height = lua_gettop(L);
    std::string name;
    if (!PopTuningName(L, m_pTuning, ScriptText::VALUE_CHANGED_BAD_NAME, ScriptText::VALUE_CHANGED_NO_TUNING, name))
        return 1;
    lua_pushboolean(L, IsValueChanged(name));
    LuaCheckStackSize(L, "lua_Proxy::ValueChanged", height);
    return 1;
}

int lua_Proxy::GetSceneByName(lua_State* L)
{
    const int height = lua_gettop(L);
    std::string name;
    if (!PopName(L, ScriptText::SCENE_BY_NAME_BAD_NAME, name))
        return 1;
    bool found = false;
    for (NamedScene* pRecord : m_NamedScenes)
    {
        if (pRecord->m_Name != name)
            continue;
        found = true;
        if (pRecord->m_pWrapper)
        {
            lua_getglobal(L, pRecord->m_Name.c_str());
            continue;
        }
        int reference = LUA_NOREF;
        pRecord->m_pWrapper = WrapScene(L, pRecord->m_pScene, pRecord->m_Name, reference);
        if (pRecord->m_pWrapper)
            m_NamedSceneWrapperRefs.push_back(reference);
    }
    if (!found)
        lua_pushnil(L);
    LuaCheckStackSize(L, "lua_Proxy::GetSceneByName", height);
    return 1;
}

int lua_Proxy::SendMessage(lua_State* L)
{
    const int height = lua_gettop(L);
    std::string message;
    if (!LuaPopString(L, -1, message))
    {
        LogPrintf(g_Log, ScriptText::SEND_MESSAGE_BAD_TEXT);
        return 0;
    }
    LuaCheckStackSize(L, "lua_Proxy::SendMessage", height - 1);
    BroadcastMessage(message);
    return 0;
}
