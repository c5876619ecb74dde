/*
 * Turns mouse messages into two matrices that grow step by step: a left drag rotates by points
 * projected on a unit sphere, a right drag shifts along x and y, a middle drag moves along z. A
 * button press notes where the drag starts; each move then multiplies its own small step onto the
 * matrix and becomes the start of the next. SetViewportSize has to come first, since both kinds of
 * drag scale by its size.
 */
#include <Engine/Graphics/ArcBall.h>

#include <cmath>

namespace
{
// Held between messages, shared by every arcball: the point a rotation step starts
// from and the last mouse position of a right or middle drag.
D3DXVECTOR3 s_Anchor(0.0f, 0.0f, 1.0f);
int s_nLastX = 0;
int s_nLastY = 0;
}

CArcBall::CArcBall()
    : m_nWidth(0), m_nHeight(0), m_fRadius(0.0f), m_fPanScale(0.0f), m_StartRotation(0, 0, 0, 1),
      m_CurrentRotation(0, 0, 0, 1), m_bDragging(FALSE)
{
    D3DXMatrixIdentity(&m_RotationMatrix);
    D3DXMatrixIdentity(&m_RotationStep);
    D3DXMatrixIdentity(&m_TranslationMatrix);
    D3DXMatrixIdentity(&m_TranslationStep);
}

void CArcBall::SetViewportSize(int width, int height, float radius)
{
    m_nWidth = width;
    m_nHeight = height;
    m_fRadius = radius;
}

// Maps a window pixel to the unit sphere seen from the front, with y turned to point up. With a
// width of 800 and a radius of 1, x = 600 gives (600 - 400) / 400 = 0.5. A pixel outside the
// circle is pulled to its rim at z = 0, which also keeps the last root from a negative number.
D3DXVECTOR3 CArcBall::PointToSphere(int x, int y) const
{
    // Without a size there is no sphere yet: every pixel is its pole.
    if (m_nWidth == 0 || m_nHeight == 0 || m_fRadius == 0.0f)
        return D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    const float sx = static_cast<float>(x - m_nWidth / 2) / (static_cast<float>(m_nWidth) * m_fRadius * 0.5f);
    const float sy = static_cast<float>(m_nHeight / 2 - y) / (static_cast<float>(m_nHeight) * m_fRadius * 0.5f);
    const float m = sx * sx + sy * sy;
    if (m > 1.0f)
    {
        const float scale = 1.0f / std::sqrt(m);
        return D3DXVECTOR3(sx * scale, sy * scale, 0.0f);
    }
    return D3DXVECTOR3(sx, sy, std::sqrt(1.0f - m));
}

bool CArcBall::OnMouseMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int x = static_cast<int>(LOWORD(lParam));
    const int y = static_cast<int>(HIWORD(lParam));
    switch (message)
    {
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        s_nLastX = x;
        s_nLastY = y;
        return true;
    case WM_LBUTTONDOWN:
        m_bDragging = TRUE;
        s_Anchor = PointToSphere(x, y);
        return true;
    case WM_LBUTTONUP:
        m_bDragging = FALSE;
        m_StartRotation = m_CurrentRotation;
        return true;
    case WM_MOUSEMOVE:
        if (wParam & MK_LBUTTON)
        {
            if (m_bDragging)
            {
                const D3DXVECTOR3 point = PointToSphere(x, y);
                D3DXVECTOR3 axis;
                D3DXVec3Cross(&axis, &s_Anchor, &point);
                // Cross and dot carry the sine and cosine of the full angle between the points,
                // where a quaternion expects those of half its turn: points 30 degrees apart
                // rotate by 60.
                const D3DXQUATERNION step(axis.x, axis.y, axis.z, D3DXVec3Dot(&s_Anchor, &point));
                D3DXQuaternionMultiply(&m_CurrentRotation, &m_StartRotation, &step);
            }
            // The conjugate's matrix is the inverse rotation and the transpose inverts it back, so
            // the step is the matrix of m_CurrentRotation. If m_bDragging was off, that is still
            // the identity and this move only sets the anchor.
            const D3DXQUATERNION conjugate(-m_CurrentRotation.x, -m_CurrentRotation.y, -m_CurrentRotation.z,
                                           m_CurrentRotation.w);
            D3DXMATRIX rotation;
            D3DXMatrixRotationQuaternion(&rotation, &conjugate);
            D3DXMatrixTranspose(&m_RotationStep, &rotation);
            D3DXMatrixMultiply(&m_RotationMatrix, &m_RotationMatrix, &m_RotationStep);
            // Every move adds its own small rotation and starts the next where it ended.
            m_StartRotation = D3DXQUATERNION(0, 0, 0, 1);
            m_CurrentRotation = D3DXQUATERNION(0, 0, 0, 1);
            s_Anchor = PointToSphere(x, y);
            m_bDragging = TRUE;
            return true;
        }
        if (wParam & (MK_RBUTTON | MK_MBUTTON))
        {
            // With a height of 600 and m_fPanScale at 10, 60 pixels up give dy = 1: 2 along y with
            // the right button, 5 along z with the middle one. The right button wins if both are
            // held.
            const float dy = static_cast<float>(s_nLastY - y) * m_fPanScale / static_cast<float>(m_nHeight);
            D3DXVECTOR3 step(0.0f, 0.0f, 5.0f * dy);
            if (wParam & MK_RBUTTON)
                step = D3DXVECTOR3(static_cast<float>(s_nLastX - x) * m_fPanScale / static_cast<float>(m_nWidth) *
                                       -2.0f,
                                   2.0f * dy, 0.0f);
            D3DXMatrixTranslation(&m_TranslationStep, step.x, step.y, step.z);
            D3DXMatrixMultiply(&m_TranslationMatrix, &m_TranslationMatrix, &m_TranslationStep);
            s_nLastX = x;
            s_nLastY = y;
        }
        return true;
    default:
        return false;
    }
}
