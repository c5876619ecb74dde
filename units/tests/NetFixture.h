// Small walkable grids for the surface and path tests: a net built slot by slot, and the
// bytes of a "UnitSurface.bin" written field by field, to load through a storage in memory.
#pragma once

#include <Engine/Units/RegularNet.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace NetFixture
{
using Slot = std::pair<int, int>; // row, column
using Height = std::function<float(float x, float y)>;

inline float Flat(float, float) { return 0; }

// A rows x columns grid from (0, 0) with square cells; every slot not in holes gets a node.
inline void Build(RegularNet& net, int rows, int columns, float cell, const std::set<Slot>& holes = {},
                  const Height& height = Flat, bool link = true)
{
    net.Init(0, 0, cell * float(columns - 1), cell * float(rows - 1), columns, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!holes.count({r, c}))
                net.AddNode(r, c, height(float(c) * cell, float(r) * cell));
    if (link)
    {
        net.LinkNodes();
        net.FinishBuild();
    }
}

template <typename T> void Put(std::string& bytes, T value)
{
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

struct Header
{
    int32_t format = 0;
    int32_t version = 1;
    SurfaceHash hash;
    float sizeX, sizeY, cellX, cellY, minX = 0, minY = 0;
    int32_t lastColumn, lastRow;
};

inline std::string HeaderBytes(const Header& header)
{
    std::string bytes;
    Put(bytes, header.format);
    Put(bytes, header.version);
    Put(bytes, header.hash.m_nH0);
    Put(bytes, header.hash.m_nH1);
    Put(bytes, header.hash.m_nH2);
    Put(bytes, header.sizeX);
    Put(bytes, header.sizeY);
    Put(bytes, header.cellX);
    Put(bytes, header.cellY);
    Put(bytes, header.minX);
    Put(bytes, header.minY);
    Put(bytes, header.lastColumn);
    Put(bytes, header.lastRow);
    return bytes;
}

inline void PutRecord(std::string& bytes, int32_t row, int32_t column, float x, float y, float z)
{
    Put(bytes, row);
    Put(bytes, column);
    Put(bytes, x);
    Put(bytes, y);
    Put(bytes, z);
}

// The header of a rows x columns grid of square cells from (0, 0), hashed as an object
// without meshes (the start values).
inline Header GridHeader(int rows, int columns, float cell)
{
    Header header;
    header.sizeX = cell * float(columns - 1);
    header.sizeY = cell * float(rows - 1);
    header.cellX = cell;
    header.cellY = cell;
    header.lastColumn = columns - 1;
    header.lastRow = rows - 1;
    return header;
}

// A whole file: the header and one record per slot outside the holes, column by column.
inline std::string FileBytes(int rows, int columns, float cell, const std::set<Slot>& holes = {},
                             const Height& height = Flat)
{
    std::string bytes = HeaderBytes(GridHeader(rows, columns, cell));
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            if (!holes.count({r, c}))
                PutRecord(bytes, r, c, float(c) * cell, float(r) * cell, height(float(c) * cell, float(r) * cell));
    return bytes;
}
}
