// The system mouse through DirectInput 8: its relative movement, added up over
// every successful read, for the user-steered camera. One object per process.
#pragma once

#include <dinput.h>

class CDirectInputMouse
{
public:
    // The accumulated movement; only x, y and the wheel ever change.
    struct Movement
    {
        LONG x;
        LONG y;
        LONG wheel;
        LONG reserved;
    };

    // Takes over one reference of the device (null: no mouse) and gives it the
    // standard mouse data format.
    explicit CDirectInputMouse(IDirectInputDevice8A* pDevice);
    ~CDirectInputMouse();
    CDirectInputMouse(const CDirectInputMouse&) = delete;
    CDirectInputMouse& operator=(const CDirectInputMouse&) = delete;

    // Reads the device state and adds its x, y and wheel; a failed read (no device,
    // not acquired, lost) adds nothing. Returns the accumulated movement.
    Movement Poll();
    void Acquire();
    void SetMouseFormat();

    IDirectInputDevice8A* GetDevice() const { return m_pDevice; }
    Movement& GetMovement() { return m_Movement; }

private:
    IDirectInputDevice8A* m_pDevice;
    Movement m_Movement;
};

// The process-wide system mouse, made on first use (with the DirectInput object).
CDirectInputMouse& CreateDirectInputMouse();
