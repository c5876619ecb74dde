// The wallpaper's framework hooks for the desktop output (CDesktopOutput): making it at the
// back buffer's size with desktop composition off, and handing it every finished frame.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/D3DApplication/OverlayRenderer.h>

#include <dwmapi.h>

OverlayRenderer* CScreensaverApp::NewOverlayRenderer()
{
    return new OverlayRenderer();
}

IDirect3DTexture9* CScreensaverApp::GetDesktopTargetTexture()
{
    return m_DesktopOutput.GetTargetTexture();
}

bool CScreensaverApp::IsDesktopOutputMade()
{
    return m_DesktopOutput.IsMade();
}

// The steps run in order: the output is made at the back buffer's size, composition goes off if it
// is on, the desktop is saved, and then the renderer starts. m_bDesktopBackBuffer is raised first
// and lowered again on either failure, because MsgProc, InitDeviceObjects and
// RestoreStartupChanges take it as the sign that the wallpaper has its output.
HRESULT CScreensaverApp::SetupDesktopRendering()
{
    const UINT width = m_BackBufferDesc.Width;
    const UINT height = m_BackBufferDesc.Height;

    m_bDesktopBackBuffer = true;
    HRESULT hr = m_DesktopOutput.Create(m_pd3dDevice, width, height);
    if (FAILED(hr))
    {
        m_bDesktopBackBuffer = false;
        return hr;
    }

    if (IsDesktopCompositionOn())
        CallDwmEnableComposition(DWM_EC_DISABLECOMPOSITION);
    m_DesktopOutput.SaveDesktop();

    hr = m_DesktopOutput.StartRenderer(m_pd3dDevice, NewOverlayRenderer(), width, height);
    if (FAILED(hr))
        m_bDesktopBackBuffer = false;
    return hr;
}

HRESULT CScreensaverApp::PresentToDesktop()
{
    // A device that is lost or waiting for a reset fails here, and the error goes to RenderError
    // instead of a frame being presented.
    const HRESULT hr = TestCooperativeLevel();
    if (FAILED(hr))
        return m_DesktopOutput.RenderError(hr, "failed to test cooperative level.");
    return m_DesktopOutput.Present(m_pd3dDevice, m_BackBufferDesc.Width, m_BackBufferDesc.Height);
}

void CScreensaverApp::ReleaseDesktopOutput()
{
    m_DesktopOutput.Release();
}
