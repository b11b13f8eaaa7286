// The plug-in's whole life in the host emulator (entry, connect, a relay, two restarts of the media
// module, disconnect and the host's exit) with one system call failing: the preloaded FaultInject
// first counts the calls of each kind a life makes, then each point (a kind, the N-th call of it, an
// error it can return) runs in a fresh host process, several at once. Every run ends by itself
// with a status the README documents and its line: no signal, no crash report, no uncaught
// exception and no failed assertion; status 0 with every echo of the relay whole, or 3 (a wait
// ran out) with the host's line and the plug-in's (or the host's) reason; 1 with the host's line.
//
// In the test command a seeded sample of N covers each kind and error (the first and last call and
// BV_FAULT_SAMPLE more, default 2, drawn with BV_FAULT_SEED); BV_FAULT_SWEEP=full runs every point.
// BV_FAULT_ONLY=<kind>[,<kind>...] runs only those kinds' points (a person rerunning some by hand).
// BV_FAULT_JOBS runs that many at once (default: the cores, at least 4: a run whose module cannot
// start mostly waits). Built in the optimised flavour only: the sanitizers' runtimes make calls of
// their own that would be swept too. Each point that ends other than 0 is printed as
// "fault sweep: <kind> #<N> <error>: status <s>: <line>", the table of kinds at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/RelayFolderTest.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;
    using Env = std::map<std::string, std::string>;

    // The errors each kind of call is failed with: what the system returns when a resource runs out
    // or the file system changed under the plug-in.
    const std::vector<std::pair<std::string, std::vector<int>>> c_kinds = {
        {"socket", {EMFILE, ENOBUFS}},  {"accept", {EMFILE, ECONNABORTED}}, {"pipe", {EMFILE, ENFILE}},
        {"eventfd", {EMFILE, ENOMEM}},  {"epoll", {EMFILE, ENOMEM}},        {"open", {EMFILE, EACCES, ENOSPC}},
        {"pidfd", {EMFILE, ESRCH}},     {"thread", {EAGAIN}},               {"clone", {EAGAIN, ENOMEM}},
        {"write", {ENOSPC, EFBIG}},     {"fsync", {EIO}},                   {"rename", {ENOSPC, EXDEV}},
        {"mkdir", {EACCES, ENOSPC}},    {"stat", {ENOENT, EACCES}},         {"signalfd", {EMFILE, ENOMEM}},
        {"timerfd", {EMFILE, ENOMEM}},
        // A user's limit of epoll watches, or no memory for one; a signal's interruption.
        {"epoll_ctl", {ENOSPC, ENOMEM}}, {"poll", {EINTR}},
        // The keeper a program start clones (without a program of its own) before it starts the
        // program.
        {"child-clone", {EAGAIN, ENOMEM}}, {"child-pipe", {EMFILE}}, {"child-pidfd", {EMFILE, ESRCH}},
        {"child-signalfd", {EMFILE}},      {"child-open", {EMFILE}},
    };

    const Args c_life{"--peer", "--peer-timeout", "10", "entry:VirtualChannelEntryEx", "connect",
                      "peer-wait-session:up", "peer-wait-module", "peer-echo:4096", "peer-kill-module",
                      "peer-wait-module:2", "peer-echo:4096", "peer-kill-module", "peer-wait-module:3",
                      "peer-echo:4096", "disconnect"};

    struct Point
    {
        std::string kind;
        unsigned long nth;
        int error;
    };

    std::string Describe(const Point& p)
    {
        return p.kind + " #" + std::to_string(p.nth) + " " + strerrorname_np(p.error);
    }

    std::string EnvOr(const char* name, const std::string& otherwise)
    {
        const char* value = std::getenv(name);
        return value != nullptr && *value != 0 ? value : otherwise;
    }

    // "<kind> <calls>" lines of the counts file.
    std::map<std::string, unsigned long> ReadCounts(const std::string& path)
    {
        std::map<std::string, unsigned long> counts;
        std::istringstream in(ReadFile(path));
        std::string kind;
        unsigned long n = 0;
        while (in >> kind >> n)
            counts[kind] = n;
        return counts;
    }

    std::string Tail(const std::string& text, std::size_t size = 1500)
    {
        return text.substr(text.size() - std::min(size, text.size()));
    }

    bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // Why the run breaks the host's promise; "" when it keeps it.
    std::string Fault(const EmulatorRun& run, int error)
    {
        const std::string reason = std::strerror(error);
        if (run.status < 0)
            return "ended by a signal or did not end";
        for (const std::string& file : run.files)
            if (Has(file, "CrashReports/"))
                return "crash report " + file;
        for (const char* line : {"terminate called", "ESS::Assertion", "Assertion `"})
            if (Has(run.err, line) || Has(run.out, line))
                return std::string("'") + line + "' on its streams";
        switch (run.status)
        {
        case 0:
            // Every echo came back whole (a failed transfer is status 3).
            return run.Value("peer.echo") == "ok" ? "" : "status 0 without the peer's echo";
        case 1:
            return Has(run.err, "host_emulator: cannot make a thread: ") ? "" : "status 1 without its line";
        case 3:
            // A wait ran out (or a transfer failed) because the failed call stopped the session or
            // the module: the host says which wait, and the plug-in (or the host) why: the system's
            // reason, or an error record of the plug-in's log (its file or the console).
            if (!Has(run.out, "peer.timeout=") && !Has(run.out, "wait_timed_out=") && !Has(run.out, "=failed"))
                return "status 3 without its line";
            if (Has(run.log, reason) || Has(run.out, reason) || Has(run.err, reason))
                return "";
            return Has(run.log, "[Error") || Has(run.out, "[Error") ? "" : "status 3 and no line says why";
        default:
            return "status " + std::to_string(run.status);
        }
    }

    // The line that says why the run ended: an uncaught exception's, an assertion's, a wait's.
    std::string Headline(const EmulatorRun& run)
    {
        for (const char* mark : {"what():", "ESS::Assertion", " in thread ", "cannot make a thread", "wait_timed_out=",
                                 "peer.timeout=", "=failed"})
            for (const std::string* text : {&run.err, &run.out})
            {
                const std::size_t at = text->find(mark);
                if (at == std::string::npos)
                    continue;
                const std::size_t start = text->rfind('\n', at);
                const std::size_t begin = start == std::string::npos ? 0 : start + 1;
                return text->substr(begin, text->find('\n', at) - begin);
            }
        return "";
    }

    struct Outcome
    {
        Point point;
        EmulatorRun run;
        std::string fault;
        bool fired = false;  // the chosen call came (a life's calls vary by a few between runs)
    };

    // The module in debug mode (a plain log, the abnormal-exit report beside it), its log on the
    // console too.
    class FaultSweepTest : public RelayFolderTest
    {
    protected:
        void SetUp() override
        {
            RelayFolderTest::SetUp();
            ASSERT_TRUE(m_folder->Write("debug.mode", ""));
            ASSERT_TRUE(m_folder->Write("config.ini", "LogToCout=1\n"));
        }

        EmulatorRun Life(const Env& env, const RunFolders& folders) const
        {
            return RunProgram(BV_HOST_EMULATOR, Concat({"--module", m_folder->Module()}, c_life),
                              WithPreload(BV_FAULT_PRELOAD, env), &folders);
        }

        // The points to run: every one, or the first and last call of each kind with each error
        // and 'extra' drawn between them.
        static std::vector<Point> Points(const std::map<std::string, unsigned long>& counts, bool full, unsigned extra,
                                         unsigned seed, const std::string& only)
        {
            std::mt19937 random(seed);
            std::vector<Point> points;
            for (const auto& [kind, errors] : c_kinds)
            {
                if (!only.empty() && !Has("," + only + ",", "," + kind + ","))
                    continue;
                const unsigned long calls = counts.count(kind) != 0 ? counts.at(kind) : 0;
                for (int error : errors)
                {
                    std::set<unsigned long> chosen;
                    if (full)
                        for (unsigned long n = 1; n <= calls; ++n)
                            chosen.insert(n);
                    else if (calls > 0)
                    {
                        chosen = {1, calls};
                        for (unsigned i = 0; i < extra; ++i)
                            chosen.insert(std::uniform_int_distribution<unsigned long>(1, calls)(random));
                    }
                    for (unsigned long n : chosen)
                        points.push_back({kind, n, error});
                }
            }
            return points;
        }

        std::vector<Outcome> RunAll(const std::vector<Point>& points, unsigned jobs) const
        {
            std::vector<Outcome> outcomes(points.size());
            std::atomic<std::size_t> next{0};
            std::vector<std::thread> pool;
            for (unsigned j = 0; j < jobs; ++j)
                pool.emplace_back([&]() {
                    for (std::size_t i = next++; i < points.size(); i = next++)
                    {
                        const Point& p = points[i];
                        const RunFolders folders;
                        const std::string counts = folders.Path("cwd", "fault-counts.txt");
                        outcomes[i].point = p;
                        outcomes[i].run = Life({{"BV_FAULT_KIND", p.kind},
                                                {"BV_FAULT_NTH", std::to_string(p.nth)},
                                                {"BV_FAULT_ERRNO", std::to_string(p.error)},
                                                {"BV_FAULT_COUNTS", counts}},
                                               folders);
                        const auto told = ReadCounts(counts);
                        outcomes[i].fired = told.count("fired") != 0 && told.at("fired") == 1;
                        outcomes[i].fault = folders.Ready() ? Fault(outcomes[i].run, p.error) : "no run folders";
                    }
                });
            for (std::thread& t : pool)
                t.join();
            return outcomes;
        }
    };

    TEST_F(FaultSweepTest, EveryFailedCallOfALifeLeavesTheHostWithItsOwnStatusAndLine)
    {
        // The calls of a life without a fault.
        const RunFolders counted;
        ASSERT_TRUE(counted.Ready());
        const std::string countsFile = counted.Path("cwd", "fault-counts.txt");
        const EmulatorRun reference = Life({{"BV_FAULT_COUNTS", countsFile}}, counted);
        ASSERT_EQ(0, reference.status) << reference.out << reference.err;
        ASSERT_EQ("ok", reference.Value("peer.echo")) << reference.out;
        ASSERT_NE("", reference.Value("peer.module.3")) << reference.out;  // both restarts happened
        // A life without a fault logs no error: a run ending 3 that logs one says why.
        ASSERT_FALSE(Has(reference.log, "[Error") || Has(reference.out, "[Error")) << reference.out;
        const std::map<std::string, unsigned long> counts = ReadCounts(countsFile);
        for (const auto& [kind, errors] : c_kinds)
            ASSERT_EQ(1u, counts.count(kind)) << kind << ": " << ReadFile(countsFile);
        for (const char* kind : {"socket", "accept", "open", "thread", "clone", "write", "stat"})
            EXPECT_GT(counts.at(kind), 0u) << kind << " is never called: the preload missed it";

        const bool full = EnvOr("BV_FAULT_SWEEP", "") == "full";
        const unsigned extra = static_cast<unsigned>(std::stoul(EnvOr("BV_FAULT_SAMPLE", "2")));
        const unsigned seed = static_cast<unsigned>(std::stoul(EnvOr("BV_FAULT_SEED", "20261216")));
        const unsigned jobs = static_cast<unsigned>(
            std::stoul(EnvOr("BV_FAULT_JOBS", std::to_string(std::max(4u, std::thread::hardware_concurrency())))));
        const std::vector<Point> points = Points(counts, full, extra, seed, EnvOr("BV_FAULT_ONLY", ""));
        std::cout << "fault sweep: " << (full ? "every point" : "seed " + std::to_string(seed)) << ", "
                  << points.size() << " runs, " << jobs << " at once\n";

        const std::vector<Outcome> outcomes = RunAll(points, jobs);

        // kind: points run, points whose call came, failures.
        struct Row
        {
            std::size_t run = 0, fired = 0, failed = 0;
        };
        std::map<std::string, Row> table;
        for (const Outcome& o : outcomes)
        {
            Row& row = table[o.point.kind];
            ++row.run;
            row.fired += o.fired ? 1 : 0;
            row.failed += o.fault.empty() ? 0 : 1;
            if (o.run.status != 0)
                std::cout << "fault sweep: " << Describe(o.point) << ": status " << o.run.status << ": "
                          << Headline(o.run) << (o.fault.empty() ? "" : " [" + o.fault + "]") << "\n";
            EXPECT_EQ("", o.fault) << Describe(o.point) << ": status " << o.run.status << "\nerr: " << Tail(o.run.err)
                                   << "\nout: " << Tail(o.run.out) << "\nlog: " << Tail(o.run.log);
        }
        for (const auto& [kind, errors] : c_kinds)
            std::cout << "fault sweep: " << kind << " calls " << counts.at(kind) << " points " << table[kind].run
                      << " fired " << table[kind].fired << " failed " << table[kind].failed << "\n";
    }
}
