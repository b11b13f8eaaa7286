#pragma once
// One entry of an external application ("Zoom", "Velumo", "Pellix", "Corvane" sections of the
// brand file), and the reader of a section's "Data" JSON. Values after loading.

#include <map>
#include <string>

namespace Utils { class IniFile; }

namespace Brand
{
    struct BrandExternalApp
    {
        std::string m_section;           // the section the entry came from
        std::wstring m_appName;          // "MacAppName" on macOS, "WinAppPath" on Windows
        std::wstring m_appPathSecondary; // "WinAppPathSecondary" on Windows; empty on macOS
        std::wstring m_url;              // "URLMac" on macOS, "URLWin" on Windows
        std::wstring m_openUrl;          // "OpenURL"
        std::string m_clientId;          // "ClientId", UTF-8
    };

    // By the entry's name.
    using BrandExternalApps = std::map<std::wstring, BrandExternalApp>;

    // The entries of one section: none without the section, its "Data" or with an empty "Data";
    // otherwise "Data" is UTF-8 JSON (malformed: Utils::JsonNode::Error) whose root's children are
    // the entries. A member an entry lacks leaves its field empty.
    BrandExternalApps LoadExternalApps(const Utils::IniFile& file, const std::string& section);
}
