/*
 * Fills the settings from the "Common" section in one pass, with defaults for most keys and a
 * fatal stop for the identifiers that must be present. The substitution function passed in is
 * called only when the file gives no application path.
 */
#include "Brand/BrandCommon.h"

#include "Brand/BrandConstants.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsVersion.h"
#include "Utils/IniFile.h"
#include "Utils/StringUtils.h"

namespace Brand
{
    const char* const BrandCommon::c_defaultPrinterDriverName = "Zodezuzad Fax Printer";

    void BrandCommon::Load(const Utils::IniFile& file, const SubstFn& subst)
    {
        const Utils::IniFileSection& common = file[Constants::c_sectionCommon];

        const std::string appPath = common.GetItemValue("AppPath", "");
        m_appPath = appPath.empty() ? subst(L"<ProgramAlias>") : Utils::LocaleStringToUnicode(appPath);
        const std::string appDataPath = common.GetItemValue("AppDataPath", "");
        // This falls back on the field set just above, so the application path has to be settled
        // first. With neither key present, both fields hold the substituted "<ProgramAlias>".
        m_appDataPath = appDataPath.empty() ? m_appPath : Utils::LocaleStringToUnicode(appDataPath);

        m_analyticsId = common.GetItemValue("AnalyticsId", "");
        if (m_analyticsId.empty())
            ESS_HALT("AnalyticsId for branding is not set");

        m_defaultBrandId = common.GetItemValue("DefaultBrandId", "");
        m_initialCallingCode = common.GetItemValue("InitialCallingCode", "1");
        m_gAuthData = common.GetItemValue("GAuthData", "");
        m_printerDriverName = common.GetItemValue("PrinterDriverName", c_defaultPrinterDriverName);
        m_jabraAppKey = common.GetItemValue("JabraAppKey", "");
        m_jabraAppGuid = common.GetItemValue("JabraAppGuid", "");

        // Only the running platform's key pair is looked up: on macOS a file that fills just
        // "ClientIdWin" and "ClientSecretWin" stops at the first assertion.
        const bool mac = Platform::OsVersion().IsOSX();
        m_clientId = common.GetItemValue(mac ? "ClientIdMac" : "ClientIdWin", "");
        m_clientSecret = common.GetItemValue(mac ? "ClientSecretMac" : "ClientSecretWin", "");
        ESS_ASSERT(!m_clientId.empty());
        ESS_ASSERT(!m_clientSecret.empty());
    }
}
