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
#include <filesystem>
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
        // A user's limit of epoll watches, or no memory for one; a signal's interruption; an accepted
        // connection whose peer cannot be read.
        {"epoll_ctl", {ENOSPC, ENOMEM}}, {"poll", {EINTR}}, {"getpeername", {ENOTCONN, ENOBUFS}},
        // The keeper a program start clones (without a program of its own) before it starts the
        // program.
        {"child-clone", {EAGAIN, ENOMEM}}, {"child-pipe", {EMFILE}}, {"child-pidfd", {EMFILE, ESRCH}},
        {"child-signalfd", {EMFILE}},      {"child-open", {EMFILE}},
    };

    // Kinds whose count in a life follows the threads' timing, with the share (percent) of the fewest
    // calls seen that the sweep leaves out at the end: the plug-in's log writes (170 to 177 were
    // seen in a life, and three lives at once, loaded alike, may all show the most) and the epoll
    // watches the network threads change as their work comes (46 to 51).
    const std::map<std::string, unsigned> c_timedKinds = {{"write", 10}, {"epoll_ctl", 15}};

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

    // Why the run did not test its point: the preload told no failure of the chosen call (it never
    // came: a point past the life's calls, a kind the life never calls), or told others; "" when it
    // told that one failure alone. 'report': the preload's lines; 'counts': this run's counts.
    std::string Missed(const Point& p, const std::string& report, const std::map<std::string, unsigned long>& counts)
    {
        const std::string chosen = p.kind + " #" + std::to_string(p.nth) + " " + std::to_string(p.error);
        if (report == chosen + "\n")
            return "";
        if (!report.empty())
            return "the preload failed other calls than " + chosen + ": " + report;
        const auto made = counts.find(p.kind);
        return "the chosen call did not fail: the life made " +
               (made != counts.end() ? std::to_string(made->second) : std::string("an unknown number of")) +
               " calls of the kind";
    }

    struct Outcome
    {
        Point point;
        EmulatorRun run;
        std::string fault;
        bool fired = false;  // the preload told that the chosen call failed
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

        // The points to run, up to the call each kind is swept to ('counts'): every one, or the first
        // and last call of each kind with each error and 'extra' drawn between them.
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
                        const std::string report = folders.Path("cwd", "fault-report.txt");
                        outcomes[i].point = p;
                        outcomes[i].run = Life({{"BV_FAULT_KIND", p.kind},
                                                {"BV_FAULT_NTH", std::to_string(p.nth)},
                                                {"BV_FAULT_ERRNO", std::to_string(p.error)},
                                                {"BV_FAULT_COUNTS", counts},
                                                {"BV_FAULT_REPORT", report}},
                                               folders);
                        if (!folders.Ready())
                        {
                            outcomes[i].fault = "no run folders";
                            continue;
                        }
                        const std::string told = std::filesystem::exists(report) ? ReadFile(report) : "";
                        const std::string missed = Missed(p, told, ReadCounts(counts));
                        const std::string fault = Fault(outcomes[i].run, p.error);
                        outcomes[i].fired = missed.empty();
                        outcomes[i].fault = missed + (!missed.empty() && !fault.empty() ? "; " : "") + fault;
                    }
                });
            for (std::thread& t : pool)
                t.join();
            return outcomes;
        }
    };

    TEST_F(FaultSweepTest, EveryFailedCallOfALifeLeavesTheHostWithItsOwnStatusAndLine)
    {
        // The calls of a life without a fault, counted in three lives at once. A kind is swept up to
        // the fewest calls seen less the spread seen, and less a share of them for a kind whose
        // count follows the threads' timing (c_timedKinds): every point's call comes in every run,
        // and a run whose chosen call did not fail is a failed run.
        struct Counted
        {
            RunFolders folders;
            EmulatorRun run;
        };
        std::vector<Counted> lives(3);
        std::vector<std::thread> counting;
        for (Counted& life : lives)
            counting.emplace_back(
                [this, &life]() { life.run = Life({{"BV_FAULT_COUNTS", life.folders.Path("cwd", "fault-counts.txt")}}, life.folders); });
        for (std::thread& t : counting)
            t.join();
        std::map<std::string, std::pair<unsigned long, unsigned long>> seen;  // kind: fewest, most
        for (const Counted& life : lives)
        {
            const EmulatorRun& reference = life.run;
            ASSERT_TRUE(life.folders.Ready());
            ASSERT_EQ(0, reference.status) << reference.out << reference.err;
            ASSERT_EQ("ok", reference.Value("peer.echo")) << reference.out;
            ASSERT_NE("", reference.Value("peer.module.3")) << reference.out;  // both restarts happened
            // A life without a fault logs no error: a run ending 3 that logs one says why.
            ASSERT_FALSE(Has(reference.log, "[Error") || Has(reference.out, "[Error")) << reference.out;
            const std::string countsFile = life.folders.Path("cwd", "fault-counts.txt");
            const std::map<std::string, unsigned long> counts = ReadCounts(countsFile);
            for (const auto& [kind, errors] : c_kinds)
            {
                ASSERT_EQ(1u, counts.count(kind)) << kind << ": " << ReadFile(countsFile);
                const unsigned long n = counts.at(kind);
                const auto known = seen.find(kind);
                seen[kind] = known == seen.end() ? std::make_pair(n, n)
                                                 : std::make_pair(std::min(n, known->second.first), std::max(n, known->second.second));
            }
        }
        std::map<std::string, unsigned long> reach;
        for (const auto& [kind, range] : seen)
        {
            const auto timed = c_timedKinds.find(kind);
            const unsigned long margin =
                (range.second - range.first) + (timed != c_timedKinds.end() ? range.first * timed->second / 100 : 0);
            reach[kind] = range.first > margin ? range.first - margin : 0;
        }
        for (const char* kind : {"socket", "accept", "open", "thread", "clone", "write", "stat"})
            EXPECT_GT(reach.at(kind), 0u) << kind << " is never called: the preload missed it";

        const bool full = EnvOr("BV_FAULT_SWEEP", "") == "full";
        const unsigned extra = static_cast<unsigned>(std::stoul(EnvOr("BV_FAULT_SAMPLE", "2")));
        const unsigned seed = static_cast<unsigned>(std::stoul(EnvOr("BV_FAULT_SEED", "20261216")));
        const unsigned jobs = static_cast<unsigned>(
            std::stoul(EnvOr("BV_FAULT_JOBS", std::to_string(std::max(4u, std::thread::hardware_concurrency())))));
        const std::vector<Point> points = Points(reach, full, extra, seed, EnvOr("BV_FAULT_ONLY", ""));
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
            if (o.run.status != 0 || !o.fault.empty())
                std::cout << "fault sweep: " << Describe(o.point) << ": status " << o.run.status << ": "
                          << Headline(o.run) << (o.fault.empty() ? "" : " [" + o.fault + "]") << "\n";
            EXPECT_EQ("", o.fault) << Describe(o.point) << ": status " << o.run.status << "\nerr: " << Tail(o.run.err)
                                   << "\nout: " << Tail(o.run.out) << "\nlog: " << Tail(o.run.log);
        }
        for (const auto& [kind, errors] : c_kinds)
            std::cout << "fault sweep: " << kind << " calls " << seen.at(kind).first << "-" << seen.at(kind).second
                      << " swept to " << reach.at(kind) << " points " << table[kind].run
                      << " fired " << table[kind].fired << " failed " << table[kind].failed << "\n";
    }

    // A point whose call never comes (past the calls a life makes) is a failed run, though the
    // host ends well: the sweep tests only what the preload says it failed.
    TEST_F(FaultSweepTest, APointWhoseCallDidNotFailIsAFailedRun)
    {
        const std::vector<Outcome> outcomes = RunAll({{"socket", 1000000, EMFILE}}, 1);
        ASSERT_EQ(1u, outcomes.size());
        const Outcome& o = outcomes.front();
        EXPECT_EQ(0, o.run.status) << o.run.out << o.run.err;
        EXPECT_EQ("ok", o.run.Value("peer.echo")) << o.run.out;
        EXPECT_FALSE(o.fired);
        EXPECT_TRUE(Has(o.fault, "the chosen call did not fail: the life made ")) << o.fault;
    }
}
