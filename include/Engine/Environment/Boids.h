// A flock of birds over a scene: each frame's tick steps every bird, split into several
// shorter steps when a frame runs long, inside a box-shaped flight area and around obstacles.
// The flock only writes its birds' local matrices; the scene draws them.
#pragma once

#include <Engine/Environment/Boid.h>
#include <Engine/Utils/LocalTimer.h>
#include <Engine/Utils/QueryPerformanceTimer.h>

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class IObstacle;
class Scene;

class Boids
{
public:
    explicit Boids(Scene* pScene);
    virtual ~Boids();
    Boids(const Boids&) = delete;
    Boids& operator=(const Boids&) = delete;

    // Null when the scene lacks either object; the heading, position and clock are drawn at
    // random, in that order.
    Boid* AddBoid(const std::string& objectName, const std::string& movedObjectName);
    // Logged and null when the scene lacks the object.
    IObstacle* AddCylinderObstacle(const std::string& objectName);
    void AddObstacle(IObstacle* pObstacle) { m_Obstacles.push_back(pObstacle); }

    // One frame: the measuring update when due, then the frame time in one or more steps.
    void Tick();
    // One step of the whole flock.
    virtual void Update(float dt);
    // The steps a frame of dt seconds is split into.
    static std::vector<float> SplitFrameTime(float dt, bool smoothed, float maxDelta, int32_t maxUpdates);

    bool IsInsideArea(const D3DXVECTOR3& position) const;
    void DrawDebug();
    void DrawObstacles();

    const D3DXVECTOR3& GetAreaPosition() const { return m_AreaPosition; }
    void SetAreaPosition(float x, float y, float z) { m_AreaPosition = D3DXVECTOR3(x, y, z); }
    const D3DXVECTOR3& GetAreaDimension() const { return m_AreaDimension; }
    void SetAreaDimension(float x, float y, float z) { m_AreaDimension = D3DXVECTOR3(x, y, z); }
    const D3DXVECTOR3& GetCenterOfMass() const { return m_CenterOfMass; }
    size_t GetNumBoids() const { return m_Boids.size(); }
    Boid* GetBoid(size_t index) const { return index < m_Boids.size() ? m_Boids[index] : nullptr; }
    size_t GetNumObstacles() const { return m_Obstacles.size(); }
    IObstacle* GetObstacle(size_t index) const { return index < m_Obstacles.size() ? m_Obstacles[index] : nullptr; }

    void SetUsageSmoothedUpdate(bool smoothed) { m_bSmoothedUpdate = smoothed; }
    bool GetUsageSmoothedUpdate() const { return m_bSmoothedUpdate; }
    void SetMaxUpdateDelta(float seconds);
    float GetMaxUpdateDelta() const { return m_fMaxUpdateDelta; }
    void SetMaxUpdates(int32_t updates) { m_nMaxUpdates = updates > 0 ? updates : 1; }
    int32_t GetMaxUpdates() const { return m_nMaxUpdates; }
    bool IsMeasureNext() const { return m_bMeasureNext; }
    float GetMeasuredUpdateTime() const { return m_fMeasuredUpdateTime; }
    CLocalTimer& GetStepTimer() { return m_StepTimer; }

    void SetToAllCenterOfMassFactor(float value);
    void SetToAllFlockSpeedFactor(float value);
    void SetToAllCollisionFactor(float value);
    void SetToAllCollisionCheckRadius(float value);
    void SetToAllAreaDimensionsFactor(float value);
    void SetToAllFlockDirectionFactor(float value);
    void SetToAllFlockDirectionCheckRadius(float value);
    void SetToAllZAxizMovementFactor(float value);
    void SetToAllObstacleCorrectionFactor(float value);
    void SetToAllObstacleCheckDistance(float value);
    void SetToAllSpeed(float value);
    void SetToAllScale(float value);
    void SetNoiseScaleToAll(const D3DXVECTOR3& scale);
    void SetNoiseFrequencyToAll(const D3DXVECTOR3& frequency);
    void EnableNoiseToAll();

private:
    Scene* m_pScene;
    std::vector<Boid*> m_Boids;
    D3DXVECTOR3 m_AreaPosition = D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 m_AreaDimension = D3DXVECTOR3(300, 300, 200);
    D3DXVECTOR3 m_CenterOfMass = D3DXVECTOR3(0, 0, 0);
    std::vector<IObstacle*> m_Obstacles;
    CQueryPerformanceTimer m_MeasureTimer;
    CLocalTimer m_StepTimer;
    bool m_bMeasureNext = true;
    bool m_bSmoothedUpdate = false;
    float m_fMeasuredUpdateTime = 0;
    float m_fMaxUpdateDelta = 0.1f;
    int32_t m_nMaxUpdates = 10;
};
