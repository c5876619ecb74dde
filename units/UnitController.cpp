#include <Engine/Units/UnitController.h>

#include "LuaCalls.h"
#include "ScriptTexts.h"

#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Units/LuaClass.h>
#include <Engine/Units/LuaObject.h>
#include <Engine/Units/LuaProxy.h>
#include <Engine/Units/LuaScene.h>
#include <Engine/Units/LuabindClasses.h>
#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/StorageFile.h>

#include <lua.hpp>

#include <climits>
#include <cstring>
#include <exception>

namespace
{
const char LIBRARY_SCRIPT[] = "UnitUtil.lua";

// The controller's log lines.
const char OPEN_FAILED[] = "Error at UnitController::RunLuaFiles failed to open file '%s'\n";
const char ERROR_HEAD[] = "[%s] %s\n";
const char LISTING_LINE[] = "%u: %s%s\n";
const char LISTING_MARK[] = " <<<---";
const char NO_SURFACE[] = "Error while initializing units. \"UnitSurface\" was not set.\n";
const char NO_SURFACE_HINT[] = "\tSet value like UnitSurface = \"Plane01\";.\n";
const char GENERATING_SURFACE[] = "Generating surface %s at UnitController::InitRegularNet.\n";
const char MANAGER_INIT_FAILED[] = "Error in UnitManager:Init()\n";
const char INSTANCE_FAILED[] = "Error at UnitController::Init failed to create the %s instance.\n";
const char READ_FAILED[] = "Error at UnitController::RunLuaFiles failed to read file '%s'\n";

const double DEFAULT_CELL_SIZE = 10.0;

Storage::IStorage* g_pScriptStorage = nullptr;

Storage::IStorage& ScriptStorage()
{
    return g_pScriptStorage ? *g_pScriptStorage : Storage::CMainStorage::Instance().m_ResourceStorage;
}

// Calls the class table in the global of that name with no arguments and leaves the instance
// on the stack; false (nothing left) when no instance came of it.
bool ConstructInstance(lua_State* L, const char* className)
{
    lua_getglobal(L, className);
    if (lua_pcall(L, 0, 1, 0) != 0)
    {
        LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
        lua_pop(L, 1);
        return false;
    }
    if (lua_type(L, -1) != LUA_TUSERDATA)
    {
        LogPrintf(g_Log, INSTANCE_FAILED, className);
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// An instance of the class made as the scripts make one and kept in the global; null (and no
// global) when it could not be made.
template <class T>
T* ConstructGlobal(lua_State* L, const char* global)
{
    if (!ConstructInstance(L, T::CLASS_NAME))
        return nullptr;
    T* pInstance = T::Test(L, -1);
    lua_setglobal(L, global);
    return pInstance;
}

// Native functions of the scripts. No C++ object with a destructor is alive where a Lua error
// can be raised, and nothing a C++ call throws leaves them.
int LuaToLog(lua_State* L)
{
    if (lua_gettop(L) == 0)
    {
        LogPrintf(g_Log, "\n");
        return 0;
    }
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        LogPrintf(g_Log, "%s\n", lua_tostring(L, -1));
    else
        LogPrintf(g_Log, "<%s>\n", lua_typename(L, type));
    lua_pop(L, 1);
    return 0;
}

int LuaDebugBreak(lua_State*) { return 0; }

bool RunScriptFile(lua_State* L, const char* fileName)
{
    try
    {
        return UnitController::RunLuaFiles(L, fileName, nullptr);
    }
    catch (const std::exception&)
    {
        LogPrintf(g_Log, READ_FAILED, fileName);
        return false;
    }
}

int LuaDoFileFromStorage(lua_State* L)
{
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TSTRING)
    {
        LogPrintf(g_Log, OPEN_FAILED, lua_gettop(L) == 0 ? "" : luaL_typename(L, -1));
        return 0;
    }
    // The name stays on the stack (and so alive) while the file runs.
    const char* fileName = lua_tostring(L, -1);
    const int height = lua_gettop(L);
    RunScriptFile(L, fileName);
    lua_settop(L, height - 1);
    return 0;
}

// The line number of an error message: the last run of digits with a colon on both sides, in
// a message of one line (what ".*:(\d+):.*" matches, found without a regular expression so
// that no message length can exhaust the matcher). False when there is none or it does not
// fit a 32-bit signed integer.
bool FindErrorLine(const char* message, long long& line)
{
    const size_t length = std::strlen(message);
    for (size_t i = 0; i < length; ++i)
        if (message[i] == '\n' || message[i] == '\r')
            return false;
    for (size_t end = length; end-- > 0;)
    {
        if (message[end] != ':')
            continue;
        size_t start = end;
        while (start > 0 && message[start - 1] >= '0' && message[start - 1] <= '9')
            --start;
        if (start == end || start == 0 || message[start - 1] != ':')
            continue;
        if (end - start > 10)
            return false;
        line = 0;
        for (size_t k = start; k < end; ++k)
            line = line * 10 + (message[k] - '0');
        return line <= INT_MAX;
    }
    return false;
}

// Line number `number` (from 1) of the text, lines ending in "\r\n"; empty past the end.
std::string TextLine(const char* text, long long number)
{
    const char* begin = text;
    for (long long i = 1; i < number; ++i)
    {
        const char* next = std::strstr(begin, "\r\n");
        if (!next)
            return std::string();
        begin = next + 2;
    }
    const char* end = std::strstr(begin, "\r\n");
    return end ? std::string(begin, end) : std::string(begin);
}

// Whether an error message names the chunk of this text: luaL_loadstring names a chunk by the
// text's beginning, so the message starts with [string "<first characters of line 1>.
bool MessageNamesChunkOf(const char* message, const std::vector<char>& text)
{
    if (text.empty())
        return false;
    const char* begin = text.data();
    size_t length = 0;
    // The chunk name stops at the first control character; 40 characters tell the scripts apart.
    while (length < 40 && static_cast<unsigned char>(begin[length]) >= ' ')
        ++length;
    if (length == 0)
        return false;
    const std::string prefix = "[string \"" + std::string(begin, length);
    return std::strncmp(message, prefix.c_str(), prefix.size()) == 0;
}
}

UnitController::UnitController() = default;

void UnitController::SetScriptStorage(Storage::IStorage* pStorage) { g_pScriptStorage = pStorage; }

void UnitController::SetUnitScene(Scene* pScene)
{
    m_pUnitScene = pScene;
    if (m_pLuaState)
        SetLuabindGlobal(m_pLuaState, "UnitScene", pScene);
}

void UnitController::AddScene(Scene* pScene, const std::string& name) { m_Scenes.emplace_back(name, pScene); }

void UnitController::Init(Scene* pMainScene, TuningControl* pTuning, const std::string& scriptName,
                          const std::string& surfaceFileName)
{
    m_pMainScene = pMainScene;
    if (!m_pUnitScene)
        m_pUnitScene = pMainScene;
    m_ScriptName = scriptName;
    m_SurfaceFileName = surfaceFileName;
    m_bInitialised = false;

    lua_State* L = InitLuaState();
    m_pLuaState = L;
    if (!L)
        return;

    lua_Proxy::Register(L);
    m_pLuaProxy = ConstructGlobal<lua_Proxy>(L, "Proxy");
    if (!m_pLuaProxy)
        return;

    lua_Scene::Register(L);
    lua_Object::Register(L);
    lua_GeomObject::Register(L);

    m_pLuaProxy->SetMainScene(pMainScene);
    m_pLuaProxy->SetTuning(pTuning);

    RegisterLuabindClasses(L);
    SetLuabindGlobal(L, "UnitScene", m_pUnitScene);
    SetLuabindGlobal(L, "Ctrl", pTuning);

    for (const auto& named : m_Scenes)
        m_pLuaProxy->AddScene(named.second, named.first);

    CUnit::Register(L);
    UnitManager::Register(L);
    m_pUnitManager = ConstructGlobal<UnitManager>(L, "Manager");
    if (!m_pUnitManager)
        return;
    m_pUnitManager->SetUnitScene(m_pUnitScene);
    m_pUnitManager->SetSurface(&m_UnitSurface);

    lua_register(L, "_ToLog", LuaToLog);
    lua_register(L, "_DebugBreak", LuaDebugBreak);
    lua_register(L, "dofileFromStorage", LuaDoFileFromStorage);

    // A failed script leaves its error text on the stack; set-up ends with the stack as it was.
    const int height = lua_gettop(L);
    if (!RunLuaFiles(L, LIBRARY_SCRIPT, &m_LibraryText))
    {
        lua_settop(L, height);
        return;
    }
    if (!RunLuaFiles(L, m_ScriptName.c_str(), &m_ScriptText))
    {
        lua_settop(L, height);
        return;
    }
    lua_settop(L, height);

    if (!m_pLuaProxy->Init(L))
        return;

    if (m_bUseSurface)
        InitRegularNet(L);

    if (RunManagerInit())
        m_bInitialised = true;
}

bool UnitController::InitRegularNet(lua_State* L)
{
    const int height = lua_gettop(L);

    lua_getglobal(L, "UnitSurface");
    const std::string surfaceName = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    m_pSurfaceObject = m_pMainScene ? m_pMainScene->GetGeomObject(surfaceName) : nullptr;
    if (m_pSurfaceObject)
        m_pSurfaceObject->SetVisible(false, false);

    lua_getglobal(L, "LoadSurface");
    const bool bLoad = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (bLoad && m_UnitSurface.Load(m_SurfaceFileName, m_pSurfaceObject))
    {
        lua_settop(L, height);
        return true;
    }

    // The net is never written during a run: the flag is read and left.
    lua_getglobal(L, "SaveSurface");
    lua_pop(L, 1);

    int widthCells = 0;
    int heightCells = 0;
    lua_getglobal(L, "WidthCells");
    if (lua_type(L, -1) == LUA_TNUMBER)
        widthCells = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    lua_getglobal(L, "HeightCells");
    if (lua_type(L, -1) == LUA_TNUMBER)
        heightCells = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);

    if (!m_pSurfaceObject)
    {
        LogPrintf(g_Log, NO_SURFACE);
        LogPrintf(g_Log, NO_SURFACE_HINT);
        lua_settop(L, height);
        return false;
    }

    if (heightCells < 1 || widthCells < 1)
    {
        double cellSize = DEFAULT_CELL_SIZE;
        lua_getglobal(L, "CellSize");
        if (lua_type(L, -1) == LUA_TNUMBER)
            cellSize = lua_tonumber(L, -1);
        lua_pop(L, 1);
        if (cellSize > 0)
        {
            const D3DXVECTOR3 minimum = m_pSurfaceObject->GetWorldBoundsMin(false);
            const D3DXVECTOR3 maximum = m_pSurfaceObject->GetWorldBoundsMax(false);
            const double scale = 1.0 / cellSize;
            widthCells = static_cast<int>((maximum.x - minimum.x) * scale);
            heightCells = static_cast<int>((maximum.y - minimum.y) * scale);
        }
    }
    lua_settop(L, height);

    LogPrintf(g_Log, GENERATING_SURFACE, m_SurfaceFileName.c_str());
    return m_UnitSurface.Generate(m_pSurfaceObject, widthCells, heightCells);
}

bool UnitController::RunManagerInit()
{
    lua_State* L = m_pLuaState;
    const int height = lua_gettop(L);

    const int status = LuaProtectedEntryCoroutine(L, "Manager", "Init");
    if (status != 0)
    {
        LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
        lua_settop(L, height);
        return false;
    }
    lua_setglobal(L, "Manager_Coroutine");

    lua_getglobal(L, "Manager_Coroutine");
    lua_getglobal(L, "Manager");
    if (LuaProtectedResume(L, 1) != 0)
    {
        LogPrintf(g_Log, ScriptText::LUA_ERROR, LuaErrorText(L, -1));
        lua_settop(L, height);
        return false;
    }
    if (LuaResumeFailed(L, height))
    {
        const char* message = LuaErrorText(L, -1);
        LogPrintf(g_Log, MANAGER_INIT_FAILED);
        // The failing function may be one of the library's: its own text is listed then.
        const bool bLibrary = MessageNamesChunkOf(message, m_LibraryText);
        const std::vector<char>& text = bLibrary ? m_LibraryText : m_ScriptText;
        const char* name = bLibrary ? LIBRARY_SCRIPT : m_ScriptName.c_str();
        PrintLuaError(name, text.empty() ? "" : text.data(), message);
        lua_settop(L, height);
        return false;
    }
    // Whatever the function yielded or returned goes with the resume's own result.
    lua_settop(L, height);
    return true;
}

bool UnitController::RunLuaFiles(lua_State* L, const char* fileName, std::vector<char>* pKeepText)
{
    Storage::IStorage& storage = ScriptStorage();
    Storage::IStorageFile* pFile = storage.Open(fileName);
    if (!pFile)
    {
        LogPrintf(g_Log, OPEN_FAILED, fileName);
        return false;
    }
    const int size = pFile->GetSize();
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 0) + 1, 0);
    const bool bRead = size <= 0 || pFile->Read(buffer.data(), size) != 0;
    storage.Close(pFile);
    if (!bRead)
    {
        LogPrintf(g_Log, READ_FAILED, fileName);
        return false;
    }
    if (pKeepText)
        *pKeepText = buffer;

    if (luaL_loadstring(L, buffer.data()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
    {
        PrintLuaError(fileName, buffer.data(), LuaErrorText(L, -1));
        return false;
    }
    return true;
}

void UnitController::PrintLuaError(const char* fileName, const char* text, const char* message)
{
    LogPrintf(g_Log, ERROR_HEAD, fileName, message);
    long long number = 0;
    if (!FindErrorLine(message, number))
        return;
    const char* lastColon = std::strrchr(message, ':');
    const std::string markText = lastColon ? lastColon + 1 : "";
    const std::string mark = LISTING_MARK + markText;
    for (long long line = number - 2; line <= number + 2; ++line)
    {
        if (line < 1)
            continue;
        LogPrintf(g_Log, LISTING_LINE, static_cast<unsigned>(line), TextLine(text, line).c_str(),
                  line == number ? mark.c_str() : "");
    }
}

void UnitController::Update()
{
    if (!m_bInitialised)
        return;
    m_pUnitManager->Update(m_pLuaState);
    m_pLuaProxy->Render(m_pLuaState);
}

void UnitController::OnCameraChanged()
{
    if (!m_pLuaState || !m_pLuaProxy)
        return;
    m_pLuaProxy->OnCameraChanged(m_pLuaState);
}

void UnitController::OnTuningValueChanged(const std::string& name)
{
    if (!m_bInitialised)
        return;
    m_pLuaProxy->AddChangedValue(name);
    m_pLuaProxy->UpdateCtrlValues(m_pLuaState);
}
