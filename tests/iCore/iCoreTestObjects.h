/*
 * Records what message threads do to objects and payloads, so that a test can check it from its
 * own thread. Handlers and destructors raise atomic counters, and timer expiries can also go to a
 * log; the test polls these until they reach the expected value. Counters and logs handed in are
 * borrowed and must outlive the objects using them. The stub destination queues nothing and
 * belongs to no thread, for tests that need only a message's target.
 */
#pragma once
// Message objects and messages used across the message-thread tests.

#include <atomic>
#include <functional>
#include <string>

#include "iCore/MsgObject.h"
#include "iCore/MsgObjectBase.h"
#include "iCore/MsgTimer.h"
#include "iCoreTestHelpers.h"

namespace iCoreTest
{
    // Counts its destruction through a shared counter.
    struct Tracked
    {
        explicit Tracked(std::atomic<int>& deleted, std::function<void ()> onDelete = {})
            : m_deleted(deleted), m_onDelete(std::move(onDelete))
        {
        }
        ~Tracked()
        {
            // The callback runs before the count rises, so a test that sees the new count knows
            // the callback has finished.
            if (m_onDelete)
                m_onDelete();
            m_deleted.fetch_add(1);
        }
        std::atomic<int>& m_deleted;
        std::function<void ()> m_onDelete;
    };

    // A message object whose handlers log what they get.
    class TestObject : public iCore::MsgObject
    {
    public:
        explicit TestObject(iCore::MsgThread& thread, ThreadOwnershipMode mode = OwnedByCreator,
                            std::function<void ()> onDestroy = {})
            : iCore::MsgObject(thread, mode), m_onDestroy(std::move(onDestroy))
        {
        }
        ~TestObject() override
        {
            if (m_onDestroy)
                m_onDestroy();
        }

        // Leaves p undeleted: the handler only counts the call, so the payload's destruction is
        // counted separately.
        void OnTracked(Tracked* p) { m_handled.fetch_add(1); (void)p; }
        // The sum is updated before the count, so whoever waits for m_handled then reads a sum
        // that includes this value.
        void OnInt(int value) { m_sum.fetch_add(value); m_handled.fetch_add(1); }

        std::atomic<int> m_handled{0};
        std::atomic<int> m_sum{0};

    private:
        std::function<void ()> m_onDestroy;
    };

    // A message object with one message timer; counts and logs the expiries.
    class TimerOwner : public iCore::MsgObject
    {
    public:
        TimerOwner(iCore::MsgThread& thread, Log* log = nullptr, std::string name = {},
                   ThreadOwnershipMode mode = OwnedByCreator)
            : iCore::MsgObject(thread, mode), m_timer(this, &TimerOwner::OnTimer), m_log(log),
              m_name(std::move(name))
        {
        }

        void OnTimer(iCore::IMsgTimer* timer)
        {
            // Stored before m_fired rises, so a thread that sees the count can read the pointer.
            // The log entry comes after the count and may still be missing then.
            m_lastTimer = timer;
            m_fired.fetch_add(1);
            if (m_log != nullptr)
                m_log->Add(m_name);
        }

        iCore::MsgTimerT<int> m_timer;
        std::atomic<int> m_fired{0};
        iCore::IMsgTimer* m_lastTimer = nullptr;

    private:
        Log* m_log;
        std::string m_name;
    };

    // A destination for messages that is not bound to any thread (processor and message tests).
    class StubDestination : public iCore::MsgObjectBase
    {
    public:
        explicit StubDestination(int signature = 1234) { m_checkSignature.AtomicStore(signature); }
        // Drops the pointer without queueing or deleting the message, which stays with the caller.
        void PutMsgInQueue(iCore::MsgBase*) override {}
        bool IsYourThread(iCore::MsgThread&) override { return false; }
        iCore::ITimerManager* GetTimerManager() override { return nullptr; }
        bool getDestroyRequested() const override { return m_destroyRequested; }
        void SetSignature(int signature) { m_checkSignature.AtomicStore(signature); }

        void Call(int value) { m_calls.fetch_add(1); m_last = value; }

        bool m_destroyRequested = false;
        std::atomic<int> m_calls{0};
        int m_last = 0;
    };
}
