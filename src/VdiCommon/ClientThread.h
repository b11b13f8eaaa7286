#pragma once
// The message thread a client mode of the plug-in runs on (the media bridge, the echo self-test):
// started with the mode's name at low priority; returns once the start-up function has run there.
// Destroying the handle stops the loop, which destroys the objects the thread owns, and joins the
// thread; that may happen on any thread (the channel driver's late clean-up runs on the exiting
// one). The handle is also a Utils::IStopWithin: the channel driver stops it with a deadline first
// and never destroys it when the thread did not end in time.

#include <memory>
#include <string>

#include <boost/function.hpp>

#include "Utils/IBasicInterface.h"

namespace iCore { class MsgThread; }

namespace VdiCommon
{
    std::unique_ptr<Utils::IVirtualDestroy> StartClientThread(const std::string& name,
                                                              const boost::function<void (iCore::MsgThread&)>& startUp);
}
