#pragma once
// The hand-over of the early log (the log root's default directions) to the configured one.
//
// Made inside a change of directions from the list that still holds the early directions: it
// notes the first file output's file (the temporary log file) and the first memory store. Once the
// change has installed the new list, Commit() and destruction hand over: the temporary file is
// deleted (unless KeepEarlyFile) and every record the store kept, in the order logged, is written again through the
// current directions with "_" in front of its node path, between a "--- going to copy" and a
// "--- ... copied" record (LogInfo, when there are any). Problems (no file, no store, a file that
// cannot be deleted) end up in one "DefaultConfigMove diagnostic:" record (LogError).
//
// The records are taken out of the store only at the hand-over, after the store has left the
// directions, so a record logged while the change was under way is handed over too. Without
// Commit() (the change failed) destruction does nothing: the early log stays as it was.
//
// Construction logs nothing (it runs inside the change); destruction logs on the root node and
// takes the log root's mutex, so it must not run under it. One thread.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

namespace BvLogV2
{
    class FormatterCollector;
    class LogDirections;
}

namespace AppUtils
{
    namespace detail
    {
        class DefaultConfigMove
        {
        public:
            explicit DefaultConfigMove(const BvLogV2::LogDirections& directions);
            ~DefaultConfigMove();
            DefaultConfigMove(const DefaultConfigMove&) = delete;
            DefaultConfigMove& operator=(const DefaultConfigMove&) = delete;

            // The new directions are in place: destruction hands over.
            void Commit() { m_committed = true; }
            // The hand-over leaves the temporary file where it is: the log file asked for was
            // refused, and the early log's file is where its reason was written.
            void KeepEarlyFile() { m_keepFile = true; }

        private:
            void HandOver();
            void MoveRecords();

            boost::filesystem::path m_tmpFile;                    // empty: none found
            boost::shared_ptr<BvLogV2::FormatterCollector> m_store;  // null: none found
            std::vector<std::wstring> m_diagnostics;
            bool m_committed = false;
            bool m_keepFile = false;
        };
    }
}
