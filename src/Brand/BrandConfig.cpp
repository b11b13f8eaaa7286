/*
 * Loads the brand file during construction and afterwards answers queries about it and about the
 * current brand. The file's own tokens are kept apart in m_substBase; the table that callers use,
 * m_subst, is rebuilt from them plus the current brand's values whenever a brand is set. Brand
 * queries take the recursive mutex, while publishing, features, common settings and external
 * applications are returned without it because they are written only while loading.
 */
#include "Brand/BrandConfig.h"

#include <mutex>

#include <QFileInfo>
#include <QString>
#include <fmt/format.h>

#include "Brand/BrandConstants.h"
#include "Utils/DebugLogFile.h"
#include "Utils/IStoragable.h"
#include "Utils/IniFileQt.h"
#include "Utils/StringList.h"
#include "Utils/StringUtils.h"

namespace Brand
{
    namespace
    {
        using Lock = std::lock_guard<Platform::RecursiveMutex>;

        std::unique_ptr<Utils::QtIniFile> ReadBrandFile(const std::wstring& path)
        {
            const QString qPath = QString::fromStdWString(path);
            const QFileInfo info(qPath);
            // The size is checked before any content is read: 1048576 bytes pass, 1048577 raise
            // IoError. A path that is not a regular file skips this check and goes on to
            // LoadFromFile.
            if (info.isFile() && info.size() > static_cast<qint64>(c_maxBrandFileBytes))
            {
                const std::string reason =
                    fmt::format("file is too large ({} bytes, at most {})", info.size(), c_maxBrandFileBytes);
                ESS_THROW(Utils::IStoragable::IoError,
                          Utils::IStoragable::FileErrMsg(qPath, QString::fromStdString(reason)));
            }
            Utils::StringList lines;
            lines.LoadFromFile(qPath, Constants::c_codec);
            Utils::IniFileConfig config;
            config.m_sectionsAllowed = true;
            return std::make_unique<Utils::QtIniFile>(lines, Constants::c_codec, config);
        }
    }

    BrandConfig::BrandConfig(const std::wstring& brandIniPath)
    {
        LoadValues(brandIniPath);
    }

    BrandConfig::~BrandConfig() = default;

    // The order of the steps matters. The file's tokens are loaded first because the default
    // application path is built from them, and the common languages are stored before the brands
    // are loaded.
    void BrandConfig::LoadValues(const std::wstring& brandIniPath)
    {
        ESS_ASSERT(!brandIniPath.empty());
        const std::unique_ptr<Utils::QtIniFile> file = ReadBrandFile(brandIniPath);
        // Written after the read, so a path whose read raises an exception gets no such line.
        Utils::DebugLogFile::Write(L"Brand path: " + brandIniPath, true);

        m_substBase.Load(*file);
        m_publish.Load(*file);
        m_features.Load(*file);
        m_zoom = LoadExternalApps(*file, Constants::c_sectionZoom);
        m_velumo = LoadExternalApps(*file, Constants::c_sectionVelumo);
        m_pellix = LoadExternalApps(*file, Constants::c_sectionPellix);
        m_corvane = LoadExternalApps(*file, Constants::c_sectionCorvane);
        // Only the file's tokens exist yet: the brands' come with the current brand.
        m_common.Load(*file, [this](const std::wstring& text) { return m_substBase.Process(text, {}); });

        const Utils::IniFileSection& brands = (*file)[Constants::c_sectionBrands];
        // BrandItem::Load halts on a brand whose language list is longer than the common list's
        // size it is given, so the common list has to be known before LoadBrands.
        m_brandItems.m_commonLanguages = BrandLanguages(brands.Item(Constants::c_valueLngList).m_value);
        LoadBrands(*file);

        m_feedbackUri = Utils::Utf8ToWstring(brands.Item(Constants::c_valueFeedbackUri).m_value);
        m_farcallGuideLink = Utils::Utf8ToWstring(brands.Item(Constants::c_valueFarcallGuideLink).m_value);
    }

    // Holds the lock across both steps, and UpdateSubstBrand takes it again, which works only
    // because the mutex is recursive.
    void BrandConfig::LoadBrands(const Utils::IniFile& file)
    {
        const Lock lock(m_mutex);
        m_brandItems.Load(file);
        UpdateSubstBrand();
    }

    // Rebuilds the effective table from the file's tokens instead of adding to what is there, so
    // the previous brand's addresses and id are gone before the new ones go in. It has to run
    // after each change of the current brand.
    void BrandConfig::UpdateSubstBrand()
    {
        const Lock lock(m_mutex);
        // Made once and then changed in place: the substitution functions read the pointer without
        // the lock and the table under it.
        if (!m_subst)
            m_subst = std::make_unique<BrandSubst>(m_substBase);
        else
            *m_subst = m_substBase;

        // Without a current brand the table is left with the file's tokens alone.
        const BrandItem* brand = m_brandItems.CurrentBrand();
        if (brand == nullptr)
            return;
        for (const auto& [key, address] : BrandItem::GetURLsMap(*brand))
            m_subst->AddSubst(key, address, false);
        // The id goes in as decimal text, so brand id 7 makes the token's value "7".
        m_subst->AddSubst(std::string("BrandId"), std::to_string(brand->m_brandId), false);
    }

    // The returned function holds no copy of the table. One obtained before a change of brand
    // therefore gives the new brand's values when it is called afterwards.
    SubstFunc BrandConfig::GetSubstFunc() const
    {
        return [this](const std::wstring& text) { return m_subst->Process(m_mutex, text, {}); };
    }

    SubstTrFunc BrandConfig::GetSubstTrFunc() const
    {
        return [this](const std::wstring& text, const TranslateFunc& translate) {
            return m_subst->Process(m_mutex, text, translate);
        };
    }

    // The lock covers the lookup, not the caller's later use of the reference. LoadBrands is
    // reached only from the constructor, so the brands are not loaded again while such a reference
    // is held.
    const BrandItem& BrandConfig::GetBrand() const
    {
        const Lock lock(m_mutex);
        const BrandItem* brand = m_brandItems.CurrentBrand();
        if (brand == nullptr)
            ESS_HALT("m_brandItems.m_pCurBrand != 0 && \"Current brand is not set.\"");
        return *brand;
    }

    const BrandItem& BrandConfig::GetBrand(const std::string& name) const
    {
        const Lock lock(m_mutex);
        return m_brandItems.GetBrand(name);
    }

    const BrandItem& BrandConfig::GetBrandByCountry(const std::string& country) const
    {
        const Lock lock(m_mutex);
        return m_brandItems.GetBrandByCountry(country);
    }

    // Returns a copy, so the caller can go on using the list after the lock is released and the
    // brand has changed.
    BrandLanguages BrandConfig::GetLanguages() const
    {
        const Lock lock(m_mutex);
        const BrandItem* brand = m_brandItems.CurrentBrand();
        return brand != nullptr ? brand->m_languages : m_brandItems.m_commonLanguages;
    }

    bool BrandConfig::BrandIsSet() const
    {
        const Lock lock(m_mutex);
        return m_brandItems.CurrentBrand() != nullptr;
    }

    std::vector<std::string> BrandConfig::GetBrandNames() const
    {
        const Lock lock(m_mutex);
        return m_brandItems.BrandNames();
    }

    void BrandConfig::SetBrandByIdOrCountryName(const boost::optional<BrandId>& id, const std::string& country)
    {
        const Lock lock(m_mutex);
        std::string name = id ? m_brandItems.GetBrandNameById(*id) : std::string();
        // An empty name means that no id was given or that no brand matched it. With id 7 and a
        // country, for example, the country decides only if the lookup of 7 came back empty.
        if (name.empty())
            name = m_brandItems.GetBrandNameByCountry(country);
        m_brandItems.SetBrand(name);
        // Done under the same lock as SetBrand, so a substitution on another thread cannot combine
        // the new brand with the old brand's addresses.
        UpdateSubstBrand();
    }

    Utils::SubstTable BrandConfig::SubstitutionStrings() const
    {
        const Lock lock(m_mutex);
        // LoadBrands creates the table during construction, so this holds for a finished object.
        ESS_ASSERT(m_subst != 0);
        return m_subst->SubstitutionStrings();
    }

    std::vector<std::wstring> BrandConfig::GetUriSchemes() const
    {
        const Lock lock(m_mutex);
        return m_brandItems.GetUriSchemes();
    }

    // Takes no lock here, because the substitution function takes it when it is called.
    std::wstring BrandConfig::GetAppUserModelID() const
    {
        return GetSubstFunc()(L"<ProgramName>");
    }

    const BrandExternalApps& BrandConfig::ExternalApps(const std::string& section) const
    {
        // The result is a reference, so the empty answer for an unknown name has to be an object
        // that outlives the call.
        static const BrandExternalApps g_none;
        if (section == Constants::c_sectionZoom)
            return m_zoom;
        if (section == Constants::c_sectionVelumo)
            return m_velumo;
        if (section == Constants::c_sectionPellix)
            return m_pellix;
        if (section == Constants::c_sectionCorvane)
            return m_corvane;
        return g_none;
    }
}
