// Test fixtures over the recording fake in front of the test device: the process-wide state
// cache bound to it and, for tests of loaded scenes, a storage in memory mounted in front of
// the program's resources. A test's own SetUp and TearDown call these first and last.
#pragma once

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/MainStorage.h>

#include "FakeDevice.h"
#include "MemoryStorage.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <memory>

class CFakeDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pFake.reset(new CFakeDevice(CTestDevice::Get()));
        CDeviceStateManager::DeleteInstance();
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
    }
    void TearDown() override
    {
        // The pooled buffers were made on the fake; releasing them lets the next test reset the device.
        CVertexBufferManager::Instance().OnLostDevice();
        CIndexBufferManager::Instance().OnLostDevice();
        CDeviceStateManager::DeleteInstance();
    }

    std::unique_ptr<CFakeDevice> m_pFake;
};

// Packs are files of m_Storage; the scene a test loads into m_pScene goes before the storage.
class CFakeDeviceSceneTest : public CFakeDeviceTest
{
protected:
    void SetUp() override
    {
        CFakeDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        Storage::CMainStorage::Instance().Mount(&m_Storage, true);
    }
    void TearDown() override
    {
        m_pScene.reset();
        Storage::CMainStorage::Instance().Unmount(&m_Storage);
        CFakeDeviceTest::TearDown();
    }

    CMemoryStorage m_Storage;
    std::unique_ptr<Scene> m_pScene;
};
