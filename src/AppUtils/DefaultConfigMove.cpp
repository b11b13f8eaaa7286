/*
 * Carries the early log output over from the default configuration to the one in force later. The
 * constructor picks the temporary file and the in-memory record store out of the given directions.
 * The destructor, once committed, removes the file, replays the stored records through the log
 * root and reports what went wrong on the way. Problems are collected in m_diagnostics and logged
 * last, so none of them stops the hand-over.
 */
#include "AppUtils/DefaultConfigMove.h"

#include <memory>

#include <boost/pointer_cast.hpp>
#include <fmt/xchar.h>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/DefaultCfg/FormatterCollector.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/Output/LogFileOutputBase.h"
#include "Utils/FileUtils.h"
#include "Utils/LockGuard.h"
#include "Utils/StringUtils.h"

namespace AppUtils
{
    namespace detail
    {
        DefaultConfigMove::DefaultConfigMove(const BvLogV2::LogDirections& directions)
        {
            for (const BvLogV2::LogDirections::Direction& d : directions.m_list)
            {
                // The cast yields null for a missing device as well as for one of another kind;
                // the first file output wins.
                const auto* file = dynamic_cast<const BvLogV2::LogFileOutputBase*>(d.m_device.get());
                if (file != nullptr)
                {
                    m_tmpFile = file->FileName();
                    break;
                }
            }
            if (m_tmpFile.empty())
                m_diagnostics.push_back(L"Unable to find temp file");

            for (const BvLogV2::LogDirections::Direction& d : directions.m_list)
            {
                // m_store shares ownership of the collector, so its records stay available after
                // the directions have let go of it.
                m_store = boost::dynamic_pointer_cast<BvLogV2::FormatterCollector>(d.m_formatter);
                if (m_store)
                    break;
            }
            if (!m_store)
                m_diagnostics.push_back(L"Unable to find memory record store");
        }

        DefaultConfigMove::~DefaultConfigMove()
        {
            // Without a commit the file stays, no record is copied and the diagnostics are
            // dropped.
            if (m_committed)
                HandOver();
        }

        void DefaultConfigMove::HandOver()
        {
            if (!m_keepFile && !m_tmpFile.empty() && !Utils::RemoveFile(m_tmpFile, nullptr))
                m_diagnostics.push_back(
                    fmt::format(L"Unable to remove file '{}'", Utils::Utf8ToWstring(m_tmpFile.string())));
            // Runs before the diagnostics are written, so the older records come ahead of that
            // message in the log.
            MoveRecords();
            if (m_diagnostics.empty())
                return;
            std::wstring text = L"DefaultConfigMove diagnostic:\n";
            for (std::size_t i = 0; i < m_diagnostics.size(); ++i)
                text += (i > 0 ? L"\n" : L"") + m_diagnostics[i];
            BvLogV2::RootNode().Add(*BvLogV2::g_logError, text.c_str());
        }

        void DefaultConfigMove::MoveRecords()
        {
            if (!m_store)
                return;
            BvLogV2::LogRoot& root = BvLogV2::Instance();
            std::vector<std::unique_ptr<BvLogV2::LogRecord>> records;
            {
                // The store has left the directions; a write that was under way ends first.
                Utils::LockGuard lock(root.LogMutex());
                // Swapping keeps the time under the lock short and empties the store, so a second
                // call would find nothing to copy. The lock is released before the records are put
                // into the log below.
                records.swap(m_store->m_records);
            }
            const std::size_t n = records.size();
            if (n == 0)
                return;
            BvLogV2::Log& log = BvLogV2::RootNode();
            log.Add(*BvLogV2::g_logInfo, "--- going to copy {} records from default log config ---", n);
            for (const std::unique_ptr<BvLogV2::LogRecord>& record : records)
            {
                BvLogV2::LogRecord copy(*record);
                // The prefix tells replayed records from direct ones: path "net" becomes "_net".
                // Only the copy is changed; the original is freed with the vector.
                copy.m_path = "_" + copy.m_path;
                root.PutRecord(copy);
            }
            log.Add(*BvLogV2::g_logInfo, "--- {} records are copied from default log config ---", n);
        }
    }
}
