/*
 * Collects providers of extension items and, on the first Get, runs them in the order they were
 * added and joins their items into one list, while Init and Release manage a single slot for the
 * raw-value function.
 */
#include "AppUtils/Base/AppCfgExternSect.h"

#include "ESS/ErrorsSubsystem.h"

namespace AppUtils
{
    void CfgExtensions::AddSection(const SectionProvider& provider)
    {
        m_sections.push_back(provider);
    }

    void CfgExtensions::Init(const GetRawValueFn& fn)
    {
        ESS_ASSERT(fn && !m_rawValueFn);
        m_rawValueFn = fn;
    }

    void CfgExtensions::Release()
    {
        m_rawValueFn.clear();
    }

    std::vector<AppConfigItem> CfgExtensions::Get()
    {
        if (!m_items)
        {
            std::vector<AppConfigItem> items;
            for (const SectionProvider& provider : m_sections)
            {
                const CfgSection section = provider();
                items.insert(items.end(), section.m_items.begin(), section.m_items.end());
            }
            // Stored only after every provider has returned, so one that throws leaves m_items
            // unset and the next Get starts over.
            m_items = std::move(items);
        }
        return *m_items;
    }

    CfgExtensions& GetGlobalCfgExt()
    {
        // Never destroyed: an entry under way on another thread at exit may still read it.
        static CfgExtensions& g_cfgExt = *new CfgExtensions;
        return g_cfgExt;
    }
}
