// A debug-line sink for the spline tests that keeps what it is given.
#pragma once

#include <Engine/Utils/DebugLineSink.h>

#include <vector>

// Lines and cubes are copied by value into separate lists, each in call order, so they outlive the
// caller's arguments. The order between a line and a cube is lost, and the lists grow until the
// test clears them.
class CRecordingLineSink : public IDebugLineSink
{
public:
    struct TLine
    {
        D3DXVECTOR3 from, to;
        D3DXCOLOR colour;
    };
    struct TCube
    {
        float edge;
        D3DXVECTOR3 centre;
        D3DXCOLOR colour;
    };

    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) override
    {
        m_Lines.push_back(TLine{from, to, colour});
    }
    void AddCube(float edge, const D3DXVECTOR3& centre, const D3DXCOLOR& colour) override
    {
        m_Cubes.push_back(TCube{edge, centre, colour});
    }

    std::vector<TLine> m_Lines;
    std::vector<TCube> m_Cubes;
};
