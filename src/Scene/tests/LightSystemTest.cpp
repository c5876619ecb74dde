#include <Engine/Scene/LightSystem.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Scene/Light.h>

#include "FakeDevice.h"
#include "FakeDeviceTest.h"
#include "SceneTestSupport.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The process-wide cache bound to a recording fake in front of the test device; lights and
// light systems are made after it.
class LightSystemTest : public CFakeDeviceTest
{
protected:
    void TearDown() override
    {
        m_Lights.clear();
        CFakeDeviceTest::TearDown();
    }

    Light* AddLight(LightSystem& system, const std::string& name, bool enabled)
    {
        ScenePack::Light message;
        message.mutable_object()->set_name(name);
        ScenePack::MatrixFrame& frame = *message.mutable_object()->add_matrixframe();
        D3DXMATRIX place;
        D3DXMatrixTranslation(&place, float(m_Lights.size()), 0, 10);
        SetMatrixValues(*frame.mutable_matrix(), place);
        message.set_type(ScenePack::Light::POINT);
        message.set_range(100);
        m_Lights.emplace_back(new Light(message));
        Light* pLight = m_Lights.back().get();
        pLight->SetEnabled(enabled);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        pLight->Update(&identity);
        system.AddLight(pLight, true);
        return pLight;
    }

    std::vector<bool> Slots() const
    {
        std::vector<bool> slots;
        for (DWORD i = 0; i < 8; ++i)
            slots.push_back(CDeviceStateManager::Instance().IsLightEnabled(i));
        return slots;
    }

    std::vector<std::unique_ptr<Light>> m_Lights;
};

const std::vector<bool> TWO_SLOTS = {true, true, false, false, false, false, false, false};
}

TEST_F(LightSystemTest, EnabledLightsTakeTheFirstSlots)
{
    LightSystem system;
    Light* pFirst = AddLight(system, "First", true);
    Light* pSecond = AddLight(system, "Second", false);
    Light* pThird = AddLight(system, "Third", true);
    EXPECT_EQ(0, pFirst->GetIndex());
    EXPECT_EQ(-1, pSecond->GetIndex());
    EXPECT_EQ(1, pThird->GetIndex());
    EXPECT_EQ(3u, system.GetLightCount());

    m_pFake->ClearCalls();
    system.Update();
    EXPECT_EQ(&system, GetCachedLightSystem());
    EXPECT_EQ(static_cast<const IShaderLightList*>(&system), GetCachedShaderLights(CDeviceStateManager::Instance()));
    EXPECT_EQ((std::vector<std::string>{"SetLight(0, 1)", "SetLight(1, 1)"}), m_pFake->CallsOf("SetLight"));
    EXPECT_EQ(TWO_SLOTS, Slots());
    EXPECT_EQ(2u, system.GetActiveLightCount());
    EXPECT_EQ(pFirst, system.GetActiveLight(0));
    EXPECT_EQ(pThird, system.GetActiveLight(1));
    EXPECT_EQ(nullptr, system.GetActiveLight(2));
    // What materials read: the active lights in slot order, and whether there is any light.
    EXPECT_EQ(2u, system.GetShaderLightCount());
    EXPECT_EQ(static_cast<const IShaderLight*>(pThird), system.GetShaderLight(1));
    EXPECT_EQ(nullptr, system.GetShaderLight(2));
    EXPECT_TRUE(system.HasSceneLights());
    // The record goes out with the light's world position.
    D3DLIGHT9 placed;
    EXPECT_EQ(D3D_OK, CDeviceStateManager::Instance().GetLight(1, placed));
    EXPECT_FLOAT_EQ(2, placed.Position.x);
    EXPECT_FLOAT_EQ(10, placed.Position.z);

    // A light disabled between frames leaves the next frame's slots; the rest move down.
    pFirst->Disable();
    system.Update();
    EXPECT_EQ(pThird, system.GetActiveLight(0));
    EXPECT_EQ(0, pThird->GetIndex());
    EXPECT_EQ(1u, system.GetActiveLightCount());
    EXPECT_EQ((std::vector<bool>{true, false, false, false, false, false, false, false}), Slots());
    EXPECT_EQ(1, CDeviceStateManager::Instance().GetEnabledLightCount());
    // Indices are not reassigned by the update for disabled lights.
    EXPECT_EQ(0, pFirst->GetIndex());
}

TEST_F(LightSystemTest, EightSlotsAtMost)
{
    LightSystem system;
    for (int i = 0; i < 10; ++i)
        AddLight(system, "Light" + std::to_string(i), true);
    system.Update();
    EXPECT_EQ(8u, system.GetActiveLightCount());
    EXPECT_EQ(nullptr, system.GetActiveLight(8));
    EXPECT_EQ(std::vector<bool>(8, true), Slots());
    EXPECT_EQ(8, m_Lights[8]->GetIndex());
    EXPECT_EQ(9, m_Lights[9]->GetIndex());
    EXPECT_EQ(8, CDeviceStateManager::Instance().GetEnabledLightCount());

    // Each frame starts from all slots off: eight switched off, eight on again.
    m_pFake->ClearCalls();
    system.Update();
    EXPECT_EQ(16u, m_pFake->Count("LightEnable"));
    EXPECT_EQ(8u, m_pFake->Count("SetLight"));
}

TEST_F(LightSystemTest, FailedDeviceCallsAreRetriedNextFrame)
{
    LightSystem system;
    Light* pLamp = AddLight(system, "Lamp", true);
    AddLight(system, "Second", true);

    // A failed SetLight leaves the cached record; the slot still goes on and the light counts.
    m_pFake->Fail("SetLight", D3DERR_INVALIDCALL);
    system.Update();
    D3DLIGHT9 cached;
    CDeviceStateManager::Instance().GetLight(0, cached);
    EXPECT_EQ(0, cached.Position.z);
    EXPECT_EQ(TWO_SLOTS, Slots());
    EXPECT_EQ(2u, system.GetActiveLightCount());
    m_pFake->Heal("SetLight");

    // A failed LightEnable keeps the flag and count as they were; the next frame tries again.
    m_pFake->Fail("LightEnable", D3DERR_INVALIDCALL);
    system.Update();
    EXPECT_EQ(TWO_SLOTS, Slots());
    EXPECT_EQ(2, CDeviceStateManager::Instance().GetEnabledLightCount());
    m_pFake->Heal("LightEnable");
    pLamp->Disable();
    system.Update();
    EXPECT_EQ((std::vector<bool>{true, false, false, false, false, false, false, false}), Slots());

    // Switching a placed light's slot off and on for one object's draw.
    Light* pSecond = system.GetActiveLight(0);
    pSecond->SetDeviceEnable(false);
    EXPECT_FALSE(CDeviceStateManager::Instance().IsLightEnabled(0));
    pSecond->SetDeviceEnable(true);
    EXPECT_TRUE(CDeviceStateManager::Instance().IsLightEnabled(0));

    // Without a slot, or disabled, the device is never asked.
    m_pFake->ClearCalls();
    for (int index : {-1, 8, 9})
    {
        pSecond->SetIndex(index);
        pSecond->SetDeviceEnable(false);
    }
    pLamp->SetIndex(0);
    pLamp->SetDeviceEnable(false);
    EXPECT_EQ(0u, m_pFake->Count("LightEnable"));
    EXPECT_TRUE(CDeviceStateManager::Instance().IsLightEnabled(0));
}

TEST_F(LightSystemTest, SharedSystemAndItsEnd)
{
    // The units scene hands its lights to the main scene's system: appended, then renumbered.
    LightSystem main;
    AddLight(main, "Sun", true);
    LightSystem units;
    Light* pTorch = AddLight(units, "Torch", true);
    EXPECT_EQ(0, pTorch->GetIndex());
    main.AddLight(pTorch, false);
    main.AssignIndices();
    EXPECT_EQ(1, pTorch->GetIndex());
    main.Update();
    EXPECT_EQ(2u, main.GetActiveLightCount());
    {
        LightSystem passing;
        passing.Update();
        EXPECT_EQ(&passing, GetCachedLightSystem());
    }
    // The cache forgets a system that is gone.
    EXPECT_EQ(nullptr, CDeviceStateManager::Instance().GetLightSystem());
}
