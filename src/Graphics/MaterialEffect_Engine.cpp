// The engine's effect variables: bound by name once per technique choice, computed from the
// device-state cache, the current camera, the scene lights, the device's material and clip
// plane and the material's own maps and clock before every pass.
#include <Engine/Graphics/MaterialEffect.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EngineVariableSources.h>
#include <Engine/Graphics/NormalizationCubeMap.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace
{
// Scales one colour byte to 0..1: 0 gives 0, 128 gives about 0.502 and 255 gives 1.
const float BYTE_TO_UNIT = 1.0f / 255.0f;

// Direct3D 9 keeps float render states as the raw bits of the float in a DWORD, so the bits are
// copied rather than the number converted. 1.0f is stored as 0x3F800000; a plain cast would turn
// that into 1065353216.0. memcpy does this without breaking the aliasing rules.
float BitsToFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// (R, G, B, A) / 255 of a D3DCOLOR word.
D3DXVECTOR4 ColourVector(DWORD colour)
{
    // A D3DCOLOR holds alpha in its top byte, then red, green and blue, so alpha is read first in
    // the word but goes last in the vector. 0xFF804000 becomes about (0.502, 0.251, 0, 1).
    return D3DXVECTOR4(((colour >> 16) & 0xFF) * BYTE_TO_UNIT, ((colour >> 8) & 0xFF) * BYTE_TO_UNIT,
                       (colour & 0xFF) * BYTE_TO_UNIT, ((colour >> 24) & 0xFF) * BYTE_TO_UNIT);
}

// D3DX matrices are built for row vectors, with the translation in the fourth row. The transpose
// moves it to the fourth column, the layout in which the plain matrices are handed to the effect.
D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixTranspose(&result, &matrix);
    return result;
}

// The matrix has to be invertible. A world matrix with a zero scale on one axis, for example, has
// no inverse.
D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixInverse(&result, nullptr, &matrix);
    return result;
}

// With row vectors the left factor acts first, so Product(world, view) goes from object space
// through world space into view space. Swapping the arguments gives a different transform.
D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX result;
    D3DXMatrixMultiply(&result, &a, &b);
    return result;
}

// 0.04 / linear attenuation; no linear attenuation gives 0 rather than an infinity.
float RangeValue(float linearAttenuation)
{
    if (linearAttenuation == 0.0f)
        return 0.0f;
    // The division runs in double and is narrowed once at the end. A linear attenuation of 0.02
    // gives 2, and 0.04 gives 1.
    return static_cast<float>(0.04 / static_cast<double>(linearAttenuation));
}

// The light's ambient and the scene ambient are added before the material scales them: material
// 0.5, light 0.2 and scene 0.4 give 0.5 * 0.6 = 0.3. The sum is not clamped, and w is fixed at 0.
D3DXVECTOR4 AmbientProduct(const D3DMATERIAL9& material, const D3DCOLORVALUE& light, const D3DXVECTOR4& ambient)
{
    return D3DXVECTOR4(material.Ambient.r * (light.r + ambient.x), material.Ambient.g * (light.g + ambient.y),
                       material.Ambient.b * (light.b + ambient.z), 0.0f);
}
}

// Links the exact, case-sensitive variable name in an effect to the id that WriteEngineVariable
// switches on. A new entry needs a case there too, since an id without one is bound but never
// written.
const std::map<std::string, EngineVariableId>& GetEngineVariableNames()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid for
    // the rest of the run.
    static const std::map<std::string, EngineVariableId> s_Names = {
        {"WorldViewProjectionMatrix", EV_WORLD_VIEW_PROJECTION_MATRIX},
        {"ViewProjectionMatrix", EV_VIEW_PROJECTION_MATRIX},
        {"WorldViewMatrix", EV_WORLD_VIEW_MATRIX},
        {"WorldMatrix", EV_WORLD_MATRIX},
        {"InverseWorldMatrix", EV_INVERSE_WORLD_MATRIX},
        {"EyePosition", EV_EYE_POSITION},
        {"TextureFactor", EV_TEXTURE_FACTOR},
        {"InverseTransposeWorldMatrix", EV_INVERSE_TRANSPOSE_WORLD_MATRIX},
        {"NormalizationCubeMap", EV_NORMALIZATION_CUBE_MAP},
        {"LightPosition", EV_LIGHT_POSITION},
        {"LightRangeValues", EV_LIGHT_RANGE_VALUES},
        {"LightMaterialAmbient", EV_LIGHT_MATERIAL_AMBIENT},
        {"LightMaterialDiffuse", EV_LIGHT_MATERIAL_DIFFUSE},
        {"LightMaterialSpecular", EV_LIGHT_MATERIAL_SPECULAR},
        {"MaterialDiffuse", EV_MATERIAL_DIFFUSE},
        {"EnvironmentType", EV_ENVIRONMENT_TYPE},
        {"InverseTransposeWorldViewMatrix", EV_INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX},
        {"SpecularType", EV_SPECULAR_TYPE},
        {"InverseTransposeViewMatrix", EV_INVERSE_TRANSPOSE_VIEW_MATRIX},
        {"FogColor", EV_FOG_COLOR},
        {"FogDensity", EV_FOG_DENSITY},
        {"FogLinearParameters", EV_FOG_LINEAR_PARAMETERS},
        {"Ambient", EV_AMBIENT},
        {"AmbientColor", EV_AMBIENT_COLOR},
        {"LightRange", EV_LIGHT_RANGE},
        {"LightDirection", EV_LIGHT_DIRECTION},
        {"ShaderLightParameters", EV_SHADER_LIGHT_PARAMETERS},
        {"Time", EV_TIME},
        {"ProjectionMatrix", EV_PROJECTION_MATRIX},
        {"ViewMatrix", EV_VIEW_MATRIX},
        {"DepthBias", EV_DEPTH_BIAS},
        {"ClipPlane", EV_CLIP_PLANE},
    };
    return s_Names;
}

// Scans the slots upwards, so the lowest enabled slot wins. When none is enabled, light is left
// untouched, and a caller that reads it regardless has to initialise it first, as WriteLightSingle
// does.
bool GetFirstEnabledLight(const CDeviceStateManager& cache, D3DLIGHT9& light)
{
    for (DWORD slot = 0; slot < CDeviceStateManager::LIGHT_COUNT; ++slot)
        if (cache.IsLightEnabled(slot))
        {
            cache.GetLight(slot, light);
            return true;
        }
    return false;
}

// Walks the known names rather than the technique's variables, so variables the engine doesn't
// know are skipped. Bindings are appended to what the vector already holds, and they refer to
// variables obtained from this technique, so they can't serve another one.
void MaterialEffect::BindEngineVariables(Technique& technique, std::vector<EngineVariableBinding>& bindings)
{
    for (const auto& entry : GetEngineVariableNames())
        if (technique.GetVariables().count(entry.first) != 0)
        {
            EngineVariableBinding binding;
            binding.pVariable = technique.GetVariable(entry.first);
            binding.nId = entry.second;
            bindings.push_back(binding);
        }
}

// lightIndex matters only to the single-vector forms of the range, direction and shader light
// parameters. The bindings are passed by non-const reference because each keeps its value array
// and its too-long flag between passes.
void MaterialEffect::UpdateEngineVariables(int lightIndex)
{
    for (EngineVariableBinding& binding : m_EngineBindings)
        WriteEngineVariable(binding, lightIndex);
}

// Computes one variable from the current state and sets it. Where a source is absent, some cases
// write a neutral value while others write nothing, so the variable then keeps what it held from
// an earlier pass.
void MaterialEffect::WriteEngineVariable(EngineVariableBinding& binding, int lightIndex)
{
    CDeviceStateManager& cache = *m_pStateManager;
    EffectVariable& variable = *binding.pVariable;
    const D3DXMATRIX& world = cache.GetTransformSlot(D3DTS_WORLD);
    const D3DXMATRIX& view = cache.GetTransformSlot(D3DTS_VIEW);
    const D3DXMATRIX& projection = cache.GetTransformSlot(D3DTS_PROJECTION);
    switch (binding.nId)
    {
    case EV_WORLD_VIEW_PROJECTION_MATRIX:
        // The product is formed in row-vector order and transposed once at the end. Transposing
        // the factors first would require the opposite order of multiplication.
        variable.SetMatrix(Transposed(Product(Product(world, view), projection)));
        break;
    case EV_VIEW_PROJECTION_MATRIX:
        variable.SetMatrix(Transposed(Product(view, projection)));
        break;
    case EV_WORLD_VIEW_MATRIX:
        variable.SetMatrix(Transposed(Product(world, view)));
        break;
    case EV_WORLD_MATRIX:
        variable.SetMatrix(Transposed(world));
        break;
    case EV_INVERSE_WORLD_MATRIX:
        variable.SetMatrix(Transposed(Inverse(world)));
        break;
    case EV_INVERSE_TRANSPOSE_WORLD_MATRIX:
        // The inverse transpose would itself be transposed for the effect, and the two transposes
        // cancel, so the plain inverse is written. The same holds for the world-view and view
        // variants below.
        variable.SetMatrix(Inverse(world));
        break;
    case EV_INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX:
        variable.SetMatrix(Inverse(Product(world, view)));
        break;
    case EV_INVERSE_TRANSPOSE_VIEW_MATRIX:
        variable.SetMatrix(Inverse(view));
        break;
    case EV_PROJECTION_MATRIX:
        variable.SetMatrix(Transposed(projection));
        break;
    case EV_VIEW_MATRIX:
        variable.SetMatrix(Transposed(view));
        break;
    case EV_EYE_POSITION:
    {
        // Without a camera the eye is the origin. w is 0 in both cases.
        D3DXVECTOR4 eye(0.0f, 0.0f, 0.0f, 0.0f);
        if (IShaderCamera* pCamera = GetShaderCamera())
        {
            const D3DXVECTOR3 position = pCamera->GetEyePosition();
            eye = D3DXVECTOR4(position.x, position.y, position.z, 0.0f);
        }
        variable.SetVector(eye);
        break;
    }
    case EV_TEXTURE_FACTOR:
    {
        // The diffuse map comes first, then the projection map. The diffuse alpha map is the
        // fallback and is used without a presence test. The cast gives the branches a common type.
        const DiffuseMap& source = IsMapPresent(MAP_DIFFUSE)      ? m_DiffuseMap
                                   : IsMapPresent(MAP_PROJECTION) ? static_cast<const DiffuseMap&>(m_ProjectionMap)
                                                                  : m_DiffuseAlphaMap;
        // Only the alpha byte of the colour word carries a value: an opacity of 128 gives
        // 0x80000000, with red, green and blue at 0.
        variable.SetDWORD(static_cast<DWORD>(source.GetOpacity()) << 24);
        break;
    }
    case EV_NORMALIZATION_CUBE_MAP:
        // Tested before the creation call, so a failure already recorded isn't followed by another
        // attempt on every pass. The variable then keeps its previous texture.
        if (HasNormalizationCubeMapFailed())
            break;
        CreateNormalizationCubeMap();
        variable.SetTexture(GetNormalizationCubeMap());
        break;
    case EV_MATERIAL_DIFFUSE:
    {
        // Zeroed first, so the variable becomes (0, 0, 0, 0) when there is no device to ask. The
        // effect's own device takes precedence over the cache's.
        D3DMATERIAL9 material = {};
        if (IDirect3DDevice9* pDevice = m_pDevice ? m_pDevice : cache.GetDevice())
            pDevice->GetMaterial(&material);
        variable.SetVector(D3DXVECTOR4(material.Diffuse.r, material.Diffuse.g, material.Diffuse.b, material.Diffuse.a));
        break;
    }
    case EV_ENVIRONMENT_TYPE:
        // Decided by the cube texture pointer alone, so a map holding no texture at all also gives
        // 2. The specular type below follows the same rule.
        variable.SetDWORD(m_EnvironmentMap.m_pCubeTexture ? 3 : 2);
        break;
    case EV_SPECULAR_TYPE:
        variable.SetDWORD(m_SpecularMap.m_pCubeTexture ? 3 : 2);
        break;
    case EV_FOG_COLOR:
        variable.SetVector(ColourVector(cache.GetRenderState(D3DRS_FOGCOLOR)));
        break;
    case EV_FOG_DENSITY:
    {
        const float density = BitsToFloat(cache.GetRenderState(D3DRS_FOGDENSITY));
        // One value fills all four components, so a shader may read it from whichever it likes.
        variable.SetVector(D3DXVECTOR4(density, density, density, density));
        break;
    }
    case EV_FOG_LINEAR_PARAMETERS:
    {
        // Linear fog is (end - distance) * slope, so x carries the slope and y the end. Start 10
        // and end 60 give a slope of 0.02, and a point at distance 35 gets (60 - 35) * 0.02 = 0.5.
        const float start = BitsToFloat(cache.GetRenderState(D3DRS_FOGSTART));
        const float end = BitsToFloat(cache.GetRenderState(D3DRS_FOGEND));
        // Fog that starts where it ends has no slope the shaders could use: 0, not an infinity.
        const float slope = end != start ? 1.0f / (end - start) : 0.0f;
        variable.SetVector(D3DXVECTOR4(slope, end, 0.0f, 0.0f));
        break;
    }
    case EV_AMBIENT:
        // This variable takes the packed colour word unchanged; the ambient colour below takes the
        // same render state unpacked into four floats.
        variable.SetDWORD(cache.GetRenderState(D3DRS_AMBIENT));
        break;
    case EV_AMBIENT_COLOR:
        variable.SetVector(ColourVector(cache.GetRenderState(D3DRS_AMBIENT)));
        break;
    case EV_TIME:
    {
        const float time = static_cast<float>(m_Timer.GetTime());
        variable.SetVector(D3DXVECTOR4(time, time, time, time));
        break;
    }
    case EV_DEPTH_BIAS:
        variable.SetVector(D3DXVECTOR4(BitsToFloat(cache.GetRenderState(D3DRS_DEPTHBIAS)), 0.0f, 0.0f, 0.0f));
        break;
    case EV_CLIP_PLANE:
    {
        // With this plane the dot product with a point whose w is 1 is always 1, so the point
        // counts as in front and a shader that clips on the sign keeps it.
        D3DXVECTOR4 plane(0.0f, 0.0f, 0.0f, 1.0f);
        IDirect3DDevice9* pDevice = m_pDevice ? m_pDevice : cache.GetDevice();
        // Bit 0 of the mask enables plane 0, the one plane handed on. A mask of 2 enables only
        // plane 1 and leaves the default. GetClipPlane writes four floats, which is exactly the
        // layout of the vector.
        if ((cache.GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) != 0 && pDevice)
            pDevice->GetClipPlane(0, reinterpret_cast<float*>(&plane));
        variable.SetVector(plane);
        break;
    }
    case EV_LIGHT_POSITION:
    case EV_LIGHT_RANGE_VALUES:
    case EV_LIGHT_MATERIAL_AMBIENT:
    case EV_LIGHT_MATERIAL_DIFFUSE:
    case EV_LIGHT_MATERIAL_SPECULAR:
    case EV_LIGHT_RANGE:
    case EV_LIGHT_DIRECTION:
    case EV_SHADER_LIGHT_PARAMETERS:
        // The effect's own declaration decides: an array receives the scene's light list, anything
        // else one light.
        if (variable.GetType() == EffectVariable::TVVectorArray)
            WriteLightArray(binding);
        else
            WriteLightSingle(binding, lightIndex);
        break;
    }
}

// Fills binding.Values for one light variable and sends it in a single call. Position, diffuse,
// range and direction fill the whole declared array and pad the unused entries; the others send
// only as many entries as there are lights to send.
void MaterialEffect::WriteLightArray(EngineVariableBinding& binding)
{
    CDeviceStateManager& cache = *m_pStateManager;
    const IShaderLightList* pLights = GetCachedShaderLights(cache);
    // With no light list nothing is written and the array keeps its earlier contents.
    if (!pLights)
        return;
    EffectVariable& variable = *binding.pVariable;
    const unsigned lights = pLights->GetShaderLightCount();
    const unsigned capacity = variable.GetArraySize();
    D3DMATERIAL9 material = {};
    IDirect3DDevice9* pDevice = m_pDevice ? m_pDevice : cache.GetDevice();
    if (pDevice)
        pDevice->GetMaterial(&material);
    const D3DXVECTOR4 ambient = ColourVector(cache.GetRenderState(D3DRS_AMBIENT));

    // The light count is handed on even past the capacity for these two; the variable reports
    // that once and afterwards the count is cut quietly.
    const auto lengthOfLights = [&]() {
        // With 10 lights and a capacity of 8, the first call returns 10 and later calls return 8.
        // The flag belongs to the binding, so each variable reports for itself.
        if (lights <= capacity)
            return lights;
        if (binding.bReportedTooLong)
            return capacity;
        binding.bReportedTooLong = true;
        return lights;
    };
    // Points at storage kept in the binding, so later passes can reuse its memory instead of
    // allocating again.
    std::vector<D3DXVECTOR4>* pArray = nullptr;
    unsigned length = 0;
    switch (binding.nId)
    {
    case EV_LIGHT_POSITION:
        pArray = &binding.Values;
        // Unused entries are placed at the largest float distance, so they don't pass for lights
        // sitting at the origin.
        length = capacity;
        pArray->resize(length);
        for (unsigned i = 0; i < length; ++i)
            (*pArray)[i] = i < lights ? pLights->GetShaderLight(i)->GetShaderPosition()
                                      : D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
        break;
    case EV_LIGHT_RANGE_VALUES:
        // With no lights the variable is left alone, whereas the ambient case below goes on to
        // send an empty array.
        if (lights == 0)
            return;
        pArray = &binding.Values;
        length = lengthOfLights();
        // lengthOfLights never returns more than the number of lights, so the buffer holds exactly
        // length entries and no index runs past the light list.
        pArray->resize(std::min(length, lights));
        for (unsigned i = 0; i < pArray->size(); ++i)
        {
            const D3DLIGHT9& light = pLights->GetShaderLight(i)->GetLight();
            (*pArray)[i] = D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                                       RangeValue(light.Attenuation1));
        }
        break;
    case EV_LIGHT_MATERIAL_AMBIENT:
        pArray = &binding.Values;
        length = lengthOfLights();
        pArray->resize(std::min(length, lights));
        for (unsigned i = 0; i < pArray->size(); ++i)
            (*pArray)[i] = AmbientProduct(material, pLights->GetShaderLight(i)->GetLight().Ambient, ambient);
        break;
    case EV_LIGHT_MATERIAL_DIFFUSE:
        pArray = &binding.Values;
        // The full capacity is written so that lights from an earlier pass don't linger. Padding
        // is zero in w as well, while a real light has w 1.
        length = capacity;
        pArray->resize(length);
        for (unsigned i = 0; i < length; ++i)
        {
            if (i >= lights)
            {
                (*pArray)[i] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
                continue;
            }
            const D3DCOLORVALUE& diffuse = pLights->GetShaderLight(i)->GetLight().Diffuse;
            (*pArray)[i] = D3DXVECTOR4(material.Diffuse.r * diffuse.r, material.Diffuse.g * diffuse.g,
                                       material.Diffuse.b * diffuse.b, 1.0f);
        }
        break;
    case EV_LIGHT_MATERIAL_SPECULAR:
        pArray = &binding.Values;
        // Extra lights are dropped without a report, and entries beyond the light count are not
        // sent. Unlike diffuse, alpha is a product too.
        length = std::min(capacity, lights);
        pArray->resize(length);
        for (unsigned i = 0; i < length; ++i)
        {
            const D3DCOLORVALUE& specular = pLights->GetShaderLight(i)->GetLight().Specular;
            (*pArray)[i] = D3DXVECTOR4(material.Specular.r * specular.r, material.Specular.g * specular.g,
                                       material.Specular.b * specular.b, material.Specular.a * specular.a);
        }
        break;
    case EV_LIGHT_RANGE:
        pArray = &binding.Values;
        length = capacity;
        pArray->resize(length);
        // The fourth component is left as it is.
        for (unsigned i = 0; i < length; ++i)
        {
            // A missing light gets range 0.
            const float range = i < lights ? pLights->GetShaderLight(i)->GetShaderRange() : 0.0f;
            (*pArray)[i].x = (*pArray)[i].y = (*pArray)[i].z = range;
        }
        break;
    case EV_LIGHT_DIRECTION:
        pArray = &binding.Values;
        // Padding entries are zero vectors, so a shader that normalises them has to allow for zero
        // length. Real directions are passed on as stored, without normalising.
        length = capacity;
        pArray->resize(length);
        for (unsigned i = 0; i < length; ++i)
        {
            if (i >= lights)
            {
                (*pArray)[i] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
                continue;
            }
            const D3DVECTOR& direction = pLights->GetShaderLight(i)->GetLight().Direction;
            (*pArray)[i] = D3DXVECTOR4(direction.x, direction.y, direction.z, 0.0f);
        }
        break;
    case EV_SHADER_LIGHT_PARAMETERS:
        pArray = &binding.Values;
        length = std::min(capacity, lights);
        pArray->resize(length);
        for (unsigned i = 0; i < length; ++i)
            (*pArray)[i] = pLights->GetShaderLight(i)->GetShaderLightParameters();
        break;
    default:
        return;
    }
    // length is 0 exactly when the buffer is empty, so a null pointer is only ever paired with a
    // zero count.
    variable.SetVectorArray(pArray->empty() ? nullptr : pArray->data(), length);
}

// Draws on two sources: range, direction and shader light parameters come from the scene light
// list at lightIndex, the remaining values from the first light enabled in the device-state cache.
void MaterialEffect::WriteLightSingle(EngineVariableBinding& binding, int lightIndex)
{
    CDeviceStateManager& cache = *m_pStateManager;
    EffectVariable& variable = *binding.pVariable;
    const IShaderLightList* pLights = GetCachedShaderLights(cache);
    // The light of the pass's slot, for the three values that follow it.
    const IShaderLight* pIndexed = nullptr;
    // The list is tested before it is used, and negative indices are rejected before the cast to
    // unsigned. An index outside the list leaves pIndexed null, and the three values below are
    // then not written.
    if (pLights && lightIndex >= 0 && static_cast<unsigned>(lightIndex) < pLights->GetShaderLightCount())
        pIndexed = pLights->GetShaderLight(static_cast<unsigned>(lightIndex));
    // These cases return before the OmniPass test, so they are written for OmniPass materials as
    // well.
    switch (binding.nId)
    {
    case EV_LIGHT_RANGE:
        if (pIndexed)
        {
            const float range = pIndexed->GetShaderRange();
            // Fills w too, unlike the array form, which sets only x, y and z.
            variable.SetVector(D3DXVECTOR4(range, range, range, range));
        }
        return;
    case EV_LIGHT_DIRECTION:
        if (pIndexed)
        {
            const D3DVECTOR& direction = pIndexed->GetLight().Direction;
            variable.SetVector(D3DXVECTOR4(direction.x, direction.y, direction.z, 0.0f));
        }
        return;
    case EV_SHADER_LIGHT_PARAMETERS:
        if (pIndexed)
            variable.SetVector(pIndexed->GetShaderLightParameters());
        return;
    default:
        break;
    }

    // The per-light passes of an OmniPass material set these themselves.
    if (m_bOmniPass)
        return;
    // The zeroes matter because ambient and diffuse are written even when no light is enabled:
    // ambient then reduces to material times scene ambient, and diffuse to black with w 1.
    D3DLIGHT9 first = {};
    const bool bHasLight = GetFirstEnabledLight(cache, first);
    D3DMATERIAL9 material = {};
    if (IDirect3DDevice9* pDevice = m_pDevice ? m_pDevice : cache.GetDevice())
        pDevice->GetMaterial(&material);
    switch (binding.nId)
    {
    case EV_LIGHT_POSITION:
        // Without an enabled light, position, range values and specular keep their previous values
        // instead of being zeroed.
        if (bHasLight)
            variable.SetVector(D3DXVECTOR4(first.Position.x, first.Position.y, first.Position.z, 0.0f));
        break;
    case EV_LIGHT_RANGE_VALUES:
        if (bHasLight)
            variable.SetVector(D3DXVECTOR4(first.Attenuation0, first.Attenuation1, first.Attenuation2,
                                           RangeValue(first.Attenuation1)));
        break;
    case EV_LIGHT_MATERIAL_AMBIENT:
        variable.SetVector(
            AmbientProduct(material, first.Ambient, ColourVector(cache.GetRenderState(D3DRS_AMBIENT))));
        break;
    case EV_LIGHT_MATERIAL_DIFFUSE:
        variable.SetVector(D3DXVECTOR4(material.Diffuse.r * first.Diffuse.r, material.Diffuse.g * first.Diffuse.g,
                                       material.Diffuse.b * first.Diffuse.b, 1.0f));
        break;
    case EV_LIGHT_MATERIAL_SPECULAR:
        // Scaled by 3.3, which the array form does not do: material 0.5 and light 0.4 give 0.66.
        // Nothing clamps the result, so two full intensities give 3.3.
        if (bHasLight)
            variable.SetVector(D3DXVECTOR4(3.3f * material.Specular.r * first.Specular.r,
                                           3.3f * material.Specular.g * first.Specular.g,
                                           3.3f * material.Specular.b * first.Specular.b,
                                           3.3f * material.Specular.a * first.Specular.a));
        break;
    default:
        break;
    }
}
