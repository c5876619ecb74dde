// The one way the rest of the program reaches the scripted units: it owns the Lua state of the
// unit scripts, publishes the classes and globals they see, runs the library and behaviour
// scripts, builds or loads the unit surface net and steps the units once a frame, listing
// every script error in the log with the lines around it.
#pragma once

#include <Engine/Units/UnitSurface.h>

#include <string>
#include <utility>
#include <vector>

struct lua_State;
namespace Storage
{
class IStorage;
}
class GeomObject;
class Scene;
class TuningControl;
class UnitManager;
class lua_Proxy;

class UnitController
{
public:
    UnitController();
    UnitController(const UnitController&) = delete;
    UnitController& operator=(const UnitController&) = delete;

    void SetUnitScene(Scene* pScene);
    void AddScene(Scene* pScene, const std::string& name);
    void SetUseSurface(bool useSurface) { m_bUseSurface = useSurface; }
    // Success shows only in the initialised flag.
    void Init(Scene* pMainScene, TuningControl* pTuning, const std::string& scriptName,
              const std::string& surfaceFileName);
    void Update();
    void OnCameraChanged();
    void OnTuningValueChanged(const std::string& name);

    CUnitSurface& GetUnitSurface() { return m_UnitSurface; }
    lua_State* GetLuaState() const { return m_pLuaState; }
    UnitManager* GetUnitManager() const { return m_pUnitManager; }
    lua_Proxy* GetLuaProxy() const { return m_pLuaProxy; }
    bool IsInitialised() const { return m_bInitialised; }

    bool InitRegularNet(lua_State* L);
    bool RunManagerInit();
    // Loads and runs one script of the program's resources; the text is kept when asked for.
    static bool RunLuaFiles(lua_State* L, const char* fileName, std::vector<char>* pKeepText);
    static void PrintLuaError(const char* fileName, const char* text, const char* message);
    // Where scripts are read from: null (the default) is the program's own resources, never a
    // folder mounted in the root storage. Tests put a storage in memory here.
    static void SetScriptStorage(Storage::IStorage* pStorage);

private:
    Scene* m_pMainScene = nullptr;
    Scene* m_pUnitScene = nullptr;
    CUnitSurface m_UnitSurface;
    lua_State* m_pLuaState = nullptr;
    UnitManager* m_pUnitManager = nullptr;
    lua_Proxy* m_pLuaProxy = nullptr;
    bool m_bInitialised = false;
    std::vector<char> m_ScriptText;
    std::string m_ScriptName;
    std::string m_SurfaceFileName;
    GeomObject* m_pSurfaceObject = nullptr;
    std::vector<std::pair<std::string, Scene*>> m_Scenes;
    bool m_bUseSurface = true;
    // The library script's text: an error of UnitManager:Init raised in one of its functions is
    // listed from it (the message's chunk name tells which script the function came from).
    std::vector<char> m_LibraryText;
};
