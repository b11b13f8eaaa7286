#pragma once
// Turns a record into the text of one direction. Called only under the log root's mutex.

#include <string>

#include "Utils/IBasicInterface.h"

namespace BvLogV2
{
    class LogRecord;

    class IFormatter : public Utils::IBasicInterface
    {
    public:
        virtual std::wstring Format(const LogRecord& record) const = 0;
        // The same text into 'line' (replaced; its memory serves the next record). The log root
        // formats through this one.
        virtual void FormatTo(const LogRecord& record, std::wstring& line) const { line = Format(record); }
        // Written to a device when it joins the directions (when not empty).
        virtual std::wstring Header() const = 0;
        virtual std::wstring Footer() const = 0;
        virtual std::wstring Info() const { return std::wstring(); }
    };

    // A formatter that writes in place: Format is FormatTo into a new line.
    class InPlaceFormatter : public IFormatter
    {
    public:
        std::wstring Format(const LogRecord& record) const override
        {
            std::wstring line;
            FormatTo(record, line);
            return line;
        }
        void FormatTo(const LogRecord& record, std::wstring& line) const override = 0;
    };
}
