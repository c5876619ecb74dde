#include <Engine/Utils/SystemUtils.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
const GEOID GEOID_BELIZE = 24;
const GEOID GEOID_UNITED_STATES = 244;
}

float Lerp(float t, float a, float b)
{
    return t * a + (1.0f - t) * b;
}

float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

long GetDiskFileSize(const char* path, bool* pExists)
{
    FILE* pFile = fopen(path, "rb");
    if (pExists)
        *pExists = pFile != nullptr;
    if (!pFile)
        return 0;
    fseek(pFile, 0, SEEK_END);
    const long size = ftell(pFile);
    fclose(pFile);
    return size;
}

bool Is24HourClock()
{
    char text[8] = {};
    if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, text, sizeof(text)))
        return false;
    return strcmp(text, "1") == 0;
}

bool IsAdministrator()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID pAdministrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &pAdministrators))
        return false;
    BOOL bMember = FALSE;
    if (!CheckTokenMembership(nullptr, pAdministrators, &bMember))
        bMember = FALSE;
    FreeSid(pAdministrators);
    return bMember != FALSE;
}

bool IsCelsiusRegion()
{
    DWORD geoId = 0;
    if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_RETURN_NUMBER | LOCALE_IGEOID, reinterpret_cast<LPSTR>(&geoId),
                        sizeof(geoId) / sizeof(char)))
        return true;
    return IsCelsiusGeoId(static_cast<GEOID>(geoId));
}

bool IsCelsiusGeoId(GEOID geoId)
{
    return geoId != GEOID_BELIZE && geoId != GEOID_UNITED_STATES;
}

CpuSpeed MeasureCpuSpeed()
{
    return CpuSpeed();
}
