// The units' set-up in the player: the unit scene under the main scene's lights, the numbers of
// people, walkers, standers and horses for the graphics quality, the controller that runs the
// unit scripts, the switches of the "Units" branch, the frame's unit step and the donkey
// cart's wheel, which the scripts stop and start by message.
#include "VeskarondApp.h"

#include <Engine/Scene/DonkeyWheelRotation.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/ObjectRegexIterator.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Units/LuaProxy.h>
#include <Engine/Units/Unit.h>
#include <Engine/Units/UnitController.h>
#include <Engine/Units/UnitManager.h>
#include <Engine/Utils/TuningControl.h>

#include <cstdio>

namespace
{
const char WHEEL_OBJECT[] = "Unit_horse_donkey02wheel01";

// The per-level variables made when the tuning text lacks them, levels 1 to 5.
struct LevelVariables
{
    const char* format;
    float values[5];
};
const LevelVariables LEVEL_VARIABLES[] = {
    {"Units.People.NumPeople_%i", {5, 10, 15, 20, 25}},
    {"Units.People.NumStanding_%i", {3, 6, 9, 12, 15}},
    {"Units.People.NumWalking_%i", {3, 6, 9, 12, 15}},
    {"Units.People.NumHorses_%i", {2, 3, 4, 5, 6}},
};

// The level's variable copied into the one the script reads, without telling any handler.
const struct
{
    const char* levelFormat;
    const char* target;
} LEVEL_COPIES[] = {
    {"Units.People.NumStanding_%i", "Units.People.NumStanding"},
    {"Units.People.NumWalking_%i", "Units.People.NumWalking"},
    {"Units.People.NumHorses_%i", "Units.People.NumHorses"},
};

std::string LevelName(const char* format, int level)
{
    char name[64];
    std::snprintf(name, sizeof(name), format, level);
    return name;
}
}

int CVeskarondApp::GetUnitsQualityLevel()
{
    if (!m_Settings.Has("GraphicsQuality", NodeValue::TYPE_INT))
        return 1;
    return m_Settings.Get("GraphicsQuality").GetInt() + 1;
}

void CVeskarondApp::InitUnits()
{
    m_pUnitScene = new Scene(m_pd3dDevice);
    // A failed load is logged by the scene; the units go on with what there is.
    m_pUnitScene->Load("Units.sss", nullptr);
    if (m_pMainScene)
        m_pUnitScene->SetLightSystem(m_pMainScene->GetLightSystem());

    m_pUnitController = new UnitController;
    m_pUnitController->AddScene(m_pUnitScene, "UnitScene");

    for (const LevelVariables& variables : LEVEL_VARIABLES)
        for (int level = 1; level <= 5; ++level)
            m_Tuning.GetVariable(LevelName(variables.format, level), variables.values[level - 1]);

    const int level = GetUnitsQualityLevel();
    for (const auto& copy : LEVEL_COPIES)
    {
        const float value = *m_Tuning.GetValue(LevelName(copy.levelFormat, level));
        *m_Tuning.GetValue(copy.target) = value;
    }
    *m_Tuning.GetValue("Units.People.NumPeople") = static_cast<float>(m_NumPeople);

    m_pUnitController->SetUnitScene(m_pUnitScene);
    m_pUnitController->Init(m_pMainScene, &m_Tuning, "Units.lua", "UnitSurface.bin");
    ApplyUnitsSettings("");

    const Scene::ObjectMap& objects = m_pUnitScene->GetObjects();
    const auto found = objects.find(WHEEL_OBJECT);
    if (found == objects.end() || !found->second)
        return;
    DonkeyWheelRotation* pWheel = new DonkeyWheelRotation(&m_Tuning);
    found->second->AddModifier(pWheel);
    m_pDonkeyWheel = pWheel;
    if (lua_Proxy* pProxy = m_pUnitController->GetLuaProxy())
        pProxy->AddMessageListener(pWheel);
    const std::string prefix = std::string("RotationObjects.") + WHEEL_OBJECT + ".";
    m_Tuning.RegisterChangeHandler(prefix + "Speed", [pWheel](float value) { pWheel->SetSpeed(value); });
    m_Tuning.RegisterChangeHandler(prefix + "CoordSystem", [pWheel](float value) {
        pWheel->SetSystemCoordinate(static_cast<CRotationModifier::TSystemCoordinate>(static_cast<int>(value)));
    });
    m_Tuning.RegisterChangeHandler(prefix + "Axis", [pWheel](float value) {
        pWheel->SetAxis(static_cast<CRotationModifier::TAxis>(static_cast<int>(value)));
    });

    // Material carriers of the copies' cloth colours, never drawn.
    for (ObjectRegexIterator<GeomObject> it(m_pUnitScene->FindObjects("Unit.*mat01")); it.IsValid(); ++it)
        it->SetVisible(false, true);
}

void CVeskarondApp::ApplyUnitsSettings(const std::string& name)
{
    m_bUnitsEnabled = *m_Tuning.GetValue("Units.Enable") > 0.0f;
    const int debugUnit = static_cast<int>(*m_Tuning.GetValue("Units.OutputDebugInfo"));
    if (!m_pUnitController)
        return;
    if (UnitManager* pManager = m_pUnitController->GetUnitManager())
    {
        const int count = pManager->GetUnitCount();
        for (int i = 0; i < count; ++i)
            pManager->GetUnitAt(i)->SetOutputDebugInfo(debugUnit == -1);
        if (debugUnit >= 1 && debugUnit <= count)
            pManager->GetUnitAt(debugUnit - 1)->SetOutputDebugInfo(true);
    }
    m_pUnitController->OnTuningValueChanged(name);
}

void CVeskarondApp::UpdateUnits()
{
    if (!m_bUnitsEnabled || !m_pUnitController)
        return;
    m_pUnitController->Update();
}
