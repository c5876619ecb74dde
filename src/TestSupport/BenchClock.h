// The clock and the median of the benchmark programs' figures.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

// Seconds of the performance counter.
inline double BenchSeconds()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The middle one of the figures of several runs (the upper middle of an even count).
inline double Median(std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    return figures.empty() ? 0.0 : figures[figures.size() / 2];
}
