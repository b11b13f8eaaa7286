#pragma once
// The two hooks the application start installs, and their log nodes under the root:
//  - QtMsgHook writes every Qt message to "R.QtMsg" under the tag of its type ("QtInfo" and
//    "QtDebug" at level 7, "QtWarning" 5, "QtCritical" and "QtFatal" 2; another type takes the
//    standard Info tag). The record is the text, then " @ " and the location when the message has
//    one, and "[<category>] " in front when the category is neither empty nor exactly "default".
//    It always lets the message go on to the next hook of the chain. The tag table is made by a
//    delayed initialiser (priority 0); a Qt message before that is fatal "g_qtTags".
//  - AppExceptionHook writes the full report of every raised exception and failed assertion to
//    "R.ESS" at Error, except for exceptions marked ESS::INonTraceable. It registers itself with
//    the error subsystem while it lives.
// The nodes are made on first use and never destroyed. The Qt hook runs on the thread of each Qt
// message, the exception hook on the raising thread; both only read shared state.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/QtMsgHandler.h"

namespace BvLogV2 { class Log; }

namespace libVMware
{
    BvLogV2::Log& EssLog();    // "R.ESS"
    BvLogV2::Log& QtMsgLog();  // "R.QtMsg"

    Utils::QtMsgHandler::HookResult QtMsgHook(const Utils::QtMsgHandler::Msg& msg);

    class AppExceptionHook : public ESS::ExceptionHook
    {
    public:
        AppExceptionHook();
        ~AppExceptionHook() override;

        void Hook(const ESS::BaseException* pE) override;  // null: fatal "pE != 0"
    };
}
