// What a material reads of the scene when it computes the engine's effect variables: the
// camera the view was last set up from, the scene lights in the device's light slots and the
// object being drawn. The scene's Camera, Light, LightSystem and geometry objects implement
// these; the graphics library only sees the interfaces.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>

class CDeviceStateManager;

// One scene light as the shaders see it.
class IShaderLight
{
public:
    // The translation row of the light's world matrix (x, y, z and the row's fourth element).
    virtual D3DXVECTOR4 GetShaderPosition() const = 0;
    virtual const D3DLIGHT9& GetLight() const = 0;
    virtual float GetShaderRange() const = 0;
    // (-1 / R, -1 / S, R / S + 1, 1 / (R / S + 1)) of shader range R and smoothness S, finite.
    virtual D3DXVECTOR4 GetShaderLightParameters() const = 0;

protected:
    ~IShaderLight() = default;
};

// The lights of the light system that ran last: the enabled scene lights in the order of the
// device light slots they occupy.
class IShaderLightList
{
public:
    virtual unsigned GetShaderLightCount() const = 0;
    // Null at or past the count.
    virtual const IShaderLight* GetShaderLight(unsigned index) const = 0;
    // Whether the scene has any light at all, enabled or not.
    virtual bool HasSceneLights() const = 0;

protected:
    ~IShaderLightList() = default;
};

// A light system stores itself in the device-state cache as its IShaderLightList; null until
// one has run.
const IShaderLightList* GetCachedShaderLights(const CDeviceStateManager& cache);

// The camera whose view the device holds.
class IShaderCamera
{
public:
    virtual D3DXVECTOR3 GetEyePosition() = 0;

protected:
    ~IShaderCamera() = default;
};

// Set by the camera that sets up the view; a camera being destroyed forgets itself.
void SetShaderCamera(IShaderCamera* pCamera);
IShaderCamera* GetShaderCamera();
void ForgetShaderCamera(IShaderCamera* pCamera);

// The scene object being drawn, for messages about its material.
class IDrawnObject
{
public:
    virtual std::string GetDrawnObjectName() const = 0;

protected:
    ~IDrawnObject() = default;
};

// Set by the drawing code before it applies a material's passes; an object being destroyed
// forgets itself.
void SetDrawnObject(const IDrawnObject* pObject);
const IDrawnObject* GetDrawnObject();
void ForgetDrawnObject(const IDrawnObject* pObject);
