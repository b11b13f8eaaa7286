#pragma once
// Running plain functions on a message thread.
//
//  MsgThreadFn         any thread: posts fn and returns; fn is dropped if the loop ends first.
//  MsgThreadFnDelayed  on the thread itself: runs fn once, delayMs after the call (a one-shot timer
//                      of a runner object the thread owns); dropped if the loop ends first.
//  MsgThreadFnBlocked  any thread: runs fn there and returns when it has run (at once, directly,
//                      when called on the thread). If the loop ends with the call still queued,
//                      the caller is released all the same. An exception of fn is the thread's.
//  MsgThreadFnStrong   any thread: fn runs exactly once on the thread, also when its message is
//                      dropped at the end of the loop.
// An empty fn is the fatal assertion "fn" ("fn && delayMs > 0" for the delayed form).

#include <boost/function.hpp>

#include "iCore/iCoreFwd.h"

namespace iCore
{
    void MsgThreadFn(MsgThread& thread, const boost::function<void ()>& fn);
    void MsgThreadFnDelayed(MsgThread& thread, const boost::function<void ()>& fn, int delayMs);
    void MsgThreadFnBlocked(MsgThread& thread, const boost::function<void ()>& fn);
    void MsgThreadFnStrong(MsgThread& thread, const boost::function<void ()>& fn);
}
