// The walkable ground of the units: a regular grid of height nodes with up to eight
// neighbour links each, breadth-first routes between nodes, node queries by point and
// at random, named node sets, and the "UnitSurface.bin" file that stores the grid.
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class GeomObject;
class RegularNet;
struct NetNode;

struct NetLink
{
    // The 3D distance while linking; 9 - the neighbour's link count once the net is finished.
    float m_fWeight;
    NetNode* m_pNode;
};

struct NetNode
{
    D3DXVECTOR3 m_vPosition;
    // Step at which the last path search reached the node; see RegularNet::FindPath.
    int32_t m_nWave = 0;
    std::vector<NetLink> m_Links;
    float m_fSpare;
};

// The change detector of a surface object, made from its vertex positions.
struct SurfaceHash
{
    uint32_t m_nH0 = 0xAAAAAAAAu;
    uint32_t m_nH1 = 0xBBBBBBBBu;
    uint32_t m_nH2 = 0xCCCCCCCCu;

    // XOR of the first mesh's vertex x, y, z bit patterns into the three words; an object of
    // several meshes hashes to zeros, one without meshes (or none) keeps the start values.
    static SurfaceHash Of(GeomObject* pObject);
    bool operator==(const SurfaceHash& other) const
    {
        return m_nH0 == other.m_nH0 && m_nH1 == other.m_nH1 && m_nH2 == other.m_nH2;
    }
};

// A named set of nodes of one net; the same node may be in it twice.
class NodeCollection
{
public:
    NodeCollection(RegularNet* pNet, const std::string& name) : m_pNet(pNet), m_Name(name) {}

    // Appends, in node-list order, every node within the radius (3D, inclusive) of the centre.
    void AddNodes(float radius, const D3DXVECTOR3& centre);

    RegularNet* m_pNet;
    std::string m_Name;
    std::vector<NetNode*> m_Nodes;
};

class RegularNet
{
public:
    // The unit surface file: 52-byte header, then 20-byte node records.
    static constexpr int FILE_HEADER_BYTES = 52;
    static constexpr int FILE_RECORD_BYTES = 20;
    // Outside data is refused past these before anything is allocated.
    static constexpr int32_t MAX_GRID_LINES = 8192;
    static constexpr int64_t MAX_GRID_SLOTS = 4 * 1024 * 1024;

    RegularNet();
    ~RegularNet();
    RegularNet(const RegularNet&) = delete;
    RegularNet& operator=(const RegularNet&) = delete;

    void Init(float minX, float minY, float sizeX, float sizeY, int columns, int rows);
    void AddNode(int row, int column, float z);
    void LinkNodes();
    void FinishBuild();

    bool Load(const std::string& fileName, const SurfaceHash& expected);
    // False, logged, when the file cannot be created or written.
    bool Save(const std::string& fileName, const SurfaceHash& hash);

    NetNode* GetNode(int row, int column) const;
    // Row and column of the cell that holds a coordinate, cut toward zero.
    int RowOf(float y) const;
    int ColumnOf(float x) const;

    bool FindPath(NetNode* pStart, NetNode* pTarget, std::vector<NetNode*>& out, bool thin);
    bool FindPathFromPoint(const D3DXVECTOR3& from, NetNode* pTarget, std::vector<NetNode*>& out, bool thin);
    NetNode* GetEntryNode(const D3DXVECTOR3& from, NetNode* pTarget);
    NetNode* GetNearestNode(const D3DXVECTOR3& point);
    NetNode* GetRandomNode();
    NetNode* GetRandomNodeInRing(float minDistance, float maxDistance, const D3DXVECTOR3& centre);
    bool AllNodeReachable();

    NodeCollection* FindCollection(const std::string& name) const;
    NodeCollection* CreateCollection(const std::string& name);
    void AddNodesToCollection(const std::string& name, float radius, const D3DXVECTOR3& centre);
    void AddNodesToCollection(const std::string& name, GeomObject* pAreaBoundingBox);
    NetNode* GetRandomNodeOfCollection(const std::string& name) const;

    const std::vector<NetNode*>& GetNodeList() const { return m_NodeList; }
    float GetCellX() const { return m_fCellX; }
    float GetCellY() const { return m_fCellY; }
    int GetLastRow() const { return m_nLastRow; }
    int GetLastColumn() const { return m_nLastColumn; }
    float GetLowestZ() const { return m_fLowestZ; }
    float GetHighestZ() const { return m_fHighestZ; }
    bool WasFound() const { return m_bFound; }

    std::vector<std::vector<NetNode*>> m_Rows;
    bool m_bNodeListBuilt = false;
    std::vector<NetNode*> m_NodeList;
    float m_fSizeX = 0;
    float m_fSizeY = 0;
    float m_fCellY = 0;
    float m_fCellX = 0;
    float m_fMinX = 0;
    float m_fMinY = 0;
    int32_t m_nLastRow = -1;
    int32_t m_nLastColumn = -1;
    float m_fLowestZ;
    float m_fHighestZ;
    std::vector<NetNode*>* m_pFrontier;
    std::vector<NetNode*>* m_pNextFrontier;
    bool m_bFound = false;
    std::vector<NodeCollection*> m_Collections;

private:
    void FillNodeList();
    void Thin(std::vector<NetNode*>& path) const;

    // The rows and columns that hold nodes lie within these (low above high: no node yet).
    int32_t m_nNodeRowLow = INT32_MAX;
    int32_t m_nNodeRowHigh = INT32_MIN;
    int32_t m_nNodeColumnLow = INT32_MAX;
    int32_t m_nNodeColumnHigh = INT32_MIN;
};
