// What the screen-saver application draws besides the scene: the loading screen with its
// logo and progress bar, the frame with its letterbox, the tuning editor, the frame-rate
// text, the timed messages and the hot-key help.
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DrawStates.h>
#include <Engine/ScreensaverApp/TimedMessageList.h>
#include <Engine/Graphics/RenderToTexture.h>
#include <Engine/Graphics/TuningEditorText.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>

#include <mmsystem.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
struct LoadingColour
{
    float r, g, b, a;
};

// The loading screen's state lives for the whole process.
struct LoadingScreenState
{
    // Set on the first call of DrawLoadingScreen, so later changes to the colour variables do not
    // reach the loading screen.
    bool bColoursRead = false;
    LoadingColour help = {}, progressText = {}, lineBackground = {}, lineForeground = {};
    IDirect3DTexture9* pLogo = nullptr;
    RECT logoRect = {};
    bool bLogoPlaced = false;
    bool bLowestBottomFixed = false;
    float fLowestBottom = 0.0f;
    // 255 lies outside the range of a percentage and means that no loading frame has been drawn
    // yet.
    BYTE lastPercentage = 255;
    float fLastFrameTime = -1.0f;
    bool bLastFrameTimeSet = false;
};

LoadingScreenState& GetLoadingState()
{
    static LoadingScreenState s_State;
    return s_State;
}

// One default serves all three channels, so a colour without tuning values is a grey: 0.549 for
// the help text, 1 (white) for the loaded part of the bar. Alpha is always opaque.
LoadingColour ReadColour(TuningControl& tuning, const std::string& prefix, float defaultValue)
{
    LoadingColour colour;
    colour.r = *tuning.GetVariable(prefix + ".R", defaultValue);
    colour.g = *tuning.GetVariable(prefix + ".G", defaultValue);
    colour.b = *tuning.GetVariable(prefix + ".B", defaultValue);
    colour.a = 1.0f;
    return colour;
}

D3DCOLOR ToArgb(const LoadingColour& c)
{
    return PackColour(c.r, c.g, c.b, c.a);
}

// Timing of the help rows between two presses of F1. fDuration and fDelay hold the values one step
// past the last row that DrawHelp added.
struct HelpState
{
    CLocalTimer* pClock = nullptr;
    bool bBuildNeeded = true;
    float fDuration = 7.0f;
    float fDelay = 0.0f;
};

// The clock is made on the first call, on top of the global timer, and kept for the life of the
// process.
HelpState& GetHelpState()
{
    static HelpState s_State;
    if (!s_State.pClock)
        s_State.pClock = new CLocalTimer(1.0f, 0.0f, GetGlobalTimer());
    return s_State;
}

// The layout must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE, which DrawLoadingBar sets: four floats in
// screen space, then the colour.
struct ColourVertex
{
    float x, y, z, rhw;
    DWORD colour;
};

// Draws two triangles, 0-1-2 and 0-2-3, that share the diagonal from top left to bottom right. The
// caller must have set the vertex format and the render states. Direct3D leaves stream 0 and the
// index buffer unset after a draw from user memory.
void DrawQuad(IDirect3DDevice9* pDevice, float left, float top, float right, float bottom, D3DCOLOR colour)
{
    const ColourVertex vertices[4] = {
        {left, top, 0.0f, 1.0f, colour},
        {right, top, 0.0f, 1.0f, colour},
        {right, bottom, 0.0f, 1.0f, colour},
        {left, bottom, 0.0f, 1.0f, colour},
    };
    static const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices,
                                    sizeof(ColourVertex));
}

// The tuning variables of the frame that are read once.
// The loading logo ("logo.jpg" beside the program, else the program's own) centred at the
// back buffer's scale, its bottom kept above the progress text.
void PlaceLoadingLogo(LoadingScreenState& state, CDeviceStateManager& cache, float aspectRatio, float backWidth,
                      float backHeight, float scaleY)
{
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* pTexture = nullptr;
    // A file that can't be loaded leads to the built-in resource. If that fails as well, pLogo
    // stays null.
    if (FAILED(cache.CreateTextureFromFileEx("logo.jpg", &info, &pTexture)) || !pTexture)
    {
        pTexture = nullptr;
        if (FAILED(cache.CreateTextureFromResourceEx(MAKEINTRESOURCEA(104), &info, &pTexture)))
            pTexture = nullptr;
    }
    if (pTexture)
    {
        state.pLogo = pTexture;
        // Landscape pictures scale by height and others by width, against a 1920x1080 design. At
        // 1280x720 the scale is 0.6667, so a 300x150 logo becomes 200x100 and is placed at left
        // 540, top 310.
        const float scale = aspectRatio > 1.0f ? backHeight / 1080.0f : backWidth / 1920.0f;
        const LONG width = static_cast<LONG>(info.Width * scale);
        const LONG height = static_cast<LONG>(info.Height * scale);
        state.logoRect.left = static_cast<LONG>((backWidth - width) * 0.5f);
        state.logoRect.top = static_cast<LONG>((backHeight - height) * 0.5f);
        state.logoRect.right = state.logoRect.left + width;
        state.logoRect.bottom = state.logoRect.top + height;
        if (!state.bLowestBottomFixed)
        {
            state.bLowestBottomFixed = true;
            state.fLowestBottom = 450.0f * scaleY;
        }
        // The limit is 450 on the 600-line layout, which keeps the logo clear of the text at 470.
        // In a window 720 high it is 540: a logo 400 high would end at 560, so its bottom moves to
        // 540 and its top to 140, with the height unchanged.
        if (state.logoRect.bottom > state.fLowestBottom)
        {
            state.logoRect.bottom = static_cast<LONG>(state.fLowestBottom);
            state.logoRect.top = state.logoRect.bottom - height;
        }
    }
    // Set even when no logo was found, so the search is not repeated for each loading frame.
    state.bLogoPlaced = true;
}

// The progress line: its background and the loaded part in the foreground colour.
void DrawLoadingBar(IDirect3DDevice9* pDevice, CDeviceStateManager& cache, const LoadingScreenState& state,
                    int percentage, float scaleX, float scaleY, float backHeight)
{
    // These changes replace textures, shaders and the vertex format, so DrawLoadingScreen puts the
    // call between PushStates and PopStates.
    ApplyDrawStates(cache, LOADING_BAR_STATES);
    pDevice->SetTexture(0, nullptr);
    pDevice->SetTexture(1, nullptr);
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);

    const float top = 499.0f * scaleY;
    const float bottom = top + backHeight * 0.002f;
    const float left = 330.0f * scaleX;
    DrawQuad(pDevice, left, top, 470.0f * scaleX, bottom, ToArgb(state.lineBackground));
    // The bar runs from 330 to 470 on the 800-wide layout, 140 units in all. At 50 % and a scale
    // of 1 the foreground ends at 330 + 70 = 400; at 100 % it covers the background exactly.
    DrawQuad(pDevice, left, top, left + percentage / 100.0f * 140.0f * scaleX, bottom, ToArgb(state.lineForeground));
}

// Render fills this once. The two pointers lead to the live tuning values, so the editor can be
// switched on and off while running, but the logo colour and shadow offsets are copies that stay
// as first read.
struct FrameVariables
{
    bool bRead = false;
    float* pEnableDraw = nullptr;
    float* pEnableControl = nullptr;
    D3DCOLOR logoColour = 0;
    float fShadowX = 1.0f, fShadowY = 1.0f;
};

// Each channel keeps only its low eight bits, so values above 255 wrap instead of being clamped:
// 300 becomes 44.
D3DCOLOR LogoColour(TuningControl& tuning)
{
    const unsigned r = static_cast<unsigned>(static_cast<int>(*tuning.GetVariable("LogoColorR", 165.0f))) & 0xFF;
    const unsigned g = static_cast<unsigned>(static_cast<int>(*tuning.GetVariable("LogoColorG", 201.0f))) & 0xFF;
    const unsigned b = static_cast<unsigned>(static_cast<int>(*tuning.GetVariable("LogoColorB", 209.0f))) & 0xFF;
    return D3DCOLOR_ARGB(255, r, g, b);
}

// Writes red, green, blue and alpha in that order, each from 0 to 1; pColour must have room for
// four floats.
void ArgbToFloats(D3DCOLOR argb, float* pColour)
{
    pColour[0] = ((argb >> 16) & 0xFF) / 255.0f;
    pColour[1] = ((argb >> 8) & 0xFF) / 255.0f;
    pColour[2] = (argb & 0xFF) / 255.0f;
    pColour[3] = ((argb >> 24) & 0xFF) / 255.0f;
}
}

// Guards the snprintf in DrawLoadingScreen, where a translated text is used as the format with a
// single int. "Loading... %.1i%%" passes: %.1i counts once and %% is skipped as a literal. "%s",
// "%ld", a lone % at the end and "%d of %d" are refused, since they would read arguments of
// another type or number.
bool CScreensaverApp::IsSingleIntegerFormat(const std::string& format)
{
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        // Moves on to the character after the percent sign; the loop's own ++i later steps past
        // the conversion letter or the second percent sign.
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]))
            ++i;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
            ++i;
        if (i < format.size() && format[i] == '.')
        {
            ++i;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
                ++i;
        }
        if (i >= format.size() || (format[i] != 'i' && format[i] != 'd'))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

int CScreensaverApp::LoadingPercentage(unsigned count, unsigned total)
{
    // A total of 0 would divide by zero: nothing expected means everything is loaded.
    if (total == 0 || count > total)
        return 100;
    // The fraction is cut off, so 1 of 3 gives 33 and 999 of 1000 gives 99; 100 is not shown
    // before everything has been counted.
    return static_cast<int>(static_cast<float>(count) / static_cast<float>(total) * 100.0f);
}

// Adds the increment to the loading count and redraws only when it is worth it: the percentage has
// changed and more than 0.05 s have passed, or loading is complete. The frame then goes to the
// screen, or to the splash picture when it is the 100 % one and that picture can be drawn into.
void CScreensaverApp::DrawLoadingScreen(int increment)
{
    LoadingScreenState& state = GetLoadingState();
    if (!state.bColoursRead)
    {
        state.bColoursRead = true;
        state.help = ReadColour(m_Tuning, "LoadingColors.Help", 0.549f);
        state.progressText = ReadColour(m_Tuning, "LoadingColors.ProgressText", 0.431f);
        state.lineBackground = ReadColour(m_Tuning, "LoadingColors.ProgressLineBackground", 0.549f);
        state.lineForeground = ReadColour(m_Tuning, "LoadingColors.ProgressLineForeground", 1.0f);
    }
    if (!m_pd3dDevice)
        return;

    const HRESULT cooperative = TestCooperativeLevel();
    // Loading can outlast a lost device. One that can be reset is restored right here; on any
    // other failure this call draws nothing.
    if (cooperative == D3DERR_DEVICENOTRESET)
    {
        LogPrintf(g_Log, "DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDeviceObjects();
    }
    else if (FAILED(cooperative))
    {
        LogPrintf(g_Log, "DrawLoadingScreen FAILED: %s\n", GetDirectXErrorText(cooperative));
        return;
    }

    RECT window = {};
    GetWindowRect(m_hWnd, &window);
    // Positions below are given on an 800x600 layout and stretched to the size of the window.
    const float scaleX = static_cast<float>(window.right - window.left) / 800.0f;
    const float scaleY = static_cast<float>(window.bottom - window.top) / 600.0f;

    m_nLoadingCount += static_cast<unsigned>(increment);
    int percentage = LoadingPercentage(m_nLoadingCount, m_nLoadingTotal);
    if (m_nLoadingTotal == 0 || m_nLoadingCount > m_nLoadingTotal)
    {
        // The complete frame has already been drawn, so further steps draw nothing and the logo
        // texture is released. The test for 255 is needed because that start value is also above
        // 100.
        if (state.lastPercentage != 255 && state.lastPercentage >= 100)
        {
            if (state.pLogo)
                state.pLogo->Release();
            state.pLogo = nullptr;
            return;
        }
        percentage = 100;
    }

    const float now = static_cast<float>(timeGetTime()) / 1000.0f;
    // Setting the last frame one second back lets the first call pass the interval test, so the
    // loading screen appears at once.
    if (!state.bLastFrameTimeSet)
    {
        state.fLastFrameTime = now - 1.0f;
        state.bLastFrameTimeSet = true;
    }
    if (!((now - state.fLastFrameTime > 0.05f && percentage != state.lastPercentage) || percentage == 100))
        return;
    state.fLastFrameTime = now;
    // The 100 % frame goes into the splash picture that the first scene frames fade from.
    const bool captured = percentage == 100 && m_pSplash && m_pSplash->IsValid() && SUCCEEDED(m_pSplash->Begin(true));
    state.lastPercentage = static_cast<BYTE>(percentage);

    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    const float backWidth = static_cast<float>(m_PresentParams.BackBufferWidth);
    const float backHeight = static_cast<float>(m_PresentParams.BackBufferHeight);
    if (!state.bLogoPlaced)
        PlaceLoadingLogo(state, cache, m_fAspectRatio, backWidth, backHeight, scaleY);

    // All four channels are open for the clear, which sets alpha to 0xFF. The mask is then cut to
    // red, green and blue, so what is drawn afterwards leaves that alpha alone.
    cache.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    cache.SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                     D3DCOLORWRITEENABLE_BLUE);
    m_pd3dDevice->BeginScene();
    DrawTextureQuadSimple(m_pd3dDevice, state.logoRect, state.pLogo, 255, false, true, 0xFFFFFFFF);

    m_OverlayText.Clear();
    const std::string english = "Loading... %.1i%%";
    std::string format = GetText(english);
    // A translation is only a format when it asks for the one number it is given.
    if (!IsSingleIntegerFormat(format))
        format = english;
    char text[256];
    std::snprintf(text, sizeof(text), format.c_str(), percentage);
    const float textPosition[2] = {400.0f * scaleX, 470.0f * scaleY};
    const float alignment[2] = {0.5f, 0.5f};
    const float textColour[4] = {state.progressText.r, state.progressText.g, state.progressText.b, 1.0f};
    m_OverlayText.AddAlignedText(text, textPosition, alignment, textColour, m_fOverlayTextScale * 1.5f);
    if (!m_bWallpaperMode)
        DrawKeyBindings(ToArgb(state.help), 37, 645, 15);

    // Everything from here to PopStates may change device states. The pop has to be reached on
    // both ways out, captured or presented, to keep the state stack balanced.
    cache.PushStates();
    DrawLoadingBar(m_pd3dDevice, cache, state, percentage, scaleX, scaleY, backHeight);

    DrawLoadingScreenExtras();
    m_OverlayText.Draw();
    m_pd3dDevice->EndScene();
    // A captured frame is not presented: End finishes the drawing into the splash picture, and the
    // screen keeps the previous loading frame.
    if (captured)
        m_pSplash->End();
    else
        Present();
    cache.PopStates();
}

// Adds one row for each binding that has both a name and a description, and leaves no gap for the
// others. With all scales at 1, a call with 37, 645, 15 puts names at x 37 and descriptions at x
// 57, with rows at 645, 662 and so on, since the step is 15 + 2. The text is only queued in
// m_OverlayText; the caller draws it.
void CScreensaverApp::DrawKeyBindings(unsigned argb, int x, int y, int lineHeight)
{
    const float sx = m_fScreenScaleX;
    const float sy = m_fScreenScaleY;
    const float widthScale = GetWidthTextScale(m_PresentParams.BackBufferWidth);
    const int x1 = static_cast<int>(x * sx);
    const int x2 = static_cast<int>(20.0f * sx + x1);
    int row = static_cast<int>(y * sy);
    const int step = static_cast<int>(lineHeight * sy + 2.0f * widthScale);
    float colour[4];
    ArgbToFloats(argb, colour);
    const float alignment[2] = {0.0f, 1.0f};
    for (const CKeyBinding& binding : m_KeyBindings)
    {
        if (binding.m_strName.empty() || binding.m_strDescription.empty())
            continue;
        const float namePosition[2] = {static_cast<float>(x1), static_cast<float>(row)};
        const float descriptionPosition[2] = {static_cast<float>(x2), static_cast<float>(row)};
        m_OverlayText.AddAlignedText(binding.m_strName.c_str(), namePosition, alignment, colour, m_fOverlayTextScale);
        m_OverlayText.AddAlignedText(binding.m_strDescription.c_str(), descriptionPosition, alignment, colour,
                                     m_fOverlayTextScale);
        row += step;
    }
}

int CScreensaverApp::GetFirstMessageAlpha()
{
    const TimedMessageList& list = TimedMessageList::Instance();
    return list.m_Messages.empty() ? 0 : list.m_Messages.front().m_nAlpha;
}

// Runs once for each press of F1, not for each frame; the rows it adds are drawn by Render through
// the message list. The first press, or one more than 7 s after the last build, adds the rows. A
// press while they are fully shown sends them into their fade-out early.
void CScreensaverApp::DrawHelp()
{
    HelpState& help = GetHelpState();
    TimedMessageList& list = TimedMessageList::Instance();
    const float t = static_cast<float>(help.pClock->GetTime());
    if (help.bBuildNeeded || t > 7.0f)
    {
        help.bBuildNeeded = false;
        const float sx = m_fScreenScaleX;
        const float sy = m_fScreenScaleY;
        const float widthScale = GetWidthTextScale(m_PresentParams.BackBufferWidth);
        const int x1 = static_cast<int>(37.0f * sx);
        const int x2 = static_cast<int>(20.0f * sx + x1);
        int row = static_cast<int>(100.0f * sy);
        const int step = static_cast<int>(15.0f * sy + 2.0f * widthScale);
        float colour[4];
        ArgbToFloats(LogoColour(m_Tuning), colour);
        float delay = 0.0f;
        float duration = 7.0f;
        for (const CKeyBinding& binding : m_KeyBindings)
        {
            if (binding.m_strName.empty() || binding.m_strDescription.empty())
                continue;
            list.Add(binding.m_strName, static_cast<float>(x1), static_cast<float>(row), colour, m_fOverlayTextScale,
                     delay, duration);
            list.Add(binding.m_strDescription, static_cast<float>(x2), static_cast<float>(row), colour,
                     m_fOverlayTextScale, delay, duration);
            // Each row starts 0.1 s after the one above and lasts 0.25 s less. With four rows the
            // last has a delay of 0.3 and a duration of 6.25, and the values kept afterwards are
            // 0.4 and 6.
            delay += 0.1f;
            row += step;
            duration -= 0.25f;
        }
        help.fDelay = delay;
        help.fDuration = duration;
        help.pClock->SetTime(0.0f);
        return;
    }
    // Presses during the fade-in or the fade-out change nothing.
    if (t > list.m_fFadeInTime + help.fDelay && t < help.fDuration + help.fDelay - list.m_fFadeOutTime)
    {
        // The shift is the time left before the fade-out. With a kept delay of 0.4, a duration of
        // 6 and, say, fades of 0.5 s each, a press at t = 2 gives 6 - (2 - 0.9) - 0.5 = 4.4.
        const float shift = help.fDuration - (t - (list.m_fFadeInTime + help.fDelay)) - list.m_fFadeOutTime;
        for (TimedMessageList::TimedMessage& message : list.m_Messages)
            message.m_fStartTime -= shift;
        // The clock moves by the same amount as the messages. It then lies past the range tested
        // above, so another press has no effect until 7 s are reached and the rows are built
        // again.
        help.pClock->SetTime(t + shift);
    }
}

// The editor's own look is read from the tuning values on each call, so changing them in the
// editor shows in the next frame. The text goes through m_OverlayText, which Render draws later in
// the same frame.
void CScreensaverApp::DrawTuningEditor()
{
    m_pd3dDevice->SetPixelShader(nullptr);
    auto colour = [this](const char* name) {
        const std::string prefix = std::string("Tuning.Colors.") + name;
        return TuningControl::Colour{*m_Tuning.GetVariable(prefix + ".r", 0.0f),
                                     *m_Tuning.GetVariable(prefix + ".g", 0.0f),
                                     *m_Tuning.GetVariable(prefix + ".b", 0.0f), 1.0f};
    };
    TuningControl::CDrawSettings settings;
    settings.m_ActiveAddColour = colour("ActiveAdd");
    settings.m_BranchesColour = colour("Branches");
    settings.m_LeavesColour = colour("Leaves");
    settings.m_ValuesColour = colour("Values");
    settings.m_DetailsColour = colour("Details");
    settings.m_BackgroundColour = colour("BackgroundColor");
    settings.m_FilterColour = colour("Filter");
    settings.m_PathColour = colour("Path");
    settings.m_bBackgroundEnabled = *m_Tuning.GetVariable("Tuning.EnableBackground", 0.0f) > 0.5f;
    settings.m_BackgroundDisplacement[0] = *m_Tuning.GetVariable("Tuning.BackgroundDispl.x", 0.0f);
    settings.m_BackgroundDisplacement[1] = *m_Tuning.GetVariable("Tuning.BackgroundDispl.y", 0.0f);
    settings.m_nTabShift = static_cast<int>(*m_Tuning.GetVariable("Tuning.TabShift", 0.0f));
    settings.m_fFontScale = *m_Tuning.GetVariable("Tuning.FontScale", 1.0f) * m_fOverlayTextScale;
    settings.m_Position[0] = *m_Tuning.GetVariable("Tuning.Pos.x", 0.0f);
    settings.m_Position[1] = *m_Tuning.GetVariable("Tuning.Pos.y", 0.0f);
    settings.m_nVisibleLineSpan = static_cast<int>(*m_Tuning.GetVariable("Tuning.ShowedParametersDispl", 0.0f));
    CTuningEditorText text(m_OverlayText);
    m_Tuning.Draw(text, settings);
}

// Draws one frame from back to front: clear, scene, tuning editor, frame rate, timed messages. It
// also keeps the frame statistics, logs the memory use once, and stops the wallpaper when the
// desktop picture has changed. If BeginScene fails, the drawing and statistics are skipped but the
// rest still runs.
HRESULT CScreensaverApp::Render()
{
    static FrameVariables s_Variables;
    if (!m_bRenderedOnce)
        m_fFirstFrameTime = static_cast<float>(m_AppClock.GetTime());

    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    if (SUCCEEDED(m_pd3dDevice->BeginScene()))
    {
        cache.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        DWORD clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
        // Direct3D rejects a stencil clear when the depth buffer has no stencil bits, so the flag
        // is added only when there are some.
        if (m_dwMinStencilBits)
            clearFlags |= D3DCLEAR_STENCIL;
        const bool letterbox = m_bWidescreen || m_bForcedLetterbox;
        // The bars must stay black while the scene area takes the clear colour, which needs two
        // clears with different viewports. With a clear colour of 0 the scene is black as well, so
        // a single clear does.
        if (letterbox && m_ClearColor != 0)
        {
            m_pd3dDevice->Clear(0, nullptr, clearFlags, 0xFF000000, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_SceneViewport);
            m_pd3dDevice->Clear(0, nullptr, clearFlags, m_ClearColor, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_FullViewport);
        }
        else
            m_pd3dDevice->Clear(0, nullptr, clearFlags, m_ClearColor, 1.0f, 0);
        cache.SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                         D3DCOLORWRITEENABLE_BLUE);
        // From here on OnKeyDown and OnMouseMove may end the screen saver.
        m_bFirstFrameDrawn = true;

        if (letterbox)
            m_pd3dDevice->SetViewport(&m_SceneViewport);
        RenderScene();
        if (m_bWidescreen)
            m_pd3dDevice->SetViewport(&m_FullViewport);
        if (m_bSoundOn)
            UpdateSounds();

        if (!s_Variables.bRead)
        {
            s_Variables.bRead = true;
            s_Variables.pEnableDraw = m_Tuning.GetVariable("Tuning.EnableDraw", 0.0f);
            s_Variables.pEnableControl = m_Tuning.GetVariable("EnableControl", 0.0f);
            s_Variables.logoColour = LogoColour(m_Tuning);
            s_Variables.fShadowX = *m_Tuning.GetVariable("NamesTextShadowShiftX", 1.0f);
            s_Variables.fShadowY = *m_Tuning.GetVariable("NamesTextShadowShiftY", 1.0f);
        }
        if (*s_Variables.pEnableDraw > 0.5f && *s_Variables.pEnableControl > 0.5f)
            DrawTuningEditor();

        // The shadow offsets are in layout units, so they are scaled like the positions.
        const float dx = s_Variables.fShadowX * m_fScreenScaleX;
        const float dy = s_Variables.fShadowY * m_fScreenScaleY;
        if (m_bShowFPS)
        {
            char text[64];
            std::snprintf(text, sizeof(text), "FPS: %4.1f", static_cast<double>(m_fFPS));
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            const float shadowPosition[2] = {8.0f * m_fScreenScaleX, 8.0f * m_fScreenScaleY};
            // The black copy is added first so that the coloured text lies on top. With scales and
            // offsets of 1, black stands at 8, 8 and the coloured text at 7, 7, up and to the
            // left.
            m_OverlayText.AddText(text, shadowPosition, black, m_fOverlayTextScale);
            float colour[4];
            ArgbToFloats(s_Variables.logoColour, colour);
            const float position[2] = {8.0f * m_fScreenScaleX - dx, 8.0f * m_fScreenScaleY - dy};
            m_OverlayText.AddText(text, position, colour, m_fOverlayTextScale);
        }
        TimedMessageList& messages = TimedMessageList::Instance();
        // The message list is a shared object, so the scaled offsets are handed to it before it
        // adds its texts.
        messages.m_fShadowX = dx;
        messages.m_fShadowY = dy;
        messages.Draw(m_OverlayText);
        m_OverlayText.Draw();
        // Without this the texts of each frame would pile up on those of the frames before.
        m_OverlayText.Clear();
        m_pd3dDevice->EndScene();

        ++m_nFrames;
        // Rates of 1 or less are left out, as they would spoil the minimum. The first accepted
        // rate starts both extremes; later ones only widen them.
        if (m_fFPS > 1.0f)
        {
            if (!m_bFrameRateSeen)
            {
                m_bFrameRateSeen = true;
                m_fMinFPS = m_fMaxFPS = m_fFPS;
            }
            else
            {
                m_fMinFPS = std::min(m_fMinFPS, m_fFPS);
                m_fMaxFPS = std::max(m_fMaxFPS, m_fFPS);
            }
        }
    }

    // Logged after the first frame rather than after loading, so memory taken while that frame was
    // drawn is included.
    if (!m_bRenderedOnce)
    {
        const double megabyte = 1048576.0;
        LogPrintf(g_Log, "Total video memory used: %.1f\n", cache.GetUsedMemory() / megabyte);
        LogPrintf(g_Log, " vertex buffers: %.1f\n", cache.GetVertexBufferMemory() / megabyte);
        LogPrintf(g_Log, " index buffers: %.1f\n", cache.GetIndexBufferMemory() / megabyte);
        LogPrintf(g_Log, " created textures: %.1f\n", cache.GetCreatedTextureMemory() / megabyte);
        LogPrintf(g_Log, " loaded textures: %.1f\n", cache.GetLoadedTextureMemory() / megabyte);
    }
    m_bRenderedOnce = true;

    // The user picked another desktop picture: the wallpaper gives the desktop back.
    if (m_bWallpaperMode && m_bActive && IsDesktopWallpaperChanged())
    {
        StopWallpaper();
        ShowTrayBalloon("Wallpaper has been stopped.", 3.0f);
    }
    return S_OK;
}
