/*
 * Checks the managers that pack many small vertex or index buffers into a few Direct3D buffers. A
 * managed buffer is a copy in system memory; asking for writable data marks it changed, and
 * Upload, GetD3DBuffer or GetOffset then runs a pass over its shared buffer that creates or grows
 * it, locks the range that needs writing and settles the offsets. After a device loss the copies
 * refill new buffers. CFakeDevice writes each call down as text and can make a call fail, so the
 * tests compare exact sizes, offsets and lock ranges.
 */
#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/BufferManager.h>
#include <Engine/Utils/LogFile.h>

#include "FakeDevice.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{
// Position takes 12 bytes and colour 4. The value shows up as 0x42 in the recorded creation calls.
const DWORD FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE; // 16 bytes a vertex
// Recorded as 0x8 in the creation calls below.
const DWORD STATIC_USAGE = D3DUSAGE_WRITEONLY;
const DWORD DYNAMIC_USAGE = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

// Fresh managers on the process-wide cache, bound to a recording fake in front
// of the freshly reset real device.
class BufferManagerTest : public ::testing::Test
{
protected:
    // The managers are local objects, not the process-wide instances, so each test starts without
    // shared buffers. The log is shared by the whole process; its present length is kept so that
    // Log() returns only what the test adds.
    void SetUp() override
    {
        ASSERT_TRUE(CTestDevice::Reset());
        m_pReal = CTestDevice::Get();
        m_pFake.reset(new CFakeDevice(m_pReal));
        CDeviceStateManager::Instance().Initialize(m_pFake.get());
        m_pVertices.reset(new CVertexBufferManager);
        m_pIndices.reset(new CIndexBufferManager);
        m_nLogMark = g_Log.GetText().size();
    }
    // The managers release their Direct3D buffers and leave the cache before the cache itself is
    // deleted. The fake device goes last, with the fixture.
    void TearDown() override
    {
        m_pVertices.reset();
        m_pIndices.reset();
        CDeviceStateManager::DeleteInstance();
    }

    // The size is given in vertices of 16 bytes, so the byte offsets expected below are vertex
    // counts times 16.
    CManagedVertexBufferPtr Vertices(UINT count, DWORD usage = STATIC_USAGE, bool own = false,
                                     D3DPOOL pool = D3DPOOL_DEFAULT)
    {
        return m_pVertices->CreateBuffer(count * 16, FVF, usage, pool, own, "test vertices");
    }

    // Fills the buffer with one byte value, marking it for upload.
    static void Fill(const CManagedVertexBufferPtr& buffer, BYTE value)
    {
        // Passing true is what marks the buffer changed. The new bytes reach Direct3D no earlier
        // than the next upload.
        std::memset(buffer->GetData(true), value, buffer->GetSize());
    }

    // Names are compared instead of pointers because a new buffer may get the address of one just
    // released. The argument matters as well: GetD3DBuffer runs the upload before the name is
    // looked up.
    std::string Name(IDirect3DVertexBuffer9* pBuffer) { return m_pFake->BufferName(pBuffer); }
    std::string Name(IDirect3DIndexBuffer9* pBuffer) { return m_pFake->BufferName(pBuffer); }

    std::vector<std::string> Locks() { return m_pFake->CallsOf("Lock"); }
    std::string Log() { return g_Log.GetText().substr(m_nLogMark); }
    CDeviceStateManager& Cache() { return CDeviceStateManager::Instance(); }

    IDirect3DDevice9* m_pReal = nullptr;
    std::unique_ptr<CFakeDevice> m_pFake;
    std::unique_ptr<CVertexBufferManager> m_pVertices;
    std::unique_ptr<CIndexBufferManager> m_pIndices;
    size_t m_nLogMark = 0;
};
}

TEST_F(BufferManagerTest, NewBufferIsAZeroedAlignedCopyWithoutDirect3DBuffer)
{
    const CManagedVertexBufferPtr buffer =
        m_pVertices->CreateBuffer(100, FVF, STATIC_USAGE, D3DPOOL_MANAGED, false, "Font");
    EXPECT_EQ(100u, buffer->GetSize());
    EXPECT_EQ(16u, buffer->GetElementSize());
    // 100 / 16 is 6.25; the last 4 bytes are stored but do not count as a vertex.
    EXPECT_EQ(6u, buffer->GetElementCount()) << "rounded down";
    EXPECT_EQ(FVF, buffer->GetFormat());
    EXPECT_EQ(STATIC_USAGE, buffer->GetUsage());
    EXPECT_EQ(D3DPOOL_MANAGED, buffer->GetPool());
    EXPECT_FALSE(buffer->IsOwnBuffer());
    EXPECT_FALSE(buffer->IsUploaded());
    EXPECT_EQ("Font", buffer->GetName());
    // Passing false reads the copy without marking it changed.
    const BYTE* pData = buffer->GetData(false);
    ASSERT_NE(nullptr, pData);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(pData) % 16);
    for (UINT i = 0; i < 100; ++i)
        EXPECT_EQ(0, pData[i]);
    EXPECT_EQ(0u, m_pFake->Count("CreateVertexBuffer")) << "made at the first upload only";

    const CManagedIndexBufferPtr indices =
        m_pIndices->CreateBuffer(12, D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_MANAGED, false, "i");
    // The element size follows from the index format: 12 bytes hold 6 indices of 2 bytes or 3 of 4
    // bytes.
    EXPECT_EQ(2u, indices->GetElementSize());
    EXPECT_EQ(6u, indices->GetElementCount());
    const CManagedIndexBufferPtr wide =
        m_pIndices->CreateBuffer(12, D3DFMT_INDEX32, STATIC_USAGE, D3DPOOL_MANAGED, false, "i");
    EXPECT_EQ(4u, wide->GetElementSize());
    EXPECT_EQ(3u, wide->GetElementCount());
}

TEST_F(BufferManagerTest, ZeroByteBufferAloneNeverGetsADirect3DBuffer)
{
    // The own flag keeps this buffer from joining others, so its shared buffer needs 0 bytes and a
    // pass has nothing to create or lock.
    const CManagedVertexBufferPtr empty = m_pVertices->CreateBuffer(0, FVF, STATIC_USAGE, D3DPOOL_DEFAULT, true, "");
    EXPECT_EQ(nullptr, empty->GetData(true));
    EXPECT_EQ(nullptr, empty->GetD3DBuffer());
    EXPECT_EQ(0u, m_pFake->Count("CreateVertexBuffer"));
    EXPECT_EQ(0u, m_pFake->Count("Lock"));
}

TEST_F(BufferManagerTest, BuffersOfOneKeyShareADirect3DBufferBackToBack)
{
    // The order of creation matters here: this buffer opens the shared buffer that the next two
    // join.
    const CManagedVertexBufferPtr own = Vertices(3, STATIC_USAGE, true);
    const CManagedVertexBufferPtr first = Vertices(4);
    const CManagedVertexBufferPtr second = Vertices(2);
    const CManagedVertexBufferPtr otherUsage = Vertices(2, DYNAMIC_USAGE);
    const CManagedVertexBufferPtr otherPool = Vertices(2, STATIC_USAGE, false, D3DPOOL_SYSTEMMEM);
    const CManagedVertexBufferPtr ownAgain = Vertices(5, STATIC_USAGE, true);

    // A buffer without the own flag joins the first shared buffer of its key, even
    // one that an own buffer started.
    EXPECT_EQ(4u, m_pVertices->GetSharedBufferCount());
    // The four are this one with its three members, the dynamic one, the system memory one and the
    // second own one. Usage and pool are part of the key, and the own flag opens a new shared
    // buffer even when a matching one exists.
    const std::string shared = Name(own->GetD3DBuffer());
    EXPECT_NE("", shared);
    EXPECT_EQ(shared, Name(first->GetD3DBuffer()));
    EXPECT_EQ(shared, Name(second->GetD3DBuffer()));
    EXPECT_EQ(0u, own->GetOffset());
    // The offsets are running sums: 3 × 16 = 48, then 48 + 4 × 16 = 112, which is 7 whole
    // vertices.
    EXPECT_EQ(48u, first->GetOffset());
    EXPECT_EQ(112u, second->GetOffset());
    EXPECT_EQ(7u, second->GetElementOffset());
    const std::string names[] = {Name(otherUsage->GetD3DBuffer()), Name(otherPool->GetD3DBuffer()),
                                 Name(ownAgain->GetD3DBuffer())};
    for (const std::string& name : names)
        EXPECT_NE(shared, name);
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
    EXPECT_EQ(0u, ownAgain->GetOffset());
    EXPECT_EQ(4u, m_pFake->Count("CreateVertexBuffer"));
}

TEST_F(BufferManagerTest, WithoutStreamOffsetsEveryBufferStandsAlone)
{
    // Set when both managers already exist, so the capability has to be looked at when a buffer is
    // created. Without stream offsets a buffer cannot start in the middle of a vertex buffer,
    // hence one shared buffer for each.
    m_pFake->m_dwDevCaps2Cleared = D3DDEVCAPS2_STREAMOFFSET;
    const CManagedVertexBufferPtr a = Vertices(4);
    const CManagedVertexBufferPtr b = Vertices(4);
    const CManagedIndexBufferPtr i = m_pIndices->CreateBuffer(6, D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_DEFAULT,
                                                             false, "");
    const CManagedIndexBufferPtr j = m_pIndices->CreateBuffer(6, D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_DEFAULT,
                                                             false, "");
    EXPECT_TRUE(a->IsOwnBuffer());
    EXPECT_TRUE(j->IsOwnBuffer());
    EXPECT_NE(Name(a->GetD3DBuffer()), Name(b->GetD3DBuffer()));
    EXPECT_NE(Name(i->GetD3DBuffer()), Name(j->GetD3DBuffer()));
    EXPECT_EQ(0u, b->GetOffset());
    EXPECT_EQ(0u, j->GetOffset());
    EXPECT_EQ(2u, m_pVertices->GetSharedBufferCount());
    EXPECT_EQ(2u, m_pIndices->GetSharedBufferCount());
}

TEST_F(BufferManagerTest, AnIndexSharedBufferHoldsAtMostAMillionIndices)
{
    // The limit counts indices, not bytes: 600000 + 400000 fills the first shared buffer exactly,
    // and a single further index opens the second.
    const CManagedIndexBufferPtr a =
        m_pIndices->CreateBuffer(600000 * 2, D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_SYSTEMMEM, false, "");
    const CManagedIndexBufferPtr b =
        m_pIndices->CreateBuffer(400000 * 2, D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_SYSTEMMEM, false, "");
    const CManagedIndexBufferPtr c =
        m_pIndices->CreateBuffer(1 * 2, D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_SYSTEMMEM, false, "");
    EXPECT_EQ(2u, m_pIndices->GetSharedBufferCount());
    EXPECT_EQ(1000000u, m_pIndices->GetSharedBuffer(0).m_nElementTotal);
    EXPECT_EQ(Name(a->GetD3DBuffer()), Name(b->GetD3DBuffer()));
    EXPECT_EQ(600000u, b->GetElementOffset());
    EXPECT_NE(Name(a->GetD3DBuffer()), Name(c->GetD3DBuffer()));
    // Offsets start again at 0 in the new shared buffer.
    EXPECT_EQ(0u, c->GetElementOffset());

    // A single request above the limit gets a shared buffer of its own.
    const CManagedIndexBufferPtr huge =
        m_pIndices->CreateBuffer(1000001 * 2, D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_SYSTEMMEM, false, "");
    // The limit decides about joining, not about the size of one request, so 1000001 indices are
    // accepted.
    EXPECT_EQ(3u, m_pIndices->GetSharedBufferCount());
}

// Sizes grow in steps of 5000 vertices or 40000 indices, and the result is at least one byte above
// the need: (need / step + 1) × step in whole numbers. With a step of 80000 bytes, a need of 16
// gives 80000, while a need of exactly 80000 gives 160000.
TEST_F(BufferManagerTest, SharedBuffersGrowInWholeStepsAboveTheirNeed)
{
    struct Case
    {
        const char* pWhat;
        std::function<void()> Make;
        const char* pCreation;
    };
    // The vectors keep the buffers alive to the end, so that the memory totals below include all
    // of them.
    std::vector<CManagedVertexBufferPtr> vertices;
    std::vector<CManagedIndexBufferPtr> indices;
    // 101 and 102 in the expected calls are the values of D3DFMT_INDEX16 and D3DFMT_INDEX32. The
    // last case has a format of 0, whose vertex size is 0; its step is then 5000 bytes, as if a
    // vertex took one byte.
    const Case cases[] = {
        {"one vertex", [&] { vertices.push_back(Vertices(1, STATIC_USAGE, true)); }, "CreateVertexBuffer(80000, 0x8, 0x42, 0)"},
        {"exactly 5000 vertices", [&] { vertices.push_back(Vertices(5000, STATIC_USAGE, true)); },
         "CreateVertexBuffer(160000, 0x8, 0x42, 0)"},
        {"one byte more than 5000 vertices",
         [&] {
             vertices.push_back(m_pVertices->CreateBuffer(80001, FVF, STATIC_USAGE, D3DPOOL_DEFAULT, true, ""));
         },
         "CreateVertexBuffer(160000, 0x8, 0x42, 0)"},
        {"exactly 40000 16-bit indices",
         [&] {
             indices.push_back(
                 m_pIndices->CreateBuffer(80000, D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_DEFAULT, true, ""));
         },
         "CreateIndexBuffer(160000, 0x8, 101, 0)"},
        {"one 32-bit index",
         [&] {
             indices.push_back(m_pIndices->CreateBuffer(4, D3DFMT_INDEX32, STATIC_USAGE, D3DPOOL_DEFAULT, true, ""));
         },
         "CreateIndexBuffer(160000, 0x8, 102, 0)"},
        {"a format without vertex size",
         [&] { vertices.push_back(m_pVertices->CreateBuffer(12, 0, STATIC_USAGE, D3DPOOL_DEFAULT, true, "")); },
         "CreateVertexBuffer(5000, 0x8, 0x0, 0)"},
    };
    for (const Case& c : cases)
    {
        m_pFake->ClearCalls();
        c.Make();
        // Uploads the newest buffer of each kind. One that an earlier case has already uploaded
        // issues no calls, so the record holds the new creation alone.
        if (!vertices.empty())
            vertices.back()->Upload();
        if (!indices.empty())
            indices.back()->Upload();
        const std::string creation(c.pCreation);
        // Cuts the expected text at the bracket, which leaves the name of the call. All creations
        // of that kind are then compared, so a second one would fail the case.
        const std::vector<std::string> made = m_pFake->CallsOf(creation.substr(0, creation.find('(')));
        EXPECT_EQ(std::vector<std::string>{c.pCreation}, made) << c.pWhat;
    }
    // With no vertex size there is nothing to divide by, and both the count and the offset in
    // elements are 0.
    EXPECT_EQ(0u, vertices.back()->GetElementCount());
    EXPECT_EQ(0u, vertices.back()->GetElementOffset());
    EXPECT_EQ(80000 + 160000 + 160000 + 5000, Cache().GetVertexBufferMemory());
    EXPECT_EQ(160000 + 160000, Cache().GetIndexBufferMemory());
}

TEST_F(BufferManagerTest, AGrowingSharedBufferIsMadeAgainAndRewrittenWhole)
{
    const CManagedVertexBufferPtr a = Vertices(3000);
    // 3000 vertices are 48000 bytes and fit the first step of 80000.
    Fill(a, 0x11);
    const std::string before = Name(a->GetD3DBuffer());
    EXPECT_EQ(80000, Cache().GetVertexBufferMemory());

    const CManagedVertexBufferPtr b = Vertices(3000); // 6000 vertices no longer fit
    m_pFake->ClearCalls();
    // This upload needs 96000 bytes and so moves to the second step, 160000. The old buffer is
    // released before the new one is made, so the two do not take up memory together.
    const std::string after = Name(b->GetD3DBuffer());
    EXPECT_NE(before, after);
    EXPECT_EQ((std::vector<std::string>{"ReleaseBuffer(" + before + ")", "CreateVertexBuffer(160000, 0x8, 0x42, 0)",
                                        "Lock(" + after + ", 0, 96000, 0x0)", "Unlock(" + after + ")"}),
              m_pFake->m_Calls);
    EXPECT_EQ(160000, Cache().GetVertexBufferMemory()) << "the old buffer's bytes were given back";
    EXPECT_EQ(160000, Cache().GetUsedMemory());
    // The new Direct3D buffer starts without content, so the pass for b has to write a as well,
    // and a counts as uploaded without having been asked.
    EXPECT_TRUE(a->IsUploaded());
    EXPECT_EQ(after, Name(a->GetD3DBuffer()));
    EXPECT_EQ(48000u, b->GetOffset());
}

TEST_F(BufferManagerTest, AChangeRelocksOnlyTheChangedRangeOfAStaticBuffer)
{
    const CManagedVertexBufferPtr a = Vertices(2);
    const CManagedVertexBufferPtr b = Vertices(3);
    const CManagedVertexBufferPtr c = Vertices(4);
    // All three are new, so the pass started by c writes them in one lock of 32 + 48 + 64 = 144
    // bytes.
    const std::string name = Name(c->GetD3DBuffer());
    EXPECT_EQ((std::vector<std::string>{"Lock(" + name + ", 0, 144, 0x0)"}), Locks());

    m_pFake->ClearCalls();
    Fill(b, 0x22);
    EXPECT_FALSE(b->IsUploaded());
    // The change in b is pending, but a itself is up to date and returns at once; b waits until it
    // is asked for.
    a->Upload();
    EXPECT_TRUE(m_pFake->m_Calls.empty()) << "an uploaded buffer does nothing, whatever its neighbours do";
    // Asking for the offset is enough to start the upload. The lock covers b alone, from byte 32
    // for 48 bytes.
    EXPECT_EQ(32u, b->GetOffset());
    EXPECT_EQ((std::vector<std::string>{"Lock(" + name + ", 32, 48, 0x0)"}), Locks());
    EXPECT_EQ(0u, a->GetOffset());
    EXPECT_EQ(80u, c->GetOffset());
    EXPECT_TRUE(a->IsUploaded() && c->IsUploaded());

    // Two changes: from the first to the last, with the unchanged one between.
    m_pFake->ClearCalls();
    Fill(a, 0x33);
    Fill(c, 0x44);
    // A single lock spans the first changed member to the last, so the unchanged b in the middle
    // is inside the range.
    c->Upload();
    EXPECT_EQ((std::vector<std::string>{"Lock(" + name + ", 0, 144, 0x0)"}), Locks());
}

TEST_F(BufferManagerTest, AFreedBufferIsReclaimedByTheNextPassThatReachesIt)
{
    CManagedVertexBufferPtr a = Vertices(2);
    const CManagedVertexBufferPtr b = Vertices(3);
    const CManagedVertexBufferPtr c = Vertices(4);
    const std::string name = Name(a->GetD3DBuffer());
    const UINT allocated = m_pVertices->GetSharedBuffer(0).m_nAllocatedBytes;

    // Dropping the last pointer makes no Direct3D call and leaves the totals alone; the space is
    // taken back during a later pass.
    a.reset();
    EXPECT_EQ(144u, m_pVertices->GetSharedBuffer(0).m_nRequiredBytes) << "counted until a pass reaches it";
    m_pFake->ClearCalls();
    Fill(c, 0x55);
    c->Upload();
    // The freed member stood at offset 0, so everything behind it has to move and the lock begins
    // there. Its length is still the old total of 144, although 112 bytes remain in use
    // afterwards.
    EXPECT_EQ((std::vector<std::string>{"Lock(" + name + ", 0, 144, 0x0)", "Unlock(" + name + ")"}),
              m_pFake->m_Calls);
    // b moves from 32 to 0 and c from 80 to 48.
    EXPECT_EQ(0u, b->GetOffset());
    EXPECT_EQ(48u, c->GetOffset());
    EXPECT_EQ(112u, m_pVertices->GetSharedBuffer(0).m_nRequiredBytes);
    EXPECT_EQ(7u, m_pVertices->GetSharedBuffer(0).m_nElementTotal);
    EXPECT_EQ(2u, m_pVertices->GetSharedBuffer(0).m_Members.size());
    EXPECT_EQ(allocated, m_pVertices->GetSharedBuffer(0).m_nAllocatedBytes) << "a buffer only grows";
}

TEST_F(BufferManagerTest, AChangeBeforeAFreedBufferRewritesFromItsOwnOffset)
{
    const CManagedVertexBufferPtr a = Vertices(2);
    const CManagedVertexBufferPtr b = Vertices(3);
    CManagedVertexBufferPtr c = Vertices(4);
    const CManagedVertexBufferPtr d = Vertices(1);
    const std::string name = Name(d->GetD3DBuffer());

    // The freed member lies behind b, at bytes 80 to 143, with d at 144.
    c.reset();
    m_pFake->ClearCalls();
    Fill(b, 0x66);
    b->Upload();
    // The lock starts at the changed b and runs to the old end, 160 - 32 = 128 bytes, because d
    // has to be written again at its new place. The member before b is not touched.
    EXPECT_EQ((std::vector<std::string>{"Lock(" + name + ", 32, 128, 0x0)"}), Locks());
    EXPECT_EQ(0u, a->GetOffset());
    EXPECT_EQ(32u, b->GetOffset());
    EXPECT_EQ(80u, d->GetOffset()) << "moved down over the freed one";
    // What is left is 2 + 3 + 1 vertices, 96 bytes.
    EXPECT_EQ(96u, m_pVertices->GetSharedBuffer(0).m_nRequiredBytes);
}

TEST_F(BufferManagerTest, ADynamicSharedBufferIsAlwaysRewrittenWholeWithDiscard)
{
    const CManagedVertexBufferPtr a = Vertices(2, DYNAMIC_USAGE);
    const CManagedVertexBufferPtr b = Vertices(3, DYNAMIC_USAGE);
    const CManagedVertexBufferPtr c = Vertices(4, DYNAMIC_USAGE);
    const std::string name = Name(a->GetD3DBuffer());
    m_pFake->ClearCalls();
    Fill(b, 0x77);
    b->Upload();
    // 0x2000 is D3DLOCK_DISCARD. It throws away the old content of the whole buffer, so a changed
    // member cannot be written alone: the unchanged neighbours go in again too.
    EXPECT_EQ((std::vector<std::string>{"Lock(" + name + ", 0, 144, 0x2000)"}), Locks());
    EXPECT_TRUE(a->IsUploaded() && b->IsUploaded() && c->IsUploaded());
}

TEST_F(BufferManagerTest, AZeroByteBufferAfterOthersIsPlacedWithoutLockingTheWholeBuffer)
{
    const CManagedVertexBufferPtr a = Vertices(2);
    const std::string name = Name(a->GetD3DBuffer());
    const CManagedVertexBufferPtr empty = Vertices(0);
    // In Direct3D 9 a lock of size 0 means the whole buffer, so the pass has to place an empty
    // member without locking. It still gets an offset, 32, the end of the member before it.
    m_pFake->ClearCalls();
    EXPECT_EQ(name, Name(empty->GetD3DBuffer()));
    EXPECT_EQ(32u, empty->GetOffset());
    EXPECT_TRUE(empty->IsUploaded());
    EXPECT_TRUE(m_pFake->m_Calls.empty());
}

TEST_F(BufferManagerTest, AFailedCreationIsLoggedAndTriedAgainAtTheNextUpload)
{
    m_pFake->Fail("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    m_pFake->Fail("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    const CManagedVertexBufferPtr a = Vertices(2);
    const CManagedIndexBufferPtr i =
        m_pIndices->CreateBuffer(6, D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_DEFAULT, false, "");
    // A buffer that could not be made stays marked as not uploaded, so asking twice tries twice
    // and logs twice.
    EXPECT_EQ(nullptr, a->GetD3DBuffer());
    EXPECT_EQ(nullptr, a->GetD3DBuffer());
    EXPECT_EQ(nullptr, i->GetD3DBuffer());
    EXPECT_FALSE(a->IsUploaded());
    EXPECT_EQ(2u, m_pFake->Count("CreateVertexBuffer"));
    // Memory is counted after a successful creation, not for an attempt.
    EXPECT_EQ(0, Cache().GetUsedMemory());
    // The message carries the full template name, so the limits are part of the expected text: no
    // practical limit and steps of 5000 for vertices, 1000000 and steps of 40000 for indices.
    // Changing one of these values changes the log line.
    const std::string vertexLine =
        "FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>"
        "::TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n";
    const std::string indexLine =
        "FAILED to create buffer: CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>"
        "::TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n";
    // Strips the 13 characters of digits and colons that stand before each message, since they
    // differ from run to run.
    const std::regex stamp("[0-9:]{13} - ");
    EXPECT_EQ(vertexLine + vertexLine + indexLine, std::regex_replace(Log(), stamp, ""));

    m_pFake->Heal("CreateVertexBuffer");
    EXPECT_NE(nullptr, a->GetD3DBuffer());
    EXPECT_TRUE(a->IsUploaded());
    EXPECT_EQ(80000, Cache().GetVertexBufferMemory());
}

TEST_F(BufferManagerTest, AFailedLockIsTriedAgainAtTheNextUploadWithoutMessage)
{
    const CManagedVertexBufferPtr a = Vertices(2);
    m_pFake->Fail("Lock", D3DERR_INVALIDCALL);
    // The Direct3D buffer exists by now but holds no data, so the caller gets null instead of a
    // buffer with undefined content.
    EXPECT_EQ(nullptr, a->GetD3DBuffer());
    EXPECT_FALSE(a->IsUploaded());
    EXPECT_EQ("", Log());

    m_pFake->Heal("Lock");
    m_pFake->ClearCalls();
    // The retry reuses the buffer from the first attempt and repeats just the lock and the copy.
    ASSERT_NE(nullptr, a->GetD3DBuffer());
    EXPECT_EQ(0u, m_pFake->Count("CreateVertexBuffer")) << "the buffer was made the first time";
    EXPECT_EQ(1u, m_pFake->Count("Lock"));
    EXPECT_TRUE(a->IsUploaded());
}

TEST_F(BufferManagerTest, ADeviceLossReleasesEveryBufferAndOneUploadRefillsAllItsMembers)
{
    // The first two share one Direct3D buffer; the managed pool is another key and gets its own.
    // At 80000 bytes each this makes the 160000 below.
    const CManagedVertexBufferPtr a = Vertices(2);
    const CManagedVertexBufferPtr b = Vertices(3);
    const CManagedVertexBufferPtr managed = Vertices(4, STATIC_USAGE, false, D3DPOOL_MANAGED);
    const CManagedIndexBufferPtr i =
        m_pIndices->CreateBuffer(6, D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_DEFAULT, false, "");
    const std::string first = Name(a->GetD3DBuffer());
    managed->Upload();
    i->Upload();
    b->Upload();
    EXPECT_EQ(160000, Cache().GetVertexBufferMemory());
    EXPECT_EQ(80000, Cache().GetIndexBufferMemory());

    // The real device resets only when every default-pool buffer is gone.
    D3DPRESENT_PARAMETERS parameters = CTestDevice::Parameters();
    ASSERT_TRUE(Cache().ResetDevice(parameters));
    EXPECT_EQ(0, Cache().GetVertexBufferMemory());
    EXPECT_EQ(0, Cache().GetIndexBufferMemory());
    EXPECT_EQ(3u, m_pFake->Count("ReleaseBuffer")) << "the managed pool too";
    EXPECT_FALSE(a->IsUploaded() || b->IsUploaded() || managed->IsUploaded() || i->IsUploaded());
    // An allocated size of 0 makes the next pass create a buffer again, while the members and
    // their copies stay.
    EXPECT_EQ(0u, m_pVertices->GetSharedBuffer(0).m_nAllocatedBytes);

    m_pFake->ClearCalls();
    // Asking for b refills the whole shared buffer, 2 + 3 vertices or 80 bytes, because the new
    // buffer holds nothing of a either.
    const std::string second = Name(b->GetD3DBuffer());
    EXPECT_NE(first, second);
    EXPECT_EQ((std::vector<std::string>{"CreateVertexBuffer(80000, 0x8, 0x42, 0)", "Lock(" + second + ", 0, 80, 0x0)",
                                        "Unlock(" + second + ")"}),
              m_pFake->m_Calls);
    EXPECT_TRUE(a->IsUploaded()) << "refilled in the same pass";
    EXPECT_EQ(second, Name(a->GetD3DBuffer()));
    EXPECT_EQ(32u, b->GetOffset());
    EXPECT_EQ(80000, Cache().GetVertexBufferMemory());
}

TEST_F(BufferManagerTest, WhatIsDrawnFromPooledBuffersSurvivesADeviceReset)
{
    // Vertices with rhw are already in screen coordinates, so no matrices need setting up and the
    // corners are pixel positions.
    struct Vertex
    {
        float x, y, z, rhw;
        DWORD colour;
    };
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    // Two quads in one shared vertex buffer, their indices in one shared index buffer.
    auto quad = [&](float left, float top, float right, float bottom, DWORD colour) {
        const CManagedVertexBufferPtr buffer =
            m_pVertices->CreateBuffer(4 * sizeof(Vertex), fvf, STATIC_USAGE, D3DPOOL_DEFAULT, false, "quad");
        Vertex* pVertex = reinterpret_cast<Vertex*>(buffer->GetData(true));
        pVertex[0] = {left, top, 0.0f, 1.0f, colour};
        pVertex[1] = {right, top, 0.0f, 1.0f, colour};
        pVertex[2] = {left, bottom, 0.0f, 1.0f, colour};
        pVertex[3] = {right, bottom, 0.0f, 1.0f, colour};
        return buffer;
    };
    auto indices = [&] {
        const CManagedIndexBufferPtr buffer =
            m_pIndices->CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16, STATIC_USAGE, D3DPOOL_DEFAULT, false, "");
        // Two triangles that share the edge from corner 1 to corner 2. The numbers count from the
        // quad's own first vertex; the draw call adds its place in the shared buffer.
        const WORD list[] = {0, 1, 2, 1, 3, 2};
        std::memcpy(buffer->GetData(true), list, sizeof(list));
        return buffer;
    };
    // Green covers the corner of red and is drawn second, so one pixel inside each area tells
    // whether both quads found their own vertices and indices.
    const CManagedVertexBufferPtr red = quad(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFF0000);
    const CManagedVertexBufferPtr green = quad(0.0f, 0.0f, 16.0f, 16.0f, 0xFF00FF00);
    const CManagedIndexBufferPtr redIndices = indices();
    const CManagedIndexBufferPtr greenIndices = indices();

    // States are set in here and not once outside, because a reset puts the device back to its
    // defaults and the second draw needs them again.
    auto draw = [&] {
        CDeviceStateManager& cache = Cache();
        cache.SetRenderState(D3DRS_LIGHTING, FALSE);
        cache.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        cache.SetRenderState(D3DRS_ZENABLE, FALSE);
        // The pixel takes the vertex colour as it is; no texture plays a part.
        cache.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        cache.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_pFake->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        m_pFake->BeginScene();
        m_pFake->SetFVF(fvf);
        for (const auto& pair : {std::make_pair(red, redIndices), std::make_pair(green, greenIndices)})
        {
            // The stream offset stays 0; the place in the shared buffer goes into the draw call as
            // base vertex and first index, 4 and 6 for the green quad.
            m_pFake->SetStreamSource(0, pair.first->GetD3DBuffer(), 0, pair.first->GetElementSize());
            m_pFake->SetIndices(pair.second->GetD3DBuffer());
            m_pFake->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(pair.first->GetElementOffset()), 0, 4,
                                          pair.second->GetElementOffset(), 2);
        }
        m_pFake->EndScene();
    };

    draw();
    EXPECT_EQ(0xFF0000u, CTestDevice::ReadPixel(40, 40));
    EXPECT_EQ(0x00FF00u, CTestDevice::ReadPixel(4, 4));
    EXPECT_EQ(4u, green->GetElementOffset()) << "both quads come from one shared buffer";
    EXPECT_EQ(6u, greenIndices->GetElementOffset());

    // The device holds a reference to a bound buffer. Left bound, a default-pool buffer would
    // outlive its release and the reset would fail.
    m_pFake->SetStreamSource(0, nullptr, 0, 0);
    m_pFake->SetIndices(nullptr);
    D3DPRESENT_PARAMETERS parameters = CTestDevice::Parameters();
    ASSERT_TRUE(Cache().ResetDevice(parameters));

    // Nothing is filled again by the test: the colours can only come from the system memory
    // copies, uploaded when the buffers are asked for.
    draw();
    EXPECT_EQ(0xFF0000u, CTestDevice::ReadPixel(40, 40));
    EXPECT_EQ(0x00FF00u, CTestDevice::ReadPixel(4, 4));
    m_pFake->SetStreamSource(0, nullptr, 0, 0);
    m_pFake->SetIndices(nullptr);
}

TEST_F(BufferManagerTest, ABufferWhoseManagerIsGoneHasNoDirect3DBuffer)
{
    const CManagedVertexBufferPtr a = Vertices(2);
    ASSERT_NE(nullptr, a->GetD3DBuffer());
    const int counted = Cache().GetVertexBufferMemory();
    // The managed buffer outlives its manager, which takes the Direct3D buffer with it.
    m_pVertices.reset();
    EXPECT_EQ(1u, m_pFake->Count("ReleaseBuffer"));
    EXPECT_EQ(counted, Cache().GetVertexBufferMemory()) << "the destructor leaves the counters";
    // The copy belongs to the managed buffer, so writing to it still works; with no manager left
    // the upload has nowhere to go and the answer is null.
    Fill(a, 0x12);
    EXPECT_EQ(nullptr, a->GetD3DBuffer());
}

TEST(BufferManagerInstance, EachManagerIsOneDeviceObjectMadeOnFirstUse)
{
    // This test runs without the fixture, so it clears any cache that is still around and starts
    // from a device object count of 0.
    CDeviceStateManager::DeleteInstance();
    // PeekInstance reports an existing manager without making one, unlike Instance.
    EXPECT_EQ(nullptr, CVertexBufferManager::PeekInstance());
    CVertexBufferManager& vertices = CVertexBufferManager::Instance();
    EXPECT_EQ(&vertices, &CVertexBufferManager::Instance());
    CIndexBufferManager& indices = CIndexBufferManager::Instance();
    EXPECT_NE(static_cast<void*>(&vertices), static_cast<void*>(&indices));
    // Each manager registers with the cache when it is made, which is how it hears of a device
    // loss, and deleting it takes it off the list again.
    EXPECT_EQ(2u, CDeviceStateManager::Instance().GetDeviceObjectCount());
    CVertexBufferManager::DeleteInstance();
    EXPECT_EQ(nullptr, CVertexBufferManager::PeekInstance());
    EXPECT_EQ(1u, CDeviceStateManager::Instance().GetDeviceObjectCount());
    CIndexBufferManager::DeleteInstance();
    EXPECT_EQ(0u, CDeviceStateManager::Instance().GetDeviceObjectCount());
    CDeviceStateManager::DeleteInstance();
}
