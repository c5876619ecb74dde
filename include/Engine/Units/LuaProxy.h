// The unit scripts' handle on the application, the Lua global "Proxy": the main and named
// scenes as wrappers, the script clock, tuning values and globals bound to them, messages to
// listeners in the application, and the scripts' Init, Render and CameraChanged entry points,
// each run as a fresh coroutine in the global "Proxy_Coroutine".
#pragma once

#include <Engine/Scene/MessageListener.h>
#include <Engine/Units/LuaClass.h>
#include <Engine/Utils/LocalTimer.h>

#include <optional>
#include <string>
#include <vector>

class Scene;
class TuningControl;
class lua_Scene;

// One Lua global bound to the tuning variable "LuaVariables.<control name>", with an optional
// handler function that runs in a coroutine at each refresh.
class LuaCtrlValue
{
public:
    static const char* const TUNING_PREFIX;

    LuaCtrlValue(const std::string& globalName, const std::string& ctrlName, const std::string& handlerName,
                 bool callHandler, TuningControl* pTuning);

    void Update(lua_State* L);

    const std::string& GetGlobalName() const { return m_GlobalName; }
    const std::string& GetTuningPath() const { return m_TuningPath; }

private:
    std::string m_GlobalName;
    std::string m_TuningPath;
    std::string m_HandlerName;
    bool m_bCallHandler;
    TuningControl* m_pTuning;
};

class lua_Proxy : public LuaClass<lua_Proxy>
{
public:
    typedef IMessageListener MessageListener;

    class NamedScene
    {
    public:
        Scene* m_pScene = nullptr;
        lua_Scene* m_pWrapper = nullptr;
        std::string m_Name;
    };

    static const char* const CLASS_NAME;
    static const MethodEntry METHODS[];
    // The most names queued as changed within one frame.
    static const size_t MAX_CHANGED_VALUES = 100;
    static const int NO_FRAME_YET = 2147483647;

    explicit lua_Proxy(lua_State* L);
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    // Entry points of the application.
    bool Init(lua_State* L);
    void Render(lua_State* L);
    void OnCameraChanged(lua_State* L);

    void SetMainScene(Scene* pScene) { m_pMainScene = pScene; }
    Scene* GetMainScene() const { return m_pMainScene; }
    void SetTuning(TuningControl* pTuning) { m_pTuning = pTuning; }
    TuningControl* GetTuning() const { return m_pTuning; }
    void AddScene(Scene* pScene, const std::string& name);
    const std::vector<NamedScene*>& GetNamedScenes() const { return m_NamedScenes; }
    lua_Scene* GetMainSceneWrapper() const { return m_pMainSceneWrapper; }

    void AddChangedValue(const std::string& name);
    void ClearChangedValues() { m_ChangedValues.clear(); }
    bool IsValueChanged(const std::string& name) const;
    void UpdateCtrlValues(lua_State* L);
    const std::vector<LuaCtrlValue*>& GetCtrlValues() const { return m_CtrlValues; }

    void AddMessageListener(MessageListener* pListener) { m_Listeners.push_back(pListener); }
    void RemoveMessageListener(MessageListener* pListener);
    void BroadcastMessage(const std::string& message);

    void DeleteScene();

    // The script methods (the method table is in LuaProxy.cpp). GetScene pushes the main
    // scene's wrapper, made on the first call.
    int GetScene(lua_State* L);
    // Binds the global to the tuning variable "LuaVariables.<control name>" and refreshes it
    // at once; logged and not bound without a tuning control.
    void RegisterInCtrl(lua_State* L, const std::string& globalName, const std::string& ctrlName, bool callHandler,
                        const std::string& handlerName);
    float GetTime();
    float GetElapsedTime();
    // Nothing (logged) without a tuning control.
    std::optional<float> GetCtrlValue(const std::string& name);
    std::optional<bool> ValueChanged(const std::string& name) const;
    // Pushes the wrapper of every named scene of that name (made on first use), or nil.
    LuaPushed PushSceneByName(lua_State* L, const std::string& name);

private:
    // A new scene wrapper of the scene in the global of that name, kept alive by a registry
    // reference as long as the proxy lists it; pushes the global. Null when none could be made.
    lua_Scene* WrapScene(lua_State* L, Scene* pScene, const std::string& globalName, int& reference);

    Scene* m_pMainScene = nullptr;
    std::string m_MainSceneName = "MainScene";
    bool m_bMainSceneWrapped = false;
    std::vector<LuaCtrlValue*> m_CtrlValues;
    TuningControl* m_pTuning = nullptr;
    lua_Scene* m_pMainSceneWrapper = nullptr;
    lua_State* m_pLuaState;
    CLocalTimer m_Clock;
    int m_nLastStackSize = NO_FRAME_YET;
    std::vector<std::string> m_ChangedValues;
    std::vector<NamedScene*> m_NamedScenes;
    std::vector<MessageListener*> m_Listeners;
    // Registry references that keep the scene wrappers alive whatever the scripts do with
    // their globals: the proxy draws and deletes the main scene's wrapper through its pointer.
    int m_nMainSceneWrapperRef = LUA_NOREF;
    std::vector<int> m_NamedSceneWrapperRefs;
};
