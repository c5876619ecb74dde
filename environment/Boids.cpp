/*
 * Owns a flock of birds and its obstacles and advances them by the frame time. Tick splits that
 * time into steps and calls Update for each, which finds the centre of mass and then updates the
 * birds in list order. The birds call back for the centre, their neighbours, the area and the
 * obstacles. Adding a bird or setting the longest step makes the next Tick time one update first,
 * because that cost sets a lower limit for the step length.
 */
#include <Engine/Environment/Boids.h>

#include <Engine/Environment/CylinderObstacle.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Scene/Scene.h>

#include <cstdlib>

namespace
{
// Gives 0 to 1 with both ends included, given the Windows C runtime's RAND_MAX of 32767; a larger
// RAND_MAX would break that range.
float RandomUnit() { return float(std::rand()) / 32767.0f; }
}

Boids::Boids(Scene* pScene) : m_pScene(pScene), m_StepTimer(1.0f, 0.0f, GetGlobalTimer()) {}

// The flock owns what the Add methods return: callers must not delete those pointers or use them
// after the flock is gone.
Boids::~Boids()
{
    for (Boid* pBoid : m_Boids)
        delete pBoid;
    for (IObstacle* pObstacle : m_Obstacles)
        delete pObstacle;
}

// Returns null and adds nothing if either scene object is missing. The start position is drawn
// from the area as it is now, so the area should be set before birds are added.
Boid* Boids::AddBoid(const std::string& objectName, const std::string& movedObjectName)
{
    GeomObject* pReference = m_pScene->GetGeomObject(objectName);
    Object* pMoved = m_pScene->GetObject(movedObjectName, Scene::OBJECT_ANY);
    if (!pReference || !pMoved)
        return nullptr;

    Boid* pBoid = new Boid(this, pReference, pMoved);
    D3DXVECTOR3 heading;
    heading.x = RandomUnit() * 2.0f - 1.0f;
    heading.y = RandomUnit() * 2.0f - 1.0f;
    heading.z = RandomUnit() * 2.0f - 1.0f;
    pBoid->SetDirection(heading);
    D3DXVECTOR3 position;
    for (int axis = 0; axis < 3; ++axis)
    {
        // The area position is the centre of the box: centre 10 and dimension 4 give a low edge of
        // 8 and positions from 8 to 12.
        const float low = m_AreaPosition[axis] - m_AreaDimension[axis] / 2.0f;
        position[axis] = low + RandomUnit() * m_AreaDimension[axis];
    }
    pBoid->SetPosition(position);
    // Separate clock offsets keep the birds from bobbing in unison, since the noise is sampled by
    // each bird's own timer.
    pBoid->GetTimer().SetTime(RandomUnit() * 1000.0f);
    m_Boids.push_back(pBoid);
    // Each bird looks at every other, so the cost of an update grows faster than the flock and has
    // to be measured again.
    m_bMeasureNext = true;
    return pBoid;
}

IObstacle* Boids::AddCylinderObstacle(const std::string& objectName)
{
    CylinderObstacle* pObstacle = CylinderObstacle::Create(m_pScene, objectName);
    if (pObstacle)
        m_Obstacles.push_back(pObstacle);
    return pObstacle;
}

void Boids::SetMaxUpdateDelta(float seconds)
{
    m_fMaxUpdateDelta = seconds;
    m_bMeasureNext = true;
}

// The steps add up to dt. With dt 0.1 and maxDelta 0.03 the ratio is 3.33: a limit of 10 gives
// three steps of 0.03 and one of 0.01, while a limit of 3 gives three equal steps of 0.033, longer
// than maxDelta. A maxDelta of 0 or less turns splitting off, which also avoids the division by
// zero.
std::vector<float> Boids::SplitFrameTime(float dt, bool smoothed, float maxDelta, int32_t maxUpdates)
{
    if (!smoothed || dt <= maxDelta || maxDelta <= 0)
        return {dt};
    const int32_t updates = maxUpdates > 0 ? maxUpdates : 1;
    const float whole = dt / maxDelta;
    if (whole > float(updates))
        return std::vector<float>(size_t(updates), dt / float(updates));
    const int32_t count = int32_t(whole);
    std::vector<float> steps(size_t(count), maxDelta);
    steps.push_back(dt - float(count) * maxDelta);
    return steps;
}

void Boids::Tick()
{
    // The measurement can only raise the longest step: a cost of 4 ms lifts a setting of 5 ms to 8
    // ms. Steps that cost more time than they cover would make the simulation fall further behind
    // with each frame.
    if (m_bMeasureNext)
    {
        const double before = m_MeasureTimer.GetTime();
        Update(0);
        m_fMeasuredUpdateTime = static_cast<float>(m_MeasureTimer.GetTime() - before);
        // The longest step is never shorter than twice what one update costs.
        if (m_fMaxUpdateDelta < 2.0f * m_fMeasuredUpdateTime)
            m_fMaxUpdateDelta = 2.0f * m_fMeasuredUpdateTime;
        m_bMeasureNext = false;
    }
    const float dt = static_cast<float>(m_StepTimer.GetElapsedTime());
    for (float step : SplitFrameTime(dt, m_bSmoothedUpdate, m_fMaxUpdateDelta, m_nMaxUpdates))
        Update(step);
}

void Boids::Update(float dt)
{
    // The centre is found once, before any bird moves, so all birds steer for the same point. An
    // empty flock keeps its last centre instead of dividing by zero.
    if (!m_Boids.empty())
    {
        D3DXVECTOR3 sum(0, 0, 0);
        for (const Boid* pBoid : m_Boids)
            sum += pBoid->GetPosition();
        m_CenterOfMass = sum * (1.0f / float(m_Boids.size()));
    }
    for (Boid* pBoid : m_Boids)
        pBoid->Update(dt);
}

// A position exactly on a face counts as outside, so an area with a zero dimension contains
// nothing.
bool Boids::IsInsideArea(const D3DXVECTOR3& position) const
{
    for (int axis = 0; axis < 3; ++axis)
    {
        const float half = m_AreaDimension[axis] / 2.0f;
        if (!(m_AreaPosition[axis] - half < position[axis] && position[axis] < m_AreaPosition[axis] + half))
            return false;
    }
    return true;
}

void Boids::DrawDebug()
{
    const D3DXVECTOR3 half = m_AreaDimension / 2.0f;
    D3DXVECTOR3 corners[8];
    // Bits 0, 1 and 2 of the index choose the high side in x, y and z: corner 5 is high in x and z
    // and low in y.
    for (int i = 0; i < 8; ++i)
        corners[i] = D3DXVECTOR3(m_AreaPosition.x + (i & 1 ? half.x : -half.x),
                                 m_AreaPosition.y + (i & 2 ? half.y : -half.y),
                                 m_AreaPosition.z + (i & 4 ? half.z : -half.z));
    const D3DXCOLOR white(1, 1, 1, 1);
    CDebugInfo& debug = CDebugInfo::Instance();
    // Corners differing in one bit share an edge.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                debug.AddLine(corners[i], corners[i | bit], white);
}

void Boids::DrawObstacles()
{
    for (IObstacle* pObstacle : m_Obstacles)
        pObstacle->Draw();
}

// This and the setters below reach only the birds already in the flock; one added later starts
// with its own values.
void Boids::SetToAllCenterOfMassFactor(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetCenterOfMassFactor(value);
}

void Boids::SetToAllFlockSpeedFactor(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetFlockSpeedFactor(value);
}

void Boids::SetToAllCollisionFactor(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetCollisionFactor(value);
}

void Boids::SetToAllCollisionCheckRadius(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetCollisionCheckRadius(value);
}

void Boids::SetToAllAreaDimensionsFactor(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetAreaDimensionsFactor(value);
}

void Boids::SetToAllFlockDirectionFactor(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetFlockDirectionFactor(value);
}

void Boids::SetToAllFlockDirectionCheckRadius(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetFlockDirectionCheckRadius(value);
}

void Boids::SetToAllZAxizMovementFactor(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetZAxizMovementFactor(value);
}

void Boids::SetToAllObstacleCorrectionFactor(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetObstacleCorrectionFactor(value);
}

void Boids::SetToAllObstacleCheckDistance(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetObstacleCheckDistance(value);
}

void Boids::SetToAllSpeed(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetSpeed(value);
}

void Boids::SetToAllScale(float value)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetScale(value);
}

void Boids::SetNoiseScaleToAll(const D3DXVECTOR3& scale)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetNoiseScale(scale);
}

void Boids::SetNoiseFrequencyToAll(const D3DXVECTOR3& frequency)
{
    for (Boid* pBoid : m_Boids)
        pBoid->SetNoiseFrequency(frequency);
}

// Noise scale and frequency show only in birds that have noise enabled, because the world matrix
// leaves the offset out otherwise.
void Boids::EnableNoiseToAll()
{
    for (Boid* pBoid : m_Boids)
        pBoid->EnableNoise(true);
}
