#pragma once
// Brand::IBrandConfig: what the application asks of the brand configuration: substitution of brand
// tokens, the common settings and the brands. See BrandConfig for the threading contract.

#include <string>

#include <boost/function.hpp>

#include "Utils/IBasicInterface.h"

namespace Brand
{
    class BrandCommon;
    class BrandItem;

    using SubstFunc = boost::function<std::wstring (const std::wstring&)>;
    using TranslateFunc = boost::function<std::wstring (const std::wstring&)>;
    using SubstTrFunc = boost::function<std::wstring (const std::wstring&, const TranslateFunc&)>;

    class IBrandConfig : Utils::IBasicInterface
    {
    public:
        ~IBrandConfig() override = default;

        virtual SubstFunc GetSubstFunc() const = 0;
        virtual SubstTrFunc GetSubstTrFunc() const = 0;
        virtual const BrandCommon& GetCommon() const = 0;
        virtual const BrandItem& GetBrand() const = 0;
        virtual const BrandItem& GetBrand(const std::string& name) const = 0;
        virtual const BrandItem& GetBrandByCountry(const std::string& country) const = 0;
    };
}
