#pragma once
// What a message needs of its destination: a way to queue it on the destination's thread.

#include "Utils/IBasicInterface.h"
#include "iCore/iCoreFwd.h"

namespace iCore
{
    class IMsgObject : public Utils::IBasicInterface
    {
    public:
        // Queues msg on the object's thread and takes it over; raises when the object is being
        // destroyed or its thread no longer runs (the message then stays with the caller).
        virtual void PutMsgInQueue(MsgBase* msg) = 0;
        virtual bool IsYourThread(MsgThread& thread) = 0;
    };
}
