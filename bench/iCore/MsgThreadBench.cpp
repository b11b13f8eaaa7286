// Cross-thread post-to-execute throughput (1 and 4 producers) and post-to-execute latency of a
// message thread, each beside boost::asio::io_context::post doing the same work: the consumer
// counts the messages and wakes the measuring thread after the last one.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "Utils/DelayInit.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

namespace
{
    constexpr int c_messagesPerIteration = 200000;

    void InitOnce()
    {
        static const bool done = []()
        {
            if (!Utils::DelayInitHost::Inst().InitDone())
                Utils::DelayInitHost::Inst().DoInit();
            return true;
        }();
        (void)done;
    }

    // Counts executed messages on the consumer thread; the measuring thread waits for a target.
    class Counter
    {
    public:
        // Call only when no message of the previous round is pending, because Hit changes m_count
        // without the lock. The loops ensure this by ending each round with Wait.
        void Reset(int target)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_count = 0;
            m_target = target;
            m_reached = false;
        }

        void Hit()  // consumer thread only
        {
            // The count needs no lock because a single thread changes it between resets. Only the
            // last message of a round takes the mutex, so counting adds little to the measured
            // cost.
            if (++m_count != m_target)
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reached = true;
            m_cond.notify_one();
        }

        void Wait()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The flag covers a round that finished before the wait began, as well as spurious
            // wake-ups.
            m_cond.wait(lock, [this]() { return m_reached; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cond;
        int m_count = 0;
        int m_target = 0;
        bool m_reached = false;
    };

    // The message object the producers post to.
    class Sink : public iCore::MsgObject
    {
    public:
        Sink(iCore::MsgThread& thread, Counter& counter) : iCore::MsgObject(thread), m_counter(counter) {}
        Counter& m_counter;
    };

    // Returns when everything has been posted, not executed; the caller waits for that separately.
    // Starting and joining the producer threads falls within the measured time.
    template<class PostFn>
    void RunProducers(int producers, const PostFn& post)
    {
        // The division drops a remainder, so callers compute their target the same way: 3
        // producers would post 66,666 each, 199,998 in all, and a target of 200,000 would leave
        // Wait blocked.
        const int perProducer = c_messagesPerIteration / producers;
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(producers));
        for (int p = 0; p < producers; ++p)
        {
            threads.emplace_back([perProducer, &post]()
            {
                for (int i = 0; i < perProducer; ++i)
                    post();
            });
        }
        for (std::thread& t : threads)
            t.join();
    }

    void BM_MsgThreadPostThroughput(benchmark::State& state)
    {
        InitOnce();
        const int producers = static_cast<int>(state.range(0));
        const int total = c_messagesPerIteration / producers * producers;
        Counter counter;
        iCore::MsgThread thread("Bench");
        Sink* sink = nullptr;
        // The sink is created and deleted on its own thread. The lambda captures locals by
        // reference and the loop uses sink at once, so this call must not return before the lambda
        // has run.
        iCore::MsgThreadFnBlocked(thread, [&]() { sink = new Sink(thread, counter); });

        for (auto _ : state)
        {
            counter.Reset(total);
            RunProducers(producers, [sink]() { sink->PutFunctor([sink]() { sink->m_counter.Hit(); }); });
            counter.Wait();
        }
        state.SetItemsProcessed(state.iterations() * total);
        // The last Wait has returned by now, so no queued message still points to the sink.
        iCore::MsgThreadFnBlocked(thread, [&]() { delete sink; });
    }
    // Wall time, since the messages run on another thread, whose processor time is not that of the
    // measuring thread.
    BENCHMARK(BM_MsgThreadPostThroughput)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

    void BM_AsioPostThroughput(benchmark::State& state)
    {
        const int producers = static_cast<int>(state.range(0));
        const int total = c_messagesPerIteration / producers * producers;
        Counter counter;
        boost::asio::io_context context(1);
        // Without the guard run() would return as soon as it found no work, and later messages
        // would never execute, leaving Wait blocked.
        auto work = boost::asio::make_work_guard(context);
        std::thread runner([&context]() { context.run(); });

        for (auto _ : state)
        {
            counter.Reset(total);
            RunProducers(producers, [&context, &counter]()
                         { boost::asio::post(context, [&counter]() { counter.Hit(); }); });
            counter.Wait();
        }
        state.SetItemsProcessed(state.iterations() * total);
        // Dropping the guard lets run() return once the queue is empty; only then can the join
        // finish.
        work.reset();
        runner.join();
    }
    BENCHMARK(BM_AsioPostThroughput)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

    // One message at a time from another thread: post, then wait (spinning) until it has run.
    void BM_MsgThreadPostLatency(benchmark::State& state)
    {
        InitOnce();
        // Sink's constructor needs a counter, but the latency messages set a flag instead.
        Counter unused;
        iCore::MsgThread thread("Bench");
        Sink* sink = nullptr;
        iCore::MsgThreadFnBlocked(thread, [&]() { sink = new Sink(thread, unused); });
        std::atomic<bool> ran{false};
        for (auto _ : state)
        {
            ran.store(false, std::memory_order_relaxed);
            sink->PutFunctor([&ran]() { ran.store(true, std::memory_order_release); });
            // Spinning keeps the wake-up of the measuring thread out of the result. The acquire
            // load pairs with the release store in the message, and just one message is in flight
            // at a time.
            while (!ran.load(std::memory_order_acquire))
            {
            }
        }
        iCore::MsgThreadFnBlocked(thread, [&]() { delete sink; });
    }
    BENCHMARK(BM_MsgThreadPostLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

    void BM_AsioPostLatency(benchmark::State& state)
    {
        boost::asio::io_context context(1);
        auto work = boost::asio::make_work_guard(context);
        std::thread runner([&context]() { context.run(); });
        std::atomic<bool> ran{false};
        for (auto _ : state)
        {
            ran.store(false, std::memory_order_relaxed);
            boost::asio::post(context, [&ran]() { ran.store(true, std::memory_order_release); });
            // The same spin as for the message thread, so that both latencies are taken in the
            // same way.
            while (!ran.load(std::memory_order_acquire))
            {
            }
        }
        work.reset();
        runner.join();
    }
    BENCHMARK(BM_AsioPostLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);
}
