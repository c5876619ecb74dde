// A named, typed value of an effect that pass states and shader constants read at the
// moment a pass is applied. Materials, the engine and tuning handlers write it; it is
// always held through a shared pointer by the technique's table and the passes.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <memory>
#include <string>

class EffectVariable
{
public:
    enum ValueType
    {
        TVUndefined = 0,
        TVDWORD = 1,
        TVVector = 2,
        TVMatrix = 3,
        TVTexture = 4,
        TVMatrixArray = 5,
        TVVectorArray = 6,
    };

    EffectVariable(const char* name, const char* effectName);
    // Copies every field, the borrowed texture and array pointers included.
    EffectVariable(const EffectVariable&) = default;
    EffectVariable& operator=(const EffectVariable&) = default;

    // The first typed write fixes the kind; a later write of another kind is dropped.
    void SetDWORD(DWORD value);
    void SetVector(const D3DXVECTOR4& value);
    void SetMatrix(const D3DXMATRIX& value);
    // Borrowed: the owner keeps the texture alive while passes may read it.
    void SetTexture(IDirect3DBaseTexture9* pTexture);

    // Borrowed caller storage, read only when a pass uploads it. Always switch the kind;
    // a count above the declared capacity is logged and clipped to it.
    void SetMatrixArray(const D3DXMATRIX* pMatrices, unsigned count);
    void SetVectorArray(const D3DXVECTOR4* pVectors, unsigned count);
    // Capacity of an array value, declared by the effect description reader.
    void SetArraySize(unsigned capacity) { m_nArraySize = capacity; }

    ValueType GetType() const { return m_Type; }
    unsigned GetArraySize() const { return m_nArraySize; }
    const D3DXMATRIX* GetMatrixArray() const { return m_pMatrixArray; }
    unsigned GetMatrixCount() const { return m_nMatrixCount; }
    const D3DXVECTOR4* GetVectorArray() const { return m_pVectorArray; }
    unsigned GetVectorCount() const { return m_nVectorCount; }
    std::string GetName() const { return m_Name; }
    const std::string& GetEffectName() const { return m_EffectName; }
    void SetEffectName(const std::string& name) { m_EffectName = name; }

    // The fields themselves, whatever the kind: a pass reads the one its state needs.
    const DWORD* GetDWORD() const { return &m_dwValue; }
    const D3DXVECTOR4* GetVector() const { return &m_vValue; }
    const D3DXMATRIX* GetMatrix() const { return &m_mValue; }
    IDirect3DBaseTexture9* const* GetTexture() const { return &m_pTexture; }

    // Writes the value to the log, as "TVVector:(1.000000, ...)"; no line end of its own
    // except inside matrices.
    void Print() const;

private:
    DWORD m_dwValue = 0;
    D3DXVECTOR4 m_vValue;
    D3DXMATRIX m_mValue;
    IDirect3DBaseTexture9* m_pTexture = nullptr;
    ValueType m_Type = TVUndefined;
    std::string m_Name;
    std::string m_EffectName;
    const D3DXMATRIX* m_pMatrixArray = nullptr;
    unsigned m_nMatrixCount = 0;
    const D3DXVECTOR4* m_pVectorArray = nullptr;
    unsigned m_nVectorCount = 0;
    unsigned m_nArraySize = 0;
};

typedef std::shared_ptr<EffectVariable> EffectVariablePtr;
