/*
 * Checks Camera by comparing its matrices with ones built by the D3DX functions. Cameras come from
 * a name alone, from a pack message made in memory or from a pack that was written and parsed
 * again; their projection matrix is decoded into field of view, aspect and planes, and rebuilt
 * from these. The world matrix leads to the view through UpdateView, and SetupView publishes the
 * result to global state: the current camera, the cached device transforms and the frustum planes.
 * Other cases cover unusable projections, mirroring, swizzled axes, cloning and Euler angles.
 */
#include <Engine/Scene/Camera.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/Geometry.h>

#include "PackFixture.h"
#include "SceneTestSupport.h"
#include "TestDevice.h"
#include "TestMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// The world matrix goes in as a single matrix frame at time 0, the form in which a pack stores an
// object's transform.
ScenePack::Camera PackCamera(const std::string& name, const D3DXMATRIX& projection, const D3DXMATRIX& world)
{
    ScenePack::Camera message;
    ScenePack::ObjectProperties& properties = *message.mutable_object();
    properties.set_name(name);
    ScenePack::MatrixFrame& frame = *properties.add_matrixframe();
    frame.set_time(0);
    SetMatrixValues(*frame.mutable_matrix(), world);
    SetMatrixValues(*message.mutable_projectionmatrix(), projection);
    return message;
}

D3DXMATRIX Identity()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// Catches infinities as well as NaN in all sixteen elements, the usual results of a division by
// zero in a projection.
bool IsFinite(const D3DXMATRIX& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(static_cast<const float*>(m)[i]))
            return false;
    return true;
}

// A camera world matrix that looks from eye at the point: the inverse look-at view with the
// view axis negated.
D3DXMATRIX LookingWorld(const D3DXVECTOR3& eye, const D3DXVECTOR3& at)
{
    // Up is z. The look-at needs a view direction that is not parallel to it, so eye must not
    // stand straight above or below the point.
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXMATRIX view, world;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixInverse(&world, nullptr, &view);
    // The third row is the z axis. The camera negates it again when it builds its view, so the two
    // cancel and the view equals the plain look-at matrix.
    world._31 = -world._31, world._32 = -world._32, world._33 = -world._33;
    return world;
}
}

TEST(Camera, DefaultsOfACameraWithoutAPack)
{
    Camera camera("Free");
    EXPECT_EQ(2, camera.GetType());
    // A quarter turn, 90 degrees, with a 4:3 aspect below: the values a camera has when no
    // projection is given.
    EXPECT_FLOAT_EQ(1.5707964f, camera.GetFOV());
    EXPECT_FLOAT_EQ(10, camera.GetNearPlane());
    EXPECT_FLOAT_EQ(10000, camera.GetFarPlane());
    EXPECT_FLOAT_EQ(1.3333334f, camera.GetAspectRatio());
    EXPECT_FALSE(camera.IsOrthographic());
    EXPECT_FLOAT_EQ(1, camera.GetOrthographicWidth());
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 1.5707964f, 1.3333334f, 10, 10000);
    ExpectMatrixNear(expected, camera.GetProjectionMatrix(), 1e-5f, "projection");
    // The reflection about z = 0.
    D3DXMATRIX reflection = Identity();
    // With no plane set, mirroring changes the sign of z alone.
    reflection._33 = -1;
    ExpectMatrixNear(reflection, camera.GetReflectionMatrix(), 1e-6f, "reflection");
}

// Feeds in matrices built from known values and expects those values back, within what single
// precision allows.
TEST(Camera, ProjectionsDecodeIntoTheValuesThatBuiltThem)
{
    D3DXMATRIX perspective;
    D3DXMatrixPerspectiveFovLH(&perspective, 1.0f, 1.5f, 5, 5000);
    const std::unique_ptr<Camera> camera(new Camera(PackCamera("Camera1_10", perspective, Identity())));
    EXPECT_FALSE(camera->IsOrthographic());
    EXPECT_NEAR(1.0f, camera->GetFOV(), 1e-5f);
    EXPECT_NEAR(1.5f, camera->GetAspectRatio(), 1e-5f);
    // With planes 5 and 5000 the matrix has _33 = 5000 / 4995 = 1.001001 and _43 = -5.005005, and
    // their ratio gives the near plane of 5.
    EXPECT_NEAR(5, camera->GetNearPlane(), 1e-3f);
    // The far plane hangs on 1 - _33, about -0.001, where most digits cancel. That is why it gets
    // a tolerance of 1 and the near plane 0.001.
    EXPECT_NEAR(5000, camera->GetFarPlane(), 1.0f);
    ExpectMatrixNear(perspective, camera->GetProjectionMatrix(), 1e-4f, "rebuilt perspective");

    D3DXMATRIX orthographic;
    D3DXMatrixOrthoLH(&orthographic, 300, 200, 1, 901);
    const std::unique_ptr<Camera> shadow(new Camera(PackCamera("Cam_shadow01", orthographic, Identity())));
    EXPECT_TRUE(shadow->IsOrthographic());
    // An orthographic matrix holds 2 / width, so 300 is stored as 0.0066667. The depth term is 1 /
    // (901 - 1).
    EXPECT_NEAR(300, shadow->GetOrthographicWidth(), 1e-3f);
    EXPECT_NEAR(200, shadow->GetOrthographicHeight(), 1e-3f);
    EXPECT_NEAR(1.5f, shadow->GetAspectRatio(), 1e-5f);
    EXPECT_NEAR(1, shadow->GetNearPlane(), 1e-3f);
    EXPECT_NEAR(901, shadow->GetFarPlane(), 1e-2f);
    ExpectMatrixNear(orthographic, shadow->GetProjectionMatrix(), 1e-6f, "rebuilt orthographic");
}

// Projections that can't be decoded must give defaults and a warning for each value replaced, not
// infinities that would spread into later matrices.
TEST(Camera, DegenerateProjectionsGiveFiniteMatrices)
{
    // The warnings expected for this matrix name a field of view and no width, so all zeros are
    // taken as a perspective.
    const D3DXMATRIX zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    D3DXMATRIX unitDepth;
    D3DXMatrixPerspectiveFovLH(&unitDepth, 1.0f, 1.5f, 5, 5000);
    // The divisor becomes 0 for the far plane only, yet both planes are expected to fall back to
    // their defaults, as a pair.
    unitDepth._33 = 1;    // far = _43 / (1 - _33)
    D3DXMATRIX flatOrtho;
    D3DXMatrixOrthoLH(&flatOrtho, 300, 200, 1, 901);
    // A zero _11 stands for an endless width and takes the aspect with it. The height is still
    // readable, so no warning about it is expected.
    flatOrtho._11 = 0;
    flatOrtho._33 = 0;
    const struct
    {
        const char* what;
        D3DXMATRIX projection;
        const char* log;
    } cases[] = {
        {"all zero", zero,
         "Warning: camera Bad: its projection matrix gives no usable aspect ratio; 1.333333 is used\n"
         "Warning: camera Bad: its projection matrix gives no usable near plane; 10.000000 is used\n"
         "Warning: camera Bad: its projection matrix gives no usable far plane; 10000.000000 is used\n"
         "Warning: camera Bad: its projection matrix gives no usable field of view; 1.570796 is used\n"},
        {"depth term 1", unitDepth,
         "Warning: camera Bad: its projection matrix gives no usable near plane; 10.000000 is used\n"
         "Warning: camera Bad: its projection matrix gives no usable far plane; 10000.000000 is used\n"},
        {"orthographic without width or depth", flatOrtho,
         "Warning: camera Bad: its projection matrix gives no usable aspect ratio; 1.333333 is used\n"
         "Warning: camera Bad: its projection matrix gives no usable width; 1.000000 is used\n"
         "Warning: camera Bad: its projection matrix gives no usable near plane; 10.000000 is used\n"
         "Warning: camera Bad: its projection matrix gives no usable far plane; 10000.000000 is used\n"},
    };
    for (const auto& c : cases)
    {
        const CLogWatch log;
        const std::unique_ptr<Camera> camera(new Camera(PackCamera("Bad", c.projection, Identity())));
        EXPECT_TRUE(IsFinite(camera->GetProjectionMatrix())) << c.what;
        EXPECT_TRUE(std::isfinite(camera->GetFOV()) && std::isfinite(camera->GetAspectRatio())) << c.what;
        EXPECT_EQ(c.log, log.Lines()) << c.what;
    }

    // Setters that would divide by zero keep the last projection.
    Camera camera("Tuned");
    // A copy, not a reference; otherwise the comparison below would hold the camera's matrix
    // against itself.
    const D3DXMATRIX before = camera.GetProjectionMatrix();
    const CLogWatch log;
    camera.SetFarPlane(10);    // equal to the near plane
    EXPECT_EQ("Warning: camera Tuned: no projection with field of view 1.570796, aspect 1.333333, planes 10.000000 "
              "to 10.000000; the last one stays\n",
              log.Lines());
    camera.SetFOV(0);
    camera.SetAspectRatio(0);
    // Tolerance 0, since the old matrix has to stay untouched and not be rebuilt to nearly the
    // same values.
    ExpectMatrixNear(before, camera.GetProjectionMatrix(), 0, "kept");
    // From here the values become usable again one by one, and after the last setter the
    // projection must match all of them.
    camera.SetFarPlane(2000);
    camera.SetFOV(1.0f);
    camera.SetAspectRatio(2);
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 1.0f, 2, 10, 2000);
    ExpectMatrixNear(expected, camera.GetProjectionMatrix(), 1e-5f, "tuned again");
}

TEST(Camera, ViewIsTheInverseOfTheWorldWithItsZAxisNegated)
{
    const D3DXVECTOR3 eye(100, -200, 50), at(0, 0, 10), up(0, 0, 1);
    Camera camera("Camera01");
    camera.SetWorldMatrix(LookingWorld(eye, at));
    // The view is derived from the world matrix on this call, so it has to follow each change of
    // the world or the reflection mode.
    camera.UpdateView();
    D3DXMATRIX expected;
    D3DXMatrixLookAtLH(&expected, &eye, &at, &up);
    ExpectMatrixNear(expected, camera.GetViewMatrix(), 1e-4f, "view");
    const D3DXVECTOR3& direction = camera.GetDirection();
    D3DXVECTOR3 forward = at - eye;
    D3DXVec3Normalize(&forward, &forward);
    EXPECT_NEAR(forward.x, direction.x, 1e-5f);
    EXPECT_NEAR(forward.y, direction.y, 1e-5f);
    EXPECT_NEAR(forward.z, direction.z, 1e-5f);
    const D3DXVECTOR3 cameraUp = camera.GetUpVector();
    // In a view matrix the camera's axes stand in the columns: _11, _21, _31 are right and _12,
    // _22, _32 are up.
    EXPECT_NEAR(expected._12, cameraUp.x, 1e-5f);
    EXPECT_NEAR(expected._32, cameraUp.z, 1e-5f);
    EXPECT_NEAR(expected._11, camera.GetRightVector().x, 1e-5f);

    // Mirrored: reflection x view x flip.
    camera.SetReflectionPlane(D3DXPLANE(0, 0, 1, -5));
    camera.SetReflectionMode(true);
    camera.UpdateView();
    D3DXMATRIX reflection, flip, mirrored;
    const D3DXPLANE plane(0, 0, 1, -5);
    D3DXMatrixReflect(&reflection, &plane);
    // A reflection reverses handedness. Flipping y in view space reverses it once more, so
    // triangles keep their winding in the mirrored picture.
    D3DXMatrixScaling(&flip, 1, -1, 1);
    mirrored = reflection * expected * flip;
    ExpectMatrixNear(mirrored, camera.GetViewMatrix(), 1e-4f, "mirrored view");

    // Swizzled position and up vector exchange y and z.
    camera.SetReflectionMode(false);
    camera.SetSwizzleYZ(true);
    // The world position (100, -200, 50) is read as (100, 50, -200).
    const D3DXVECTOR3 swizzled = *camera.GetPosition();
    EXPECT_FLOAT_EQ(100, swizzled.x);
    EXPECT_FLOAT_EQ(50, swizzled.y);
    EXPECT_FLOAT_EQ(-200, swizzled.z);
    EXPECT_NEAR(expected._32, camera.GetUpVector().y, 1e-5f);
    // Setting swizzles as well: (1, 2, 3) is stored with y = 3 and z = 2, so a position that is
    // set and read back comes out unchanged.
    camera.SetPosition(D3DXVECTOR3(1, 2, 3));
    EXPECT_FLOAT_EQ(3, camera.GetLocalMatrix()._42);
    EXPECT_FLOAT_EQ(2, camera.GetLocalMatrix()._43);
}

TEST(Camera, EnvironmentMapsReflectThroughTheCamerasView)
{
    Camera camera("Camera01");
    camera.SetWorldMatrix(LookingWorld(D3DXVECTOR3(100, -200, 50), D3DXVECTOR3(0, 0, 10)));
    camera.UpdateView();
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    IDirect3DCubeTexture9* pCube = nullptr;
    ASSERT_EQ(D3D_OK, pDevice->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr));
    EnvironmentMap map;
    map.TakeCubeTexture(pCube);
    pCube->Release();
    // The static pointer outlives the local camera, so it is set only around the update and then
    // cleared.
    EnvironmentMap::s_pCamera = &camera;
    map.UpdateTransform();
    EnvironmentMap::s_pCamera = nullptr;
    // A camera-space vector goes back to world axes (without the translation), y and z exchanged.
    D3DXMATRIX cameraToWorld, axes, rotation, flip;
    D3DXMatrixInverse(&cameraToWorld, nullptr, &camera.GetViewMatrix());
    // The map is looked up by direction, so the camera's position must not enter the transform.
    cameraToWorld._41 = cameraToWorld._42 = cameraToWorld._43 = 0;
    // The quarter turn takes (x, y, z) to (x, z, -y), and the flip of z makes that (x, z, y): the
    // exchange of y and z.
    D3DXMatrixRotationX(&rotation, -1.5707964f);
    D3DXMatrixScaling(&flip, 1, 1, -1);
    axes = cameraToWorld * rotation * flip;
    ExpectMatrixNear(axes, *map.GetTransformMatrix(), 1e-5f, "environment transform");
}

TEST(Camera, SetupViewPublishesTheCameraItsTransformsAndPlanes)
{
    // Two cameras are set up one after the other, to see that the later one replaces the earlier.
    Camera first("First"), second("Second");
    second.SetWorldMatrix(LookingWorld(D3DXVECTOR3(0, -100, 20), D3DXVECTOR3(0, 0, 0)));
    first.SetupView(nullptr);
    EXPECT_EQ(&first, GetCurrentCamera());
    second.SetupView(nullptr);
    EXPECT_EQ(&second, GetCurrentCamera());
    // Materials take the eye position from the same camera.
    ASSERT_EQ(static_cast<IShaderCamera*>(&second), GetShaderCamera());
    const D3DXVECTOR3 eye = GetShaderCamera()->GetEyePosition();
    EXPECT_EQ(D3DXVECTOR3(0, -100, 20), eye);

    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    ExpectMatrixNear(second.GetViewMatrix(), cache.GetTransformSlot(D3DTS_VIEW), 0, "cached view");
    ExpectMatrixNear(second.GetProjectionMatrix(), cache.GetTransformSlot(D3DTS_PROJECTION), 0, "cached projection");
    D3DXPLANE expected[6];
    ExtractFrustumPlanes(expected, second.GetViewMatrix() * second.GetProjectionMatrix());
    const D3DXPLANE* pPublished = GetCurrentFrustumPlanes();
    for (int i = 0; i < 6; ++i)
    {
        // Compared byte by byte, because the published planes and the stored ones must be the same
        // result of view times projection, not merely close to it.
        EXPECT_EQ(0, std::memcmp(&expected[i], &pPublished[i], sizeof(D3DXPLANE))) << "plane " << i;
        EXPECT_EQ(0, std::memcmp(&expected[i], &second.GetStoredFrustumPlanes()[i], sizeof(D3DXPLANE)));
    }
    // The origin lies inside all six planes; a point behind the camera is outside the near one.
    for (int i = 0; i < 6; ++i)
        EXPECT_GE(PlaneDistance(pPublished[i], D3DXVECTOR3(0, 0, 0)), 0) << "plane " << i;
    // The eye is at y = -100 and looks towards the origin, so y = -200 lies 100 units behind it.
    // Plane 4 is the near plane.
    EXPECT_LT(PlaneDistance(pPublished[4], D3DXVECTOR3(0, -200, 20)), 0);

    {
        // A destroyed camera is no longer the current one.
        Camera passing("Passing");
        passing.SetupView(nullptr);
        // The billboard camera is a separate pointer that SetupView is not relied on to set, so it
        // is set here to see it cleared too.
        Object::SetCurrentCamera(&passing);
    }
    // The pointers go to null and not back to the camera that was current before, so callers have
    // to expect that there is none.
    EXPECT_EQ(nullptr, GetCurrentCamera());
    EXPECT_EQ(nullptr, GetShaderCamera());
    EXPECT_EQ(nullptr, Object::GetCurrentBillboardCamera());
}

TEST(Camera, CloneCopiesTheCameraBesideTheSource)
{
    Object root("Root");
    D3DXMATRIX perspective;
    D3DXMatrixPerspectiveFovLH(&perspective, 0.8f, 1.25f, 2, 800);
    std::unique_ptr<Camera> source(new Camera(PackCamera("Camera2_8", perspective, Identity())));
    root.Link(source.get());
    // Set on the source so that the copy can show it; the flag is not part of the pack message.
    source->SetSwizzleYZ(true);
    const std::unique_ptr<Camera> copy(Camera::Clone(*source, "Camera2_8b"));
    EXPECT_EQ("Camera2_8b", copy->GetName());
    // The copy is linked under the source's parent, and needs no Link call from the caller.
    EXPECT_EQ(&root, copy->GetParent());
    EXPECT_TRUE(copy->GetSwizzleYZ());
    EXPECT_FLOAT_EQ(source->GetFOV(), copy->GetFOV());
    EXPECT_FLOAT_EQ(source->GetFarPlane(), copy->GetFarPlane());
    ExpectMatrixNear(source->GetProjectionMatrix(), copy->GetProjectionMatrix(), 0, "projection");
}

// The angles are read from single elements of the world matrix, with a special case where the
// middle angle reaches a quarter turn.
TEST(Camera, EulerAnglesOfTheWorldMatrix)
{
    Camera camera("Angles");
    D3DXMATRIX x, y, z;
    D3DXMatrixRotationX(&x, 0.3f);
    D3DXMatrixRotationY(&y, -0.4f);
    D3DXMatrixRotationZ(&z, 0.5f);
    // With row vectors x is applied first. The formulas below return the angles with their signs
    // turned: 0.3, -0.4 and 0.5 come out as -0.3, 0.4 and -0.5.
    camera.SetWorldMatrix(x * y * z);
    float a = 0, b = 0, c = 0;
    EXPECT_TRUE(camera.GetEulerAngles(a, b, c));
    const D3DXMATRIX& w = camera.GetWorldMatrix();
    EXPECT_FLOAT_EQ(std::atan2(-w._23, w._33), a);
    EXPECT_FLOAT_EQ(std::asin(w._13), b);
    EXPECT_FLOAT_EQ(std::atan2(-w._12, w._11), c);

    D3DXMATRIX locked = Identity();
    // At _13 = 1 the middle angle is 90 degrees and the outer two turn about the same axis. The
    // third is then set to 0, the first comes from _21 and _22, and the false result reports that
    // the split is not unique.
    locked._13 = 1;
    locked._21 = 0.6f;
    locked._22 = 0.8f;
    camera.SetWorldMatrix(locked);
    EXPECT_FALSE(camera.GetEulerAngles(a, b, c));
    EXPECT_FLOAT_EQ(std::atan2(0.6f, 0.8f), a);
    EXPECT_FLOAT_EQ(1.5707964f, b);
    EXPECT_EQ(0, c);
    // Outside the range of asin, which would give NaN. The expected angle is -90 degrees, so
    // values beyond -1 count as locked too.
    locked._13 = -1.5f;
    camera.SetWorldMatrix(locked);
    EXPECT_FALSE(camera.GetEulerAngles(a, b, c));
    EXPECT_FLOAT_EQ(-std::atan2(0.6f, 0.8f), a);
    EXPECT_FLOAT_EQ(-1.5707964f, b);
}

TEST(Camera, CameraOfAWrittenPack)
{
    // Written with packed matrices, read back, decoded: the values that built it.
    ScenePackWriter::WriteOptions packed;
    packed.packedMatrices = true;
    const std::string bytes = PackFixture::SmallPack().Serialize(packed);
    ScenePack::Scene scene;
    // Parsed from the written bytes, so an error in the packed form of the matrices would show in
    // the decoded values below.
    ASSERT_TRUE(ScenePack::ParseScene(bytes.data(), bytes.size(), scene, nullptr));
    const std::unique_ptr<Camera> camera(new Camera(scene.camera(0)));
    EXPECT_EQ("Camera1_10", camera->GetName());
    EXPECT_NEAR(1.0f, camera->GetFOV(), 1e-5f);
    EXPECT_NEAR(1.5f, camera->GetAspectRatio(), 1e-5f);
    EXPECT_NEAR(5, camera->GetNearPlane(), 1e-3f);
    EXPECT_NEAR(5000, camera->GetFarPlane(), 1.0f);
    Object root("SceneRoot");
    root.Link(camera.get());
    // Carries the transform from the pack's matrix frame into the world matrix, from which the
    // position is read.
    root.UpdateHierarchy();
    EXPECT_FLOAT_EQ(-50, camera->GetPosition()->y);
    EXPECT_FLOAT_EQ(10, camera->GetPosition()->z);
    // It looks at the origin.
    const D3DXVECTOR3 direction = camera->GetDirection();
    // From the eye at y = -50, z = 10 to the origin; normalised this is about (0, 0.981, -0.196).
    D3DXVECTOR3 expected(0, 50, -10);
    D3DXVec3Normalize(&expected, &expected);
    EXPECT_NEAR(expected.y, direction.y, 1e-5f);
    EXPECT_NEAR(expected.z, direction.z, 1e-5f);
}
