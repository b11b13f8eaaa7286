#pragma once
// The log root: the single point every record of the process passes. It owns the root node "R",
// the level configuration that gives nodes their masks, the ordered directions (formatter and
// device) every record is written to, and the trace-once registry.
//
// Threads: one recursive mutex serialises every record, every change of the tree, of the
// directions and of the levels, and the trace-once registry; outputs run one record at a time on
// the thread that logged it. A record logged from inside a formatter or device while a record is
// written is queued with " [BvLog recursive call]" appended and written right after (at most 32
// such records per outer record; a 33rd is fatal "maxCounter > 0"); the log's own records about
// its outputs (RootPutOwnRecord) are queued the same way, unmarked. A formatter or device that
// throws leaves the root idle again; the exception passes to the logging caller.
//
// Directions change only through ChangeDirections, whose callback runs WITHOUT the root's mutex
// (changes are serialised by a mutex of their own): devices are created and destroyed outside
// the root's mutex, so a device whose set-up or tear-down logs from another thread cannot
// deadlock. Code in the callback that touches what the outputs use must take LogMutex() itself.
// Never call ChangeDirections from inside a formatter or device, nor while holding LogMutex().

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "BvLogV2/ILogRoot.h"
#include "BvLogV2/LogLevelOptions.h"
#include "Platform/PlatformMutex.h"
#include "Utils/AtomicInt.h"

namespace AppUtils
{
    class HLLogLevel;
    struct TrimmLogMsgParam;
}
namespace ESS { struct CppLocation; }

namespace BvLogV2
{
    class Log;
    class LogDirections;
    class Tag;

    class LogRoot : public ILogRoot, boost::noncopyable
    {
    public:
        using ConfigFn = boost::function<void (LogRoot&)>;
        using DirectionsFn = boost::function<void (LogDirections&)>;

        // Installs the default directions (DefaultLogConfig), then creates the root node "R".
        LogRoot();
        // Runs 'initialConfig' (when set) in place of the default directions.
        explicit LogRoot(const ConfigFn& initialConfig);
        // Releases "R" first (its last texts still reach the directions).
        ~LogRoot() override;

        void PutRecord(const LogRecord& record) override;
        Platform::Mutex& LogMutex() override { return m_mutex; }
        boost::optional<unsigned int> GetLevelMask(const Path& path) override;
        void TrimmAndCopy(const std::wstring& in, std::wstring& out) override;

        Log& RootNode() { return *m_rootNode; }

        // A record of the root itself (path "R"), without a level check.
        void RootPutRecord(const Tag& tag, const std::wstring& text);
        // A record of the log about itself (path "R", no level check), such as a file output's
        // stop. Called from inside a formatter or device while a record is written, it does not
        // enter the root again: it is written right after the record under way, as a record of
        // its own (no recursion marker, not counted among the recursive ones); otherwise at once.
        void RootPutOwnRecord(const Tag& tag, const std::wstring& text);

        // Runs fn on a copy of the directions and installs the result as a whole; new devices
        // get their formatter's header, then "Log directins switch\nbefore:\n...\nafter:\n..."
        // is written (LogInfo) to the new directions. An exception from fn changes nothing.
        void ChangeDirections(const DirectionsFn& fn);

        // Installs a level lookup and gives every node its configured mask (or its parent's).
        void SetLevelMask(const LevelMaskFn& fn);
        // Parses and installs a level option; a bad one is logged (LogError) and changes nothing.
        bool SetLogLevels(const std::string& options);

        // True the first time a source location is seen; a location without a file is never
        // traced (the first one is reported once). 'node' is not used.
        bool CheckTraceOnce(const ESS::CppLocation& location, const Log& node);

        std::wstring DirectionsInfo();
        std::wstring TraceOnceInfo();
        std::wstring FullInfo();

        // Trimming of new record texts (AppUtils::TrimmLogMsg): on exactly in llRestricted, with
        // the head and tail of the configuration's m_logBvLogTrimm, read the first time. Nothing
        // happens before the process-wide configuration exists; a malformed option text raises
        // (trimming stays as it was). Records whose tag says no-trim are never shortened.
        void SetTrimmMode(const AppUtils::HLLogLevel& mode);

        // When set, a node whose last handle dies while children still hold it ends the process.
        void SetFailOnDetachedChildren(bool fail);
        bool FailOnDetachedChildren();

    private:
        class PutRecordScope;

        void WriteToDirections(const LogDirections& directions, const LogRecord& record);

        Platform::Mutex m_mutex{true};
        Platform::Mutex m_changeMutex{true};  // serialises ChangeDirections; taken before m_mutex
        boost::shared_ptr<const LogDirections> m_directions;  // replaced whole under m_mutex
        std::unique_ptr<Log> m_rootNode;
        LevelMaskFn m_levelMaskFn;
        bool m_failOnDetachedChildren = false;
        bool m_inPutRecord = false;
        struct Pending
        {
            std::unique_ptr<LogRecord> m_record;
            bool m_own;  // the log's own record: not counted among the recursive ones
        };
        std::deque<Pending> m_pending;
        // The text of the direction being written (one at a time: nested records are queued);
        // its memory serves the next record unless it grew large.
        std::wstring m_line;
        std::uint64_t m_emptyLocationCount = 0;
        std::map<std::string, std::uint64_t> m_traceOnce;
        Utils::AtomicInt m_trimmOn;  // 1: texts are trimmed; read without the mutex
        std::unique_ptr<const AppUtils::TrimmLogMsgParam> m_trimmParam;  // set once, before m_trimmOn
    };
}
