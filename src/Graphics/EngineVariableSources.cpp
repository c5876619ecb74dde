/*
 * Keeps process-wide pointers to the current shader camera and drawn object for code that fills
 * shader variables. Neither is owned here, so an object has to be forgotten or replaced before it
 * is destroyed.
 */
#include <Engine/Graphics/EngineVariableSources.h>

#include <Engine/D3DApplication/DeviceStateManager.h>

namespace
{
// Main thread only, like the scene that sets them.
IShaderCamera* s_pShaderCamera = nullptr;
const IDrawnObject* s_pDrawnObject = nullptr;
}

const IShaderLightList* GetCachedShaderLights(const CDeviceStateManager& cache)
{
    return static_cast<const IShaderLightList*>(cache.GetLightSystem());
}

void SetShaderCamera(IShaderCamera* pCamera)
{
    s_pShaderCamera = pCamera;
}

IShaderCamera* GetShaderCamera()
{
    return s_pShaderCamera;
}

void ForgetShaderCamera(IShaderCamera* pCamera)
{
    // The comparison keeps an old camera from clearing a newer one.
    if (s_pShaderCamera == pCamera)
        s_pShaderCamera = nullptr;
}

void SetDrawnObject(const IDrawnObject* pObject)
{
    s_pDrawnObject = pObject;
}

const IDrawnObject* GetDrawnObject()
{
    return s_pDrawnObject;
}

void ForgetDrawnObject(const IDrawnObject* pObject)
{
    if (s_pDrawnObject == pObject)
        s_pDrawnObject = nullptr;
}
