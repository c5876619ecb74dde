// How much video memory the graphics adapter of the chosen monitor has, for the defaults
// of the settings: WMI's answer for the monitor's display device, else DirectDraw's total.
#pragma once

#include <string>

// The adapter that a stored "CurMonitor" text ("2: 1") names: the number after the type
// digit and the colon; 0 when the text is shorter, holds no number, or names no adapter.
unsigned CurMonitorAdapter(const std::string& storedText, unsigned adapterCount);

// Video memory in bytes; 0 when no source reports it.
unsigned QueryAdapterInfo();
