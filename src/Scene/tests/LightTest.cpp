/*
 * Builds lights from pack messages and checks the D3DLIGHT9 record, the direction and the shader
 * values they end up with. PackLight supplies the same filled message for each light type, so the
 * tests show which fields a type keeps and which it zeroes. A light's position and direction come
 * from Update with a parent matrix, and an update has no effect until the light is enabled. The
 * animation case also depends on the debug clock, which the global environment at the top sets up
 * for SetClock.
 */
#include <Engine/Scene/Light.h>


#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Googletest wants its environments registered before the tests run, so the call is made while
// namespace-scope variables are initialised. Googletest owns and deletes the object, and the
// pointer is merely what lets the call stand here.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// Fills in range, attenuation and the cone values whatever the type. A zero in the record of a
// point or directional light therefore means that the constructor dropped a value, not that the
// message lacked one.
ScenePack::Light PackLight(const std::string& name, ScenePack::Light::Type type)
{
    ScenePack::Light message;
    ScenePack::ObjectProperties& properties = *message.mutable_object();
    properties.set_name(name);
    ScenePack::MatrixFrame& frame = *properties.add_matrixframe();
    frame.set_time(0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetMatrixValues(*frame.mutable_matrix(), identity);
    message.set_type(type);
    auto colour = [](ScenePack::Color* pColour, float r, float g, float b, float a) {
        pColour->set_r(r), pColour->set_g(g), pColour->set_b(b), pColour->set_a(a);
    };
    colour(message.mutable_diffuse(), 1, 0.9f, 0.8f, 0);
    colour(message.mutable_specular(), 0.5f, 0.5f, 0.5f, 0.25f);
    colour(message.mutable_ambient(), 0.1f, 0.2f, 0.3f, 0);
    message.set_range(220632.03f);
    message.set_falloff(1.5f);
    message.set_attenconst(0.01f);
    message.set_attenlinear(1.8129734e-07f);
    message.set_attenquad(1.6434362e-10f);
    message.set_theta(0.4f);
    message.set_phi(0.9f);
    message.add_excludedobject("Tower01");
    message.add_excludedobject("Ship01");
    return message;
}
}

TEST(Light, RecordsFromPackLights)
{
    const std::unique_ptr<Light> omni(new Light(PackLight("Omni01", ScenePack::Light::POINT)));
    const D3DLIGHT9& point = omni->GetLight();
    EXPECT_EQ(1, omni->GetType());
    EXPECT_EQ(D3DLIGHT_POINT, point.Type);
    EXPECT_FLOAT_EQ(220632.03f, point.Range);
    EXPECT_FLOAT_EQ(220632.03f, omni->GetShaderRange());
    EXPECT_EQ(0, omni->GetAttenuationSmooth());
    EXPECT_FLOAT_EQ(0.01f, point.Attenuation0);
    EXPECT_FLOAT_EQ(1.8129734e-07f, point.Attenuation1);
    EXPECT_FLOAT_EQ(1.6434362e-10f, point.Attenuation2);
    // The message carries a falloff of 1.5 and a theta of 0.4, but a cone has no meaning for a
    // point light.
    EXPECT_EQ(0, point.Falloff);
    EXPECT_EQ(0, point.Theta);
    // Colours unchanged, alpha included.
    EXPECT_FLOAT_EQ(0.9f, point.Diffuse.g);
    EXPECT_FLOAT_EQ(0.25f, point.Specular.a);
    EXPECT_FLOAT_EQ(0.3f, point.Ambient.b);
    EXPECT_FALSE(omni->IsEnabled());
    EXPECT_EQ(0, omni->GetIndex());
    EXPECT_EQ(nullptr, omni->GetDevice());
    EXPECT_TRUE(omni->IsExcluded("Ship01"));
    // Excluded names are matched whole and with case: neither another case nor a leading part of
    // "Ship01" counts.
    EXPECT_FALSE(omni->IsExcluded("ship01"));
    EXPECT_FALSE(omni->IsExcluded("Ship"));

    const std::unique_ptr<Light> spot(new Light(PackLight("Spot01", ScenePack::Light::SPOT)));
    EXPECT_EQ(D3DLIGHT_SPOT, spot->GetLight().Type);
    EXPECT_FLOAT_EQ(1.5f, spot->GetLight().Falloff);
    EXPECT_FLOAT_EQ(0.4f, spot->GetLight().Theta);
    EXPECT_FLOAT_EQ(0.9f, spot->GetLight().Phi);
    EXPECT_FLOAT_EQ(220632.03f, spot->GetLight().Range);

    const std::unique_ptr<Light> sun(new Light(PackLight("Sun", ScenePack::Light::DIRECTIONAL)));
    const D3DLIGHT9& directional = sun->GetLight();
    EXPECT_EQ(D3DLIGHT_DIRECTIONAL, directional.Type);
    // A directional light has no position to measure from, so the message's range and attenuation
    // are dropped along with the cone, and the shader range is 0 too.
    EXPECT_EQ(0, directional.Range);
    EXPECT_EQ(0, directional.Falloff);
    EXPECT_EQ(0, directional.Attenuation0);
    EXPECT_EQ(0, directional.Attenuation2);
    EXPECT_EQ(0, directional.Theta);
    EXPECT_EQ(0, directional.Phi);
    EXPECT_EQ(0, sun->GetShaderRange());
}

TEST(Light, FollowsItsWorldMatrixWhileEnabled)
{
    ScenePack::Light message = PackLight("Lamp", ScenePack::Light::SPOT);
    // A second frame to animate.
    ScenePack::MatrixFrame& frame = *message.mutable_object()->add_matrixframe();
    frame.set_time(1000);
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 10, 0, 0);
    SetMatrixValues(*frame.mutable_matrix(), moved);
    message.mutable_object()->set_animtimeend(1000);
    const std::unique_ptr<Light> lamp(new Light(message));
    D3DXMATRIX parent;
    D3DXMatrixTranslation(&parent, 1, 2, 3);

    // Disabled: the walk leaves it as it is.
    lamp->Update(&parent);
    // The constructor leaves the position and direction at zero, even though the message has a
    // matrix. They are set by an update of an enabled light.
    EXPECT_EQ(0, lamp->GetLight().Position.x);
    EXPECT_EQ(0, lamp->GetDirection().z);

    lamp->Enable();
    lamp->Update(&parent);
    EXPECT_FLOAT_EQ(1, lamp->GetLight().Position.x);
    EXPECT_FLOAT_EQ(2, lamp->GetLight().Position.y);
    EXPECT_FLOAT_EQ(3, lamp->GetLight().Position.z);
    EXPECT_FLOAT_EQ(0, lamp->GetDirection().x);
    // No rotation is involved here, so the light points along the negative z axis of its world
    // matrix.
    EXPECT_FLOAT_EQ(-1, lamp->GetDirection().z);

    // A disabled light's animation stands still.
    SetClock(50);
    // Disabling does not pause the animation's time. At clock 50.5, half of the 1000 long
    // animation has passed: the skipped update keeps x at 1, and the first update after Enable
    // goes straight to 10 * 0.5 plus the parent's 1, which is 6.
    lamp->StartMatrixAnimation(0, 1000, 0, 1, -1, false, false);
    lamp->Disable();
    SetClock(50.5f);
    lamp->Update(&parent);
    EXPECT_FLOAT_EQ(1, lamp->GetLight().Position.x);
    lamp->Enable();
    lamp->Update(&parent);
    EXPECT_NEAR(6, lamp->GetLight().Position.x, 1e-3f);
}

TEST(Light, SettersWriteTheRecord)
{
    const std::unique_ptr<Light> lamp(new Light(PackLight("Lamp", ScenePack::Light::POINT)));
    lamp->SetColor(0.2f, 0.4f, 0.6f);
    EXPECT_FLOAT_EQ(0.4f, lamp->GetLight().Diffuse.g);
    // SetColor sets both alphas to 1, replacing the 0 and 0.25 from the message, while SetDiffuse
    // below keeps the alpha it is given.
    EXPECT_FLOAT_EQ(1, lamp->GetLight().Diffuse.a);
    EXPECT_FLOAT_EQ(0.6f, lamp->GetLight().Specular.b);
    EXPECT_FLOAT_EQ(1, lamp->GetLight().Specular.a);
    lamp->SetDiffuse(D3DCOLORVALUE{0.1f, 0.2f, 0.3f, 0.5f});
    EXPECT_FLOAT_EQ(0.5f, lamp->GetLight().Diffuse.a);
    lamp->SetAttenuation(1, 2, 3);
    EXPECT_FLOAT_EQ(1, lamp->GetLight().Attenuation0);
    EXPECT_FLOAT_EQ(3, lamp->GetLight().Attenuation2);
    lamp->SetRange(50);
    // The shader range is a value of its own: setting it to 70 leaves the record's range at 50.
    lamp->SetShaderRange(70);
    EXPECT_FLOAT_EQ(50, lamp->GetLight().Range);
    EXPECT_FLOAT_EQ(70, lamp->GetShaderRange());

}

TEST(Light, ShaderParametersStayFinite)
{
    const std::unique_ptr<Light> lamp(new Light(PackLight("Lamp", ScenePack::Light::POINT)));
    // The expected values are -1 / range, -1 / smoothness, 1 + range / smoothness and the inverse
    // of that sum. For 200 and 50 the sum is 1 + 4 = 5, its inverse 0.2. A smoothness of 0 or less
    // is replaced by range / 1000, so 100 and -5 use 0.1, giving -10 and 1001. With a range of 0
    // as well, the smoothness is 0.001 and x is 0, so nothing divides by zero.
    const struct
    {
        float range, smoothness;
        D3DXVECTOR4 expected;
    } cases[] = {
        {200, 50, D3DXVECTOR4(-1.0f / 200, -1.0f / 50, 5, 0.2f)},
        // The default smoothness of 0: a thousandth of the range.
        {200, 0, D3DXVECTOR4(-1.0f / 200, -1.0f / 0.2f, 1001, 1.0f / 1001)},
        {0, 0, D3DXVECTOR4(0, -1000, 1, 1)},
        {100, -5, D3DXVECTOR4(-0.01f, -10, 1001, 1.0f / 1001)},
    };
    for (const auto& c : cases)
    {
        lamp->SetShaderRange(c.range);
        lamp->SetAttenuationSmooth(c.smoothness);
        const D3DXVECTOR4 parameters = lamp->GetShaderLightParameters();
        EXPECT_NEAR(c.expected.x, parameters.x, 1e-5f) << c.range << " " << c.smoothness;
        EXPECT_NEAR(c.expected.y, parameters.y, 1e-3f) << c.range << " " << c.smoothness;
        EXPECT_NEAR(c.expected.z, parameters.z, 1e-3f) << c.range << " " << c.smoothness;
        EXPECT_NEAR(c.expected.w, parameters.w, 1e-6f) << c.range << " " << c.smoothness;
    }
}
