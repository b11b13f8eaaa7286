/*
 * Turns the JSON text in a section's "Data" item into a map of entries, one for each child of the
 * root. Each entry takes the common members plus those of the running platform; the other
 * platform's members are ignored.
 */
#include "Brand/BrandExternalApp.h"

#include <boost/shared_ptr.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsVersion.h"
#include "Utils/IniFile.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"

namespace Brand
{
    namespace
    {
        // Makes a missing member an empty string, so an entry may leave out any of them.
        std::wstring Member(const Utils::JsonNode& entry, const wchar_t* name)
        {
            const boost::shared_ptr<Utils::JsonNode> node = entry.FindNode(name);
            return node ? node->AsString() : std::wstring();
        }

        BrandExternalApp ReadEntry(const Utils::JsonNode& entry, const std::string& section)
        {
            BrandExternalApp app;
            app.m_section = section;
            app.m_openUrl = Member(entry, L"OpenURL");
            app.m_clientId = Utils::WstringToUtf8(Member(entry, L"ClientId"));
            // The system is tested for each entry, so the halt for an unknown one is reached only
            // when a section has entries. On Windows, an entry with just "URLMac" and "OpenURL"
            // loads with an empty m_url and its m_openUrl filled.
            const Platform::OsVersion os;
            if (os.IsOSX())
            {
                app.m_url = Member(entry, L"URLMac");
                app.m_appName = Member(entry, L"MacAppName");
            }
            else if (os.IsOSWin())
            {
                app.m_url = Member(entry, L"URLWin");
                app.m_appName = Member(entry, L"WinAppPath");
                app.m_appPathSecondary = Member(entry, L"WinAppPathSecondary");
            }
            else
            {
                ESS_HALT("Unknown OS type.");
            }
            return app;
        }
    }

    BrandExternalApps LoadExternalApps(const Utils::IniFile& file, const std::string& section)
    {
        BrandExternalApps apps;
        const Utils::IniFileSection* pSection = file.SectionByName(section);
        const Utils::IniFileItem* data = pSection != nullptr ? pSection->FindItem("Data") : nullptr;
        // Returning here keeps empty text away from the JSON parser, so an application that is not
        // configured is no error.
        if (data == nullptr || data->m_value.empty())
            return apps;

        const Utils::JsonNode root(Utils::Utf8ToWstring(data->m_value));
        for (std::size_t i = 0; i < root.SubNodesCount(); ++i)
        {
            const Utils::JsonNode& entry = root.SubNode(i);
            // Assignment through the index means that a later child with the same name replaces
            // the earlier one.
            apps[entry.Name()] = ReadEntry(entry, section);
        }
        return apps;
    }
}
