#include "Layout.h"

namespace scenegen
{
namespace
{
// North-south streets (x ranges) and east-west streets (y ranges) of the town plan.
const float NS_STREETS[][2] = {{-560, -500}, {-40, 40}, {500, 560}};
const float EW_STREETS[][2] = {{-330, -260}, {-735, -665}, {-1175, -1105}, {-1595, -1525}};
const float COLUMNS[][2] = {{-1150, -560}, {-500, -40}, {40, 500}, {560, 1150}};
const float ROWS[][2] = {{-260, -160}, {-665, -330}, {-1105, -735}, {-1525, -1175}, {-1900, -1595}};
}

std::vector<Rect> StreetRects()
{
    std::vector<Rect> out;
    // East-west streets run the whole width of the town.
    for (const auto& s : EW_STREETS)
        out.push_back({TOWN.x0, s[0], TOWN.x1, s[1]});
    // North-south streets between the east-west ones (and between the quay and the first one).
    const float bands[][2] = {{-260, -160}, {-665, -330}, {-1525, -1175}, {-1900, -1595}};
    for (const auto& n : NS_STREETS)
        for (const auto& b : bands)
            out.push_back({n[0], b[0], n[1], b[1]});
    // Between the square's rows the outer streets stay; the main street opens into the square.
    out.push_back({NS_STREETS[0][0], -1105, NS_STREETS[0][1], -735});
    out.push_back({NS_STREETS[2][0], -1105, NS_STREETS[2][1], -735});
    return out;
}

std::vector<Rect> BlockRects()
{
    std::vector<Rect> out;
    for (const auto& r : ROWS)
        for (const auto& c : COLUMNS)
        {
            const Rect block{c[0], r[0], c[1], r[1]};
            // The square takes the two middle blocks of the third row and the street between.
            if (r[0] == -1105 && (c[0] == -500 || c[0] == 40))
                continue;
            out.push_back(block);
        }
    return out;
}

bool IsWaterfrontBlock(const Rect& block)
{
    return block.y1 == -160;
}

Vec3 SunDirection()
{
    // Where the sky box's sun stands: low in the north-west, over the sea.
    return Normalize(Vec3(-0.72f, 0.57f, 0.41f));
}
}
