/*
 * Reads the system version, build and processor type once and gives OsVersion objects a copy. An
 * OsVersionReader takes its strings from the system or from its caller; Parse splits them into
 * numbers and display texts and asks for the architecture. The shared process reader tries the
 * system first and uses fixed fallback strings when that throws an ESS exception. StartupRecord
 * hands out a record set up separately through DelayInit.
 */
#include "Platform/OsVersion.h"

#include <cerrno>
#include <iostream>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MacImpl/PlatformNative.h"
#include "Platform/MacImpl/SystemServices.h"
#include "Utils/DelayInit.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringParser.h"
#include "Utils/StringUtils.h"

namespace
{

    ESS_TYPEDEF(BadVersion);

    const Platform::OsVersionReader& ProcessReader()
    {
        // Built once; a version the system reports in a form we cannot read is refused once and
        // the fallback stands for the rest of the process. Never destroyed: the plug-in's entry
        // makes it on a host thread while the host's exit may run on another.
        static const Platform::OsVersionReader* const reader = []() {
            try
            {
                return new Platform::OsVersionReader();
            }
            catch (const ESS::Exception& e)
            {
                std::cerr << "OS version unreadable, using 10.15.7 (19H2): " << e.what() << std::endl;
                return new Platform::OsVersionReader(PlatformNative::c_fallbackOsVersion,
                                                     PlatformNative::c_fallbackOsBuild);
            }
        }();
        return *reader;
    }

    // Read during start-up and kept for the rest of the process.
    Platform::OsVersion* g_startupRecord = nullptr;
    Utils::DelayInit g_startupRecordInit(g_startupRecord, 0);

    bool Is64Bit(int cpuType)
    {
        // Looks at the top byte alone: 0x01000007 gives 1 and counts as 64-bit, while plain 7
        // gives 0 and does not.
        const int abi = (cpuType >> 24) & 0xFF;
        return abi == 0x01 || abi == 0x02;
    }
}

Platform::OsVersionReader::OsVersionReader()
{
    Parse(PlatformNative::GetOSVersion(), PlatformNative::GetOSVersionBuild());
}

Platform::OsVersionReader::OsVersionReader(const std::wstring& version, const std::wstring& build)
{
    Parse(version, build);
}

void Platform::OsVersionReader::Parse(const std::wstring& v, const std::wstring& build)
{
    m_kind = 1;
    m_cpu = GetCpuArchitecture();
    m_patch = 0;
    m_further = 0;
    m_flag = true;

    Utils::ManagedList<std::wstring> versionStringParsed;
    Utils::StringParser(v, L".", versionStringParsed, false);
    // Too few parts means no readable version list: refused like a non-numeric part (the caller
    // falls back) instead of ending the process.
    if (versionStringParsed.Size() < 2)
        ESS_THROW(BadVersion, L"versionStringParsed.Size() >= 2: '" + v + L"'");
    const std::wstring& first = *versionStringParsed[0];
    const std::wstring& second = *versionStringParsed[1];
    m_major = LexicalCast<unsigned int>(first);
    m_minor = LexicalCast<unsigned int>(second);
    m_shortText = L"OS" + first + L"." + second;
    if (versionStringParsed.Size() >= 3)
    {
        // A bad third part is tolerated, unlike the first two: the patch becomes 0 and the text
        // still shows the part as given.
        const std::wstring& third = *versionStringParsed[2];
        try
        {
            m_patch = LexicalCast<unsigned int>(third);
        }
        catch (const std::exception&)
        {
            m_patch = 0;
        }
        m_shortText += L"." + third;
    }
    m_build = build;
    m_description = L"MAC OS Version " + v + L" (Build " + build + L")";
    // For version 10.15.7 and build 19H2 this ends as OS10.15.7 (19H2).
    m_shortText += L" (" + build + L")";
}

Platform::CpuArchitecture Platform::OsVersionReader::GetCpuArchitecture()
{
    int translated = 0;
    if (MacStandIn::SysctlInt("sysctl.proc_translated", translated) != 0)
    {
        // ENOENT means the system does not know this name, so the process cannot be a translated
        // one; another error leaves the answer open.
        if (errno != ENOENT)
            return CpuArchitecture::Undefined;
        translated = 0;
    }
    // A translated process is x86 code on an Arm machine. The answer has to come before hw.cputype
    // is asked, which would describe the x86 side.
    if (translated == 1)
        return CpuArchitecture::Arm64;
    if (translated != 0)
        return CpuArchitecture::Undefined;

    int cpuType = 0;
    if (MacStandIn::SysctlInt("hw.cputype", cpuType) != 0)
        return CpuArchitecture::Undefined;
    const bool is64 = Is64Bit(cpuType);
    const int type = cpuType & 0xFFFFFF;
    if (type == 12)
        return is64 ? CpuArchitecture::Arm64 : CpuArchitecture::Arm;
    if (type != 7)
        return CpuArchitecture::Undefined;
    if (is64)
        return CpuArchitecture::X64;
    int subtype = 0;
    if (MacStandIn::SysctlInt("hw.cpusubtype", subtype) != 0)
        return CpuArchitecture::Undefined;
    // A type of 7 without a 64-bit mark is not yet 32-bit hardware: after the top byte is masked
    // off, subtypes 3 and 8 still count as X64.
    const int sub = subtype & 0xFFFFFF;
    return (sub == 3 || sub == 8) ? CpuArchitecture::X64 : CpuArchitecture::X86;
}

Platform::OsVersion::OsVersion() : OsVersionReader(ProcessReader()) {}

std::wstring Platform::OsVersion::VersionString() const
{
    // The patch level is left out: 10.15.7 gives 10.15.
    return std::to_wstring(m_major) + L"." + std::to_wstring(m_minor);
}

const Platform::OsVersion* Platform::OsVersion::StartupRecord() { return g_startupRecord; }
