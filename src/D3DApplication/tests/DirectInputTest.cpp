// Without DirectInput (its creation fails without a module handle) the process-wide
// objects still exist, the failure is logged once, and the mouse never moves.
#include <Engine/D3DApplication/DirectInput.h>
#include <Engine/D3DApplication/DirectInputMouse.h>
#include <Engine/D3DApplication/d3dapp.h>
#include <Engine/Utils/LogFile.h>

#include <gtest/gtest.h>

TEST(DirectInput, FailedCreationLeavesObjectsWithoutInterfaces)
{
    ASSERT_EQ(nullptr, g_hInstance);
    const size_t start = g_Log.GetText().size();

    CDirectInput& directInput = CDirectInput::Instance();
    EXPECT_EQ(nullptr, directInput.GetInterface());
    CDirectInputMouse& mouse = CreateDirectInputMouse();
    EXPECT_EQ(nullptr, mouse.GetDevice());
    EXPECT_EQ(&directInput, &CDirectInput::Instance());
    EXPECT_EQ(&mouse, &CreateDirectInputMouse());

    mouse.Acquire();
    const CDirectInputMouse::Movement movement = mouse.Poll();
    EXPECT_EQ(0, movement.x);
    EXPECT_EQ(0, movement.y);
    EXPECT_EQ(0, movement.wheel);

    const std::string log = g_Log.GetText().substr(start);
    const size_t failed = log.find("Failed to create DirectInput8\n");
    EXPECT_NE(std::string::npos, failed);
    EXPECT_EQ(std::string::npos, log.find("Failed to create DirectInput8\n", failed + 1));
}
