// A geometry object of another scene (a sky box piece) drawn in the main scene's render queue
// before everything else: blended, without depth test, optionally without user clip planes, and
// with a projection whose depth is a constant, so that the far plane never cuts it off.
#pragma once

#include <Engine/Scene/RenderQueue.h>

#include <cstdint>

class GeomObject;

// Its own single part.
class FarObject : public RenderQueueObject, public RenderQueueObjectPart
{
public:
    static constexpr int32_t SKY_PRIORITY = 99000;
    // The clip-space depth of every sky point (float bits 0x3F7FFFEF).
    static const float SKY_DEPTH;

    explicit FarObject(GeomObject* pObject);
    virtual ~FarObject() = default;

    int GetNumParts() override { return 1; }
    RenderQueueObjectPart* GetPart(int) override { return this; }

    void Render() override;
    void UpdateSortKey() override;

    void SetOrder(uint32_t order) { m_nOrder = order; }
    uint32_t GetOrder() const { return m_nOrder; }
    void SetClipPlanesOff(bool off) { m_bClipPlanesOff = off; }
    GeomObject* GetObject() const { return m_pObject; }

private:
    GeomObject* m_pObject;
    uint32_t m_nOrder = 0;
    bool m_bClipPlanesOff = true;
};
