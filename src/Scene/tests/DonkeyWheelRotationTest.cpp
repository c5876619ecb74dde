#include <Engine/Scene/DonkeyWheelRotation.h>

#include <Engine/Utils/TuningControl.h>

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);
}

TEST(DonkeyWheelRotation, ScriptsStopAndRestartTheWheelByExactMessages)
{
    TuningControl tuning;
    *tuning.GetValue("RotationObjects.Unit_horse_donkey02wheel01.Speed") = 2;
    DonkeyWheelRotation wheel(&tuning);
    IMessageListener& listener = wheel;

    listener.OnMessage("StopDonekyWheel");
    EXPECT_TRUE(wheel.IsStopped());
    EXPECT_EQ(0, wheel.GetClock().GetSpeed());

    // Anything but the two exact texts does nothing.
    for (const char* other : {"startDonekyWheel", "StartDonkeyWheel", "StartDonekyWheel ", "", "Start"})
    {
        listener.OnMessage(other);
        EXPECT_TRUE(wheel.IsStopped()) << other;
    }

    // The speed comes from the variable at the moment of the restart.
    *tuning.GetValue("RotationObjects.Unit_horse_donkey02wheel01.Speed") = 3;
    listener.OnMessage("StartDonekyWheel");
    EXPECT_FALSE(wheel.IsStopped());
    EXPECT_FLOAT_EQ(3, wheel.GetClock().GetSpeed());
    listener.OnMessage("stopdonekywheel");
    EXPECT_FALSE(wheel.IsStopped());

    // A missing variable is made with 0: the restart keeps the wheel still.
    TuningControl empty;
    DonkeyWheelRotation unset(&empty);
    unset.OnMessage("StartDonekyWheel");
    EXPECT_TRUE(unset.IsStopped());
    EXPECT_TRUE(empty.Exists("RotationObjects.Unit_horse_donkey02wheel01.Speed"));
}
