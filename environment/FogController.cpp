/*
 * Works out fog colour and density from where the camera looks. Init ties the settings to the
 * tuning tree, whose handlers fill a ring of points around the horizon and two bands, one for
 * looking up and one for looking down. Update and UpdateDensity each recompute from the camera:
 * the heading blends the two neighbouring points, then the pitch blends that result towards a
 * band. Angles are kept in radians, and those of the points are wrapped to a single turn, which
 * the interval tests rely on.
 */
#include <Engine/Environment/FogController.h>

#include <Engine/Scene/Camera.h>
#include <Engine/Utils/Angles.h>
#include <Engine/Utils/Geometry.h>
#include <Engine/Utils/TuningControl.h>

#include <boost/bind/bind.hpp>

#include <cmath>
#include <cstdio>

namespace
{
// The eight fog points stand an eighth of a turn apart.
const float POINT_STEP = PI / 4;

// The tuning tree gives degrees; the controller keeps radians.
void StartAngleDegrees(FogController* pFog, float degrees) { pFog->SetStartAngle(degrees * DEGREES_TO_RADIANS); }

// The angle is already in radians, because Init converts it when binding; the band handlers below
// get degrees from the tree and convert them here.
void PointValues(FogController* pFog, unsigned index, float angle, float r, float g, float b, float density)
{
    pFog->SetPoint(index, angle, D3DXCOLOR(r, g, b, 1.0f), density);
}

void HighBandValues(FogController* pFog, float minAngle, float maxAngle, float r, float g, float b)
{
    pFog->SetHighBand(minAngle * DEGREES_TO_RADIANS, maxAngle * DEGREES_TO_RADIANS, D3DXCOLOR(r, g, b, 1.0f));
}

void LowBandValues(FogController* pFog, float minAngle, float maxAngle, float r, float g, float b)
{
    pFog->SetLowBand(minAngle * DEGREES_TO_RADIANS, maxAngle * DEGREES_TO_RADIANS, D3DXCOLOR(r, g, b, 1.0f));
}
}

// The handlers keep a plain pointer to this controller, so it must outlive their use by the tuning
// tree.
void FogController::Init(TuningControl& tuning, const std::string& branch)
{
    using boost::placeholders::_1;
    using boost::placeholders::_2;
    using boost::placeholders::_3;
    using boost::placeholders::_4;
    using boost::placeholders::_5;

    // The points must exist before a handler runs, since SetPoint ignores an index outside the
    // list.
    m_Points.resize(POINT_COUNT);
    tuning.RegisterChangeHandler(branch + ".StartAngle", boost::bind(&StartAngleDegrees, this, _1));
    for (unsigned k = 0; k < POINT_COUNT; ++k)
    {
        char degrees[16];
        std::snprintf(degrees, sizeof(degrees), "%u", 45 * k);
        const std::string point = branch + ".Points." + degrees;
        const float angle = float(45 * k) * DEGREES_TO_RADIANS;
        tuning.RegisterChangeHandler4(point + ".R", point + ".G", point + ".B", point + ".Density",
                                      boost::bind(&PointValues, this, k, angle, _1, _2, _3, _4));
    }
    for (int band = 0; band < 2; ++band)
    {
        const bool high = band == 0;
        const std::string prefix = branch + (high ? ".HorizHiAngle." : ".HorizLowAngle.");
        if (high)
            tuning.RegisterChangeHandler5(prefix + "MinAngle", prefix + "MaxAngle", prefix + "Color.R",
                                          prefix + "Color.G", prefix + "Color.B",
                                          boost::bind(&HighBandValues, this, _1, _2, _3, _4, _5));
        else
            tuning.RegisterChangeHandler5(prefix + "MinAngle", prefix + "MaxAngle", prefix + "Color.R",
                                          prefix + "Color.G", prefix + "Color.B",
                                          boost::bind(&LowBandValues, this, _1, _2, _3, _4, _5));
        tuning.RegisterChangeHandler(prefix + "Density", high ? boost::bind(&FogController::SetHighDensity, this, _1)
                                                              : boost::bind(&FogController::SetLowDensity, this, _1));
    }
}

// fmod keeps the sign of its input, so a negative remainder is moved up by one turn: -90 degrees
// becomes 270.
float FogController::WrapAngle(float angle)
{
    float r = std::fmod(angle, TWO_PI);
    if (r < 0)
        r += TWO_PI;
    else if (r > TWO_PI)
        r -= TWO_PI;
    return r;
}

// Measures in the direction of growing angle, across zero if need be: from 350 to 10 degrees is
// 20, from 10 to 350 is 340. Equal angles give 0.
float FogController::ForwardDistance(float from, float to)
{
    const float a = WrapAngle(from);
    float x = WrapAngle(to);
    if (a > x)
        x += TWO_PI;
    return x - a;
}

// Tests the arc running forward from a to b, ends included, for angles already wrapped. From 350
// to 20 degrees b becomes 380; x = 10 fails as it stands but passes as 370.
bool FogController::IsBetween(float x, float a, float b)
{
    if (a > b)
        b += TWO_PI;
    if (a <= x && x <= b)
        return true;
    const float turned = x + TWO_PI;
    return a <= turned && turned <= b;
}

// Point k lands at the start angle plus k times 45 degrees, the same place SetPoint gives it, so
// the start angle and the points may arrive from the tree in either order.
void FogController::SetStartAngle(float angle)
{
    m_StartAngle = angle;
    float heading = angle;
    for (Point& point : m_Points)
    {
        point.Angle = WrapAngle(heading);
        heading += POINT_STEP;
    }
}

void FogController::SetPoint(unsigned index, float angle, const D3DXCOLOR& color, float density)
{
    if (index >= m_Points.size())
        return;
    Point& point = m_Points[index];
    point.Angle = WrapAngle(angle + m_StartAngle);
    point.Color = color;
    point.Density = density;
}

// The band's density is not part of this call; it arrives through its own handler.
void FogController::SetHighBand(float minAngle, float maxAngle, const D3DXCOLOR& color)
{
    m_HighMinAngle = minAngle;
    m_HighMaxAngle = maxAngle;
    m_HighColor = color;
}

void FogController::SetLowBand(float minAngle, float maxAngle, const D3DXCOLOR& color)
{
    m_LowMinAngle = minAngle;
    m_LowMaxAngle = maxAngle;
    m_LowColor = color;
}

void FogController::ComputeFromCamera()
{
    // The application hands the camera in every frame; a frame without one keeps the last fog.
    if (!m_pCamera)
        return;
    float heading = 0, pitch = 0;
    DirectionToYawPitch(m_pCamera->GetDirection(), &heading, &pitch);
    // UpdateFromAngles compares the yaw with wrapped point angles, so the negated heading has to
    // be wrapped as well.
    UpdateFromAngles(WrapAngle(-heading), pitch);
}

// Colour and density are recomputed together, so this and UpdateDensity can be called in either
// order or alone.
D3DXCOLOR FogController::Update()
{
    ComputeFromCamera();
    return m_Color;
}

float FogController::UpdateDensity()
{
    ComputeFromCamera();
    return m_Density;
}

void FogController::UpdateFromAngles(float yaw, float pitch)
{
    D3DXCOLOR headingColor(0, 0, 0, 0);
    float headingDensity = 0;
    const size_t count = m_Points.size();
    if (count == 1)
    {
        headingColor = m_Points[0].Color;
        headingDensity = m_Points[0].Density;
    }
    else if (count > 1)
    {
        // The pair from the last point back to the first is the default, because the loop tests
        // only neighbours in list order and never that closing arc.
        size_t p = count - 1, q = 0;
        for (size_t i = 0; i + 1 < count; ++i)
            if (IsBetween(yaw, m_Points[i].Angle, m_Points[i + 1].Angle))
            {
                p = i;
                q = i + 1;
                break;
            }
        const Point& from = m_Points[p];
        const Point& to = m_Points[q];
        // With points at 45 and 90 degrees and a yaw of 60, t is 15 / 45, so the first point
        // counts two thirds and the second one third.
        const float span = ForwardDistance(from.Angle, to.Angle);
        // Two points at one heading: the first one's colour.
        const float t = span > 0 ? ForwardDistance(from.Angle, yaw) / span : 0.0f;
        headingColor = from.Color * (1.0f - t) + to.Color * t;
        headingDensity = from.Density * (1.0f - t) + to.Density * t;
    }

    float weight = 0;
    D3DXCOLOR bandColor(0, 0, 0, 0);
    float bandDensity = 0;
    // The high band answers to negative pitch and the low band to positive. With limits of 10 and
    // 30 degrees, a pitch of -20 gives (20 - 10) / 20, half band and half heading colour. Between
    // the two bands the weight stays 0 and the heading alone decides. Equal limits switch the band
    // fully on instead of dividing by zero.
    if (pitch < -m_HighMinAngle)
    {
        const float range = m_HighMaxAngle - m_HighMinAngle;
        weight = range != 0 ? (-pitch - m_HighMinAngle) / range : 1.0f;
        bandColor = m_HighColor;
        bandDensity = m_HighDensity;
    }
    else if (pitch > m_LowMinAngle)
    {
        const float range = m_LowMaxAngle - m_LowMinAngle;
        weight = range != 0 ? (pitch - m_LowMinAngle) / range : 1.0f;
        bandColor = m_LowColor;
        bandDensity = m_LowDensity;
    }
    // Beyond the maximum angle the band has full weight; more than 1 would make the heading's
    // share negative.
    if (weight > 1.0f)
        weight = 1.0f;

    m_Color = bandColor * weight + headingColor * (1.0f - weight);
    m_Density = bandDensity * weight + headingDensity * (1.0f - weight);
}
