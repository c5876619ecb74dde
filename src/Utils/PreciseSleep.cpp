// The only engine source that may call Sleep (its CMakeLists lifts the guard for it alone).
#include <Engine/Utils/PreciseSleep.h>

#include <Engine/Utils/MultimediaTimer.h>

#include <mmsystem.h>

void PreciseSleep(DWORD milliseconds, UINT period)
{
    if (period != 0)
        timeBeginPeriod(period);
    Sleep(milliseconds);
    if (period != 0)
        timeEndPeriod(period);
}

void PreciseSleep(DWORD milliseconds)
{
    PreciseSleep(milliseconds, CMultimediaTimer::GetMinimumPeriod());
}
