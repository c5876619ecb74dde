// The desktop behind the wallpaper's desktop output, on the Wine prefix's own desktop: the
// user's picture, style and colour saved, switched to "Background.bmp" and the key, and put
// back only where they still show the switch; the saved desktop a killed run leaves behind.
#include <Engine/D3DApplication/DesktopBackgroundState.h>

#include <Engine/D3DApplication/DesktopRenderer.h>
#include <Engine/D3DApplication/OverlayRenderer.h>

#include "TestDesktopState.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// COLORREF keeps red in the low byte, so this is red 0x60, green 0x40, blue 0x20. It has to differ
// from KEY, or a switched desktop colour would look the same as an untouched one.
const COLORREF USER_COLOR = 0x00204060;
// Red and blue are both 0x10 and green is 0, so the value reads the same in RGB and BGR order.
const COLORREF KEY = 0x100010;

// Records what the background state asks of its renderer.
class CRecordingRenderer : public DesktopRenderer
{
public:
    // The pixels are never read, so a frame of any size will do.
    HRESULT Render(const DWORD* pixels) override
    {
        ++m_nFrames;
        return S_OK;
    }
    HRESULT Show(COLORREF key) override
    {
        // Recorded before the scripted result is returned, so a call that is made to fail still
        // leaves its key here.
        m_Shown.push_back(key);
        return m_hrShow;
    }
    int m_nFrames = 0;
    std::vector<COLORREF> m_Shown;
    HRESULT m_hrShow = S_OK;
};

// Gives each test a known user desktop and a state object wired to the recording renderer. The
// flags and the renderer pointer are set directly, because creating a real overlay renderer fails
// here, as the last test of this fixture shows.
class DesktopBackgroundStateTest : public testing::Test
{
protected:
    // Can be called again within one test: each step overwrites what the previous round left,
    // which the restore table relies on.
    void SetUp() override
    {
        m_strUserPicture = CTestDesktopState::BesideProgram("UserPicture.bmp");
        // The copy has the same pixels as the background, so the tests tell the two pictures apart
        // by path alone. FALSE lets the copy replace a file left by an earlier round.
        CopyFileA(CTestDesktopState::BesideProgram("Background.bmp").c_str(), m_strUserPicture.c_str(), FALSE);
        // The user's desktop: a picture of their own, tiled, and a colour.
        m_Desktop.m_Style.SetText("0");
        CTestDesktopState::SetPicture(m_strUserPicture);
        CTestDesktopState::SetColor(USER_COLOR);
        m_pState.reset(new DesktopBackgroundState());
        m_pState->m_pActiveRenderer = &m_Renderer;
        m_pState->m_bEnabled = true;
        // Without this flag ShowOverlayWithKey would show the overlay but leave the desktop colour
        // alone.
        m_pState->m_bColorSwitchArmed = true;
    }
    void TearDown() override
    {
        // The state may already be gone, since a test can destroy it or call TearDown itself. The
        // renderer belongs to the fixture, so it is detached before the state is destroyed.
        if (m_pState)
            m_pState->m_pActiveRenderer = nullptr;
        m_pState.reset();
    }

    // The whole switch as the wallpaper makes it.
    void Switch()
    {
        // Save has to come first: the next call overwrites style and picture, and the last one the
        // colour. A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(S_OK, m_pState->Save());
        ASSERT_EQ(S_OK, m_pState->ApplyBackgroundImage());
        ASSERT_EQ(S_OK, m_pState->ShowOverlayWithKey());
    }

    // Declared first and therefore destroyed last, after the state and the renderer.
    CTestDesktopState m_Desktop;
    std::string m_strUserPicture;
    CRecordingRenderer m_Renderer;
    std::unique_ptr<DesktopBackgroundState> m_pState;
};
}

TEST_F(DesktopBackgroundStateTest, SwitchShowsTheKeyedBackground)
{
    // The path is known from construction, before anything is saved or applied.
    EXPECT_EQ(CTestDesktopState::BesideProgram("Background.bmp"), m_pState->m_strBackgroundPicture);
    Switch();
    EXPECT_TRUE(m_pState->m_bSaved);
    EXPECT_EQ(USER_COLOR, m_pState->m_SavedBackgroundColor);
    EXPECT_EQ("0", m_pState->m_strSavedWallpaperStyle);
    EXPECT_EQ(m_strUserPicture, m_pState->m_strSavedWallpaper);

    // "2" is the stretched style, written over the user's "0".
    EXPECT_EQ("2", m_Desktop.m_Style.GetText());
    EXPECT_EQ(m_pState->m_strBackgroundPicture, CTestDesktopState::Picture());
    EXPECT_EQ(KEY, GetSysColor(COLOR_BACKGROUND));
    // Comparing the whole vector also proves that the overlay was shown exactly once.
    EXPECT_EQ(std::vector<COLORREF>{KEY}, m_Renderer.m_Shown);
    EXPECT_EQ(KEY, m_pState->m_KeyColor);
    EXPECT_FALSE(m_pState->IsBackgroundPictureChanged());
    EXPECT_FALSE(m_pState->IsBackgroundColorChanged());
    EXPECT_TRUE(CTestDesktopState::HasSavedDesktop()) << "kept until put back";
}

TEST_F(DesktopBackgroundStateTest, ShowNeedsAnEnabledRendererAndArmsTheColour)
{
    // A disabled state and a missing renderer are tried separately. Each has to fail before the
    // renderer is asked, so no key may have been recorded.
    m_pState->m_bEnabled = false;
    EXPECT_EQ(E_FAIL, m_pState->ShowOverlayWithKey());
    m_pState->m_bEnabled = true;
    m_pState->m_pActiveRenderer = nullptr;
    EXPECT_EQ(E_FAIL, m_pState->ShowOverlayWithKey());
    EXPECT_TRUE(m_Renderer.m_Shown.empty());

    m_pState->m_pActiveRenderer = &m_Renderer;
    m_Renderer.m_hrShow = DDERR_NOOVERLAYHW;
    // The renderer's own error code comes back unchanged instead of a general E_FAIL.
    EXPECT_EQ(DDERR_NOOVERLAYHW, m_pState->ShowOverlayWithKey());
    EXPECT_EQ(USER_COLOR, GetSysColor(COLOR_BACKGROUND)) << "the colour waits for a shown overlay";

    m_Renderer.m_hrShow = S_OK;
    m_pState->m_bColorSwitchArmed = false;
    EXPECT_EQ(S_OK, m_pState->ShowOverlayWithKey());
    EXPECT_EQ(USER_COLOR, GetSysColor(COLOR_BACKGROUND)) << "not armed";

    const DWORD frame[1] = {};
    EXPECT_EQ(S_OK, m_pState->RenderFrame(frame));
    EXPECT_EQ(1, m_Renderer.m_nFrames);
    m_pState->m_bEnabled = false;
    EXPECT_EQ(E_FAIL, m_pState->RenderFrame(frame));
}

// Style, picture and colour are judged separately. With "another style", the "6" is not the
// switch's "2" and stays, while the picture and the colour still go back to the user's.
TEST_F(DesktopBackgroundStateTest, RestorePutsBackWhatStillShowsTheSwitch)
{
    const std::string otherPicture = CTestDesktopState::BesideProgram("OtherPicture.bmp");
    CopyFileA(m_strUserPicture.c_str(), otherPicture.c_str(), FALSE);
    struct Case
    {
        const char* name;
        const char* userStyle;        // the style the user set meanwhile ("" none before), or null
        bool bUserPicture;            // the user picked another picture meanwhile
        COLORREF userColor;           // the colour the user set meanwhile, or 0
        const char* style;            // afterwards
        bool bOtherPicture;
        COLORREF color;
    };
    const Case cases[] = {
        {"untouched", nullptr, false, 0, "0", false, USER_COLOR},
        {"no style of the user's", "", false, 0, "<missing>", false, USER_COLOR},
        {"another picture", nullptr, true, 0, "0", true, USER_COLOR},
        {"another style", "6", false, 0, "6", false, USER_COLOR},
        {"another colour", nullptr, false, 0x00010203, "0", false, 0x00010203},
    };
    for (const Case& c : cases)
    {
        // Each row needs a fresh desktop, so the fixture's set-up and tear-down are run by hand
        // around it, in addition to the framework's own calls.
        SetUp();
        // A style of "" stands for a desktop that has no style value at all (a new profile).
        if (c.userStyle && !*c.userStyle)
            m_Desktop.m_Style.Delete();
        // A missing style has to be in place before this, so that Save records its absence. The
        // edits below come after it, as changes made while the switch is showing.
        Switch();
        if (c.userStyle && *c.userStyle)
            m_Desktop.m_Style.SetText(c.userStyle);
        if (c.bUserPicture)
            CTestDesktopState::SetPicture(otherPicture);
        // 0 means no change, so black cannot be used as a user colour in the table.
        if (c.userColor)
            CTestDesktopState::SetColor(c.userColor);
        EXPECT_EQ(S_OK, m_pState->Restore()) << c.name;
        // In the row without a style, Restore has to delete the "2" again; writing back an empty
        // string would not give "<missing>".
        EXPECT_EQ(c.style, m_Desktop.m_Style.GetText()) << c.name;
        EXPECT_EQ(c.bOtherPicture ? otherPicture : m_strUserPicture, CTestDesktopState::Picture()) << c.name;
        EXPECT_EQ(c.color, GetSysColor(COLOR_BACKGROUND)) << c.name;
        // The record goes even when some of the user's later changes were kept.
        EXPECT_FALSE(CTestDesktopState::HasSavedDesktop()) << c.name;
        TearDown();
    }
}

TEST_F(DesktopBackgroundStateTest, RestoreWithoutSaveChangesNothing)
{
    ASSERT_EQ(S_OK, m_pState->ApplyBackgroundImage());
    // With no saved values there is nothing to return to, so the switched style and picture stay
    // as they are.
    EXPECT_EQ(E_FAIL, m_pState->Restore());
    EXPECT_EQ("2", m_Desktop.m_Style.GetText());
    EXPECT_EQ(m_pState->m_strBackgroundPicture, CTestDesktopState::Picture());
}

// The comparison covers the whole string: "2 " with a trailing space already counts as a change,
// and so do an empty and a missing value.
TEST_F(DesktopBackgroundStateTest, StyleCountsAsKeptOnlyWhenExactlyStretched)
{
    const struct
    {
        const char* style;
        bool bChanged;
    } cases[] = {{"2", false}, {"2 ", true}, {"0", true}, {"", true}, {nullptr, true}};
    for (const auto& c : cases)
    {
        if (c.style)
            m_Desktop.m_Style.SetText(c.style);
        else
            m_Desktop.m_Style.Delete();
        EXPECT_EQ(c.bChanged, m_pState->IsWallpaperStyleChanged()) << (c.style ? c.style : "<missing>");
    }
}

TEST_F(DesktopBackgroundStateTest, DesktopLeftByAKilledRunComesBack)
{
    Switch();
    // The run ends without putting the desktop back.
    m_pState->m_pActiveRenderer = nullptr;
    // Destroying the state does not restore the desktop, as the key colour checked next shows.
    // That is why the saved record has to outlive the object.
    m_pState.reset();
    ASSERT_EQ(KEY, GetSysColor(COLOR_BACKGROUND));

    const CLogWatch log;
    // A static call: it works from the saved record and needs no live state object.
    EXPECT_TRUE(DesktopBackgroundState::RestoreLeftDesktop());
    EXPECT_TRUE(log.Has("Restoring the desktop left by an earlier run\n"));
    EXPECT_EQ("0", m_Desktop.m_Style.GetText());
    EXPECT_EQ(m_strUserPicture, CTestDesktopState::Picture());
    EXPECT_EQ(USER_COLOR, GetSysColor(COLOR_BACKGROUND));
    EXPECT_FALSE(CTestDesktopState::HasSavedDesktop());
    EXPECT_FALSE(DesktopBackgroundState::RestoreLeftDesktop()) << "nothing left";

    // A record whose desktop the user has changed since leaves the user's desktop alone.
    DesktopBackgroundState second;
    // Saves without switching, so the record holds "0" and USER_COLOR. The edits below match
    // neither the switch's "2" nor KEY, and are therefore taken as the user's own.
    second.Save();
    CTestDesktopState::SetColor(0x00111111);
    m_Desktop.m_Style.SetText("10");
    // True says that a record was found and dealt with, even though style and colour were left
    // alone.
    EXPECT_TRUE(DesktopBackgroundState::RestoreLeftDesktop());
    EXPECT_EQ("10", m_Desktop.m_Style.GetText());
    EXPECT_EQ(0x00111111u, GetSysColor(COLOR_BACKGROUND));
    EXPECT_FALSE(CTestDesktopState::HasSavedDesktop());
}

TEST_F(DesktopBackgroundStateTest, OverlayRendererThatWineCannotMakeIsDropped)
{
    // Undoes what SetUp wired, so the checks below see what CreateOverlayRenderer itself leaves
    // behind.
    m_pState->m_pActiveRenderer = nullptr;
    m_pState->m_bEnabled = false;
    m_pState->m_bColorSwitchArmed = false;
    EXPECT_EQ(E_FAIL, m_pState->CreateOverlayRenderer(320, 240));
    EXPECT_EQ(nullptr, m_pState->m_pOverlayRenderer);
    EXPECT_EQ(nullptr, m_pState->m_pActiveRenderer);
    EXPECT_FALSE(m_pState->IsEnabled());
    EXPECT_TRUE(m_pState->m_bColorSwitchArmed) << "armed whether or not it worked";
    m_pState->ReleaseRenderers();
}

TEST(BackgroundPictureTest, EveryPixelIsTheKeyColour)
{
    const std::string path = CTestDesktopState::BesideProgram("Background.bmp");
    // LR_CREATEDIBSECTION keeps the file's own colour depth. A plain load would convert to the
    // display's format, and the 24-bit check would then say nothing about the file.
    const HBITMAP hBitmap =
        static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(nullptr, hBitmap) << path;
    BITMAP info = {};
    GetObjectA(hBitmap, sizeof(info), &info);
    EXPECT_EQ(24, info.bmBitsPixel);
    const HDC hDC = CreateCompatibleDC(nullptr);
    const HGDIOBJ hOld = SelectObject(hDC, hBitmap);
    int others = 0;
    // Mismatches are counted and reported once, as a wrong picture would otherwise give a failure
    // for each pixel. A failed GetPixel returns CLR_INVALID, which also counts as a mismatch.
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x)
            others += GetPixel(hDC, x, y) != KEY;
    EXPECT_EQ(0, others) << info.bmWidth << " x " << info.bmHeight;
    // An empty bitmap would skip the loops and pass with 0 mismatches.
    EXPECT_GT(info.bmWidth * info.bmHeight, 0);
    // The bitmap has to leave the device context first, since DeleteObject fails on one that is
    // still selected.
    SelectObject(hDC, hOld);
    DeleteDC(hDC);
    DeleteObject(hBitmap);
}
