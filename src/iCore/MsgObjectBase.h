#pragma once
// The abstract side of a message object as messages and timers see it: its check signature, its
// counted references, the way to queue a message for it, its timer manager and its destroy flag.

#include "Utils/IBasicInterface.h"
#include "Utils/SafeRef.h"
#include "iCore/CheckObject.h"
#include "iCore/IMsgObject.h"

namespace iCore
{
    class MsgObjectBase : public ICheckObject,
                          public virtual Utils::IVirtualDestroy,
                          public virtual IMsgObject,
                          public virtual Utils::SafeRefServer
    {
    public:
        virtual ITimerManager* GetTimerManager() = 0;
        virtual bool getDestroyRequested() const = 0;
    };
}
