#pragma once
// Optional observer of a message processor. The pointer handed to OnMsgBegin / OnMsgEnd is valid
// only during those calls and must not be kept.

#include <string>

#include <boost/shared_ptr.hpp>

#include "Utils/IBasicInterface.h"
#include "iCore/iCoreFwd.h"

namespace iCore
{
    class IMsgProcessorProfiler : public Utils::IBasicInterface
    {
    public:
        virtual void OnProfilerAttached() {}
        virtual void OnProfilerDetached() {}
        virtual void OnMsgBegin(boost::shared_ptr<MsgBase>& msg) = 0;
        virtual void OnMsgEnd(boost::shared_ptr<MsgBase>& msg) = 0;
        virtual std::string GetReport() = 0;
    };
}
