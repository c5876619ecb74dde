// Cube environment maps: one cube texture from a DDS cube file, or built face by face
// from six image files, published in the cube cache under the map's name.
#include <Engine/Graphics/TexMap.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/ResourceManager.h>
#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/LogFile.h>

#include <d3dx9tex.h>

#include <algorithm>
#include <cctype>

namespace
{
// After the last '.' (the whole name without one), in upper case.
std::string UpperExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension;
}
}

IDirect3DBaseTexture9* EnvironmentMap::CreateTexture(IDirect3DDevice9* pDevice, const TextureBytes* pBytes,
                                                     const TextureLoadRequest* pRequest)
{
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    IDirect3DDevice9* pCreationDevice = cache.GetDevice();
    if (!pCreationDevice)
        return nullptr;

    if (UpperExtension(pRequest->strName) == "DDS")
    {
        // The whole cube from one file; the map gets no frame for it.
        if (m_pCubeTexture)
            m_pCubeTexture->Release();
        m_pCubeTexture = nullptr;
        // The wrapper reads the header before D3DX decodes and counts the cube as loaded memory.
        const HRESULT hr = cache.CreateCubeTextureFromFileInMemory(pBytes->pData, pBytes->nLength, &m_pCubeTexture);
        if (SUCCEEDED(hr) && m_pCubeTexture)
            CResourceManager::Instance().AddTexture(pRequest->strName, m_pCubeTexture);
        else
        {
            m_pCubeTexture = nullptr;
            LogPrintf(g_Log, "Error loading texture %s: %s\n", pRequest->strName.c_str(), GetDirectXErrorText(hr));
        }
        CubeTextureCache::Enter(m_strName, m_pCubeTexture);
        return nullptr;
    }

    if (m_bCubeComplete)
        return nullptr;
    // With seven names or more the first is a plain texture only and the faces follow it.
    const int offset = pRequest->nFrameCount > 6 ? 1 : 0;
    const D3DFORMAT format = ChooseOpaqueTextureFormat(pDevice);

    IDirect3DTexture9* pPlain = nullptr;
    if (pRequest->nFrameIndex == 0)
    {
        // The wrapper reads the header before D3DX decodes and counts the texture as loaded memory.
        const HRESULT hr = cache.CreateTextureFromFileInMemoryEx(pBytes->pData, pBytes->nLength, pRequest->nWidth,
                                                                 pRequest->nHeight, 1, format, s_dwFilter,
                                                                 D3DX_DEFAULT, nullptr, &pPlain);
        if (FAILED(hr) || !pPlain)
        {
            pPlain = nullptr;
            LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
            LogPrintf(g_Log, "Error creating EnvironmentMap %s: %s\n", pRequest->strName.c_str(),
                      GetDirectXErrorText(hr));
        }
        if (pRequest->nFrameCount > 6)
            return pPlain;
    }

    if (!m_pCubeTexture)
    {
        if (FAILED(D3DXCreateCubeTexture(pCreationDevice, pRequest->nWidth, 1, 0, format, D3DPOOL_MANAGED,
                                         &m_pCubeTexture)) ||
            !m_pCubeTexture)
        {
            m_pCubeTexture = nullptr;
            LogPrintf(g_Log, "Warning: Can't create cube environment map!\n");
            m_bCubeComplete = true;
            // The plain texture of this frame is not handed out: nothing would release it.
            if (pPlain)
                pPlain->Release();
            return nullptr;
        }
        cache.AddCreatedTextureMemory(static_cast<int>(GetCubeTextureMemorySize(m_pCubeTexture)));
        CResourceManager::Instance().AddTexture(pRequest->strName, m_pCubeTexture);
    }

    // Frame indices past the sixth face have no face to fill.
    const int face = pRequest->nFrameIndex - offset;
    if (face >= 0 && face <= 5)
    {
        IDirect3DSurface9* pFace = nullptr;
        HRESULT hr = m_pCubeTexture->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &pFace);
        if (SUCCEEDED(hr) && pFace)
            hr = cache.CheckTextureFile(pBytes->pData, pBytes->nLength);
        if (SUCCEEDED(hr) && pFace)
            hr = D3DXLoadSurfaceFromFileInMemory(pFace, nullptr, nullptr, pBytes->pData, pBytes->nLength, nullptr,
                                                 D3DX_DEFAULT, 0, nullptr);
        if (FAILED(hr))
        {
            LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, __LINE__);
            LogPrintf(g_Log, "Error: %s\n", GetDirectXErrorText(hr));
        }
        if (pFace)
            pFace->Release();
        if (face == 5)
        {
            m_bCubeComplete = true;
            CubeTextureCache::Enter(m_strName, m_pCubeTexture);
        }
    }
    return pRequest->nFrameIndex == 0 ? pPlain : nullptr;
}
