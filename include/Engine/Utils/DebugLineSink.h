// What the foundation's debug drawing needs of the debug overlay: queued world
// lines and cubes. The overlay (CDebugInfo) lives in the graphics subsystem and
// implements this; callers pass it to DebugDraw.
#pragma once

#include <d3dx9math.h>

class IDebugLineSink
{
public:
    virtual void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) = 0;
    // The twelve edges of the axis-aligned cube of that edge length.
    virtual void AddCube(float edge, const D3DXVECTOR3& centre, const D3DXCOLOR& colour) = 0;

protected:
    ~IDebugLineSink() = default;
};
