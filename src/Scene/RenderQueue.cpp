#include <Engine/Scene/RenderQueue.h>

#include <algorithm>

void RenderQueue::Add(RenderQueueObject* pObject)
{
    if (!pObject)
        return;
    for (int i = 0; i < pObject->GetNumParts(); ++i)
        m_Parts.push_back(pObject->GetPart(i));
}

void RenderQueue::Remove(RenderQueueObject* pObject)
{
    if (!pObject)
        return;
    for (int i = 0; i < pObject->GetNumParts(); ++i)
    {
        const auto it = std::find(m_Parts.begin(), m_Parts.end(), pObject->GetPart(i));
        if (it != m_Parts.end())
            m_Parts.erase(it);
    }
}

void RenderQueue::Render()
{
    for (RenderQueueObjectPart* pPart : m_Parts)
        pPart->UpdateSortKey();
    std::sort(m_Parts.begin(), m_Parts.end(), ComparePartsLess);
    for (RenderQueueObjectPart* pPart : m_Parts)
        pPart->Render();
}

bool RenderQueue::ComparePartsLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    if (a->m_nPriority != b->m_nPriority)
        return a->m_nPriority < b->m_nPriority;
    // std::sort needs a strict weak order; with a NaN that is equivalent to every key it could
    // run past the list. NaN keys sort last within their band.
    const bool aNaN = a->m_fKey != a->m_fKey, bNaN = b->m_fKey != b->m_fKey;
    if (aNaN || bNaN)
        return !aNaN && bNaN;
    return a->m_fKey < b->m_fKey;
}
