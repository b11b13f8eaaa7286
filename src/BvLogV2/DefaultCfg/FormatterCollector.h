#pragma once
// The formatter of the early "mem-store" direction: keeps a heap copy of every record it is given,
// in arrival order and without bound, and produces no text. The application's log set-up takes
// the copies out later and writes them again through the new directions.
//
// Format runs under the log root's mutex; whoever reads or takes m_records must hold that mutex
// too (LogRoot::LogMutex()).

#include <memory>
#include <string>
#include <vector>

#include "BvLogV2/IFormatter.h"
#include "BvLogV2/LogRecord.h"

namespace BvLogV2
{
    class FormatterCollector : public IFormatter
    {
    public:
        // Appends a copy of the record; the text is empty.
        std::wstring Format(const LogRecord& record) const override;
        std::wstring Header() const override { return std::wstring(); }
        std::wstring Footer() const override { return std::wstring(); }
        // "stored <n> record(s)"
        std::wstring Info() const override;

        mutable std::vector<std::unique_ptr<LogRecord>> m_records;
    };
}
