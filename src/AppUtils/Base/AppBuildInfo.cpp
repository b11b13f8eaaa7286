/*
 * Turns a build record, compiled in or passed by the caller, into version, timestamp, build
 * environment and description texts. The default constructor delegates to the one that copies the
 * record into a shared constant object, and the accessors build their texts from that copy on each
 * call. The user version joined with the revision forms the text that AppVersion splits into
 * numbers. The constructor parses it once, so a malformed version is reported at construction and
 * not first when Version() is called.
 */
#include "AppUtils/Base/AppBuildInfo.h"

#include <exception>
#include <vector>

#include <boost/make_shared.hpp>
#include <fmt/format.h>

#include "AppUtils/Base/BuildInfo.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTranslate.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringUtils.h"

namespace AppUtils
{
    namespace
    {
        const char* const c_ciServer = "jenkins.brivalto.internal";
    }

    AppVersion::AppVersion(const std::string& text)
    {
        std::vector<std::string> pieces;
        Utils::Split(pieces, text, std::string("."), false);
        if (pieces.size() != 4)
            ESS_THROW(ESS::Exception, "Bad parsed size!");
        m_major = LexicalCast<std::uint64_t>(pieces[0]);
        m_minor = LexicalCast<std::uint64_t>(pieces[1]);
        m_patch = LexicalCast<std::uint64_t>(pieces[2]);
        m_revision = LexicalCast<std::uint64_t>(pieces[3]);
    }

    AppBuildInfo::AppBuildInfo() : AppBuildInfo(CompiledBuildInfo())
    {
    }

    AppBuildInfo::AppBuildInfo(const BuildInfo& record) : m_info(boost::make_shared<const BuildInfo>(record))
    {
        try
        {
            // The parsed value is discarded; only a throw matters here. As DevVersion() appends
            // the revision, the user version itself must supply three parts.
            AppVersion{DevVersion()};
        }
        catch (const std::exception& e)
        {
            ESS::DoAssert(ESS::ToWide(fmt::format("Can't parse app version '{}'; {}", DevVersion(), e.what())), ESS_HERE,
                          true);
        }
    }

    AppBuildInfo::~AppBuildInfo() = default;

    std::string AppBuildInfo::UserVersion() const { return m_info->m_userVersion; }
    std::string AppBuildInfo::AppRevision() const { return LexicalCast<std::string>(m_info->m_revision); }
    std::string AppBuildInfo::DevVersion() const { return UserVersion() + "." + AppRevision(); }
    AppVersion AppBuildInfo::Version() const { return AppVersion(DevVersion()); }
    std::string AppBuildInfo::Timestamp() const { return m_info->m_date + " " + m_info->m_time; }
    // Build number 0 marks a developer build, which BuildEnv() and JenkinsUrl() rely on.
    bool AppBuildInfo::IsCiBuild() const { return m_info->m_ciBuildNumber != 0; }

    std::string AppBuildInfo::BuildEnv() const
    {
        if (IsCiBuild())
            return fmt::format("CI:{}.{}@{}", m_info->m_ciJobName, m_info->m_ciBuildNumber, m_info->m_buildHost);
        return fmt::format("Dev:{}@{}", m_info->m_ciJobName, m_info->m_buildHost);
    }

    std::string AppBuildInfo::JenkinsUrl() const
    {
        // An empty job name would leave a gap in the path, so it also yields an empty string.
        if (!IsCiBuild() || m_info->m_ciJobName.empty())
            return {};
        return fmt::format("http://{}/job/{}/{}/", c_ciServer, m_info->m_ciJobName, m_info->m_ciBuildNumber);
    }

    std::string AppBuildInfo::GetFullBuildInfo(bool translated) const
    {
        // The flag affects only the name and brand; version, timestamp and git details are the
        // same either way.
        const std::string name = translated ? Utils::UnicodeToLocaleString(AppName()) : m_info->m_appName;
        const std::string brand = translated ? Utils::UnicodeToLocaleString(AppBrand()) : m_info->m_brand;
        return fmt::format("{} (Brand: {}) ver. {} (build {} {}; git {} {})", name, brand, DevVersion(), Timestamp(),
                           BuildEnv(), m_info->m_branch, m_info->m_commit);
    }

    // The bracketed texts are lookup keys for the translation, so these names do not come from
    // m_info.
    std::wstring AppBuildInfo::AppName() const { return Platform::tr("<ProgramName>"); }
    std::wstring AppBuildInfo::FullAppName() const { return Platform::tr("<ProgramName>"); }
    std::wstring AppBuildInfo::AppBrand() const { return Platform::tr("<BrandName>"); }
    std::wstring AppBuildInfo::AppAlias() const { return Platform::tr("<ProgramAlias>"); }
}
