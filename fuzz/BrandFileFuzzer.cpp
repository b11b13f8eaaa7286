// The brand file as the brand configuration reads it: the input's bytes become brand.ini, which is
// bounded, decoded from Windows-1251, parsed, and read section by section (substitution strings,
// JSON of the external applications and of the language lists, brands); then the configuration is
// asked what the application asks. The same bytes are read as a language list on their own too.
//
// Refusals are the readers' exceptions, or the fatal checks the brand file's own contents may
// trip; those are turned into exceptions here. Any other fatal assertion, a crash, a leak,
// undefined behaviour or a hang is a fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Brand/BrandConfig.h"
#include "ESS/ErrorsSubsystem.h"
#include "FuzzSupport.h"
#include "Utils/StringUtils.h"

namespace
{
    ESS_DECLARE_EXCEPTION_CLASS(ContentAssertion, ESS::HookRethrow);

    // The fatal checks whose cause is the file's content.
    bool IsContentAssertion(const std::wstring& text)
    {
        static const wchar_t* const c_texts[] = {
            L"AnalyticsId for branding is not set",
            L"!m_clientId.empty()",
            L"!m_clientSecret.empty()",
            L"!m_defaultBrandName.empty()",
            L"No brands were specified.",
            L"m_languages.m_languages.size() <= defaultLanguagesSize && \"Region langList must be subarray of common langList\"",
            L"lngCount > 0 && \"No language in node `languages`\"",
            L"defaultOk && \"invalid default data in node `languages`\"",
            L"!m_default.empty() && \"default code not found in node `languages`\"",
        };
        for (const wchar_t* known : c_texts)
            if (text == known)
                return true;
        return text.rfind(L"Brand item not found: ", 0) == 0;
    }

    class ContentAssertionsRefuse : public ESS::ExceptionHook
    {
    public:
        void Hook(const ESS::BaseException* e) override
        {
            if (dynamic_cast<const ESS::Assertion*>(e) != nullptr && IsContentAssertion(e->getTextMessage()))
                throw ContentAssertion(e->getTextMessage(), e->GetLocation());
        }
    };

    void AskTheConfiguration(Brand::BrandConfig& config)
    {
        const Brand::SubstFunc subst = config.GetSubstFunc();
        for (const auto& token : config.SubstitutionStrings())
            subst(token.first + L" " + token.first);
        config.GetAppUserModelID();
        config.GetSubstTrFunc()(L"<CompanyName> <URLSupport>", [](const std::wstring& v) { return v + v; });
        config.GetLanguages();
        config.GetUriSchemes();
        const Brand::BrandItem& current = config.GetBrand();
        config.GetBrandByCountry(current.m_countryName);
        config.SetBrandByIdOrCountryName(current.m_brandId + 1, current.m_countryName);
        config.SetBrandByIdOrCountryName(boost::none, "");
        for (const std::string& name : config.GetBrandNames())
            config.GetBrand(name);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::Init();
    static ContentAssertionsRefuse g_hook;
    static const bool g_registered = (ESS::RegisterHook(&g_hook), true);
    (void)g_registered;

    const std::string path = FuzzSupport::WriteScratch("brand.ini", data, size);
    try
    {
        Brand::BrandConfig config(Utils::Utf8ToWstring(path));
        AskTheConfiguration(config);
    }
    catch (const ESS::BaseException&)
    {
    }

    try
    {
        Brand::BrandLanguages languages(std::string(reinterpret_cast<const char*>(data), size));
    }
    catch (const ESS::BaseException&)
    {
    }
    return 0;
}
