#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "ChildProcessHelpers.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/MacImpl/KQueue.h"
#include "Platform/MacImpl/ProcessList.h"
#include "Platform/MacImpl/ProcessTable.h"
#include "StandInTestHelpers.h"
#include "Utils/DebugLogFile.h"
#include "Utils/StringUtils.h"
#include "Utils/UtilsTestHelpers.h"

namespace fs = boost::filesystem;
using MacSpec::MacProcessInfo;
using MacSpec::ProcessMac;
using MacStandIn::ProcEntry;

namespace
{
    ProcEntry Entry(pid_t pid, uid_t uid, const std::string& comm, const std::string& path = "")
    {
        ProcEntry e;
        e.pid = pid;
        e.uid = uid;
        e.comm = comm;
        e.path = path;
        return e;
    }

    // The process table for the scope.
    struct TableScope
    {
        explicit TableScope(const MacStandIn::ProcessSource& source) { MacStandIn::SetProcessSource(source); }
        explicit TableScope(const std::vector<ProcEntry>& table)
            : TableScope([table](std::vector<ProcEntry>& out) {
                  out = table;
                  return 0;
              })
        {
        }
        ~TableScope() { MacStandIn::SetProcessSource({}); }
    };

    bool Listed(const std::vector<MacProcessInfo>& list, pid_t pid, std::wstring* name = nullptr)
    {
        for (const MacProcessInfo& p : list)
        {
            if (p.pid != pid)
                continue;
            if (name != nullptr)
                *name = p.name;
            return true;
        }
        return false;
    }

    // A copy of sleep under a name longer than the kernel's short name.
    struct LongNamedSleep
    {
        LongNamedSleep()
        {
            m_path = m_dir / "Bv_Watch_Long_Process_Name";
            fs::copy_file("/bin/sleep", m_path);
            fs::permissions(m_path, fs::owner_all);
        }
        UtilsTest::TempDir m_dir;
        std::string m_path;
    };
}

// ---- process lists -----------------------------------------------------------------------------

TEST(ProcessListTest, TheSystemTableHoldsThisProcessForItsUserAndForAll)
{
    std::vector<MacProcessInfo> mine, all;
    ASSERT_EQ(MacSpec::GetProcessList(mine, false), 0);
    ASSERT_EQ(MacSpec::GetProcessList(all, true), 0);
    std::wstring name;
    ASSERT_TRUE(Listed(mine, getpid(), &name));
    EXPECT_TRUE(Listed(all, getpid()));
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 16u);
}

TEST(ProcessListTest, UserListKeepsTheCallersProcessesAndNamesAreCut)
{
    TableScope table({Entry(10, getuid(), "mine"), Entry(11, getuid() + 1, "theirs"),
                      Entry(12, getuid(), "abcdefghijklmnopqrstuvwxyz")});
    std::vector<MacProcessInfo> list = {MacProcessInfo()};  // cleared first
    ASSERT_EQ(MacSpec::GetProcessList(list, false), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, L"mine");
    EXPECT_EQ(list[1].name, L"abcdefghijklmnop");
    EXPECT_EQ(list[1].pid, 12);
    ASSERT_EQ(MacSpec::GetProcessList(list, true), 0);
    EXPECT_EQ(list.size(), 3u);
}

TEST(ProcessListTest, ATableThatGrowsBetweenSizeAndReadIsAskedAgain)
{
    int calls = 0;
    TableScope table([&calls](std::vector<ProcEntry>& out) {
        ++calls;
        for (int i = 0; i < calls; ++i)  // one more process each time, until the fourth call
            out.push_back(Entry(100 + i, 0, "p"));
        if (calls >= 4)
            out.resize(3);
        return 0;
    });
    std::vector<MacProcessInfo> list;
    ASSERT_EQ(MacSpec::GetProcessList(list, true), 0);
    EXPECT_EQ(calls, 4);  // size 1, read 2 (too small), size 3, read 3
    EXPECT_EQ(list.size(), 3u);
}

TEST(ProcessListTest, AnErrorOfTheTableIsReturnedAndFindsNothing)
{
    TableScope table([](std::vector<ProcEntry>&) { return EPERM; });
    std::vector<MacProcessInfo> list = {MacProcessInfo()};
    EXPECT_EQ(MacSpec::GetProcessList(list, true), EPERM);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Platform::FindProcess({L"anything"}), nullptr);
}

TEST(ProcessListTest, FindCutsTheShortNameAndDecidesOnTheExecutablesFileName)
{
    TableScope table({Entry(21, 0, "Brival", "/apps/Brival"), Entry(22, 0, "Brivalto Helper ", "/x/Other"),
                      Entry(23, 0, "Brivalto Helper ", "/apps/Brivalto Helper Process")});
    // Prefix of the short name in the wanted name, then the full file name: only pid 23 matches.
    std::vector<std::wstring> asked = {L"brivalto helper process"};
    std::unique_ptr<Platform::IProcess> found = Platform::FindProcess(asked);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<ProcessMac*>(found.get())->Pid(), 23);
    EXPECT_EQ(Platform::FindProcess({}), nullptr);
    EXPECT_EQ(Platform::FindProcess({L"Brivalto Helper"}), nullptr);
}

// ---- watching real processes --------------------------------------------------------------------

TEST(ProcessWatchTest, AFoundProcessIsWatchedUntilItEnds)
{
    LongNamedSleep program;
    const pid_t child = PlatformTest::SpawnSleeper(program.m_path);
    ASSERT_NE(child, 0);
    // The kernel's short name is cut; the wanted name is longer than 16 characters.
    // posix_spawn returns once the child has run its exec: its names are in place.
    std::unique_ptr<Platform::IProcess> process =
        Platform::FindProcess({L"not-running", L"BV_WATCH_LONG_PROCESS_NAME"});
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(static_cast<ProcessMac*>(process.get())->Pid(), child);
    EXPECT_FALSE(process->IsDead());
    EXPECT_EQ(PlatformTest::KillAndReap(child), -SIGKILL);
    EXPECT_TRUE(process->IsDead());
    EXPECT_TRUE(process->IsDead());
}

TEST(ProcessWatchTest, ACallCollectsOneExitEventWhicheverProcessItBelongsTo)
{
    const pid_t first = PlatformTest::SpawnSleeper();
    const pid_t second = PlatformTest::SpawnSleeper();
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    ProcessMac a(first), b(second);
    PlatformTest::KillAndReap(second);
    EXPECT_FALSE(a.IsDead());  // collects the second's exit
    EXPECT_TRUE(b.IsDead());
    PlatformTest::KillAndReap(first);
    EXPECT_TRUE(a.IsDead());  // one exit event per process: the second's is not seen again
}

TEST(ProcessWatchTest, AProcessThatEndedBeforeItWasWatchedIsDead)
{
    const pid_t reaped = PlatformTest::SpawnSleeper();
    const pid_t zombie = PlatformTest::SpawnSleeper();
    ASSERT_NE(reaped, 0);
    ASSERT_NE(zombie, 0);
    PlatformTest::KillAndReap(reaped);
    kill(zombie, SIGKILL);
    PlatformTest::WaitEnded(zombie);

    ProcessMac gone(reaped);
    EXPECT_TRUE(gone.IsDead());
    ProcessMac ended(zombie);
    EXPECT_TRUE(ended.IsDead());
    PlatformTest::Reap(zombie);
}

TEST(ProcessWatchTest, DestroyingAfterTheExitWasCollectedIsHarmless)
{
    const pid_t child = PlatformTest::SpawnSleeper();
    ASSERT_NE(child, 0);
    {
        ProcessMac p(child);
        PlatformTest::KillAndReap(child);
        EXPECT_TRUE(p.IsDead());
    }
    const pid_t next = PlatformTest::SpawnSleeper();
    ProcessMac q(next);
    EXPECT_FALSE(q.IsDead());
    PlatformTest::KillAndReap(next);
    EXPECT_TRUE(q.IsDead());
}

// Every watcher of one process hears of its end; destroying some, before or after it ended,
// leaves the others watching.
TEST(ProcessWatchTest, EveryWatcherOfAProcessIsToldItDied)
{
    const struct
    {
        std::size_t watchers;
        std::set<std::size_t> destroyedBefore;  // before the process ends
        std::set<std::size_t> destroyedAfter;   // after it ended, before anyone asked
    } cases[] = {
        {2, {}, {}}, {2, {0}, {}}, {2, {1}, {}}, {2, {}, {0}}, {3, {}, {}},
        {3, {1}, {}}, {3, {0, 2}, {}}, {3, {0}, {2}}, {3, {}, {0, 1}},
    };
    for (const auto& c : cases)
    {
        const std::string name = std::to_string(c.watchers) + " watchers, case " + std::to_string(&c - cases);
        const pid_t child = PlatformTest::SpawnSleeper();
        const pid_t other = PlatformTest::SpawnSleeper();  // watched beside, lives on
        ASSERT_NE(child, 0);
        ASSERT_NE(other, 0);
        ProcessMac bystander(other);
        std::vector<std::unique_ptr<ProcessMac>> watchers;
        for (std::size_t i = 0; i < c.watchers; ++i)
            watchers.push_back(std::make_unique<ProcessMac>(child));
        for (std::size_t i : c.destroyedBefore)
            watchers[i].reset();
        for (const auto& w : watchers)
            EXPECT_TRUE(!w || !w->IsDead()) << name;

        PlatformTest::KillAndReap(child);
        for (std::size_t i : c.destroyedAfter)
            watchers[i].reset();
        for (std::size_t i = 0; i < watchers.size(); ++i)
            EXPECT_TRUE(!watchers[i] || watchers[i]->IsDead()) << name << ", watcher " << i;
        EXPECT_FALSE(bystander.IsDead()) << name;
        PlatformTest::KillAndReap(other);
        EXPECT_TRUE(bystander.IsDead()) << name;
    }
}

TEST(ProcessWatchTest, AProcessWatchedAgainAfterAllItsWatchersWentIsToldItDied)
{
    const pid_t child = PlatformTest::SpawnSleeper();
    ASSERT_NE(child, 0);
    {
        ProcessMac first(child), second(child);
        EXPECT_FALSE(first.IsDead());
    }
    ProcessMac again(child);
    EXPECT_TRUE(again.Watched());
    EXPECT_FALSE(again.IsDead());
    PlatformTest::KillAndReap(child);
    EXPECT_TRUE(again.IsDead());
}

// A process that ended, with its watchers not yet told, gives its id to a new process: a watcher
// of that id made now watches the new process and is not reported dead with the old one; the
// older watchers still hear of their process's end. (The stand-in queue hands the id over.)
TEST(ProcessWatchTest, AWatcherOfAnIdGivenToANewProcessWatchesTheNewOne)
{
    const struct
    {
        const char* name;
        bool olderAskedFirst;  // the older watcher asks before the new watcher is made
        bool olderGone;        // the older watcher is destroyed before the new one is made
    } cases[] = {
        {"exit waiting in the queue", false, false},
        {"exit already collected", true, false},
        {"older watcher destroyed", false, true},
    };
    for (const auto& c : cases)
    {
        const pid_t ended = PlatformTest::SpawnSleeper();
        const pid_t successor = PlatformTest::SpawnSleeper();
        ASSERT_NE(ended, 0);
        ASSERT_NE(successor, 0);
        auto older = std::make_unique<ProcessMac>(ended);
        EXPECT_FALSE(older->IsDead()) << c.name;
        PlatformTest::KillAndReap(ended);
        if (c.olderAskedFirst)
        {
            EXPECT_TRUE(older->IsDead()) << c.name;
        }
        if (c.olderGone)
            older.reset();

        MacStandIn::SetPidReuse(static_cast<std::uintptr_t>(ended), successor);
        ProcessMac newer(ended);
        MacStandIn::SetPidReuse(static_cast<std::uintptr_t>(ended), 0);
        EXPECT_TRUE(newer.Watched()) << c.name;
        EXPECT_FALSE(newer.IsDead()) << c.name;
        EXPECT_FALSE(newer.IsDead()) << c.name;
        EXPECT_TRUE(!older || older->IsDead()) << c.name;

        PlatformTest::KillAndReap(successor);
        EXPECT_TRUE(newer.IsDead()) << c.name;
    }
}

// A watch the queue refuses (here: out of descriptors) is logged, and the end of the process is
// still reported: by the watch made again later, or by asking for the process id.
TEST(ProcessWatchTest, ARefusedWatchIsLoggedAndTheEndIsStillReported)
{
    auto child = []() {
        std::wstring lines;
        Utils::DebugLogFile::SetRedirect([&lines](const std::wstring& t) { lines += t + L"|"; });
        bool ok = true;
        const pid_t refused = PlatformTest::SpawnSleeper();
        const pid_t later = PlatformTest::SpawnSleeper();
        MacStandIn::SetKEventAddFailure(EMFILE);
        ProcessMac a(refused), b(later);
        ok = ok && !a.Watched() && !b.Watched() && !a.IsDead() && !b.IsDead();
        const std::wstring expected = L"Process watch refused, pid " + std::to_wstring(refused) +
                                      L": #24, Too many open files|Process watch refused, pid " +
                                      std::to_wstring(later) + L": #24, Too many open files|";
        ok = ok && lines == expected;  // once each, however often it is tried again
        PlatformTest::KillAndReap(refused);
        ok = ok && a.IsDead() && !b.IsDead();  // still refused: the id is gone

        MacStandIn::SetKEventAddFailure(0);
        ProcessMac c(later);                                 // registers the process
        ok = ok && c.Watched() && !b.IsDead() && b.Watched();  // b joins that registration
        PlatformTest::KillAndReap(later);
        ok = ok && b.IsDead() && c.IsDead();
        std::exit(ok && lines == expected ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(ProcessWatchTest, AFailedQueueCreationIsReportedAndTriedAgain)
{
    MacStandIn::SetKQueueFailure(EMFILE);
    std::wstring message;
    try
    {
        ProcessMac::ProcessTerminateQueue queue;
    }
    catch (const ESS::Exception& e)
    {
        message = e.getTextMessage();
    }
    MacStandIn::SetKQueueFailure(0);
    EXPECT_EQ(message, L"kqueue creation failed : #24, Too many open files");
    ProcessMac::ProcessTerminateQueue queue;  // works again
}

TEST(ProcessWatchDeathTest, PidZeroIsFatal)
{
    EXPECT_DEATH(ProcessMac(0), UtilsTest::AssertText("p"));
}

// ---- the older softphone ------------------------------------------------------------------------

TEST(LegacySoftphoneTest, StatusSaysForWhomItRuns)
{
    const uid_t me = getuid();
    const uid_t other = me + 1;
    const struct
    {
        std::vector<ProcEntry> table;
        int status;
    } cases[] = {
        {{Entry(5, me, "BRIVALTO")}, 1},
        {{Entry(5, other, "brivalto"), Entry(6, me, "Brivalto")}, 1},
        {{Entry(5, other, "Brivalto")}, 2},
        {{Entry(5, me, "Brivalto2"), Entry(6, other, "Briv")}, 0},
        {{}, 0},
    };
    for (const auto& c : cases)
    {
        TableScope table(c.table);
        EXPECT_EQ(Platform::CreateLegacyZodeZuzadLocker()->Status(), c.status);
    }
    TableScope failing([](std::vector<ProcEntry>&) { return EIO; });
    EXPECT_EQ(Platform::CreateLegacyZodeZuzadLocker()->Status(), 0);
}

TEST(LegacySoftphoneTest, InstanceIdIsDecimalTextOrEmpty)
{
    {
        PlatformTest::HomeScope home(PlatformTest::DataPath("prefs"));
        EXPECT_EQ(Platform::GetLegacyZodeZuzadInstanceId(), "42");
    }
    PlatformTest::HomeScope home(PlatformTest::DataPath("osversion"));
    EXPECT_EQ(Platform::GetLegacyZodeZuzadInstanceId(), "");
}
