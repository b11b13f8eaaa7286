#include <cerrno>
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
