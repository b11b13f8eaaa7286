#include "BvLogV2/LogRecord.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "BvLogV2/ILogRoot.h"
#include "Platform/PlatformThread.h"
#include "Utils/ThreadNames.h"

namespace BvLogV2
{
    LogRecord::LogRecord(ILogRoot& root, LogLevel level, const char* tag, bool noTrim, const std::string& path,
                         const std::wstring& text)
        : m_level(level), m_tag(tag), m_path(path),
          m_time(boost::posix_time::microsec_clock::local_time()),
          m_threadId(Platform::GetCurrentThreadID()),
          m_threadName(Utils::ThreadNames::Instance().ThreadName(m_threadId))
    {
        if (noTrim)
            m_text = text;
        else
            root.TrimmAndCopy(text, m_text);
    }
}
