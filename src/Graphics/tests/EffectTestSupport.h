// Helpers of the effect tests: the state cache bound to a recording fake in front of the
// shared test device, shaders assembled on the real device, and the log since a mark (CLogWatch).
#pragma once

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Utils/LogFile.h>

#include "FakeDevice.h"
#include "TestDevice.h"
#include "TestLog.h"

#include <d3dx9shader.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The device, reset to its defaults, behind a recording fake bound to the state cache.
class CRecordingEffectDevice
{
public:
    // Order matters: the real device is reset before the fake wraps it, so the reset is not among
    // the recorded calls, and the cache is bound last, once the fake exists.
    CRecordingEffectDevice()
    {
        EXPECT_TRUE(CTestDevice::Reset());
        m_pReal = CTestDevice::Get();
        m_pFake.reset(new CFakeDevice(m_pReal));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
    }
    // Runs before the members are destroyed, so m_pFake is still alive while the cache bound to it
    // is deleted.
    ~CRecordingEffectDevice()
    {
        // These calls go straight to the real device and so are not recorded. Unbinding makes the
        // device drop its references to the shaders, declaration and textures that a test bound.
        if (m_pReal)
        {
            m_pReal->SetVertexShader(nullptr);
            m_pReal->SetPixelShader(nullptr);
            m_pReal->SetVertexDeclaration(nullptr);
            for (DWORD stage = 0; stage < 8; ++stage)
                m_pReal->SetTexture(stage, nullptr);
        }
        CDeviceStateManager::DeleteInstance();
    }

    // The state calls recorded since the last clear, in order.
    std::vector<std::string> Calls() const { return m_pFake->m_Calls; }

    IDirect3DDevice9* m_pReal = nullptr;
    std::unique_ptr<CFakeDevice> m_pFake;
};

inline std::string PointerCall(const char* name, const void* pointer)
{
    return FormatCall("%s(%p)", name, pointer);
}

// Gives back a COM reference instead of deleting the object, which frees itself when its count
// reaches zero.
struct ComRelease
{
    void operator()(IUnknown* pObject) const
    {
        if (pObject)
            pObject->Release();
    }
};
// Takes over the one reference a Create call returns, without AddRef; wrapping the same raw
// pointer twice would release it twice.
template <class T>
using ComPtr = std::unique_ptr<T, ComRelease>;

// A failed assembly reports a test failure but does not stop the test; the result is then empty,
// which the Make functions check.
inline std::vector<DWORD> AssembleShader(const char* source)
{
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const HRESULT hr = D3DXAssembleShader(source, static_cast<UINT>(std::string(source).size()), nullptr, nullptr,
                                          0, &pCode, &pErrors);
    EXPECT_EQ(D3D_OK, hr) << (pErrors ? static_cast<const char*>(pErrors->GetBufferPointer()) : "");
    std::vector<DWORD> code;
    if (pCode)
    {
        const DWORD* words = static_cast<const DWORD*>(pCode->GetBufferPointer());
        // The buffer size is in bytes: 20 bytes become 5 tokens. They are copied, so the buffer
        // can be released afterwards.
        code.assign(words, words + pCode->GetBufferSize() / sizeof(DWORD));
        pCode->Release();
    }
    if (pErrors)
        pErrors->Release();
    return code;
}

inline ComPtr<IDirect3DPixelShader9> MakePixelShader(IDirect3DDevice9* pDevice,
                                                     const char* source = "ps_1_1\nmov r0, v0\n")
{
    const std::vector<DWORD> code = AssembleShader(source);
    IDirect3DPixelShader9* pShader = nullptr;
    // Without code there is nothing to create, and the caller gets an empty pointer.
    if (!code.empty())
    {
        EXPECT_EQ(D3D_OK, pDevice->CreatePixelShader(code.data(), &pShader));
    }
    return ComPtr<IDirect3DPixelShader9>(pShader);
}

inline ComPtr<IDirect3DVertexShader9> MakeVertexShader(IDirect3DDevice9* pDevice,
                                                       const char* source = "vs_1_1\ndcl_position v0\nmov oPos, v0\n")
{
    const std::vector<DWORD> code = AssembleShader(source);
    IDirect3DVertexShader9* pShader = nullptr;
    if (!code.empty())
    {
        EXPECT_EQ(D3D_OK, pDevice->CreateVertexShader(code.data(), &pShader));
    }
    return ComPtr<IDirect3DVertexShader9>(pShader);
}

inline ComPtr<IDirect3DVertexDeclaration9> MakePositionDeclaration(IDirect3DDevice9* pDevice)
{
    // One float3 position at offset 0 of stream 0; D3DDECL_END ends the list, since no element
    // count is passed.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    EXPECT_EQ(D3D_OK, pDevice->CreateVertexDeclaration(elements, &pDeclaration));
    return ComPtr<IDirect3DVertexDeclaration9>(pDeclaration);
}

