#pragma once
// Executes messages one at a time: takes each over, executes it, deletes it whatever happens.
//
// A std::exception thrown by a message is offered to the error hooks in the order they were added;
// when one of them sets handled the exception is swallowed, otherwise it leaves DoProcessMsg (after
// the message has been deleted). Any other exception passes through untouched. Owned and used by
// one thread (a message thread or a pool thread); takes no locks.

#include <vector>

#include "Utils/SafeRef.h"
#include "iCore/IMsgProcessorErrorHook.h"
#include "iCore/IMsgProcessorProfiler.h"

namespace iCore
{
    class MsgProcessor
    {
    public:
        MsgProcessor() = default;
        MsgProcessor(const MsgProcessor&) = delete;
        MsgProcessor& operator=(const MsgProcessor&) = delete;
        ~MsgProcessor();

        // Null: fatal "pT != 0"; called again from inside a message it executes: fatal (empty text).
        void DoProcessMsg(MsgBase* pT);
        // Executes with the hook rule; does not take the message over.
        void ExecuteMsgWithHook(MsgBase* msg);
        // Empty: fatal "!hook.IsEmpty()".
        void AddErrorHook(Utils::SafeRef<IMsgProcessorErrorHook> hook);
        void SetProfiler(Utils::SafeRef<IMsgProcessorProfiler> profiler);

        // The message being executed, null between messages.
        MsgBase* CurrentMsg() const { return m_currentMsg; }

    private:
        void EndMsg();

        std::vector<Utils::SafeRef<IMsgProcessorErrorHook>> m_errorHooks;
        MsgBase* m_currentMsg = nullptr;  // owned while set
        Utils::SafeRef<IMsgProcessorProfiler> m_profiler;
    };
}
