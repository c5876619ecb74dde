/*
 * Checks how texture maps choose a frame, build their texture matrix and report that they have
 * changed. Time comes from one global timer that moves only through SetClock, so the order of
 * clock steps and map calls is part of each case. The maps only point at textures owned by a
 * Frames object, which must outlive them. The camera and projector pointers of the environment and
 * projection maps are static, so the tests set them just before use and return them to null before
 * the local cameras go away.
 */
#include <Engine/Graphics/TexMap.h>

#include "GraphicsTestDevice.h"
#include "MemoryTexture.h"
#include "TestMaths.h"

#include <Engine/Utils/Timer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The global clock steps only when told: map clocks read exact times.
const int s_DebugClock = (g_nDebugTimerMode = 1, 0);

// Takes an absolute time, not a step, and the value stays in place for the next test, so a test
// that measures time sets its own start.
void SetClock(float seconds)
{
    GetGlobalTimer()->SetTime(seconds);
}

// A kind without loading of its own, for the behaviour every map shares.
class PlainMap : public Map
{
public:
    // Never needed to produce anything, because the tests hand over ready textures through
    // AddTexture.
    IDirect3DBaseTexture9* CreateTexture(IDirect3DDevice9*, const TextureBytes*, const TextureLoadRequest*) override
    {
        return nullptr;
    }
    int GetType() const override { return 0; }
};

// Frames the map only points at.
class Frames
{
public:
    explicit Frames(int count)
    {
        // The tests compare pointers and do not look at pixels, so the smallest texture will do.
        for (int i = 0; i < count; ++i)
            m_Textures.emplace_back(new CMemoryTexture(1, 1, 1, D3DFMT_A8R8G8B8));
    }
    void AddTo(Map& map) const
    {
        for (const auto& texture : m_Textures)
            map.AddTexture(texture.get());
    }
    // Does not check the index, which must be below the count given to the constructor.
    IDirect3DBaseTexture9* operator[](int i) const { return m_Textures[i].get(); }

private:
    std::vector<std::unique_ptr<CMemoryTexture>> m_Textures;
};

class TestCamera : public IMapCamera
{
public:
    // Counted so that a test can see that a map refreshes the view before reading it.
    void UpdateView() override { ++m_nUpdates; }
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }

    // D3DXMATRIX has no initial values, so a test must fill this in before a map reads it.
    D3DXMATRIX m_View;
    int m_nUpdates = 0;
};

// (u, v, 1) or (x, y, z, 1) as a row through the matrix.
D3DXVECTOR4 Transform(const D3DXMATRIX& m, float x, float y, float z, float w)
{
    // Row 4 is weighted by w and row 3 by z. A call with (u, v, 1, 0) therefore takes its
    // translation from row 3, as two-component texture coordinates do.
    return D3DXVECTOR4(x * m._11 + y * m._21 + z * m._31 + w * m._41, x * m._12 + y * m._22 + z * m._32 + w * m._42,
                       x * m._13 + y * m._23 + z * m._33 + w * m._43, x * m._14 + y * m._24 + z * m._34 + w * m._44);
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}
}

TEST(TexMap, KindsHaveTheirTypeNumbersAndDefaults)
{
    DiffuseMap diffuse;
    DiffuseAlphaMap diffuseAlpha;
    ProjectionMap projection;
    AlphaMap alpha;
    LightMap light;
    EnvironmentMap environment;
    EXPECT_EQ(0, diffuse.GetType());
    EXPECT_EQ(7, diffuseAlpha.GetType());
    EXPECT_EQ(9, projection.GetType());
    EXPECT_EQ(5, alpha.GetType());
    EXPECT_EQ(6, light.GetType());
    EXPECT_EQ(4, environment.GetType());
    // The alpha map reports a stored number, 5 at first, so changing the field changes the type.
    alpha.m_nKind = 3;
    EXPECT_EQ(3, alpha.GetType()) << "the stored kind number";

    EXPECT_EQ(255, diffuse.GetOpacity());
    diffuseAlpha.SetOpacity(40);
    EXPECT_EQ(40, diffuseAlpha.GetOpacity());
    EXPECT_EQ(1024.0f, projection.m_fWidth);
    EXPECT_EQ(768.0f, projection.m_fHeight);
    projection.SetExtent(200.0f, 100.0f);
    EXPECT_EQ(200.0f, projection.m_fWidth);

    EXPECT_EQ("", diffuse.GetName());
    EXPECT_EQ(D3DTADDRESS_WRAP, diffuse.GetAddressU());
    EXPECT_EQ(D3DTADDRESS_WRAP, diffuse.GetAddressV());
    // -1 means that no frame is fixed.
    EXPECT_EQ(-1, diffuse.m_nFixedFrame);
    ExpectMatrixNear(Identity(), *diffuse.GetTransformMatrix(), 1e-5f, "new map");
    // The setter returns the previous filter. It is static, so the second call also puts the
    // default back for other tests.
    EXPECT_EQ(D3DX_FILTER_TRIANGLE, Map::SetTextureFilter(D3DX_FILTER_POINT));
    EXPECT_EQ(D3DX_FILTER_POINT, Map::SetTextureFilter(D3DX_FILTER_TRIANGLE));
}

TEST(TexMap, FramesFollowRateTimeAndOffset)
{
    const Frames frames(3);
    PlainMap map;
    frames.AddTo(map);
    // Set before the rate, because the frame clock starts when the rate is given.
    SetClock(0.0f);
    EXPECT_EQ(0, map.GetFrameIndex()) << "still until a rate is set";
    map.SetFrameRate(10.0f);
    const struct
    {
        float time;
        int frame;
    } steps[] = {{0.05f, 0}, {0.15f, 1}, {0.25f, 2}, {0.35f, 0}};
    // The frame is time * rate without its fraction, modulo the count: 0.35 * 10 = 3.5 gives 3,
    // and 3 % 3 is 0. The times lie midway between frame changes, so float rounding cannot tip a
    // result.
    for (const auto& step : steps)
    {
        SetClock(step.time);
        EXPECT_EQ(step.frame, map.GetFrameIndex()) << step.time;
        EXPECT_EQ(frames[step.frame], map.GetTexture()) << step.time;
    }

    // Changing the rate after 1.25 s keeps frame 12 and goes on from there at 5 a second.
    const Frames five(5);
    PlainMap fire;
    five.AddTo(fire);
    SetClock(10.0f);
    fire.SetFrameRate(10.0f);
    SetClock(11.25f);
    // Stores the frames run so far, 1.25 * 10 = 12.5, as an offset. Without it the new rate would
    // apply to the whole time and the picture would jump to another frame.
    fire.ChangeFrameRate(5.0f);
    EXPECT_EQ(12.5f, fire.m_fFrameOffset);
    EXPECT_EQ(12 % 5, fire.GetFrameIndex());
    SetClock(11.35f);
    // Another 0.1 s at 5 a second adds half a frame to the 12.5, giving 13, which is frame 3 of 5.
    EXPECT_EQ(13 % 5, fire.GetFrameIndex());

    // Minus the time: a negative frame number wraps as its two's complement (0xFFFFFFFF % 7 = 3).
    const Frames seven(7);
    PlainMap wrapped;
    seven.AddTo(wrapped);
    wrapped.SetFrameRate(10.0f);
    // -0.15 * 10 = -1.5 is cut towards zero to -1 before the wrap. Rounding down would give -2 and
    // frame 2, and a signed wrap would give frame 6, so 3 tells these apart.
    wrapped.SetFrameTime(0.15f);
    EXPECT_EQ(3, wrapped.GetFrameIndex());
}

TEST(TexMap, FixedFrameIsShownWithoutCheck)
{
    const Frames frames(3);
    PlainMap map;
    frames.AddTo(map);
    map.SetFixedFrame(1);
    EXPECT_EQ(frames[1], map.GetTexture());
    // The number is stored and reported as given; GetTexture is where it meets the frame count.
    // Callers that index frames by GetFrameIndex need a check of their own.
    map.SetFixedFrame(7);
    EXPECT_EQ(7, map.GetFrameIndex());
    EXPECT_EQ(nullptr, map.GetTexture()) << "7 is not below 3";
    map.SetFixedFrame(-1);
    // No rate was set, so releasing the fixed frame leads back to frame 0.
    EXPECT_EQ(frames[0], map.GetTexture());
}

TEST(TexMap, MapWithoutFramesShowsNothingAndKeepsItsMatrix)
{
    PlainMap map;
    UVAnimation animation;
    animation.fScrollU = 1.0f;
    map.SetUVAnimation(animation, 0.0f);
    // A marker that shows whether UpdateTransform touched the matrix. It has to come after
    // SetUVAnimation, which resets the matrix to identity.
    map.m_TextureTransform._11 = 3.0f;
    SetClock(5.0f);
    map.UpdateTransform();
    EXPECT_EQ(3.0f, map.GetTransformMatrix()->_11);
    EXPECT_EQ(0, map.GetFrameIndex());
    EXPECT_EQ(nullptr, map.GetTexture());
    EXPECT_EQ(static_cast<DWORD>(D3DTTFF_DISABLE), map.GetTransformFlags());
    EXPECT_FALSE(map.HasTextures());
}

TEST(TexMap, UVAnimationRotatesScrollsAndScales)
{
    const Frames frames(1);
    PlainMap map;
    frames.AddTo(map);
    EXPECT_EQ(static_cast<DWORD>(D3DTTFF_DISABLE), map.GetTransformFlags()) << "no UV animation yet";

    SetClock(0.0f);
    UVAnimation rotation;
    rotation.fRotationSpeed = 1.0f;
    rotation.fCentreU = rotation.fCentreV = 0.5f;
    map.SetUVAnimation(rotation, 0.0f);
    EXPECT_EQ(static_cast<DWORD>(D3DTTFF_COUNT2), map.GetTransformFlags());
    SetClock(0.5f);
    // Takes the flag raised by the set-up, so that it cannot answer for UpdateTransform below.
    map.TakeChanged();
    map.UpdateTransform();
    EXPECT_TRUE(map.TakeChanged());
    // t radians about the centre: (1, 0.5) goes to the centre plus the turned (0.5, 0).
    const D3DXVECTOR4 turned = Transform(*map.GetTransformMatrix(), 1.0f, 0.5f, 1.0f, 0.0f);
    EXPECT_NEAR(0.5f + 0.5f * std::cos(0.5f), turned.x, 1e-5f);
    EXPECT_NEAR(0.5f + 0.5f * std::sin(0.5f), turned.y, 1e-5f);
    const D3DXVECTOR4 centre = Transform(*map.GetTransformMatrix(), 0.5f, 0.5f, 1.0f, 0.0f);
    EXPECT_NEAR(0.5f, centre.x, 1e-5f);
    EXPECT_NEAR(0.5f, centre.y, 1e-5f);

    // Scrolling, with the base offset and scale; the translation ends up in row 3 too.
    UVAnimation scroll;
    scroll.fScrollU = 0.1f;
    // The second argument is time already run, not a clock reading. The clock stands at 0.5 here,
    // so at 1.5 one second has passed, and with this one that makes 2 s of scrolling.
    map.SetUVAnimation(scroll, 1.0f);
    ExpectMatrixNear(Identity(), *map.GetTransformMatrix(), 1e-5f, "a new animation starts from identity");
    map.SetUVOffset(0.5f, 0.25f);
    map.SetUVScale(2.0f, 1.0f);
    SetClock(1.5f);
    map.UpdateTransform();
    const D3DXMATRIX& m = *map.GetTransformMatrix();
    // 0.1 a second for 2 s, plus the offset of 0.5. The U scale of 2 shows in _11 but does not
    // multiply this translation.
    EXPECT_NEAR(0.5f + 0.2f, m._31, 1e-5f) << "started at 1 s, 2 s of scrolling";
    EXPECT_NEAR(0.25f, m._32, 1e-5f);
    EXPECT_NEAR(m._41, m._31, 1e-6f);
    EXPECT_NEAR(2.0f, m._11, 1e-5f);
    UVAnimation copy;
    map.GetUVAnimation(copy);
    EXPECT_EQ(0.1f, copy.fScrollU);
}

TEST(TexMap, ChangedFlagIsTakenExceptByAnimatedMaps)
{
    const Frames frames(2);
    PlainMap still;
    frames.AddTo(still);
    // Adding frames raised the flag. Taking it clears it, so each change below has to raise it
    // anew.
    EXPECT_TRUE(still.TakeChanged());
    EXPECT_FALSE(still.TakeChanged());
    still.SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR);
    EXPECT_TRUE(still.TakeChanged());
    EXPECT_EQ(D3DTADDRESS_MIRROR, still.GetAddressV());
    still.ResetTexCoordIndex();
    EXPECT_TRUE(still.TakeChanged());
    still.ClearTextures();
    EXPECT_TRUE(still.TakeChanged());
    EXPECT_FALSE(still.HasTextures());

    PlainMap animated;
    frames.AddTo(animated);
    animated.SetFrameRate(4.0f);
    EXPECT_TRUE(animated.TakeChanged());
    EXPECT_TRUE(animated.TakeChanged()) << "animated with frames: always changed";
    PlainMap fixed;
    frames.AddTo(fixed);
    fixed.SetFixedFrame(0);
    // Takes the flag left by the set-up; that the next call is true as well shows a fixed frame
    // keeps reporting a change.
    fixed.TakeChanged();
    EXPECT_TRUE(fixed.TakeChanged());
}

TEST(TexMap, EnvironmentMapBindsItsCubeOrASphereMap)
{
    IDirect3DDevice9* pDevice = GetBoundTestDevice();
    ASSERT_NE(nullptr, pDevice);
    const Frames frames(1);

    EnvironmentMap sphere;
    frames.AddTo(sphere);
    sphere.m_wTexCoordIndex = 2;
    // The map's own coordinate index of 2 does not appear in the result, since the coordinates are
    // generated from the normal.
    EXPECT_EQ(static_cast<DWORD>(D3DTSS_TCI_CAMERASPACENORMAL), sphere.GetTexCoordIndex());
    EXPECT_EQ(static_cast<DWORD>(D3DTTFF_COUNT2), sphere.GetTransformFlags()) << "without a UV animation too";
    EXPECT_EQ(frames[0], sphere.GetTexture());
    sphere.UpdateTransform();
    // Maps normal components from -1..1 to 0..1 with v turned over: a normal with y = 1 gives v =
    // -0.5 + 0.5 = 0, the top edge of the texture.
    const D3DXMATRIX sphereMap(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    ExpectMatrixNear(sphereMap, *sphere.GetTransformMatrix(), 1e-5f, "sphere map");

    IDirect3DCubeTexture9* pCube = nullptr;
    ASSERT_EQ(D3D_OK, pDevice->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr));
    {
        EnvironmentMap cube;
        // The map adds a reference of its own, and the one from CreateCubeTexture stays with the
        // test. The inner scope ends the maps before that last one is released, so the count can
        // reach 0.
        cube.TakeCubeTexture(pCube);
        EXPECT_TRUE(cube.m_bCubeComplete);
        // The cube is held apart from the frame list, so HasTextures stays false although
        // GetTexture returns it.
        EXPECT_FALSE(cube.HasTextures());
        EXPECT_EQ(pCube, cube.GetTexture());
        EXPECT_EQ(static_cast<DWORD>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR), cube.GetTexCoordIndex());
        EXPECT_EQ(static_cast<DWORD>(D3DTTFF_COUNT3), cube.GetTransformFlags());

        // Without a camera the matrix stays; with one: inverse view without its
        // translation, then (x, y, z) to the cube's (x, z, y).
        EnvironmentMap::s_pCamera = nullptr;
        cube.UpdateTransform();
        ExpectMatrixNear(Identity(), *cube.GetTransformMatrix(), 1e-5f, "no camera");
        TestCamera camera;
        // A pure translation, so once it is dropped the inverse view is the identity and only the
        // axis swap remains. Otherwise -4, -5 and -6 would turn up in the matrix.
        D3DXMatrixTranslation(&camera.m_View, 4.0f, 5.0f, 6.0f);
        EnvironmentMap::s_pCamera = &camera;
        cube.UpdateTransform();
        EnvironmentMap::s_pCamera = nullptr;
        const D3DXMATRIX swapYZ(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
        ExpectMatrixNear(swapYZ, *cube.GetTransformMatrix(), 1e-5f, "cube axes");

        // A copy holds a reference of its own.
        EnvironmentMap copy(cube);
        EXPECT_EQ(pCube, copy.m_pCubeTexture);
    }
    EXPECT_EQ(0u, pCube->Release()) << "every reference given back";
}

TEST(TexMap, ProjectionMapProjectsFromTheProjector)
{
    const Frames frames(1);
    ProjectionMap map;
    frames.AddTo(map);
    // A marker again: it survives as long as nothing rebuilds the matrix.
    map.m_TextureTransform._11 = 7.0f;
    ProjectionMap::s_pCamera = nullptr;
    ProjectionMap::s_pProjector = nullptr;
    map.UpdateTransform();
    EXPECT_EQ(7.0f, map.GetTransformMatrix()->_11) << "no projector: the base step's matrix stays";

    TestCamera camera, projector;
    // With an identity camera view, camera space equals world space, so the points below can be
    // given as world positions.
    D3DXMatrixIdentity(&camera.m_View);
    // This view moves the world point (10, 5, 3) to the projector's origin.
    D3DXMatrixTranslation(&projector.m_View, -10.0f, -5.0f, -3.0f);
    ProjectionMap::s_pCamera = &camera;
    ProjectionMap::s_pProjector = &projector;
    map.SetExtent(1024.0f, 768.0f);
    map.m_TextureTransform = Identity();
    map.UpdateTransform();
    ProjectionMap::s_pCamera = nullptr;
    ProjectionMap::s_pProjector = nullptr;
    EXPECT_EQ(1, camera.m_nUpdates);
    EXPECT_EQ(1, projector.m_nUpdates);
    // The projector's origin lands on the texture's centre; its x and y scale by the extent.
    const D3DXVECTOR4 centre = Transform(*map.GetTransformMatrix(), 10.0f, 5.0f, 3.0f, 1.0f);
    EXPECT_NEAR(0.5f, centre.x, 1e-5f);
    EXPECT_NEAR(0.5f, centre.y, 1e-5f);
    // The extent reaches from the centre to the edge, not across the texture: u = 0.5 + 1024 /
    // 2048 = 1. The v axis runs downwards, so v = 0.5 - 768 / 1536 = 0.
    const D3DXVECTOR4 corner = Transform(*map.GetTransformMatrix(), 10.0f + 1024.0f, 5.0f + 768.0f, 3.0f, 1.0f);
    EXPECT_NEAR(1.0f, corner.x, 1e-5f);
    EXPECT_NEAR(0.0f, corner.y, 1e-5f);
}

TEST(TexMap, CopyPointsAtTheSameFramesAndClocks)
{
    const Frames frames(2);
    DiffuseMap map;
    frames.AddTo(map);
    map.SetOpacity(9);
    map.SetFrameRate(2.0f);
    map.SetFixedFrame(1);
    const DiffuseMap copy(map);
    // The lists hold the same pointers, so the copy depends on the same Frames object staying
    // alive.
    EXPECT_EQ(map.GetFrames(), copy.GetFrames());
    EXPECT_EQ(2.0f, copy.m_fFrameRate);
    EXPECT_EQ(1, copy.m_nFixedFrame);
    EXPECT_EQ(9, copy.GetOpacity());
}
