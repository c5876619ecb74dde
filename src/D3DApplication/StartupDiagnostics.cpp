/*
 * Writes facts about the processor, Windows and the Direct3D adapter into g_Log, and offers the
 * version and format checks as functions of their own. LogSystemInfo leads the system part and
 * takes replaceable sources for the clock, CPUID and processor power. The Windows description has
 * two halves: one overload collects the facts from the running system, the other turns given facts
 * into text without asking the system. The Direct3D functions work on what the caller passes; a
 * null interface gives no lines and a false or zero answer. Several system functions are looked up
 * at run time, with a fallback when they are absent.
 */
#include <Engine/D3DApplication/StartupDiagnostics.h>

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/VirtualTime.h>
#include <Engine/Utils/SystemLibrary.h>

#include <powrprof.h>

#include <cpuid.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
void SystemCpuid(unsigned leaf, unsigned (&registers)[4])
{
    // Indices 0 to 3 hold EAX, EBX, ECX and EDX. LogProcessorInfo relies on this order, so a
    // replacement source must keep it.
    __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
}

LONG SystemProcessorPower(ProcessorPowerInformation* records, ULONG count)
{
    // The length is given in bytes, and the buffer needs one record for each processor; a shorter
    // one makes the call fail. Zero means success.
    return CallNtPowerInformation(ProcessorInformation, nullptr, 0, records,
                                  count * sizeof(ProcessorPowerInformation));
}

// GetNativeSystemInfo when kernel32 has it, else GetSystemInfo.
void GetNativeInfo(SYSTEM_INFO& info)
{
    std::memset(&info, 0, sizeof(info));
    using NativeInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);
    // A 32-bit program on 64-bit Windows gets the emulated x86 processor from GetSystemInfo; only
    // the native call names the real architecture.
    const auto native = reinterpret_cast<NativeInfoFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo")));
    if (native)
        native(&info);
    else
        GetSystemInfo(&info);
}

bool GetVersionRecord(OSVERSIONINFOEXA& version)
{
    std::memset(&version, 0, sizeof(version));
    // The size must be set after the clearing and before the call: Windows tells from it that the
    // longer EX record is wanted, with the suite mask and product type. On newer systems
    // GetVersionExA reports no higher version than the program's manifest declares; GetRtlVersion
    // below does not depend on that.
    version.dwOSVersionInfoSize = sizeof(version);
    return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)) != FALSE;
}

// Builds the SID of the built-in Administrators group and checks it against the caller's token.
// Under User Account Control an administrator's program that is not elevated gets false, as the
// group is not enabled in its token. A failed check also counts as no.
bool IsUserAdministrator()
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

// Appends within the 256 characters of a description.
void Append(char (&text)[256], const char* part)
{
    // The text must already be terminated. At most 255 characters fit, so at least one byte is
    // left for the terminator and longer parts are cut: after 250 characters only five more are
    // taken.
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof(text) - used, "%s", part);
}

// Pairs a product type, as GetProductInfo reports it, with the words for the log.
struct Edition
{
    DWORD type;
    const char* name;
};

// The first match wins. An unlisted type gives an empty text, never null, so the result can go
// straight to Append; type 0, left when GetProductInfo was not asked, ends here too.
const char* FindEdition(const Edition* editions, size_t count, DWORD type)
{
    for (size_t i = 0; i < count; ++i)
        if (editions[i].type == type)
            return editions[i].name;
    return "";
}

// The texts below are the log's own, byte for byte, including their odd blanks.
const Edition WINDOWS_10_EDITIONS[] = {
    {4, "Enterprise"},
    {27, "Enterprise N"},
    {48, "Pro"},
    {49, "Pro N"},
    {70, "Enterprise E"},
    {72, "Enterprise Evaluation "},
    {84, "Enterprise N Evaluation "},
    {98, "Home N"},
    {99, "Home China"},
    {100, "Home Single Language"},
    {101, "Home"},
    {121, "Education"},
    {122, "Education N"},
    {123, "IoT Core"},
    {125, "Enterprise 2015 LTSB "},
    {126, "Enterprise 2015 LTSB N"},
    {129, "Enterprise 2015 LTSB Evaluation"},
    {130, "nterprise 2015 LTSB N Evaluation"},
    {161, "Pro for Workstations"},
    {162, "Pro for Workstations N"},
};

// Version 6 has its own table because the same number can read differently: 48 is "Professional"
// here and "Pro" for version 10. The order matters only if a type were listed twice.
const Edition WINDOWS_6_EDITIONS[] = {
    {1, "Ultimate Edition"},
    {2, "Home Basic Edition"},
    {3, "Home Premium Edition"},
    {4, "Enterprise Edition"},
    {10, "Enterprise Edition"},
    {6, "Business Edition"},
    {7, "Standard Edition"},
    {8, "Datacenter Edition"},
    {9, "Small Business Server"},
    {11, "Starter Edition"},
    {12, "Datacenter Edition (core installation)"},
    {13, "Standard Edition (core installation)"},
    {14, "Enterprise Edition (core installation)"},
    {15, "Enterprise Edition for Itanium-based Systems"},
    {17, "Web Server Edition"},
    {18, "Cluster Server Edition"},
    {25, "Small Business Server Premium Edition"},
    {48, "Professional"},
};

// Takes the length from the array itself, so a table can grow without a count to maintain. It
// works only on real arrays, not on pointers.
template <size_t N>
const char* FindEdition(const Edition (&editions)[N], DWORD type)
{
    return FindEdition(editions, N, type);
}

struct FormatName
{
    D3DFORMAT format;
    const char* name;
};
// Makes the pair from one word, so the logged name cannot drift from the constant:
// FORMAT_NAME(D3DFMT_A8) becomes {D3DFMT_A8, "D3DFMT_A8"}.
#define FORMAT_NAME(format) {format, #format}

// Searched from the front by GetFormatName. It also holds formats that are neither probed as
// textures nor as depth buffers, since a caller may ask for the name of any format.
const FormatName FORMAT_NAMES[] = {
    FORMAT_NAME(D3DFMT_UNKNOWN),      FORMAT_NAME(D3DFMT_R8G8B8),        FORMAT_NAME(D3DFMT_A8R8G8B8),
    FORMAT_NAME(D3DFMT_X8R8G8B8),     FORMAT_NAME(D3DFMT_R5G6B5),        FORMAT_NAME(D3DFMT_X1R5G5B5),
    FORMAT_NAME(D3DFMT_A1R5G5B5),     FORMAT_NAME(D3DFMT_A4R4G4B4),      FORMAT_NAME(D3DFMT_R3G3B2),
    FORMAT_NAME(D3DFMT_A8),           FORMAT_NAME(D3DFMT_A8R3G3B2),      FORMAT_NAME(D3DFMT_X4R4G4B4),
    FORMAT_NAME(D3DFMT_A8P8),         FORMAT_NAME(D3DFMT_P8),            FORMAT_NAME(D3DFMT_L8),
    FORMAT_NAME(D3DFMT_A8L8),         FORMAT_NAME(D3DFMT_A4L4),          FORMAT_NAME(D3DFMT_V8U8),
    FORMAT_NAME(D3DFMT_L6V5U5),       FORMAT_NAME(D3DFMT_X8L8V8U8),      FORMAT_NAME(D3DFMT_Q8W8V8U8),
    FORMAT_NAME(D3DFMT_V16U16),       FORMAT_NAME(D3DFMT_D16_LOCKABLE),  FORMAT_NAME(D3DFMT_D32),
    FORMAT_NAME(D3DFMT_D15S1),        FORMAT_NAME(D3DFMT_D24S8),         FORMAT_NAME(D3DFMT_D24X8),
    FORMAT_NAME(D3DFMT_D24X4S4),      FORMAT_NAME(D3DFMT_D16),           FORMAT_NAME(D3DFMT_L16),
    FORMAT_NAME(D3DFMT_D32_LOCKABLE), FORMAT_NAME(D3DFMT_S8_LOCKABLE),   FORMAT_NAME(D3DFMT_VERTEXDATA),
    FORMAT_NAME(D3DFMT_INDEX16),      FORMAT_NAME(D3DFMT_INDEX32),       FORMAT_NAME(D3DFMT_Q16W16V16U16),
    FORMAT_NAME(D3DFMT_R16F),         FORMAT_NAME(D3DFMT_G16R16F),       FORMAT_NAME(D3DFMT_A16B16G16R16F),
    FORMAT_NAME(D3DFMT_R32F),         FORMAT_NAME(D3DFMT_G32R32F),       FORMAT_NAME(D3DFMT_A32B32G32R32F),
    FORMAT_NAME(D3DFMT_CxV8U8),       FORMAT_NAME(D3DFMT_MULTI2_ARGB8),  FORMAT_NAME(D3DFMT_UYVY),
    FORMAT_NAME(D3DFMT_YUY2),         FORMAT_NAME(D3DFMT_DXT1),          FORMAT_NAME(D3DFMT_DXT2),
    FORMAT_NAME(D3DFMT_DXT3),         FORMAT_NAME(D3DFMT_DXT4),          FORMAT_NAME(D3DFMT_DXT5),
};

// The order here is the order of the log lines. Each entry also stands in FORMAT_NAMES; a new one
// must be added there as well, or LogTextureFormats prints "UNKNOWN FORMAT" for it.
const D3DFORMAT TEXTURE_FORMATS[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,
    D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4, D3DFMT_A8P8,     D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,
    D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8,
    D3DFMT_V16U16,   D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,     D3DFMT_DXT2,
    D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
};

// The depth list names two formats that GetFormatName does not know.
const FormatName DEPTH_FORMATS[] = {
    FORMAT_NAME(D3DFMT_D16_LOCKABLE), FORMAT_NAME(D3DFMT_D32),     FORMAT_NAME(D3DFMT_D15S1),
    FORMAT_NAME(D3DFMT_D24S8),        FORMAT_NAME(D3DFMT_D16),     FORMAT_NAME(D3DFMT_D24X8),
    FORMAT_NAME(D3DFMT_D24X4S4),      FORMAT_NAME(D3DFMT_D32F_LOCKABLE), FORMAT_NAME(D3DFMT_D24FS8),
};
#undef FORMAT_NAME
}

// Fills in the real sources; only the speed estimate comes from the caller. It may be empty, in
// which case LogSystemInfo reports 0 MHz. The other sources can be replaced after construction.
SystemInfoSources::SystemInfoSources(std::function<int()> cpuSpeed)
    : GetLocalTime([](SYSTEMTIME& time) { GetLocalTimeVirtual(&time); }),
      EstimateCpuSpeed(std::move(cpuSpeed)), Cpuid(SystemCpuid),
      GetProcessorPower(SystemProcessorPower)
{
}

// Asks for the highest basic and extended leaf first and reads a later leaf only within those
// limits, because a processor answers higher ones with unrelated data. It takes CPUID as a
// function, so any processor can be played to it. The function must not be empty.
void LogProcessorInfo(const std::function<void(unsigned, unsigned (&)[4])>& cpuid)
{
    unsigned registers[4] = {};
    cpuid(0, registers);
    const unsigned highestBasic = registers[0];
    // Twelve characters and a terminator. The name lies in EBX, EDX, ECX, hence the indices 1, 3,
    // 2: "Genu", "ineI", "ntel".
    char vendor[13] = {};
    std::memcpy(vendor, &registers[1], 4);
    std::memcpy(vendor + 4, &registers[3], 4);
    std::memcpy(vendor + 8, &registers[2], 4);
    const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;
    const bool intel = std::strcmp(vendor, "GenuineIntel") == 0;

    cpuid(0x80000000, registers);
    const unsigned highestExtended = registers[0];
    // The brand text takes the three leaves 0x80000002 to 0x80000004; when the last is not
    // offered, only the vendor is logged.
    if (highestExtended < 0x80000004)
        LogPrintf(g_Log, "CPU: %s\n", vendor);
    else
    {
        // Three leaves of 16 bytes fill 48 characters; the 49th stays zero and ends the text.
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf)
        {
            cpuid(0x80000002 + leaf, registers);
            std::memcpy(brand + 16 * leaf, registers, 16);
        }
        // Cuts blanks from the end only; blanks in front of the brand stay. A brand of nothing but
        // blanks ends up empty.
        for (size_t end = std::strlen(brand); end > 0 && brand[end - 1] == ' '; --end)
            brand[end - 1] = 0;
        LogPrintf(g_Log, "CPU: %s (%s)\n", brand, vendor);
    }

    // The feature bits come from leaf 1, which does not exist when the highest basic leaf is 0.
    if (highestBasic == 0)
        return;
    cpuid(1, registers);
    const unsigned ecx = registers[2], edx = registers[3];
    std::string features;
    // Each name carries its own blank, so the list needs no separators. The bit test converts to
    // bool: any nonzero value counts as present.
    const auto add = [&features](bool present, const char* name) {
        if (present)
            features += name;
    };
    add(edx & (1u << 0), "FPU ");
    add(edx & (1u << 23), "MMX ");
    add(edx & (1u << 25), "SSE ");
    add(edx & (1u << 26), "SSE2 ");
    add(ecx & (1u << 0), "SSE3 ");
    // These two bits are logged for Intel processors only, even if another vendor sets them.
    if (intel)
    {
        add(ecx & (1u << 9), "SSSE3 ");
        add(ecx & (1u << 7), "EST ");
    }
    add(edx & (1u << 28), "HTT ");
    // The vendor alone is not enough: the extended feature leaf must be offered too.
    if (amd && highestExtended >= 0x80000001)
    {
        cpuid(0x80000001, registers);
        const unsigned extendedEdx = registers[3];
        add(extendedEdx & (1u << 31), "3DNow! ");
        add(extendedEdx & (1u << 30), "Ex3DNow! ");
        add(extendedEdx & (1u << 22), "MmxExt ");
    }
    if (!features.empty())
        LogPrintf(g_Log, " features: %s\n", features.c_str());
}

// Writes the lines in a fixed order: time, processor, core frequencies, Windows, user rights,
// screen-saver settings. An empty source is replaced by the system's own for CPUID and processor
// power; without a clock the time is logged as zeros, and without a speed estimate as 0.
void LogSystemInfo(const SystemInfoSources& sources)
{
    SYSTEMTIME now = {};
    if (sources.GetLocalTime)
        sources.GetLocalTime(now);
    // The single number after the year is the day of the week, with 0 for Sunday.
    LogPrintf(g_Log, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth,
              now.wYear, now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);

    LogProcessorInfo(sources.Cpuid ? sources.Cpuid : SystemCpuid);

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // Keeps at least one record, so the buffer passed on is never empty.
    const ULONG processors = system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
    std::vector<ProcessorPowerInformation> power(processors);
    const LONG status = (sources.GetProcessorPower ? sources.GetProcessorPower
                                                   : SystemProcessorPower)(power.data(), processors);
    // Zero is the success status. Otherwise the records hold nothing usable, and the speed is
    // estimated instead.
    if (status == 0)
        for (ULONG i = 0; i < processors; ++i)
            LogPrintf(g_Log, " core %i frequency: current %u Mhz, maximum %u Mhz\n",
                      static_cast<int>(i), static_cast<unsigned>(power[i].CurrentMhz),
                      static_cast<unsigned>(power[i].MaxMhz));
    else
    {
        LogPrintf(g_Log, "CallNtPowerInformation call failed (error: %x).\n",
                  static_cast<unsigned>(status));
        // The estimate is made only on this path, so a normal start does not spend time on it.
        LogPrintf(g_Log, "CPU ~ %i Mhz.\n", sources.EstimateCpuSpeed ? sources.EstimateCpuSpeed() : 0);
    }

    LogPrintf(g_Log, "%s\n", GetWindowsDescription().c_str());
    LogPrintf(g_Log, "User has administrative rights: %s\n", IsUserAdministrator() ? "yes" : "no");
    BOOL active = FALSE;
    // The line is left out when the query fails, so a missing line differs from "no".
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
        LogPrintf(g_Log, "Screensaver active: %s\n", active ? "yes" : "no");
    int timeout = 0;
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
        LogPrintf(g_Log, "Screensaver timeout: %i\n", timeout);
}

// Collects the facts from the running system and leaves the wording to the other overload. False
// means that the version could not be read or is not described; the text is then left as it was.
bool DescribeWindowsVersion(char (&text)[256])
{
    WindowsVersionFacts facts;
    // Zero is also the answer for facts that are not asked: without GetProductInfo the product
    // type stays 0, which matches no edition.
    std::memset(&facts, 0, sizeof(facts));
    if (!GetVersionRecord(facts.version))
        return false;
    SYSTEM_INFO native;
    GetNativeInfo(native);
    facts.wNativeArchitecture = native.wProcessorArchitecture;
    using ProductInfoFunction = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
    const auto productInfo = reinterpret_cast<ProductInfoFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProductInfo")));
    // GetProductInfo came with version 6; older systems are told apart by their suite bits
    // instead.
    if (productInfo && facts.version.dwMajorVersion >= 6)
        productInfo(facts.version.dwMajorVersion, facts.version.dwMinorVersion, 0, 0,
                    &facts.dwProductType);
    facts.nServerR2 = GetSystemMetrics(SM_SERVERR2);
    return DescribeWindowsVersion(facts, text);
}

// Builds the text from left to right: name, edition, service pack, build, width. Version 10.0 with
// build 22631, a workstation, product type 48 and an AMD64 processor gives "Microsoft Windows 11
// Pro (build 22631), 64-bit". As it reads nothing but the given facts, it can describe a system
// other than the running one.
bool DescribeWindowsVersion(const WindowsVersionFacts& facts, char (&text)[256])
{
    const OSVERSIONINFOEXA& v = facts.version;
    // Leaves before the text is touched, so after false the buffer holds what the caller put
    // there.
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion < 5)
        return false;
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    const bool amd64 = facts.wNativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    const WORD suite = v.wSuiteMask;
    // Append looks for the end of the existing text, so the buffer must start as an empty string.
    text[0] = 0;
    Append(text, "Microsoft ");

    if (v.dwMajorVersion == 10)
    {
        // Windows 10 and 11 both report version 10.0; only the build tells them apart. 19045 is
        // named Windows 10, while 22000 and above is Windows 11.
        if (v.dwMinorVersion == 0)
            Append(text, !workstation                ? "Windows Server 2016 "
                         : v.dwBuildNumber < 22000 ? "Windows 10 "
                                                   : "Windows 11 ");
        Append(text, FindEdition(WINDOWS_10_EDITIONS, facts.dwProductType));
    }
    else if (v.dwMajorVersion == 6)
    {
        if (v.dwMinorVersion == 0)
            Append(text, workstation ? "Windows Vista " : "Windows Server 2008 ");
        else if (v.dwMinorVersion == 1 || v.dwMinorVersion == 2)
            Append(text, !workstation              ? "Windows Server 2008 R2 "
                         : v.dwMinorVersion == 1 ? "Windows 7 "
                                                 : "Windows 8 ");
        else if (v.dwMinorVersion == 3)
            Append(text, workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ");
        Append(text, FindEdition(WINDOWS_6_EDITIONS, facts.dwProductType));
    }
    else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 2)
    {
        // Version 5.2 covers several products, so the first matching test decides: the R2 metric
        // comes before the suite bits, and those before the workstation test that finds XP x64.
        if (facts.nServerR2)
            Append(text, "Windows Server 2003 R2, ");
        else if (suite & VER_SUITE_STORAGE_SERVER)
            Append(text, "Windows Storage Server 2003");
        else if (suite & VER_SUITE_WH_SERVER)
            Append(text, "Windows Home Server");
        else if (workstation && amd64)
            Append(text, "Windows XP Professional x64 Edition");
        else
            Append(text, "Windows Server 2003, ");
        // The XP x64 name is complete already. For servers the edition comes from the suite bits,
        // tested in order: a mask with both the Datacenter and the Enterprise bit is named
        // Datacenter.
        if (!workstation)
        {
            if (facts.wNativeArchitecture == PROCESSOR_ARCHITECTURE_IA64)
            {
                if (suite & VER_SUITE_DATACENTER)
                    Append(text, "Datacenter Edition for Itanium-based Systems");
                else if (suite & VER_SUITE_ENTERPRISE)
                    Append(text, "Enterprise Edition for Itanium-based Systems");
            }
            else if (amd64)
                Append(text, (suite & VER_SUITE_DATACENTER)   ? "Datacenter x64 Edition"
                             : (suite & VER_SUITE_ENTERPRISE) ? "Enterprise x64 Edition"
                                                              : "Standard x64 Edition");
            else
                Append(text, (suite & VER_SUITE_COMPUTE_SERVER) ? "Compute Cluster Edition"
                             : (suite & VER_SUITE_DATACENTER)   ? "Datacenter Edition"
                             : (suite & VER_SUITE_ENTERPRISE)   ? "Enterprise Edition"
                             : (suite & VER_SUITE_BLADE)        ? "Web Edition"
                                                                : "Standard Edition");
        }
    }
    else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 1)
    {
        Append(text, "Windows XP ");
        // Within 5.1 the Personal suite bit is what marks the Home Edition.
        Append(text, (suite & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional");
    }
    else if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0)
    {
        Append(text, "Windows 2000 ");
        Append(text, workstation                      ? "Professional"
                     : (suite & VER_SUITE_DATACENTER) ? "Datacenter Server"
                     : (suite & VER_SUITE_ENTERPRISE) ? "Advanced Server"
                                                      : "Server");
    }

    // The copy has one byte more than the field, so the text ends even if the field is filled to
    // its last character.
    char servicePack[sizeof(v.szCSDVersion) + 1];
    std::memcpy(servicePack, v.szCSDVersion, sizeof(v.szCSDVersion));
    servicePack[sizeof(v.szCSDVersion)] = 0;
    // Without a service pack the blank is left out too, as the build part brings its own.
    if (servicePack[0])
    {
        Append(text, " ");
        Append(text, servicePack);
    }
    char build[32];
    std::snprintf(build, sizeof(build), " (build %d)", static_cast<int>(v.dwBuildNumber));
    Append(text, build);
    // Left out for the 5.x versions, where the 64-bit editions carry it in their names.
    // Architectures other than these two get no addition.
    if (v.dwMajorVersion > 5)
    {
        if (amd64)
            Append(text, ", 64-bit");
        else if (facts.wNativeArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
            Append(text, ", 32-bit");
    }
    return true;
}

// Gives a text in every case: when the version cannot be read or is not described, a fixed
// sentence replaces the unfinished description.
std::string GetWindowsDescription()
{
    char text[256] = {};
    if (!DescribeWindowsVersion(text))
        return "Unsupported Windows version";
    return text;
}

void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier, unsigned totalVideoMemory)
{
    // The length is limited by the field, so a name that fills it without a terminator is still
    // read within bounds.
    const auto text = [](const char* field, size_t size) {
        return std::string(field, strnlen(field, size));
    };
    LogPrintf(g_Log, "Adapter description: %s\n",
              text(identifier.Description, sizeof(identifier.Description)).c_str());
    // Turns bytes into whole megabytes and drops the rest: 268435456 becomes 256.
    LogPrintf(g_Log, "Free video memory: %uMB\n", totalVideoMemory / 1048576);
    // The format names the value twice, decimal and hexadecimal, so it is passed twice: 256 is
    // logged as "256(100)". The format must contain exactly these two places.
    const auto number = [](const char* format, DWORD value) {
        LogPrintf(g_Log, format, static_cast<unsigned>(value), static_cast<unsigned>(value));
    };
    number("Chipset VendorId: %u(%x)\n", identifier.VendorId);
    number("Chipset DeviceId: %u(%x)\n", identifier.DeviceId);
    number("Chipset SubSysId: %u(%x)\n", identifier.SubSysId);
    number("Chipset Revision: %u(%x)\n", identifier.Revision);
    LogPrintf(g_Log, "Driver description: %s\n",
              text(identifier.Driver, sizeof(identifier.Driver)).c_str());
    LogPrintf(g_Log, "Driver WHQLLevel: %u\n", static_cast<unsigned>(identifier.WHQLLevel));
    // The driver version is four 16-bit numbers packed into 64 bits. High 0x0008000F and low
    // 0x000A1234 give product 8, version 15.10 and build 4660.
    const DWORD high = static_cast<DWORD>(identifier.DriverVersion.HighPart);
    const DWORD low = identifier.DriverVersion.LowPart;
    LogPrintf(g_Log, "Product ID: %u\n", static_cast<unsigned>(HIWORD(high)));
    LogPrintf(g_Log, "Version: %u.%u\n", static_cast<unsigned>(LOWORD(high)),
              static_cast<unsigned>(HIWORD(low)));
    LogPrintf(g_Log, "Build: %u\n", static_cast<unsigned>(LOWORD(low)));
}

void LogDeviceCapsLines(const D3DCAPS9& caps)
{
    // The three helpers differ only in how the value prints: unsigned, floating point or signed.
    // The capability masks go through the first and therefore appear as decimal numbers, not as
    // single flags.
    const auto u = [](const char* name, DWORD value) {
        LogPrintf(g_Log, "%s = %u\n", name, static_cast<unsigned>(value));
    };
    const auto f = [](const char* name, float value) {
        LogPrintf(g_Log, "%s = %f\n", name, static_cast<double>(value));
    };
    const auto i = [](const char* name, INT value) {
        LogPrintf(g_Log, "%s = %i\n", name, static_cast<int>(value));
    };
    LogPrintf(g_Log, "\n");
    u("Caps", caps.Caps);
    u("Caps2", caps.Caps2);
    u("Caps3", caps.Caps3);
    u("CursorCaps", caps.CursorCaps);
    u("DevCaps", caps.DevCaps);
    u("PrimitiveMiscCaps", caps.PrimitiveMiscCaps);
    u("RasterCaps", caps.RasterCaps);
    u("ZCmpCaps", caps.ZCmpCaps);
    u("SrcBlendCaps", caps.SrcBlendCaps);
    u("DestBlendCaps", caps.DestBlendCaps);
    u("AlphaCmpCaps", caps.AlphaCmpCaps);
    u("ShadeCaps", caps.ShadeCaps);
    u("TextureCaps", caps.TextureCaps);
    u("TextureFilterCaps", caps.TextureFilterCaps);
    u("CubeTextureFilterCaps", caps.CubeTextureFilterCaps);
    u("VolumeTextureFilterCaps", caps.VolumeTextureFilterCaps);
    u("TextureAddressCaps", caps.TextureAddressCaps);
    u("VolumeTextureAddressCaps", caps.VolumeTextureAddressCaps);
    u("LineCaps", caps.LineCaps);
    u("MaxTextureWidth", caps.MaxTextureWidth);
    u("MaxTextureHeight", caps.MaxTextureHeight);
    u("MaxVolumeExtent", caps.MaxVolumeExtent);
    u("MaxTextureRepeat", caps.MaxTextureRepeat);
    u("MaxTextureAspectRatio", caps.MaxTextureAspectRatio);
    u("MaxAnisotropy", caps.MaxAnisotropy);
    f("MaxVertexW", caps.MaxVertexW);
    LogPrintf(g_Log, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n",
              static_cast<double>(caps.GuardBandLeft), static_cast<double>(caps.GuardBandTop),
              static_cast<double>(caps.GuardBandRight), static_cast<double>(caps.GuardBandBottom));
    f("ExtentsAdjust", caps.ExtentsAdjust);
    u("StencilCaps", caps.StencilCaps);
    u("FVFCaps", caps.FVFCaps);
    u("TextureOpCaps", caps.TextureOpCaps);
    u("MaxTextureBlendStages", caps.MaxTextureBlendStages);
    u("MaxSimultaneousTextures", caps.MaxSimultaneousTextures);
    u("VertexProcessingCaps", caps.VertexProcessingCaps);
    u("MaxActiveLights", caps.MaxActiveLights);
    u("MaxUserClipPlanes", caps.MaxUserClipPlanes);
    u("MaxVertexBlendMatrices", caps.MaxVertexBlendMatrices);
    u("MaxVertexBlendMatrixIndex", caps.MaxVertexBlendMatrixIndex);
    f("MaxPointSize", caps.MaxPointSize);
    u("MaxPrimitiveCount", caps.MaxPrimitiveCount);
    u("MaxVertexIndex", caps.MaxVertexIndex);
    u("MaxStreams", caps.MaxStreams);
    u("MaxStreamStride", caps.MaxStreamStride);
    // The version word holds the major number in its second-lowest byte and the minor one in the
    // lowest: 0xFFFE0300 is logged as 3.0.
    LogPrintf(g_Log, "VertexShaderVersion = %u.%u\n",
              static_cast<unsigned>(D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion)),
              static_cast<unsigned>(D3DSHADER_VERSION_MINOR(caps.VertexShaderVersion)));
    u("MaxVertexShaderConst", caps.MaxVertexShaderConst);
    LogPrintf(g_Log, "PixelShaderVersion = %u.%u\n",
              static_cast<unsigned>(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion)),
              static_cast<unsigned>(D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion)));
    f("PixelShader1xMaxValue", caps.PixelShader1xMaxValue);
    u("DevCaps2", caps.DevCaps2);
    u("MasterAdapterOrdinal", caps.MasterAdapterOrdinal);
    u("AdapterOrdinalInGroup", caps.AdapterOrdinalInGroup);
    u("NumberOfAdaptersInGroup", caps.NumberOfAdaptersInGroup);
    u("DeclTypes", caps.DeclTypes);
    u("NumSimultaneousRTs", caps.NumSimultaneousRTs);
    u("StretchRectFilterCaps", caps.StretchRectFilterCaps);
    u("VS20Caps.Caps", caps.VS20Caps.Caps);
    // The 2.0 limits are signed fields, hence the signed helper.
    i("VS20Caps.DynamicFlowControlDepth", caps.VS20Caps.DynamicFlowControlDepth);
    i("VS20Caps.NumTemps", caps.VS20Caps.NumTemps);
    i("VS20Caps.StaticFlowControlDepth", caps.VS20Caps.StaticFlowControlDepth);
    u("PS20Caps.Caps", caps.PS20Caps.Caps);
    i("PS20Caps.DynamicFlowControlDepth", caps.PS20Caps.DynamicFlowControlDepth);
    i("PS20Caps.NumTemps", caps.PS20Caps.NumTemps);
    i("PS20Caps.StaticFlowControlDepth", caps.PS20Caps.StaticFlowControlDepth);
    i("PS20Caps.NumInstructionSlots", caps.PS20Caps.NumInstructionSlots);
    u("VertexTextureFilterCaps", caps.VertexTextureFilterCaps);
    u("MaxVShaderInstructionsExecuted", caps.MaxVShaderInstructionsExecuted);
    u("MaxPShaderInstructionsExecuted", caps.MaxPShaderInstructionsExecuted);
    u("MaxVertexShader30InstructionSlots", caps.MaxVertexShader30InstructionSlots);
    u("MaxPixelShader30InstructionSlots", caps.MaxPixelShader30InstructionSlots);
    LogPrintf(g_Log, "\n");
}

// Puts the adapter block and the capability block into the log, parted by blank lines. The
// interface is only tested for null and never called; all values come from the caller's
// structures.
void LogDeviceCaps(IDirect3D9* pD3D, const D3DADAPTER_IDENTIFIER9& identifier,
                   unsigned totalVideoMemory, const D3DCAPS9& caps)
{
    if (!pD3D)
        return;
    LogPrintf(g_Log, "\n");
    LogAdapterIdentifier(identifier, totalVideoMemory);
    LogPrintf(g_Log, "\n");
    LogDeviceCapsLines(caps);
}

// Logs each format that the first adapter accepts as a texture with this usage and returns how
// many there were. Mind the order of the arguments: usage comes first here, but after the adapter
// format in IsTextureFormatSupported.
unsigned LogTextureFormats(IDirect3D9* pD3D, DWORD usage, D3DFORMAT adapterFormat)
{
    unsigned count = 0;
    for (const D3DFORMAT format : TEXTURE_FORMATS)
        if (IsTextureFormatSupported(pD3D, adapterFormat, usage, format))
        {
            LogPrintf(g_Log, "%s\n", GetFormatName(format));
            ++count;
        }
    return count;
}

unsigned LogDepthFormats(IDirect3D9* pD3D, D3DFORMAT adapterFormat)
{
    unsigned count = 0;
    for (const FormatName& depth : DEPTH_FORMATS)
        if (IsDepthFormatSupported(pD3D, adapterFormat, depth.format))
        {
            // Takes the name from the list itself, because GetFormatName would answer "UNKNOWN
            // FORMAT" for two of its entries.
            LogPrintf(g_Log, "%s\n", depth.name);
            ++count;
        }
    return count;
}

// The result points to constant text, is never null and must not be freed.
const char* GetFormatName(D3DFORMAT format)
{
    for (const FormatName& entry : FORMAT_NAMES)
        if (entry.format == format)
            return entry.name;
    return "UNKNOWN FORMAT";
}

bool IsDepthFormatSupported(IDirect3D9* pD3D, D3DFORMAT adapterFormat, D3DFORMAT format)
{
    // Asks for the hardware device of adapter 0, whichever adapter the program draws on. The null
    // test comes first, so a missing interface answers false instead of being called.
    return pD3D && SUCCEEDED(pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat,
                                                     D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                     format));
}

bool IsTextureFormatSupported(IDirect3D9* pD3D, D3DFORMAT adapterFormat, DWORD usage,
                              D3DFORMAT format)
{
    // Success codes other than D3D_OK count as support too, such as the one that says a texture
    // works but without automatic mipmaps.
    return pD3D && SUCCEEDED(pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage,
                                                     D3DRTYPE_TEXTURE, format));
}

bool IsWindows7OrLater()
{
    OSVERSIONINFOEXA version;
    // Puts major and minor version into one number: 6.0 (Vista) gives 600 and fails, 6.1 (Windows
    // 7) gives 601 and passes, 10.0 gives 1000. This holds while the minor version stays below
    // 100. A version that cannot be read counts as older.
    return GetVersionRecord(version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion * 100 + version.dwMinorVersion > 600;
}

// Loads the library at run time, as systems before Vista do not have it. A missing library, a
// missing function, a failed call and composition being off all give false.
bool IsCompositionEnabled()
{
    const HMODULE dwmapi = LoadSystemLibrary("dwmapi.dll");
    if (!dwmapi)
        return false;
    using CompositionFunction = HRESULT(WINAPI*)(BOOL*);
    const auto isEnabled = reinterpret_cast<CompositionFunction>(
        reinterpret_cast<void*>(GetProcAddress(dwmapi, "DwmIsCompositionEnabled")));
    BOOL enabled = FALSE;
    // The tests run from left to right, so the function is called only if it was found, and its
    // answer is read only after success. The library must stay loaded until this line is done.
    const bool on = isEnabled && SUCCEEDED(isEnabled(&enabled)) && enabled;
    FreeLibrary(dwmapi);
    return on;
}

// Asks about the system, not the program: a 32-bit program on 64-bit Windows gets true. Only AMD64
// counts; any other architecture gives false.
bool IsNative64BitSystem()
{
    SYSTEM_INFO info;
    GetNativeInfo(info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

// Reads the version from ntdll, which reports the real one without regard to the program's
// manifest. When the library or the function is absent, the result is false and the record stays
// untouched.
bool GetRtlVersion(OSVERSIONINFOEXW& version)
{
    const HMODULE ntdll = LoadSystemLibrary("ntdll.dll");
    if (!ntdll)
        return false;
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    bool read = false;
    if (rtlGetVersion)
    {
        std::memset(&version, 0, sizeof(version));
        // The call fills the longer record only if the size says so, which is why it is set after
        // the clearing. The cast is possible because the longer record starts with the fields of
        // the shorter one.
        version.dwOSVersionInfoSize = sizeof(version);
        // Zero is the success status of this call, unlike the nonzero TRUE of GetVersionExA above.
        read = rtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&version)) == 0;
    }
    FreeLibrary(ntdll);
    return read;
}
