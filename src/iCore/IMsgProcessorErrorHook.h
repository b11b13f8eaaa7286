#pragma once
// Offered every std::exception a message throws; sets handled to swallow it.

#include <exception>

#include "Utils/IBasicInterface.h"
#include "iCore/iCoreFwd.h"

namespace iCore
{
    class IMsgProcessorErrorHook : public Utils::IBasicInterface
    {
    public:
        virtual void OnMsgError(const std::exception& e, MsgBase* msg, bool& handled) = 0;
    };
}
