// The process-wide tally of texture memory by texture: map loading, cube maps and
// render targets report every texture they make.
#pragma once

#include <Engine/Utils/Singleton.h>

#include <d3d9.h>

#include <string>

class CResourceManager : public singleton<CResourceManager>
{
public:
    // Adds the texture's bytes (a 2D or cube texture) to the total; any other resource
    // type is logged and not counted. The name only describes the texture.
    void AddTexture(const std::string& name, IDirect3DBaseTexture9* pTexture);
    UINT GetTotalBytes() const { return m_nTotalBytes; }

private:
    friend class singleton<CResourceManager>;
    CResourceManager() = default;

    UINT m_nTotalBytes = 0;
};
