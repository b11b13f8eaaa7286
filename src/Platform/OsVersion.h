#pragma once
// The operating-system record, read once per process (the first OsVersion builds the reader, under
// the compiler's thread-safe static initialisation; every record is a copy of it). This build
// always reports macOS (kind 1). The version comes from the system version property lists under
// a root folder ("/" by default, tests point it at fixtures, see PlatformNative.h); when neither
// list is readable a built-in fallback (10.15.7, 19H2) stands. A version the process cannot read
// is refused once and replaced by the fallback: the process never stops for it.

#include <cstdint>
#include <string>

namespace Platform
{
    enum class CpuArchitecture : std::int32_t { Undefined = 0, X64 = 1, Arm = 2, Arm64 = 3, X86 = 5 };

    class OsVersionReader
    {
    public:
        OsVersionReader();  // reads PlatformNative::GetOSVersion() and ...Build()
        // The steps of the constructor on a given version and build text. A version without a
        // second part, or whose first two parts are not unsigned numbers, raises BadLexicalCast.
        OsVersionReader(const std::wstring& version, const std::wstring& build);

        static CpuArchitecture GetCpuArchitecture();

        std::int32_t m_kind = 1;  // 0 Windows, 1 macOS, 3 Linux, 4 Dell thin client
        CpuArchitecture m_cpu = CpuArchitecture::Undefined;
        std::uint32_t m_major = 0, m_minor = 0, m_patch = 0;
        std::int32_t m_further = 0;
        bool m_flag = true;
        std::wstring m_description;  // "MAC OS Version 10.15.7 (Build 19H2)"
        std::wstring m_shortText;    // "OS10.15.7 (19H2)"
        std::wstring m_empty1;
        std::wstring m_build;
        std::wstring m_empty2;

    private:
        void Parse(const std::wstring& version, const std::wstring& build);
    };

    class OsVersion : public OsVersionReader
    {
    public:
        OsVersion();  // a copy of the one process-wide reader

        std::wstring VersionString() const;  // "major.minor"
        bool IsOSWin() const { return m_kind == 0; }
        bool IsOSX() const { return m_kind == 1; }
        bool IsOSLinux() const { return m_kind == 3; }
        bool IsOSDellThin() const { return m_kind == 4; }

        // The record the start-up's delayed initialiser keeps (null before it ran).
        static const OsVersion* StartupRecord();
    };
}
