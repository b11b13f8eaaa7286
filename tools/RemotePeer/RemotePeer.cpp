/*
 * Runs a remote peer from text commands on behalf of a host. A command is looked up in one table,
 * its fields are checked, and its row then runs on the calling thread; work on the session goes to
 * the peer's own message thread and is waited for. The session puts what happens into a shared,
 * locked status, and the commands wait on that status, print key=value lines and return 0, or 3
 * for a failure or a timeout. A transfer starts only once a session is up and its module has said
 * hello. Next to this stand a test clock that can be moved and the start of the framework.
 */
#include "RemotePeer.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iomanip>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>

#include "BvLogV2/DefaultCfg/DefaultLogConfig.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "FieldForm.h"
#include "Host.h"
#include "ModuleCommands.h"
#include "NoThread.h"
#include "NumberField.h"
#include "RelayFrames.h"
#include "PeerSession.h"
#include "ProcessView.h"
#include "Utils/DelayInit.h"
#include "Utils/StartExitGate.h"
#include "PeerStatus.h"
#include "Platform/PlatformTime.h"
#include "Platform/ThreadStartError.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunnerFunc.h"
#include "iCore/TimerThread.h"

namespace RemotePeer
{
    namespace
    {
        // A count or size field of a command (no sign: a minus would wrap into 2^64 - 1).
        std::uint64_t Number(const std::string& text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max())
        {
            return HostEmu::WholeNumber(text, max);
        }

        bool SessionUp(const std::string& word)
        {
            // Another word throws instead of counting as "down", so a typing error cannot turn
            // into a wait for the wrong state.
            if (word != "up" && word != "down")
                throw std::invalid_argument("'" + word + "' is not up or down");
            return word == "up";
        }

        // "4194304" as "4.0 MiB" for the summary.
        std::string Mib(std::uint64_t bytes)
        {
            std::ostringstream out;
            // The divisor is a double, which keeps the fraction: 8000000 / 1048576.0 is 7.63 and
            // prints as 7.6.
            out << std::fixed << std::setprecision(1) << bytes / 1048576.0 << " MiB";
            return out.str();
        }

        // One direction of a transfer for the summary, counted on its own: "8000000 of 8000000
        // bytes (7.6 MiB)", "0 of 0 bytes (0.0 MiB)" for a direction nothing was asked of.
        std::string Direction(std::uint64_t moved, std::uint64_t asked)
        {
            return std::to_string(moved) + " of " + std::to_string(asked) + " bytes (" + Mib(moved) + ")";
        }

        // "2.5 s" for the summary; a run under a second in milliseconds ("37.4 ms").
        std::string Duration(double seconds)
        {
            std::ostringstream out;
            out << std::fixed << std::setprecision(1);
            if (seconds < 1.0)
                out << seconds * 1000.0 << " ms";
            else
                out << seconds << " s";
            return out.str();
        }
    }

    namespace
    {
        // Atomic, as the clock is moved on one thread while others may be reading the tick.
        std::atomic<std::uint32_t> g_clockOffsetMs{0};

        // The module's test clock reads the same: the monotonic milliseconds plus the offset.
        std::uint32_t TestTick()
        {
            // The sum is kept modulo 2^32, so the tick wraps after about 49.7 days: a clock at
            // 4294967290 ms moved by 10 reads 4. Compare ticks by their unsigned difference, not
            // by size.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
                   g_clockOffsetMs.load();
        }
    }

    void FollowTestClock()
    {
        // TestTick is the one reader of the offset, so until it is installed here a moved clock
        // shows nowhere.
        Platform::SetTickSourceForTests(&TestTick);
    }

    namespace
    {
        // The timer thread sees the new time when it next looks (a timer started or stopped, its
        // own wake-up, or LookAtTimers).
        void MoveClockQuietly(std::uint32_t ms)
        {
            // Adds to the moves made before: 1000 and then 500 leave the clock 1500 ms ahead.
            g_clockOffsetMs += ms;
        }

        // Kept apart from the move so that a caller can move the clock, let other work settle and
        // only then have the timers fire. Without a timer thread there is nothing to wake.
        void LookAtTimers()
        {
            if (iCore::TimerThread* timers = iCore::TimerThread::InstancePtr())
                timers->Nudge();  // timers due by now fire
        }
    }

    void StartOwnFramework()
    {
        // An exit on a host thread waits for this start (until the exit's deadline) before the
        // statics it uses go; once it has begun, the start touches nothing more.
        Utils::StartExitGate gate;
        gate.StopIfClosed();
        // A framework that is already up is left as it is, its log directions included; the log is
        // emptied below only when the start was made here.
        if (Utils::DelayInitHost::Inst().InitDone())
            return;
        Utils::DelayInitHost::Inst().DoInit();
        gate.Step();
        gate.StopIfClosed();
        BvLogV2::DeleteDefaultTmpFile();
        BvLogV2::Instance().ChangeDirections([](BvLogV2::LogDirections& d) { d.m_list.clear(); });
    }

    // Commands run on the caller's thread, and m_out is written there alone: lines made on the
    // peer's thread travel through PeerStatus::m_lines until Print takes them. m_session belongs
    // to the peer's thread and is reached through OnPeer, but for WritesWaiting, which any thread
    // may call. m_status has its own lock and is shared by both sides.
    class Peer::Impl
    {
        // Both counts are taken under one lock (Copy), so they belong to the same moment.
        struct Counts
        {
            int m_sessions;
            int m_modules;
        };

    public:
        Impl(HostEmu::Host& host, std::ostream& out, const PeerConfig& config)
            : m_host(host), m_out(out), m_config(config),
              m_runner(Profile(), [this](iCore::MsgThread& thread) {
                  // Runs on the new thread, because a PeerSession has to be created on the message
                  // thread that it is later used and destroyed on.
                  m_thread = &thread;
                  m_session = std::make_unique<PeerSession>(thread, m_host, m_status, m_config.m_chunkSize,
                                                            m_config.m_window, m_config.m_progress);
              })
        {
            // The tap goes through m_session, so it is set last here and taken away first in the
            // destructor.
            m_host.SetWriteTap([this]() { m_session->WritesWaiting(); });
        }

        ~Impl()
        {
            // The order matters. The tap goes first, so that no write of the plug-in reaches a
            // session that is gone; the session then ends on its own thread. Delivery tasks it
            // posted may still wait on the host's thread and use the host, so the last step lets
            // them run out.
            m_host.SetWriteTap(nullptr);
            OnPeer([this]() { m_session.reset(); });
            m_host.Thread().WaitIdle();  // packets the session handed over are delivered
        }

        using Fields = std::vector<std::string>;
        // A "peer-..." scenario command: its name, the fields after it as typed (their kinds,
        // checked before it runs: FieldForm.h), one line of help and what runs it (on the calling
        // thread; a status as Peer::Command's).
        struct Row
        {
            const char* name;
            const char* form;
            const char* help;
            // The table is shared by all peers, so a row captures nothing and is handed the Impl
            // it works on.
            int (*run)(Impl& impl, const Fields& fields);
            void (*check)(const Fields& fields) = nullptr;  // the values, where the form does not say all
        };

        // Built at the first call, which the language makes thread-safe for a function's static,
        // and const afterwards, so lookups need no lock.
        static const std::vector<Row>& Rows()
        {
            // Never destroyed: an exit on another thread (inside the host's write) runs the static
            // destructors while a command is looked up here.
            static const auto* c_rows = new std::vector<Row>{
                {"peer-wait-session", ":<up|down>", "wait for the remote session's state",
                 [](Impl& p, const Fields& f) {
                     // Read before the wait starts, so a wrong word throws at once and not after
                     // some waiting.
                     const bool up = SessionUp(f.at(1));
                     return p.Wait([up](const PeerStatus& s) { return s.m_sessionUp == up; }, "session");
                 }},
                {"peer-wait-sessions", ":<n>", "wait until n remote sessions connected",
                 [](Impl& p, const Fields& f) {
                     const std::uint64_t n = Number(f.at(1));
                     // The count never goes down, so a session that has already ended still
                     // counts: after two short sessions, n = 2 is met at once.
                     return p.Wait([n](const PeerStatus& s) { return static_cast<std::uint64_t>(s.m_sessions) >= n; },
                                   "sessions");
                 }},
                {"peer-wait-module", "[:<n-th>]",
                 "wait for the n-th media module's hello (default 1); prints its arguments and working folder",
                 [](Impl& p, const Fields& f) { return p.WaitModule(f.size() > 1 ? Number(f[1]) : 1); }},
                {"peer-both", ":<bytes>[:nowait]",
                 "seeded bytes to the module and from it at once, each checked in order",
                 [](Impl& p, const Fields& f) { return p.Transfer("both", Number(f.at(1)), NoWait(f)); }},
                {"peer-blast", ":<from>[:<to>][:nowait]",
                 "the module sends <from> seeded bytes as fast as its socket takes them; with <to>, that many "
                 "go to it at once (a transfer asked for while no session is up, or before the session's module said "
                 "hello, waits for them)",
                 [](Impl& p, const Fields& f) { return p.Blast(f); }},
                {"peer-echo", ":<bytes>[:nowait]", "seeded bytes to the module, echoed back and checked",
                 [](Impl& p, const Fields& f) { return p.Transfer("echo", Number(f.at(1)), NoWait(f)); }},
                {"peer-echo-rounds", ":<bytes>:<rounds>",
                 "that many echoes of that many bytes, each sent when the one before is back; waits for the last",
                 [](Impl& p, const Fields& f) { return p.Transfer("echo", Number(f.at(1)), false, Number(f.at(2))); }},
                {"peer-flood", ":<bytes>[:nowait]",
                 "bytes to the module without waiting for it or listening to it, until all went or the session ended",
                 [](Impl& p, const Fields& f) { return p.Transfer("flood", Number(f.at(1)), NoWait(f)); }},
                {"peer-wait-progress", ":<bytes>", "wait until that many bytes moved (or the transfer ended)",
                 [](Impl& p, const Fields& f) {
                     // The two directions are added up: in a peer-both of 1000 bytes, 1500 is met
                     // by 900 confirmed and 600 received. A transfer that ended short of n also
                     // gives status 0, so its result has to be asked for separately.
                     return p.Wait([n = Number(f.at(1))](const PeerStatus& s) {
                         return s.m_transfer.m_toModule + s.m_transfer.m_fromModule >= n || !s.m_transfer.m_running;
                     }, "progress");
                 }},
                {"peer-wait-transfer", "",
                 "wait for the transfer's end; prints its result, its bytes each way and its time from its start "
                 "(peer.<kind>.ms)",
                 [](Impl& p, const Fields&) { return p.FinishTransfer(); }},
                {"peer-module", ":<command>",
                 "a command frame to the module (exit 3, crash, close, stall); one the module does not take is refused",
                 [](Impl& p, const Fields& f) {
                     ModuleCommand(f);
                     // Status 0 means that the command was handed to the session, not that the
                     // module acted on it. Without a session the frame is dropped, and a transfer
                     // that is running fails.
                     p.OnPeer([&p, text = f.at(1)]() { p.m_session->SendCommand(text); });
                     return 0;
                 },
                 &ModuleCommand},
                {"peer-kill-module", "", "SIGKILL to the last module that said hello",
                 [](Impl& p, const Fields&) { return p.KillModule(); }},
                {"peer-module-fds", "[:<n-th>]",
                 "the n-th module's descriptors above 2 (default 1): prints peer.module.<n>.fds=<fd>=<target>;... "
                 "and peer.module.<n>.fds_of_host=<n>, how many of them refer to what this process holds",
                 [](Impl& p, const Fields& f) { return p.ModuleFds(f.size() > 1 ? Number(f[1]) : 1); }},
                {"peer-module-parent", "[:<n-th>]",
                 "the n-th module's parent process (default 1): prints peer.module.<n>.parent=<pid> (0: gone)",
                 [](Impl& p, const Fields& f) { return p.ModuleParent(f.size() > 1 ? Number(f[1]) : 1); }},
                {"peer-report", "",
                 "sessions, modules, the remote session's statistics and the plug-in's data packets that came while "
                 "the remote side had no session",
                 [](Impl& p, const Fields&) { return p.Report(); }},
                {"peer-summary", "",
                 "the last transfer's summary, each direction on its own, once it has ended (status 3 when it failed, "
                 "\"summary: FAILED: no transfer ran\" when none ran)",
                 [](Impl& p, const Fields&) { return p.Summary(); }},
            };
            return *c_rows;
        }

        void MoveClock(std::uint32_t ms)
        {
            // Writes that came before the move are worked through at the old time. Otherwise a
            // ping already waiting here would seem to arrive late by the whole move, and the
            // session's watch could run out over it.
            OnPeer([this]() { m_session->TakeWrites(); });
            MoveClockQuietly(ms);
        }

        int Command(const Fields& f)
        {
            // Check throws before anything runs, so a refused command has no effect on the
            // session.
            const int status = Check(f).run(*this, f);
            // Takes the lines that came after the command's last wait, and flushes what the
            // command itself wrote.
            Print();
            return status;
        }

        // The command's row, once its name, fields and values are taken; throws as Command does.
        static const Row& Check(const Fields& f)
        {
            // An empty field list throws out_of_range here; the other refusals below are
            // invalid_argument.
            const Row* row = Find(f.at(0));
            if (row == nullptr)
                throw std::invalid_argument("no such command (host_emulator --help lists them)");
            // The form comes before the row's own check, because that check and the row's run read
            // their fields by position.
            HostEmu::CheckFields(row->form, f);
            if (row->check != nullptr)
                row->check(f);
            return *row;
        }

    private:
        // A command the module takes: one it does not is refused before it is sent.
        static void ModuleCommand(const Fields& f)
        {
            const std::string refusal = Relay::CommandRefusal(f.at(1));
            if (!refusal.empty())
                throw std::invalid_argument(refusal);
        }

        // Null for an unknown name. The pointer stays good for the life of the process, since the
        // table is never destroyed.
        static const Row* Find(const std::string& name)
        {
            for (const Row& row : Rows())
            {
                if (name == row.name)
                    return &row;
            }
            return nullptr;
        }

        static iCore::ThreadRunnerFuncProfile Profile()
        {
            iCore::ThreadRunnerFuncProfile profile;
            profile.name = "RemotePeer";
            return profile;
        }

        // Returns once fn has run on the peer's thread, which is why callers may capture their
        // locals by reference. Never call it from inside a Read or Change of m_status: fn may need
        // that mutex, and both threads would then wait for each other.
        void OnPeer(const boost::function<void ()>& fn) { iCore::MsgThreadFnBlocked(*m_thread, fn); }

        // For forms with one number before the word. Blast may have two, so it looks at the last
        // field instead.
        static bool NoWait(const Fields& f) { return f.size() > 2 && f[2] == "nowait"; }

        // Waits for cond, printing the lines that come meanwhile.
        int Wait(const std::function<bool (const PeerStatus&)>& cond, const std::string& what)
        {
            // One deadline for the whole wait: waking up to print lines does not lengthen it.
            const auto end = std::chrono::steady_clock::now() + m_config.m_waitLimit;
            for (;;)
            {
                // WaitFor also returns true when there are merely lines to print, so the answer to
                // cond itself is kept here. PeerStatus::Change may run this predicate on the
                // peer's thread too, but under the same lock, and no longer once WaitFor has
                // returned.
                bool met = false;
                // Can be negative after a slow print; it is raised to 0 below, and WaitFor then
                // still looks at the condition once before giving up.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
                m_status.WaitFor(
                    [&](const PeerStatus& s) {
                        met = cond(s);
                        return met || !s.m_lines.empty();
                    },
                    std::max(left, std::chrono::milliseconds(0)));
                // Also empties the list of lines; if they stayed, the next WaitFor would return at
                // once and the loop would spin until the deadline.
                Print();
                if (met)
                    return 0;
                if (std::chrono::steady_clock::now() >= end)
                {
                    m_out << "peer.timeout=" << what << "\n" << std::flush;
                    return 3;
                }
            }
        }

        int WaitModule(std::uint64_t n)
        {
            const int status = Wait([n](const PeerStatus& s) { return s.m_modules.size() >= n; }, "module");
            if (status != 0)
                return status;
            // The lock was released after the wait, but modules are only ever appended, so entry n
            // - 1 is still the same one. It is copied, since a later hello may move the vector's
            // storage.
            const ModuleHello hello = m_status.Read([n](const PeerStatus& s) { return s.m_modules[n - 1]; });
            m_out << "peer.module." << n << "=" << hello.m_args << "\n"
                  << "peer.module." << n << ".cwd=" << hello.m_cwd << "\n";
            return 0;
        }

        // Runs 'start' on the peer's thread once a session is up and its media module has said
        // hello: the plug-in drops what comes for the module before the module has connected to
        // it. A transfer asked for while no session is up (the last one ended, as when its module
        // closed, and the next is on its way), or while the next session's module is still
        // starting, waits for them within the wait limit. The look and the start are one step on
        // the peer's thread: a session that ended after the wait is waited for again.
        int StartWithModule(const boost::function<void ()>& start)
        {
            const auto ready = [](const PeerStatus& s) { return s.m_sessionUp && s.m_moduleUp; };
            for (;;)
            {
                // Each turn has the full wait limit again, so a session that keeps ending can make
                // the whole take longer than one limit.
                if (const int status = Wait(ready, "session"))
                    return status;
                bool started = false;
                OnPeer([this, &start, &started, &ready]() {
                    // Sessions come and go on this same thread, so the answer still holds when
                    // start runs. start is called after Read has returned, not inside it: it
                    // changes m_status, whose mutex is not recursive.
                    started = m_status.Read(ready);
                    if (started)
                        start();
                });
                if (started)
                    return 0;
            }
        }

        // The kind is one of the three words in Rows; what is neither "both" nor "echo" is a
        // flood. Only an echo uses the rounds. With noWait, 0 means started, and
        // peer-wait-transfer gives the outcome.
        int Transfer(const std::string& kind, std::uint64_t bytes, bool noWait, std::uint64_t rounds = 1)
        {
            const int status = StartWithModule([this, kind, bytes, rounds]() {
                if (kind == "both")
                    m_session->StartBoth(bytes);
                else if (kind == "echo")
                    m_session->StartEcho(bytes, rounds);
                else
                    m_session->StartFlood(bytes);
            });
            if (status != 0)
                return status;
            return noWait ? 0 : FinishTransfer();
        }

        // peer-blast:<from module>[:<to module>][:nowait]
        int Blast(const std::vector<std::string>& f)
        {
            const bool noWait = f.back() == "nowait";
            // Counts the numbers without the name and the closing word. "peer-blast:100:50:nowait"
            // has 4 fields and gives 2, so 50 bytes go to the module; "peer-blast:100:nowait"
            // gives 1, so "nowait" is not read as a number and nothing is sent.
            const std::size_t numbers = f.size() - 1 - (noWait ? 1 : 0);
            const std::uint64_t from = Number(f.at(1));
            const std::uint64_t to = numbers > 1 ? Number(f.at(2)) : 0;
            const auto start = [this, from, to]() { m_session->StartBlast(from, to); };
            if (const int status = StartWithModule(start))
                return status;
            // The second start below needs the first one's outcome, so a blast that does not wait
            // is started just once.
            if (noWait)
                return 0;
            // A blast asked for just as the plug-in replaces its session (its module closed) ends
            // with that session before anything of it came back: it starts once more on the next.
            if (!EndedUnanswered())
                return FinishTransfer();
            // Once more and no further: a second failure is reported by FinishTransfer like any
            // other.
            if (const int status = StartWithModule(start))
                return status;
            return FinishTransfer();
        }

        // Waits for the transfer's end; whether the plug-in ended its session before any of it came.
        bool EndedUnanswered()
        {
            // A timeout is not an end: Blast then goes on to FinishTransfer, which waits again and
            // reports it.
            if (Wait([](const PeerStatus& s) { return !s.m_transfer.m_running; }, "transfer") != 0)
                return false;
            // The reasons are compared as text with what PeerSession writes in Disconnected and
            // CanSend. Wording changed there must be changed here too, or the second start no
            // longer happens.
            const TransferResult r = m_status.Read([](const PeerStatus& s) { return s.m_transfer; });
            // Ended by the plug-in, or gone between the look at the session and the start.
            const bool replaced = r.m_error == "session ended: dcDiscRemote" || r.m_error == "no session to send on";
            // Once a byte was confirmed or received, the break is a result in its own right, and
            // starting again would hide it.
            return !r.m_ok && replaced && r.m_toModule == 0 && r.m_fromModule == 0;
        }

        int FinishTransfer()
        {
            // After a timeout the result is still printed: "failed" with the bytes counted so far,
            // as m_ok is set only at a good end.
            const int status = Wait([](const PeerStatus& s) { return !s.m_transfer.m_running; }, "transfer");
            const TransferResult r = m_status.Read([](const PeerStatus& s) { return s.m_transfer; });
            m_out << "peer." << r.m_kind << "=" << (r.m_ok ? "ok" : "failed") << "\n";
            if (!r.m_ok)
                m_out << "peer." << r.m_kind << ".error=" << r.m_error << "\n";
            m_out << "peer." << r.m_kind << ".to_module=" << r.m_toModule << "\n"
                  << "peer." << r.m_kind << ".from_module=" << r.m_fromModule << "\n";
            // m_end is set when the transfer ends, so there is no duration to print after a
            // timeout.
            if (status == 0)
                m_out << "peer." << r.m_kind << ".ms="
                      << std::chrono::duration_cast<std::chrono::milliseconds>(r.m_end - r.m_start).count() << "\n";
            return status != 0 ? status : (r.m_ok ? 0 : 3);
        }

        int KillModule()
        {
            const long pid = m_status.Read([](const PeerStatus& s) { return s.m_modules.empty() ? 0L : s.m_modules.back().m_pid; });
            // 0 stands for no module. It must not reach kill, where 0 means the caller's whole
            // process group and -1 every process it may signal.
            if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0)
            {
                m_out << "peer.kill=failed\n";
                return 3;
            }
            m_out << "peer.killed=" << pid << "\n";
            return 0;
        }

        int ModuleFds(std::uint64_t n)
        {
            // Does not wait for the module, unlike WaitModule: one that has not said hello yet
            // gives pid 0, and status 3 with nothing printed.
            const long pid = m_status.Read([n](const PeerStatus& s) { return s.m_modules.size() >= n ? s.m_modules[n - 1].m_pid : 0L; });
            if (pid <= 0)
                return 3;
            // Descriptors are compared by target, not by number, since the same target may have
            // another number in each process. A module with 5=a and 6=b, while this process holds
            // b as 9, gives "5=a;6=b" and a count of 1.
            std::set<std::string> own;
            for (const auto& fd : HostEmu::OpenDescriptors(::getpid()))
                own.insert(fd.second);
            std::string list;
            int ofHost = 0;
            for (const auto& fd : HostEmu::OpenDescriptors(static_cast<pid_t>(pid)))
            {
                if (fd.first <= 2)
                    continue;
                list += (list.empty() ? "" : ";") + std::to_string(fd.first) + "=" + fd.second;
                ofHost += own.count(fd.second) != 0 ? 1 : 0;
            }
            m_out << "peer.module." << n << ".fds=" << list << "\n"
                  << "peer.module." << n << ".fds_of_host=" << ofHost << "\n";
            return 0;
        }

        int ModuleParent(std::uint64_t n)
        {
            const long pid = m_status.Read([n](const PeerStatus& s) { return s.m_modules.size() >= n ? s.m_modules[n - 1].m_pid : 0L; });
            if (pid <= 0)
                return 3;
            m_out << "peer.module." << n << ".parent=" << HostEmu::StateOf(static_cast<pid_t>(pid)).parent << "\n";
            return 0;
        }

        int Report()
        {
            std::string stats;
            std::uint64_t afterEnd = 0;
            // The session keeps these values without a lock, so they are read on its own thread,
            // both in one step.
            OnPeer([this, &stats, &afterEnd]() {
                stats = m_session->Stats();
                afterEnd = m_session->DataAfterEnd();
            });
            const Counts copy = Copy();
            m_out << "peer.sessions=" << copy.m_sessions << "\n"
                  << "peer.modules=" << copy.m_modules << "\n"
                  << "peer.stats=" << stats << "\n"
                  << "peer.data_after_end=" << afterEnd << "\n";
            return 0;
        }

        int Summary()
        {
            // The result of the wait is not looked at: a transfer still running at the limit has
            // m_ok false and is summed up as failed.
            Wait([](const PeerStatus& s) { return !s.m_transfer.m_running; }, "transfer");
            std::string stats;
            OnPeer([this, &stats]() { stats = m_session->Stats(); });
            const TransferResult r = m_status.Read([](const PeerStatus& s) { return s.m_transfer; });
            const Counts copy = Copy();
            // Keeps the division below from dividing by zero. When no transfer ran, both times are
            // equal, and the summary shows 0.0 ms and 0.0 MiB/s.
            const double seconds = r.Seconds() > 0 ? r.Seconds() : 1e-9;
            // A stream of its own, so that the fixed one-digit format does not stay set on m_out.
            std::ostringstream out;
            out << std::fixed << std::setprecision(1);
            const std::string error = r.m_kind.empty() ? std::string("no transfer ran") : r.m_error;
            // The throughput adds both directions: 8000000 bytes each way in 2.5 s is 15.26 MiB /
            // 2.5 s, printed as 6.1. The first module is no restart, so three modules make two
            // restarts, and none makes 0, not -1.
            out << "summary: " << (r.m_ok ? "every byte arrived in order" : "FAILED: " + error) << "\n"
                << "  remote -> module: " << Direction(r.m_toModule, r.m_toTotal) << "\n"
                << "  module -> remote: " << Direction(r.m_fromModule, r.m_fromTotal) << "\n"
                << "  time: " << Duration(seconds) << ", throughput "
                << (r.m_toModule + r.m_fromModule) / 1048576.0 / seconds << " MiB/s both ways together\n"
                << "  session (remote side): " << stats << "\n"
                << "  host: " << m_host.Counter("write_calls") << " writes of the plug-in (largest "
                << m_host.Counter("write_max_size") << " bytes, at most " << m_host.Counter("outstanding_max")
                << " outstanding), " << m_host.Counter("chunks") << " chunks delivered to it\n"
                << "  sessions: " << copy.m_sessions << ", media modules started: " << copy.m_modules
                << ", restarts: " << (copy.m_modules > 0 ? copy.m_modules - 1 : 0) << "\n";
            m_out << out.str();
            return r.m_ok ? 0 : 3;
        }

        Counts Copy()
        {
            return m_status.Read([](const PeerStatus& s) {
                return Counts{s.m_sessions, static_cast<int>(s.m_modules.size())};
            });
        }

        void Print()
        {
            std::vector<std::string> lines;
            // Swapped out under the lock and written after it, so a slow output does not hold up
            // the peer's thread.
            m_status.Change([&lines](PeerStatus& s) { lines.swap(s.m_lines); });
            for (const std::string& line : lines)
                m_out << line << "\n";
            m_out << std::flush;
        }

        HostEmu::Host& m_host;
        std::ostream& m_out;
        const PeerConfig m_config;
        PeerStatus m_status;
        // Set by the runner's start function on the peer's thread; OnPeer needs it.
        iCore::MsgThread* m_thread = nullptr;
        std::unique_ptr<PeerSession> m_session;  // made and destroyed on the peer's thread
        // Declared last on purpose: its start function uses the members above, which must exist by
        // then, and it is the first to be destroyed, while they are still there.
        iCore::ThreadRunnerFunc m_runner;
    };

    // The try covers the making of Impl, whose runner starts the thread. A thread that cannot be
    // started leaves here as HostEmu::NoThread; other exceptions pass unchanged.
    Peer::Peer(HostEmu::Host& host, std::ostream& out, const PeerConfig& config)
    try : m_impl(std::make_unique<Impl>(host, out, config))
    {
    }
    catch (const Platform::ThreadStartError& e)
    {
        throw HostEmu::NoThread("the remote peer's: " + Utils::WstringToUtf8(e.getTextMessage()));
    }

    // Defined here, where Impl is complete, as the deletion through the unique_ptr requires.
    Peer::~Peer() = default;

    int Peer::Command(const std::vector<std::string>& fields)
    {
        return m_impl->Command(fields);
    }

    // Moves the time without waking the timer thread; LookAtClock does that as a second step.
    void Peer::MoveClock(std::uint32_t ms)
    {
        m_impl->MoveClock(ms);
    }

    void Peer::LookAtClock()
    {
        LookAtTimers();
    }

    // Static and without an Impl, so a command can be checked before any peer or session exists.
    void Peer::Check(const std::vector<std::string>& fields)
    {
        (void)Impl::Check(fields);
    }

    std::vector<HostEmu::HelpRow> Peer::Help()
    {
        // Made from the table that also runs the commands, so a new row shows up in the help by
        // itself.
        return HostEmu::HelpRows(Impl::Rows());
    }
}
