// The asynchronous waitable and the cross-thread reference it calls back through.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "JobThread.h"
#include "TestSupport/WaitHelpers.h"
#include "UtilsTestHelpers.h"
#include "Platform/NamedMutexEx.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformThread.h"
#include "Platform/PosixImpl/PollingWaitables.h"
#include "Utils/AsyncPlatformWaitable.h"
#include "Utils/FuncRAII.h"

using TestSupport::WaitFor;
using Utils::CtRefImpl::CrossThreadRef;
using Utils::CtRefImpl::FuncHost;

namespace
{
    using FnRef = CrossThreadRef<boost::function<void ()>>;

    // A waitable the test fires. Each Wait blocks until fired, broken or (bounded waits) its limit.
    class TestWaitable : public Platform::IBreakingWaitable
    {
    public:
        explicit TestWaitable(bool breakable) : m_breakable(breakable) {}

        bool Wait(const Platform::Interval& limit) override
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_waits;
            m_threadName = Platform::Thread::GetCurrentThreadName();
            m_cond.notify_all();
            auto done = [this]() { return m_fired || m_broken; };
            if (limit == Platform::c_infinite)
                m_cond.wait(lock, done);
            else
                m_cond.wait_for(lock, std::chrono::milliseconds(limit), done);
            return m_fired;
        }

        void Break() override { Set(m_broken); }
        bool BreakIsSupported() const override { return m_breakable; }

        void Fire() { Set(m_fired); }

        int Waits()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_waits;
        }

        std::string ThreadName()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_threadName;
        }

    private:
        void Set(bool& flag)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            flag = true;
            m_cond.notify_all();
        }

        const bool m_breakable;
        std::mutex m_mutex;
        std::condition_variable m_cond;
        bool m_fired = false;
        bool m_broken = false;
        int m_waits = 0;
        std::string m_threadName;
    };

    // A callback living on a job thread; counts its calls and where they ran.
    struct Callback
    {
        TestUtils::JobThread thread{"Host"};
        boost::shared_ptr<int> lifetime = boost::make_shared<int>(0);
        std::atomic<int> calls{0};
        std::atomic<bool> onHostThread{false};

        FnRef Ref()
        {
            auto host = boost::make_shared<FuncHost>(
                [this](const boost::function<void ()>& job) { thread.Post(job); return true; },
                boost::weak_ptr<const void>(lifetime));
            return FnRef([this]()
                {
                    onHostThread = Platform::Thread::GetCurrentThreadName().find("Host/") == 0;
                    ++calls;
                }, host);
        }
    };

    // What the stop tests watch: an event that never happens. Each kind of wait has a way to end
    // by itself once released, so that a watcher that does not stop still lets its test finish.
    struct NeverHappens
    {
        // Time stands still: a polling kind's wait never runs out of its limit and only a break
        // ends it. Released, the polling wait breaks itself (from inside its own wait).
        class StillClock : public Platform::PollClock
        {
        public:
            std::int64_t NowMs() override { return 0; }
            void SleepMs(unsigned int) override
            {
                std::this_thread::yield();
                if (m_released.load())
                    m_polling.load()->Break();
            }

            std::atomic<bool> m_released{false};
            std::atomic<Platform::PollingWaitable*> m_polling{nullptr};
        };

        // A kind whose Break() is not for other threads: a bounded wait ends at once without the
        // event (its time counts as passed), one without a limit ends only when released.
        class Unstoppable : public Platform::IBreakingWaitable
        {
        public:
            explicit Unstoppable(TestSupport::Gate& released) : m_released(released) {}

            bool Wait(const Platform::Interval& limit) override
            {
                if (limit != Platform::c_infinite)
                {
                    std::this_thread::yield();
                    return false;
                }
                while (!m_released.Wait())
                {
                }
                return false;
            }

            void Break() override { ADD_FAILURE() << "broken from another thread"; }

        private:
            TestSupport::Gate& m_released;
        };

        // Counts the waits begun on the kind it wraps; answers for it otherwise.
        class Counted : public Platform::IBreakingWaitable
        {
        public:
            Counted(std::unique_ptr<Platform::IBreakingWaitable> inner, std::atomic<int>& waits)
                : m_inner(std::move(inner)), m_waits(waits) {}

            bool Wait(const Platform::Interval& limit) override
            {
                ++m_waits;
                return m_inner->Wait(limit);
            }
            void Break() override { m_inner->Break(); }
            bool BreakIsSupported() const override { return m_inner->BreakIsSupported(); }
            bool BreakStopsPolling() const override { return m_inner->BreakStopsPolling(); }

        private:
            std::unique_ptr<Platform::IBreakingWaitable> m_inner;
            std::atomic<int>& m_waits;
        };

        std::unique_ptr<Platform::IBreakingWaitable> Polling(std::unique_ptr<Platform::PollingWaitable> w)
        {
            clock.m_polling = w.get();
            return Count(std::move(w));
        }

        std::unique_ptr<Platform::IBreakingWaitable> Count(std::unique_ptr<Platform::IBreakingWaitable> w)
        {
            return std::make_unique<Counted>(std::move(w), waits);
        }

        void Release()
        {
            clock.m_released = true;
            gate.Open();
            if (mutexHolder)
                mutexHolder->unlock();
        }

        StillClock clock;
        TestSupport::Gate gate;
        std::unique_ptr<Platform::NamedMutexEx> mutexHolder;  // locked by the test's thread
        std::atomic<int> waits{0};
    };

    Utils::AsyncWaitableSetup WatchSetup(const FnRef& callback, bool waitOnDestroy, int pollMs = 20)
    {
        Utils::AsyncWaitableSetup setup;
        setup.m_callback = callback;
        setup.m_waitOnDestroy = waitOnDestroy;
        setup.m_pollIntervalMs = pollMs;
        return setup;
    }
}

TEST(AsyncWaitableTest, FiredWaitPostsOneCallToTheCallbacksThread)
{
    Callback callback;
    auto waitable = std::make_unique<TestWaitable>(false);
    TestWaitable* w = waitable.get();
    auto watcher = Utils::AsyncWaitable(std::move(waitable), WatchSetup(callback.Ref(), false));
    ASSERT_TRUE(WaitFor([w]() { return w->Waits() > 0; }));
    w->Fire();
    ASSERT_TRUE(WaitFor([&callback]() { return callback.calls.load() == 1; }));
    EXPECT_TRUE(callback.onHostThread);
    watcher.reset();
    EXPECT_EQ(1, callback.calls.load());
}

TEST(AsyncWaitableTest, DestroyingStopsAPollingWatcherWithoutACall)
{
    Callback callback;
    auto waitable = std::make_unique<TestWaitable>(false);
    TestWaitable* w = waitable.get();
    auto watcher = Utils::AsyncWaitable(std::move(waitable), WatchSetup(callback.Ref(), false));
    ASSERT_TRUE(WaitFor([w]() { return w->Waits() >= 2; }));  // polling in bounded waits
    EXPECT_EQ(0u, w->ThreadName().find("AsyncWaitable/"));
    watcher.reset();  // ends after at most one more poll
    EXPECT_EQ(0, callback.calls.load());
}

TEST(AsyncWaitableTest, BreakableWaitIsBrokenAtOnce)
{
    Callback callback;
    auto waitable = std::make_unique<TestWaitable>(true);
    TestWaitable* w = waitable.get();
    Utils::AsyncWaitableSetup setup = WatchSetup(callback.Ref(), false, 1000000);
    setup.m_threadName = "Watcher";
    auto watcher = Utils::AsyncWaitable(std::move(waitable), setup);
    ASSERT_TRUE(WaitFor([w]() { return w->Waits() == 1; }));
    EXPECT_EQ(0u, w->ThreadName().find("Watcher/"));
    watcher.reset();  // would poll for 1000 s, were the wait not broken
    EXPECT_EQ(0, callback.calls.load());
}

TEST(AsyncWaitableTest, WaitOnDestroyBlocksUntilTheThingHappensAndCallsNothing)
{
    Callback callback;
    auto waitable = std::make_unique<TestWaitable>(false);
    TestWaitable* w = waitable.get();
    auto watcher = Utils::AsyncWaitable(std::move(waitable), WatchSetup(callback.Ref(), true));
    // The watcher polls before the destruction begins: counting waits from none would wait forever.
    ASSERT_TRUE(WaitFor([w]() { return w->Waits() > 0; }));
    std::atomic<bool> destroyed{false};
    std::atomic<int> wavesAtStart{0};
    std::thread destroyer([&]()
        {
            wavesAtStart = w->Waits();
            watcher.reset();
            destroyed = true;
        });
    // Polling goes on after the destruction began: it is still waiting for the thing.
    ASSERT_TRUE(WaitFor([&]() { return wavesAtStart.load() > 0 && w->Waits() >= wavesAtStart.load() + 2; }));
    EXPECT_FALSE(destroyed);
    w->Fire();
    destroyer.join();
    EXPECT_EQ(0, callback.calls.load());
}

// Destruction ends the wait of every kind that cannot be broken, with a limit and without one,
// although the event never happens; the watchdog only keeps a failing case from hanging.
TEST(AsyncWaitableTest, DestroyingEndsEveryKindOfPollingWaitWhileTheEventNeverHappens)
{
    const std::string mutexName = "bv-async-stop-" + std::to_string(getpid());
    const struct
    {
        const char* name;
        int pollMs;
        std::function<std::unique_ptr<Platform::IBreakingWaitable> (NeverHappens&)> make;
    } cases[] = {
        {"process, no limit", -1,
         [](NeverHappens& n) { return n.Polling(std::make_unique<Platform::WaitProc>(getpid(), n.clock)); }},
        {"process, a limit time never reaches", 1000000,
         [](NeverHappens& n) { return n.Polling(std::make_unique<Platform::WaitProc>(getpid(), n.clock)); }},
        {"parent process, no limit", -1,
         [](NeverHappens& n)
         {
             const std::int64_t parent = Platform::GetParentPID().value_or(1);
             return n.Polling(std::make_unique<Platform::WaitParentProc>(parent, n.clock));
         }},
        {"a kind that cannot be stopped within a wait, no limit", -1,
         [](NeverHappens& n) { return n.Count(std::make_unique<NeverHappens::Unstoppable>(n.gate)); }},
        {"named mutex held elsewhere, no limit", -1,
         [&mutexName](NeverHappens& n)
         {
             n.mutexHolder = std::make_unique<Platform::NamedMutexEx>(mutexName, Platform::NamedMutexModeCreate);
             EXPECT_TRUE(n.mutexHolder->lock());
             return n.Count(std::move(Platform::WaitableNamedMutex(mutexName).m_waitable));
         }},
    };
    for (const auto& c : cases)
    {
        Callback callback;
        NeverHappens never;
        std::unique_ptr<Platform::IBreakingWaitable> waitable = c.make(never);
        ASSERT_TRUE(waitable) << c.name;
        auto watcher = Utils::AsyncWaitable(std::move(waitable), WatchSetup(callback.Ref(), false, c.pollMs));
        ASSERT_TRUE(WaitFor([&never]() { return never.waits.load() > 0; })) << c.name;

        TestSupport::Gate destroyed;
        std::thread destroyer([&]()
            {
                watcher.reset();
                destroyed.Open();
            });
        const bool returned = destroyed.Wait();
        if (!returned)
            never.Release();  // the watcher did not stop: let its wait end so the case can finish
        destroyer.join();
        EXPECT_TRUE(returned) << c.name;
        EXPECT_EQ(0, callback.calls.load()) << c.name;
        if (never.mutexHolder && returned)
        {
            EXPECT_TRUE(never.mutexHolder->unlock()) << c.name;
        }
    }
}

TEST(AsyncWaitableTest, WatcherOfANamedMutexHeldElsewhereCanBeDestroyedWhileWaiting)
{
    const std::string name = "bv-async-" + std::to_string(getpid());
    Platform::NamedMutexEx holder(name, Platform::NamedMutexModeCreate);
    ASSERT_TRUE(holder.lock());

    Callback callback;
    {
        Platform::WaitableResult made = Platform::WaitableNamedMutex(name);
        ASSERT_TRUE(made.m_waitable) << std::string(made.m_error.begin(), made.m_error.end());
        auto watcher = Utils::AsyncWaitable(std::move(made.m_waitable), WatchSetup(callback.Ref(), false));
    }  // destroyed while its thread waits for the mutex: returns
    EXPECT_EQ(0, callback.calls.load());

    // Released: a new watcher takes the mutex, calls back, and gives it up when destroyed.
    {
        Platform::WaitableResult made = Platform::WaitableNamedMutex(name);
        auto watcher = Utils::AsyncWaitable(std::move(made.m_waitable), WatchSetup(callback.Ref(), false));
        ASSERT_TRUE(holder.unlock());
        ASSERT_TRUE(WaitFor([&callback]() { return callback.calls.load() == 1; }));
        EXPECT_FALSE(holder.tryLockFor(0));  // the watcher's waitable holds it
    }
    EXPECT_TRUE(holder.tryLockFor(0));
    EXPECT_TRUE(holder.unlock());
}

TEST(CrossThreadRefTest, CallsReachTheHostOnlyWhileTheObjectMayBeCalled)
{
    Callback callback;
    const FnRef ref = callback.Ref();
    EXPECT_FALSE(ref.CheckIfEmpty());
    EXPECT_TRUE(ref.AsyncCall());
    ASSERT_TRUE(WaitFor([&callback]() { return callback.calls.load() == 1; }));

    callback.lifetime.reset();  // the object is gone: the posted job does nothing
    TestSupport::Gate posted;
    EXPECT_TRUE(ref.AsyncCall());
    callback.thread.Post([&posted]() { posted.Open(); });
    ASSERT_TRUE(posted.Wait());
    EXPECT_EQ(1, callback.calls.load());
}

TEST(CrossThreadRefTest, EmptyReferenceGoesToItsHandler)
{
    int handled = 0;
    const FnRef empty([&handled](const Utils::IVirtualDestroy&) { ++handled; });
    EXPECT_TRUE(empty.CheckIfEmpty());
    EXPECT_FALSE(empty.AsyncCall());
    EXPECT_EQ(2, handled);
}

TEST(CrossThreadRefTest, DebugInfoNamesUseCountAndDestroyList)
{
    EXPECT_EQ("(empty)", FnRef().DebugInfo());
    Callback callback;
    FnRef ref = callback.Ref();
    EXPECT_EQ("use count 1, destroy list []", ref.DebugInfo());
    const FnRef copy = ref;
    ref.AddToDestroyList(new Utils::FuncRAII([]() {}));
    EXPECT_EQ(std::string("use count 2, destroy list [") + typeid(Utils::FuncRAII).name() + "]", copy.DebugInfo());
}

TEST(CrossThreadRefDeathTest, EmptyReferenceWithoutAHandlerIsFatal)
{
    EXPECT_DEATH(FnRef().CheckIfEmpty(), UtilsTest::AssertText("No handler, access to empty ref"));
    EXPECT_DEATH(FnRef(FnRef::EmptyHandler()).AsyncCall(), UtilsTest::AssertText("fn"));
}

TEST(AsyncWaitableDeathTest, NullWaitableIsFatal)
{
    EXPECT_DEATH(Utils::AsyncWaitable(nullptr, Utils::AsyncWaitableSetup()), UtilsTest::AssertText("m_waitable"));
}
