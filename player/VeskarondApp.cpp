/*
 * Fills the framework's hooks for product names, tuning changes, texture sizes and clean-up. A
 * changed tuning name is routed by its prefix to one handler, and the new value itself is not
 * passed on. Clean-up has two stages: DeleteAppResources detaches things from the main scene while
 * that scene still exists, and the destructor deletes the sky-box and unit scenes and the flock.
 */
#include "VeskarondApp.h"

#include <Engine/Environment/Boids.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/FarObject.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/RegexMatch.h>

#include <cstring>

namespace
{
// The tuning branches whose changes go to their owners, first match wins.
bool HasPrefix(const std::string& name, const char* prefix)
{
    // A name shorter than the prefix does not match, while "UnitsExtra" would match "Units".
    return name.compare(0, std::strlen(prefix), prefix) == 0;
}
}

CVeskarondApp::CVeskarondApp(const std::string& commandLine) : CScreensaverApp(commandLine.c_str())
{
    // The product name comes first because both titles are built from it.
    m_strProductName = "Veskarond";
    m_strTitle = m_strProductName + " 3D Screensaver";
    m_strWallpaperTitle = m_strProductName + " 3D Animated Wallpaper";
    m_strResourceName = "veskarond";
    m_strVersion = "1.2";
}

CVeskarondApp::~CVeskarondApp()
{
    // The sky-box objects drawn by the main scene's queue go before their scene.
    m_FarObjects.clear();
    delete m_pSkyboxScene;
    m_pSkyboxScene = nullptr;
    delete m_pUnitScene;
    m_pUnitScene = nullptr;
    delete m_pBoids;
    m_pBoids = nullptr;
    ReleaseShadows();
}

HRESULT CVeskarondApp::DeleteAppResources()
{
    // Only the simplified copies are deleted here; nulling the pointers keeps a repeated call from
    // deleting them twice.
    for (WaterPassMaterialSwap& swap : m_WaterPassMaterials)
    {
        delete swap.pSimple;
        swap.pSimple = nullptr;
    }
    ReleaseAnimatedObjects();
    // The far objects sit in the main scene's render queue, which the framework deletes next.
    if (m_pMainScene)
        for (const std::shared_ptr<FarObject>& pFar : m_FarObjects)
            m_pMainScene->GetRenderQueue().Remove(pFar.get());
    ReleaseWater();
    ReleaseShadows();
    return S_OK;
}

void CVeskarondApp::OnTuningChange(const std::string& name, const float& value)
{
    if (HasPrefix(name, "Debug"))
    {
        if (!m_pMainScene)
            return;
        // The label switch is read afresh because any name starting with "Debug" leads here, so
        // the passed value may belong to another variable.
        const bool bLabels = *m_Tuning.GetValue("Debug.DrawLabels") > 0.0f;
        const int flags = GeomObject::DEBUG_AXES | GeomObject::DEBUG_NAME;
        for (ObjectRegexIterator<GeomObject> it(m_pMainScene->FindObjects(".*")); it.IsValid(); ++it)
        {
            if (bLabels)
                it->SetDebugFlags(flags);
            else
                it->ClearDebugFlags(flags);
        }
    }
    else if (HasPrefix(name, "CameraSelector"))
        ApplyCameraSelectorSettings();
    else if (HasPrefix(name, "Units"))
        ApplyUnitsSettings(name);
    else if (HasPrefix(name, "Boids"))
        ApplyBoidsSettings();
    else if (HasPrefix(name, "ShadowVolumes"))
        ApplyShadowVolumesSettings();
    else if (HasPrefix(name, "Sounds"))
        ApplySoundSettings();
}

void CVeskarondApp::ModifySize(const std::string& name, UINT& width, UINT& height)
{
    // Textures named like fs01_02.jpg always keep their size.
    static const RegexMatch::CPattern s_FullSize("fs\\d\\d_\\d\\d.jpg", false, "texture sizes");
    if (RegexMatch::MatchWhole(s_FullSize, name))
        return;
    // Halving each side leaves a quarter of the texels: 1024 x 512 becomes 512 x 256.
    if (!m_bFullSizeTextures)
    {
        width >>= 1;
        height >>= 1;
    }
}

D3DCOLOR CVeskarondApp::ToColour(float r, float g, float b, float a)
{
    // Clamping before the cast keeps a channel within 0 to 255, so it cannot spill into its
    // neighbours when packed; 0.5 gives 128.
    const auto channel = [](float value) -> DWORD {
        if (value >= 1.0f)
            return 255;
        if (value <= 0.0f)
            return 0;
        return static_cast<DWORD>(value * 255.0f + 0.5f);
    };
    // Red 1, green 0.5, blue 0 and alpha 1 pack to 0xFFFF8000.
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}
