/*
 * Checks the projected shadow pass on a small scene built in memory: the device state calls of
 * both set-ups, the validation that turns the effect on, the texture matrix and the pixels drawn.
 * The fixture holds the scene, an eye camera and a narrower projector camera, and the tests hand
 * m_Shadows the objects, cameras or texture they need. Expected device calls are tables of
 * StateCall records, turned into text by Format and compared in order with what the recording
 * device wrote. Drawing needs both cameras and a successful ValidateDevice before Render.
 */
#include <Engine/Environment/ProjectionShadows.h>

#include <Engine/Graphics/Material.h>
#include <Engine/Graphics/MaterialEffect.h>
#include <Engine/Scene/Camera.h>

#include "TestBitmap.h"
#include "TestLog.h"
#include "TestPicture.h"
#include "TestScene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace TestScene;

namespace
{
// Inverts a look-at view and negates the third row, so that this axis points from the target back
// to the eye; the position in row four is left alone. For eye (0, -1, 100) and target (0, 0, 0)
// the third row is about (0, -0.01, 1). The line of sight must not be parallel to up, or the
// look-at axes vanish; the one unit in y keeps the callers clear of that.
D3DXMATRIX LookingWorld(const D3DXVECTOR3& eye, const D3DXVECTOR3& at)
{
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXMATRIX view, world;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixInverse(&world, nullptr, &view);
    world._31 = -world._31, world._32 = -world._32, world._33 = -world._33;
    return world;
}

Pack GroundPack()
{
    Pack pack;
    pack.AddTextureImage("Light.bmp", SolidBmp(2, 0x808080));
    MaterialDesc lit = PlainMaterial("Lit", {0.8f, 0.8f, 0.8f, 1}, {0.5f, 0.5f, 0.5f, 1});
    lit.maps.push_back(TextureMapDesc("Light", "Light.bmp", 2, 2, 0));
    pack.AddMaterial(lit);
    // The same light map under a second material name, so that the crate's map can be seen to stay
    // when validation takes away the ground's.
    lit.name = "LitCrate";
    pack.AddMaterial(lit);
    pack.AddMaterial(PlainMaterial("Plain", {0.8f, 0.8f, 0.8f, 1}, {0.5f, 0.5f, 0.5f, 1}));
    // The ground's top at z 0; a crate with two meshes.
    pack.AddGeomObject(Box("Ground", "", 0, 0, -1, 400, 400, 2, {"Lit"}), nullptr);
    // The crate's two meshes and the ground's one make the three ValidateDevice calls counted
    // later.
    pack.AddGeomObject(Box("Crate", "", 0, 0, 5, 10, 10, 10, {"Plain", "LitCrate"}, 2), nullptr);
    return pack;
}

// A texture of one colour, for the shadow.
IDirect3DTexture9* SolidTexture(IDirect3DDevice9* pDevice, D3DCOLOR colour)
{
    // The caller owns the returned reference and must release it. A failed creation is recorded
    // but doesn't stop the function, so the result can be null.
    IDirect3DTexture9* pTexture = nullptr;
    EXPECT_EQ(D3D_OK, pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr));
    D3DLOCKED_RECT locked;
    if (pTexture && SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        // Pitch is in bytes and may exceed the 16 bytes of four pixels, so the row offset comes
        // from Pitch / 4 and not from the width.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x] = colour;
        pTexture->UnlockRect(0);
    }
    return pTexture;
}

class ProjectionShadowsTest : public ::testing::Test
{
protected:
    ProjectionShadowsTest() : m_Loaded(GroundPack()), m_Shadows(&m_Loaded.GetScene()), m_Eye("Eye"), m_Projector("Sun")
    {
        m_Eye.SetWorldMatrix(LookingWorld(D3DXVECTOR3(0, -1, 100), D3DXVECTOR3(0, 0, 0)));
        m_Eye.SetAspectRatio(1);
        m_Eye.UpdateView();
        // The projector sees only the middle of what the eye sees.
        m_Projector.SetWorldMatrix(LookingWorld(D3DXVECTOR3(0, -1, 100), D3DXVECTOR3(0, 0, 0)));
        // Both cameras share place and direction, so the narrower angle centres the projector's
        // image in the eye's view: the centre pixel falls inside it and the corner outside.
        m_Projector.SetFOV(0.8f);
        m_Projector.SetAspectRatio(1);
        m_Projector.UpdateView();
    }

    // Declared before m_Shadows, which is constructed with a pointer to this scene and must be
    // destroyed first.
    CLoadedScene m_Loaded;
    ProjectionShadows m_Shadows;
    Camera m_Eye;
    Camera m_Projector;
};

// One state call as the recording device writes it.
struct StateCall
{
    enum Kind
    {
        STAGE,
        SAMPLER,
        RENDER,
        TEXTURE,
        TRANSFORM
    } kind;
    // The texture stage or sampler index; Format doesn't print it for RENDER and TRANSFORM.
    DWORD stage;
    int type;
    // Printed for the first three kinds only, so TEXTURE and TRANSFORM records leave it 0.
    DWORD value;
};

// Must give the recording device's text character for character: D3DTSS_COLOROP with
// D3DTOP_SELECTARG1 on stage 0 becomes "SetTextureStageState(0, 1, 0x2)". The texture pointer is
// passed in because the tables are written without it. A transform is matched by its state alone,
// not by its matrix.
std::string Format(const StateCall& call, IDirect3DBaseTexture9* pTexture)
{
    switch (call.kind)
    {
    case StateCall::STAGE:
        return FormatCall("SetTextureStageState(%lu, %d, 0x%lx)", call.stage, call.type, call.value);
    case StateCall::SAMPLER:
        return FormatCall("SetSamplerState(%lu, %d, 0x%lx)", call.stage, call.type, call.value);
    case StateCall::RENDER:
        return FormatCall("SetRenderState(%d, 0x%lx)", call.type, call.value);
    case StateCall::TEXTURE:
        return FormatCall("SetTexture(%lu, %p)", call.stage, static_cast<void*>(pTexture));
    case StateCall::TRANSFORM:
        return FormatCall("SetTransform(%d)", call.type);
    }
    return "";
}

// Every cached state of the list first set to another value, so that each call reaches the device.
void Prime(const std::vector<StateCall>& calls)
{
    CDeviceStateManager& states = CDeviceStateManager::Instance();
    for (const StateCall& call : calls)
    {
        // Adding 1 to an unsigned value gives a different one even when it wraps. It needn't be a
        // meaningful setting, as nothing is drawn with it. TEXTURE and TRANSFORM records are not
        // primed.
        const DWORD other = call.value + 1;
        if (call.kind == StateCall::STAGE)
            states.SetTextureStageState(call.stage, D3DTEXTURESTAGESTATETYPE(call.type), other);
        else if (call.kind == StateCall::SAMPLER)
            states.SetSamplerState(call.stage, D3DSAMPLERSTATETYPE(call.type), other);
        else if (call.kind == StateCall::RENDER)
            states.SetRenderState(D3DRENDERSTATETYPE(call.type), other);
    }
}

// Keeps the calls whose names begin with Set, in their order, so that other device calls don't
// disturb the comparison.
std::vector<std::string> SetCalls(const CFakeDevice& device)
{
    std::vector<std::string> calls;
    for (const std::string& call : device.m_Calls)
        if (call.compare(0, 3, "Set") == 0)
            calls.push_back(call);
    return calls;
}

// The opening calls shared by both set-ups. Stage 0 passes the shadow texture's colour and alpha
// through unchanged, and border addressing gives points outside the projector's image the border
// colour instead of a repeated or stretched edge.
const std::vector<StateCall> PROJECTED_STAGE = {
    {StateCall::STAGE, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {StateCall::STAGE, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
    {StateCall::STAGE, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {StateCall::STAGE, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    {StateCall::SAMPLER, 0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER},
    {StateCall::SAMPLER, 0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER},
};

// Blending with DESTCOLOR and SRCCOLOR gives source * frame + frame * source, twice the product.
// The border 0x7F is then nearly neutral: 2 * 0x7F / 0xFF is about 0.996. Texture coordinates
// start as the camera-space position, and the projected flag divides them by their fourth
// component.
std::vector<StateCall> SetupA()
{
    std::vector<StateCall> calls = PROJECTED_STAGE;
    const std::vector<StateCall> rest = {
        {StateCall::SAMPLER, 0, D3DSAMP_BORDERCOLOR, 0x007F7F7F},
        {StateCall::TEXTURE, 0, 0, 0},
        {StateCall::STAGE, 0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION},
        {StateCall::STAGE, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT4 | D3DTTFF_PROJECTED},
        {StateCall::TRANSFORM, 0, D3DTS_TEXTURE0, 0},
        {StateCall::STAGE, 1, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {StateCall::STAGE, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
        {StateCall::RENDER, 0, D3DRS_ALPHABLENDENABLE, TRUE},
        {StateCall::RENDER, 0, D3DRS_ALPHATESTENABLE, FALSE},
        {StateCall::RENDER, 0, D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
        {StateCall::RENDER, 0, D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR},
        {StateCall::RENDER, 0, D3DRS_DEPTHBIAS, 0},
        {StateCall::RENDER, 0, D3DRS_ZWRITEENABLE, FALSE},
    };
    calls.insert(calls.end(), rest.begin(), rest.end());
    return calls;
}

// Stages 1 and 2 add 0x7F, which saturates at 0xFF, and take it away again, so a channel is capped
// at 0x80: 0x40 stays 0x40, while white becomes 0xFF - 0x7F = 0x80. The white border is therefore
// neutral under the doubling blend. Stage 3 keeps that colour and brings in the alpha map's alpha,
// which the alpha test compares with alphaRef.
std::vector<StateCall> SetupB(DWORD texCoordIndex, DWORD alphaRef)
{
    std::vector<StateCall> calls = PROJECTED_STAGE;
    const std::vector<StateCall> rest = {
        {StateCall::SAMPLER, 0, D3DSAMP_BORDERCOLOR, 0x00FFFFFF},
        {StateCall::TEXTURE, 0, 0, 0},
        {StateCall::STAGE, 0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION},
        {StateCall::STAGE, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT4 | D3DTTFF_PROJECTED},
        {StateCall::TRANSFORM, 0, D3DTS_TEXTURE0, 0},
        {StateCall::RENDER, 0, D3DRS_TEXTUREFACTOR, 0x007F7F7F},
        {StateCall::STAGE, 1, D3DTSS_COLORARG1, D3DTA_CURRENT},
        {StateCall::STAGE, 1, D3DTSS_COLORARG2, D3DTA_TFACTOR},
        {StateCall::STAGE, 1, D3DTSS_COLOROP, D3DTOP_ADD},
        {StateCall::STAGE, 1, D3DTSS_ALPHAARG1, D3DTA_CURRENT},
        {StateCall::STAGE, 1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {StateCall::STAGE, 2, D3DTSS_COLORARG1, D3DTA_CURRENT},
        {StateCall::STAGE, 2, D3DTSS_COLORARG2, D3DTA_TFACTOR},
        {StateCall::STAGE, 2, D3DTSS_COLOROP, D3DTOP_SUBTRACT},
        {StateCall::STAGE, 2, D3DTSS_ALPHAARG1, D3DTA_CURRENT},
        {StateCall::STAGE, 2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {StateCall::TEXTURE, 3, 0, 0},
        {StateCall::STAGE, 3, D3DTSS_COLORARG1, D3DTA_CURRENT},
        {StateCall::STAGE, 3, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
        {StateCall::STAGE, 3, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
        {StateCall::STAGE, 3, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {StateCall::STAGE, 3, D3DTSS_TEXCOORDINDEX, texCoordIndex},
        {StateCall::STAGE, 3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
        {StateCall::STAGE, 4, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {StateCall::STAGE, 4, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
        {StateCall::RENDER, 0, D3DRS_ALPHAREF, alphaRef},
        {StateCall::RENDER, 0, D3DRS_ALPHABLENDENABLE, TRUE},
        {StateCall::RENDER, 0, D3DRS_ALPHATESTENABLE, TRUE},
        {StateCall::RENDER, 0, D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
        {StateCall::RENDER, 0, D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR},
    };
    calls.insert(calls.end(), rest.begin(), rest.end());
    return calls;
}
}

TEST_F(ProjectionShadowsTest, SetupsReachTheDeviceInOrder)
{
    std::unique_ptr<IDirect3DTexture9, void (*)(IDirect3DTexture9*)> texture(
        SolidTexture(m_Loaded.m_pReal, 0xFF7F7F7F), [](IDirect3DTexture9* p) { p->Release(); });
    m_Shadows.SetTexture(texture.get());
    CDeviceStateManager& states = CDeviceStateManager::Instance();
    // Priming leaves odd values in the state cache; the pop at the end puts the earlier states
    // back.
    states.PushStates();

    const std::vector<StateCall> a = SetupA();
    Prime(a);
    // Priming reaches the device too, so its calls are dropped before the set-up runs.
    m_Loaded.GetDevice().ClearCalls();
    m_Shadows.ApplySetupA();
    std::vector<std::string> expected;
    for (const StateCall& call : a)
        expected.push_back(Format(call, texture.get()));
    EXPECT_EQ(expected, SetCalls(m_Loaded.GetDevice()));

    // Set-up B with a material whose alpha map has no texture: stage 3 binds none.
    Material* pMaterial = m_Loaded.GetScene().GetMaterial("Plain");
    pMaterial->SetAlphaRef(0x60);
    const std::vector<StateCall> b = SetupB(0, 0x60);
    Prime(b);
    m_Loaded.GetDevice().ClearCalls();
    m_Shadows.ApplySetupB(pMaterial);
    expected.clear();
    for (const StateCall& call : b)
        expected.push_back(Format(call, call.kind == StateCall::TEXTURE && call.stage == 3
                                            ? nullptr
                                            : static_cast<IDirect3DBaseTexture9*>(texture.get())));
    EXPECT_EQ(expected, SetCalls(m_Loaded.GetDevice()));
    states.PopStates();
}

// Takes m_Shadows through a refused, a failed and a successful validation; the steps build on each
// other and can't be reordered.
TEST_F(ProjectionShadowsTest, ValidationNeedsBothCamerasAndAWorkingDevice)
{
    CLogWatch mark;
    m_Shadows.AddShadowedObject("Ground");
    m_Shadows.AddShadowedObject("Nothing");
    m_Shadows.AddAlphaShadowedObject("Crate");
    m_Shadows.AddAlphaShadowedObject("Nowhere");
    EXPECT_TRUE(mark.Has("ERROR: Trying to add NULL to shadowed objects. Object name: \"Nothing\"\n"));
    EXPECT_TRUE(mark.Has("ERROR: Trying to add NULL to alpha shadowed objects. Object name: \"Nowhere\"\n"));
    ASSERT_EQ(1u, m_Shadows.GetShadowedObjects().size());
    EXPECT_TRUE(m_Shadows.IsAlphaShadowedObject(m_Loaded.Geom("Crate")));
    EXPECT_FALSE(m_Shadows.IsAlphaShadowedObject(m_Loaded.Geom("Ground")));

    m_Shadows.SetCamera(&m_Eye);
    m_Shadows.SetProjectorCamera(nullptr);
    EXPECT_TRUE(mark.Has("ERROR: Trying to add NULL as proj camera for projection shadows"));
    EXPECT_FALSE(m_Shadows.ValidateDevice());
    EXPECT_FALSE(m_Shadows.IsEnabled());
    m_Loaded.GetDevice().ClearCalls();
    m_Shadows.Render(&m_Eye);
    EXPECT_EQ(0u, m_Loaded.GetDevice().Count("DrawIndexedPrimitive"));

    // A device that cannot draw a set-up keeps the effect off and the light maps on.
    Material* pLit = m_Loaded.Geom("Ground")->GetMesh(0)->GetMaterial();
    ASSERT_TRUE(pLit->IsMapPresent(MaterialEffect::MAP_LIGHT));
    m_Shadows.SetProjectorCamera(&m_Projector);
    // The level is noted here to show that validation undoes its pushes even when the device
    // refuses a set-up.
    const unsigned level = CDeviceStateManager::Instance().GetSaveLevel();
    m_Loaded.GetDevice().Fail("ValidateDevice", D3DERR_UNSUPPORTEDTEXTUREFILTER);
    EXPECT_FALSE(m_Shadows.ValidateDevice());
    EXPECT_FALSE(m_Shadows.IsEnabled());
    EXPECT_EQ(level, CDeviceStateManager::Instance().GetSaveLevel()) << "pushed states popped";
    EXPECT_TRUE(pLit->IsMapPresent(MaterialEffect::MAP_LIGHT));

    // The Wine device draws both set-ups; the shadowed ground loses its light map for good.
    m_Loaded.GetDevice().Heal("ValidateDevice");
    m_Loaded.GetDevice().ClearCalls();
    EXPECT_TRUE(m_Shadows.ValidateDevice());
    EXPECT_TRUE(m_Shadows.IsEnabled());
    EXPECT_EQ(3u, m_Loaded.GetDevice().Count("ValidateDevice")) << "one per mesh of each object";
    EXPECT_FALSE(pLit->IsMapPresent(MaterialEffect::MAP_LIGHT));
    EXPECT_TRUE(pLit->NeedsUpdate());
    EXPECT_TRUE(m_Loaded.Geom("Crate")->GetMesh(1)->GetMaterial()->IsMapPresent(MaterialEffect::MAP_LIGHT))
        << "alpha-shadowed objects keep theirs";
}

// In row-vector order the texture matrix has to equal the inverse eye view, the projector's view
// and projection, and the step from clip to texture space. So each point goes two ways, through
// the eye and straight through the projector, and must land on the same spot. The origin, at which
// the projector looks, gives clip (0, 0) and texture (0.5, 0.5).
TEST_F(ProjectionShadowsTest, TextureMatrixMapsTheProjectorImageToTextureSpace)
{
    m_Shadows.SetCamera(&m_Eye);
    m_Shadows.SetProjectorCamera(&m_Projector);
    m_Shadows.UpdateProjectionMatrix();
    // A world point through the eye's view, then the texture matrix: the projector's image.
    const D3DXVECTOR3 points[] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 10, 0), D3DXVECTOR3(-5, 30, 2)};
    for (const D3DXVECTOR3& point : points)
    {
        D3DXVECTOR4 eyeSpace, texture, clip;
        D3DXVec3Transform(&eyeSpace, &point, &m_Eye.GetViewMatrix());
        D3DXVec4Transform(&texture, &eyeSpace, &m_Shadows.GetTextureMatrix());
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &m_Projector.GetViewMatrix(), &m_Projector.GetProjectionMatrix());
        D3DXVec3Transform(&clip, &point, &viewProjection);
        // Clip x from -1 to 1 becomes 0 to 1; y also changes sign, since texture v grows
        // downwards, so clip y 1 is v 0.
        EXPECT_NEAR(0.5f * clip.x / clip.w + 0.5f, texture.x / texture.w, 1e-4f);
        EXPECT_NEAR(-0.5f * clip.y / clip.w + 0.5f, texture.y / texture.w, 1e-4f);
    }
}

TEST_F(ProjectionShadowsTest, ShadowTexelsScaleTheFrame)
{
    m_Shadows.AddShadowedObject("Ground");
    m_Shadows.SetCamera(&m_Eye);
    m_Shadows.SetProjectorCamera(&m_Projector);
    ASSERT_TRUE(m_Shadows.ValidateDevice());
    struct Case
    {
        D3DCOLOR texel;
        // Expected RGB, 2 * texel * frame / 0xFF per channel: 2 * 0x7F * 0x40 / 0xFF is 63.75, and
        // white gives 0x80.
        DWORD centre;
    };
    // Over a frame of 0x404040: twice the product.
    const Case cases[] = {{0xFF7F7F7F, 0x3F3F3F}, {0xFF000000, 0x000000}, {0xFFFFFFFF, 0x808080}};
    for (const Case& c : cases)
    {
        IDirect3DTexture9* pTexture = SolidTexture(m_Loaded.m_pReal, c.texel);
        m_Shadows.SetTexture(pTexture);
        {
            // A new picture for each texel, since the blend multiplies what is already in the
            // frame. The scene itself isn't drawn; the shadow pass works on the clear colour.
            CTestPicture picture(m_Loaded.m_pReal, 64, 64, 0x404040);
            m_Eye.SetupView(nullptr);
            m_Shadows.UpdateCamera(&m_Eye);
            m_Shadows.Render(&m_Eye);
            const DWORD centre = picture.Pixel(32, 32);
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int((c.centre >> shift) & 0xFF), int((centre >> shift) & 0xFF), 2)
                    << std::hex << c.texel << " centre " << centre;
            // Outside the projector's image the grey border leaves the frame (almost) as it was.
            const DWORD corner = picture.Pixel(2, 2);
            EXPECT_NEAR(0x3F, int(corner & 0xFF), 2) << std::hex << corner;
            if (c.texel == 0xFFFFFFFF)
            {
                // The projector's square image, doubled, inside the unchanged frame.
                picture.SavePng("ProjectionShadowWhite.png");
                const ImageDifference difference = CompareWithGolden(m_Loaded.m_pReal, picture.Finish(),
                                                                     TestDataPath("ProjectionShadowWhite.png"), 4);
                EXPECT_TRUE(difference.bGoldenRead && difference.bSameSize);
                // 4096 / 200 in whole numbers lets up to 20 pixels go past the tolerance.
                EXPECT_LE(difference.nDifferingPixels, 64u * 64u / 200) << "largest " << difference.nLargestDifference;
            }
        }
        // Detached before the test gives up its own reference, so that m_Shadows isn't left with
        // the old pointer.
        m_Shadows.SetTexture(nullptr);
        pTexture->Release();
    }
    EXPECT_EQ(m_Loaded.GetScene().GetMaterial("Lit"), m_Loaded.Geom("Ground")->GetMesh(0)->GetMaterial())
        << "the mesh has its material back";
}

TEST_F(ProjectionShadowsTest, MissingTextureFileIsLogged)
{
    CLogWatch mark;
    m_Shadows.LoadTexture("Shadow.png");
    EXPECT_TRUE(mark.Has("Error: Failed to open projection texture file name \"Shadow.png\".\n"));
    EXPECT_EQ(nullptr, m_Shadows.GetTexture());

    m_Loaded.m_Storage.m_Files["Light.bmp"] = SolidBmp(2, 0x808080);
    m_Shadows.LoadTexture("Light.bmp");
    ASSERT_NE(nullptr, m_Shadows.GetTexture());
    D3DSURFACE_DESC desc;
    m_Shadows.GetTexture()->GetLevelDesc(0, &desc);
    // The loaded texture must have an alpha channel, which set-up A's stage 0 selects, and a
    // single level without mipmaps.
    EXPECT_EQ(D3DFMT_A8R8G8B8, desc.Format);
    EXPECT_EQ(1u, m_Shadows.GetTexture()->GetLevelCount());
}
