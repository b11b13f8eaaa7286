#pragma once
// The operating-system record, read once per process. This build always reports macOS (kind 1).
// The version comes from the system version property lists under a root folder ("/" by default,
// tests point it at fixtures); when neither list is readable a built-in fallback is used.

#include <cstdint>
#include <string>

namespace Platform
{
    enum class CpuArchitecture : std::int32_t { Undefined = 0, X64 = 1, Arm = 2, Arm64 = 3, X86 = 5 };

    class OsVersionReader
    {
    public:
        OsVersionReader();  // reads PlatformNative::GetOSVersion() and ...Build()
        // Parses a product version and build text (the steps of the constructor).
        OsVersionReader(const std::wstring& version, const std::wstring& build);

        static CpuArchitecture GetCpuArchitecture();

        std::int32_t m_kind = 1;
        CpuArchitecture m_cpu = CpuArchitecture::Undefined;
        std::uint32_t m_major = 0, m_minor = 0, m_patch = 0;
        std::int32_t m_further = 0;
        bool m_flag = true;
        std::wstring m_description, m_shortText, m_empty1, m_build, m_empty2;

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
    };
}

namespace PlatformNative
{
    // Where the system version property lists are looked for (default "/").
    void SetSystemRootForTests(const std::string& root);

    std::wstring GetOSVersion();       // "ProductVersion", fallback "10.15.7"
    std::wstring GetOSVersionBuild();  // "ProductBuildVersion", fallback "19H2"

    // Reads one string entry of a property list; empty when the file or the key is missing.
    std::wstring ReadPlistString(const std::string& path, const std::string& key, bool* fileRead);
}
