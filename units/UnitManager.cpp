#include <Engine/Units/UnitManager.h>

#include "ScriptTexts.h"
#include "UnitNotBuilt.h"

#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Units/Path.h>
#include <Engine/Units/Unit.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>

#include <lua.hpp>

#include <algorithm>

const char* const UnitManager::CLASS_NAME = "UnitManager";

const UnitManager::MethodEntry UnitManager::METHODS[] = {
    {"AddUnit", &UnitManager::LuaAddUnit},
    {"SetUsageFrustumCulling", &UnitManager::LuaSetUsageFrustumCulling},
    {"SetBoundingBoxScale", &UnitManager::LuaSetBoundingBoxScale},
    {"OutputDebugInfo", &UnitManager::LuaOutputDebugInfo},
    {"Clone", &UnitManager::LuaClone},
    {"GetUnit", &UnitManager::LuaGetUnit},
    {"AddCustomPathPoint", &UnitManager::LuaAddCustomPathPoint},
    {"BuildCustomPath", &UnitManager::LuaBuildCustomPath},
    {"RebuildCustomPath", &UnitManager::LuaRebuildCustomPath},
    {"SetPathLoop", &UnitManager::LuaSetPathLoop},
    {"GetCustomPathLength", &UnitManager::LuaGetCustomPathLength},
    {"AddNodesToCollectionByPosition", &UnitManager::LuaAddNodesToCollectionByPosition},
    {"AddNodesToCollectionByBoundingBox", &UnitManager::LuaAddNodesToCollectionByBoundingBox},
    {"ReversePathPoints", &UnitManager::LuaReversePathPoints},
    {"SetCloneUnitMeshes", &UnitManager::LuaSetCloneUnitMeshes},
    {"DeleteUnit", &UnitManager::LuaDeleteUnit},
    {nullptr, nullptr},
};

UnitManager::UnitManager(lua_State* L) : m_pLuaState(L), m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    if (!L)
        return;
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    m_nResumeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
}

UnitManager::~UnitManager()
{
    UNIT_NOT_BUILT();
    while (!m_Units.empty())
        delete m_Units.front();
    RemoveAllCustomPaths();
    if (m_pLuaState && m_nResumeRef != -1)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_nResumeRef);
}

CUnit* UnitManager::CreateUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                              const std::string& aiFunctionName, lua_State* L)
{
    UNIT_NOT_BUILT();
    return nullptr;
}

CUnit* UnitManager::CloneUnit(const std::string& unitName, const std::string& postfix, const std::string& aiFunctionName,
                             lua_State* L)
{
    UNIT_NOT_BUILT();
    return nullptr;
}

void UnitManager::Update(lua_State* L)
{
    UNIT_NOT_BUILT();
}

CUnit* UnitManager::CreateUnitObject(const std::string& dummyName, const std::string& meshName, const std::string& unitName)
{
    Object* pDummy = m_pUnitScene ? m_pUnitScene->GetObject(dummyName, Scene::OBJECT_ANY) : nullptr;
    if (!pDummy)
    {
        LogPrintf(g_Log, ScriptText::UNIT_BAD_DUMMY, dummyName.c_str());
        return nullptr;
    }
    GeomObject* pMesh = m_pUnitScene->GetGeomObject(meshName);
    if (!pMesh)
    {
        LogPrintf(g_Log, ScriptText::UNIT_BAD_MESH, meshName.c_str());
        return nullptr;
    }
    if (FindUnit(unitName))
    {
        LogPrintf(g_Log, ScriptText::UNIT_ALREADY_EXISTS, unitName.c_str());
        return nullptr;
    }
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
    unit.SetPriority(m_nNextUnitId++);
    unit.SetUnitManager(this);
}

void UnitManager::AddToList(CUnit* pUnit)
{
    m_Units.push_back(pUnit);
    std::stable_sort(m_Units.begin(), m_Units.end(),
                     [](const CUnit* a, const CUnit* b) { return a->GetPriority() < b->GetPriority(); });
}

CUnit* UnitManager::CloneUnitObject(const std::string& unitName, const std::string& postfix)
{
    UNIT_NOT_BUILT();
    return nullptr;
}

void UnitManager::CloneUnitHierarchy(const std::string& unitName, const std::string& postfix)
{
    UNIT_NOT_BUILT();
}

void UnitManager::CloneObjectHierarchy(Object* pRoot, const std::string& postfix)
{
    UNIT_NOT_BUILT();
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
    UNIT_NOT_BUILT();
}

CUnit* UnitManager::GetUnitAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Units.size()))
        return nullptr;
    return m_Units[index];
}

void UnitManager::RemoveUnit(CUnit* pUnit)
{
    const auto found = std::find(m_Units.begin(), m_Units.end(), pUnit);
    if (found != m_Units.end())
        m_Units.erase(found);
}

bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* pAskingUnit) const
{
    UNIT_NOT_BUILT();
    return false;
}

CUnit* UnitManager::GetNearestUnit(const CUnit* pUnit) const
{
    UNIT_NOT_BUILT();
    return nullptr;
}

void UnitManager::DrawDebugInfo()
{
    UNIT_NOT_BUILT();
}

void UnitManager::DrawDebugInfoIfEnabled()
{
    UNIT_NOT_BUILT();
}

void UnitManager::SetOutputDebugInfo(bool enabled)
{
    UNIT_NOT_BUILT();
}

void UnitManager::SetUsageFrustumCulling(bool enabled)
{
    UNIT_NOT_BUILT();
}

void UnitManager::SetBoundingBoxScale(float scale)
{
    UNIT_NOT_BUILT();
}

int UnitManager::LuaAddUnit(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int UnitManager::LuaSetUsageFrustumCulling(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int UnitManager::LuaSetBoundingBoxScale(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int UnitManager::LuaOutputDebugInfo(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int UnitManager::LuaClone(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int UnitManager::LuaGetUnit(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int UnitManager::LuaSetCloneUnitMeshes(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int UnitManager::LuaDeleteUnit(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

