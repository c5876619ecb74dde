// The DirectInput mouse: one process-wide object, movement added up over the reads
// that succeed, and nothing added without a device or when a read fails.
#include <Engine/D3DApplication/DirectInput.h>
#include <Engine/D3DApplication/DirectInputMouse.h>
#include <Engine/D3DApplication/d3dapp.h>

#include <gtest/gtest.h>

#include <deque>

namespace
{
// A mouse whose reads return scripted states; an empty script fails the read as
// an unacquired device does.
class CFakeMouse : public IDirectInputDevice8A
{
public:
    // Read from the front, one state for each successful GetDeviceState. Once it is empty, every
    // further read fails until a test pushes another state.
    std::deque<DIMOUSESTATE> m_States;
    LPCDIDATAFORMAT m_pFormat = nullptr;
    DWORD m_dwReadSize = 0;
    unsigned m_nAcquires = 0;
    // Starts at one for the object itself. Release only counts down and never deletes, so the fake
    // can live on the stack and its count can still be read after the mouse is gone.
    ULONG m_nReferences = 1;

    STDMETHOD(QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nReferences; }
    STDMETHOD_(ULONG, Release)() override { return --m_nReferences; }
    STDMETHOD(GetCapabilities)(LPDIDEVCAPS) override { return E_NOTIMPL; }
    STDMETHOD(EnumObjects)(LPDIENUMDEVICEOBJECTSCALLBACKA, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetProperty)(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
    STDMETHOD(SetProperty)(REFGUID, LPCDIPROPHEADER) override { return E_NOTIMPL; }
    STDMETHOD(Acquire)() override
    {
        ++m_nAcquires;
        return DI_OK;
    }
    STDMETHOD(Unacquire)() override { return DI_OK; }
    STDMETHOD(GetDeviceState)(DWORD cbData, LPVOID lpvData) override
    {
        // Recorded before the script is looked at, so a failing read also shows the size the mouse
        // asked for. On failure lpvData is left unwritten, and the mouse must not add whatever its
        // buffer holds.
        m_dwReadSize = cbData;
        if (m_States.empty())
            return DIERR_NOTACQUIRED;
        *static_cast<DIMOUSESTATE*>(lpvData) = m_States.front();
        m_States.pop_front();
        return DI_OK;
    }
    STDMETHOD(GetDeviceData)(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetDataFormat)(LPCDIDATAFORMAT lpdf) override
    {
        m_pFormat = lpdf;
        return DI_OK;
    }
    STDMETHOD(SetEventNotification)(HANDLE) override { return E_NOTIMPL; }
    STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetObjectInfo)(LPDIDEVICEOBJECTINSTANCEA, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetDeviceInfo)(LPDIDEVICEINSTANCEA) override { return E_NOTIMPL; }
    STDMETHOD(RunControlPanel)(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(CreateEffect)(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT*, LPUNKNOWN) override { return E_NOTIMPL; }
    STDMETHOD(EnumEffects)(LPDIENUMEFFECTSCALLBACKA, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetEffectInfo)(LPDIEFFECTINFOA, REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(GetForceFeedbackState)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(SendForceFeedbackCommand)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumCreatedEffectObjects)(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(Escape)(LPDIEFFESCAPE) override { return E_NOTIMPL; }
    STDMETHOD(Poll)() override { return E_NOTIMPL; }
    STDMETHOD(SendDeviceData)(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumEffectsInFile)(LPCSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(WriteEffectToFile)(LPCSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(BuildActionMap)(LPDIACTIONFORMATA, LPCSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetActionMap)(LPDIACTIONFORMATA, LPCSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetImageInfo)(LPDIDEVICEIMAGEINFOHEADERA) override { return E_NOTIMPL; }
};

DIMOUSESTATE State(LONG x, LONG y, LONG wheel)
{
    DIMOUSESTATE state = {};
    state.lX = x;
    state.lY = y;
    state.lZ = wheel;
    // Button 0 is held down in every scripted state (DirectInput marks a pressed button with the
    // high bit), so the reads also carry data that must not leak into the movement.
    state.rgbButtons[0] = 0x80;
    return state;
}
}

TEST(DirectInputMouse, ReadsAddUpAndFailedReadsAddNothing)
{
    CFakeMouse device;
    // The mouse takes over a reference without adding one. This raises the count from 1 to 2, and
    // the mouse's destructor at the end of the inner scope brings it back to 1.
    device.AddRef();
    {
        CDirectInputMouse mouse(&device);
        // Checked before any other call on the mouse, so the constructor itself must have set the
        // format.
        EXPECT_EQ(&c_dfDIMouse, device.m_pFormat);

        // x, y and wheel are the running totals after the read, not the step of that read. The
        // second row gives 5 - 7 = -2, -3 + 10 = 7 and 120 - 240 = -120. The failed read repeats
        // these totals, and the last row reaches -2 + 1000 = 998 and 7 + 2000 = 2007.
        const struct
        {
            bool bRead;
            DIMOUSESTATE state;
            LONG x, y, wheel;
        } reads[] = {
            {true, State(5, -3, 120), 5, -3, 120},
            {true, State(-7, 10, -240), -2, 7, -120},
            {false, {}, -2, 7, -120},
            {true, State(0, 0, 0), -2, 7, -120},
            {true, State(1000, 2000, 0), 998, 2007, -120},
        };
        for (const auto& read : reads)
        {
            // A row without a read pushes nothing. The script is then empty, because each earlier
            // row's state was taken by its own Poll, and so GetDeviceState fails.
            if (read.bRead)
                device.m_States.push_back(read.state);
            const CDirectInputMouse::Movement movement = mouse.Poll();
            EXPECT_EQ(sizeof(DIMOUSESTATE), device.m_dwReadSize);
            EXPECT_EQ(read.x, movement.x);
            EXPECT_EQ(read.y, movement.y);
            EXPECT_EQ(read.wheel, movement.wheel);
            EXPECT_EQ(0, movement.reserved);
        }
        EXPECT_EQ(998, mouse.GetMovement().x);

        // The count of one below also shows that neither the constructor nor the five polls, the
        // failed one included, acquired the device on their own.
        mouse.Acquire();
        EXPECT_EQ(1u, device.m_nAcquires);
        // Cleared so that the next check sees the format set by this call and not the one left by
        // the constructor.
        device.m_pFormat = nullptr;
        mouse.SetMouseFormat();
        EXPECT_EQ(&c_dfDIMouse, device.m_pFormat);
    }
    // The mouse gave back the reference it took over.
    EXPECT_EQ(1u, device.m_nReferences);
}

TEST(DirectInputMouse, WithoutADeviceTheMovementStaysZero)
{
    // With a null device every call must do nothing instead of reaching through the pointer. The
    // polls are repeated to show that no total builds up.
    CDirectInputMouse mouse(nullptr);
    mouse.Acquire();
    mouse.SetMouseFormat();
    for (int i = 0; i < 3; ++i)
    {
        const CDirectInputMouse::Movement movement = mouse.Poll();
        EXPECT_EQ(0, movement.x);
        EXPECT_EQ(0, movement.y);
        EXPECT_EQ(0, movement.wheel);
    }
}

TEST(DirectInputMouse, OneSystemMousePerProcess)
{
    // What Create stores before the device (and so the mouse) is made.
    g_hInstance = GetModuleHandleA(nullptr);
    // The first call makes the object and later ones return the same one, so the module handle has
    // to be in place before it. A first call without the handle would leave the process with a
    // mouse that has no device.
    CDirectInputMouse& first = CreateDirectInputMouse();
    CDirectInputMouse& second = CreateDirectInputMouse();
    EXPECT_EQ(&first, &second);
    EXPECT_NE(nullptr, CDirectInput::Instance().GetInterface());
    EXPECT_NE(nullptr, first.GetDevice());

    // Not acquired and never moved: nothing is added.
    const CDirectInputMouse::Movement movement = first.Poll();
    EXPECT_EQ(0, movement.x);
    EXPECT_EQ(0, movement.y);
}
