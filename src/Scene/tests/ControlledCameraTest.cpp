#include <Engine/Scene/ControlledCamera.h>

#include "TestMaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace
{
// Keys and mouse totals from the test.
class CScriptedCamera : public CControlledCamera
{
public:
    // Explicit SaveStates and LoadStates calls still reach the disk with this off, and StartFrom
    // still reads the states file; the tests below rely on both.
    CScriptedCamera() { SetPersistStates(false); }
    std::map<int, SHORT> m_Keys;
    // Running totals in the order x, y, wheel, not steps per call: the wheel total stays at 4
    // after the wheel step below, and later calls add no further wheel movement.
    LONG m_Mouse[3] = {0, 0, 0};

protected:
    SHORT ReadKeyState(int key) override
    {
        // A key that was not set reads as 0, neither held nor toggled. Using find keeps polling
        // from adding entries to the map.
        const auto it = m_Keys.find(key);
        return it == m_Keys.end() ? 0 : it->second;
    }
    bool ReadMouseTotals(LONG& x, LONG& y, LONG& wheel) override
    {
        x = m_Mouse[0];
        y = m_Mouse[1];
        wheel = m_Mouse[2];
        return true;
    }
};

// The high bit of a Windows key state means the key is down; bit 0 means it is toggled, which is
// why Caps Lock is scripted as 1.
const SHORT HELD = static_cast<SHORT>(0x8000);

// Opening at the end makes the read position equal to the size. A file that cannot be opened gives
// -1, which keeps it apart from an empty one with 0.
long FileSize(const char* name)
{
    std::ifstream file(name, std::ios::binary | std::ios::ate);
    return file ? static_cast<long>(file.tellg()) : -1;
}
}

TEST(ControlledCamera, SteeringKeysAreTheTabledOnes)
{
    CScriptedCamera camera;
    for (UINT key = 0; key < 256; ++key)
    {
        const bool expected = key == 1 || key == 2 || key == 4 || key == 16 || key == 17 || key == 20 || key == 35 ||
                              (key >= 37 && key <= 40) || key == 45 || (key >= 48 && key <= 57) || key == 255;
        EXPECT_EQ(expected, camera.IsControlKey(key)) << key;
    }
    EXPECT_EQ("ControlledCamera", camera.GetName());
}

TEST(ControlledCamera, StatesRoundTripThroughTheFile)
{
    const char* const file = "RoundTrip.bin";
    CScriptedCamera camera;
    D3DXMATRIX orientation;
    D3DXMatrixRotationY(&orientation, 0.5f);
    camera.SetOrientation(orientation);
    camera.SetPosition(D3DXVECTOR3(10, 20, 30));
    camera.SetFOV(0.9f);
    camera.StoreState(3);
    camera.SaveStates(file);
    // Only record 3 was stored, yet the empty records are written too, because the place of a
    // record in the file is its index.
    EXPECT_EQ(1280, FileSize(file));

    CScriptedCamera other;
    // Set before loading, so that the check after the restore can show that the stored state
    // leaves this plane alone.
    other.SetNearPlane(7.0f);
    other.LoadStates(file);
    other.RestoreState(2); // empty: nothing changes
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0), other.GetInternalPosition(), 1e-3f, "empty record");
    other.RestoreState(3);
    ExpectVectorNear(D3DXVECTOR3(10, 20, 30), other.GetInternalPosition(), 1e-3f, "restored");
    // For a turn of 0.5 about y this element is -sin(0.5), about -0.479; an orientation left at
    // identity would give 0.
    EXPECT_FLOAT_EQ(orientation._13, other.GetOrientation()._13);
    EXPECT_FLOAT_EQ(0.9f, other.GetFOV());
    EXPECT_FLOAT_EQ(7.0f, other.GetNearPlane()); // near and far stay
    EXPECT_EQ(1, other.GetState(3).valid);

    // A short file fills the records it covers.
    {
        // The inner scope closes the stream, so the bytes are on disk before LoadStates opens the
        // same name.
        std::ofstream shortFile(file, std::ios::binary | std::ios::trunc);
        ControlledCameraState state = other.GetState(3);
        state.position[0] = 99;
        shortFile.write(reinterpret_cast<const char*>(&state), sizeof(state));
    }
    CScriptedCamera third;
    third.LoadStates(file);
    EXPECT_FLOAT_EQ(99.0f, third.GetState(0).position[0]);
    // The file ends after record 0, so record 3 keeps the empty value it had in the new camera.
    EXPECT_EQ(0, third.GetState(3).valid);
    std::remove(file);
    // A file that cannot be opened is skipped.
    third.LoadStates("no such folder\\x.bin");
    third.SaveStates("no such folder\\x.bin");
}

TEST(ControlledCamera, StartsFromTheSourceCameraOrFromNothing)
{
    std::remove(CControlledCamera::STATES_FILE);
    Camera source("Camera1_10");
    source.SetNearPlane(5.0f);
    source.SetFarPlane(35000.0f);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 100, 200, 300);
    source.SetWorldMatrix(world);

    CScriptedCamera fromSource;
    fromSource.StartFrom(&source);
    ExpectVectorNear(D3DXVECTOR3(100, 300, 200), fromSource.GetInternalPosition(), 1e-3f, "y and z exchanged");
    EXPECT_NEAR(5.0f, fromSource.GetNearPlane(), 1e-3);
    EXPECT_NEAR(35000.0f, fromSource.GetFarPlane(), 35.0);
    // The speed follows the far plane: 35000 * 0.005 = 175. A start from state 1 uses half that
    // factor, as checked below.
    EXPECT_NEAR(fromSource.GetFarPlane() * 0.005f, fromSource.GetForwardBackSpeed(), 1e-2);
    // The source is only translated, so this quarter turn, pi / 2, does not come from a rotation
    // of its own.
    EXPECT_NEAR(1.5707964f, fromSource.GetAngles().x, 1e-5);

    CScriptedCamera fromNothing;
    fromNothing.StartFrom(nullptr);
    EXPECT_FLOAT_EQ(100.0f, fromNothing.GetNearPlane());
    EXPECT_FLOAT_EQ(260000.0f, fromNothing.GetFarPlane());

    // A stored state 1 wins over the source.
    CScriptedCamera stored;
    stored.SetPosition(D3DXVECTOR3(1, 2, 3));
    stored.StoreState(1);
    stored.SaveStates(CControlledCamera::STATES_FILE);
    CScriptedCamera fromState;
    fromState.StartFrom(&source);
    ExpectVectorNear(D3DXVECTOR3(1, 2, 3), fromState.GetInternalPosition(), 1e-3f, "state 1");
    EXPECT_FLOAT_EQ(fromState.GetFarPlane() * 0.0025f, fromState.GetForwardBackSpeed());
    std::remove(CControlledCamera::STATES_FILE);
}

TEST(ControlledCamera, KeysWheelAndDigitsSteer)
{
    CScriptedCamera camera;
    // The single speed of 10 also drives the sideways and rising moves further down, although the
    // others are 0.
    camera.SetSpeeds(10, 0, 0, 0, 0, 0);
    // Forward along +z of the identity orientation.
    camera.m_Keys[VK_UP] = HELD;
    camera.ProcessInput();
    ExpectVectorNear(D3DXVECTOR3(0, 0, 10), camera.GetInternalPosition(), 1e-3f, "forward");
    // Caps Lock toggled: a fifth.
    camera.m_Keys[VK_CAPITAL] = 1;
    // Up is still held, so the step is 10 / 5 = 2 and z goes from 10 to 12.
    camera.ProcessInput();
    ExpectVectorNear(D3DXVECTOR3(0, 0, 12), camera.GetInternalPosition(), 1e-3f, "caps");
    camera.m_Keys.erase(VK_CAPITAL);
    // The wheel wins over the key.
    camera.m_Mouse[2] = 4;
    camera.ProcessInput();
    ExpectVectorNear(D3DXVECTOR3(0, 0, 14), camera.GetInternalPosition(), 1e-3f, "wheel");
    camera.m_Keys.clear();
    // Rise and sink both apply; Left moves along -x.
    camera.m_Keys[VK_END] = HELD;
    camera.m_Keys[VK_LEFT] = HELD;
    camera.ProcessInput();
    ExpectVectorNear(D3DXVECTOR3(-10, 10, 14), camera.GetInternalPosition(), 1e-3f, "rise and left");
    camera.m_Keys.clear();

    // Ctrl and a digit store, the digit restores, Shift empties; Ctrl wins over Shift.
    camera.m_Keys['5'] = HELD;
    camera.m_Keys[VK_CONTROL] = HELD;
    camera.m_Keys[VK_SHIFT] = HELD;
    camera.ProcessInput();
    EXPECT_EQ(1, camera.GetState(5).valid);
    camera.m_Keys.erase(VK_CONTROL);
    camera.m_Keys.erase('5');
    // Up is held to take the camera away from the stored place; without that the restore check
    // would pass even if nothing were restored.
    camera.m_Keys[VK_UP] = HELD;
    camera.ProcessInput();
    camera.m_Keys.clear();
    camera.m_Keys['5'] = HELD;
    camera.ProcessInput();
    ExpectVectorNear(D3DXVECTOR3(-10, 10, 14), camera.GetInternalPosition(), 1e-3f, "restored");
    camera.m_Keys[VK_SHIFT] = HELD;
    camera.ProcessInput();
    EXPECT_EQ(0, camera.GetState(5).valid);
    camera.m_Keys.clear();

    // Frozen: nothing moves.
    camera.SetInputFrozen(true);
    camera.m_Keys[VK_UP] = HELD;
    camera.ProcessInput();
    ExpectVectorNear(D3DXVECTOR3(-10, 10, 14), camera.GetInternalPosition(), 1e-3f, "frozen");
}

TEST(ControlledCamera, ViewLooksFromTheSwappedPosition)
{
    CScriptedCamera camera;
    camera.SetPosition(D3DXVECTOR3(1, 2, 3));
    // Builds the world and view matrices from the position, so it has to come before they are
    // read.
    camera.UpdateView();
    // The world matrix is the translation in scene axes (z up).
    EXPECT_FLOAT_EQ(1.0f, camera.GetWorldMatrix()._41);
    EXPECT_FLOAT_EQ(3.0f, camera.GetWorldMatrix()._42);
    EXPECT_FLOAT_EQ(2.0f, camera.GetWorldMatrix()._43);
    camera.SetSwizzleYZ(true);
    // The flag acts on GetPosition at once, without another UpdateView.
    ExpectVectorNear(D3DXVECTOR3(1, 3, 2), *camera.GetPosition(), 1e-3f, "swizzled");
    camera.SetSwizzleYZ(false);
    ExpectVectorNear(D3DXVECTOR3(1, 2, 3), *camera.GetPosition(), 1e-3f, "internal");
    // The scene point at the camera maps to the view's origin.
    D3DXVECTOR3 eye;
    const D3DXVECTOR3 scenePoint(1, 3, 2);
    D3DXVec3TransformCoord(&eye, &scenePoint, &camera.GetViewMatrix());
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0), eye, 1e-3f, "eye");
}

TEST(ControlledCamera, TheInstanceIsMadeOnceAndReplaced)
{
    std::remove(CControlledCamera::STATES_FILE);
    // Peeking does not make an instance, so this holds only while nothing earlier in the process
    // has made one.
    EXPECT_EQ(nullptr, PeekControlledCamera());
    CControlledCamera* pFirst = GetControlledCamera(nullptr);
    ASSERT_NE(nullptr, pFirst);
    pFirst->SetPersistStates(false);
    EXPECT_EQ(pFirst, GetControlledCamera(nullptr));
    CScriptedCamera* pSecond = new CScriptedCamera;
    // The exchange hands the previous instance back alive, and the caller has to delete it.
    CControlledCamera* pPrevious = ExchangeControlledCamera(pSecond);
    EXPECT_EQ(pFirst, pPrevious);
    delete pPrevious;
    SetControlledCamera(nullptr);
    EXPECT_EQ(nullptr, PeekControlledCamera());
}
