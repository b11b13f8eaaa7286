#pragma once
// The process-wide registry of configuration extensions: providers of further option items that
// the configuration appends after its own table, and the raw-value function of the configuration
// for those providers to read keys by name.
//
// One registry a process (GetGlobalCfgExt); the configuration takes its raw-value function in once
// (Init) and gives it back when it goes (Release). Only the configuration's constructor uses Init
// and Get: no lock is taken.

#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>

#include "AppUtils/Base/AppConfigItem.h"

namespace AppUtils
{
    // A named group of extension items; the name is not used by the configuration.
    struct CfgSection
    {
        std::string m_name;
        std::vector<AppConfigItem> m_items;
    };

    class CfgExtensions
    {
    public:
        using GetRawValueFn = boost::function<boost::optional<std::string> (const std::string& key)>;
        using SectionProvider = boost::function<CfgSection ()>;

        // A provider whose items join the configuration made next (before its first Get).
        void AddSection(const SectionProvider& provider);

        // Stores the configuration's raw-value function: an empty function, or a second one while
        // one is stored, is the fatal "fn && !m_rawValueFn".
        void Init(const GetRawValueFn& fn);
        // Drops the stored function (its configuration is going away).
        void Release();
        const GetRawValueFn& RawValueFn() const { return m_rawValueFn; }

        // The items of all providers in order, gathered on the first call and kept; an empty
        // provider raises boost::bad_function_call.
        std::vector<AppConfigItem> Get();

    private:
        std::vector<SectionProvider> m_sections;
        boost::optional<std::vector<AppConfigItem>> m_items;
        GetRawValueFn m_rawValueFn;
    };

    CfgExtensions& GetGlobalCfgExt();
}
