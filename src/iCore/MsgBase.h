#pragma once
// A posted message: one call to a message object, made later on that object's message thread.
//
// Built by the poster on any thread; from the moment a thread (or a thread pool) accepts it, the
// thread owns it: it is executed at most once on the destination's thread and deleted by that
// thread, executed or not. While the message exists it holds a counted reference to its
// destination, so destroying the destination with a message still alive is reported.

#include <cstddef>
#include <string>

#include "Utils/AtomicInt.h"
#include "Utils/SafeRef.h"

namespace iCore
{
    class MsgObjectBase;
    class MsgQueue;
    class MsgInbox;

    class MsgBase
    {
    public:
        // The readable name of a message type, computable without the message object.
        using TypeNameFn = std::string (*)();

        explicit MsgBase(MsgObjectBase* pObject);  // null: fatal "pObject"
        MsgBase(const MsgBase&) = delete;
        MsgBase& operator=(const MsgBase&) = delete;

        virtual void Execute() = 0;
        virtual ~MsgBase();

        // Small messages reuse blocks that go back to the thread that made them (iCore/MsgMemory.h).
        static void* operator new(std::size_t size);
        static void operator delete(void* p) noexcept;
        virtual MsgBase* Clone() = 0;
        virtual std::string TypeName() = 0;

        // Nothing when the signature is 0; else the destination's signature must be the one read
        // when the message was built.
        void SignatureCheck();
        // Fatal "!m_destination->getDestroyRequested()" when the destination is being destroyed.
        void CheckDestination();
        // True when addressed to exactly pObject; a null pObject matches a message without one.
        bool IsDestinationTo(const MsgObjectBase* pObject) const;

        // The name of this message type as a function that needs no message object (the watchdog
        // names a running message with it); null when the type has none.
        virtual TypeNameFn GetTypeNameFn() const { return nullptr; }

        // Fatal "Counter.Get() == 0" while counted messages exist.
        static void CounterCheck();

        // Counts itself into the process-wide message counter while it lives.
        class MsgCounter
        {
        public:
            MsgCounter();
            ~MsgCounter();
            MsgCounter(const MsgCounter&);
            MsgCounter& operator=(const MsgCounter&) = default;
        };
        static int CounterValue();

    protected:
        // The destination (never null).
        MsgObjectBase* Destination() const { return m_destination.operator->(); }

    private:
        friend class MsgQueue;
        friend class MsgInbox;

        // Kept small (a message is allocated, filled on one thread and freed on another): the
        // derived message's first field may use the padding after m_signature.
        Utils::SafeRef<MsgObjectBase> m_destination;
        MsgBase* m_next = nullptr;  // link of the one queue that holds the message
        int m_signature;
    };
}
