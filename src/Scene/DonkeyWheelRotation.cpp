/*
 * Turns two text messages into wheel speeds: stop sets zero, start applies the tuned speed, and a
 * missing tuning value leaves the speed unchanged.
 */
#include <Engine/Scene/DonkeyWheelRotation.h>

#include <Engine/Utils/TuningControl.h>

const char* const DonkeyWheelRotation::SPEED_VARIABLE = "RotationObjects.Unit_horse_donkey02wheel01.Speed";

void DonkeyWheelRotation::OnMessage(const std::string& message)
{
    if (message == "StopDonekyWheel")
        SetSpeed(0);
    else if (message == "StartDonekyWheel" && m_pTuning)
    {
        if (const float* pSpeed = m_pTuning->GetValue(SPEED_VARIABLE))
            SetSpeed(*pSpeed);
    }
}
