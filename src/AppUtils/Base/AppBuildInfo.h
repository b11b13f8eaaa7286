#pragma once
// The facts of the build: names, the user version, the development version ("24.3.0.47527") and
// its four parts, the build time and environment, source-control branch and commit, and the
// address of the CI job. Each object holds a shared constant record; copies share it and every
// operation may run on any thread.

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

namespace AppUtils
{
    struct BuildInfo;

    // Four numbers joined by "." (empty pieces ignored): major.minor.patch.revision.
    struct AppVersion
    {
        // Raises ESS::Exception "Bad parsed size!" unless exactly four pieces, or LexicalCast's
        // BadLexicalCast for a piece that is no number ("-1" reads as the all-ones value).
        explicit AppVersion(const std::string& text);

        std::uint64_t m_major;
        std::uint64_t m_minor;
        std::uint64_t m_patch;
        std::uint64_t m_revision;
    };

    class AppBuildInfo
    {
    public:
        // This program's record; a development version that does not parse is fatal
        // ("Can't parse app version '<version>'; <reason>").
        AppBuildInfo();
        // Another record (tests).
        explicit AppBuildInfo(const BuildInfo& record);
        ~AppBuildInfo();

        std::string UserVersion() const;  // "24.3.0"
        std::string AppRevision() const;  // "47527"
        std::string DevVersion() const;   // "24.3.0.47527"
        AppVersion Version() const;
        std::string Timestamp() const;    // "Jul 15 2024 21:32:43"
        bool IsCiBuild() const;           // the CI build number is not 0
        // "CI:<job>.<number>@<host>", or "Dev:<job>@<host>" outside CI.
        std::string BuildEnv() const;
        // "http://<CI server>/job/<job>/<number>/" for a CI build with a job name; else empty.
        std::string JenkinsUrl() const;
        // "<name> (Brand: <brand>) ver. <dev version> (build <timestamp> <env>; git <branch> <commit>)";
        // translated: the name and brand asked of Platform::tr.
        std::string GetFullBuildInfo(bool translated) const;

        // Platform::tr of "<ProgramName>", "<ProgramName>", "<BrandName>", "<ProgramAlias>".
        std::wstring AppName() const;
        std::wstring FullAppName() const;
        std::wstring AppBrand() const;
        std::wstring AppAlias() const;

    private:
        boost::shared_ptr<const BuildInfo> m_info;
    };
}
