#pragma once
// AppUtils::ResourcesRouter: finds a file the application needs in an ordered list of resource
// roots, each a Qt resource folder (":/...") or a file-system folder. A relative name is looked
// for under the roots in order: the first root under which it exists, and whose kind the look-up's
// filter admits, wins. An absolute name (a Qt resource path too) bypasses the roots and is
// returned when the filter admits it, whether it exists or not.
//
// One router a process: Initialize makes it (the application set-up does, from m_resourcesPaths,
// with relative roots anchored at its base folder); it lives until the process exits. Every look-up
// leaves a record: "Access" (level 16) when the result exists, Warning otherwise. Until SetLog hands
// over a log node the records are kept in memory, in order.
//
// Threads: Initialize and Instance any thread (under a lock). GetPath and SetLog one thread at a
// time (the router takes no lock of its own for them).

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Utils/Path.h"

namespace BvLogV2
{
    class Log;
    class Tag;
}

namespace AppUtils
{
    class ResourcesRouter
    {
    public:
        // Bits of the kinds of path a look-up may return.
        enum PathFilter : unsigned
        {
            Resources = 1,  // Qt resources
            Files = 2,      // file-system paths
            All = 3,
        };

        struct LogRecord
        {
            std::wstring m_text;
            const BvLogV2::Tag* m_tag;  // a process-wide tag
        };

        // Makes the one router. Again with an equal list (same texts in the same order) it does
        // nothing; with another list it is the fatal
        // 0 && "Second initialization of ResourcesRouter with different path set".
        static void Initialize(const std::vector<Utils::Path>& roots);
        // Fatal "g_resourceRouterPtr" before Initialize.
        static ResourcesRouter& Instance();

        // Used by Initialize (and tests): keeps the roots and records them.
        explicit ResourcesRouter(const std::vector<Utils::Path>& roots);
        ~ResourcesRouter();
        ResourcesRouter(const ResourcesRouter&) = delete;
        ResourcesRouter& operator=(const ResourcesRouter&) = delete;

        // The path found, or the empty path. 'filter' is a set of PathFilter bits.
        Utils::Path GetPath(const boost::filesystem::path& path, unsigned filter) const;

        // Takes the node over (a null one keeps the records buffered) and writes the buffered
        // records to it in order.
        void SetLog(std::unique_ptr<BvLogV2::Log> log);

        const std::vector<Utils::Path>& Roots() const { return m_roots; }
        const std::vector<LogRecord>& BufferedRecords() const { return m_records; }

    private:
        void Log(const std::wstring& text, const BvLogV2::Tag& tag) const;

        std::unique_ptr<BvLogV2::Log> m_log;
        mutable std::vector<LogRecord> m_records;
        std::vector<Utils::Path> m_roots;
    };
}
