// The draw order of a scene: a flat list of parts, re-keyed, sorted and drawn once a frame in
// ascending (priority, key) order. Sky objects come first (99000 + n), opaque geometry next
// grouped by the vertex buffer it draws from (100000 + group) and near first, transparent
// geometry last from far to near (200000, negated distance).
#pragma once

#include <cstdint>
#include <vector>

// One drawable unit; it belongs to its object, which keeps it as long as the object lives.
class RenderQueueObjectPart
{
public:
    virtual void Render() = 0;
    virtual void UpdateSortKey() = 0;

    int32_t m_nPriority = 0;
    float m_fKey = 0;

protected:
    ~RenderQueueObjectPart() = default;
};

// A source of parts. The render queue asks for parts 0, 1, 2 ... in order.
class RenderQueueObject
{
public:
    virtual int GetNumParts() = 0;
    virtual RenderQueueObjectPart* GetPart(int index) = 0;

protected:
    ~RenderQueueObject() = default;
};

// Holds bare pointers: a part leaves the queue (Remove) before its object is destroyed.
class RenderQueue
{
public:
    // Appends the parts in index order; the part count is asked again after each part. Adding
    // an object twice queues its parts twice.
    void Add(RenderQueueObject* pObject);
    // For each part of the object, the first queue entry of that part leaves the queue.
    void Remove(RenderQueueObject* pObject);
    // Sort keys, sort, draw.
    void Render();

    // Priority first (signed), then key; a NaN key comes after every number of its band.
    static bool ComparePartsLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);

    const std::vector<RenderQueueObjectPart*>& GetParts() const { return m_Parts; }
    size_t GetSize() const { return m_Parts.size(); }

private:
    std::vector<RenderQueueObjectPart*> m_Parts;
};
