#include <Engine/Units/UnitManager.h>

#include <Engine/Units/Unit.h>

#include "UnitNotBuilt.h"

void UnitManager::PrepareCollisionResolving()
{
    UNIT_NOT_BUILT();
}

bool UnitManager::ResolveCollisions(SimpleCollision& collision)
{
    UNIT_NOT_BUILT();
    return false;
}

bool UnitManager::PredictCollision(CUnit* pFirst, CUnit* pSecond, D3DXVECTOR3* pMeetingPoint, bool useUndisturbedSpeeds)
{
    UNIT_NOT_BUILT();
    return false;
}

void UnitManager::DrawCollisions()
{
    UNIT_NOT_BUILT();
}

bool UnitManager::IsWalkable(const D3DXVECTOR3& position) const
{
    UNIT_NOT_BUILT();
    return false;
}

