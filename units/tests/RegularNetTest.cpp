// The walkable grid: links and their weights, breadth-first routes with thinning, entry,
// nearest and random nodes, collections, reachability, and the surface file reader on
// well-formed and mutated files.
#include <Engine/Units/RegularNet.h>

#include <Engine/Utils/MainStorage.h>

#include "MemoryStorage.h"
#include "NetFixture.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sstream>

using NetFixture::Slot;

namespace
{
Slot SlotOf(const RegularNet& net, const NetNode* pNode)
{
    return {int(std::lround(pNode->m_vPosition.y / net.GetCellY())),
            int(std::lround(pNode->m_vPosition.x / net.GetCellX()))};
}

std::vector<Slot> Slots(const RegularNet& net, const std::vector<NetNode*>& nodes)
{
    std::vector<Slot> slots;
    for (const NetNode* pNode : nodes)
        slots.push_back(SlotOf(net, pNode));
    return slots;
}

std::vector<Slot> LinkedSlots(const RegularNet& net, const NetNode* pNode)
{
    std::vector<Slot> slots;
    for (const NetLink& link : pNode->m_Links)
        slots.push_back(SlotOf(net, link.m_pNode));
    return slots;
}

class RegularNetFileTest : public ::testing::Test
{
protected:
    void SetUp() override { Storage::CMainStorage::Instance().Mount(&m_Storage, true); }
    void TearDown() override { Storage::CMainStorage::Instance().Unmount(&m_Storage); }

    bool Load(RegularNet& net, const std::string& bytes, const SurfaceHash& expected = SurfaceHash())
    {
        m_Storage.m_Files["UnitSurface.bin"] = bytes;
        return net.Load("UnitSurface.bin", expected);
    }

    CMemoryStorage m_Storage;
};
}

TEST(RegularNet, LinksRunStraightThenDiagonalAndWeighByTheNeighboursLinks)
{
    RegularNet net;
    NetFixture::Build(net, 4, 4, 1);
    // An inner node: below, right, above, left, then the diagonals below and above.
    EXPECT_EQ((std::vector<Slot>{{0, 1}, {1, 2}, {2, 1}, {1, 0}, {0, 0}, {0, 2}, {2, 0}, {2, 2}}),
              LinkedSlots(net, net.GetNode(1, 1)));
    // A corner of the full grid: two straight links and one diagonal.
    const NetNode* pCorner = net.GetNode(0, 0);
    ASSERT_EQ(3u, pCorner->m_Links.size());
    EXPECT_EQ((std::vector<Slot>{{0, 1}, {1, 0}, {1, 1}}), LinkedSlots(net, pCorner));
    // (0, 1) is an edge node of 5 links, (1, 1) an inner one of 8.
    EXPECT_EQ(4.0f, pCorner->m_Links[0].m_fWeight);
    EXPECT_EQ(4.0f, pCorner->m_Links[1].m_fWeight);
    EXPECT_EQ(1.0f, pCorner->m_Links[2].m_fWeight);
    for (const NetNode* pNode : net.GetNodeList())
        EXPECT_EQ(0.0f, pNode->m_fSpare);

    // Straight neighbours all there, diagonal slots empty: exactly four links.
    RegularNet plus;
    NetFixture::Build(plus, 3, 3, 1, {{0, 0}, {0, 2}, {2, 0}, {2, 2}});
    EXPECT_EQ(4u, plus.GetNode(1, 1)->m_Links.size());
    // A diagonal needs both straight slots between: (0, 1) and (1, 0) alone do not link.
    RegularNet corner;
    NetFixture::Build(corner, 2, 2, 1, {{0, 0}});
    EXPECT_EQ((std::vector<Slot>{{1, 1}}), LinkedSlots(corner, corner.GetNode(0, 1)));
}

TEST(RegularNet, GridGeometryAndSlots)
{
    RegularNet net;
    net.Init(10, 20, 30, 80, 4, 5);
    EXPECT_EQ(10.0f, net.GetCellX());
    EXPECT_EQ(20.0f, net.GetCellY());
    EXPECT_EQ(3, net.GetLastColumn());
    EXPECT_EQ(4, net.GetLastRow());
    net.AddNode(2, 1, 7);
    net.AddNode(5, 0, 1);  // outside: ignored
    net.AddNode(-1, 0, 1); // outside: ignored
    ASSERT_NE(nullptr, net.GetNode(2, 1));
    EXPECT_EQ(D3DXVECTOR3(20, 60, 7), net.GetNode(2, 1)->m_vPosition);
    EXPECT_EQ(7.0f, net.GetLowestZ());
    EXPECT_EQ(7.0f, net.GetHighestZ());
    EXPECT_EQ(nullptr, net.GetNode(5, 0));
    EXPECT_EQ(nullptr, net.GetNode(0, 4));
    // Quotients between -1 and 0 are cut toward zero into index 0.
    EXPECT_EQ(0, net.ColumnOf(5));
    EXPECT_EQ(0, net.RowOf(19.9f));
    EXPECT_EQ(-1, net.RowOf(-5));
    // A degenerate grid must not turn points into wild indices.
    RegularNet flat;
    flat.Init(0, 0, 0, 0, 3, 3);
    EXPECT_EQ(nullptr, flat.GetNearestNode(D3DXVECTOR3(1, 1, 0)));
}

TEST(RegularNet, PathsRunAlongInnerRowsAndAvoidTheBorder)
{
    RegularNet net;
    NetFixture::Build(net, 6, 8, 1);
    std::vector<NetNode*> path;
    ASSERT_TRUE(net.FindPath(net.GetNode(3, 1), net.GetNode(3, 6), path, false));
    EXPECT_EQ((std::vector<Slot>{{3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}}), Slots(net, path));
    EXPECT_TRUE(net.WasFound());

    path.clear();
    ASSERT_TRUE(net.FindPath(net.GetNode(0, 1), net.GetNode(0, 6), path, false));
    EXPECT_EQ((std::vector<Slot>{{0, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {0, 6}}), Slots(net, path));

    // Start equal to target, or a null end: false and the list untouched.
    path.assign(1, net.GetNode(0, 0));
    EXPECT_FALSE(net.FindPath(net.GetNode(2, 2), net.GetNode(2, 2), path, false));
    EXPECT_FALSE(net.FindPath(nullptr, net.GetNode(2, 2), path, false));
    EXPECT_EQ(1u, path.size());
}

TEST(RegularNet, UnreachableTargetsAndReachability)
{
    RegularNet net;
    // Column 2 is empty: the right part is an island.
    std::set<Slot> wall;
    for (int r = 0; r < 4; ++r)
        wall.insert({r, 2});
    NetFixture::Build(net, 4, 5, 1, wall);
    std::vector<NetNode*> path;
    EXPECT_FALSE(net.FindPath(net.GetNode(1, 0), net.GetNode(1, 4), path, false));
    EXPECT_FALSE(net.WasFound());
    EXPECT_TRUE(path.empty());

    CLogWatch log;
    EXPECT_FALSE(net.AllNodeReachable());
    EXPECT_EQ("Warning not all nodes are reachable.\n", log.Take());

    RegularNet whole;
    NetFixture::Build(whole, 3, 3, 1);
    EXPECT_TRUE(whole.AllNodeReachable());
    EXPECT_EQ("", log.Take());

    // Before the node list is filled the check has nothing to start from.
    RegularNet unfinished;
    NetFixture::Build(unfinished, 3, 3, 1, {}, NetFixture::Flat, false);
    EXPECT_FALSE(unfinished.AllNodeReachable());
    EXPECT_EQ("Error at RegularNet::AllNodeReachable nodes list is empty.\n", log.Take());
}

TEST(RegularNet, ThinningKeepsNodesTwoToThreeCellsApart)
{
    RegularNet net;
    NetFixture::Build(net, 5, 9, 1);
    std::vector<NetNode*> path;
    ASSERT_TRUE(net.FindPath(net.GetNode(2, 1), net.GetNode(2, 7), path, true));
    // Threshold 3: every second node; nodes exactly 3 cells apart are not below it.
    EXPECT_EQ((std::vector<Slot>{{2, 1}, {2, 3}, {2, 5}, {2, 7}}), Slots(net, path));

    path.clear();
    ASSERT_TRUE(net.FindPath(net.GetNode(2, 1), net.GetNode(2, 3), path, true));
    EXPECT_EQ((std::vector<Slot>{{2, 1}, {2, 3}}), Slots(net, path)) << "start and target stay";
}

TEST(RegularNet, EntryNodes)
{
    RegularNet net;
    NetFixture::Build(net, 5, 5, 2);
    NetNode* pTarget = net.GetNode(4, 4);
    // From a point on a corner node: that node.
    EXPECT_EQ(net.GetNode(1, 1), net.GetEntryNode(D3DXVECTOR3(2, 2, 0), pTarget));
    // Target equal to the point: none.
    EXPECT_EQ(nullptr, net.GetEntryNode(D3DXVECTOR3(8, 8, 0), pTarget));
    // Inside cell (1, 1): the corner that points best toward the target.
    EXPECT_EQ(net.GetNode(2, 2), net.GetEntryNode(D3DXVECTOR3(2.5f, 2.5f, 0), pTarget));
    EXPECT_EQ(net.GetNode(1, 1), net.GetEntryNode(D3DXVECTOR3(2.5f, 2.5f, 0), net.GetNode(0, 0)));
    // Toward (1, 4) from inside cell (1, 1) the corners (1, 2) and (2, 2) both point ahead;
    // (1, 2) points better.
    EXPECT_EQ(net.GetNode(1, 2), net.GetEntryNode(D3DXVECTOR3(2.5f, 2.5f, 0), net.GetNode(1, 4)));
    // No corner of the cell points toward the target: the nearest node, here by the rings.
    RegularNet holed;
    NetFixture::Build(holed, 5, 5, 2, {{2, 2}, {1, 2}, {2, 1}});
    EXPECT_EQ(holed.GetNode(1, 1), holed.GetEntryNode(D3DXVECTOR3(4.5f, 4.5f, 0), holed.GetNode(0, 0)));

    std::vector<NetNode*> path;
    EXPECT_FALSE(net.FindPathFromPoint(D3DXVECTOR3(2, 2, 0), net.GetNode(1, 1), path, true)) << "already there";
    ASSERT_TRUE(net.FindPathFromPoint(D3DXVECTOR3(2.5f, 2.5f, 0), net.GetNode(2, 2), path, true));
    EXPECT_EQ((std::vector<Slot>{{2, 2}}), Slots(net, path)) << "entry is the target";
    path.clear();
    ASSERT_TRUE(net.FindPathFromPoint(D3DXVECTOR3(2.5f, 2.5f, 0), net.GetNode(2, 4), path, false));
    EXPECT_EQ((std::vector<Slot>{{2, 2}, {2, 3}, {2, 4}}), Slots(net, path));
}

TEST(RegularNet, NearestNodes)
{
    RegularNet net;
    // Only (1, 3) and (3, 1) exist around the empty cell (2, 2), and (0, 0) far off.
    std::set<Slot> holes;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            holes.insert({r, c});
    holes.erase({1, 3});
    holes.erase({3, 1});
    holes.erase({0, 4});
    NetFixture::Build(net, 5, 5, 1, holes);
    // Ring order, not distance: column by column, lowest row first.
    EXPECT_EQ(net.GetNode(3, 1), net.GetNearestNode(D3DXVECTOR3(2.5f, 2.5f, 0)));
    // The point's own corner when it exists.
    EXPECT_EQ(net.GetNode(1, 3), net.GetNearestNode(D3DXVECTOR3(3.9f, 1.9f, 0)));
    // Far outside (100 cells, 100 * 100 >= 3 nodes): the closest node in 3D.
    EXPECT_EQ(net.GetNode(0, 4), net.GetNearestNode(D3DXVECTOR3(4, -100, 0)));
    EXPECT_EQ(net.GetNode(3, 1), net.GetNearestNode(D3DXVECTOR3(-100, 3, 0)));
    // Just outside, with more nodes than m * m: the rings.
    RegularNet full;
    NetFixture::Build(full, 4, 4, 1);
    // Column by column: (1, 0) of the ring's high row comes before (0, 0) of its right column.
    EXPECT_EQ(full.GetNode(1, 0), full.GetNearestNode(D3DXVECTOR3(-1.5f, 0.5f, 0)));
    RegularNet empty;
    empty.Init(0, 0, 4, 4, 5, 5);
    EXPECT_EQ(nullptr, empty.GetNearestNode(D3DXVECTOR3(1, 1, 0)));
    EXPECT_EQ(nullptr, empty.GetRandomNode());
}

namespace
{
// The ring order as the net is specified, every ring walked to the grid's size: the answer
// the bounded walk must keep.
NetNode* NearestByEveryRing(const RegularNet& net, int r, int c)
{
    if (NetNode* pNode = net.GetNode(r, c))
        return pNode;
    for (int l = 0; l <= std::max(net.GetLastRow(), net.GetLastColumn()); ++l)
    {
        const int low = r - l - 1, high = r + l + 1, left = c - l - 1, right = c + l + 1;
        for (int column = left; column <= right; ++column)
            for (const int row : {low, high})
                if (NetNode* pNode = net.GetNode(row, column))
                    return pNode;
        for (int row = low + 1; row < high; ++row)
            for (const int column : {left, right})
                if (NetNode* pNode = net.GetNode(row, column))
                    return pNode;
    }
    return nullptr;
}
}

TEST(RegularNet, NearestNodesOfSparseNetsFollowTheRingOrder)
{
    std::srand(5);
    for (int round = 0; round < 40; ++round)
    {
        // Few nodes, clustered or scattered, on grids of 1 to 30 rows and columns.
        const int rows = 2 + std::rand() % 29, columns = 2 + std::rand() % 29;
        std::set<Slot> holes;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                if (std::rand() % 100 >= (round % 4 == 0 ? 0 : round % 3 == 0 ? 30 : 3))
                    holes.insert({r, c});
        RegularNet net;
        NetFixture::Build(net, rows, columns, 1, holes);
        for (int r = -3; r <= rows + 2; ++r)
            for (int c = -3; c <= columns + 2; ++c)
            {
                const D3DXVECTOR3 point(float(c) + 0.5f, float(r) + 0.5f, 0);
                const int row = net.RowOf(point.y), column = net.ColumnOf(point.x);
                // Far enough outside, the answer is the closest node instead.
                const int64_t beyond =
                    std::max({-row, row - net.GetLastRow(), -column, column - net.GetLastColumn(), 0});
                if (beyond > 0 && beyond * beyond >= int64_t(net.GetNodeList().size()))
                    continue;
                ASSERT_EQ(NearestByEveryRing(net, row, column), net.GetNearestNode(point))
                    << rows << " x " << columns << " at " << r << ", " << c;
            }
    }
}

TEST(RegularNet, RandomNodesInARing)
{
    RegularNet net;
    NetFixture::Build(net, 11, 11, 1);
    const D3DXVECTOR3 centre(5.5f, 5.5f, 0); // slot (5, 5)
    std::set<Slot> expected;
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 11; ++c)
        {
            const float d = std::sqrt(float((r - 5) * (r - 5) + (c - 5) * (c - 5)));
            if (d >= 2 && d <= 3)
                expected.insert({r, c});
        }
    std::srand(7);
    std::set<Slot> drawn;
    for (int i = 0; i < 3000; ++i)
    {
        const NetNode* pNode = net.GetRandomNodeInRing(2, 3, centre);
        ASSERT_NE(nullptr, pNode);
        drawn.insert(SlotOf(net, pNode));
    }
    EXPECT_EQ(expected, drawn) << "every slot between 2 and 3 cells of the centre's slot, no other";
    EXPECT_EQ(nullptr, net.GetRandomNodeInRing(3, 2, centre));
    // The window is clamped to the grid.
    EXPECT_NE(nullptr, net.GetRandomNodeInRing(0, 1000, D3DXVECTOR3(-50, -50, 0)));
    EXPECT_NE(nullptr, net.GetRandomNode());
}

TEST(RegularNet, Collections)
{
    RegularNet net;
    NetFixture::Build(net, 5, 5, 1);
    net.AddNodesToCollection("Market", 1, D3DXVECTOR3(1, 1, 0));
    net.AddNodesToCollection("Market", 1, D3DXVECTOR3(2, 1, 0));
    NodeCollection* pMarket = net.FindCollection("Market");
    ASSERT_NE(nullptr, pMarket);
    // Five nodes within 1 of each centre (the radius is inclusive), two shared: ten entries, eight nodes.
    EXPECT_EQ(10u, pMarket->m_Nodes.size());
    EXPECT_EQ(net.GetNode(0, 1), pMarket->m_Nodes[0]) << "node-list order";

    net.AddNodesToCollection("Well", 0, D3DXVECTOR3(3, 3, 0));
    net.AddNodesToCollection("Nowhere", 0, D3DXVECTOR3(3.5f, 3, 0));
    EXPECT_EQ((std::vector<NetNode*>{net.GetNode(3, 3)}), net.FindCollection("Well")->m_Nodes);
    EXPECT_TRUE(net.FindCollection("Nowhere")->m_Nodes.empty());
    EXPECT_EQ(nullptr, net.FindCollection("market")) << "exact names";

    std::srand(3);
    std::map<NetNode*, int> counts;
    for (int i = 0; i < 4000; ++i)
        ++counts[net.GetRandomNodeOfCollection("Market")];
    EXPECT_EQ(8u, counts.size());
    // A shared node is in the list twice and comes up about twice as often.
    EXPECT_GT(counts[net.GetNode(1, 1)], counts[net.GetNode(0, 1)] * 3 / 2);
    EXPECT_EQ(nullptr, net.GetRandomNodeOfCollection("Nowhere"));
    EXPECT_EQ(nullptr, net.GetRandomNodeOfCollection("Missing"));

    CLogWatch log;
    net.AddNodesToCollection("Box", static_cast<GeomObject*>(nullptr));
    EXPECT_EQ("NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n", log.Take());
    ASSERT_NE(nullptr, net.FindCollection("Box"));
    EXPECT_TRUE(net.FindCollection("Box")->m_Nodes.empty());
    EXPECT_EQ(4u, net.m_Collections.size());
}

TEST_F(RegularNetFileTest, SaveWritesTheFormatAndLoadReadsItBack)
{
    RegularNet net;
    NetFixture::Build(net, 3, 4, 2, {{1, 1}, {2, 3}}, [](float x, float y) { return x + 10 * y; });
    SurfaceHash hash;
    hash.m_nH0 = 1;
    hash.m_nH1 = 2;
    hash.m_nH2 = 3;
    ASSERT_TRUE(net.Save("SavedSurface.bin", hash));
    std::ifstream file("SavedSurface.bin", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    std::remove("SavedSurface.bin");

    NetFixture::Header header = NetFixture::GridHeader(3, 4, 2);
    header.hash = hash;
    std::string expected = NetFixture::HeaderBytes(header);
    // Column by column, rows ascending, existing nodes only.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            if (net.GetNode(r, c))
                NetFixture::PutRecord(expected, r, c, float(c) * 2, float(r) * 2, float(c) * 2 + 20 * float(r));
    EXPECT_EQ(expected, written);

    RegularNet loaded;
    ASSERT_TRUE(Load(loaded, written, hash));
    loaded.LinkNodes();
    loaded.FinishBuild();
    ASSERT_EQ(net.GetNodeList().size(), loaded.GetNodeList().size());
    for (size_t i = 0; i < net.GetNodeList().size(); ++i)
    {
        EXPECT_EQ(net.GetNodeList()[i]->m_vPosition, loaded.GetNodeList()[i]->m_vPosition);
        EXPECT_EQ(net.GetNodeList()[i]->m_Links.size(), loaded.GetNodeList()[i]->m_Links.size());
    }
    EXPECT_EQ(net.GetCellX(), loaded.GetCellX());
    EXPECT_EQ(1u, m_Storage.m_Closed.size()) << "the file is closed";

    CLogWatch log;
    EXPECT_FALSE(net.Save("no such folder/x.bin", hash));
    EXPECT_EQ("Error while saving surface. Cannot create file \"no such folder/x.bin\".\n", log.Take());
}

TEST_F(RegularNetFileTest, ReaderRefusesBadHeadersAndSkipsRecordsOutsideTheGrid)
{
    const std::string good = NetFixture::FileBytes(3, 3, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto withField = [&](size_t offset, auto value) {
        std::string bytes = good;
        std::memcpy(&bytes[offset], &value, sizeof(value));
        return bytes;
    };
    auto withFields = [&](size_t first, int32_t a, size_t second, int32_t b) {
        std::string bytes = good;
        std::memcpy(&bytes[first], &a, 4);
        std::memcpy(&bytes[second], &b, 4);
        return bytes;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* log;
    } cases[] = {
        {"empty", "", "Error while loading surface, file is shorter than its header. \n"},
        {"51 bytes", good.substr(0, 51), "Error while loading surface, file is shorter than its header. \n"},
        {"format 1", withField(0, int32_t(1)), "Error while loading surface, bad surface format. \n"},
        {"version 2", withField(4, int32_t(2)), "Error while loading surface, bad surface file header version. \n"},
        {"hash", withField(12, uint32_t(5)),
         "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n"},
        {"size NaN", withField(20, nan), "Error while loading surface, bad surface grid. \n"},
        {"cell infinite", withField(32, inf), "Error while loading surface, bad surface grid. \n"},
        {"minimum NaN", withField(40, nan), "Error while loading surface, bad surface grid. \n"},
        {"negative columns", withField(44, int32_t(-2)), "Error while loading surface, bad surface grid. \n"},
        {"huge rows", withField(48, int32_t(0x7FFFFFFF)), "Error while loading surface, bad surface grid. \n"},
        {"too many slots", withFields(44, int32_t(8000), 48, int32_t(8000)),
         "Error while loading surface, bad surface grid. \n"},
    };
    for (const Case& item : cases)
    {
        SCOPED_TRACE(item.what);
        RegularNet net;
        CLogWatch log;
        EXPECT_FALSE(Load(net, item.bytes));
        EXPECT_EQ(item.log, log.Take());
        EXPECT_TRUE(net.m_Rows.empty()) << "nothing allocated";
    }

    // A missing file: false without a message.
    RegularNet net;
    CLogWatch log;
    EXPECT_FALSE(net.Load("Missing.bin", SurfaceHash()));
    EXPECT_EQ("", log.Take());

    // Records outside the grid and a torn last record are skipped; the rest loads.
    std::string bytes = NetFixture::HeaderBytes(NetFixture::GridHeader(3, 3, 1));
    NetFixture::PutRecord(bytes, 1, 1, 0, 0, 4);
    NetFixture::PutRecord(bytes, 3, 0, 0, 0, 1);
    NetFixture::PutRecord(bytes, 0, -1, 0, 0, 1);
    NetFixture::PutRecord(bytes, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 1);
    NetFixture::PutRecord(bytes, 2, 2, 0, 0, 5);
    bytes += std::string(12, '\0');
    RegularNet loaded;
    ASSERT_TRUE(Load(loaded, bytes));
    loaded.FinishBuild();
    ASSERT_EQ(2u, loaded.GetNodeList().size());
    EXPECT_EQ(D3DXVECTOR3(1, 1, 4), loaded.GetNode(1, 1)->m_vPosition) << "x and y from the grid";
    EXPECT_EQ(D3DXVECTOR3(2, 2, 5), loaded.GetNode(2, 2)->m_vPosition);
    EXPECT_EQ("", log.Take());
}

TEST_F(RegularNetFileTest, AFileWithoutNodesIsRefusedAndChangesNothing)
{
    // A grid of 512 x 8192 slots, first without records, then with records outside it only.
    std::string header = NetFixture::HeaderBytes(NetFixture::GridHeader(8192, 512, 1));
    std::string outside = header;
    NetFixture::PutRecord(outside, 8192, 0, 0, 0, 1);
    NetFixture::PutRecord(outside, 0, -1, 0, 0, 1);
    for (const std::string& bytes : {header, outside})
    {
        RegularNet net;
        CLogWatch log;
        EXPECT_FALSE(Load(net, bytes));
        EXPECT_EQ("Error while loading surface, surface file without nodes. \n", log.Take());
        EXPECT_TRUE(net.m_Rows.empty()) << "nothing allocated";
        EXPECT_EQ(-1, net.GetLastRow());
        EXPECT_EQ(-1, net.GetLastColumn());
        EXPECT_EQ(0, net.GetCellX());
    }
    EXPECT_EQ(2u, m_Storage.m_Closed.size()) << "the file is closed";
    // One record inside the grid is enough.
    std::string one = header;
    NetFixture::PutRecord(one, 8191, 511, 0, 0, 1);
    RegularNet net;
    ASSERT_TRUE(Load(net, one));
    net.FinishBuild();
    EXPECT_EQ((std::vector<NetNode*>{net.GetNode(8191, 511)}), net.GetNodeList());
}

TEST_F(RegularNetFileTest, MutatedFilesNeverCrashTheReader)
{
    const std::string good = NetFixture::FileBytes(6, 5, 1.5f, {{2, 2}});
    std::srand(11);
    int loaded = 0;
    for (int round = 0; round < 400; ++round)
    {
        std::string bytes = good;
        const int flips = 1 + std::rand() % 6;
        for (int i = 0; i < flips; ++i)
            bytes[size_t(std::rand()) % bytes.size()] = char(std::rand() & 0xFF);
        if (std::rand() % 4 == 0)
            bytes.resize(size_t(std::rand()) % bytes.size());
        RegularNet net;
        if (Load(net, bytes))
        {
            ++loaded;
            net.LinkNodes();
            net.FinishBuild();
            // The queries of a loaded net stay inside it, whatever the header said.
            std::vector<NetNode*> path;
            NetNode* pNode = net.GetRandomNode();
            net.GetNearestNode(D3DXVECTOR3(3, 3, 0));
            net.GetRandomNodeInRing(0, 5, D3DXVECTOR3(2, 2, 0));
            if (pNode)
                net.FindPathFromPoint(D3DXVECTOR3(0.5f, 0.5f, 0), pNode, path, true);
        }
    }
    EXPECT_GT(loaded, 0) << "some mutations leave a loadable file";
    EXPECT_LT(loaded, 400) << "some are refused";
}
