// The precise sleep waits at least as long as asked, with and without a timer period.
#include <Engine/Utils/PreciseSleep.h>

#include <gtest/gtest.h>

#include <windows.h>

namespace
{
double MillisecondsOf(void (*wait)())
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    wait();
    QueryPerformanceCounter(&end);
    return double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);
}
}

TEST(PreciseSleep, WaitsAtLeastTheTimeAsked)
{
    // The lower bound only: how much longer a loaded machine takes is no fault of the sleep.
    EXPECT_GE(MillisecondsOf([] { PreciseSleep(20); }), 19.0);
    EXPECT_GE(MillisecondsOf([] { PreciseSleep(20, 0); }), 19.0);
    EXPECT_GE(MillisecondsOf([] { PreciseSleep(20, 1); }), 19.0);
}
