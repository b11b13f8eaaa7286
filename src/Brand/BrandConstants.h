#pragma once
// Names of the brand file: its code page, its sections and the keys several readers share.

namespace Brand::Constants
{
    inline constexpr const char* c_codec = "Windows-1251";

    inline constexpr const char* c_sectionSubst = "Subst";
    inline constexpr const char* c_sectionPublish = "Publish";
    inline constexpr const char* c_sectionFeatures = "Features";
    inline constexpr const char* c_sectionCommon = "Common";
    inline constexpr const char* c_sectionBrands = "Brands";

    // The external applications, in the order they are read.
    inline constexpr const char* c_sectionZoom = "Zoom";
    inline constexpr const char* c_sectionVelumo = "Velumo";
    inline constexpr const char* c_sectionPellix = "Pellix";
    inline constexpr const char* c_sectionCorvane = "Corvane";

    inline constexpr const char* c_valuePublishTo = "PublishTo";
    inline constexpr const char* c_valuePublishToPort = "PublishToPort";
    inline constexpr const char* c_valueLngList = "LngList";
    inline constexpr const char* c_valueDefaultBrand = "DefaultBrand";
    inline constexpr const char* c_valueBrands = "Brands";
    inline constexpr const char* c_valueFeedbackUri = "FeedbackUri";
    inline constexpr const char* c_valueFarcallGuideLink = "FarcallGuideLink";
}
