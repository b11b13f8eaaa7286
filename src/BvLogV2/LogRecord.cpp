/*
 * Fills a log record on the thread that logs: tag, path, local time, thread id and name, then the
 * text, whole or trimmed by the root. Assign does the work for the constructor as well and can
 * refill an existing record. The time of the current second and the thread's name are cached per
 * thread, so neither cache needs a lock here.
 */
#include "BvLogV2/LogRecord.h"

#include <ctime>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "BvLogV2/ILogRoot.h"
#include "BvLogV2/ThreadScratch.h"
#include "Platform/PlatformThread.h"
#include "Utils/ThreadNames.h"

namespace BvLogV2
{
    namespace
    {
        // The local time with microseconds, as microsec_clock::local_time gives it; the broken-down
        // local time is computed once a second per thread (the time zone lookup is the dear part).
        boost::posix_time::ptime LocalTimeNow()
        {
            // Trivially destructible: usable while the thread's objects are destroyed.
            static_assert(std::is_trivially_destructible<boost::posix_time::ptime>::value, "outlives the thread");
            thread_local std::time_t t_second = -1;
            thread_local boost::posix_time::ptime t_secondStart;

            std::timespec now{};
            std::timespec_get(&now, TIME_UTC);
            // Testing for a different second, not a later one, also refreshes the cache when the
            // clock is set back.
            if (now.tv_sec != t_second)
            {
                std::tm local{};
                if (localtime_r(&now.tv_sec, &local) == nullptr)
                    return boost::posix_time::microsec_clock::local_time();
                // tm counts years from 1900 and months from 0, while the date wants the calendar
                // values.
                t_secondStart = boost::posix_time::ptime(
                    boost::gregorian::date(static_cast<unsigned short>(local.tm_year + 1900),
                                           static_cast<unsigned short>(local.tm_mon + 1),
                                           static_cast<unsigned short>(local.tm_mday)),
                    boost::posix_time::time_duration(local.tm_hour, local.tm_min, local.tm_sec));
                // Set last, so that an exception while building the date cannot mark an old start
                // as valid for the new second.
                t_second = now.tv_sec;
            }
            // The nanoseconds are cut, not rounded: 1999 ns becomes 1 microsecond, and the sum
            // stays inside the cached second.
            return t_secondStart + boost::posix_time::microseconds(now.tv_nsec / 1000);
        }

        // A thread's records mostly repeat the names of its last one: comparing costs less than
        // copying.
        void AssignChanged(std::string& field, std::string_view value)
        {
            if (std::string_view(field) != value)
                field.assign(value.data(), value.size());
        }

        // One thread's last lookup; 'filled' tells a fresh cache from one taken when the change
        // count was 0.
        struct ThreadNameCache
        {
            bool filled = false;
            std::uint64_t changes = 0;
            std::string name;
        };

        // The calling thread's registered name, looked up again only when the table has changed.
        void CurrentThreadName(Platform::Thread::ThreadID id, std::string& out)
        {
            Utils::ThreadNames& names = Utils::ThreadNames::Instance();
            ThreadNameCache* cache = ThreadLocal<ThreadNameCache>::Get();
            if (cache == nullptr)
            {
                out = names.ThreadName(id);
                return;
            }
            // The count is read before the name. If the table changes in between, the stored count
            // is already out of date and the next call looks the name up again; in the other order
            // an old name could stay cached.
            const std::uint64_t changes = names.Changes();
            if (!cache->filled || cache->changes != changes)
            {
                cache->name = names.ThreadName(id);
                cache->changes = changes;
                cache->filled = true;
            }
            AssignChanged(out, cache->name);
        }
    }

    LogRecord::LogRecord(ILogRoot& root, LogLevel level, const char* tag, bool noTrim, const std::string& path,
                         const std::wstring& text)
    {
        Assign(root, level, tag, noTrim, path, text);
    }

    void LogRecord::Assign(ILogRoot& root, LogLevel level, const char* tag, bool noTrim, const std::string& path,
                           const std::wstring& text)
    {
        m_level = level;
        // The tag must not be null, since it is turned into a string_view.
        AssignChanged(m_tag, tag);
        AssignChanged(m_path, path);
        m_time = LocalTimeNow();
        m_threadId = Platform::GetCurrentThreadID();
        CurrentThreadName(m_threadId, m_threadName);
        if (noTrim)
            m_text = text;
        else
            root.TrimmAndCopy(text, m_text);
    }
}
