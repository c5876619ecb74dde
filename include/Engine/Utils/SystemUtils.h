// Small Windows facts and chores shared by both programs: name lists read from the
// virtual file system, the user's clock and region settings, administrator rights,
// a disk file's size, a CPU clock estimate, two maths helpers and a digit check.
#pragma once

#include <Engine/Utils/CpuSpeed.h>

#include <windows.h>

#include <d3dx9math.h>

#include <string>
#include <vector>

// Reads a text file through the root storage and splits it at every '\n' and '\r',
// keeping empty items ("a\r\nb\n" gives "a", "", "b", ""); the items replace the
// list. A missing or empty file is logged and leaves the list as it was.
void ReadStringList(const std::string& fileName, std::vector<std::string>& list);

// t·a + (1 − t)·b: t = 1 gives a, t = 0 gives b.
float Lerp(float t, float a, float b);

// The angle in radians between two vectors, from the length of their cross product
// and their dot product (steady for nearly parallel vectors, unlike an arc cosine).
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

// Not empty and only the bytes '0' to '9': "007" counts, "-5", "1.2" and " 1" do not. Stored
// counters and analytics values are told apart from other text by it.
bool IsDecimal(const std::string& text);

// Size of a disk file in bytes; 0 and *pExists false when it cannot be opened.
long GetDiskFileSize(const char* path, bool* pExists = nullptr);

// Whether the user's locale shows the time on a 24-hour clock.
bool Is24HourClock();

// Whether the process token is a member of the built-in Administrators group.
bool IsAdministrator();

// False when the user locale's geographic identifier is one of the regions that
// measure temperature in Fahrenheit; true everywhere else, and when it cannot be read.
bool IsCelsiusRegion();
// The regions in Fahrenheit: Belize (geographic identifier 24) and the United States (244).
bool IsCelsiusGeoId(GEOID geoId);

// A fresh measurement (50 ms of busy waiting).
CpuSpeed MeasureCpuSpeed();
