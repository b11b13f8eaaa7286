#pragma once
// QuorelAppSetup::AppSetupParams: as what the framework is started, once per process: the
// application mode, the configuration file, the names of the data folders, the base folder, and
// a bridge type (mode Bridge) or a VDI mode (the VDI modes). A copyable value.
//
// Exactly one of these holds, else the fatal assertion of AssertInvalidState: Zodezuzad with
// neither a bridge type nor a VDI mode; Bridge with a bridge type and no VDI mode; a VDI mode with
// a VDI mode (NonActive included) and no bridge type.

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/optional/optional.hpp>

#include "AppUtils/Base/QuorelAppMode.h"
#include "QuorelAppSetup/BridgeTypes.h"
#include "QuorelAppSetup/VdiState.h"

namespace QuorelAppSetup
{
    class AppSetupParams
    {
    public:
        using QuorelAppMode = AppUtils::QuorelAppMode;

        // The VDI modes (the plug-in: VdiModule, VMware). Another mode is fatal ("IsVdi()").
        AppSetupParams(const std::wstring& configFileName, const std::wstring& companyName,
                       const std::wstring& productName, QuorelAppMode appMode, const VdiMode& vdiMode,
                       const boost::filesystem::path& basePath);

        // The brand-file modes: company and product names come from the brand, so they stay empty.
        // An empty appDataName means the brand's product folder.
        static AppSetupParams Zodezuzad(const std::wstring& configFileName, const std::wstring& appDataName,
                                        const boost::filesystem::path& basePath);
        static AppSetupParams Bridge(const std::wstring& configFileName, const std::wstring& appDataName,
                                     const BridgeType& bridgeType, const boost::filesystem::path& basePath);

        // VdiModule and VdiModuleCorvane.
        bool IsVdi() const;
        // Fatal outside Bridge ("m_appMode == QuorelAppMode::Bridge").
        const BridgeType& GetBridgeType() const;
        // Fatal outside the VDI modes ("IsVdi()").
        const VdiMode& GetVdiMode() const;
        void AssertInvalidState() const;

        std::wstring m_configFileName;
        std::wstring m_appDataName;  // empty: the product name
        std::wstring m_companyName;
        std::wstring m_productName;
        boost::filesystem::path m_basePath;
        QuorelAppMode m_appMode;
        boost::optional<BridgeType> m_bridgeType;
        boost::optional<VdiMode> m_vdiMode;

    private:
        AppSetupParams(const std::wstring& configFileName, const std::wstring& appDataName, QuorelAppMode appMode,
                       const boost::filesystem::path& basePath);
    };
}
