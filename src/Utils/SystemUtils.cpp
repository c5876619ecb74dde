/*
 * Independent helpers for reading text lists, small vector and number tasks, and questions about
 * the user's Windows settings and rights. They share no state; only ReadStringList goes through
 * the main storage, while GetDiskFileSize opens a path on disk directly. When a Windows query
 * fails, the caller gets a fixed answer and no error.
 */
#include <Engine/Utils/SystemUtils.h>

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/MainStorage.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
const GEOID GEOID_BELIZE = 24;
const GEOID GEOID_UNITED_STATES = 244;
}

void ReadStringList(const std::string& fileName, std::vector<std::string>& list)
{
    Storage::CMainStorage& storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* pFile = storage.Open(fileName);
    const int size = pFile ? pFile->GetSize() : 0;
    if (pFile && size > 0)
    {
        std::string content(size, '\0');
        pFile->Read(&content[0], size);
        // The split works on the copied text, so the file can go back first. The list's former
        // contents are replaced; on failure they stay as they were.
        storage.Close(pFile);
        // Empty items stay: "\r\n" gives an empty item between its two separators.
        boost::algorithm::split(list, content, boost::algorithm::is_any_of("\n\r"));
        return;
    }
    // An empty file is handed back too, not left open.
    if (pFile)
        storage.Close(pFile);
    LogPrintf(g_Log, "Error: Failed to open strings file name \"%s\".\n", fileName.c_str());
}

float Lerp(float t, float a, float b)
{
    // The weight t belongs to a, not b: t = 1 gives a and t = 0 gives b. Lerp(0.25, 10, 20) is 2.5
    // + 15 = 17.5.
    return t * a + (1.0f - t) * b;
}

float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    // Both arguments scale with the two lengths, so the vectors need not be normalized. The result
    // lies between 0 and pi; (1,0,0) and (0,2,0) give atan2(2, 0), a right angle.
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

bool IsDecimal(const std::string& text)
{
    // Signs, spaces and decimal points are refused as well, and the number of digits is not
    // limited.
    if (text.empty())
        return false;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

long GetDiskFileSize(const char* path, bool* pExists)
{
    FILE* pFile = fopen(path, "rb");
    // The size is 0 for a missing file and for an empty one; only this flag tells them apart.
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
    // A null token stands for the calling thread's. Only an enabled group counts, so an
    // administrator running without elevation gets false.
    if (!CheckTokenMembership(nullptr, pAdministrators, &bMember))
        bMember = FALSE;
    FreeSid(pAdministrators);
    return bMember != FALSE;
}

bool IsCelsiusRegion()
{
    DWORD geoId = 0;
    // With LOCALE_RETURN_NUMBER the function writes a binary DWORD, not text, and the buffer size
    // is still counted in characters. If the query fails, Celsius is assumed.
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
