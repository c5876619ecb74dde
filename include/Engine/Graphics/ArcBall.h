// Mouse viewing of a model: left-button drags turn a virtual sphere (the rotation
// matrix), right-button drags move sideways and up and down, middle-button drags move in
// depth (the translation matrix). Feed it the window's mouse messages.
#pragma once

#include <d3dx9math.h>
#include <windows.h>

class CArcBall
{
public:
    CArcBall();

    void SetViewportSize(int width, int height, float radius);
    void SetPanScale(float scale) { m_fPanScale = scale; }
    // The point of the sphere under a client-area pixel; beyond the rim, on the rim.
    D3DXVECTOR3 PointToSphere(int x, int y) const;
    // True for the mouse messages the arcball handles; the window is not used.
    bool OnMouseMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    const D3DXMATRIX& GetRotationMatrix() const { return m_RotationMatrix; }
    const D3DXMATRIX& GetTranslationMatrix() const { return m_TranslationMatrix; }
    bool IsDragging() const { return m_bDragging != FALSE; }

    // Fields in declaration order.
    int m_nWidth;
    int m_nHeight;
    float m_fRadius;
    float m_fPanScale;
    D3DXQUATERNION m_StartRotation;
    D3DXQUATERNION m_CurrentRotation;
    D3DXMATRIX m_RotationMatrix;
    D3DXMATRIX m_RotationStep;
    D3DXMATRIX m_TranslationMatrix;
    D3DXMATRIX m_TranslationStep;
    BOOL m_bDragging;
};
