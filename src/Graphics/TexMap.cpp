// Texture maps: frame animation, UV animation and the per-kind texture transforms.
#include <Engine/Graphics/TexMap.h>

#include <Engine/Utils/Angles.h>

#include <d3dx9tex.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

Map::CTextureSizeModifier* Map::s_pSizeModifier = nullptr;
DWORD Map::s_dwFilter = D3DX_FILTER_TRIANGLE;
int DiffuseMap::s_nMipLevels = 1;
int DiffuseAlphaMap::s_nMipLevels = 1;
int AlphaMap::s_nMipLevels = 1;
int LightMap::s_nMipLevels = 1;
// Shared by all projection maps; while either pointer is null, UpdateTransform stops after the
// base step.
IMapCamera* ProjectionMap::s_pCamera = nullptr;
IMapCamera* ProjectionMap::s_pProjector = nullptr;
IMapCamera* EnvironmentMap::s_pCamera = nullptr;

namespace
{
// Truncation toward zero to 32 bits, read as unsigned: a negative value wraps as its
// two's complement. Out of the 64-bit range (or NaN) gives what the processor's own
// conversion gives, the "integer indefinite" 0x80000000.
uint32_t FrameNumber(double value)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up
    // here.
    if (!(std::fabs(value) < 9.0e18))
        return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}
}

Map::Map()
{
    D3DXMatrixIdentity(&m_TextureTransform);
}

Map::~Map() = default;

void Map::UpdateTransform(void*, void*)
{
    // Without frames or UV animation the matrix keeps its last value, and GetTransformFlags
    // disables its use.
    if (m_Frames.empty() || !m_bUVAnimation)
        return;
    const float t = static_cast<float>(m_UVTimer.GetTime());
    m_UVState[0] = t * m_UVAnimation.fRotationSpeed;
    m_UVState[1] = m_UVAnimation.fCentreU;
    m_UVState[2] = m_UVAnimation.fCentreV;
    m_UVState[3] = t * m_UVAnimation.fScrollU;
    m_UVState[4] = t * m_UVAnimation.fScrollV;
    m_UVState[5] = m_UVAnimation.fScaleU;
    m_UVState[6] = m_UVAnimation.fScaleV;

    const D3DXVECTOR3 scaling(m_UVScale[0] * m_UVState[5], m_UVScale[1] * m_UVState[6], 0.0f);
    const D3DXVECTOR3 centre(m_UVState[1], m_UVState[2], 0.0f);
    // A quaternion holds the sine and cosine of half the angle: a quarter turn about z becomes (0,
    // 0, 0.707, 0.707).
    const float halfAngle = m_UVState[0] * 0.5f;
    const D3DXQUATERNION rotation(0.0f, 0.0f, std::sin(halfAngle), std::cos(halfAngle));
    const D3DXVECTOR3 translation(m_UVOffset[0] + m_UVState[3], m_UVOffset[1] + m_UVState[4], 0.0f);
    D3DXMatrixTransformation(&m_TextureTransform, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    // Two-component coordinates are transformed as (u, v, 1): the translation goes to row 3.
    m_TextureTransform._31 = m_TextureTransform._41;
    m_TextureTransform._32 = m_TextureTransform._42;
    m_bChanged = true;
}

int Map::GetFrameIndex()
{
    // A fixed frame overrides the timer and is not limited to the frame count here; GetTexture
    // returns null when it is too large.
    if (m_nFixedFrame >= 0)
        return m_nFixedFrame;
    if (!(m_fFrameRate > 0.0f) || m_Frames.empty())
        return 0;
    const double frame = static_cast<double>(m_fFrameRate) * m_FrameTimer.GetTime() + m_fFrameOffset;
    // At 10 frames per second, 0.75 seconds and offset 0 give 7.5, cut to 7, which is frame 3 of
    // 4. The unsigned remainder keeps the index from going negative: -1 becomes 4294967295, again
    // frame 3 of 4.
    return static_cast<int>(FrameNumber(frame) % static_cast<uint32_t>(m_Frames.size()));
}

void Map::SetFrameRate(float fFramesPerSecond)
{
    m_fFrameOffset = 0.0f;
    m_FrameTimer.SetTime(0.0f);
    m_fFrameRate = fFramesPerSecond;
}

void Map::SetFrameTime(float fSeconds)
{
    m_FrameTimer.SetTime(-fSeconds);
}

void Map::ChangeFrameRate(float fFramesPerSecond)
{
    // The frames played so far move into the offset before timer and rate change, so the animation
    // continues without a jump: 3 seconds at 10 per second leave 30, and the new rate counts on
    // from there. SetFrameRate starts over at 0 instead.
    m_fFrameOffset =
        static_cast<float>(m_fFrameOffset + static_cast<double>(m_fFrameRate) * m_FrameTimer.GetTime());
    m_FrameTimer.SetTime(0.0f);
    m_fFrameRate = fFramesPerSecond;
}

void Map::SetUVAnimation(const UVAnimation& animation, float fStartTime)
{
    m_bUVAnimation = true;
    m_UVTimer.SetTime(fStartTime);
    m_UVAnimation = animation;
    // Rotation, centre and scroll start at 0 and both scales at 1, which matches the identity
    // matrix used until the next UpdateTransform.
    const float initialState[7] = {0, 0, 0, 0, 0, 1, 1};
    std::copy(initialState, initialState + 7, m_UVState);
    D3DXMatrixIdentity(&m_TextureTransform);
    m_bChanged = true;
}

void Map::GetUVAnimation(UVAnimation& animation) const
{
    animation = m_UVAnimation;
}

void Map::SetTransformBase(const MapTransformBase& base)
{
    m_TransformBase = base;
    m_bTransformBase = true;
}

void Map::AddTexture(IDirect3DBaseTexture9* pTexture)
{
    m_Frames.push_back(pTexture);
    m_bChanged = true;
}

DWORD Map::GetTexCoordIndex() const
{
    return m_wTexCoordIndex;
}

DWORD Map::GetTransformFlags() const
{
    return m_Frames.empty() || !m_bUVAnimation ? D3DTTFF_DISABLE : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* Map::GetTexture()
{
    const int index = GetFrameIndex();
    // Also covers an empty list, for which GetFrameIndex may return 0.
    if (index < 0 || static_cast<size_t>(index) >= m_Frames.size())
        return nullptr;
    return m_Frames[index];
}

void Map::ClearTextures()
{
    m_Frames.clear();
    m_bChanged = true;
}

void Map::SetAddressModes(D3DTEXTUREADDRESS u, D3DTEXTUREADDRESS v)
{
    m_AddressU = u;
    m_AddressV = v;
    m_bChanged = true;
}

void Map::ResetTexCoordIndex()
{
    m_wTexCoordIndex = 0;
    m_bChanged = true;
}

void Map::SetUVOffset(float u, float v)
{
    m_UVOffset[0] = u;
    m_UVOffset[1] = v;
}

void Map::SetUVScale(float u, float v)
{
    m_UVScale[0] = u;
    m_UVScale[1] = v;
}

bool Map::TakeChanged()
{
    // An animated or fixed-frame map with textures reports a change on every call and leaves
    // m_bChanged as it is. For other maps the flag is consumed, so a second call returns false
    // until something changes again.
    const bool animated = m_fFrameRate > 0.0f || m_nFixedFrame >= 0;
    if (animated && !m_Frames.empty())
        return true;
    const bool changed = m_bChanged;
    m_bChanged = false;
    return changed;
}

DWORD Map::SetTextureFilter(DWORD dwFilter)
{
    // The filter is shared by all maps; returning the old value lets a caller put it back.
    const DWORD previous = s_dwFilter;
    s_dwFilter = dwFilter;
    return previous;
}

void ProjectionMap::SetExtent(float fWidth, float fHeight)
{
    // These act as half sizes around the projection's centre. UpdateTransform divides by both, so
    // neither may be zero.
    m_fWidth = fWidth;
    m_fHeight = fHeight;
}

void ProjectionMap::UpdateTransform(void* pReserved1, void* pReserved2)
{
    // The base step must run first, because its translation in _31 and _32 is read below.
    Map::UpdateTransform(pReserved1, pReserved2);
    if (!s_pProjector || !s_pCamera)
        return;
    // Both views are refreshed before their matrices are read, so the product does not mix in an
    // outdated one.
    s_pCamera->UpdateView();
    s_pProjector->UpdateView();
    D3DXMATRIX cameraToWorld, cameraToProjector;
    D3DXMatrixInverse(&cameraToWorld, nullptr, &s_pCamera->GetViewMatrix());
    D3DXMatrixMultiply(&cameraToProjector, &cameraToWorld, &s_pProjector->GetViewMatrix());
    // Row 3 carries the UV-animation translation of the base step (or what the previous
    // update left there) into the projection's centre.
    const D3DXMATRIX toTexture(0.5f / m_fWidth, 0.0f, 0.0f, 0.0f,
                               0.0f, -0.5f / m_fHeight, 0.0f, 0.0f,
                               0.0f, 0.0f, 1.0f, 0.0f,
                               m_TextureTransform._31 + 0.5f, m_TextureTransform._32 + 0.5f, 0.0f, 1.0f);
    // Points go from camera space to the projector and then to texture space. Without a UV offset,
    // x = -m_fWidth gives u = 0 and x = m_fWidth gives u = 1, while y = m_fHeight gives v = 0
    // because v runs downwards.
    D3DXMatrixMultiply(&m_TextureTransform, &cameraToProjector, &toTexture);
    m_bChanged = true;
}

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other)
    : Map(other), m_pCubeTexture(other.m_pCubeTexture), m_bCubeComplete(other.m_bCubeComplete)
{
    // Each copy holds its own reference, which its destructor releases.
    if (m_pCubeTexture)
        m_pCubeTexture->AddRef();
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other)
{
    if (this == &other)
        return *this;
    Map::operator=(other);
    TakeCubeTexture(other.m_pCubeTexture);
    // Must follow TakeCubeTexture, which sets the flag to true; otherwise a copy of a half-built
    // cube would count as complete.
    m_bCubeComplete = other.m_bCubeComplete;
    return *this;
}

EnvironmentMap::~EnvironmentMap()
{
    if (m_pCubeTexture)
        m_pCubeTexture->Release();
    m_pCubeTexture = nullptr;
}

void EnvironmentMap::TakeCubeTexture(IDirect3DCubeTexture9* pCube)
{
    // The new reference first: the cube may be the one already held.
    if (pCube)
        pCube->AddRef();
    if (m_pCubeTexture)
        m_pCubeTexture->Release();
    m_pCubeTexture = pCube;
    m_bCubeComplete = true;
}

void EnvironmentMap::UpdateTransform(void* pReserved1, void* pReserved2)
{
    Map::UpdateTransform(pReserved1, pReserved2);
    // This branch replaces the base step's matrix, so UV animation has no effect here. A normal's
    // x from -1 to 1 maps to u from 0 to 1, and y = 1 maps to v = 0.
    if (!m_pCubeTexture)
    {
        // A camera-space normal becomes sphere-map coordinates.
        m_TextureTransform = D3DXMATRIX(0.5f, 0.0f, 0.0f, 0.0f,
                                        0.0f, -0.5f, 0.0f, 0.0f,
                                        0.0f, 0.0f, 1.0f, 0.0f,
                                        0.5f, 0.5f, 0.0f, 1.0f);
        m_bChanged = true;
        return;
    }
    if (!s_pCamera)
        return;
    // Camera-space reflection vectors turned into the cube texture's axes.
    static const D3DXMATRIX s_CubeAxes = [] {
        D3DXMATRIX rotation, flip, axes;
        D3DXMatrixRotationX(&rotation, -HALF_PI);
        D3DXMatrixScaling(&flip, 1.0f, 1.0f, -1.0f);
        // The rotation applies first and the flip second; together they swap y and z, so (0, 1, 0)
        // becomes (0, 0, 1).
        D3DXMatrixMultiply(&axes, &rotation, &flip);
        return axes;
    }();
    D3DXMATRIX cameraToWorld;
    D3DXMatrixInverse(&cameraToWorld, nullptr, &s_pCamera->GetViewMatrix());
    // Reflection vectors are directions, so only the camera's rotation may act on them; its
    // position would shift the lookup.
    cameraToWorld._41 = cameraToWorld._42 = cameraToWorld._43 = 0.0f;
    D3DXMatrixMultiply(&m_TextureTransform, &cameraToWorld, &s_CubeAxes);
    m_bChanged = true;
}

DWORD EnvironmentMap::GetTexCoordIndex() const
{
    // The choice has to match GetTransformFlags and UpdateTransform: a cube is looked up with
    // three coordinates, a sphere map with two.
    return m_pCubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

DWORD EnvironmentMap::GetTransformFlags() const
{
    return m_pCubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetTexture()
{
    if (m_pCubeTexture)
        return m_pCubeTexture;
    // Only the first frame is used, whatever the frame rate or fixed frame says.
    return m_Frames.empty() ? nullptr : m_Frames.front();
}
