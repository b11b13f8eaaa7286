/*
 * Carries records from the nodes to the outputs. PutRecord formats and writes a record to each
 * direction in turn under the root's recursive mutex, and records logged during that write wait in
 * m_pending until it is done. The directions are an immutable list that ChangeDirections replaces
 * as a whole, so a writer holding the old list is not disturbed. Level lookups, trimming and the
 * trace-once registry hang on the same root. Where both mutexes are needed, m_changeMutex is taken
 * before m_mutex.
 */
#include "BvLogV2/LogRoot.h"

#include <exception>
#include <utility>

#include <boost/make_shared.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/Base/HLLogLevel.h"
#include "AppUtils/Base/LogMsgTrimmer.h"
#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/DefaultCfg/DefaultLogConfig.h"
#include "BvLogV2/IFormatter.h"
#include "BvLogV2/IOutputDevice.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogRecord.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/LockGuard.h"

namespace BvLogV2
{
    namespace
    {
        const wchar_t* const c_recursiveMarker = L" [BvLog recursive call]";
        // Compared with the buffer's capacity, not its length: one very long record does not keep
        // its memory for the life of the root.
        const std::size_t c_keepLineChars = 16 * 1024;
        const int c_maxPendingPerRecord = 32;

        bool HasDevice(const LogDirections& directions, const IOutputDevice* device)
        {
            for (const LogDirections::Direction& d : directions.m_list)
                if (d.m_device.get() == device)
                    return true;
            return false;
        }

        // The same checks as LogDirections::Add, for directions a callback put in the list itself.
        void Validate(const LogDirections& directions)
        {
            LogDirections check;
            for (const LogDirections::Direction& d : directions.m_list)
                check.Add(d);
        }
    }

    // Marks the root as writing for one outer record and makes it idle again on every way out,
    // also when a formatter or device throws.
    class LogRoot::PutRecordScope
    {
    public:
        explicit PutRecordScope(bool& flag) : m_flag(flag) { m_flag = true; }
        ~PutRecordScope() { m_flag = false; }
        PutRecordScope(const PutRecordScope&) = delete;
        PutRecordScope& operator=(const PutRecordScope&) = delete;

    private:
        bool& m_flag;
    };

    LogRoot::LogRoot() : LogRoot(ConfigFn(&DefaultLogConfig))
    {
    }

    // The configuration runs before "R" exists. It may use ChangeDirections, whose record needs no
    // node, but not SetLevelMask, which goes through m_rootNode. The list starts empty, not null,
    // so writing works even without a configuration.
    LogRoot::LogRoot(const ConfigFn& initialConfig)
        : m_directions(boost::make_shared<const LogDirections>())
    {
        InitStandartTags();
        if (initialConfig)
            initialConfig(*this);
        m_rootNode = std::make_unique<Log>(*this, "R");
    }

    LogRoot::~LogRoot()
    {
        // Members are destroyed in reverse order of declaration, so without this reset m_pending,
        // m_line and the trimming data would be gone before the node that may still log.
        m_rootNode.reset();
    }

    void LogRoot::PutRecord(const LogRecord& record)
    {
        Utils::LockGuard lock(m_mutex);
        // Other threads are stopped by the mutex, so a raised flag means this same thread is
        // logging from inside a formatter or device. The record is copied because the caller's
        // object may not outlive the call.
        if (m_inPutRecord)
        {
            auto copy = std::make_unique<LogRecord>(record);
            copy->m_text += c_recursiveMarker;
            m_pending.push_back({std::move(copy), false});
            return;
        }

        PutRecordScope scope(m_inPutRecord);
        // A local reference: the list stays whole even if the directions change meanwhile.
        const boost::shared_ptr<const LogDirections> directions = m_directions;
        WriteToDirections(*directions, record);

        // Records queued earlier by a write that threw are drained here as well.
        int maxCounter = c_maxPendingPerRecord;
        // The loop also picks up records that its own writes add. Each is taken off the queue
        // before it is written, so one whose write throws is not repeated, while those behind it
        // wait for the next PutRecord.
        while (!m_pending.empty())
        {
            const Pending next = std::move(m_pending.front());
            m_pending.pop_front();
            const boost::shared_ptr<const LogDirections> current = m_directions;
            WriteToDirections(*current, *next.m_record);
            if (next.m_own)
                continue;
            // Guards against an output that logs on every write, which would keep the queue from
            // ever emptying. The check follows the write: 32 recursive records pass, and the 33rd
            // is written before the assertion fails.
            ESS_ASSERT(maxCounter > 0);
            --maxCounter;
        }
    }

    // Needs the root's mutex and must not be nested, as all directions share m_line. An exception
    // skips the directions that remain.
    void LogRoot::WriteToDirections(const LogDirections& directions, const LogRecord& record)
    {
        for (const LogDirections::Direction& d : directions.m_list)
        {
            d.m_formatter->FormatTo(record, m_line);
            d.m_device->Write(m_line);
        }
        if (m_line.capacity() > c_keepLineChars)
            std::wstring().swap(m_line);
    }

    // None means either that no lookup is installed or that the lookup has no entry for the path.
    boost::optional<unsigned int> LogRoot::GetLevelMask(const Path& path)
    {
        Utils::LockGuard lock(m_mutex);
        if (!m_levelMaskFn)
            return boost::none;
        return m_levelMaskFn(path);
    }

    void LogRoot::TrimmAndCopy(const std::wstring& in, std::wstring& out)
    {
        // Runs without the mutex. A non-zero flag guarantees that m_trimmParam is set, because
        // SetTrimmMode creates it first and does not replace it later.
        if (m_trimmOn.Get() != 0)
            AppUtils::TrimmLogMsg(in, out, *m_trimmParam);
        else
            out = in;
    }

    void LogRoot::SetTrimmMode(const AppUtils::HLLogLevel& mode)
    {
        Utils::LockGuard lock(m_mutex);
        if (!AppUtils::AppConfigInstanceInitialized())
            return;
        // Built whatever the mode is, and before the flag is touched, so an exception here leaves
        // trimming as it was. Later changes to the option are not picked up.
        if (!m_trimmParam)
            m_trimmParam = std::make_unique<const AppUtils::TrimmLogMsgParam>(
                AppUtils::AppConfigInstance().m_logBvLogTrimm.Value());
        const int on = mode == AppUtils::HLLogLevel::llRestricted ? 1 : 0;
        if (m_trimmOn.Get() != on)
            m_trimmOn.Set(on);
    }

    void LogRoot::RootPutRecord(const Tag& tag, const std::wstring& text)
    {
        const LogRecord record(*this, tag.Level(), tag.Name(m_mutex), tag.NoTrim(), "R", text);
        PutRecord(record);
    }

    void LogRoot::RootPutOwnRecord(const Tag& tag, const std::wstring& text)
    {
        // Held from the flag test through the write, so the answer cannot go stale; PutRecord can
        // lock again because the mutex is recursive.
        Utils::LockGuard lock(m_mutex);
        const LogRecord record(*this, tag.Level(), tag.Name(m_mutex), tag.NoTrim(), "R", text);
        if (!m_inPutRecord)
        {
            PutRecord(record);
            return;
        }
        m_pending.push_back({std::make_unique<LogRecord>(record), true});
    }

        void LogRoot::ChangeDirections(const DirectionsFn& fn)
    {
        if (!fn)
            ESS_HALT("fn");

        // Held to the end, so two changes cannot both start from the same old list and lose one of
        // the results.
        Utils::LockGuard change(m_changeMutex);
        boost::shared_ptr<const LogDirections> old;
        {
            Utils::LockGuard lock(m_mutex);
            old = m_directions;
        }

        // Without the root's mutex: devices made here may start threads that log.
        auto working = boost::make_shared<LogDirections>(*old);
        fn(*working);
        // Comes before the installation, so a list that fails the check leaves the old directions
        // in force.
        Validate(*working);

        {
            // One lock covers the switch, the headers and the report, so no other thread's record
            // can reach a new device ahead of its header.
            Utils::LockGuard lock(m_mutex);
            m_directions = working;
            for (const LogDirections::Direction& d : working->m_list)
            {
                // A device carried over from the old list has already had its header, even if its
                // direction was changed.
                if (HasDevice(*old, d.m_device.get()))
                    continue;
                const std::wstring header = d.m_formatter->Header();
                if (!header.empty())
                    d.m_device->Write(header);
            }
            RootPutRecord(*g_logInfo, fmt::format(L"Log directins switch\nbefore:\n{}\nafter:\n{}", old->Info(),
                                                  working->Info()));
        }
        // Devices no direction holds any more go here, outside the root's mutex.
        old.reset();
        working.reset();
    }

    void LogRoot::SetLevelMask(const LevelMaskFn& fn)
    {
        Utils::LockGuard lock(m_mutex);
        const LevelMaskFn previous = m_levelMaskFn;
        // The new lookup has to be in place before the tree is set again, and the mutex keeps
        // other threads from seeing the state in between.
        m_levelMaskFn = fn;
        try
        {
            m_rootNode->DoSetLevel(0xFFFFFFFFu, true, true);
        }
        catch (...)
        {
            // A mask that fails to apply does not stay: the previous one is applied again.
            m_levelMaskFn = previous;
            m_rootNode->DoSetLevel(0xFFFFFFFFu, true, true);
            throw;
        }
    }

    bool LogRoot::SetLogLevels(const std::string& options)
    {
        std::string description;
        try
        {
            // Parsing finishes before anything is installed, so a malformed option does not touch
            // the tree.
            LevelParseResult res = ParseLogLevelOptions(options);
            SetLevelMask(res.m_fn);
            description = res.m_description;
        }
        catch (const std::exception& e)
        {
            RootPutRecord(*g_logError,
                          StringToWString(fmt::format("Failed to set log level options '{}'; exception:\n{}", options,
                                                      e.what())));
            return false;
        }
        // Outside the try block, so a failure to write this report is not taken for a bad option.
        RootPutRecord(*g_logInfo, StringToWString(fmt::format("New log levels set:\n{}", description)));
        return true;
    }

    bool LogRoot::CheckTraceOnce(const ESS::CppLocation& location, const Log& /*node*/)
    {
        Utils::LockGuard lock(m_mutex);
        if (location.file == nullptr)
        {
            // The counter goes up before the error is logged, so the message appears once even if
            // logging it leads back here.
            if (m_emptyLocationCount++ == 0)
                m_rootNode->Add(*g_logError, "Empty location for 'trace once', stack:\n");
            return false;
        }
        // emplace leaves an existing entry alone: the first call stores 1 and returns true, later
        // ones raise the count and return false.
        auto res = m_traceOnce.emplace(location.ToString(), 1);
        if (res.second)
            return true;
        ++res.first->second;
        return false;
    }

    std::wstring LogRoot::DirectionsInfo()
    {
        Utils::LockGuard lock(m_mutex);
        return m_directions->Info();
    }

    std::wstring LogRoot::TraceOnceInfo()
    {
        Utils::LockGuard lock(m_mutex);
        std::string text;
        for (const auto& e : m_traceOnce)
        {
            if (!text.empty())
                text += "\n";
            // The count includes the call that was traced, so "= 1" means nothing has been held
            // back at that place.
            text += fmt::format("{} = {}", e.first, e.second);
        }
        return StringToWString(text);
    }

    std::wstring LogRoot::FullInfo()
    {
        // Each section is collected by a separate call with no lock held across them, so the parts
        // may show slightly different moments.
        const std::wstring directions = DirectionsInfo();
        const std::wstring traceOnce = TraceOnceInfo();
        const std::wstring nodes = StringToWString(m_rootNode->ListTree(false));
        return fmt::format(L"* Directions *\n{}\n* TraceOnce *\n{}\n* Nodes *\n{}\n", directions, traceOnce, nodes);
    }

    void LogRoot::SetFailOnDetachedChildren(bool fail)
    {
        Utils::LockGuard lock(m_mutex);
        m_failOnDetachedChildren = fail;
    }

    bool LogRoot::FailOnDetachedChildren()
    {
        Utils::LockGuard lock(m_mutex);
        return m_failOnDetachedChildren;
    }
}
