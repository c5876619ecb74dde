// The render queue: parts added and removed by object, re-keyed, sorted by band and key and drawn
// in that order every frame; the far object that draws a sky piece first, blended, without depth
// test or clip planes and with a constant depth just inside the far plane.
#include <Engine/Scene/RenderQueue.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Scene/FarObject.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>

#include "FakeDevice.h"
#include "PackFixture.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A part with a fixed band and key that writes its name into a shared list when drawn.
class NamedPart : public RenderQueueObjectPart
{
public:
    NamedPart(const std::string& name, int32_t priority, float key, std::vector<std::string>& drawn)
        : m_Name(name), m_nNextPriority(priority), m_fNextKey(key), m_Drawn(drawn)
    {
    }
    void Render() override { m_Drawn.push_back(m_Name); }
    void UpdateSortKey() override
    {
        ++m_nKeyUpdates;
        m_nPriority = m_nNextPriority;
        m_fKey = m_fNextKey;
    }

    std::string m_Name;
    int32_t m_nNextPriority;
    float m_fNextKey;
    std::vector<std::string>& m_Drawn;
    int m_nKeyUpdates = 0;
};

// An object over a list of parts.
class PartList : public RenderQueueObject
{
public:
    int GetNumParts() override
    {
        ++m_nCountQuestions;
        return static_cast<int>(m_Parts.size());
    }
    RenderQueueObjectPart* GetPart(int index) override { return m_Parts[index].get(); }

    void Add(const std::string& name, int32_t priority, float key, std::vector<std::string>& drawn)
    {
        m_Parts.emplace_back(new NamedPart(name, priority, key, drawn));
    }

    std::vector<std::unique_ptr<NamedPart>> m_Parts;
    int m_nCountQuestions = 0;
};

std::vector<std::string> Names(const RenderQueue& queue)
{
    std::vector<std::string> names;
    for (const RenderQueueObjectPart* pPart : queue.GetParts())
        names.push_back(static_cast<const NamedPart*>(pPart)->m_Name);
    return names;
}
}

TEST(RenderQueue, AddAndRemoveByObject)
{
    std::vector<std::string> drawn;
    RenderQueue queue;
    PartList empty, a, b;
    a.Add("a0", 0, 0, drawn);
    a.Add("a1", 0, 0, drawn);
    b.Add("b0", 0, 0, drawn);

    queue.Add(&empty);
    queue.Remove(&empty);
    queue.Remove(&a);   // never added: nothing changes
    EXPECT_EQ(0u, queue.GetSize());
    queue.Render();     // an empty queue draws nothing
    EXPECT_TRUE(drawn.empty());

    a.m_nCountQuestions = 0;
    queue.Add(&a);
    EXPECT_EQ(3, a.m_nCountQuestions) << "the count is asked again after each part";
    queue.Add(&b);
    queue.Add(&a);      // twice: its parts are queued twice
    EXPECT_EQ((std::vector<std::string>{"a0", "a1", "b0", "a0", "a1"}), Names(queue));
    queue.Remove(&a);   // the first entry of each part goes
    EXPECT_EQ((std::vector<std::string>{"b0", "a0", "a1"}), Names(queue));
    queue.Remove(&a);
    queue.Remove(&a);
    EXPECT_EQ((std::vector<std::string>{"b0"}), Names(queue));
    queue.Add(nullptr);
    queue.Remove(nullptr);
    EXPECT_EQ(1u, queue.GetSize());
}

TEST(RenderQueue, DrawsByBandThenKeyAfterUpdatingEveryKey)
{
    std::vector<std::string> drawn;
    RenderQueue queue;
    PartList parts;
    // The bands of the program: sky, opaque by buffer group near first, transparent far first.
    parts.Add("transparent near", 200000, -10.0f, drawn);
    parts.Add("opaque group 1", 100001, 1.0f, drawn);
    parts.Add("opaque far", 100000, 20.0f, drawn);
    parts.Add("transparent far", 200000, -20.0f, drawn);
    parts.Add("opaque near mesh 1", 100000, 10.0001f, drawn);
    parts.Add("opaque near mesh 0", 100000, 10.0f, drawn);
    parts.Add("sky", 99000, 0.0f, drawn);
    parts.Add("negative band", -5, 1e30f, drawn);
    queue.Add(&parts);
    queue.Render();
    for (const auto& part : parts.m_Parts)
        EXPECT_EQ(1, part->m_nKeyUpdates) << part->m_Name;
    const std::vector<std::string> order = {"negative band",      "sky",          "opaque near mesh 0",
                                            "opaque near mesh 1", "opaque far",   "opaque group 1",
                                            "transparent far",    "transparent near"};
    EXPECT_EQ(order, drawn);
    EXPECT_EQ(order, Names(queue)) << "the list keeps its sorted order";

    // New keys are taken at the next frame; a part added in between finds its place then.
    parts.m_Parts[2]->m_fNextKey = 5.0f;   // "opaque far" comes nearest
    PartList late;
    late.Add("late sky", 99000, 0.0f, drawn);
    queue.Add(&late);
    EXPECT_EQ("late sky", Names(queue).back());
    drawn.clear();
    queue.Render();
    EXPECT_EQ("opaque far", drawn[3]);
    EXPECT_EQ("opaque group 1", drawn[6]);
}

TEST(RenderQueue, OrderOfPriorityAndKeyIncludingNaN)
{
    std::vector<std::string> drawn;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    NamedPart a("a", 1, 2.0f, drawn), b("b", 1, 3.0f, drawn), c("c", 2, -100.0f, drawn), n("n", 1, nan, drawn);
    for (NamedPart* pPart : {&a, &b, &c, &n})
        pPart->UpdateSortKey();
    EXPECT_TRUE(RenderQueue::ComparePartsLess(&a, &b));
    EXPECT_FALSE(RenderQueue::ComparePartsLess(&b, &a));
    EXPECT_TRUE(RenderQueue::ComparePartsLess(&b, &c)) << "the band decides first";
    EXPECT_FALSE(RenderQueue::ComparePartsLess(&a, &a));
    // A NaN key keeps the order strict: it sorts after the numbers of its band, before the next band.
    EXPECT_TRUE(RenderQueue::ComparePartsLess(&b, &n));
    EXPECT_FALSE(RenderQueue::ComparePartsLess(&n, &b));
    EXPECT_FALSE(RenderQueue::ComparePartsLess(&n, &n));
    EXPECT_TRUE(RenderQueue::ComparePartsLess(&n, &c));

    // Many NaN keys among numbers still sort into a whole, ordered list.
    std::vector<std::unique_ptr<NamedPart>> many;
    RenderQueue queue;
    PartList list;
    for (int i = 0; i < 40; ++i)
        list.Add(std::to_string(i), 100000, i % 3 == 0 ? nan : float(40 - i), drawn);
    queue.Add(&list);
    queue.Render();
    ASSERT_EQ(40u, drawn.size() - 0);
    float previous = -1;
    bool inNaN = false;
    for (const RenderQueueObjectPart* pPart : queue.GetParts())
    {
        if (std::isnan(pPart->m_fKey))
            inNaN = true;
        else
        {
            EXPECT_FALSE(inNaN) << "a number after a NaN key";
            EXPECT_LT(previous, pPart->m_fKey);
            previous = pPart->m_fKey;
        }
    }
}

namespace
{
// Records each projection set on the device.
class ProjectionDevice : public CFakeDevice
{
public:
    using CFakeDevice::CFakeDevice;
    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* pMatrix) override
    {
        if (type == D3DTS_PROJECTION)
            m_Projections.push_back(*pMatrix);
        return CFakeDevice::SetTransform(type, pMatrix);
    }
    std::vector<D3DXMATRIX> m_Projections;
};

GeomObject* MakeSkyPiece()
{
    ScenePackWriter::Pack pack;
    ScenePackWriter::GeomObjectDesc piece(ScenePackWriter::ObjectDesc("SkyNorth", "", ScenePackWriter::Identity()));
    piece.AddStaticMesh(PackFixture::Quad("Sky"));
    piece.AddStaticMesh(PackFixture::Quad("Sky", 1));
    pack.AddGeomObject(piece, nullptr);
    return new GeomObject(pack.Message().geomobject(0), nullptr);
}
}

TEST(FarObject, IsItsOwnPartInTheSkyBand)
{
    FarObject skyPart(nullptr);
    EXPECT_EQ(1, skyPart.GetNumParts());
    EXPECT_EQ(&skyPart, skyPart.GetPart(0));
    EXPECT_EQ(&skyPart, skyPart.GetPart(7));
    skyPart.m_fKey = 5;
    skyPart.UpdateSortKey();
    EXPECT_EQ(99000, skyPart.m_nPriority);
    EXPECT_EQ(0.0f, skyPart.m_fKey);
    skyPart.SetOrder(3);
    skyPart.UpdateSortKey();
    EXPECT_EQ(99003, skyPart.m_nPriority);
    uint32_t bits;
    std::memcpy(&bits, &FarObject::SKY_DEPTH, 4);
    EXPECT_EQ(0x3F7FFFEFu, bits);
    skyPart.Render();   // without an object: nothing
}

TEST(FarObject, DrawsEveryMeshBlendedWithoutDepthAndWithAConstantDepth)
{
    ASSERT_TRUE(CTestDevice::Reset());
    ProjectionDevice device(CTestDevice::Get());
    CDeviceStateManager::DeleteInstance();
    CDeviceStateManager& cache = CDeviceStateManager::Instance();
    cache.Initialize(&device);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
    cache.SetTransform(D3DTS_PROJECTION, projection);
    cache.SetRenderState(D3DRS_ZENABLE, TRUE);
    cache.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    {
        std::unique_ptr<GeomObject> piece(MakeSkyPiece());
        piece->UpdateHierarchy();
        // No camera has published a frustum here.
        for (unsigned i = 0; i < piece->GetNumMeshes(); ++i)
            piece->GetMesh(i)->SetFrustumTest(false);
        FarObject skyPart(piece.get());
        device.m_Projections.clear();
        device.ClearCalls();
        skyPart.Render();

        // Both meshes are drawn, between the sky projection and the kept one.
        ASSERT_EQ(2u, device.m_Projections.size());
        D3DXMATRIX sky = projection;
        sky._33 = 0;
        sky._43 = FarObject::SKY_DEPTH;
        EXPECT_EQ(0, std::memcmp(&sky, &device.m_Projections[0], sizeof(sky)));
        EXPECT_EQ(0, std::memcmp(&projection, &device.m_Projections[1], sizeof(projection)));
        EXPECT_EQ(2u, device.Count("DrawIndexedPrimitive"));
        const std::vector<std::string>& calls = device.m_Calls;
        const auto at = [&calls](const std::string& call) {
            return std::find(calls.begin(), calls.end(), call) - calls.begin();
        };
        const auto firstDraw = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
                                   return call.compare(0, 20, "DrawIndexedPrimitive") == 0;
                               }) - calls.begin();
        EXPECT_LT(at("SetRenderState(27, 0x1)"), firstDraw) << "blended";
        EXPECT_LT(at("SetRenderState(7, 0x0)"), firstDraw) << "no depth test";
        EXPECT_LT(at("SetRenderState(152, 0x0)"), firstDraw) << "no clip planes";
        // The pop brings every state back; the projection is the caller's again.
        EXPECT_EQ(DWORD(TRUE), cache.GetRenderState(D3DRS_ZENABLE));
        EXPECT_EQ(DWORD(FALSE), cache.GetRenderState(D3DRS_ALPHABLENDENABLE));
        EXPECT_EQ(1u, cache.GetRenderState(D3DRS_CLIPPLANEENABLE));
        EXPECT_EQ(0, std::memcmp(&projection, &cache.GetTransformSlot(D3DTS_PROJECTION), sizeof(projection)));

        // With the clip planes left on, the far object does not touch them.
        skyPart.SetClipPlanesOff(false);
        device.ClearCalls();
        skyPart.Render();
        EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "SetRenderState(152, 0x0)"));
    }
    CVertexBufferManager::Instance().OnLostDevice();
    CIndexBufferManager::Instance().OnLostDevice();
    CDeviceStateManager::DeleteInstance();
}
