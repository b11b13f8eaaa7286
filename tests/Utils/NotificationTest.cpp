/*
 * Pins down how a notification delivers events to its subscribers and how a subscription ends. A
 * subscriber stays registered while a copy of its handle lives, and NotifyAll calls the registered
 * functions in order, giving each its own value. The typed tests run with both the thread-safe and
 * the thread-unsafe strategy, while the concurrency and reentry tests use the thread-safe one. The
 * group tests then cover a store per event type, where Send picks the store by the type of its
 * argument.
 */
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "Utils/Notification.h"

using TestUtils::Fatal;
using Utils::NotificationHandle;

namespace
{
    using Safe = Utils::details::NotificationStrategyThreadSafe;
    using Unsafe = Utils::details::NotificationStrategyThreadUnsafe;

    // Each typed test gets a fresh fixture, so the recorded calls start empty. Members are reached
    // through this-> because the base class depends on the type parameter.
    template<class TStrategy>
    class NotificationTest : public ::testing::Test
    {
    protected:
        using N = Utils::Notification<std::string, TStrategy>;

        // The tag is captured by value, since the argument is usually a temporary that is gone
        // before the first delivery. The function also keeps the fixture's address, so it may run
        // only while the test lives.
        typename N::Fn Record(const std::string& tag)
        {
            return [this, tag](std::string value) { calls.push_back(tag + ":" + value); };
        }

        std::vector<std::string> calls;
    };

    using Strategies = ::testing::Types<Safe, Unsafe>;
    TYPED_TEST_SUITE(NotificationTest, Strategies);
}

TYPED_TEST(NotificationTest, SubscribersAreCalledInSubscriptionOrder)
{
    typename TestFixture::N n;
    NotificationHandle first = n.CreateHandle(this->Record("1"));
    NotificationHandle second = n.CreateHandle(this->Record("2"));
    NotificationHandle third = n.CreateHandle(this->Record("3"));
    n.NotifyAll("a");
    // Dropping the middle subscriber shows that the two around it keep their order: the second
    // event gives 1:b, then 3:b.
    second.reset();
    n.NotifyAll("b");
    EXPECT_EQ((std::vector<std::string>{"1:a", "2:a", "3:a", "1:b", "3:b"}), this->calls);
}

TYPED_TEST(NotificationTest, NothingToCallIsNoError)
{
    typename TestFixture::N n;
    // Event "a" is not kept for later: the subscriber added afterwards hears only "b".
    n.NotifyAll("a");
    NotificationHandle h = n.CreateHandle(this->Record("1"));  // still idle: subscribing works
    n.NotifyAll("b");
    EXPECT_EQ((std::vector<std::string>{"1:b"}), this->calls);
}

TYPED_TEST(NotificationTest, ACopyOfTheHandleKeepsTheSubscription)
{
    typename TestFixture::N n;
    NotificationHandle h = n.CreateHandle(this->Record("1"));
    NotificationHandle copy = h;
    // The copy still holds the subscription, so "a" arrives. It ends with copy.reset(), which
    // leaves "b" unheard and the count at 0.
    h.reset();
    n.NotifyAll("a");
    copy.reset();
    n.NotifyAll("b");
    EXPECT_EQ((std::vector<std::string>{"1:a"}), this->calls);
    EXPECT_EQ(0, n.Count());
}

TYPED_TEST(NotificationTest, CountCallbackHearsEveryChangeButNotTheDestruction)
{
    std::vector<int> counts;
    // Declared outside the block so that b outlives the notification and is released after it.
    NotificationHandle a, b;
    {
        // The callback gets the new count: 1 and 2 for the subscriptions, 1 after a is released.
        // The notification then dies with b still subscribed, and that adds no entry.
        typename TestFixture::N n([&counts](int c) { counts.push_back(c); });
        a = n.CreateHandle(this->Record("a"));
        b = n.CreateHandle(this->Record("b"));
        a.reset();
    }
    EXPECT_EQ((std::vector<int>{1, 2, 1}), counts);
    b.reset();  // after the notification died: nothing else happens
    EXPECT_EQ(3u, counts.size());
}

TYPED_TEST(NotificationTest, SubscriberThatThrowsStopsOnlyThatDelivery)
{
    typename TestFixture::N n;
    bool fail = true;
    NotificationHandle a = n.CreateHandle(this->Record("a"));
    NotificationHandle b = n.CreateHandle([&fail](std::string) { if (fail) throw std::runtime_error("x"); });
    NotificationHandle c = n.CreateHandle(this->Record("c"));
    // Delivery runs a, then b throws out of NotifyAll, so c never hears "1". The next NotifyAll
    // works only if the exception left the notification ready for another delivery, with the three
    // subscriptions in place.
    EXPECT_THROW(n.NotifyAll("1"), std::runtime_error);
    fail = false;
    n.NotifyAll("2");
    EXPECT_EQ((std::vector<std::string>{"a:1", "a:2", "c:2"}), this->calls);
}

TYPED_TEST(NotificationTest, SubscriberMayNotifyAnotherNotification)
{
    typename TestFixture::N inner;
    typename TestFixture::N outer;
    NotificationHandle i = inner.CreateHandle(this->Record("inner"));
    // The inner delivery runs in the middle of the outer one. This is allowed because they are
    // different notifications; the death test below shows the same nesting on a single one.
    NotificationHandle o = outer.CreateHandle([&inner](std::string v) { inner.NotifyAll(v + "!"); });
    outer.NotifyAll("x");
    EXPECT_EQ((std::vector<std::string>{"inner:x!"}), this->calls);
}

TYPED_TEST(NotificationTest, ReleaseWithFlagDuringDeliveryIsNeverReachedAgain)
{
    typename TestFixture::N n;
    bool deletedB = false, deletedC = false;
    // Declared before a's subscription because the functions capture these handles by reference
    // and reset them during delivery.
    NotificationHandle b, c;
    NotificationHandle a = n.CreateHandle([&](std::string v)
        {
            this->calls.push_back("a:" + v);
            b.reset();  // released during the delivery: its flag is set
        });
    // The second argument is a flag that is set on release, and passing it is what permits a
    // release during delivery. Without it the same reset ends the process, as the reentry test
    // shows.
    b = n.CreateHandle(this->Record("b"), &deletedB);
    c = n.CreateHandle([&](std::string v)
        {
            this->calls.push_back("c:" + v);
            c.reset();  // releases itself
        }, &deletedC);
    NotificationHandle d = n.CreateHandle(this->Record("d"));

    // In the first round a releases b before its turn, so b is never called. Then c records its
    // call and releases itself, and d is still reached. That leaves a and d, hence the count of 2.
    n.NotifyAll("1");
    EXPECT_TRUE(deletedB);
    EXPECT_TRUE(deletedC);
    EXPECT_EQ(2, n.Count());
    n.NotifyAll("2");
    EXPECT_EQ((std::vector<std::string>{"a:1", "c:1", "d:1", "a:2", "d:2"}), this->calls);
}

TYPED_TEST(NotificationTest, SubscriberReleasingItselfRunsToItsEnd)
{
    typename TestFixture::N n;
    bool deleted = false;
    NotificationHandle self;
    // Read after the release, so the function and its captures must outlive self.reset(). If they
    // were destroyed at that point, the push_back would use freed memory.
    const std::string tag(64, 't');  // held by the subscriber's function, on the heap
    self = n.CreateHandle([this, &self, tag](std::string v)
        {
            self.reset();
            this->calls.push_back(tag + v);  // the function still runs after its release
        }, &deleted);

    n.NotifyAll("x");
    EXPECT_TRUE(deleted);
    EXPECT_EQ(0, n.Count());
    EXPECT_EQ((std::vector<std::string>{tag + "x"}), this->calls);
}

TYPED_TEST(NotificationTest, EveryEventIsACopy)
{
    Utils::Notification<std::vector<int>, TypeParam> n;
    std::vector<int> seen;
    // This subscriber turns its own value into {1, 2, 99}. The one called after it must still see
    // {1, 2}.
    NotificationHandle a = n.CreateHandle([](std::vector<int> v) { v.push_back(99); });
    NotificationHandle b = n.CreateHandle([&seen](std::vector<int> v) { seen = v; });
    n.NotifyAll({1, 2});
    EXPECT_EQ((std::vector<int>{1, 2}), seen);
}

TEST(NotificationThreadSafeTest, ConcurrentSubscribeNotifyAndRelease)
{
    Utils::Notification<int, Safe> n;
    std::atomic<long> delivered{0};
    // The only subscriber that adds the event's value. It stays for the whole test, so the total
    // counts NotifyAll calls and nothing else.
    NotificationHandle keep = n.CreateHandle([&delivered](int v) { delivered += v; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
    {
        threads.emplace_back([&n, &delivered, t]()
            {
                for (int i = 0; i < 300; ++i)
                {
                    // Adds 0, so the total does not depend on how many of these short-lived
                    // subscribers happen to be registered at a delivery.
                    NotificationHandle h = n.CreateHandle([&delivered](int) { delivered += 0; });
                    n.NotifyAll(1);
                    // Even threads release explicitly and odd ones at the end of the scope, so
                    // both ways run against deliveries on other threads. Either way one round
                    // leaves no subscription behind.
                    if (t % 2 == 0)
                        h.reset();
                }
            });
    }
    for (auto& t : threads)
        t.join();
    // 6 threads * 300 rounds * value 1 = 1800, and only keep is still subscribed.
    EXPECT_EQ(6 * 300, delivered.load());
    EXPECT_EQ(1, n.Count());
}

TEST(NotificationDeathTest, ReentryFromASubscriber)
{
    using N = Utils::Notification<int, Safe>;
    // Subscribing from inside a delivery ends the process.
    EXPECT_DEATH(
        {
            N n;
            NotificationHandle h = n.CreateHandle([&n](int) { n.CreateHandle([](int) {}); });
            n.NotifyAll(1);
        },
        Fatal("!m_readOnlyMode"));
    // The nested call sends 2, which the condition ignores, so the recursion would stop after one
    // level even if reentry were allowed.
    EXPECT_DEATH(
        {
            N n;
            NotificationHandle h = n.CreateHandle([&n](int v) { if (v == 1) n.NotifyAll(2); });
            n.NotifyAll(1);
        },
        Fatal("!m_readOnlyMode"));
    // Here the subscriber destroys the notification that is calling it.
    EXPECT_DEATH(
        {
            auto n = std::make_unique<N>();
            NotificationHandle h = n->CreateHandle([&n](int) { n.reset(); });
            n->NotifyAll(1);
        },
        Fatal("!m_readOnlyMode"));
    // A release during delivery without a flag fails with a message of its own, unlike the flagged
    // release above.
    EXPECT_DEATH(
        {
            N n;
            NotificationHandle h;
            h = n.CreateHandle([&h](int) { h.reset(); });
            n.NotifyAll(1);
        },
        Fatal("Read only mode"));
}

TEST(NotificationDeathTest, EmptySubscriber)
{
    Utils::Notification<int, Unsafe> n;
    // An empty function is refused at subscription, before an event is sent.
    EXPECT_DEATH(n.CreateHandle(Utils::Notification<int, Unsafe>::Fn()), Fatal("fn"));
}

// ---- groups -----------------------------------------------------------------------------------

namespace
{
    struct EventBase
    {
        virtual ~EventBase() = default;
    };

    struct Suspended : EventBase
    {
    };

    struct Url : EventBase
    {
        std::wstring url;
    };

    using Group = Utils::NotificationGroup<EventBase>;
}

TEST(NotificationGroupTest, OneStorePerEventTypeMadeOnFirstUse)
{
    Group group;
    auto& first = group.Get<Suspended>();
    EXPECT_EQ(&first, &group.Get<Suspended>());
    // The stores have different types, so their addresses are compared as void pointers.
    EXPECT_NE(static_cast<void*>(&first), static_cast<void*>(&group.Get<Url>()));
    group.Send(Url{});  // nobody listens: nothing happens
}

TEST(NotificationGroupTest, SendReachesOnlySubscribersOfItsType)
{
    Group group;
    std::vector<std::wstring> urls;
    int suspends = 0;
    NotificationHandle u = group.Get<Url>().m_notification.CreateHandle([&urls](Url e) { urls.push_back(e.url); });
    NotificationHandle s = group.Get<Suspended>().m_notification.CreateHandle([&suspends](Suspended) { ++suspends; });

    Url event;
    event.url = L"http://a";
    group.Send(event);
    event.url = L"changed";  // the subscriber got its own copy
    group.Send(Suspended());
    EXPECT_EQ((std::vector<std::wstring>{L"http://a"}), urls);
    EXPECT_EQ(1, suspends);
}

TEST(NotificationGroupTest, SubscriberMaySendAnotherTypeThroughTheSameGroup)
{
    Group group;
    int urls = 0;
    NotificationHandle u = group.Get<Url>().m_notification.CreateHandle([&urls](Url) { ++urls; });
    // The nested Send goes to the Url store while the Suspended store is still delivering, so
    // neither is entered twice.
    NotificationHandle s = group.Get<Suspended>().m_notification.CreateHandle([&group](Suspended) { group.Send(Url()); });
    group.Send(Suspended());
    EXPECT_EQ(1, urls);
}

TEST(NotificationGroupTest, ConcurrentSendsAndFirstUses)
{
    Group group;
    std::atomic<int> received{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&]()
            {
                // Threads race to make the Suspended store on first use, and the handle lasts
                // until its thread ends.
                NotificationHandle h = group.Get<Suspended>().m_notification.CreateHandle(
                    [&received](Suspended) { ++received; });
                for (int i = 0; i < 200; ++i)
                {
                    group.Send(Suspended());
                    group.Send(Url());
                }
            });
    }
    for (auto& t : threads)
        t.join();
    // Each thread's subscriber hears at least its own 200 sends, which gives 800. It also hears
    // those of other threads while they overlap, so only a lower bound is certain.
    EXPECT_GE(received.load(), 4 * 200);
}
