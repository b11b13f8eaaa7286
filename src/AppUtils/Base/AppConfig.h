#pragma once
// AppUtils::AppConfig: the typed configuration of the process. Every option of the option table
// (AppConfigOptions.def) is a public member holding its current value; components that keep
// settings outside the table read config.ini keys by name with GetRawValue.
//
// Construction finds config.ini (Windows-1251 text), parses it and sets every option whose key
// stands in it; a malformed file or a value an option does not accept raises the reader's or the
// conversion's exception (Utils::IniFileParseError "Sections not allowed at <n>; data: <line>",
// "Duplicate item <key>", BadLexicalCast, ESS::Exception, Utils::IStoragable::IoError) and no
// object remains. Afterwards the options, the items and the file model never change and any
// thread reads them without a lock; only the list of keys asked for grows, under its own mutex.
//
// The process has one configuration (AppConfigInstanceSet); it takes the process-wide extension
// registry's raw-value function while it lives, so a second one alive at the same time is the
// fatal "fn && !m_rawValueFn". Tests build theirs over a registry of their own.
//
// Secrets: options and keys whose names say password, token or secret are left out of the dump
// and masked in parse errors (IsSecretOptionName).

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

namespace Utils { class QtIniFile; }

namespace AppUtils
{
    struct AppConfigItem;
    class CfgExtensions;

    struct AppConfigParams
    {
        // The file's name or path; empty: "config.ini" in m_defaultFolder. A relative name counts
        // from the folder of the recorded executable (Utils::ExeName).
        std::wstring m_configFile;
        boost::filesystem::path m_defaultFolder;
        // With a name given, a missing file is the fatal "Failed to load custom config: ...".
        bool m_mustExist = false;
    };

    // The largest config.ini read; a longer one raises Utils::IStoragable::IoError.
    constexpr std::size_t c_maxConfigFileBytes = 1024 * 1024;

    namespace detail
    {
        [[noreturn]] void OptionWithoutValue();
    }

    class AppConfig
    {
    public:
        using StringMap = std::map<std::string, std::string>;

        // The shared handle to one option's current value.
        template<class T>
        class Option
        {
        public:
            Option() = default;
            explicit Option(boost::shared_ptr<T> value) : m_value(std::move(value)) {}

            // A handle without a value is fatal.
            const T& Value() const
            {
                if (!m_value)
                    detail::OptionWithoutValue();
                return *m_value;
            }

        private:
            friend class AppConfig;
            boost::shared_ptr<T> m_value;
        };

        // Uses the process-wide extension registry (GetGlobalCfgExt).
        explicit AppConfig(const AppConfigParams& params);
        AppConfig(const AppConfigParams& params, CfgExtensions& registry);
        ~AppConfig();
        AppConfig(const AppConfig&) = delete;
        AppConfig& operator=(const AppConfig&) = delete;

        // The file's text for the key (trimmed, one pair of enclosing quotes removed), or none;
        // the key is recorded in the access list either way. Any thread.
        boost::optional<std::string> GetRawValue(const std::string& key) const;
        // The keys asked for so far, in byte order, joined by ";". Any thread.
        std::string RawValuesAccessList() const;

        // The texts of the secrets: the values of the string options whose names say password,
        // token or secret (when set to other than their defaults), the texts of the extension
        // items whose names say so (when other than before the file was read), and the values of
        // the file's other keys that say so; each decoded as the locale's text and as
        // Windows-1251 text. Empty ones are left out. Any thread.
        std::vector<std::wstring> SecretTexts() const;
        // The part of SecretTexts that comes from the options of the table and the extension
        // items (the configured passwords, tokens and secrets themselves, whatever they look
        // like), in the same order. Any thread.
        std::vector<std::wstring> OptionSecretTexts() const;

        // One line a listed item: "<key> = <text>[    //<description>]\n"; hidden items and
        // secrets are left out.
        std::string ToString() const;
        // Writes ToString() into <executable folder>/<name> ("config.ini" for an empty name), an
        // existing file replaced whole (Platform::WriteFileBytes); false with errno when it could
        // not, an existing file then as it was.
        [[nodiscard]] bool DumpConfigToFile(const std::string& name) const;

        // The items of the table, then those of the extensions.
        const std::vector<AppConfigItem>& Items() const { return m_options; }
        bool HasFile() const { return m_iniFile != nullptr; }

        // ":/brand;:/;../Resources/" (":/brand;:/;./" on Windows).
        static std::string DefaultResoucesPaths();
        // True on Windows only; no option uses it.
        static bool DefaultSsoExternal();

        template<class T>
        Option<T> CreateOption(const T& defaultValue, const std::string& name, const std::string& description);
        template<class T>
        static AppConfigItem CreateOptionInfo(const Option<T>& option, const std::string& name,
                                              const std::string& description);

    private:
        struct RawAccessList;

        void CreateOptions();
        void LoadValuesFromIniFile();

        std::unique_ptr<Utils::QtIniFile> m_iniFile;
        std::vector<AppConfigItem> m_options;
        std::vector<std::string> m_extensionDefaults;  // each extension item's text before the file was read
        std::unique_ptr<RawAccessList> m_rawValuesAccessList;
        CfgExtensions* m_registry = nullptr;  // whose raw-value function this object holds

    public:
#define BV_APP_OPTION(Type, Name, Default, Description) Option<Type> Name;
#include "AppUtils/Base/AppConfigOptions.def"
#undef BV_APP_OPTION
    };
}
