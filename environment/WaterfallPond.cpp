/*
 * Draws a water surface with an effect compiled at run time and keeps that effect supplied with
 * textures, colours, matrices and scrolling bump offsets. Setters store their values in fields,
 * which outlive the effect, so a newly compiled effect gets them again through SendAll. Render
 * first restores what a device loss dropped, then fills the depth texture (if that pass is on)
 * with a shifted and scaled matrix, and last draws the surface with the plain view-projection
 * matrix. Both passes read the shared m_PassMatrix, so the order of these steps matters.
 */
#include <Engine/Environment/WaterfallPond.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/Material.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/Log.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/TuningControl.h>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <cstdio>

// D3DX vectors and matrices have default constructors that leave their contents undefined, so the
// offsets, speeds and matrices get explicit values here before anything adds to them or sends
// them.
CWaterfallPond::CWaterfallPond() : m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    for (int i = 0; i < 3; ++i)
    {
        m_BumpOffset[i] = D3DXVECTOR2(0, 0);
        m_BumpSpeed[i] = D3DXVECTOR2(0, 0);
    }
    D3DXMatrixIdentity(&m_PassMatrix);
    D3DXMatrixIdentity(&m_WorldMatrix);
    D3DXMatrixIdentity(&m_WorldViewMatrix);
}

CWaterfallPond::~CWaterfallPond() = default;

// Fetches the singleton on first use rather than in the constructor. Methods that need the device
// call this first, because they can be entered in different orders.
void CWaterfallPond::TakeStateManager()
{
    if (!m_pStateManager)
        m_pStateManager = &CDeviceStateManager::Instance();
}

void CWaterfallPond::SetRefractionEnabled(bool enabled)
{
    // The flag becomes a shader macro in CreateEffect, so a change shows in the compiled code only
    // after the next rebuild of the effect.
    m_bUseRefraction = enabled;
    // The depth pass cannot stay on without refraction. Turning refraction on again does not bring
    // the depth pass back; its flag has to be set separately.
    if (!enabled)
        m_bUseDepthPass = false;
}

void CWaterfallPond::SetWaterObject(GeomObject* pWater)
{
    // A null object leaves the previous surface, position and clip plane in place.
    if (!pWater)
        return;
    m_Surface.Build(pWater);
    if (const D3DXVECTOR3* pPosition = pWater->GetPosition())
        m_WaterPosition = *pPosition;
    // The plane is derived from m_WaterPosition, so it has to follow the new position.
    UpdateClipPlane();
}

// ---------------------------------------------------------------------------------------------
// Values into the effect

void CWaterfallPond::SendTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture)
{
    // Without an effect or a handle the call does nothing, and the value is not lost: the setter
    // has already stored it, and SendAll delivers it once an effect has been bound. SendFloat and
    // SendVector follow the same rule.
    if (m_pEffect && hParameter)
        m_pEffect->SetTexture(hParameter, pTexture);
}

void CWaterfallPond::SendFloat(D3DXHANDLE hParameter, float value)
{
    if (m_pEffect && hParameter)
        m_pEffect->SetFloat(hParameter, value);
}

void CWaterfallPond::SendVector(D3DXHANDLE hParameter, const D3DXVECTOR4& value)
{
    if (m_pEffect && hParameter)
        m_pEffect->SetVector(hParameter, &value);
}

void CWaterfallPond::SetRefractionTexture(IDirect3DTexture9* pTexture)
{
    m_pRefractionTexture = pTexture;
    SendTexture(m_hTextureRefraction, pTexture);
}

void CWaterfallPond::SetDiffuseTexture(IDirect3DTexture9* pTexture)
{
    m_pDiffuseTexture = pTexture;
    SendTexture(m_hTextureDiffuse, pTexture);
}

void CWaterfallPond::SetBumpTexture(IDirect3DTexture9* pTexture, int index)
{
    // There are three bump layers, 0 to 2; any other index is dropped before it can reach the
    // arrays.
    if (index < 0 || index > 2)
        return;
    m_pBumpTextures[index] = pTexture;
    SendTexture(m_hTextureBump[index], pTexture);
}

// The first call also switches on the specular variant of the shader. Until CreateEffect runs with
// the flag set, BindEffectParameters leaves the specular handle null, so the texture is just
// stored and goes out with the rebuild. A null texture sets the flag too.
void CWaterfallPond::SetSpecularTexture(IDirect3DTexture9* pTexture)
{
    m_bSpecularTexture = true;
    m_pSpecularTexture = pTexture;
    SendTexture(m_hTextureSpecular, pTexture);
}

void CWaterfallPond::SetEnvironmentTexture(IDirect3DBaseTexture9* pTexture)
{
    m_pEnvironmentTexture = pTexture;
    SendTexture(m_hTextureEnvironment, pTexture);
}

void CWaterfallPond::SetReflectionTexture(IDirect3DTexture9* pTexture)
{
    m_pReflectionTexture = pTexture;
    SendTexture(m_hTextureReflection, pTexture);
}

// Keeps the full scale for the matrix in Render but sends half of x and y to the effect: a scale
// of (2, 4) arrives there as (1, 2, 1, 1). SendAll repeats this conversion, so the two must be
// changed together.
void CWaterfallPond::SetProjectionScale(float x, float y, float z, float w)
{
    m_ProjectionScale = D3DXVECTOR4(x, y, z, w);
    SendVector(m_hProjectionScale, D3DXVECTOR4(x * 0.5f, y * 0.5f, 1, 1));
}

// The field keeps y as given, while the effect receives it negated. Render negates it in the same
// way for its translation, which keeps the depth pass and the surface shader on one convention.
void CWaterfallPond::SetProjectionShift(float x, float y)
{
    m_ProjectionShift = D3DXVECTOR4(x, y, 0, 0);
    SendVector(m_hProjectionShift, D3DXVECTOR4(x, -y, 0, 0));
}

void CWaterfallPond::SetFogColor(float r, float g, float b)
{
    m_FogColor = D3DXVECTOR4(r, g, b, 1);
    SendVector(m_hFogColor, m_FogColor);
}

// Axis 0 selects x and any other value selects y. Nothing is sent here; UpdateEffectParameters
// turns the speed into an offset each frame.
void CWaterfallPond::SetBumpSpeed(int layer, int axis, float speed)
{
    if (layer >= 0 && layer < 3)
        (axis == 0 ? m_BumpSpeed[layer].x : m_BumpSpeed[layer].y) = speed;
}

void CWaterfallPond::SetBumpTile(float tile)
{
    m_fBumpTile = tile;
    SendFloat(m_hBumpTexCoordTile, tile);
}

void CWaterfallPond::SetBumpCorrection(float x, float y)
{
    m_BumpCorrection = D3DXVECTOR2(x, y);
    SendVector(m_hBumpCorrection, D3DXVECTOR4(x, y, 0.5f, 0));
}

void CWaterfallPond::SetBumpAttenuationMin(float value)
{
    m_fBumpAttenuationMin = value;
    SendFloat(m_hBumpAttenuationMin, value);
}

void CWaterfallPond::SetBumpAttenuationMax(float value)
{
    m_fBumpAttenuationMax = value;
    SendFloat(m_hBumpAttenuationMax, value);
}

// The effect takes the density and its square as separate parameters, so 0.5 is sent as 0.5 and
// 0.25. Both must go out together to stay consistent.
void CWaterfallPond::SetFogDensity(float density)
{
    m_fFogDensity = density;
    SendFloat(m_hFogDensity, density);
    SendFloat(m_hFogDensity2, density * density);
}

void CWaterfallPond::SetRefractIntensity(float value)
{
    m_fRefractIntensity = value;
    SendFloat(m_hRefractIntensityPixel, value);
}

void CWaterfallPond::SetRefractFogColor(float r, float g, float b)
{
    m_RefractFogColor = D3DXVECTOR4(r, g, b, 1);
    SendVector(m_hRefractFogColor, m_RefractFogColor);
}

void CWaterfallPond::SetRefractShadeColor(float r, float g, float b)
{
    m_RefractShadeColor = D3DXVECTOR4(r, g, b, 1);
    SendVector(m_hRefractShadeColor, m_RefractShadeColor);
}

void CWaterfallPond::SetRefractAttenuation(float value)
{
    m_fRefractAttenuation = value;
    SendFloat(m_hRefractAttenuation, value);
}

void CWaterfallPond::SetReflectIntensity(float value)
{
    m_fReflectIntensity = value;
    SendFloat(m_hReflectIntensityPixel, value);
}

void CWaterfallPond::SetFresnelPow(float value)
{
    m_fFresnelPow = value;
    SendFloat(m_hFresnelPow, value);
}

void CWaterfallPond::SetReflectShadeColor(float r, float g, float b)
{
    m_ReflectShadeColor = D3DXVECTOR4(r, g, b, 1);
    SendVector(m_hReflectShadeColor, m_ReflectShadeColor);
}

void CWaterfallPond::SetReflectionContrast(float value)
{
    m_fReflectionContrast = value;
    SendFloat(m_hReflectionContrast, value);
}

void CWaterfallPond::SetReflectionBrightness(float value)
{
    m_fReflectionBrightness = value;
    SendFloat(m_hReflectionBrightness, value);
}

void CWaterfallPond::SetPlanarVsCubemapFactor(float value)
{
    m_fPlanarVsCubemapFactor = value;
    SendFloat(m_hPlanarVsCubemapFactor, value);
}

// The shift is an input to the clip plane, so the plane is recomputed at once.
void CWaterfallPond::SetClipPlaneShift(float shift)
{
    m_fClipPlaneShift = shift;
    UpdateClipPlane();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void CWaterfallPond::Render()
{
    // Restoring comes before any other work because after a device loss there is no effect, and
    // the depth target may have to be created again.
    TakeStateManager();
    if (m_bNeedsRestore)
        Restore();
    IDirect3DDevice9* pDevice = m_pStateManager->GetDevice();
    if (!pDevice || !m_pCamera)
        return;

    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, m_ProjectionScale.x, m_ProjectionScale.y, m_ProjectionScale.z);
    // The z part comes from the stored shift, which SetProjectionShift sets to 0.
    D3DXMatrixTranslation(&translation, m_ProjectionShift.x, -m_ProjectionShift.y, m_ProjectionShift.z);

    // The surface is drawn with an identity world matrix, so the world-view matrix equals the view
    // matrix, and view times projection can serve as the full world-view-projection matrix below.
    D3DXMatrixIdentity(&m_WorldMatrix);
    m_pCamera->SetupView(pDevice);
    D3DXMatrixMultiply(&m_WorldViewMatrix, &m_WorldMatrix, &m_pCamera->GetViewMatrix());

    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &m_pCamera->GetViewMatrix(), &m_pCamera->GetProjectionMatrix());
    // D3DX multiplies row vectors from the left, so the shift acts after projection and the scale
    // acts on the shifted result. With shift x 0.5 and scale x 2, a point at 0.1 after the
    // perspective divide lands at (0.1 + 0.5) * 2 = 1.2.
    D3DXMatrixMultiply(&m_PassMatrix, &viewProjection, &translation);
    D3DXMatrixMultiply(&m_PassMatrix, &m_PassMatrix, &scaling);
    RenderDepthTexture();

    // The depth pass has consumed the shifted matrix by now. The surface itself needs the
    // unmodified one, and UpdateEffectParameters reads it from this same field.
    m_PassMatrix = viewProjection;
    UpdateEffectParameters();
    if (!m_pEffect)
        return;

    // With stencilling on, the test passes where the reference 1 is greater than the stored value,
    // so water is drawn where the stencil is 0 and skipped where it is 1 or more. KEEP leaves the
    // stored values as they are when a pixel passes.
    if (m_pStateManager->GetRenderState(D3DRS_STENCILENABLE))
    {
        m_pStateManager->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATER);
        m_pStateManager->SetRenderState(D3DRS_STENCILREF, 1);
        m_pStateManager->SetRenderState(D3DRS_STENCILMASK, 0xFF);
        m_pStateManager->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    }

    UINT passes = 0;
    // When Begin fails there is nothing to end, so the method leaves without calling End.
    if (FAILED(m_pEffect->Begin(&passes, 0)))
        return;
    for (UINT i = 0; i < passes; ++i)
    {
        // The fixed vertex format and the null shader are set before BeginPass, so that a pass
        // which names its own vertex shader can still override them.
        pDevice->SetFVF(m_Surface.GetFVF());
        pDevice->SetVertexShader(nullptr);
        m_pEffect->BeginPass(i);
        m_Surface.Draw();
        m_pEffect->EndPass();
    }
    m_pEffect->End();
}

// Prefers the texture pointer held in the target, falls back to GetTexture on a valid target, and
// otherwise gives null, which is then sent as an empty texture slot.
IDirect3DTexture9* CWaterfallPond::DepthTexture()
{
    return m_DepthTarget.m_pTexture ? m_DepthTarget.m_pTexture
                                    : (m_DepthTarget.IsValid() ? m_DepthTarget.GetTexture() : nullptr);
}

// Sends what changes from frame to frame; the remaining values stay in the effect from their
// setters or from SendAll. Render must have filled the three matrices first.
void CWaterfallPond::UpdateEffectParameters()
{
    if (!m_pEffect)
        return;
    m_pEffect->SetMatrix(m_hMatrixWorld, &m_WorldMatrix);
    m_pEffect->SetMatrix(m_hMatrixWorldView, &m_WorldViewMatrix);
    m_pEffect->SetMatrix(m_hMatrixWorldViewProjection, &m_PassMatrix);
    SendTexture(m_hTextureDepth, DepthTexture());
    for (int i = 0; i < 3; ++i)
        if (m_hBumpTexCoordDispl[i])
        {
            const float dt = static_cast<float>(m_Timer.GetElapsedTime());
            // The offset is accumulated, so a changed speed alters the motion from here on without
            // a jump: 0.1 per second over a 0.5 second step adds 0.05. A layer whose parameter is
            // absent from the effect does not advance.
            m_BumpOffset[i] += m_BumpSpeed[i] * dt;
            SendVector(m_hBumpTexCoordDispl[i], D3DXVECTOR4(m_BumpOffset[i].x, m_BumpOffset[i].y, 0, 0));
        }
    if (m_hEyePosition && m_pCamera)
    {
        const D3DXVECTOR3* pEye = m_pCamera->GetPosition();
        SendVector(m_hEyePosition, D3DXVECTOR4(pEye->x, pEye->y, pEye->z, 0));
    }
}

// ---------------------------------------------------------------------------------------------
// Device loss, restore and the effect

void CWaterfallPond::OnLostDevice()
{
    // Releases the effect and leaves a flag; the rebuilding is put off to the next Render, which
    // calls Restore.
    m_pEffect.reset();
    m_bNeedsRestore = true;
}

void CWaterfallPond::OnEffectUpdated(const std::weak_ptr<Effect>& effect)
{
    // The effect may have expired before the notice arrives, in which case lock gives null and the
    // notice is ignored.
    const std::shared_ptr<Effect> pEffect = effect.lock();
    if (pEffect && pEffect->GetName() == "WaterDepth")
        LoadWaterDepthEffect();
}

// Rebuilds in order of dependence: the depth target, then the depth effect that draws into it,
// then the settings, then the surface effect.
void CWaterfallPond::Restore()
{
    TakeStateManager();
    if (!m_DepthTarget.IsValid())
        CreateDepthTexture();
    if (m_DepthTarget.IsValid())
        LoadWaterDepthEffect();
    // Init runs ahead of CreateEffect, so values it puts in the fields reach the new effect
    // through SendAll. It is skipped until both a branch and a tuning source are known.
    if (!m_Branch.empty() && m_pTuning)
        Init(m_Branch, m_pTuning, m_bReadFogGroup);
    // Cleared whether or not the compile below succeeds, so a broken effect file is not compiled
    // again on every frame; Render stops at its null effect test instead.
    m_bNeedsRestore = false;
    CreateEffect();
}

// Reads the effect source, compiles it with macros chosen from the current flags and binds its
// parameters. On failure the error text is kept and logged, and the failing HRESULT is returned.
HRESULT CWaterfallPond::CreateEffect()
{
    TakeStateManager();
    std::vector<D3DXMACRO> macros;
    if (m_bSpecularTexture)
        macros.push_back({"USE_SPECULAR_PLANAR_TEXTURE", ""});
    if (m_bUseRefraction)
        macros.push_back({"USE_REFRACTION_TEXTURE", ""});
    // D3DX finds the end of a macro array by a pair of null pointers, so this entry has to come
    // last.
    macros.push_back({nullptr, nullptr});

    std::string text;
    Storage::CMainStorage& storage = Storage::CMainStorage::Instance();
    if (Storage::IStorageFile* pFile = storage.Open(m_EffectFileName))
    {
        const int size = pFile->GetSize();
        if (size > 0)
        {
            text.resize(static_cast<size_t>(size));
            // A partial or failed read is treated like a missing file: the text is emptied and the
            // branch below reports the failure.
            if (!pFile->Read(&text[0], size))
                text.clear();
        }
        storage.Close(pFile);
    }

    // The old effect goes before the compile, so a failed reload does not leave the surface
    // drawing with outdated code.
    m_pEffect.reset();
    std::string errors;
    HRESULT hr;
    if (text.empty())
    {
        // The file is one of the program's resources; without it there is nothing to compile.
        hr = E_FAIL;
        errors = "cannot read the effect file";
    }
    else
        hr = CreateTextEffect(m_pStateManager->GetDevice(), text.data(), static_cast<UINT>(text.size()),
                              macros.data(), m_pEffect, errors);
    if (SUCCEEDED(hr) && m_pEffect)
    {
        m_ErrorText.clear();
        BindEffectParameters();
        return hr;
    }
    m_ErrorText = errors;
    LogPrintf(g_Log, "FAILED to compile effect %s (%s): %s\n", m_EffectFileName.c_str(), GetDirectXErrorText(hr),
              m_ErrorText.c_str());
    return hr;
}

// Handles belong to one effect instance, so they are all looked up again after every compile. The
// search is by semantic, not by parameter name, so renaming a semantic in the effect file breaks
// the link.
void CWaterfallPond::BindEffectParameters()
{
    if (!m_pEffect)
        return;
    ITextEffect& effect = *m_pEffect;
    const auto find = [&effect](const char* semantic) { return effect.GetParameterBySemantic(nullptr, semantic); };
    m_hTextureDiffuse = find("TextureDiffuse");
    m_hTextureBump[0] = find("TextureBump");
    m_hTextureBump[1] = find("TextureBump1");
    m_hTextureBump[2] = find("TextureBump2");
    m_hTextureSpecular = m_bSpecularTexture ? find("TextureSpecular") : nullptr;
    m_hTextureEnvironment = find("TextureEnvironment");
    m_hTextureReflection = find("TextureReflection");
    m_hTextureRefraction = find("TextureRefraction");
    m_hTextureDepth = find("TextureDepth");
    m_hMatrixWorld = find("MatrixWorld");
    m_hMatrixWorldView = find("MatrixWorldView");
    m_hMatrixWorldViewProjection = find("MatrixWorldViewProjection");
    for (int i = 0; i < 3; ++i)
    {
        char name[32];
        // The displacement semantics count from 1, so layer 0 uses BumpTexCoordDispl1 and layer 2
        // uses BumpTexCoordDispl3. The bump textures above differ: their first layer has no
        // number.
        std::snprintf(name, sizeof(name), "BumpTexCoordDispl%i", i + 1);
        m_hBumpTexCoordDispl[i] = find(name);
    }
    m_hBumpTexCoordTile = find("BumpTexCoordTile");
    m_hBumpCorrection = find("BumpCorrection");
    m_hRefractIntensityPixel = find("RefractIntensityPixel");
    m_hRefractFogColor = find("RefractFogColor");
    m_hRefractShadeColor = find("RefractShadeColor");
    m_hRefractAttenuation = find("RefractAttenuation");
    m_hReflectIntensityPixel = find("ReflectIntensityPixel");
    m_hReflectShadeColor = find("ReflectShadeColor");
    m_hProjectionScale = find("ProjectionScale");
    m_hProjectionShift = find("ProjectionShift");
    m_hFresnelPow = find("FresnelPow");
    m_hBumpAttenuationMin = find("BumpAttenuationMin");
    m_hBumpAttenuationMax = find("BumpAttenuationMax");
    m_hEyePosition = find("EyePosition");
    m_hFogDensity = find("FogDensity");
    m_hFogDensity2 = find("FogDensity2");
    m_hFogColor = find("FogColor");
    m_hReflectionContrast = find("ReflectionContrast");
    m_hReflectionBrightness = find("ReflectionBrightness");
    m_hPlanarVsCubemapFactor = find("PlanarVsCubemapFactor");
    SendAll();
}

// Replays the stored fields into a new effect, with the same conversions as the setters. A new
// parameter needs a line here as well as in its setter, or it is lost at the next rebuild.
// Matrices, eye position and bump offsets are left to UpdateEffectParameters.
void CWaterfallPond::SendAll()
{
    SendTexture(m_hTextureDiffuse, m_pDiffuseTexture);
    for (int i = 0; i < 3; ++i)
        SendTexture(m_hTextureBump[i], m_pBumpTextures[i]);
    if (m_bSpecularTexture)
        SendTexture(m_hTextureSpecular, m_pSpecularTexture);
    SendTexture(m_hTextureEnvironment, m_pEnvironmentTexture);
    SendTexture(m_hTextureReflection, m_pReflectionTexture);
    SendTexture(m_hTextureRefraction, m_pRefractionTexture);
    SendTexture(m_hTextureDepth, DepthTexture());
    SendFloat(m_hBumpTexCoordTile, m_fBumpTile);
    SendVector(m_hBumpCorrection, D3DXVECTOR4(m_BumpCorrection.x, m_BumpCorrection.y, 0.5f, 0));
    SendFloat(m_hRefractIntensityPixel, m_fRefractIntensity);
    SendVector(m_hRefractFogColor, m_RefractFogColor);
    SendVector(m_hRefractShadeColor, m_RefractShadeColor);
    SendFloat(m_hRefractAttenuation, m_fRefractAttenuation);
    SendFloat(m_hReflectIntensityPixel, m_fReflectIntensity);
    SendVector(m_hReflectShadeColor, m_ReflectShadeColor);
    SendVector(m_hProjectionScale, D3DXVECTOR4(m_ProjectionScale.x * 0.5f, m_ProjectionScale.y * 0.5f, 1, 1));
    SendVector(m_hProjectionShift, D3DXVECTOR4(m_ProjectionShift.x, -m_ProjectionShift.y, 0, 0));
    SendFloat(m_hFresnelPow, m_fFresnelPow);
    SendFloat(m_hBumpAttenuationMin, m_fBumpAttenuationMin);
    SendFloat(m_hBumpAttenuationMax, m_fBumpAttenuationMax);
    SendFloat(m_hFogDensity, m_fFogDensity);
    SendFloat(m_hFogDensity2, m_fFogDensity * m_fFogDensity);
    SendVector(m_hFogColor, m_FogColor);
    SendFloat(m_hReflectionContrast, m_fReflectionContrast);
    SendFloat(m_hReflectionBrightness, m_fReflectionBrightness);
    SendFloat(m_hPlanarVsCubemapFactor, m_fPlanarVsCubemapFactor);
}
