/*
 * Holds one effect constant as a tagged value. The DWORD, vector, matrix and texture setters give
 * an undefined variable its type and afterwards write only if that type is their own, while the
 * two array setters retag the variable whatever it held before. Print reads the tag to pick which
 * field to log, so the tag and its field have to change together.
 */
#include <Engine/Graphics/EffectVariable.h>

#include <Engine/Utils/LogFile.h>

#include <algorithm>

// A null name or effect name becomes an empty string, because a std::string cannot be built from a
// null pointer.
EffectVariable::EffectVariable(const char* name, const char* effectName)
    : m_vValue(0.0f, 0.0f, 0.0f, 0.0f), m_Name(name ? name : ""), m_EffectName(effectName ? effectName : "")
{
    D3DXMatrixIdentity(&m_mValue);
}

void EffectVariable::SetDWORD(DWORD value)
{
    // An undefined variable takes its type from this call. One that already is, say, a TVVector
    // keeps both its type and its value, and the call is dropped without a log entry.
    if (m_Type == TVUndefined)
        m_Type = TVDWORD;
    if (m_Type == TVDWORD)
        m_dwValue = value;
}

void EffectVariable::SetVector(const D3DXVECTOR4& value)
{
    if (m_Type == TVUndefined)
        m_Type = TVVector;
    if (m_Type == TVVector)
        m_vValue = value;
}

void EffectVariable::SetMatrix(const D3DXMATRIX& value)
{
    if (m_Type == TVUndefined)
        m_Type = TVMatrix;
    if (m_Type == TVMatrix)
        m_mValue = value;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* pTexture)
{
    if (m_Type == TVUndefined)
        m_Type = TVTexture;
    if (m_Type == TVTexture)
        m_pTexture = pTexture;
}

void EffectVariable::SetMatrixArray(const D3DXMATRIX* pMatrices, unsigned count)
{
    // An array that is too long is reported but still accepted: with m_nArraySize 50 and a count
    // of 60, the error is logged and the first 50 matrices are used.
    if (count > m_nArraySize)
        LogPrintf(g_Log, "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", count, m_nArraySize,
                  m_EffectName.c_str(), m_Name.c_str());
    // Only the pointer is kept, not the matrices, so the caller's array must outlive every later
    // read, including the one in Print.
    m_pMatrixArray = pMatrices;
    m_Type = TVMatrixArray;
    m_nMatrixCount = std::min(count, m_nArraySize);
}

void EffectVariable::SetVectorArray(const D3DXVECTOR4* pVectors, unsigned count)
{
    if (count > m_nArraySize)
        LogPrintf(g_Log, "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count, m_nArraySize,
                  m_EffectName.c_str(), m_Name.c_str());
    m_pVectorArray = pVectors;
    m_Type = TVVectorArray;
    // The clamp keeps readers of the array inside the declared size, as for matrices.
    m_nVectorCount = std::min(count, m_nArraySize);
}

void EffectVariable::Print() const
{
    switch (m_Type)
    {
    case TVUndefined:
        LogPrintf(g_Log, "TVUndefined:?;");
        break;
    case TVDWORD:
        // The cast shows the value as signed, so 0xFFFFFFFF is logged as -1.
        LogPrintf(g_Log, "TVDWORD:%i", static_cast<int>(m_dwValue));
        break;
    case TVVector:
        LogPrintf(g_Log, "TVVector:(%f, %f, %f, %f)", m_vValue.x, m_vValue.y, m_vValue.z, m_vValue.w);
        break;
    case TVMatrix:
        LogPrintf(g_Log, "TVMatrix:(%f, %f, %f, %f\n", m_mValue._11, m_mValue._12, m_mValue._13, m_mValue._14);
        LogPrintf(g_Log, "          %f, %f, %f, %f\n", m_mValue._21, m_mValue._22, m_mValue._23, m_mValue._24);
        LogPrintf(g_Log, "          %f, %f, %f, %f\n", m_mValue._31, m_mValue._32, m_mValue._33, m_mValue._34);
        LogPrintf(g_Log, "          %f, %f, %f, %f)", m_mValue._41, m_mValue._42, m_mValue._43, m_mValue._44);
        break;
    case TVTexture:
        LogPrintf(g_Log, "TVTexture:(-----)");
        break;
    case TVMatrixArray:
        for (unsigned i = 0; i < m_nMatrixCount; ++i)
        {
            const D3DXMATRIX& m = m_pMatrixArray[i];
            LogPrintf(g_Log, "TVMatrixArray[%i]:(%f, %f, %f, %f\n", static_cast<int>(i), m._11, m._12, m._13, m._14);
            LogPrintf(g_Log, "                  %f, %f, %f, %f\n", m._21, m._22, m._23, m._24);
            LogPrintf(g_Log, "                  %f, %f, %f, %f\n", m._31, m._32, m._33, m._34);
            LogPrintf(g_Log, "                  %f, %f, %f, %f)", m._41, m._42, m._43, m._44);
        }
        break;
    case TVVectorArray:
        for (unsigned i = 0; i < m_nVectorCount; ++i)
        {
            const D3DXVECTOR4& v = m_pVectorArray[i];
            LogPrintf(g_Log, "TVVectorArray[%i]:(%f, %f, %f, %f)", static_cast<int>(i), v.x, v.y, v.z, v.w);
        }
        break;
    default:
        LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, static_cast<unsigned>(__LINE__));
        break;
    }
}
