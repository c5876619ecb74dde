#include <Engine/Graphics/DrawStates.h>

void ApplyDrawStates(CDeviceStateManager& cache, const DrawStateRow* pRows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const DrawStateRow& row = pRows[i];
        if (row.m_Kind == DrawStateRow::RENDER)
            cache.SetRenderState(static_cast<D3DRENDERSTATETYPE>(row.m_dwType), row.m_dwValue);
        else
            cache.SetTextureStageState(row.m_dwStage, static_cast<D3DTEXTURESTAGESTATETYPE>(row.m_dwType),
                                       row.m_dwValue);
    }
}
