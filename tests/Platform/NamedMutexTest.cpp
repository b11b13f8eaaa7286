// Named mutexes: names, creation and opening errors, exclusion between objects and processes.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <memory>
#include <semaphore.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport/WaitHelpers.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/NamedMutexEx.h"

using Platform::NamedMutexEx;

namespace
{
    // Mutex names are visible to the whole system, so the process id keeps parallel test runs
    // apart and the counter keeps names within one run apart, even for equal tags.
    std::string UniqueName(const std::string& tag)
    {
        static int counter = 0;
        return "bv-nm-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    }

    // Builds a mutex just to see whether that raises. The message is narrowed character by
    // character, which holds for ASCII texts alone. If nothing is raised, the object is gone again
    // before the function returns, and in create mode its name with it.
    std::string RaisedText(const std::string& name, Platform::NamedMutexMode mode)
    {
        try
        {
            NamedMutexEx m(name, mode);
        }
        catch (const ESS::Exception& e)
        {
            const std::wstring msg = e.getTextMessage();
            return std::string(msg.begin(), msg.end());
        }
        return "(nothing raised)";
    }

    // The scheduler state letter of a thread of this process.
    char ThreadState(pid_t tid)
    {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The line has the form "tid (name) S ...", and the name may itself hold spaces or
        // parentheses. Searching from the end finds the real closing one; the state letter stands
        // two characters after it.
        const std::size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
    }

    // Counted in the handler because pthread_kill() returning does not mean that the signal has
    // been handled yet.
    std::atomic<int> g_signals{0};
    void OnSignal(int) { ++g_signals; }
}

TEST(NamedMutexTest, NamesGetOneLeadingSlash)
{
    EXPECT_EQ("/abc", NamedMutexEx::SystemName("abc"));
    EXPECT_EQ("/abc", NamedMutexEx::SystemName("/abc"));
    // The slash is put in front before the check, so the message shows '/a/b'. Just the start of
    // the text is compared.
    const std::string text = RaisedText("a/b", Platform::NamedMutexModeCreate);
    EXPECT_EQ(0u, text.find("Error in NamedMutexEx '/a/b' Name mustn't contain '/' character after leading one: "))
        << text;
}

TEST(NamedMutexTest, CreatingATakenNameAndOpeningAMissingOneRaise)
{
    const std::string name = UniqueName("dup");
    NamedMutexEx first(name, Platform::NamedMutexModeCreate);
    EXPECT_EQ("Error in NamedMutexEx '/" + name + "' already created: File exists",
              RaisedText(name, Platform::NamedMutexModeCreate));
    // The failed second creation must leave the first object and its semaphore usable.
    EXPECT_TRUE(first.lock());
    EXPECT_TRUE(first.unlock());

    const std::string missing = UniqueName("missing");
    EXPECT_EQ("Error in NamedMutexEx '/" + missing + "' can't open: No such file or directory",
              RaisedText(missing, Platform::NamedMutexModeOpen));
}

TEST(NamedMutexTest, CreatorRemovesTheNameOpenersDoNot)
{
    const std::string name = UniqueName("life");
    {
        NamedMutexEx creator(name, Platform::NamedMutexModeCreate);
        {
            NamedMutexEx opener(name, Platform::NamedMutexModeOpen);
        }
        NamedMutexEx again(name, Platform::NamedMutexModeOpen);  // still there
    }
    // The objects in the block go in reverse order, so the creator leaves last and takes the name
    // with it.
    EXPECT_NE(std::string::npos, RaisedText(name, Platform::NamedMutexModeOpen).find("can't open"));
}

TEST(NamedMutexTest, OpenerHoldsTheCreatorOff)
{
    const std::string name = UniqueName("excl");
    NamedMutexEx creator(name, Platform::NamedMutexModeCreate);
    std::atomic<bool> creatorHolds{false};
    // The gates fix the order: the opener holds the mutex before the creator tries for it, and
    // lets go after both timed attempts have failed.
    TestSupport::Gate openerLocked, release;
    std::thread opener([&]()
        {
            // Built inside the thread because an object is by default bound to the thread that
            // creates it, and locking it from another is fatal.
            NamedMutexEx m(name, Platform::NamedMutexModeOpen);
            ASSERT_TRUE(m.lock());
            openerLocked.Open();
            release.Wait();
            // Checked while the mutex is still held: had the creator's lock() returned early, the
            // flag could already be set.
            EXPECT_FALSE(creatorHolds);
            ASSERT_TRUE(m.unlock());
        });
    ASSERT_TRUE(openerLocked.Wait());
    EXPECT_FALSE(creator.tryLockFor(0));
    EXPECT_FALSE(creator.tryLockFor(20));
    EXPECT_FALSE(creator.IsLockedByMe());  // a timed-out wait holds nothing
    release.Open();
    ASSERT_TRUE(creator.lock());
    creatorHolds = true;
    opener.join();
    EXPECT_TRUE(creator.unlock());
}

TEST(NamedMutexTest, ObjectBoundAtFirstLockMovesToThatThreadAndCanBeHandedOver)
{
    const std::string name = UniqueName("bind");
    NamedMutexEx creator(name, Platform::NamedMutexModeCreate);
    // Bound to no thread yet; the first lock() ties it to the short-lived thread below. Without
    // HandOver() the unlock here would come from the wrong thread.
    NamedMutexEx late(name, Platform::NamedMutexModeOpen, Platform::NamedMutexBinding::AtFirstLock);
    std::thread([&late]() { ASSERT_TRUE(late.lock()); }).join();
    late.HandOver();  // the locking thread has ended
    EXPECT_TRUE(late.unlock());
}

TEST(NamedMutexTest, ForkedProcessKeepsExclusionThroughAnInterruptingSignal)
{
    const std::string name = UniqueName("fork");
    // Locked by a waiting thread, released here afterwards.
    NamedMutexEx creator(name, Platform::NamedMutexModeCreate, Platform::NamedMutexBinding::AtFirstLock);
    // One pipe for each direction, index 0 for reading and 1 for writing. The child reports 'L'
    // when it holds the mutex, waits for a byte, then reports 'R' and unlocks.
    int toChild[2], toParent[2];
    ASSERT_EQ(0, pipe(toChild));
    ASSERT_EQ(0, pipe(toParent));

    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a failed test
        char c = 0;
        {
            NamedMutexEx m(name, Platform::NamedMutexModeOpen);
            // Each exit code names the step that failed: 2 the lock, 3 the first exchange, 4 the
            // last report or the unlock. The parent prints the wait status.
            if (!m.lock())
                _exit(2);
            c = 'L';
            if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1)
                _exit(3);
            c = 'R';  // told before the release: the parent must find it once it holds the mutex
            if (write(toParent[1], &c, 1) != 1 || !m.unlock())
                _exit(4);
        }
        // _exit() skips destructors of objects outside the block, so the copy of creator inherited
        // through fork() does not remove the name under the parent, and the child does not run on
        // into the test framework.
        _exit(0);
    }

    close(toChild[0]);
    close(toParent[1]);  // a child that fails ends the reads below
    char c = 0;
    ASSERT_EQ(1, read(toParent[0], &c, 1));
    ASSERT_EQ('L', c);

    struct sigaction action = {}, saved = {};
    action.sa_handler = &OnSignal;  // no SA_RESTART: the wait is interrupted
    sigaction(SIGUSR1, &action, &saved);

    // The path under /proc needs the kernel's thread id, which std::thread does not give out, so
    // the waiter publishes it itself.
    std::atomic<pid_t> tid{0};
    std::atomic<bool> returned{false};
    bool locked = false;
    std::thread waiter([&]()
        {
            tid = static_cast<pid_t>(syscall(SYS_gettid));
            locked = creator.lock();
            returned = true;
        });
    // The signal has to hit a thread that already sleeps in lock(); sent sooner, it would
    // interrupt nothing.
    ASSERT_TRUE(TestSupport::WaitFor([&]() { return tid.load() != 0 && ThreadState(tid) == 'S'; }));
    // More than one round, so that a wait resumed just once after an interruption would still be
    // caught. Round 2, for example, goes on when the counter has reached 2 and the thread sleeps
    // again.
    for (int round = 1; round <= 3; ++round)
    {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        ASSERT_TRUE(TestSupport::WaitFor([&]() { return g_signals.load() >= round; }));
        // Back to sleep in the wait (or, wrongly, out of it).
        ASSERT_TRUE(TestSupport::WaitFor([&]() { return returned || ThreadState(tid) == 'S'; }));
        ASSERT_FALSE(returned) << "the wait ended while the child held the mutex";
    }

    c = 'U';
    ASSERT_EQ(1, write(toChild[1], &c, 1));
    // locked is a plain bool; the join is what makes reading it here well defined.
    waiter.join();
    EXPECT_TRUE(locked);
    ASSERT_EQ(1, read(toParent[0], &c, 1));
    EXPECT_EQ('R', c);
    // The waiter thread took the lock and has ended, so its object must be handed to this thread
    // before the unlock.
    creator.HandOver();
    EXPECT_TRUE(creator.unlock());

    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    sigaction(SIGUSR1, &saved, nullptr);
    close(toChild[1]);
    close(toParent[0]);
}

TEST(NamedMutexDeathTest, MisuseIsFatal)
{
    // Each dying process removes its name at once (the handle keeps working), so nothing is left.
    auto created = [](const std::string& tag)
        {
            const std::string name = UniqueName(tag);
            auto m = std::make_unique<NamedMutexEx>(name, Platform::NamedMutexModeCreate);
            // The semaphore call needs the slash that the class adds by itself.
            sem_unlink(("/" + name).c_str());
            return m;
        };
    // A second lock by the holder would wait for itself forever, so it has to die instead. The
    // patterns look for the failed condition between the >>> and <<< lines.
    EXPECT_DEATH(
        {
            auto m = created("twice");
            m->lock();
            m->lock();
        },
        ">>>\n!m_isLockedByMe\n<<<");
    // An unlock without a lock would raise the semaphore's count and let two holders in at once.
    EXPECT_DEATH(created("unheld")->unlock(), ">>>\nm_isLockedByMe\n<<<");
    EXPECT_DEATH(
        {
            auto m = created("held");
            m->lock();
            m.reset();
        },
        ">>>\n!m_isLockedByMe\n<<<");
    // The object is bound to the thread that created it, so a lock from another one fails the
    // thread check. The parentheses are escaped because the pattern is a regular expression.
    EXPECT_DEATH(
        {
            auto m = created("thread");
            std::thread([&m]() { m->lock(); }).join();
        },
        ">>>\nCurrent\\(\\)\n<<<");
    EXPECT_DEATH(NamedMutexEx("", Platform::NamedMutexModeCreate), ">>>\n!name.empty\\(\\)\n<<<");
}
