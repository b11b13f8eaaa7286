#pragma once
// The brand file's "Common" section: folder names, analytics and sign-in identifiers, defaults.
// Read once by the brand configuration; a value afterwards.

#include <string>

#include <boost/function.hpp>

namespace Utils { class IniFile; }

namespace Brand
{
    class BrandCommon
    {
    public:
        using SubstFn = boost::function<std::wstring (const std::wstring&)>;

        // The default printer driver name when the file names none.
        static const char* const c_defaultPrinterDriverName;

        // No "Common": Utils::IniFile::SectionNotFound. Fatal: an empty "AnalyticsId" ("AnalyticsId
        // for branding is not set", before anything after it is read), an empty client id, or a
        // client id without its secret (the macOS pair here, the Windows pair on Windows).
        // 'subst' makes the default application path from "<ProgramAlias>".
        void Load(const Utils::IniFile& file, const SubstFn& subst);

        std::wstring m_appPath;      // "AppPath", locale text
        std::wstring m_appDataPath;  // "AppDataPath", else the application path
        std::string m_analyticsId;
        std::string m_defaultBrandId;
        std::string m_initialCallingCode;
        std::string m_gAuthData;
        std::string m_printerDriverName;
        std::string m_jabraAppKey;
        std::string m_jabraAppGuid;
        std::string m_clientId;
        std::string m_clientSecret;  // never logged
    };
}
