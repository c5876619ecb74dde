#include <Engine/Utils/GlobalRealTimer.h>

// The two sources GetGlobalTimer chooses from.
template class CGlobalRealTimer<CQueryPerformanceTimer>;
template class CGlobalRealTimer<CMultimediaTimer>;
