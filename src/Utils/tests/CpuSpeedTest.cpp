#include <Engine/Utils/CpuSpeed.h>
#include <Engine/Utils/SystemUtils.h>

#include <gtest/gtest.h>

#include <windows.h>

namespace
{
// A counter of exactly 1000 cycles a microsecond, taken from the performance counter.
bool ReadSimulated1GHz(unsigned long long& value)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    value = static_cast<unsigned long long>(now.QuadPart * 1000000000.0 / frequency.QuadPart);
    return true;
}

// The guarded read reports a fault of the counter instruction as a failed read.
int s_nReadsBeforeFault = 0;
bool ReadFaultingLater(unsigned long long& value)
{
    value = 12345;
    return s_nReadsBeforeFault-- > 0;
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
    // A fault at any of the four reads makes its count -1 and the estimate 0.
    CpuSpeed::s_pfnReadTimeStamp = &ReadFaultingLater;
    for (int readsBeforeFault : {0, 1, 2, 3})
    {
        s_nReadsBeforeFault = readsBeforeFault;
        EXPECT_EQ(0, CpuSpeed().m_iMHz) << readsBeforeFault;
    }
}

TEST_F(CpuSpeedTest, TheRealCounterGivesAPlausibleClock)
{
    const CpuSpeed speed = MeasureCpuSpeed();
    EXPECT_GT(speed.m_iMHz, 100);
    EXPECT_LT(speed.m_iMHz, 20000);
}
