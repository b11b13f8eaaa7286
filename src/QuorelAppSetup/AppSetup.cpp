/*
 * Builds the set-up in one constructor run, then answers questions from it. The order is fixed:
 * the resource roots go to the router, the router finds brand.ini, and the brand names the data
 * folders. Most later getters prefer the configuration's text and turn to the brand when it is
 * empty, so in the VDI modes, which load no brand, they depend on the option being filled. The
 * free functions at the end choose the data sub-folder and split the server text.
 */
#include "QuorelAppSetup/AppSetup.h"

#include <QFileInfo>
#include <QString>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/Base/AppPaths.h"
#include "Brand/BrandCommon.h"
#include "Brand/BrandConfig.h"
#include "Brand/BrandItem.h"
#include "Platform/OsVersion.h"
#include "QuorelAppSetup/ResourceRoots.h"
#include "Utils/DebugLogFile.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringUtils.h"

namespace QuorelAppSetup
{
    namespace
    {
        const char* const c_badServerRecord = "Incorrect platform url record in config/brand: ";
    }

    // The router is fetched at this moment, so SetResourcesRouter has to run earlier; in the brand
    // modes a null router ends in LoadBrand's fatal check.
    AppSetup::AppSetup(const AppSetupParams& params) : AppSetup(params, AppUtils::AppConfigInstance(), ResourcesRouter())
    {
    }

    AppSetup::AppSetup(const AppSetupParams& params, const AppUtils::AppConfig& config, IResourcesRouter* router)
        : m_params(params), m_config(config)
    {
        m_resourceRoots = MakeResourceRoots(m_config.m_resourcesPaths.Value(), m_params.m_basePath);
        // The router gets its roots before LoadBrand asks it for brand.ini.
        if (router != nullptr)
            router->Initialize(m_resourceRoots);
        if (BrandConfigAvailable())
            LoadBrand(router);
        // Has to follow LoadBrand: outside the VDI modes the folder names come from BrandConfig(),
        // which is fatal while no brand is loaded.
        CreatePaths();
    }

    // Defaulted here because the unique_ptr members need the complete BrandConfig and AppPaths
    // types to delete them; the header only declares those.
    AppSetup::~AppSetup() = default;

    void AppSetup::LoadBrand(IResourcesRouter* router)
    {
        // A null router gives an empty path, which takes the same fatal exit as a file that does
        // not exist.
        const boost::filesystem::path path = router != nullptr ? router->GetPath("brand.ini") : boost::filesystem::path();
        if (path.empty() || !QFileInfo(QString::fromStdString(path.string())).exists())
            ESS_HALT("path.Exists() && \"Brand config file does not exist\"");
        m_brandConfig = std::make_unique<Brand::BrandConfig>(Utils::Utf8ToWstring(path.string()));
    }

    void AppSetup::CreatePaths()
    {
        const bool vdi = m_params.IsVdi();
        const std::wstring company = vdi ? m_params.m_companyName : BrandConfig().GetSubstFunc()(L"<CompanyName>");
        const std::wstring product = vdi ? m_params.m_productName : BrandConfig().GetCommon().m_appDataPath;
        // The VDI constructor leaves m_appDataName empty, so those modes use the product name
        // here.
        const std::wstring appDataName = m_params.m_appDataName.empty() ? product : m_params.m_appDataName;
        m_appPaths = std::make_unique<AppUtils::AppPaths>(company, product, appDataName, m_params.m_appMode,
                                                          AppSubFolder(m_params, Platform::OsVersion()));
        Utils::DebugLogFile::Write(m_appPaths->ToString(), false);
    }

    const AppUtils::AppPaths& AppSetup::Paths() const
    {
        ESS_ASSERT(m_appPaths);
        return *m_appPaths;
    }

    Brand::BrandConfig& AppSetup::BrandConfig()
    {
        ESS_ASSERT(m_brandConfig);
        return *m_brandConfig;
    }

    const Brand::BrandConfig& AppSetup::BrandConfig() const
    {
        ESS_ASSERT(m_brandConfig);
        return *m_brandConfig;
    }

    bool AppSetup::BrandConfigAvailable() const
    {
        // Judged by the mode and not by m_brandConfig, because the constructor asks this before
        // the brand is loaded.
        return m_params.m_appMode == AppUtils::QuorelAppMode::Zodezuzad ||
               m_params.m_appMode == AppUtils::QuorelAppMode::Bridge;
    }

    const AppLogProfile& AppSetup::GetLogProfile() const
    {
        // Concurrent first callers wait for one computation. If it throws, the flag stays unset
        // and the next call tries again. Once it has succeeded, later changes to the options do
        // not reach the profile.
        std::call_once(m_logProfileOnce, [this]() {
            m_logProfile = GetLogProfileImpl().WithOptions(m_config.m_maxLogsFiles.Value(), m_config.m_maxLogsSizeMb.Value(),
                                                           m_config.m_minDiskSpaceToLogMb.Value());
        });
        return m_logProfile;
    }

    std::string AppSetup::QuickDial(const std::string& name) const
    {
        const AppUtils::AppConfig::StringMap& numbers = m_config.m_quickDial.Value();
        const auto it = numbers.find(name);
        // A name that is missing and one stored with an empty number look the same to the caller.
        return it != numbers.end() ? it->second : std::string();
    }

    AppSetup::PlatformServers AppSetup::GetPlatformServersList() const
    {
        const std::string& option = m_config.m_platformServer.Value();
        // Only an empty option gives way to the brand. The text ";" is not empty, so it hides the
        // brand's servers and parses to an empty list.
        return ParsePlatformServers(!option.empty() ? option : BrandConfig().GetBrand().m_urlPlatformServer);
    }

    std::string AppSetup::GetDefaultPlatformServer() const
    {
        const PlatformServers vecUrls = GetPlatformServersList();
        // front() needs at least one record, so the empty list is turned into an exception first.
        // The order of the text decides the default: "a=x;b=y" gives x.
        if (vecUrls.empty())
            ESS_THROW(BadPlatformServer, std::string(c_badServerRecord) + "no record");
        return vecUrls.front().second;
    }

    bool AppSetup::SyncLanguages() const
    {
        const std::string& option = m_config.m_syncLanguages.Value();
        // The option is text so that unset differs from false: a configured false word overrides a
        // brand that says true, while an empty text leaves the brand's value.
        return !option.empty() ? LexicalCast<bool>(option) : BrandConfig().GetBrand().m_syncLanguages;
    }

    std::string AppSetup::UrlUpdateServer() const
    {
        const std::string& option = m_config.m_urlUpdateServer.Value();
        return !option.empty() ? option : BrandConfig().GetBrand().m_urlUpdateServer;
    }

    std::pair<std::wstring, bool> AppSetup::DataCollectionPath() const
    {
        const std::string& option = m_config.m_dataCollectionPath.Value();
        if (!option.empty())
            return {Utils::Utf8ToWstring(option), true};
        return {Utils::Utf8ToWstring(BrandConfig().GetBrand().m_dataCollectionPath), false};
    }

    bool AppSetup::DataCollectionEnabled() const
    {
        const std::string& option = m_config.m_dataCollectionEnabled.Value();
        return !option.empty() ? LexicalCast<bool>(option) : BrandConfig().GetBrand().m_dataCollectionEnabled;
    }

    SslValidationMode AppSetup::GetSslValidationMode() const
    {
        SslValidationMode mode;
        // A text that does not parse returns Default directly, so mode is read only after
        // FromString has succeeded.
        if (!mode.FromString(m_config.m_platformSslCertValidationMode.Value(), false))
            return SslValidationMode::Default;
        return mode;
    }

    std::wstring AppSubFolder(const AppSetupParams& params, const Platform::OsVersion& os)
    {
        if (params.m_appMode == AppUtils::QuorelAppMode::Bridge)
        {
            const BridgeType& type = params.GetBridgeType();
            // None is sorted out here because GetBridgeRelativePathByType asserts against it.
            return type == BridgeType::None ? std::wstring() : BridgePaths::GetBridgeRelativePathByType(type);
        }
        // Has to come before GetVdiMode, which is fatal outside the VDI modes.
        if (!params.IsVdi())
            return {};
        const VdiMode& mode = params.GetVdiMode();
        if (mode == VdiMode::NonActive)
            return {};
        // All three conditions must hold: VdiModule with VMware on Windows still falls through to
        // the folder named by the VDI mode.
        if (params.m_appMode == AppUtils::QuorelAppMode::VdiModuleCorvane && mode == VdiMode::VMware &&
            (os.IsOSWin() || os.IsOSLinux()))
            return L"Universal";
        return VdiPaths::GetVdiRelativePathByType(mode);
    }

    AppSetup::PlatformServers ParsePlatformServers(const std::string& text)
    {
        std::vector<std::string> records;
        Utils::Split(records, text, std::string(";"), false);
        AppSetup::PlatformServers servers;
        for (const std::string& record : records)
        {
            std::vector<std::string> pieces;
            Utils::Split(pieces, record, std::string("="), false);
            // "=" alone leaves no piece and "a=b=c" leaves three, so both throw, and one such
            // record discards the whole list.
            if (pieces.empty() || pieces.size() > 2)
                ESS_THROW(BadPlatformServer, c_badServerRecord + record);
            // With a single piece, front and back are the same element: "EU=host1;host2" gives
            // (EU, host1) and (host2, host2).
            servers.emplace_back(Utils::TrimBlanks(pieces.front()), Utils::TrimBlanks(pieces.back()));
        }
        return servers;
    }
}
