/*
 * Builds a grid of linked nodes over a surface, saves and loads it, and answers path, nearest-node
 * and random-node queries. A build runs Init, then AddNode for the nodes, then LinkNodes and
 * FinishBuild; Load does the first two steps from a file. Queries turn a point into a row and
 * column through CellIndex, then look into the slots of m_Rows or into m_NodeList, which
 * FillNodeList fills once. The net owns its nodes and collections. Path searches keep their
 * working state in the nodes and in the net itself, so a net serves one search at a time.
 */
#include <Engine/Units/RegularNet.h>

#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>
#include <Engine/Utils/StorageFile.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Larger than the wave numbers FindPath hands out, so a marked node is not taken for an unmarked
// one.
const int32_t UNVISITED = 0x7FFFFFFF;
const int32_t FILE_FORMAT = 0;
const int32_t FILE_VERSION = 1;

// Grid indices of points far off the grid (or of a degenerate grid) stay in a range where
// ring searches and distance sums cannot overflow.
const double INDEX_BOUND = 1.0e8;

// Divides in double and cuts off the fraction: coordinate 47 with minimum 0 and cell 10 gives 4.7,
// hence index 4. The result is not clamped to the grid, so callers have to expect indices outside
// it; GetNode answers those with null.
int CellIndex(float coordinate, float minimum, float cell)
{
    const double quotient = (double(coordinate) - double(minimum)) / double(cell);
    // The negated comparison is also true for NaN, which arises for example from 0 / 0 on a grid
    // with zero cell size. Converting NaN or a huge double to int is undefined, so both leave
    // here; INT_MIN / 4 still leaves room for later additions such as r + 1.
    if (!(quotient > -INDEX_BOUND))
        return quotient != quotient ? INT_MIN / 4 : -int(INDEX_BOUND);
    if (!(quotient < INDEX_BOUND))
        return int(INDEX_BOUND);
    return int(quotient);
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

// Copies the bytes instead of casting the pointer, so the offset needs no alignment. There is no
// range check: the caller has to make sure that offset + sizeof(T) lies within the buffer.
template <typename T> T ReadAt(const std::vector<char>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The argument's type decides how many bytes go to the file. Changing the type of a saved field
// therefore shifts what follows it and breaks the fixed offsets in Load.
template <typename T> bool WriteValue(FILE* pFile, T value)
{
    return std::fwrite(&value, sizeof(T), 1, pFile) == 1;
}
}

// Folds the bit patterns of the vertex positions into three words, one for each axis. XOR makes
// the result independent of vertex order, while a change of a single bit in one coordinate changes
// it.
SurfaceHash SurfaceHash::Of(GeomObject* pObject)
{
    SurfaceHash hash;
    if (!pObject)
        return hash;
    for (unsigned m = 0; m < pObject->GetNumMeshes(); ++m)
    {
        if (m > 0)
        {
            // The words of the first mesh are dropped as soon as there is a second one, so an
            // object with several meshes ends with three zeros whatever its shape.
            hash.m_nH0 = hash.m_nH1 = hash.m_nH2 = 0;
            continue;
        }
        const Mesh* pMesh = pObject->GetMesh(m);
        const uint32_t count = pMesh->GetVertexCount();
        // D3DFVF_XYZ yields three 32-bit floats for each vertex, 12 bytes, which are read here as
        // integers. For 10 vertices the buffer holds 30 words, or 120 bytes.
        std::vector<uint32_t> words(size_t(count) * 3);
        if (count > 0)
            pMesh->GetVertices(words.data(), unsigned(words.size() * sizeof(uint32_t)), D3DFVF_XYZ);
        for (uint32_t v = 0; v < count; ++v)
        {
            hash.m_nH0 ^= words[v * 3];
            hash.m_nH1 ^= words[v * 3 + 1];
            hash.m_nH2 ^= words[v * 3 + 2];
        }
    }
    return hash;
}

// The border of the sphere counts as inside. Nodes already collected are not looked for, so a node
// within two overlapping calls is stored twice and GetRandomNodeOfCollection picks it twice as
// often.
void NodeCollection::AddNodes(float radius, const D3DXVECTOR3& centre)
{
    for (NetNode* pNode : m_pNet->GetNodeList())
        if (Distance(pNode->m_vPosition, centre) <= radius)
            m_Nodes.push_back(pNode);
}

// The height limits start inverted, so the first node added sets both of them through min and max.
RegularNet::RegularNet()
    : m_fLowestZ(FLT_MAX), m_fHighestZ(-FLT_MAX), m_pFrontier(new std::vector<NetNode*>()),
      m_pNextFrontier(new std::vector<NetNode*>())
{
}

// Nodes are deleted through m_Rows, their owner; m_NodeList, the links and the collections only
// borrow the pointers. Empty slots hold null, which delete accepts.
RegularNet::~RegularNet()
{
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* pNode : row)
            delete pNode;
    for (NodeCollection* pCollection : m_Collections)
        delete pCollection;
    delete m_pFrontier;
    delete m_pNextFrontier;
}

// Lays out the empty grid. The slots are overwritten with null without deleting what they held, so
// this belongs before the first AddNode.
void RegularNet::Init(float minX, float minY, float sizeX, float sizeY, int columns, int rows)
{
    m_nLastColumn = columns - 1;
    m_nLastRow = rows - 1;
    m_fSizeX = sizeX;
    m_fSizeY = sizeY;
    m_fMinX = minX;
    m_fMinY = minY;
    // Nodes sit on the grid lines, so there is one cell fewer than there are columns: 11 columns
    // over a width of 100 give cells of 10.
    m_fCellX = sizeX / float(columns - 1);
    m_fCellY = sizeY / float(rows - 1);
    // Low above high marks a grid without nodes; GetNearestNode tests for exactly that.
    m_nNodeRowLow = m_nNodeColumnLow = INT32_MAX;
    m_nNodeRowHigh = m_nNodeColumnHigh = INT32_MIN;
    if (columns < 2 || rows < 2)
        return;
    m_Rows.resize(size_t(rows));
    for (std::vector<NetNode*>& row : m_Rows)
        row.assign(size_t(columns), nullptr);
}

// Places a node by its indices and takes only the height from the caller. Call it before LinkNodes
// and FillNodeList: a node added later has no links and is missing from the list, and replacing a
// linked node would leave its neighbours pointing at a deleted one.
void RegularNet::AddNode(int row, int column, float z)
{
    if (row < 0 || column < 0 || size_t(row) >= m_Rows.size() || size_t(column) >= m_Rows[size_t(row)].size())
        return;
    NetNode*& pSlot = m_Rows[size_t(row)][size_t(column)];
    if (pSlot)
    {
        // A second record for one slot replaces the first instead of leaking it.
        m_NodeList.erase(std::remove(m_NodeList.begin(), m_NodeList.end(), pSlot), m_NodeList.end());
        delete pSlot;
    }
    NetNode* pNode = new NetNode();
    pNode->m_vPosition = D3DXVECTOR3(float(column) * m_fCellX + m_fMinX, float(row) * m_fCellY + m_fMinY, z);
    // A node has at most eight neighbours, so the links fit without another allocation.
    pNode->m_Links.reserve(8);
    pNode->m_fSpare = FLT_MAX;
    pSlot = pNode;
    m_nNodeRowLow = std::min(m_nNodeRowLow, int32_t(row));
    m_nNodeRowHigh = std::max(m_nNodeRowHigh, int32_t(row));
    m_nNodeColumnLow = std::min(m_nNodeColumnLow, int32_t(column));
    m_nNodeColumnHigh = std::max(m_nNodeColumnHigh, int32_t(column));
    m_fLowestZ = std::min(m_fLowestZ, z);
    m_fHighestZ = std::max(m_fHighestZ, z);
}

// Returns null both for an empty slot and for indices off the grid. LinkNodes and the searches
// rely on this and ask for neighbours beyond the border without checking first.
NetNode* RegularNet::GetNode(int row, int column) const
{
    if (row < 0 || column < 0 || size_t(row) >= m_Rows.size())
        return nullptr;
    const std::vector<NetNode*>& slots = m_Rows[size_t(row)];
    return size_t(column) < slots.size() ? slots[size_t(column)] : nullptr;
}

int RegularNet::RowOf(float y) const
{
    return CellIndex(y, m_fMinY, m_fCellY);
}

int RegularNet::ColumnOf(float x) const
{
    return CellIndex(x, m_fMinX, m_fCellX);
}

// Links each node with its neighbours in two passes. Links are appended, so a second run would
// double them.
void RegularNet::LinkNodes()
{
    const int rows = int(m_Rows.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < int(m_Rows[size_t(r)].size()); ++c)
        {
            NetNode* pNode = GetNode(r, c);
            if (!pNode)
                continue;
            NetNode* const pBelow = GetNode(r - 1, c);
            NetNode* const pRight = GetNode(r, c + 1);
            NetNode* const pAbove = GetNode(r + 1, c);
            NetNode* const pLeft = GetNode(r, c - 1);
            auto link = [pNode](NetNode* pOther) {
                if (pOther)
                    pNode->m_Links.push_back({Distance(pNode->m_vPosition, pOther->m_vPosition), pOther});
            };
            link(pBelow);
            link(pRight);
            link(pAbove);
            link(pLeft);
            // A diagonal is linked only if both straight neighbours beside it exist, so a path
            // cannot cut across the corner of a gap. The condition is the same seen from either
            // end, which keeps links mutual; the walk back in FindPath needs that.
            if (pBelow)
            {
                if (pLeft)
                    link(GetNode(r - 1, c - 1));
                if (pRight)
                    link(GetNode(r - 1, c + 1));
            }
            if (pAbove)
            {
                if (pLeft)
                    link(GetNode(r + 1, c - 1));
                if (pRight)
                    link(GetNode(r + 1, c + 1));
            }
        }
    // This has to wait until all links are in place, since a weight comes from the neighbour's
    // final link count. An inner node with 8 links weighs 1, a border node with 5 weighs 4 and a
    // corner node with 3 weighs 6, so low weights lie away from edges.
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* pNode : row)
            if (pNode)
                for (NetLink& link : pNode->m_Links)
                    link.m_fWeight = float(9 - int(link.m_pNode->m_Links.size()));
}

// The flag makes repeated calls harmless, so GetRandomNode can call this on demand. Nodes enter in
// row order, and later ones are not picked up.
void RegularNet::FillNodeList()
{
    if (m_bNodeListBuilt)
        return;
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* pNode : row)
            if (pNode)
                m_NodeList.push_back(pNode);
    m_bNodeListBuilt = true;
}

void RegularNet::FinishBuild()
{
    FillNodeList();
    for (NetNode* pNode : m_NodeList)
        pNode->m_fSpare = 0;
}

// Checks the whole file before touching the net, so a refused file leaves the net as it was. Links
// are not stored; LinkNodes and FinishBuild still have to follow a successful load.
bool RegularNet::Load(const std::string& fileName, const SurfaceHash& expected)
{
    Storage::CMainStorage& storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* pFile = storage.Open(fileName);
    if (!pFile)
        return false;
    const int size = pFile->GetSize();
    std::vector<char> bytes;
    bool bRead = false;
    if (size >= FILE_HEADER_BYTES)
    {
        bytes.assign(size_t(size) + 1, 0);
        bRead = pFile->Read(bytes.data(), size) != 0;
    }
    if (!bRead)
    {
        LogPrintf(g_Log, "Error while loading surface, file is shorter than its header. \n");
        storage.Close(pFile);
        return false;
    }
    if (ReadAt<int32_t>(bytes, 0) != FILE_FORMAT)
    {
        LogPrintf(g_Log, "Error while loading surface, bad surface format. \n");
        storage.Close(pFile);
        return false;
    }
    if (ReadAt<int32_t>(bytes, 4) != FILE_VERSION)
    {
        LogPrintf(g_Log, "Error while loading surface, bad surface file header version. \n");
        storage.Close(pFile);
        return false;
    }
    SurfaceHash hash;
    hash.m_nH0 = ReadAt<uint32_t>(bytes, 8);
    hash.m_nH1 = ReadAt<uint32_t>(bytes, 12);
    hash.m_nH2 = ReadAt<uint32_t>(bytes, 16);
    if (!(hash == expected))
    {
        LogPrintf(g_Log,
                  "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n");
        storage.Close(pFile);
        return false;
    }
    const float sizeX = ReadAt<float>(bytes, 20);
    const float sizeY = ReadAt<float>(bytes, 24);
    const float cellX = ReadAt<float>(bytes, 28);
    const float cellY = ReadAt<float>(bytes, 32);
    const float minX = ReadAt<float>(bytes, 36);
    const float minY = ReadAt<float>(bytes, 40);
    const int32_t lastColumn = ReadAt<int32_t>(bytes, 44);
    const int32_t lastRow = ReadAt<int32_t>(bytes, 48);
    const bool bFinite = std::isfinite(sizeX) && std::isfinite(sizeY) && std::isfinite(cellX) &&
                         std::isfinite(cellY) && std::isfinite(minX) && std::isfinite(minY);
    // The limits on single lines are tested first and the product is formed in 64 bits, so a
    // damaged header cannot overflow the slot count. Last indices 99 and 49, for instance, mean
    // 100 * 50 = 5000 slots.
    const bool bGridSane = lastColumn >= 0 && lastRow >= 0 && lastColumn < MAX_GRID_LINES &&
                           lastRow < MAX_GRID_LINES &&
                           (int64_t(lastColumn) + 1) * (int64_t(lastRow) + 1) <= MAX_GRID_SLOTS;
    if (!bFinite || !bGridSane)
    {
        LogPrintf(g_Log, "Error while loading surface, bad surface grid. \n");
        storage.Close(pFile);
        return false;
    }
    // A net without a node is of no use to anybody: refused like a foreign one, so that the
    // net is generated instead.
    const auto inGrid = [&](size_t offset) {
        const int32_t row = ReadAt<int32_t>(bytes, offset);
        const int32_t column = ReadAt<int32_t>(bytes, offset + 4);
        return row >= 0 && column >= 0 && row <= lastRow && column <= lastColumn;
    };
    bool bAnyNode = false;
    // The bound counts whole records only, so a cut-off record at the end of the file is ignored
    // here and in the loading loop below.
    for (size_t offset = FILE_HEADER_BYTES; !bAnyNode && offset + FILE_RECORD_BYTES <= size_t(size);
         offset += FILE_RECORD_BYTES)
        bAnyNode = inGrid(offset);
    if (!bAnyNode)
    {
        LogPrintf(g_Log, "Error while loading surface, surface file without nodes. \n");
        storage.Close(pFile);
        return false;
    }
    m_fSizeX = sizeX;
    m_fSizeY = sizeY;
    m_fCellX = cellX;
    m_fCellY = cellY;
    m_fMinX = minX;
    m_fMinY = minY;
    m_nLastColumn = lastColumn;
    m_nLastRow = lastRow;
    Init(minX, minY, sizeX, sizeY, lastColumn + 1, lastRow + 1);
    // A record holds row, column, x, y and z, four bytes each. Only the indices and z, at offset
    // 16, are used, because AddNode derives x and y from the grid.
    for (size_t offset = FILE_HEADER_BYTES; offset + FILE_RECORD_BYTES <= size_t(size); offset += FILE_RECORD_BYTES)
        AddNode(ReadAt<int32_t>(bytes, offset), ReadAt<int32_t>(bytes, offset + 4), ReadAt<float>(bytes, offset + 16));
    storage.Close(pFile);
    return true;
}

// Writes the fields in the order of the offsets Load reads, then one record for each occupied
// slot. The && chains stop at the first failed write.
bool RegularNet::Save(const std::string& fileName, const SurfaceHash& hash)
{
    FILE* pFile = std::fopen(fileName.c_str(), "wb");
    if (!pFile)
    {
        LogPrintf(g_Log, "Error while saving surface. Cannot create file \"%s\".\n", fileName.c_str());
        return false;
    }
    bool bWritten = WriteValue(pFile, FILE_FORMAT) && WriteValue(pFile, FILE_VERSION) &&
                    WriteValue(pFile, hash.m_nH0) && WriteValue(pFile, hash.m_nH1) && WriteValue(pFile, hash.m_nH2) &&
                    WriteValue(pFile, m_fSizeX) && WriteValue(pFile, m_fSizeY) && WriteValue(pFile, m_fCellX) &&
                    WriteValue(pFile, m_fCellY) && WriteValue(pFile, m_fMinX) && WriteValue(pFile, m_fMinY) &&
                    WriteValue(pFile, m_nLastColumn) && WriteValue(pFile, m_nLastRow);
    for (int32_t c = 0; bWritten && c <= m_nLastColumn; ++c)
        for (int32_t r = 0; bWritten && r <= m_nLastRow; ++r)
        {
            const NetNode* pNode = GetNode(r, c);
            if (pNode)
                bWritten = WriteValue(pFile, r) && WriteValue(pFile, c) && WriteValue(pFile, pNode->m_vPosition.x) &&
                           WriteValue(pFile, pNode->m_vPosition.y) && WriteValue(pFile, pNode->m_vPosition.z);
        }
    // The close stands first so that it also runs after a failed write. Its result counts too,
    // because buffered data may reach the disk only now.
    bWritten = std::fclose(pFile) == 0 && bWritten;
    if (!bWritten)
        LogPrintf(g_Log, "Error while saving surface. Cannot write file \"%s\".\n", fileName.c_str());
    return bWritten;
}

// Drops a node when the last kept node and the one after it are closer than the threshold; both
// ends stay. With cells of 10 by 10 the threshold is 30, and a straight path 0, 10, 20, 30, 40
// becomes 0, 20, 40.
void RegularNet::Thin(std::vector<NetNode*>& path) const
{
    const float threshold = 1.5f * (m_fCellX + m_fCellY);
    size_t kept = 0;
    size_t i = 1;
    while (i + 1 < path.size())
    {
        if (Distance(path[kept]->m_vPosition, path[i + 1]->m_vPosition) < threshold)
            path.erase(path.begin() + std::ptrdiff_t(i));
        else
        {
            kept = i;
            ++i;
        }
    }
}

// Spreads waves from the start until one touches the target, then walks back along falling wave
// numbers. The path has the fewest steps, not the shortest length. Nodes are appended to out and
// the whole vector is reversed, so pass it in empty. Equal start and target return false;
// FindPathFromPoint handles that case itself.
bool RegularNet::FindPath(NetNode* pStart, NetNode* pTarget, std::vector<NetNode*>& out, bool thin)
{
    if (!pStart || !pTarget || pStart == pTarget)
        return false;
    m_bFound = false;
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* pNode : row)
            if (pNode)
                pNode->m_nWave = UNVISITED;
    m_pFrontier->clear();
    m_pNextFrontier->clear();
    m_pFrontier->push_back(pStart);
    // Any value but UNVISITED keeps the waves from entering the start again. The walk back
    // recognises the start by its pointer, not by this number.
    pStart->m_nWave = -1;
    int32_t step = 0;
    while (!m_pFrontier->empty() && !m_bFound)
    {
        ++step;
        for (size_t f = 0; f < m_pFrontier->size() && !m_bFound; ++f)
            for (const NetLink& link : (*m_pFrontier)[f]->m_Links)
            {
                if (link.m_pNode->m_nWave != UNVISITED)
                    continue;
                link.m_pNode->m_nWave = step;
                m_pNextFrontier->push_back(link.m_pNode);
                if (link.m_pNode == pTarget)
                {
                    // Clearing the vectors is possible in mid-loop because the links being walked
                    // belong to the node, and the break leaves them at once.
                    m_pFrontier->clear();
                    m_pNextFrontier->clear();
                    m_bFound = true;
                    break;
                }
            }
        std::swap(m_pFrontier, m_pNextFrontier);
        m_pNextFrontier->clear();
    }
    if (!m_bFound)
        return false;

    NetNode* pCurrent = pTarget;
    while (pCurrent != pStart)
    {
        out.push_back(pCurrent);
        NetNode* pChosen = nullptr;
        float bestWeight = FLT_MAX;
        for (const NetLink& link : pCurrent->m_Links)
        {
            if (link.m_pNode == pStart)
            {
                pChosen = pStart;
                break;
            }
            // Among the neighbours one wave nearer to the start, the lowest weight wins, which
            // pulls the path away from borders: a node with 8 links (weight 1) beats one with 5
            // (weight 4).
            if (link.m_pNode->m_nWave == pCurrent->m_nWave - 1 && (!pChosen || link.m_fWeight < bestWeight))
            {
                pChosen = link.m_pNode;
                bestWeight = link.m_fWeight;
            }
        }
        if (!pChosen)
            return false;
        pCurrent = pChosen;
    }
    out.push_back(pStart);
    std::reverse(out.begin(), out.end());
    if (thin && out.size() >= 3)
        Thin(out);
    return true;
}

bool RegularNet::FindPathFromPoint(const D3DXVECTOR3& from, NetNode* pTarget, std::vector<NetNode*>& out, bool thin)
{
    NetNode* pEntry = GetEntryNode(from, pTarget);
    if (!pEntry)
        return false;
    if (pEntry == pTarget)
    {
        out.push_back(pTarget);
        return true;
    }
    return FindPath(pEntry, pTarget, out, thin);
}

// Picks the corner of the surrounding cell that lies most nearly in the target's direction, so
// that a unit does not first step backwards. A point exactly on the target gives null, since there
// is no direction to compare.
NetNode* RegularNet::GetEntryNode(const D3DXVECTOR3& from, NetNode* pTarget)
{
    if (!pTarget)
        return nullptr;
    const int r = RowOf(from.y);
    const int c = ColumnOf(from.x);
    NetNode* const corners[4] = {GetNode(r, c), GetNode(r, c + 1), GetNode(r + 1, c + 1), GetNode(r + 1, c)};
    const D3DXVECTOR3 toTarget = pTarget->m_vPosition - from;
    if (toTarget.x == 0 && toTarget.y == 0 && toTarget.z == 0)
        return nullptr;
    const float targetLength = D3DXVec3Length(&toTarget);
    NetNode* pChosen = nullptr;
    float bestCosine = 0;
    for (NetNode* pCorner : corners)
    {
        if (!pCorner)
            continue;
        const D3DXVECTOR3 toCorner = pCorner->m_vPosition - from;
        if (toCorner.x == 0 && toCorner.y == 0 && toCorner.z == 0)
            return pCorner;
        const float cosine = D3DXVec3Dot(&toCorner, &toTarget) / (D3DXVec3Length(&toCorner) * targetLength);
        // The best value starts at 0, which rules out corners more than 90 degrees off, and >=
        // lets the later corner win a tie. From (5, 5) towards (25, 5) with cells of 10, the
        // corners (10, 0) and (10, 10) both score about 0.71 and (10, 10) is taken.
        if (cosine >= bestCosine)
        {
            pChosen = pCorner;
            bestCosine = cosine;
        }
    }
    return pChosen ? pChosen : GetNearestNode(from);
}

// Tries the point's own slot, then square rings around it, and returns the first node met; within
// a ring the walking order decides, not the measured distance. Needs m_NodeList filled for points
// far outside the grid.
NetNode* RegularNet::GetNearestNode(const D3DXVECTOR3& point)
{
    const int r = RowOf(point.y);
    const int c = ColumnOf(point.x);
    if (r < 0 || c < 0 || r > m_nLastRow || c > m_nLastColumn)
    {
        int64_t beyond = 0;
        if (r < 0)
            beyond = std::max<int64_t>(beyond, -int64_t(r));
        if (r > m_nLastRow)
            beyond = std::max<int64_t>(beyond, int64_t(r) - m_nLastRow);
        if (c < 0)
            beyond = std::max<int64_t>(beyond, -int64_t(c));
        if (c > m_nLastColumn)
            beyond = std::max<int64_t>(beyond, int64_t(c) - m_nLastColumn);
        // Far outside, the rings would cross many empty slots, so measuring the distance to each
        // node is cheaper. With 100 nodes, a point 4 slots out (16) still uses rings, while one 10
        // slots out (100) scans the list.
        if (beyond * beyond >= int64_t(m_NodeList.size()))
        {
            NetNode* pNearest = nullptr;
            float nearest = FLT_MAX;
            for (NetNode* pNode : m_NodeList)
            {
                const float distance = Distance(pNode->m_vPosition, point);
                if (!pNearest || distance < nearest)
                {
                    pNearest = pNode;
                    nearest = distance;
                }
            }
            return pNearest;
        }
    }
    if (NetNode* pNode = GetNode(r, c))
        return pNode;
    if (m_nNodeRowLow > m_nNodeRowHigh)
        return nullptr;
    // Ring l lies l + 1 slots from (r, c): the rings beyond the farthest row and column that
    // hold nodes hold none, and the slots of a ring outside those rows and columns are empty,
    // so neither is walked (which leaves the order of the slots walked as it is).
    const int64_t reach = std::max({std::abs(int64_t(r) - m_nNodeRowLow), std::abs(int64_t(r) - m_nNodeRowHigh),
                                    std::abs(int64_t(c) - m_nNodeColumnLow), std::abs(int64_t(c) - m_nNodeColumnHigh)});
    const int64_t rings = std::min<int64_t>(std::max(m_nLastRow, m_nLastColumn), reach - 1);
    const auto holdsRow = [this](int64_t row) { return row >= m_nNodeRowLow && row <= m_nNodeRowHigh; };
    const auto holdsColumn = [this](int64_t column) {
        return column >= m_nNodeColumnLow && column <= m_nNodeColumnHigh;
    };
    for (int64_t l = 0; l <= rings; ++l)
    {
        const int64_t low = r - l - 1, high = r + l + 1, left = c - l - 1, right = c + l + 1;
        const bool lowHolds = holdsRow(low), highHolds = holdsRow(high);
        if (lowHolds || highHolds)
            for (int64_t column = std::max<int64_t>(left, m_nNodeColumnLow);
                 column <= std::min<int64_t>(right, m_nNodeColumnHigh); ++column)
            {
                if (NetNode* pNode = lowHolds ? GetNode(int(low), int(column)) : nullptr)
                    return pNode;
                if (NetNode* pNode = highHolds ? GetNode(int(high), int(column)) : nullptr)
                    return pNode;
            }
        const bool leftHolds = holdsColumn(left), rightHolds = holdsColumn(right);
        // The ring's corners were covered by its low and high rows, so the sides start one row
        // further in.
        if (leftHolds || rightHolds)
            for (int64_t row = std::max<int64_t>(low + 1, m_nNodeRowLow);
                 row <= std::min<int64_t>(high - 1, m_nNodeRowHigh); ++row)
            {
                if (NetNode* pNode = leftHolds ? GetNode(int(row), int(left)) : nullptr)
                    return pNode;
                if (NetNode* pNode = rightHolds ? GetNode(int(row), int(right)) : nullptr)
                    return pNode;
            }
    }
    return nullptr;
}

NetNode* RegularNet::GetRandomNode()
{
    FillNodeList();
    if (m_NodeList.empty())
        return nullptr;
    return m_NodeList[size_t(std::rand()) % m_NodeList.size()];
}

// Distances run from the grid slot of the centre, not from the centre itself, and ignore height:
// with cells of 10 from 0, x = 47 counts as 40. Both limits are inclusive.
NetNode* RegularNet::GetRandomNodeInRing(float minDistance, float maxDistance, const D3DXVECTOR3& centre)
{
    const int centreRow = RowOf(centre.y);
    const int centreColumn = ColumnOf(centre.x);
    // Clamps to the grid before converting to int, and sends NaN to 0. A centre row of 4 with a
    // reach of 2.5 gives rows 1 to 6; the distance test then removes those too far away.
    auto bound = [](double value, int last) {
        if (!(value > 0))
            return 0;
        return value >= double(last) ? last : int(value);
    };
    const double rowReach = double(maxDistance) / double(m_fCellY);
    const double columnReach = double(maxDistance) / double(m_fCellX);
    const int firstRow = bound(centreRow - rowReach, m_nLastRow);
    const int lastRow = bound(centreRow + rowReach, m_nLastRow);
    const int firstColumn = bound(centreColumn - columnReach, m_nLastColumn);
    const int lastColumn = bound(centreColumn + columnReach, m_nLastColumn);
    std::vector<NetNode*> candidates;
    for (int column = firstColumn; column <= lastColumn; ++column)
        for (int row = firstRow; row <= lastRow; ++row)
        {
            NetNode* pNode = GetNode(row, column);
            if (!pNode)
                continue;
            const float dy = float(centreRow - row) * m_fCellY;
            const float dx = float(centreColumn - column) * m_fCellX;
            const float distance = std::sqrt(dy * dy + dx * dx);
            if (distance >= minDistance && distance <= maxDistance)
                candidates.push_back(pNode);
        }
    if (candidates.empty())
        return nullptr;
    return candidates[size_t(std::rand()) % candidates.size()];
}

// Checks paths from the first node only, which is enough because links work both ways. It runs one
// full search for each other node, so it is slow on large nets, and it needs FillNodeList first.
bool RegularNet::AllNodeReachable()
{
    if (m_NodeList.empty())
    {
        LogPrintf(g_Log, "Error at RegularNet::AllNodeReachable nodes list is empty.\n");
        return false;
    }
    std::vector<NetNode*> path;
    for (size_t i = 1; i < m_NodeList.size(); ++i)
    {
        path.clear();
        if (!FindPath(m_NodeList[0], m_NodeList[i], path, false))
        {
            LogPrintf(g_Log, "Warning not all nodes are reachable.\n");
            return false;
        }
    }
    return true;
}

NodeCollection* RegularNet::FindCollection(const std::string& name) const
{
    for (NodeCollection* pCollection : m_Collections)
        if (pCollection->m_Name == name)
            return pCollection;
    return nullptr;
}

// Does not look for an existing name, and FindCollection returns the first match, so a duplicate
// would never be found. Callers look the name up first.
NodeCollection* RegularNet::CreateCollection(const std::string& name)
{
    m_Collections.push_back(new NodeCollection(this, name));
    return m_Collections.back();
}

void RegularNet::AddNodesToCollection(const std::string& name, float radius, const D3DXVECTOR3& centre)
{
    NodeCollection* pCollection = FindCollection(name);
    if (!pCollection)
        pCollection = CreateCollection(name);
    pCollection->AddNodes(radius, centre);
}

void RegularNet::AddNodesToCollection(const std::string& name, GeomObject* pAreaBoundingBox)
{
    if (!FindCollection(name))
        CreateCollection(name);
    LogPrintf(g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
}

// Null stands for an unknown name as well as for an empty collection; testing for empty also keeps
// the modulo from dividing by zero.
NetNode* RegularNet::GetRandomNodeOfCollection(const std::string& name) const
{
    const NodeCollection* pCollection = FindCollection(name);
    if (!pCollection || pCollection->m_Nodes.empty())
        return nullptr;
    return pCollection->m_Nodes[size_t(std::rand()) % pCollection->m_Nodes.size()];
}
