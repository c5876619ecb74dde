/*
 * Sends a run of state rows to the device through the state cache, in array order, so the later of
 * two rows for one state wins.
 */
#include <Engine/Graphics/DrawStates.h>

void ApplyDrawStates(CDeviceStateManager& cache, const DrawStateRow* pRows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const DrawStateRow& row = pRows[i];
        switch (row.m_Kind)
        {
        // The kind decides which fields count: a render row has no use for m_dwStage. A kind
        // without a case sets nothing.
        case DrawStateRow::RENDER:
            cache.SetRenderState(static_cast<D3DRENDERSTATETYPE>(row.m_dwType), row.m_dwValue);
            break;
        case DrawStateRow::STAGE:
            cache.SetTextureStageState(row.m_dwStage, static_cast<D3DTEXTURESTAGESTATETYPE>(row.m_dwType),
                                       row.m_dwValue);
            break;
        case DrawStateRow::SAMPLER:
            cache.SetSamplerState(row.m_dwStage, static_cast<D3DSAMPLERSTATETYPE>(row.m_dwType), row.m_dwValue);
            break;
        }
    }
}
