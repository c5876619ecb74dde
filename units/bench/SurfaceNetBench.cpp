// Costs of the unit net's nearest-node query (RegularNet::GetNearestNode) on this machine under
// Wine: a net without nodes over the largest grid a surface file may declare (512 x 8192, what a
// generated net over ground that no ray hits also is), the same grid with one node in a corner,
// and a net of the shipped file's size (201 x 301, a fifth of the slots empty). Twelve points on
// each, inside the grid and beside it; prints the median milliseconds per query of five runs.
#include <Engine/Units/RegularNet.h>

#include "BenchClock.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
const int RUNS = 5;

void Measure(const char* what, RegularNet& net)
{
    const float width = net.GetCellX() * float(net.GetLastColumn());
    const float height = net.GetCellY() * float(net.GetLastRow());
    std::vector<D3DXVECTOR3> points;
    for (int i = 0; i < 12; ++i)
        points.emplace_back(width * float(i % 4) / 3.0f + (i < 8 ? 0.5f : 2.0f) * net.GetCellX(),
                            height * float(i / 4) / 2.0f - (i < 8 ? 0.0f : 1.5f) * net.GetCellY(), 0.0f);
    std::vector<double> perQuery;
    const NetNode* pLast = nullptr;
    for (int run = 0; run < RUNS; ++run)
    {
        const double start = BenchSeconds();
        for (const D3DXVECTOR3& point : points)
            pLast = net.GetNearestNode(point);
        perQuery.push_back((BenchSeconds() - start) * 1000.0 / double(points.size()));
    }
    std::printf("%-44s %10.4f ms per query (%s)\n", what, Median(perQuery), pLast ? "found" : "none");
}
}

int main()
{
    {
        RegularNet empty;
        empty.Init(0, 0, 511, 8191, 512, 8192);
        Measure("512 x 8192 slots, no node", empty);
    }
    {
        RegularNet corner;
        corner.Init(0, 0, 511, 8191, 512, 8192);
        corner.AddNode(0, 0, 1);
        corner.LinkNodes();
        corner.FinishBuild();
        Measure("512 x 8192 slots, one node in a corner", corner);
    }
    {
        RegularNet shipped;
        shipped.Init(0, 0, 200 * 4.008f, 300 * 8.203f, 201, 301);
        std::srand(1);
        for (int r = 0; r <= 300; ++r)
            for (int c = 0; c <= 200; ++c)
                if (std::rand() % 5 != 0)
                    shipped.AddNode(r, c, 0);
        shipped.LinkNodes();
        shipped.FinishBuild();
        Measure("201 x 301 slots, four in five with a node", shipped);
    }
    return 0;
}
