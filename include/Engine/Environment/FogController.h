// The fog colour that follows the view: eight colours on the horizon circle blended by the
// camera's heading, and two elevation bands that pull it toward a colour of their own when the
// camera looks up or down. Every value is a tuning variable under one branch, watched live.
#pragma once

#include <d3dx9math.h>

#include <string>
#include <vector>

class Camera;
class TuningControl;

class FogController
{
public:
    struct Point
    {
        float Angle = 0;    // radians, wrapped into [0, 2 pi]
        D3DXCOLOR Color = D3DXCOLOR(0, 0, 0, 0);
        float Density = 0;
    };

    static const unsigned POINT_COUNT = 8;

    FogController() = default;
    FogController(const FogController&) = delete;
    FogController& operator=(const FogController&) = delete;

    // Eight points and the change handlers of the branch; the handlers run at once, so the
    // controller is complete when this returns. The tree must outlive the controller.
    void Init(TuningControl& tuning, const std::string& branch);

    void SetCamera(Camera* pCamera) { m_pCamera = pCamera; }
    // The colour and density for the camera's view direction. Without a camera the last
    // results stay.
    D3DXCOLOR Update();
    float UpdateDensity();
    void UpdateFromAngles(float yaw, float pitch);

    // Change handlers (radians).
    void SetStartAngle(float angle);
    void SetPoint(unsigned index, float angle, const D3DXCOLOR& color, float density);
    void SetHighBand(float minAngle, float maxAngle, const D3DXCOLOR& color);
    void SetLowBand(float minAngle, float maxAngle, const D3DXCOLOR& color);
    void SetHighDensity(float density) { m_HighDensity = density; }
    void SetLowDensity(float density) { m_LowDensity = density; }

    const std::vector<Point>& GetPoints() const { return m_Points; }
    const D3DXCOLOR& GetColor() const { return m_Color; }
    float GetDensity() const { return m_Density; }
    float GetStartAngle() const { return m_StartAngle; }

    // Angle helpers of the blending, radians.
    static float WrapAngle(float angle);
    static float ForwardDistance(float from, float to);
    static bool IsBetween(float x, float a, float b);

private:
    void ComputeFromCamera();

    std::vector<Point> m_Points;
    float m_LowMinAngle = 0;
    float m_HighMinAngle = 0;
    float m_LowMaxAngle = 0;
    D3DXCOLOR m_LowColor = D3DXCOLOR(0, 0, 0, 1);
    float m_LowDensity = 0;
    float m_HighMaxAngle = 0;
    D3DXCOLOR m_HighColor = D3DXCOLOR(0, 0, 0, 1);
    float m_HighDensity = 0;
    Camera* m_pCamera = nullptr;
    D3DXCOLOR m_Color = D3DXCOLOR(0, 0, 0, 0);
    float m_Density = 0;
    float m_StartAngle = 0;
};
