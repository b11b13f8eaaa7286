// Load: several producers posting numbered messages to several threads while objects with
// running timers are created and destroyed; every message runs once, in order per producer.
#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"

#include <random>
#include <thread>

#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/MsgTimerEx.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgThread;

namespace
{
    constexpr int c_producers = 4;
    constexpr int c_messagesPerProducer = 20000;

    // Receives numbered messages and checks the order of each producer.
    class Sink : public iCore::MsgObject
    {
    public:
        explicit Sink(MsgThread& thread) : iCore::MsgObject(thread) {}

        struct Item
        {
            int producer;
            int number;
        };

        void OnItem(Item item)
        {
            if (item.number != m_next[item.producer])
                m_outOfOrder.fetch_add(1);
            m_next[item.producer] = item.number + 1;
            m_received.fetch_add(1);
        }

        std::atomic<int> m_received{0};
        std::atomic<int> m_outOfOrder{0};
        int m_next[c_producers] = {};
    };

    // A message object with a running repeating timer; counts every expiry into a shared total.
    class TickingOwner : public iCore::MsgObject
    {
    public:
        TickingOwner(MsgThread& thread, std::atomic<int>& fired, Platform::dword interval)
            : iCore::MsgObject(thread), m_timer(this, &TickingOwner::OnTimer), m_fired(fired)
        {
            m_timer.Start(interval, true);
        }
        void OnTimer(iCore::IMsgTimer*) { m_fired.fetch_add(1); }

    private:
        iCore::MsgTimerT<int> m_timer;
        std::atomic<int>& m_fired;
    };

    // Objects with running timers, made and destroyed on the thread while the load goes on.
    class Churn : public iCore::MsgObject
    {
    public:
        explicit Churn(MsgThread& thread) : iCore::MsgObject(thread), m_timer(thread) {}
        ~Churn() override
        {
            for (TickingOwner* owner : m_owners)
                delete owner;
        }

        std::atomic<int> m_fired{0};

        void Step(int round)
        {
            // Replace a few owners, each with a running 1 ms repeating timer.
            if (m_owners.size() >= 8)
            {
                delete m_owners.front();
                m_owners.erase(m_owners.begin());
            }
            m_owners.push_back(new TickingOwner(getMsgThread(), m_fired, 1 + static_cast<Platform::dword>(round % 3)));
            // A callback timer restarted every round: only the newest start may call back.
            m_timer.Start([this]() { m_timerCalls.fetch_add(1); }, 1 + round % 2, round % 4 == 0);
            // Delayed functions and self-deleting runners as well.
            // (They may outlive this object: the thread owns them.)
            std::shared_ptr<std::atomic<int>> delayed = m_delayed;
            iCore::MsgThreadFnDelayed(getMsgThread(), [delayed]() { delayed->fetch_add(1); }, 1 + round % 5);
            m_rounds.fetch_add(1);
        }

        std::atomic<int> m_rounds{0};
        std::atomic<int> m_timerCalls{0};
        std::shared_ptr<std::atomic<int>> m_delayed = std::make_shared<std::atomic<int>>(0);

    private:
        iCore::MsgTimerEx m_timer;
        std::vector<TickingOwner*> m_owners;
    };
}

TEST(StressTest, ProducersAndTimerChurnOnTwoThreads)
{
    MsgThread first("StressA");
    MsgThread second("StressB");
    Sink* sinks[2] = {};
    Churn* churns[2] = {};
    MsgThread* threads[2] = {&first, &second};
    for (int t = 0; t < 2; ++t)
    {
        OnThread(*threads[t], [&, t]()
        {
            sinks[t] = new Sink(*threads[t]);
            churns[t] = new Churn(*threads[t]);
        });
    }

    constexpr int c_minChurnRounds = 300;
    std::atomic<bool> stopChurn{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t)
    {
        workers.emplace_back([&, t]()
        {
            // Drives the churn through posts from another thread, as a user would.
            // Until the producers are done, for a minimum number of rounds, and until the timers
            // have fired under the load (bounded).
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            Churn* churn = churns[t];
            for (int round = 0; !stopChurn.load() || round < c_minChurnRounds || churn->m_fired.load() == 0;
                 ++round)
            {
                if (std::chrono::steady_clock::now() > end)
                    break;
                iCore::MsgThreadFnBlocked(*threads[t], [churn, round]() { churn->Step(round); });
            }
        });
    }
    for (int p = 0; p < c_producers; ++p)
    {
        workers.emplace_back([&, p]()
        {
            for (int n = 0; n < c_messagesPerProducer; ++n)
            {
                Sink* sink = sinks[n % 2];
                sink->PutMsg(sink, &Sink::OnItem, Sink::Item{p, n / 2});
                if (n % 1000 == 0)
                    iCore::MsgThreadFnStrong(*threads[n % 2], []() {});
            }
        });
    }

    const int expectedPerSink = c_producers * c_messagesPerProducer / 2;
    ASSERT_TRUE(WaitFor([&]() { return sinks[0]->m_received.load() == expectedPerSink &&
                                       sinks[1]->m_received.load() == expectedPerSink; },
                        std::chrono::seconds(60)));
    stopChurn = true;
    for (std::thread& w : workers)
        w.join();

    for (int t = 0; t < 2; ++t)
    {
        EXPECT_EQ(0, sinks[t]->m_outOfOrder.load());
        EXPECT_GE(churns[t]->m_rounds.load(), c_minChurnRounds);
        EXPECT_GT(churns[t]->m_fired.load(), 0);  // the timers did run under the load
        OnThread(*threads[t], [&, t]()
        {
            delete churns[t];
            delete sinks[t];
        });
    }
}

TEST(StressTest, PostsRacingWithTheEndOfTheLoop)
{
    // A post racing with the end of a loop either is accepted (then its message is deleted exactly
    // once, run or dropped) or raises and stays with the poster (then it is freed by the post).
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<int> deleted{0};
        std::atomic<int> accepted{0};
        std::atomic<int> refused{0};
        {
            MsgThread thread("Short", Platform::Thread::NormalPriority, true, iCore::MsgThreadModelFree);
            TestObject obj(thread);
            std::thread poster([&]()
            {
                for (;;)
                {
                    try
                    {
                        obj.PutMsg(&obj, &TestObject::OnTracked, new Tracked(deleted), false);
                        accepted.fetch_add(1);
                    }
                    catch (const ESS::Exception&)
                    {
                        refused.fetch_add(1);
                        return;
                    }
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            thread.Break();
            thread.Wait();
            poster.join();
            EXPECT_LE(obj.m_handled.load(), accepted.load());
        }
        EXPECT_EQ(1, refused.load());
        EXPECT_EQ(accepted.load() + refused.load(), deleted.load());
    }
}
