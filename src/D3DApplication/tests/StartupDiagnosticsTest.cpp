/*
 * Feeds the start-up diagnostics invented CPUID answers, clocks, power records, version facts and
 * a fake Direct3D, and compares the log lines they write, in text and order, with the expected
 * ones. A CLogWatch must exist before the logging call; the test then reads the captured text
 * through Lines or LineList. Processor cases run through one parameterised test and Windows
 * versions through a table. Tests that query the real machine check line shapes or compare with
 * answers taken directly from the system, and several record what they found as test properties.
 */
#include <Engine/D3DApplication/StartupDiagnostics.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/SystemLibrary.h>
#include <Engine/Utils/Timer.h>

#include "FakeDirect3D.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cpuid.h>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// CPUID answers by leaf; unknown leaves answer zeros and are remembered.
struct FakeCpu
{
    // Each entry holds EAX, EBX, ECX and EDX in that order. It must have four values, since the
    // call operator reads all four without checking the size.
    std::map<unsigned, std::vector<unsigned>> leaves;
    // Mutable because the call operator is const. The list grows in whichever copy is called, so a
    // test that reads it must pass the object by reference.
    mutable std::vector<unsigned> asked;

    void operator()(unsigned leaf, unsigned (&registers)[4]) const
    {
        asked.push_back(leaf);
        const auto found = leaves.find(leaf);
        for (int i = 0; i < 4; ++i)
            registers[i] = found == leaves.end() ? 0 : found->second[i];
    }
};

// Packs four characters into a register value in memory order, as CPUID does: on a little-endian
// machine "Genu" becomes 0x756E6547. The text must have at least four characters.
unsigned Chars(const char* four)
{
    unsigned value;
    std::memcpy(&value, four, 4);
    return value;
}

// Leaf 0 with the vendor text in EBX, EDX, ECX.
std::vector<unsigned> VendorLeaf(unsigned highest, const char* vendor)
{
    // The vector runs EAX, EBX, ECX, EDX, but the vendor text runs EBX, EDX, ECX, hence the
    // offsets 0, 8, 4. For "GenuineIntel" EBX holds "Genu", ECX "ntel" and EDX "ineI".
    return {highest, Chars(vendor), Chars(vendor + 8), Chars(vendor + 4)};
}

// The three brand leaves of a 48-character brand text.
void AddBrand(FakeCpu& cpu, const char* brand)
{
    char text[48];
    // The zeros end a short brand text. A brand of 48 characters fills the buffer and has no
    // terminator, as on a real processor.
    std::memset(text, 0, sizeof(text));
    std::memcpy(text, brand, std::min<size_t>(std::strlen(brand), 48));
    for (unsigned leaf = 0; leaf < 3; ++leaf)
    {
        std::vector<unsigned> registers(4);
        // Each leaf carries 16 characters. The 33-character Ryzen brand used below fills two
        // leaves and leaves one letter for the third, followed by zeros.
        std::memcpy(registers.data(), text + 16 * leaf, 16);
        cpu.leaves[0x80000002 + leaf] = registers;
    }
}

// Feature bits of leaf 1 in EDX; the next line holds those in ECX. FPU and SSE3 are both bit 0, so
// only the register they are placed in tells them apart.
const unsigned FPU = 1u << 0, MMX = 1u << 23, SSE = 1u << 25, SSE2 = 1u << 26, HTT = 1u << 28;
const unsigned SSE3 = 1u << 0, EST = 1u << 7, SSSE3 = 1u << 9;

// One invented processor and the complete log text it must produce; the name only labels a
// failure.
struct ProcessorCase
{
    const char* name;
    FakeCpu cpu;
    const char* expected;
};

ProcessorCase IntelWithBrand()
{
    FakeCpu cpu;
    cpu.leaves[0] = VendorLeaf(1, "GenuineIntel");
    cpu.leaves[1] = {0, 0, SSE3 | EST | SSSE3, FPU | MMX | SSE | SSE2 | HTT};
    // 0x80000004 is the last brand leaf, so this is the lowest answer that makes the whole brand
    // text available.
    cpu.leaves[0x80000000] = {0x80000004, 0, 0, 0};
    AddBrand(cpu, "  Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz      ");
    // The brand's two leading spaces are kept, giving three after the colon, while its trailing
    // spaces are dropped before the vendor in brackets.
    return {"intel with brand", cpu,
            "CPU:   Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz (GenuineIntel)\n"
            " features: FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT \n"};
}

ProcessorCase AmdWithoutBrand()
{
    FakeCpu cpu;
    cpu.leaves[0] = VendorLeaf(1, "AuthenticAMD");
    // SSSE3 and EST are set here but missing from the expected line: for this vendor only SSE3 is
    // named from ECX.
    cpu.leaves[1] = {0, 0, SSE3 | SSSE3 | EST, FPU | MMX};
    // The highest extended leaf lies below the brand leaves, so the vendor stands alone without
    // brackets. Leaf 0x80000001 can still be read, and its EDX bits 31, 30 and 22 give the last
    // three names.
    cpu.leaves[0x80000000] = {0x80000001, 0, 0, 0};
    cpu.leaves[0x80000001] = {0, 0, 0, (1u << 31) | (1u << 30) | (1u << 22)};
    return {"amd below the brand leaves", cpu,
            "CPU: AuthenticAMD\n features: FPU MMX SSE3 3DNow! Ex3DNow! MmxExt \n"};
}

ProcessorCase AmdWithoutExtendedFeatures()
{
    FakeCpu cpu;
    cpu.leaves[0] = VendorLeaf(1, "AuthenticAMD");
    cpu.leaves[1] = {0, 0, 0, FPU};
    cpu.leaves[0x80000000] = {0x80000000, 0, 0, 0};
    // Bit 31 would add 3DNow!, but the highest extended leaf is 0x80000000, so this answer must
    // not reach the log.
    cpu.leaves[0x80000001] = {0, 0, 0, 1u << 31};
    return {"amd without leaf 0x80000001", cpu, "CPU: AuthenticAMD\n features: FPU \n"};
}

ProcessorCase NoBasicLeaves()
{
    FakeCpu cpu;
    cpu.leaves[0] = VendorLeaf(0, "CyrixInstead");
    // The FPU bit is a trap: with highest basic leaf 0, leaf 1 must not be read and no feature
    // line is written.
    cpu.leaves[1] = {0, 0, 0, FPU};
    return {"highest basic leaf 0", cpu, "CPU: CyrixInstead\n"};
}

ProcessorCase NoFeatures()
{
    FakeCpu cpu;
    // Leaf 1 is not set, so the fake answers zeros and the feature line is left out altogether.
    cpu.leaves[0] = VendorLeaf(1, "AuthenticAMD");
    cpu.leaves[0x80000000] = {0x80000008, 0, 0, 0};
    AddBrand(cpu, "AMD Ryzen 5 3600 6-Core Processor");
    return {"terminated brand, no features", cpu,
            "CPU: AMD Ryzen 5 3600 6-Core Processor (AuthenticAMD)\n"};
}

class ProcessorTest : public ::testing::TestWithParam<ProcessorCase> {};
}

TEST_P(ProcessorTest, LogsVendorBrandAndFeatures)
{
    const ProcessorCase& c = GetParam();
    CLogWatch log;
    // std::cref passes the case's own processor instead of a copy of its map.
    LogProcessorInfo(std::cref(c.cpu));
    EXPECT_EQ(c.expected, log.Lines()) << c.name;
}

// A new processor case runs only after its function is added to this list.
INSTANTIATE_TEST_SUITE_P(Processors, ProcessorTest,
                         ::testing::Values(IntelWithBrand(), AmdWithoutBrand(),
                                           AmdWithoutExtendedFeatures(), NoBasicLeaves(),
                                           NoFeatures()));

TEST(StartupDiagnostics, NoBasicLeavesMeansLeafOneIsNeverAsked)
{
    const ProcessorCase c = NoBasicLeaves();
    // The reference is essential here: with a copy, c.cpu.asked would stay empty.
    LogProcessorInfo(std::cref(c.cpu));
    // The comparison covers the whole sequence, so an additional or repeated query fails the test
    // too.
    EXPECT_EQ((std::vector<unsigned>{0, 0x80000000}), c.cpu.asked);
}

namespace
{
// Matches the date that debug-clock mode gives, so both tests expect the same line. It is logged
// as day, month, year, weekday, time; the weekday 1 is Monday and appears as "01".
SYSTEMTIME FixedTime()
{
    SYSTEMTIME time = {};
    time.wYear = 2022;
    time.wMonth = 8;
    time.wDayOfWeek = 1;
    time.wDay = 1;
    time.wHour = 1;
    time.wMinute = 35;
    time.wSecond = 25;
    return time;
}

// The number of core lines follows the real machine even when the power records are invented, so
// the tests must ask for it.
DWORD ProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}
}

TEST(StartupDiagnostics, SystemInfoWritesItsLinesInOrder)
{
    int estimates = 0;
    // The callback stands in for the clock-speed estimate and counts its calls. With a working
    // power query it must not run at all.
    SystemInfoSources sources([&estimates] { ++estimates; return 1234; });
    sources.GetLocalTime = [](SYSTEMTIME& time) { time = FixedTime(); };
    const FakeCpu cpu = AmdWithoutBrand().cpu;
    sources.Cpuid = cpu;
    sources.GetProcessorPower = [](ProcessorPowerInformation* records, ULONG count) {
        for (ULONG i = 0; i < count; ++i)
        {
            // Values differ by core and between current and maximum, so a swapped field or a wrong
            // index shows up in the text.
            records[i].CurrentMhz = 1000 + i;
            records[i].MaxMhz = 3000 + i;
        }
        // Zero is the success status, which makes the core lines appear instead of the estimate.
        return 0L;
    };
    CLogWatch log;
    LogSystemInfo(sources);
    EXPECT_EQ(0, estimates) << "the estimate is only for a failed power query";

    const std::vector<std::string> lines = log.LineList();
    const DWORD processors = ProcessorCount();
    // Three lines for date, processor and features, one per core, then four for Windows, rights
    // and the two screensaver settings. With 8 processors that makes 15. The assertion stops the
    // test before any index below could run past the end.
    ASSERT_EQ(3 + processors + 4, lines.size()) << log.Lines();
    EXPECT_EQ("Local date/time: 01.08.2022 01 01:35:25", lines[0]);
    EXPECT_EQ("CPU: AuthenticAMD", lines[1]);
    EXPECT_EQ(" features: FPU MMX SSE3 3DNow! Ex3DNow! MmxExt ", lines[2]);
    for (DWORD i = 0; i < processors; ++i)
        EXPECT_EQ(" core " + std::to_string(i) + " frequency: current " + std::to_string(1000 + i) +
                      " Mhz, maximum " + std::to_string(3000 + i) + " Mhz",
                  lines[3 + i]);
    size_t next = 3 + processors;
    EXPECT_EQ(GetWindowsDescription(), lines[next++]);
    // Rights and screensaver settings depend on the user running the tests, so only their form is
    // checked.
    EXPECT_TRUE(std::regex_match(lines[next++], std::regex("User has administrative rights: (yes|no)")));
    EXPECT_TRUE(std::regex_match(lines[next++], std::regex("Screensaver active: (yes|no)")));
    EXPECT_TRUE(std::regex_match(lines[next++], std::regex("Screensaver timeout: -?[0-9]+")));
}

// In debug-clock mode the date is the clocks' fixed one, so testing runs repeat.
TEST(StartupDiagnostics, DateComesFromTheVirtualClock)
{
    // The mode must be set before logging, because the default clock source is used here and no
    // GetLocalTime is supplied.
    g_nDebugTimerMode = 1;
    CLogWatch log;
    LogSystemInfo(SystemInfoSources([] { return 0; }));
    // The timer is released and the mode put back before the first check. A failed ASSERT returns
    // from the test at once and would otherwise leave debug mode on for the tests that follow.
    ReleaseGlobalTimer(GetGlobalTimer());
    g_nDebugTimerMode = 0;
    ASSERT_FALSE(log.LineList().empty());
    EXPECT_EQ("Local date/time: 01.08.2022 01 01:35:25", log.LineList()[0]);
}

TEST(StartupDiagnostics, FailedPowerQueryLogsTheStatusAndTheEstimate)
{
    int estimates = 0;
    SystemInfoSources sources([&estimates] { ++estimates; return 1234; });
    sources.GetLocalTime = [](SYSTEMTIME& time) { time = FixedTime(); };
    sources.GetProcessorPower = [](ProcessorPowerInformation*, ULONG) {
        // As a LONG this value is negative, which marks an NTSTATUS failure. The log shows its
        // bits as unsigned hexadecimal, c0000022.
        return static_cast<LONG>(0xC0000022);
    };
    CLogWatch log;
    LogSystemInfo(sources);
    EXPECT_EQ(1, estimates);
    const std::string text = log.Lines();
    // The line breaks at both ends make sure that these are two complete lines, one directly after
    // the other.
    EXPECT_NE(std::string::npos,
              text.find("\nCallNtPowerInformation call failed (error: c0000022).\nCPU ~ 1234 Mhz.\n"))
        << text;
    // The records were never filled, so no core line may be written from them.
    EXPECT_EQ(std::string::npos, text.find(" core 0 frequency"));
}

// What this machine and Wine answer, checked by the shape of each line.
TEST(StartupDiagnostics, SystemInfoOfThisMachine)
{
    SystemInfoSources sources([] { return 0; });
    CLogWatch log;
    LogSystemInfo(sources);
    const std::vector<std::string> lines = log.LineList();
    ASSERT_GE(lines.size(), 5u);
    // The weekday allows 00 to 06, Sunday being 0.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Local date/time: [0-3][0-9]\\.[01][0-9]\\.[0-9]{4} 0[0-6] "
                                                      "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << lines[0];
    unsigned eax, ebx, ecx, edx;
    __cpuid(0, eax, ebx, ecx, edx);
    // Thirteen bytes, so the 12 vendor characters keep a terminating zero. The copies follow the
    // order EBX, EDX, ECX.
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    // Accepts both forms: the vendor alone, or a brand text followed by the vendor in brackets.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("CPU: (.+ \\()?" + std::string(vendor) + "\\)?")))
        << lines[1];
    EXPECT_EQ(0u, lines[2].find(" features: FPU ")) << lines[2];
    const std::regex core(" core [0-9]+ frequency: current [0-9]+ Mhz, maximum [0-9]+ Mhz");
    size_t next = 3;
    // The power query may work or fail on the machine. Either a run of core lines follows, or
    // exactly two lines: the status and the estimate, which is 0 because the callback above
    // returns 0. In both cases next ends on the Windows line.
    if (std::regex_match(lines[next], core))
        while (next < lines.size() && std::regex_match(lines[next], core))
            ++next;
    else
    {
        EXPECT_TRUE(std::regex_match(lines[next++], std::regex("CallNtPowerInformation call failed \\(error: [0-9a-f]+\\)\\.")));
        EXPECT_EQ("CPU ~ 0 Mhz.", lines[next++]);
    }
    // Guards the index below, since the loop over the core lines can run to the end of the list.
    ASSERT_LT(next, lines.size());
    EXPECT_EQ(GetWindowsDescription(), lines[next]);
    std::string text;
    for (const std::string& line : lines)
        text += line + " | ";
    RecordProperty("SystemInfo", text);
}

namespace
{
// One row of the version table. Two fields are easily confused: productType goes into
// version.wProductType and tells workstation from server, while edition goes into dwProductType
// and selects the edition text.
struct VersionCase
{
    DWORD platform, major, minor, build;
    BYTE productType;
    WORD suite;
    const char* servicePack;
    WORD architecture;
    DWORD edition;
    int serverR2;
    const char* expected; // null: no description
};

WindowsVersionFacts Facts(const VersionCase& c)
{
    WindowsVersionFacts facts;
    // Clears the members that the table does not set, so a result cannot depend on leftover stack
    // contents.
    std::memset(&facts, 0, sizeof(facts));
    facts.version.dwOSVersionInfoSize = sizeof(facts.version);
    facts.version.dwPlatformId = c.platform;
    facts.version.dwMajorVersion = c.major;
    facts.version.dwMinorVersion = c.minor;
    facts.version.dwBuildNumber = c.build;
    facts.version.wProductType = c.productType;
    facts.version.wSuiteMask = c.suite;
    // szCSDVersion has 128 characters including the terminator, so a service pack text in the
    // table must stay shorter.
    std::strcpy(facts.version.szCSDVersion, c.servicePack);
    facts.wNativeArchitecture = c.architecture;
    facts.dwProductType = c.edition;
    facts.nServerR2 = c.serverR2;
    return facts;
}

const DWORD NT = VER_PLATFORM_WIN32_NT;
const BYTE WS = VER_NT_WORKSTATION, SRV = VER_NT_SERVER;
const WORD X86 = PROCESSOR_ARCHITECTURE_INTEL, X64 = PROCESSOR_ARCHITECTURE_AMD64,
           IA64 = PROCESSOR_ARCHITECTURE_IA64;
}

TEST(StartupDiagnostics, WindowsDescriptions)
{
    // Builds 21999 and 22631 share version 10.0 and lie on either side of the change from Windows
    // 10 to 11. Rows from 6.0 up end with the bitness, while the 5.x rows do not. Where the suite
    // has both the compute server and the datacenter bit, the compute edition wins. The last two
    // rows, NT 4.0 and the non-NT platform, have no description.
    const VersionCase cases[] = {
        {NT, 10, 0, 19045, WS, 0, "", X64, 48, 0, "Microsoft Windows 10 Pro (build 19045), 64-bit"},
        {NT, 10, 0, 22631, WS, 0, "", X86, 101, 0, "Microsoft Windows 11 Home (build 22631), 32-bit"},
        {NT, 10, 0, 21999, WS, 0, "", X64, 130, 0,
         "Microsoft Windows 10 nterprise 2015 LTSB N Evaluation (build 21999), 64-bit"},
        {NT, 10, 0, 14393, SRV, 0, "", X64, 7, 0, "Microsoft Windows Server 2016  (build 14393), 64-bit"},
        {NT, 10, 0, 19041, WS, 0, "", X64, 72, 0,
         "Microsoft Windows 10 Enterprise Evaluation  (build 19041), 64-bit"},
        {NT, 6, 0, 6002, WS, 0, "Service Pack 2", X86, 1, 0,
         "Microsoft Windows Vista Ultimate Edition Service Pack 2 (build 6002), 32-bit"},
        {NT, 6, 0, 6001, SRV, 0, "", X64, 8, 0,
         "Microsoft Windows Server 2008 Datacenter Edition (build 6001), 64-bit"},
        {NT, 6, 1, 7601, WS, 0, "Service Pack 1", X64, 48, 0,
         "Microsoft Windows 7 Professional Service Pack 1 (build 7601), 64-bit"},
        {NT, 6, 1, 7601, WS, 0, "", X86, 10, 0, "Microsoft Windows 7 Enterprise Edition (build 7601), 32-bit"},
        {NT, 6, 2, 9200, WS, 0, "", X64, 4, 0, "Microsoft Windows 8 Enterprise Edition (build 9200), 64-bit"},
        {NT, 6, 2, 9200, SRV, 0, "", X64, 7, 0,
         "Microsoft Windows Server 2008 R2 Standard Edition (build 9200), 64-bit"},
        {NT, 6, 3, 9600, WS, 0, "", X86, 3, 0,
         "Microsoft Windows 8.1 Home Premium Edition (build 9600), 32-bit"},
        {NT, 6, 3, 9600, SRV, 0, "", X64, 13, 0,
         "Microsoft Windows Server 2012 R2 Standard Edition (core installation) (build 9600), 64-bit"},
        {NT, 6, 1, 7600, WS, 0, "", X64, 99, 0, "Microsoft Windows 7  (build 7600), 64-bit"},
        {NT, 5, 1, 2600, WS, VER_SUITE_PERSONAL, "Service Pack 3", X86, 0, 0,
         "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        {NT, 5, 1, 2600, WS, 0, "", X86, 0, 0, "Microsoft Windows XP Professional (build 2600)"},
        {NT, 5, 2, 3790, WS, 0, "Service Pack 2", X64, 0, 0,
         "Microsoft Windows XP Professional x64 Edition Service Pack 2 (build 3790)"},
        {NT, 5, 2, 3790, SRV, VER_SUITE_ENTERPRISE, "", X64, 0, 1,
         "Microsoft Windows Server 2003 R2, Enterprise x64 Edition (build 3790)"},
        {NT, 5, 2, 3790, SRV, VER_SUITE_BLADE, "", X86, 0, 0,
         "Microsoft Windows Server 2003, Web Edition (build 3790)"},
        {NT, 5, 2, 3790, SRV, VER_SUITE_COMPUTE_SERVER | VER_SUITE_DATACENTER, "", X86, 0, 0,
         "Microsoft Windows Server 2003, Compute Cluster Edition (build 3790)"},
        {NT, 5, 2, 3790, SRV, VER_SUITE_DATACENTER, "", IA64, 0, 0,
         "Microsoft Windows Server 2003, Datacenter Edition for Itanium-based Systems (build 3790)"},
        {NT, 5, 2, 3790, SRV, 0, "", IA64, 0, 0, "Microsoft Windows Server 2003,  (build 3790)"},
        {NT, 5, 2, 3790, SRV, VER_SUITE_STORAGE_SERVER, "", X86, 0, 0,
         "Microsoft Windows Storage Server 2003Standard Edition (build 3790)"},
        {NT, 5, 2, 3790, SRV, VER_SUITE_WH_SERVER, "", X86, 0, 0,
         "Microsoft Windows Home ServerStandard Edition (build 3790)"},
        {NT, 5, 0, 2195, WS, 0, "Service Pack 4", X86, 0, 0,
         "Microsoft Windows 2000 Professional Service Pack 4 (build 2195)"},
        {NT, 5, 0, 2195, SRV, VER_SUITE_ENTERPRISE, "", X86, 0, 0,
         "Microsoft Windows 2000 Advanced Server (build 2195)"},
        {NT, 5, 0, 2195, SRV, 0, "", X86, 0, 0, "Microsoft Windows 2000 Server (build 2195)"},
        {NT, 4, 0, 1381, WS, 0, "Service Pack 6", X86, 0, 0, nullptr},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, 0, 0, "", X86, 0, 0, nullptr},
    };
    for (const VersionCase& c : cases)
    {
        char text[256] = "untouched";
        const bool described = DescribeWindowsVersion(Facts(c), text);
        EXPECT_EQ(c.expected != nullptr, described) << c.major << "." << c.minor << " " << c.build;
        // A null row checks the return value alone; the others are compared character by
        // character, spaces included.
        if (c.expected)
        {
            EXPECT_STREQ(c.expected, text);
        }
    }
}

TEST(StartupDiagnostics, WindowsDescriptionOfThisSystem)
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(&version);
    const std::string description = GetWindowsDescription();
    // The bitness at the end is required, and the table gives it only to versions from 6.0 up, so
    // this test expects such a system. The build number must agree with the one from
    // GetVersionExA.
    EXPECT_TRUE(std::regex_match(description, std::regex("Microsoft Windows .* \\(build " +
                                                         std::to_string(version.dwBuildNumber) +
                                                         "\\), (32|64)-bit")))
        << description;
    RecordProperty("Windows", description);
}

TEST(StartupDiagnostics, AdapterIdentifierLines)
{
    D3DADAPTER_IDENTIFIER9 identifier = {};
    std::strcpy(identifier.Description, "Test Adapter");
    std::strcpy(identifier.Driver, "nvd3dum.dll");
    identifier.VendorId = 0x10DE;
    identifier.DeviceId = 0x06CD;
    identifier.SubSysId = 0x12345678;
    identifier.Revision = 0xA1;
    identifier.WHQLLevel = 1;
    // Four 16-bit numbers are packed into two parts. The high part gives product 8 and the first
    // version number 15; the low part gives the second version number 11 and build 9745.
    identifier.DriverVersion.HighPart = (8 << 16) | 15;
    identifier.DriverVersion.LowPart = (11u << 16) | 9745;
    CLogWatch log;
    // 4289724415 is one byte short of 4091 * 1048576, so the expected 4090MB shows that the
    // division rounds down. The value also exceeds the signed 32-bit range. Ids are logged in
    // decimal and then in lower-case hexadecimal without leading zeros, so 0x06CD gives 1741(6cd).
    LogAdapterIdentifier(identifier, 4289724415u);
    EXPECT_EQ("Adapter description: Test Adapter\n"
              "Free video memory: 4090MB\n"
              "Chipset VendorId: 4318(10de)\n"
              "Chipset DeviceId: 1741(6cd)\n"
              "Chipset SubSysId: 305419896(12345678)\n"
              "Chipset Revision: 161(a1)\n"
              "Driver description: nvd3dum.dll\n"
              "Driver WHQLLevel: 1\n"
              "Product ID: 8\n"
              "Version: 15.11\n"
              "Build: 9745\n",
              log.Lines());
}

namespace
{
// name and shape of every caps line: u unsigned, f float, i signed, v version
struct CapsLine
{
    const char* name;
    // The letter g stands for four floats joined by commas, which ShapePattern handles in its
    // default branch.
    char shape;
};
// The order is that of the log: entry i is expected on line i + 1, after an empty first line.
// Inserting an entry shifts the fixed line numbers used in the test below. Names go into a regular
// expression unescaped, so brackets or similar signs in a new one would change the pattern.
const CapsLine CAPS_LINES[] = {
    {"Caps", 'u'}, {"Caps2", 'u'}, {"Caps3", 'u'}, {"CursorCaps", 'u'}, {"DevCaps", 'u'},
    {"PrimitiveMiscCaps", 'u'}, {"RasterCaps", 'u'}, {"ZCmpCaps", 'u'}, {"SrcBlendCaps", 'u'},
    {"DestBlendCaps", 'u'}, {"AlphaCmpCaps", 'u'}, {"ShadeCaps", 'u'}, {"TextureCaps", 'u'},
    {"TextureFilterCaps", 'u'}, {"CubeTextureFilterCaps", 'u'}, {"VolumeTextureFilterCaps", 'u'},
    {"TextureAddressCaps", 'u'}, {"VolumeTextureAddressCaps", 'u'}, {"LineCaps", 'u'},
    {"MaxTextureWidth", 'u'}, {"MaxTextureHeight", 'u'}, {"MaxVolumeExtent", 'u'},
    {"MaxTextureRepeat", 'u'}, {"MaxTextureAspectRatio", 'u'}, {"MaxAnisotropy", 'u'},
    {"MaxVertexW", 'f'}, {"GuardBand Left,Top,Right,Botton", 'g'}, {"ExtentsAdjust", 'f'},
    {"StencilCaps", 'u'}, {"FVFCaps", 'u'}, {"TextureOpCaps", 'u'}, {"MaxTextureBlendStages", 'u'},
    {"MaxSimultaneousTextures", 'u'}, {"VertexProcessingCaps", 'u'}, {"MaxActiveLights", 'u'},
    {"MaxUserClipPlanes", 'u'}, {"MaxVertexBlendMatrices", 'u'}, {"MaxVertexBlendMatrixIndex", 'u'},
    {"MaxPointSize", 'f'}, {"MaxPrimitiveCount", 'u'}, {"MaxVertexIndex", 'u'}, {"MaxStreams", 'u'},
    {"MaxStreamStride", 'u'}, {"VertexShaderVersion", 'v'}, {"MaxVertexShaderConst", 'u'},
    {"PixelShaderVersion", 'v'}, {"PixelShader1xMaxValue", 'f'}, {"DevCaps2", 'u'},
    {"MasterAdapterOrdinal", 'u'}, {"AdapterOrdinalInGroup", 'u'}, {"NumberOfAdaptersInGroup", 'u'},
    {"DeclTypes", 'u'}, {"NumSimultaneousRTs", 'u'}, {"StretchRectFilterCaps", 'u'},
    {"VS20Caps.Caps", 'u'}, {"VS20Caps.DynamicFlowControlDepth", 'i'}, {"VS20Caps.NumTemps", 'i'},
    {"VS20Caps.StaticFlowControlDepth", 'i'}, {"PS20Caps.Caps", 'u'},
    {"PS20Caps.DynamicFlowControlDepth", 'i'}, {"PS20Caps.NumTemps", 'i'},
    {"PS20Caps.StaticFlowControlDepth", 'i'}, {"PS20Caps.NumInstructionSlots", 'i'},
    {"VertexTextureFilterCaps", 'u'}, {"MaxVShaderInstructionsExecuted", 'u'},
    {"MaxPShaderInstructionsExecuted", 'u'}, {"MaxVertexShader30InstructionSlots", 'u'},
    {"MaxPixelShader30InstructionSlots", 'u'},
};

// Patterns are used with regex_match, which must cover the entire line, so extra digits or
// trailing text fail. Floats need exactly six decimals, the default of %f.
const char* ShapePattern(char shape)
{
    switch (shape)
    {
    case 'u': return "[0-9]+";
    case 'i': return "-?[0-9]+";
    case 'f': return "-?[0-9]+\\.[0-9]{6}";
    case 'v': return "[0-9]+\\.[0-9]+";
    default: return "-?[0-9]+\\.[0-9]{6},-?[0-9]+\\.[0-9]{6},-?[0-9]+\\.[0-9]{6},-?[0-9]+\\.[0-9]{6}";
    }
}
}

TEST(StartupDiagnostics, CapsLinesOfTheRealAdapter)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DCAPS9 caps = {};
    ASSERT_EQ(S_OK, d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps));
    CLogWatch log;
    LogDeviceCapsLines(caps);
    const std::vector<std::string> lines = log.LineList();
    const size_t count = sizeof(CAPS_LINES) / sizeof(CAPS_LINES[0]);
    // The two extra lines are the empty ones that frame the block.
    ASSERT_EQ(count + 2, lines.size());
    EXPECT_EQ("", lines.front());
    EXPECT_EQ("", lines.back());
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(std::string(CAPS_LINES[i].name) + " = " +
                                                              ShapePattern(CAPS_LINES[i].shape))))
            << lines[i + 1];
    EXPECT_EQ("MaxTextureWidth = " + std::to_string(caps.MaxTextureWidth), lines[20]);
    // Both version lines require an adapter that supports shader model 3.0, so the test does not
    // pass on older hardware.
    EXPECT_EQ("VertexShaderVersion = 3.0", lines[44]);
    EXPECT_EQ("PixelShaderVersion = 3.0", lines[46]);
    EXPECT_EQ("NumSimultaneousRTs = " + std::to_string(caps.NumSimultaneousRTs), lines[53]);
    d3d->Release();
}

TEST(StartupDiagnostics, DeviceCapsNeedDirect3D)
{
    D3DADAPTER_IDENTIFIER9 identifier = {};
    std::strcpy(identifier.Description, "Caps Adapter");
    D3DCAPS9 caps = {};
    {
        CLogWatch log;
        // Without a Direct3D object nothing is logged, not even the adapter lines, which would
        // need only the identifier.
        LogDeviceCaps(nullptr, identifier, 0, caps);
        EXPECT_EQ("", log.Lines());
    }
    FakeDirect3D d3d;
    CLogWatch log;
    LogDeviceCaps(&d3d, identifier, 0, caps);
    const std::vector<std::string> lines = log.LineList();
    // Index 14 is the highest one read below, so 15 lines are the least the test needs.
    ASSERT_GE(lines.size(), 15u);
    EXPECT_EQ("", lines[0]);
    EXPECT_EQ("Adapter description: Caps Adapter", lines[1]);
    // The identifier block takes 11 lines, 1 to 11, and the build line is its last.
    EXPECT_EQ("Build: 0", lines[11]);
    EXPECT_EQ("", lines[12]);
    // Two empty lines meet here, because the caps block starts with an empty line of its own.
    EXPECT_EQ("", lines[13]);
    EXPECT_EQ("Caps = 0", lines[14]);
}

TEST(StartupDiagnostics, FormatListsNameTheSupportedFormatsInOrder)
{
    FakeDirect3D d3d;
    FakeAdapter adapter;
    // The order differs from the expected log on purpose: lines follow the function's own list,
    // not the adapter's. D3DFMT_A2R10G10B10 is supported but absent from that list, so five
    // formats give a count of 4.
    adapter.textureFormats = {D3DFMT_DXT5, D3DFMT_L8, D3DFMT_A8R8G8B8, D3DFMT_DXT1, D3DFMT_A2R10G10B10};
    adapter.renderTargetFormats = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    adapter.depthFormats = {D3DFMT_D24FS8, D3DFMT_D16, D3DFMT_D24S8};
    d3d.m_Adapters = {adapter};
    {
        CLogWatch log;
        EXPECT_EQ(4u, LogTextureFormats(&d3d, 0, D3DFMT_X8R8G8B8));
        EXPECT_EQ("D3DFMT_A8R8G8B8\nD3DFMT_L8\nD3DFMT_DXT1\nD3DFMT_DXT5\n", log.Lines());
    }
    {
        CLogWatch log;
        // The usage selects the render target formats, so the two texture queries give different
        // lists for the same adapter.
        EXPECT_EQ(2u, LogTextureFormats(&d3d, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8));
        EXPECT_EQ("D3DFMT_A8R8G8B8\nD3DFMT_X8R8G8B8\n", log.Lines());
    }
    {
        CLogWatch log;
        EXPECT_EQ(3u, LogDepthFormats(&d3d, D3DFMT_X8R8G8B8));
        EXPECT_EQ("D3DFMT_D24S8\nD3DFMT_D16\nD3DFMT_D24FS8\n", log.Lines());
    }
    EXPECT_TRUE(IsDepthFormatSupported(&d3d, D3DFMT_X8R8G8B8, D3DFMT_D16));
    EXPECT_FALSE(IsDepthFormatSupported(&d3d, D3DFMT_X8R8G8B8, D3DFMT_D32));
    EXPECT_TRUE(IsTextureFormatSupported(&d3d, D3DFMT_X8R8G8B8, 0, D3DFMT_L8));
    // D3DFMT_L8 is in the texture list but not among the render targets, so the answer must depend
    // on the usage.
    EXPECT_FALSE(IsTextureFormatSupported(&d3d, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DFMT_L8));
    // A null Direct3D object gives a count of zero instead of a crash.
    EXPECT_EQ(0u, LogTextureFormats(nullptr, 0, D3DFMT_X8R8G8B8));
}

TEST(StartupDiagnostics, FormatListsOfTheRealAdapter)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    // The pattern has no space, so a line reading "UNKNOWN FORMAT" would fail.
    const std::regex name("D3DFMT_[A-Z0-9_]+");
    std::string found;
    for (int list = 0; list < 3; ++list)
    {
        CLogWatch log;
        // Passes 0 and 1 list plain and render target textures, and pass 2 lists depth formats.
        // The returned count must equal the number of lines, since each supported format is logged
        // on a line of its own.
        const unsigned count = list == 0   ? LogTextureFormats(d3d, 0, D3DFMT_X8R8G8B8)
                               : list == 1 ? LogTextureFormats(d3d, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8)
                                           : LogDepthFormats(d3d, D3DFMT_X8R8G8B8);
        const std::vector<std::string> lines = log.LineList();
        EXPECT_GT(count, 0u);
        EXPECT_EQ(count, lines.size());
        for (const std::string& line : lines)
        {
            EXPECT_TRUE(std::regex_match(line, name)) << line;
            found += line + " ";
        }
        // Separates the three lists in the recorded property.
        found += "| ";
    }
    RecordProperty("Formats", found);
    d3d->Release();
}

TEST(StartupDiagnostics, FormatNames)
{
    struct Case
    {
        D3DFORMAT format;
        const char* name;
    };
    // The last four cases fall back to a fixed text instead of null, so the result can be printed
    // without a check. D3DFMT_D24FS8 is unknown here although LogDepthFormats writes its name, so
    // that list does not take its names from GetFormatName.
    for (const Case& c : {Case{D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"}, Case{D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
                          Case{D3DFMT_R5G6B5, "D3DFMT_R5G6B5"}, Case{D3DFMT_D24S8, "D3DFMT_D24S8"},
                          Case{D3DFMT_S8_LOCKABLE, "D3DFMT_S8_LOCKABLE"}, Case{D3DFMT_INDEX32, "D3DFMT_INDEX32"},
                          Case{D3DFMT_CxV8U8, "D3DFMT_CxV8U8"}, Case{D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"},
                          Case{D3DFMT_DXT3, "D3DFMT_DXT3"}, Case{D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
                          Case{D3DFMT_A2R10G10B10, "UNKNOWN FORMAT"}, Case{D3DFMT_D24FS8, "UNKNOWN FORMAT"},
                          Case{D3DFMT_D32F_LOCKABLE, "UNKNOWN FORMAT"},
                          Case{static_cast<D3DFORMAT>(12345), "UNKNOWN FORMAT"}})
        EXPECT_STREQ(c.name, GetFormatName(c.format));
}

TEST(StartupDiagnostics, SystemQueriesAgreeWithTheSystem)
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(&version);
    // Version 6.0 gives 600 and is not enough, 6.1 gives 601 and 10.0 gives 1000.
    EXPECT_EQ(version.dwMajorVersion * 100 + version.dwMinorVersion > 600, IsWindows7OrLater());

    SYSTEM_INFO native;
    // The native query reports the real processor architecture even to a 32-bit process on 64-bit
    // Windows, where GetSystemInfo would report the emulated one.
    GetNativeSystemInfo(&native);
    EXPECT_EQ(native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64, IsNative64BitSystem());

    OSVERSIONINFOEXW rtl = {};
    ASSERT_TRUE(GetRtlVersion(rtl));
    // From Windows 8.1 on, GetVersionExA reports 6.2 unless the program's manifest declares
    // support for the newer system, so this equality also relies on how the test program is built.
    EXPECT_EQ(version.dwMajorVersion, rtl.dwMajorVersion);
    EXPECT_EQ(version.dwBuildNumber, rtl.dwBuildNumber);

    BOOL composition = FALSE;
    using CompositionFunction = HRESULT(WINAPI*)(BOOL*);
    // The library may be missing on older systems, so the function is looked up at run time, and a
    // missing library or function counts as composition off.
    const HMODULE dwmapi = LoadSystemLibrary("dwmapi.dll");
    const auto query = dwmapi ? reinterpret_cast<CompositionFunction>(reinterpret_cast<void*>(
                                    GetProcAddress(dwmapi, "DwmIsCompositionEnabled")))
                              : nullptr;
    // The && chain keeps a null pointer from being called and ignores the flag when the query
    // fails.
    const bool expected = query && SUCCEEDED(query(&composition)) && composition;
    EXPECT_EQ(expected, IsCompositionEnabled());
    RecordProperty("Composition", expected ? "on" : "off");
    // The library is freed only after the last call through query, because the pointer is valid
    // only while it is loaded.
    if (dwmapi)
        FreeLibrary(dwmapi);
}
