#pragma once
// QuorelAppSetup::AppSetup: the process-wide set-up object. Its constructor hands the resource
// roots to the resources router, loads the brand file in the modes Zodezuzad and Bridge, and
// creates the application's data folders (AppUtils::AppPaths). Afterwards it answers what depends
// on the mode, the configuration and the brand.
//
// Made once by AppSetupInstanceSet on the starting thread; read from any thread afterwards. The
// log profile is computed on the first GetLogProfile (thread-safe) and kept. Getters backed by the
// brand take the brand configuration's lock; in the VDI modes they end in the fatal
// "m_brandConfig" whenever the option that would replace the brand's value is empty.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>

#include "BvMeta/SmartEnum.h"
#include "ESS/ErrorsSubsystem.h"
#include "QuorelAppSetup/AppLogProfile.h"
#include "QuorelAppSetup/AppSetupParams.h"

namespace AppUtils { class AppConfig; class AppPaths; }
namespace Brand { class BrandConfig; }
namespace Platform { class OsVersion; }

namespace QuorelAppSetup
{
    class IResourcesRouter;

    BV_SMART_ENUM_SEQ(SslValidationMode, Disabled, Forced, Default);

    // A platform-server text (config.ini or the brand) that is not a list of "name=address" or
    // "address" records.
    ESS_TYPEDEF(BadPlatformServer);

    class AppSetup : boost::noncopyable
    {
    public:
        // (name, address) pairs in the order of the records.
        using PlatformServers = std::vector<std::pair<std::string, std::string>>;

        // Over the process-wide configuration and resources router.
        explicit AppSetup(const AppSetupParams& params);
        // Over the given ones; the configuration must outlive the object, the router may be null.
        // A missing brand file is fatal ("path.Exists() && "Brand config file does not exist"");
        // the brand's and the folders' exceptions leave the constructor.
        AppSetup(const AppSetupParams& params, const AppUtils::AppConfig& config, IResourcesRouter* router);
        ~AppSetup();

        const AppSetupParams& Params() const { return m_params; }
        const AppUtils::AppPaths& Paths() const;
        // In the order of the option, as handed to the router.
        const std::vector<boost::filesystem::path>& ResourceRoots() const { return m_resourceRoots; }

        // Fatal ("m_brandConfig") outside the modes that load the brand.
        Brand::BrandConfig& BrandConfig();
        const Brand::BrandConfig& BrandConfig() const;
        bool BrandConfigAvailable() const;

        // The built-in profile with the configuration's options above 0 in place; computed once.
        const AppLogProfile& GetLogProfile() const;

        // The number stored under 'name' in m_quickDial, or "".
        std::string QuickDial(const std::string& name) const;
        // m_platformServer, or the current brand's URLPlatformServer when that is empty; a
        // malformed record raises BadPlatformServer ("Incorrect platform url record in
        // config/brand: " record).
        PlatformServers GetPlatformServersList() const;
        // The first address; no record raises BadPlatformServer.
        std::string GetDefaultPlatformServer() const;
        // m_syncLanguages as a boolean word (BadLexicalCast otherwise), else the brand's.
        bool SyncLanguages() const;
        std::string UrlUpdateServer() const;
        // m_dataCollectionPath from UTF-8 with true, else the brand's with false.
        std::pair<std::wstring, bool> DataCollectionPath() const;
        bool DataCollectionEnabled() const;
        // The mode named exactly by m_platformSslCertValidationMode, else Default.
        SslValidationMode GetSslValidationMode() const;

    private:
        void LoadBrand(IResourcesRouter* router);
        void CreatePaths();

        AppSetupParams m_params;
        const AppUtils::AppConfig& m_config;
        std::vector<boost::filesystem::path> m_resourceRoots;
        std::unique_ptr<Brand::BrandConfig> m_brandConfig;
        std::unique_ptr<AppUtils::AppPaths> m_appPaths;
        mutable std::once_flag m_logProfileOnce;
        mutable AppLogProfile m_logProfile;
    };

    // The data sub-folder: the bridge type's name in Bridge (none for None), the VDI mode's name in
    // the VDI modes (none for NonActive; "Universal" for VdiModuleCorvane with VMware on Windows
    // and Linux), none in Zodezuzad.
    std::wstring AppSubFolder(const AppSetupParams& params, const Platform::OsVersion& os);

    // Records split at ";" (empty ones dropped), each at "=" (empty pieces dropped): one piece is
    // name and address, two are name and address, both trimmed; any other count raises
    // BadPlatformServer.
    AppSetup::PlatformServers ParsePlatformServers(const std::string& text);
}
