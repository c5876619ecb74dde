// The cart wheel's steady rotation, which the unit scripts stop and restart by message
// ("StopDonekyWheel", "StartDonekyWheel", spelt as the scripts send them); a restart takes
// the speed from the wheel's tuning variable at that moment.
#pragma once

#include <Engine/Scene/MessageListener.h>
#include <Engine/Scene/RotationModifier.h>

class TuningControl;

class DonkeyWheelRotation : public CRotationModifier, public IMessageListener
{
public:
    static const char* const SPEED_VARIABLE;

    explicit DonkeyWheelRotation(TuningControl* pTuning) : m_pTuning(pTuning) {}

    void OnMessage(const std::string& message) override;

private:
    TuningControl* m_pTuning;
};
