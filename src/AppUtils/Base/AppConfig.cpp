/*
 * Builds the configuration in a fixed order and answers questions about it afterwards. The
 * constructor gives the table options their defaults, reads config.ini, lends the registry a
 * raw-value function, appends the extension items, and last lets the file's values overwrite the
 * defaults. An option member and its item share one heap value, so what a setter stores through
 * the item list is what Value() returns. The secret gathering and the dump both judge names by
 * IsSecretOptionName.
 */
#include "AppUtils/Base/AppConfig.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <type_traits>

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <QString>

#include "AppUtils/Base/AppCfgExternSect.h"
#include "AppUtils/Base/AppConfigConv.h"
#include "AppUtils/Base/AppConfigItem.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/CloseOnExecFile.h"
#include "Platform/OsVersion.h"
#include "Utils/ExeName.h"
#include "Utils/IniFileQt.h"
#include "Utils/Mutexed.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringList.h"
#include "Utils/StringUtils.h"

namespace fs = boost::filesystem;

namespace AppUtils
{
    namespace
    {
        const char* const c_defaultFileName = "config.ini";
        const char* const c_hiddenMark = "[hidden!] ";

        // Sorting a copy of the names puts equal ones side by side, so one pass over neighbours
        // finds a duplicate and the items keep their own order.
        bool AllNamesAreUnique(const std::vector<AppConfigItem>& items)
        {
            std::vector<std::string> names;
            names.reserve(items.size());
            for (const AppConfigItem& item : items)
                names.push_back(item.m_name);
            std::sort(names.begin(), names.end());
            return std::adjacent_find(names.begin(), names.end()) == names.end();
        }

        // A line that names a secret anywhere shows no value: its text before the first "=" only.
        std::string MaskSecretLine(const std::string& line)
        {
            if (!IsSecretOptionName(line))
                return line;
            // Cut at the first "=", so a value that itself holds one stays hidden: "DbPassword =
            // a=b" becomes "DbPassword = <hidden>". Without any "=" the whole line could be the
            // secret, and nothing of it is shown.
            const std::string::size_type eq = line.find('=');
            return eq == std::string::npos ? "<hidden>" : Utils::TrimBlanks(line.substr(0, eq)) + " = <hidden>";
        }

        void AddSecret(std::vector<std::wstring>& secrets, const std::wstring& text)
        {
            if (!text.empty() && std::find(secrets.begin(), secrets.end(), text) == secrets.end())
                secrets.push_back(text);
        }

        // Narrow configuration text is Windows-1251 as read; a caller may also take it as the
        // locale's text.
        void AddNarrowSecret(std::vector<std::wstring>& secrets, const std::string& text)
        {
            // Plain ASCII text decodes alike both ways in ordinary locales, and AddSecret then
            // keeps it once.
            AddSecret(secrets, AppCfgConv::FromString<std::wstring>(text));
            AddSecret(secrets, Utils::LocaleStringToUnicode(text));
        }

        // Options of other types (flags, numbers) hold no secret, whatever their names say; a
        // string option holds one only when it was set to something other than its default (the
        // default of a secret is empty; a name may say "password" of a mere display type).
        template<class T>
        void AddOptionSecret(std::vector<std::wstring>& secrets, const char* name, const AppConfig::Option<T>& option,
                             const T& defaultValue)
        {
            // Decided at compile time: for a flag or a number the body is discarded, since
            // AddSecret would not compile with such a value.
            if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring>)
            {
                if (!IsSecretOptionName(name) || option.Value() == defaultValue)
                    return;
                if constexpr (std::is_same_v<T, std::string>)
                    AddNarrowSecret(secrets, option.Value());
                else
                    AddSecret(secrets, option.Value());
            }
        }

        fs::path ConfigFilePath(const AppConfigParams& params)
        {
            if (params.m_configFile.empty())
                return params.m_defaultFolder / c_defaultFileName;
            // A relative name is joined to the executable's folder and not to the working
            // directory, so the same file is found wherever the program is started from.
            const fs::path path(Utils::WstringToUtf8(params.m_configFile));
            if (path.has_root_directory())
                return path;
            return Utils::ExeName::Instance().GetExeName().parent_path() / path;
        }

        [[noreturn]] void ThrowTooLarge(const fs::path& path, std::uintmax_t size)
        {
            const std::string reason = fmt::format("file is too large ({} bytes, at most {})", size, c_maxConfigFileBytes);
            ESS_THROW(Utils::IStoragable::IoError,
                      Utils::IStoragable::FileErrMsg(QString::fromStdString(path.string()), QString::fromStdString(reason)));
        }

        // The parsed file, or null when there is none to read.
        std::unique_ptr<Utils::QtIniFile> CreateIniFile(const AppConfigParams& params)
        {
            const fs::path path = ConfigFilePath(params);
            boost::system::error_code ec;
            const fs::file_status status = fs::status(path, ec);
            // A path whose status cannot be read counts as missing. That is fatal only for a named
            // file with m_mustExist; otherwise the null result leaves the options at their
            // defaults.
            if (ec || !fs::exists(status))
            {
                if (!params.m_configFile.empty() && params.m_mustExist)
                    ESS_HALT(fmt::format(L"Failed to load custom config: {} ({})", Utils::Utf8ToWstring(path.string()),
                                         Utils::LocaleStringToUnicode(ec.message())));
                return nullptr;
            }

            // A regular file's size; other kinds are refused by the loader below.
            const std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
            // On failure file_size returns the largest uintmax_t, so without the test of ec a file
            // that vanished after the status call would be reported as too large instead of being
            // left to the loader.
            if (!ec && size > c_maxConfigFileBytes)
                ThrowTooLarge(path, size);

            Utils::StringList lines;
            lines.LoadFromFileBytes(path.string(), c_configCodec);  // the folder's name may be no text
            Utils::IniFileConfig config;
            // Must be set before the QtIniFile is built, because parse errors quote the offending
            // line and that line may hold a password.
            config.m_errorLineText = &MaskSecretLine;
            return std::make_unique<Utils::QtIniFile>(lines, c_configCodec, config);
        }
    }

    // Held through a unique_ptr, which does not pass constness on, so the const GetRawValue can
    // still insert. The set drops repeated keys and keeps the rest sorted.
    struct AppConfig::RawAccessList
    {
        Utils::Mutexed<std::set<std::string>, Platform::MutexRecursive> m_keys;
    };

    void detail::OptionWithoutValue()
    {
        ESS_HALT("Option without value");
    }

    AppConfig::AppConfig(const AppConfigParams& params) : AppConfig(params, GetGlobalCfgExt())
    {
    }

    AppConfig::AppConfig(const AppConfigParams& params, CfgExtensions& registry)
        : m_rawValuesAccessList(std::make_unique<RawAccessList>())
    {
        // The table items must come first in m_options: OptionSecretTexts finds the extension
        // items by counting back from the end.
        CreateOptions();
        m_iniFile = CreateIniFile(params);

        // Comes after the file is read, as a provider run by Get may already ask for raw values.
        // It stands outside the try so that a refusal here does not reach the Release below, which
        // would drop the function of another configuration.
        registry.Init([this](const std::string& key) { return GetRawValue(key); });
        try
        {
            const std::vector<AppConfigItem> extensions = registry.Get();
            m_options.insert(m_options.end(), extensions.begin(), extensions.end());
            // Taken before the file is applied, so that a later difference shows that the file
            // changed the item. An item without a getter still adds an empty text, which keeps the
            // two lists in step.
            for (const AppConfigItem& item : extensions)
                m_extensionDefaults.push_back(item.m_getter ? item.m_getter() : std::string());
            ESS_ASSERT(AllNamesAreUnique(m_options));
            LoadValuesFromIniFile();
        }
        catch (...)
        {
            // No object remains, so its raw-value function must not either.
            registry.Release();
            throw;
        }
        // The destructor does not run for a constructor that threw, so the catch block covers
        // failures and this pointer covers the normal end of life.
        m_registry = &registry;
    }

    // The stored function captures this object's address, so it has to leave the registry before
    // the object does.
    AppConfig::~AppConfig()
    {
        if (m_registry != nullptr)
            m_registry->Release();
    }

    void AppConfig::CreateOptions()
    {
// #Name turns the member's name into the item's name, so renaming a member in the table also
// changes its key in config.ini.
#define BV_APP_OPTION(Type, Name, Default, Description) Name = CreateOption<Type>(Default, #Name, Description);
#include "AppUtils/Base/AppConfigOptions.def"
#undef BV_APP_OPTION
    }

    template<class T>
    AppConfig::Option<T> AppConfig::CreateOption(const T& defaultValue, const std::string& name,
                                                 const std::string& description)
    {
        Option<T> option(boost::make_shared<T>(defaultValue));
        m_options.push_back(CreateOptionInfo(option, name, description));
        return option;
    }

    template<class T>
    AppConfigItem AppConfig::CreateOptionInfo(const Option<T>& option, const std::string& name,
                                              const std::string& description)
    {
        // The closures hold the shared value and not the AppConfig, so a copied item stays usable
        // after the configuration is gone.
        const boost::shared_ptr<T> value = option.m_value;
        AppConfigItem item;
        item.m_name = name;
        item.m_fileName = MakeFieldFileName(name);
        item.m_description = description;
        item.m_getter = [value]() { return AppCfgConv::ToString(*value); };
        // Converted first, stored only when the conversion succeeded.
        item.m_setter = [value](const std::string& text) { *value = AppCfgConv::FromString<T>(text); };
        return item;
    }

    void AppConfig::LoadValuesFromIniFile()
    {
        if (!m_iniFile)
            return;
        // Only the first section is searched. An option whose key is absent is not touched and
        // keeps its default, and a setter that throws ends the construction.
        const Utils::IniFileSection& section = *m_iniFile->m_sections[0];
        for (const AppConfigItem& item : m_options)
        {
            const Utils::IniFileItem* fileItem = section.FindItem(item.m_fileName);
            if (fileItem != nullptr)
                item.m_setter(fileItem->m_value);
        }
    }

    boost::optional<std::string> AppConfig::GetRawValue(const std::string& key) const
    {
        // Recorded before the look-up, so keys that are absent, or asked for without a file, are
        // listed too. The temporary from LockPtr ends with this statement, and the unchanging file
        // model is then read without it.
        m_rawValuesAccessList->m_keys.LockPtr()->insert(key);
        if (!m_iniFile)
            return boost::none;
        const Utils::IniFileItem* item = m_iniFile->m_sections[0]->FindItem(key);
        if (item == nullptr)
            return boost::none;
        return item->m_value;
    }

    std::string AppConfig::RawValuesAccessList() const
    {
        // Kept in a variable so that the lock lasts through the whole loop, while other threads
        // may be inserting keys.
        const auto keys = m_rawValuesAccessList->m_keys.LockPtr();
        std::string text;
        bool first = true;
        for (const std::string& key : *keys)
        {
            text += (first ? "" : ";") + key;
            first = false;
        }
        return text;
    }

    std::vector<std::wstring> AppConfig::OptionSecretTexts() const
    {
        std::vector<std::wstring> secrets;
// Expands to one call for each table option, comparing its typed value with the default expression
// from the same table line.
#define BV_APP_OPTION(Type, Name, Default, Description) AddOptionSecret<Type>(secrets, #Name, Name, Default);
#include "AppUtils/Base/AppConfigOptions.def"
#undef BV_APP_OPTION
        // An extension item is known by its text only: it holds a secret when its name says so
        // and the file changed its text.
        const std::size_t firstExtension = m_options.size() - m_extensionDefaults.size();
        for (std::size_t i = 0; i < m_extensionDefaults.size(); ++i)
        {
            const AppConfigItem& item = m_options[firstExtension + i];
            if (!item.m_getter || (!IsSecretOptionName(item.m_name) && !IsSecretOptionName(item.m_fileName)))
                continue;
            const std::string text = item.m_getter();
            if (text != m_extensionDefaults[i])
                AddNarrowSecret(secrets, text);
        }
        return secrets;
    }

    std::vector<std::wstring> AppConfig::SecretTexts() const
    {
        std::vector<std::wstring> secrets = OptionSecretTexts();
        if (!m_iniFile)
            return secrets;
        // Keys that belong to an option are skipped below. OptionSecretTexts has already judged
        // them, and taking their raw text would bring back values it left out for being equal to
        // the default.
        std::set<std::string> optionKeys;
        for (const AppConfigItem& item : m_options)
            optionKeys.insert(item.m_fileName);
        const Utils::ManagedList<Utils::IniFileItem>& items = m_iniFile->m_sections[0]->m_items;
        for (std::size_t i = 0; i < items.Size(); ++i)
            if (IsSecretOptionName(items[i]->m_name) && optionKeys.count(items[i]->m_name) == 0)
                AddNarrowSecret(secrets, items[i]->m_value);
        return secrets;
    }

    std::string AppConfig::ToString() const
    {
        std::string text;
        for (const AppConfigItem& item : m_options)
        {
            // A description shorter than the mark is compared over its own length only and so
            // never matches.
            if (item.m_description.compare(0, std::char_traits<char>::length(c_hiddenMark), c_hiddenMark) == 0)
                continue;
            if (IsSecretOptionName(item.m_name))
                continue;
            // The getter supplies the quotes around strings, so a flag m_logToFile that is set
            // gives "LogToFile = 1" and a string gives its text in quotes.
            text += item.m_fileName + " = " + item.m_getter();
            if (!item.m_description.empty())
                text += "    //" + item.m_description;
            text += "\n";
        }
        return text;
    }

    bool AppConfig::DumpConfigToFile(const std::string& name) const
    {
        const std::string fileName = name.empty() ? c_defaultFileName : name;
        // The target is always built from the executable's folder, even when the configuration was
        // read from another default folder.
        const std::string path = Utils::ExeName::Instance().GetExeName().parent_path().string() + "/" + fileName;
        const std::string text = ToString();
        return Platform::WriteFileBytes(path, text.data(), text.size());
    }

    std::string AppConfig::DefaultResoucesPaths()
    {
        // The ":/" entries are Qt resource paths and the same on all platforms; only the last
        // entry, a folder on disk, differs.
        const char* const local = Platform::OsVersion().IsOSWin() ? "./" : "../Resources/";
        return std::string(":/brand;:/;") + local;
    }

    bool AppConfig::DefaultSsoExternal()
    {
        return Platform::OsVersion().IsOSWin();
    }
}
