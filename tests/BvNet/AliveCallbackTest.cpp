// Guarded callbacks: a wrapped handler runs only while its proxy lives; the network engines'
// guard can be reset and wrapped from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "BvNet/AliveCallbackExt.h"
#include "Utils/AliveCallback.h"

using Guard = Utils::AliveCallback<Utils::details::AliveCallbackStrategyThreadUnsafe>;
using BvNet::AliveCallbackExt;

TEST(AliveCallbackTest, HandlerOfADestroyedGuardDoesNothing)
{
    int calls = 0;
    boost::function<void (int)> wrapped;
    {
        Guard guard;
        wrapped = guard(boost::function<void (int)>([&calls](int n) { calls += n; }));
        wrapped(2);
        EXPECT_EQ(2, calls);
    }
    wrapped(5);  // the guard is gone: no effect, no failure
    EXPECT_EQ(2, calls);
}

TEST(AliveCallbackTest, ResetDropsEarlierHandlersOnly)
{
    AliveCallbackExt guard;
    std::vector<std::string> runs;
    auto make = [&](const std::string& name) {
        return guard(boost::function<void (int, std::string)>(
            [&runs, name](int n, std::string s) { runs.push_back(name + std::to_string(n) + s); }));
    };
    auto a = make("a");
    guard.ResetCallbacks();
    auto b = make("b");
    guard.ResetCallbacks();
    auto c = make("c");
    a(1, "x");
    b(2, "y");
    c(3, "z");
    EXPECT_EQ((std::vector<std::string>{"c3z"}), runs);
}

TEST(AliveCallbackTest, NullaryHandlersPassThroughUnchanged)
{
    AliveCallbackExt guard;
    int calls = 0;
    auto f = guard(boost::function<void ()>([&calls]() { ++calls; }));
    f();
    f();
    EXPECT_EQ(2, calls);
}

TEST(AliveCallbackTest, WrappingOnAnotherThreadWhileTheOwnerResets)
{
    // Handlers wrapped by a user thread while the owner's thread resets belong either to a dead
    // proxy (dropped) or to the live one (run), never to a half-replaced state.
    auto guard = std::make_unique<AliveCallbackExt>();
    std::atomic<int> runs{0};
    std::vector<boost::function<void ()>> wrapped;
    std::atomic<bool> stop{false};
    std::atomic<int> resets{0};
    std::thread user([&]() {
        while (resets.load() == 0)  // the owner's resets are under way before the first wrap
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
            wrapped.push_back((*guard)(boost::function<void ()>([&runs]() { runs.fetch_add(1); })));
        stop.store(true);
    });
    while (!stop.load() && resets.load() < 100000)
    {
        guard->ResetCallbacks();
        resets.fetch_add(1);
    }
    user.join();
    for (auto& f : wrapped)
        f();
    EXPECT_GT(resets.load(), 0);
    EXPECT_LE(runs.load(), 2000);
    const int before = runs.load();
    (*guard)(boost::function<void ()>([&runs]() { runs.fetch_add(1); }))();
    EXPECT_EQ(before + 1, runs.load());
    wrapped.clear();  // released on the guard's thread
}

TEST(AliveCallbackDeathTest, HandlerRunOnAnotherThreadIsFatal)
{
    Guard guard;
    auto f = guard(boost::function<void ()>([]() {}));
    EXPECT_DEATH(std::thread([f]() { f(); }).join(), "Current\\(\\)");
    AliveCallbackExt ext;
    EXPECT_DEATH(std::thread([&ext]() { ext.ResetCallbacks(); }).join(), "Current\\(\\)");
}
