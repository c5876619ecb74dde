// Turns an object steadily about one axis of its own, its parent's or the world's
// coordinate system; the angle is the modifier's clock time in radians, so the clock's
// speed is the turn rate. Like objects start at random angles.
#pragma once

#include <Engine/Scene/ObjectModifier.h>
#include <Engine/Utils/LocalTimer.h>

class CRotationModifier : public ObjectModifier
{
public:
    enum TAxis
    {
        AxisX = 0,
        AxisY = 1,
        AxisZ = 2
    };
    enum TSystemCoordinate
    {
        SystemLocal = 0,
        SystemWorld = 1,
        SystemParent = 2
    };

    CRotationModifier();

    // A speed below FLT_EPSILON in magnitude stops the turn; any other resumes it from the
    // angle where it stood.
    void SetSpeed(float speed);
    // Values outside the enumerations are kept and turn nothing.
    void SetAxis(TAxis axis) { m_Axis = axis; }
    void SetSystemCoordinate(TSystemCoordinate system) { m_SystemCoordinate = system; }
    void Apply(Object* pObject) override;

    bool IsStopped() const { return m_bStopped; }
    CLocalTimer& GetClock() { return m_Clock; }

protected:
    CLocalTimer m_Clock;
    TAxis m_Axis = AxisZ;
    TSystemCoordinate m_SystemCoordinate = SystemWorld;
    bool m_bStopped = false;
};
