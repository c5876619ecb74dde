// One bird of a flock: a unit heading and a speed steered each step by cohesion, separation,
// the flight area, alignment and obstacles, and the world matrix of its scene object pointing
// the model along the heading, with an optional noise bob.
#pragma once

#include <Engine/Utils/LocalTimer.h>

#include <d3dx9math.h>

class Boids;
class GeomObject;
class Object;

class Boid
{
public:
    Boid(Boids* pFlock, GeomObject* pReferenceObject, Object* pMovedObject);
    Boid(const Boid&) = delete;
    Boid& operator=(const Boid&) = delete;

    void Update(float dt);
    // Writes the moved object's local matrix from the position, heading, noise and scale.
    void UpdateWorldMatrix();

    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    void SetPosition(const D3DXVECTOR3& position) { m_Position = position; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    // Normalised; a zero vector keeps the heading.
    void SetDirection(const D3DXVECTOR3& direction);
    float GetSpeed() const { return m_fSpeed; }
    void SetSpeed(float speed) { m_fSpeed = speed; }
    float GetCenterOfMassFactor() const { return m_fCenterOfMassFactor; }
    void SetCenterOfMassFactor(float factor) { m_fCenterOfMassFactor = factor; }
    float GetFlockSpeedFactor() const { return m_fFlockSpeedFactor; }
    void SetFlockSpeedFactor(float factor) { m_fFlockSpeedFactor = factor; }
    float GetCollisionFactor() const { return m_fCollisionFactor; }
    void SetCollisionFactor(float factor) { m_fCollisionFactor = factor; }
    float GetCollisionCheckRadius() const { return m_fCollisionCheckRadius; }
    void SetCollisionCheckRadius(float radius) { m_fCollisionCheckRadius = radius; }
    float GetAreaDimensionsFactor() const { return m_fAreaDimensionsFactor; }
    void SetAreaDimensionsFactor(float factor) { m_fAreaDimensionsFactor = factor; }
    float GetFlockDirectionFactor() const { return m_fFlockDirectionFactor; }
    void SetFlockDirectionFactor(float factor) { m_fFlockDirectionFactor = factor; }
    float GetFlockDirectionCheckRadius() const { return m_fFlockDirectionCheckRadius; }
    void SetFlockDirectionCheckRadius(float radius) { m_fFlockDirectionCheckRadius = radius; }
    float GetObstacleCorrectionFactor() const { return m_fObstacleCorrectionFactor; }
    void SetObstacleCorrectionFactor(float factor) { m_fObstacleCorrectionFactor = factor; }
    float GetObstacleCheckDistance() const { return m_fObstacleCheckDistance; }
    void SetObstacleCheckDistance(float distance) { m_fObstacleCheckDistance = distance; }
    float GetZAxizMovementFactor() const { return m_fZAxizMovementFactor; }
    void SetZAxizMovementFactor(float factor) { m_fZAxizMovementFactor = factor; }
    float GetSteeringCountdown() const { return m_fSteeringCountdown; }
    void SetSteeringCountdown(float seconds) { m_fSteeringCountdown = seconds; }
    CLocalTimer& GetTimer() { return m_Timer; }
    const D3DXVECTOR3& GetNoiseScale() const { return m_NoiseScale; }
    void SetNoiseScale(const D3DXVECTOR3& scale) { m_NoiseScale = scale; }
    const D3DXVECTOR3& GetNoiseFrequency() const { return m_NoiseFrequency; }
    void SetNoiseFrequency(const D3DXVECTOR3& frequency) { m_NoiseFrequency = frequency; }
    bool IsNoiseEnabled() const { return m_bNoiseEnabled; }
    void EnableNoise(bool enable) { m_bNoiseEnabled = enable; }
    float GetScale() const { return m_fScale; }
    void SetScale(float scale) { m_fScale = scale; }
    GeomObject* GetReferenceObject() const { return m_pReferenceObject; }
    void SetReferenceObject(GeomObject* pObject) { m_pReferenceObject = pObject; }
    Object* GetMovedObject() const { return m_pMovedObject; }
    void SetMovedObject(Object* pObject) { m_pMovedObject = pObject; }

private:
    // heading = normalise(heading + weight dt steer); a zero result keeps the heading.
    void Steer(const D3DXVECTOR3& steer, float weight, float dt);

    GeomObject* m_pReferenceObject;
    Object* m_pMovedObject;
    D3DXVECTOR3 m_Position = D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 m_Direction = D3DXVECTOR3(0, 1, 0);
    float m_fSpeed = 100;
    Boids* m_pFlock;
    float m_fCenterOfMassFactor = 1;
    float m_fFlockSpeedFactor = 1;
    float m_fCollisionFactor = 1;
    float m_fCollisionCheckRadius = 100;
    float m_fAreaDimensionsFactor = 1;
    float m_fFlockDirectionFactor = 1;
    float m_fFlockDirectionCheckRadius = 150;
    float m_fObstacleCorrectionFactor = 1;
    float m_fObstacleCheckDistance = 100;
    float m_fZAxizMovementFactor = 0.98f;
    float m_fSteeringCountdown = 0;
    CLocalTimer m_Timer;
    D3DXVECTOR3 m_NoiseScale = D3DXVECTOR3(1, 1, 1);
    D3DXVECTOR3 m_NoiseFrequency = D3DXVECTOR3(1, 1, 1);
    bool m_bNoiseEnabled = false;
    float m_fScale = 1;
    // A vertical heading has no side of its own: the matrix keeps the last one.
    D3DXVECTOR3 m_LastSide = D3DXVECTOR3(1, 0, 0);
};
