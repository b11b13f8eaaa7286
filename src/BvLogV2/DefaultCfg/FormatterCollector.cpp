/*
 * Keeps a heap copy of each record instead of formatting it, and reports how many are held.
 */
#include "BvLogV2/DefaultCfg/FormatterCollector.h"

#include <fmt/xchar.h>

namespace BvLogV2
{
    std::wstring FormatterCollector::Format(const LogRecord& record) const
    {
        m_records.push_back(std::make_unique<LogRecord>(record));
        return std::wstring();
    }

    std::wstring FormatterCollector::Info() const
    {
        return fmt::format(L"stored {} record(s)", m_records.size());
    }
}
