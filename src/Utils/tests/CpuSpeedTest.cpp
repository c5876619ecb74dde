#include <Engine/Utils/CpuSpeed.h>
#include <Engine/Utils/SystemUtils.h>

#include <gtest/gtest.h>

#include <windows.h>

extern "C" unsigned long long CpuSpeedTestInvalidRead();
extern "C" unsigned long long CpuSpeedTestPrivilegedRead();

// Readers whose first instruction faults: invalid, as rdtsc is on a processor without a
// time-stamp counter, or privileged, as rdtsc is where user code may not read it.
asm(".text\n"
    ".globl _CpuSpeedTestInvalidRead\n"
    "_CpuSpeedTestInvalidRead:\n"
    "    ud2\n"
    "    ret\n"
    ".globl _CpuSpeedTestPrivilegedRead\n"
    "_CpuSpeedTestPrivilegedRead:\n"
    "    hlt\n"
    "    ret\n");

namespace
{
// A counter of exactly 1000 cycles a microsecond, taken from the performance counter.
unsigned long long ReadSimulated1GHz()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<unsigned long long>(now.QuadPart * 1000000000.0 / frequency.QuadPart);
}

class CpuSpeedTest : public ::testing::Test
{
protected:
    void TearDown() override { CpuSpeed::s_pfnReadTimeStamp = m_pfnOriginal; }

    const CpuSpeed::TimeStampReader m_pfnOriginal = CpuSpeed::s_pfnReadTimeStamp;
};
}

TEST_F(CpuSpeedTest, MeasuresCyclesPerMicrosecondOfTheWait)
{
    // The wait lasts at least 50 ms, the timer calls alone far less than 1 ms.
    CpuSpeed::s_pfnReadTimeStamp = &ReadSimulated1GHz;
    const CpuSpeed speed;
    EXPECT_GE(speed.m_iMHz, 990);
    EXPECT_LE(speed.m_iMHz, 1500);
}

TEST_F(CpuSpeedTest, AFaultingTimeStampCounterGivesZero)
{
    for (const CpuSpeed::TimeStampReader pfnRead : {&CpuSpeedTestInvalidRead, &CpuSpeedTestPrivilegedRead})
    {
        CpuSpeed::s_pfnReadTimeStamp = pfnRead;
        EXPECT_EQ(0, CpuSpeed().m_iMHz);
    }
    // The handler is gone again: the real counter measures normally afterwards.
    CpuSpeed::s_pfnReadTimeStamp = m_pfnOriginal;
    EXPECT_GT(CpuSpeed().m_iMHz, 0);
}

TEST_F(CpuSpeedTest, TheRealCounterGivesAPlausibleClock)
{
    const CpuSpeed speed = MeasureCpuSpeed();
    EXPECT_GT(speed.m_iMHz, 100);
    EXPECT_LT(speed.m_iMHz, 20000);
}
