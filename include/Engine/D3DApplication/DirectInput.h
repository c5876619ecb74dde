// The process-wide DirectInput 8 interface, made on first use with the module
// handle of the framework (g_hInstance) and released at process exit.
#pragma once

#include <dinput.h>

class CDirectInput
{
public:
    static CDirectInput& Instance();

    ~CDirectInput();
    CDirectInput(const CDirectInput&) = delete;
    CDirectInput& operator=(const CDirectInput&) = delete;

    // Null when DirectInput8Create failed ("Failed to create DirectInput8" is logged).
    IDirectInput8A* GetInterface() const { return m_pDirectInput; }

private:
    CDirectInput();

    IDirectInput8A* m_pDirectInput;
};
