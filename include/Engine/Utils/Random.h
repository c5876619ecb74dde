// Random numbers of the engine, all from the runtime library's rand(): blur kernels,
// unit placement and scripts' seeds draw from the same sequence.
#pragma once

// low + r / 32767 × (high − low) with r = rand() (0 to 32767), as a float: the values
// run from low to high inclusive in 32768 steps.
float RandomFloat(float low, float high);
