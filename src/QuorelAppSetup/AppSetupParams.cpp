/*
 * Builds the start parameters and checks that the mode agrees with the optional bridge type and
 * VDI mode. The public constructor serves the VDI modes, while the two factories go through the
 * private constructor and check once their fields are complete. The getters test the mode before
 * dereferencing an optional and rely on that check.
 */
#include "QuorelAppSetup/AppSetupParams.h"

namespace QuorelAppSetup
{
    AppSetupParams::AppSetupParams(const std::wstring& configFileName, const std::wstring& companyName,
                                   const std::wstring& productName, QuorelAppMode appMode, const VdiMode& vdiMode,
                                   const boost::filesystem::path& basePath)
        : m_configFileName(configFileName),
          m_companyName(companyName),
          m_productName(productName),
          m_basePath(basePath),
          m_appMode(appMode),
          m_vdiMode(vdiMode)
    {
        // Tested first, so a wrong mode is reported as "IsVdi()" and not by the longer state
        // message.
        ESS_ASSERT(IsVdi());
        AssertInvalidState();
    }

    // Makes no check of its own: for Bridge the state is still incomplete here, until the factory
    // sets m_bridgeType.
    AppSetupParams::AppSetupParams(const std::wstring& configFileName, const std::wstring& appDataName,
                                   QuorelAppMode appMode, const boost::filesystem::path& basePath)
        : m_configFileName(configFileName), m_appDataName(appDataName), m_basePath(basePath), m_appMode(appMode)
    {
    }

    AppSetupParams AppSetupParams::Zodezuzad(const std::wstring& configFileName, const std::wstring& appDataName,
                                             const boost::filesystem::path& basePath)
    {
        AppSetupParams params(configFileName, appDataName, QuorelAppMode::Zodezuzad, basePath);
        params.AssertInvalidState();
        return params;
    }

    AppSetupParams AppSetupParams::Bridge(const std::wstring& configFileName, const std::wstring& appDataName,
                                          const BridgeType& bridgeType, const boost::filesystem::path& basePath)
    {
        AppSetupParams params(configFileName, appDataName, QuorelAppMode::Bridge, basePath);
        params.m_bridgeType = bridgeType;
        params.AssertInvalidState();
        return params;
    }

    bool AppSetupParams::IsVdi() const
    {
        return m_appMode == QuorelAppMode::VdiModule || m_appMode == QuorelAppMode::VdiModuleCorvane;
    }

    // Only the mode is tested, not the optional. The fields are public, so code that changes
    // m_appMode later needs AssertInvalidState again before calling this or GetVdiMode.
    const BridgeType& AppSetupParams::GetBridgeType() const
    {
        ESS_ASSERT(m_appMode == QuorelAppMode::Bridge);
        return *m_bridgeType;
    }

    const VdiMode& AppSetupParams::GetVdiMode() const
    {
        ESS_ASSERT(IsVdi());
        return *m_vdiMode;
    }

    void AppSetupParams::AssertInvalidState() const
    {
        // What counts is whether an optional holds a value, not which one: Bridge with
        // BridgeType::None passes, and AppSubFolder then returns an empty name.
        const bool valid = (m_appMode == QuorelAppMode::Zodezuzad && !m_bridgeType && !m_vdiMode) ||
                           (m_appMode == QuorelAppMode::Bridge && m_bridgeType && !m_vdiMode) ||
                           (IsVdi() && m_vdiMode && !m_bridgeType);
        if (!valid)
            ESS_HALT("( m_appMode == QuorelAppMode::Zodezuzad && !m_bridgeType && !m_vdiMode ) || "
                     "( m_appMode == QuorelAppMode::Bridge && m_bridgeType && !m_vdiMode ) || "
                     "( IsVdi() && m_vdiMode && !m_bridgeType )");
    }
}
