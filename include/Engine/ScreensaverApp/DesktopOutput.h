// The wallpaper's desktop output: the frame's render target, the colour-conversion pass, the
// read-back to system memory and the overlay renderer that puts the frames on the desktop.
// The screen-saver application makes it when the wallpaper has no child window and hands it
// every finished frame.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <vector>

class CManagedTexture;
class DesktopBackgroundState;
class OverlayRenderer;

class CDesktopOutput
{
public:
    CDesktopOutput() = default;
    CDesktopOutput(const CDesktopOutput&) = delete;
    CDesktopOutput& operator=(const CDesktopOutput&) = delete;
    // The desktop's saved state goes with it; the Direct3D objects go earlier, in Release.
    ~CDesktopOutput();

    // The frame's render target, the lockable read-back and the shader pass's target at the
    // back buffer's size, and a new desktop state; a failure (logged) when one of the first two
    // cannot be made.
    HRESULT Create(IDirect3DDevice9* pDevice, UINT width, UINT height);
    // Saves the user's desktop (after Create; desktop composition is off by then).
    void SaveDesktop();
    // Starts the overlay renderer (owned from here on); on failure the saved desktop is put
    // back, as the program ends without the wallpaper.
    HRESULT StartRenderer(IDirect3DDevice9* pDevice, OverlayRenderer* pRenderer, UINT width, UINT height);
    // Hands the finished frame to the overlay renderer; the desktop turns to the key on the
    // second frame. The first failure is logged, later ones are not.
    HRESULT Present(IDirect3DDevice9* pDevice, UINT width, UINT height);
    // Logs the first failure of a frame's output ("Wallpaper render error: ...") and returns hr.
    HRESULT RenderError(HRESULT hr, const char* text);
    // Releases the Direct3D objects (shut-down, before the device goes).
    void Release();

    // Made (CreateTextures and SaveDesktop ran) and drawing.
    bool IsMade() const { return m_pDesktopBackground != nullptr; }
    bool IsEnabled() const;
    IDirect3DTexture9* GetTargetTexture() const;
    DesktopBackgroundState* GetBackground() const { return m_pDesktopBackground; }
    IDirect3DPixelShader9* GetOverlayShader() const { return m_pOverlayShader; }
    IDirect3DTexture9* GetReadback() const { return m_pDesktopReadback; }

    // Test seams: the conversion shader taken away and given back, the error log re-armed.
    void SetOverlayShaderForTest(IDirect3DPixelShader9* pShader) { m_pOverlayShader = pShader; }
    void RearmErrorLogForTest() { m_bDesktopErrorLogged = false; }

private:
    void LoadOverlayShader(IDirect3DDevice9* pDevice);

    bool m_bDesktopErrorLogged = false;
    CManagedTexture* m_pDesktopTarget = nullptr;
    IDirect3DTexture9* m_pDesktopReadback = nullptr;
    bool m_bDesktopBackgroundSwitched = false;
    DesktopBackgroundState* m_pDesktopBackground = nullptr;
    CManagedTexture* m_pDesktopShaderTarget = nullptr;
    IDirect3DPixelShader9* m_pOverlayShader = nullptr;
    // The desktop output turns the background to the key from its second frame on.
    bool m_bFirstDesktopPresentation = true;
    // A frame's rows without the read-back's pitch padding.
    std::vector<DWORD> m_DesktopRows;
};
