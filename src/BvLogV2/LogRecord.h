#pragma once
// One record of the log: built by a node on the logging thread (local time with microseconds,
// the thread's id and registered name taken at that moment) and handed to the root by reference.
// A plain value: copies are independent.

#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

#include "BvLogV2/BvLogTypesV2.h"

namespace BvLogV2
{
    class ILogRoot;

    class LogRecord
    {
    public:
        // The text is copied whole with noTrim, else through the root's TrimmAndCopy.
        LogRecord(ILogRoot& root, LogLevel level, const char* tag, bool noTrim, const std::string& path,
                  const std::wstring& text);
        LogRecord() = default;  // empty fields (tests, containers)

        // Every field as the constructor sets it; the texts reuse the record's memory.
        void Assign(ILogRoot& root, LogLevel level, const char* tag, bool noTrim, const std::string& path,
                    const std::wstring& text);

        LogLevel m_level = 0;
        std::string m_tag;    // the tag's name
        std::string m_path;   // the node's full name ("R" for the root's own records)
        std::wstring m_text;
        boost::posix_time::ptime m_time;  // local time
        void* m_threadId = nullptr;       // the logging thread (Platform::Thread::ThreadID)
        std::string m_threadName;         // its registered name, or empty
    };
}
