#include <Engine/Units/Unit.h>

#include "ScriptTexts.h"
#include "UnitNotBuilt.h"

#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Object.h>
#include <Engine/Units/RegularNet.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Units/UnitSurface.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cstdlib>

const char* const CUnit::CLASS_NAME = "Unit";
const D3DXVECTOR3 CUnit::UNSET(FLT_MAX, FLT_MAX, FLT_MAX);

bool CUnit::IsUnset(const D3DXVECTOR3& v)
{
    return v.x == FLT_MAX && v.y == FLT_MAX && v.z == FLT_MAX;
}

CUnit::CUnit()
    : m_pAnimationController(new AnimationController()),
      m_vPosition(0, 0, 0),
      m_vTarget(UNSET),
      m_Clock(1.0f, 0.0f, GetGlobalTimer()),
      m_fAngle(FLT_MAX),
      m_fRotationSpeed(D3DX_PI / 2),
      m_vRoundPathCentre(UNSET),
      m_vRoundPathDestination(UNSET),
      m_fMaxRotationSpeed(D3DX_PI / 2),
      m_fMinRotationSpeed(D3DX_PI / 20),
      m_fRotationAccelerationAngle(D3DX_PI / 4),
      m_fRotationDecelerationAngle(D3DX_PI / 4),
      m_vRotationStartDirection(UNSET),
      m_fFieldOfView(D3DX_PI / 2),
      m_vUserAngles(0, 0, 0)
{
    // Into the quadrant of non-negative x and y.
    const float x = static_cast<float>(rand()) / 32767.0f;
    const float y = static_cast<float>(rand()) / 32767.0f;
    m_vHeading = D3DXVECTOR3(x, y, 0);
    D3DXVec3Normalize(&m_vHeading, &m_vHeading);
    for (D3DXVECTOR3& corner : m_vBoundingBox)
        corner = D3DXVECTOR3(0, 0, 0);
}

CUnit::~CUnit()
{
    UNIT_NOT_BUILT();
    if (m_pUnitManager)
        m_pUnitManager->RemoveUnit(this);
    m_pAnimationController->Clear();
    delete m_pAnimationController;
}

void CUnit::SetObject(Object* pObject)
{
    m_pRootDummy = pObject;
    if (pObject)
        m_vPosition = *pObject->GetPosition();
}

void CUnit::SetGeomObject(GeomObject* pGeomObject)
{
    m_pGeomObject = pGeomObject;
    if (!pGeomObject)
        return;
    const D3DXVECTOR3 minimum = pGeomObject->GetWorldBoundsMin(false);
    const D3DXVECTOR3 maximum = pGeomObject->GetWorldBoundsMax(false);
    m_fRadius = std::max((maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f);
    UpdateBoundingBox();
}

void CUnit::SetSurface(CUnitSurface* pSurface)
{
    m_pSurface = pSurface;
    m_Path.SetSurface(pSurface);
    if (pSurface)
        m_fZChangeSpeed = (pSurface->GetNet().GetCellX() + pSurface->GetNet().GetCellY()) * 0.5f;
}

void CUnit::CreateCoroutine(lua_State* L, const std::string& functionName)
{
    UNIT_NOT_BUILT();
}

void CUnit::AddCoroutine(lua_State* L, const std::string& functionName)
{
    UNIT_NOT_BUILT();
}

void CUnit::CopyOptions(const CUnit& other)
{
    UNIT_NOT_BUILT();
}

void CUnit::Update(lua_State* L)
{
    UNIT_NOT_BUILT();
}

std::string CUnit::GetStateName() const
{
    UNIT_NOT_BUILT();
    return {};
}

void CUnit::SetVariable(const std::string& name, const std::string& value)
{
    UNIT_NOT_BUILT();
}

bool CUnit::GetVariable(const std::string& name, std::string& value) const
{
    UNIT_NOT_BUILT();
    return false;
}

bool CUnit::IsInFrustum() const
{
    UNIT_NOT_BUILT();
    return false;
}

void CUnit::UpdateFrustumVisibility()
{
    UNIT_NOT_BUILT();
}

void CUnit::UpdateBoundingBox()
{
    UNIT_NOT_BUILT();
}

bool CUnit::IsUnitInFOV(const CUnit* pOther) const
{
    UNIT_NOT_BUILT();
    return false;
}

void CUnit::DrawDebugPanel()
{
    UNIT_NOT_BUILT();
}

void CUnit::DrawBoundingBox()
{
    UNIT_NOT_BUILT();
}

void CUnit::SetUseFrustumCulling(bool enabled)
{
    UNIT_NOT_BUILT();
}

void CUnit::SetBoundingBoxScale(float scale)
{
    UNIT_NOT_BUILT();
}

void CUnit::SetVisible(bool visible)
{
    UNIT_NOT_BUILT();
}

int CUnit::LuaGetName(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaAddCoroutine(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetVariable(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetVariable(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetUnitState(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaWasCollisionDetected(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetVisible(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetUsageFrustumCulling(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaLyingInFrustum(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetBoundingBoxScale(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetFOV(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaIsInFOV(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetNearestUnit(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetDistanceToUnit(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetDistanceToObject(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaLink(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaUnlink(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetGeomObjectName(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetRootDummyName(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaOutputDebugInfo(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaAddDebugString(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaSetScale(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

int CUnit::LuaGetScale(lua_State* L)
{
    UNIT_NOT_BUILT();
    return 0;
}

void CUnit::LogUnitName() const
{
    UNIT_NOT_BUILT();
}

void CUnit::PushVector(lua_State* L, const D3DXVECTOR3& v)
{
    UNIT_NOT_BUILT();
}

