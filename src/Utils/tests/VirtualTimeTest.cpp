/*
 * Checks the virtual clock functions in two modes chosen by a CDebugTimerModeGuard. With the guard
 * at 1, SetDebugClock sets a global time in seconds, and each clock must return an exact value
 * derived from it, counted from 2022-08-01 01:35:25. With the guard at 0, each answer must agree
 * with the matching Windows or C runtime call. The guard has to exist before a clock is read, so
 * the fixture holds it for the debug tests and the last test creates its own.
 */
#include <Engine/Utils/VirtualTime.h>

#include "ClockTestSupport.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

#include <cstdint>
#include <ctime>

namespace
{
// The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
// undefined.
uint64_t Units(const FILETIME& time)
{
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Turns calendar fields into one number, so two times can be compared or ordered with a single
// check. No time zone is applied.
uint64_t Units(const SYSTEMTIME& time)
{
    FILETIME file;
    SystemTimeToFileTime(&time, &file);
    return Units(file);
}

class VirtualTimeTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the guard is constructed before the test
    // body and destroyed after it.
    CDebugTimerModeGuard m_Guard{1};
};
}

TEST_F(VirtualTimeTest, LocalTimeIsTheFixedDatePlusTheGlobalTime)
{
    SetDebugClock(3600.5f);
    SYSTEMTIME local = {};
    GetLocalTimeVirtual(&local);
    EXPECT_EQ(2022, local.wYear);
    EXPECT_EQ(8, local.wMonth);
    EXPECT_EQ(1, local.wDay);
    EXPECT_EQ(1, local.wDayOfWeek);
    EXPECT_EQ(2, local.wHour);
    EXPECT_EQ(35, local.wMinute);
    EXPECT_EQ(25, local.wSecond);
    EXPECT_EQ(500, local.wMilliseconds);

    SYSTEMTIME system = {};
    GetSystemTimeVirtual(&system);
    // Under the debug clock local and system time are the same, with no zone offset between them.
    EXPECT_EQ(Units(local), Units(system));
}

TEST_F(VirtualTimeTest, FileTimeCountsFromTheFixedDate)
{
    // 2022-08-01 02:35:25.5 in hundred-nanosecond units since 1601.
    SetDebugClock(3600.5f);
    FILETIME file = {};
    GetSystemTimeAsFileTimeVirtual(&file);
    EXPECT_EQ(133037949255000000ull, Units(file));

    SetDebugClock(0);
    GetSystemTimeAsFileTimeVirtual(&file);
    // 3600.5 seconds times 10,000,000 units per second is 36005000000.
    EXPECT_EQ(133037949255000000ull - 36005000000ull, Units(file));
}

TEST_F(VirtualTimeTest, CountersAreWholeMillisecondsOfTheGlobalTime)
{
    const struct
    {
        float global;
        // 0.0019 s is 1.9 ms and must give 1, so fractions are cut, not rounded. 86400250 is not
        // representable as a float, where neighbours are 8 apart, so the last case fails if the
        // product is kept in single precision.
        int64_t milliseconds;
    } cases[] = {{0, 0}, {0.0019f, 1}, {3600.5f, 3600500}, {86400.25f, 86400250}};
    for (const auto& c : cases)
    {
        SetDebugClock(c.global);
        EXPECT_EQ(static_cast<DWORD>(c.milliseconds), TimeGetTimeVirtual()) << c.global;
        LARGE_INTEGER count = {};
        EXPECT_TRUE(QueryPerformanceCounterVirtual(&count));
        EXPECT_EQ(c.milliseconds, count.QuadPart) << c.global;
    }
    LARGE_INTEGER frequency = {};
    EXPECT_TRUE(QueryPerformanceFrequencyVirtual(&frequency));
    // Count divided by frequency gives seconds again: 3600500 / 1000 = 3600.5.
    EXPECT_EQ(1000, frequency.QuadPart);
}

TEST_F(VirtualTimeTest, CalendarTimeIsTheFixedLocalDatePlusWholeSeconds)
{
    SetDebugClock(0);
    const __time64_t start = TimeVirtual();
    // Copied because _localtime64 returns a buffer that later calls reuse.
    tm local = *_localtime64(&start);
    // tm_year counts from 1900 and tm_mon from 0, so 122 and 7 mean August 2022.
    EXPECT_EQ(122, local.tm_year);
    EXPECT_EQ(7, local.tm_mon);
    EXPECT_EQ(1, local.tm_mday);
    // Taken as standard time: a zone with daylight saving in August shows 2:35.
    EXPECT_EQ(1 + (local.tm_isdst > 0 ? 1 : 0), local.tm_hour);
    EXPECT_EQ(35, local.tm_min);
    EXPECT_EQ(25, local.tm_sec);

    SetDebugClock(3600.5f);
    __time64_t untouched = 77;
    EXPECT_EQ(start + 3600, TimeVirtual(&untouched));
    // In debug mode the result comes only through the return value; the argument keeps its 77.
    EXPECT_EQ(77, untouched);
}

TEST(VirtualTime, WithoutDebugModeTheSystemAnswers)
{
    CDebugTimerModeGuard guard(0);
    SYSTEMTIME before, after, virtualTime;
    GetLocalTime(&before);
    GetLocalTimeVirtual(&virtualTime);
    GetLocalTime(&after);
    // A running clock has no exact expected value, so each virtual reading is bracketed by two
    // system readings.
    EXPECT_LE(Units(before), Units(virtualTime));
    EXPECT_LE(Units(virtualTime), Units(after));

    GetSystemTime(&before);
    GetSystemTimeVirtual(&virtualTime);
    GetSystemTime(&after);
    EXPECT_LE(Units(before), Units(virtualTime));
    EXPECT_LE(Units(virtualTime), Units(after));

    FILETIME fileBefore, fileAfter, fileVirtual;
    GetSystemTimeAsFileTime(&fileBefore);
    GetSystemTimeAsFileTimeVirtual(&fileVirtual);
    GetSystemTimeAsFileTime(&fileAfter);
    EXPECT_LE(Units(fileBefore), Units(fileVirtual));
    EXPECT_LE(Units(fileVirtual), Units(fileAfter));

    const __time64_t secondsBefore = _time64(nullptr);
    __time64_t written = 0;
    const __time64_t seconds = TimeVirtual(&written);
    const __time64_t secondsAfter = _time64(nullptr);
    EXPECT_LE(secondsBefore, seconds);
    EXPECT_LE(seconds, secondsAfter);
    EXPECT_EQ(seconds, written);

    const DWORD ticksBefore = timeGetTime();
    const DWORD ticks = TimeGetTimeVirtual();
    const DWORD ticksAfter = timeGetTime();
    // Unsigned differences from the first reading stay ordered when the 32-bit counter wraps:
    // 0xFFFFFFFE, 1, 3 become 0, 3, 5.
    EXPECT_LE(ticks - ticksBefore, ticksAfter - ticksBefore);

    LARGE_INTEGER countBefore, count, countAfter, frequency, systemFrequency;
    QueryPerformanceCounter(&countBefore);
    EXPECT_TRUE(QueryPerformanceCounterVirtual(&count));
    QueryPerformanceCounter(&countAfter);
    EXPECT_LE(countBefore.QuadPart, count.QuadPart);
    EXPECT_LE(count.QuadPart, countAfter.QuadPart);
    EXPECT_TRUE(QueryPerformanceFrequencyVirtual(&frequency));
    QueryPerformanceFrequency(&systemFrequency);
    EXPECT_EQ(systemFrequency.QuadPart, frequency.QuadPart);
}
