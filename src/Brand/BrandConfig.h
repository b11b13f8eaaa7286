#pragma once
// Brand::BrandConfig: the brand file ("brand.ini", Windows-1251) read once, in the constructor:
// substitution strings, publishing, features, external applications, common settings, languages
// and brands with the current brand.
//
// Threading: after construction any thread may read. A recursive mutex guards the brands, the
// current brand and the effective substitution table (the file's tokens plus the current brand's
// addresses and "<BrandId>"); the functions handed out by GetSubstFunc / GetSubstTrFunc take it
// for each call and are valid while the configuration lives. Everything else never changes.
//
// A malformed file ends construction with the readers' exceptions (IoError, SectionNotFound,
// ItemNotFound, ConvertException, BadLexicalCast, Utils::JsonNode::Error, BrandNotFound,
// SubstitutionTooLong) or their fatal assertions; nothing is repaired.

#include <boost/noncopyable.hpp>
#include <boost/optional/optional.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Brand/BrandCommon.h"
#include "Brand/BrandExternalApp.h"
#include "Brand/BrandFeatures.h"
#include "Brand/BrandItems.h"
#include "Brand/BrandPublish.h"
#include "Brand/BrandSubst.h"
#include "Brand/IBrandConfig.h"
#include "Platform/PlatformMutex.h"

namespace Brand
{
    // The largest brand file read; a longer one raises Utils::IStoragable::IoError.
    constexpr std::size_t c_maxBrandFileBytes = 1024 * 1024;

    class BrandConfig : public IBrandConfig, boost::noncopyable
    {
    public:
        // A file path or a Qt resource path (":/..."); an empty path is fatal.
        explicit BrandConfig(const std::wstring& brandIniPath);
        ~BrandConfig() override;

        // IBrandConfig
        SubstFunc GetSubstFunc() const override;
        SubstTrFunc GetSubstTrFunc() const override;
        const BrandCommon& GetCommon() const override { return m_common; }
        // Fatal without a current brand (never after construction).
        const BrandItem& GetBrand() const override;
        const BrandItem& GetBrand(const std::string& name) const override;
        const BrandItem& GetBrandByCountry(const std::string& country) const override;

        // The current brand's languages, or the common list when no brand is current.
        BrandLanguages GetLanguages() const;
        bool BrandIsSet() const;
        const std::wstring& GetFeedbackUris() const { return m_feedbackUri; }
        const std::wstring& GetFarcallGuideUris() const { return m_farcallGuideLink; }
        // In the order of the "Brands" key.
        std::vector<std::string> GetBrandNames() const;
        // The brand with that id (the first in name order) or, without one, the brand of the
        // country (the default brand when none or several have it) becomes current.
        void SetBrandByIdOrCountryName(const boost::optional<BrandId>& id, const std::string& country);
        // A copy of the effective token table.
        Utils::SubstTable SubstitutionStrings() const;
        std::vector<std::wstring> GetUriSchemes() const;
        // "<ProgramName>" substituted.
        std::wstring GetAppUserModelID() const;

        const BrandPublish& Publish() const { return m_publish; }
        const BrandFeatures& Features() const { return m_features; }
        // The entries of "Zoom", "Velumo", "Pellix" or "Corvane"; empty for any other name.
        const BrandExternalApps& ExternalApps(const std::string& section) const;

    private:
        void LoadValues(const std::wstring& brandIniPath);
        void LoadBrands(const Utils::IniFile& file);
        void UpdateSubstBrand();

        BrandSubst m_substBase;
        std::unique_ptr<BrandSubst> m_subst;
        BrandPublish m_publish;
        BrandFeatures m_features;
        BrandExternalApps m_zoom;
        BrandExternalApps m_velumo;
        BrandExternalApps m_pellix;
        BrandExternalApps m_corvane;
        BrandCommon m_common;
        std::wstring m_feedbackUri;
        std::wstring m_farcallGuideLink;
        mutable Platform::RecursiveMutex m_mutex;
        BrandItems m_brandItems;
    };
}
