#pragma once
// The async tasks message objects use on their own thread (internal to MsgObject).

#include <boost/shared_ptr.hpp>

#include "Utils/AtomicBool.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

namespace iCore
{
    // The second half of a destruction started on another thread.
    class AsyncExecuteDestroyTask : public MsgThread::AsyncTask
    {
    public:
        AsyncExecuteDestroyTask(MsgObject* object, const boost::shared_ptr<ThreadSyncEvent>& event)
            : m_object(object), m_event(event)
        {
        }
        void Execute() override { m_object->OnDestroy(m_event); }

    private:
        MsgObject* m_object;
        boost::shared_ptr<ThreadSyncEvent> m_event;
    };

    // Sets a flag once everything queued before it has run.
    class AsyncSetReadyForDeleteFlagTask : public MsgThread::AsyncTask
    {
    public:
        explicit AsyncSetReadyForDeleteFlagTask(Utils::AtomicBool& flag) : m_flag(&flag) {}
        void Execute() override { m_flag->Set(true); }

    private:
        Utils::AtomicBool* m_flag;
    };
}
