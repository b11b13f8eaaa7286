/*
 * Runs one message from takeover to deletion: DoProcessMsg records it as current, a scope guard
 * arranges EndMsg, and ExecuteMsgWithHook executes it between the profiler's begin and end calls.
 * The guard fires on return and on unwinding alike, so the error hooks still see a live message.
 */
#include "iCore/MsgProcessor.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgBase.h"

namespace
{
    // A non-owning shared pointer for the profiler: the processor keeps the ownership.
    boost::shared_ptr<iCore::MsgBase> ProfilerView(iCore::MsgBase* msg)
    {
        // Aliasing an empty shared_ptr gives a pointer with no control block, so dropping the last
        // copy deletes nothing.
        return boost::shared_ptr<iCore::MsgBase>(boost::shared_ptr<iCore::MsgBase>(), msg);
    }
}

iCore::MsgProcessor::~MsgProcessor() = default;

void iCore::MsgProcessor::DoProcessMsg(MsgBase* pT)
{
    ESS_ASSERT(pT != 0);
    if (m_currentMsg != nullptr)
        ESS_HALT(L"");
    m_currentMsg = pT;

    // Set up before OnMsgBegin, so a throw from there also ends the message.
    struct Guard
    {
        MsgProcessor& processor;
        ~Guard() { processor.EndMsg(); }
    } guard{*this};

    if (!m_profiler.IsEmpty())
    {
        boost::shared_ptr<MsgBase> view = ProfilerView(pT);
        m_profiler->OnMsgBegin(view);
    }
    ExecuteMsgWithHook(pT);
}

void iCore::MsgProcessor::EndMsg()
{
    if (!m_profiler.IsEmpty())
    {
        boost::shared_ptr<MsgBase> view = ProfilerView(m_currentMsg);
        m_profiler->OnMsgEnd(view);
    }
    MsgBase* msg = m_currentMsg;
    // Cleared before the delete, so code run by the message's destructor finds no current message.
    m_currentMsg = nullptr;
    delete msg;
}

void iCore::MsgProcessor::ExecuteMsgWithHook(MsgBase* msg)
{
    try
    {
        msg->Execute();
    }
    catch (const std::exception& e)
    {
        if (m_errorHooks.empty())
            throw;
        bool anyHandled = false;
        for (const auto& hook : m_errorHooks)
        {
            // Reset for each hook, and all hooks run: true from the first and false from the
            // second still counts as handled.
            bool handled = false;
            hook->OnMsgError(e, msg, handled);
            anyHandled = anyHandled || handled;
        }
        if (!anyHandled)
            throw;
    }
}

void iCore::MsgProcessor::AddErrorHook(Utils::SafeRef<IMsgProcessorErrorHook> hook)
{
    ESS_ASSERT(!hook.IsEmpty());
    m_errorHooks.push_back(hook);
}

// An empty reference turns profiling off; a profiler set while a message executes gets its
// OnMsgEnd without an OnMsgBegin.
void iCore::MsgProcessor::SetProfiler(Utils::SafeRef<IMsgProcessorProfiler> profiler)
{
    m_profiler = profiler;
}
