/*
 * Adds the size of each 2D or cube texture to a running byte total; the type the texture itself
 * reports picks the cast and size function, and other types are only logged.
 */
#include <Engine/Graphics/ResourceManager.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/LogFile.h>

void CResourceManager::AddTexture(const std::string&, IDirect3DBaseTexture9* pTexture)
{
    if (!pTexture)
        return;
    const D3DRESOURCETYPE type = pTexture->GetType();
    if (type == D3DRTYPE_TEXTURE)
        m_nTotalBytes += GetTextureMemorySize(static_cast<IDirect3DTexture9*>(pTexture));
    else if (type == D3DRTYPE_CUBETEXTURE)
        m_nTotalBytes += GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(pTexture));
    else
        LogPrintf(g_Log, "CResourceManager: unknown texture type: %u\n", static_cast<unsigned>(type));
}
