// The depth bias of the passes that per-light materials draw after their first, a
// process-wide float that the tuning variable "MultipassDepthBias" drives.
#pragma once

// The change handler the application registers for "MultipassDepthBias".
void SetMultipassDepthBias(float value);
// 0.001 until set.
float GetMultipassDepthBias();
