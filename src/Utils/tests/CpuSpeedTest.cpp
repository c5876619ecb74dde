#include <Engine/Utils/CpuSpeed.h>
#include <Engine/Utils/SystemUtils.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace
{
// A counter of exactly 1000 cycles a microsecond, taken from the performance counter; every
// value read is kept.
std::vector<unsigned long long> s_Reads;
bool ReadSimulated1GHz(unsigned long long& value)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    value = static_cast<unsigned long long>(now.QuadPart * 1000000000.0 / frequency.QuadPart);
    s_Reads.push_back(value);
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
    // The counter is read before and after the wait, then before and after the timer calls
    // alone; the wait lasts at least 50 ms of it. How far the two parts run over depends on how
    // busy the machine is (a thread set aside for a few milliseconds in the calibration lowers
    // the estimate by a tenth), so the estimate is checked against the reads themselves. That
    // the calibration costs little is what the real counter's plausible clock below shows.
    CpuSpeed::s_pfnReadTimeStamp = &ReadSimulated1GHz;
    s_Reads.clear();
    const CpuSpeed speed;
    ASSERT_EQ(4u, s_Reads.size());
    const long long wait = static_cast<long long>(s_Reads[1] - s_Reads[0]);
    const long long timer = static_cast<long long>(s_Reads[3] - s_Reads[2]);
    // 50 ms, less what the whole ticks a millisecond leave out of the counter's frequency.
    EXPECT_GE(wait, 49900000);
    EXPECT_EQ(static_cast<int>((wait - timer) / 50000), speed.m_iMHz) << wait << " cycles waited, " << timer
                                                                      << " in the timer calls";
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
