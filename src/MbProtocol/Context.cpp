/*
 * Routes each packet to a context and survives a handler that destroys the whole routing object.
 * Contexts enter and leave the handler's list in their constructor and destructor. Each running
 * dispatch keeps a frame on the call stack, linked from the handler; the handler's destructor
 * marks these frames, and the dispatch reads its own mark after each callback before it touches a
 * member.
 */
#include "MbProtocol/Context.h"

#include <algorithm>

#include "BvLogV2/Log.h"
#include "ESS/ErrorsSubsystem.h"
#include "MbProtocol/Packet.h"

namespace MbProtocol
{
    Context::Context(ContextHandler& handler, ContextId id, const std::string& desc, const OnPacketFn& handlerFn)
        : m_handler(handler), m_id(id), m_desc(desc), m_handlerFn(handlerFn)
    {
        ESS_ASSERT(!m_desc.empty());
        ESS_ASSERT(m_handlerFn);
        // The default context is a member of the handler, built and destroyed while the derived
        // part does not exist. Registering it would call the pure virtual GetLog() at that time.
        if (!IsDefault())
            m_handler.RegisterContext(this);
    }

    Context::~Context()
    {
        if (!IsDefault())
            m_handler.UnregisterContext(this);
    }

    std::string Context::Info() const
    {
        return "'" + m_desc + "'[" + std::to_string(m_id) + "]";
    }

    // Links a frame in for one Dispatch() and out again, unless the handler is gone meanwhile.
    class ContextHandler::FrameScope
    {
    public:
        explicit FrameScope(ContextHandler& owner) : m_owner(owner)
        {
            // Nested dispatches form a stack: the new frame remembers the previous innermost one,
            // and the destructor puts that back.
            m_frame.m_outer = m_owner.m_frames;
            m_owner.m_frames = &m_frame;
        }

        ~FrameScope()
        {
            // When the mark is cleared, m_owner refers to a destroyed object; the frame itself is
            // still valid, as it lives in this scope.
            if (m_frame.m_alive)
                m_owner.m_frames = m_frame.m_outer;
        }

        FrameScope(const FrameScope&) = delete;
        FrameScope& operator=(const FrameScope&) = delete;

        bool OwnerAlive() const { return m_frame.m_alive; }

    private:
        ContextHandler& m_owner;
        DispatchFrame m_frame;
    };

    ContextHandler::ContextHandler(const Context::OnPacketFn& defaultHandler)
        : m_default(*this, 0, "default", defaultHandler)
    {
    }

    ContextHandler::~ContextHandler()
    {
        // All running dispatches must learn of it, not just the innermost, since each one regains
        // control as the calls unwind.
        for (DispatchFrame* f = m_frames; f != nullptr; f = f->m_outer)
            f->m_alive = false;
    }

    void ContextHandler::RegisterContext(Context* p)
    {
        ESS_ASSERT(p != 0);
        ESS_ASSERT(!p->IsDefault());
        GetLog().Add(*BvLogV2::g_info, "Register context: {}", p->Info());
        m_handlers.push_back(p);
    }

    void ContextHandler::UnregisterContext(Context* p)
    {
        ESS_ASSERT(p != 0);
        GetLog().Add(*BvLogV2::g_info, "Unregister context: {}", p->Info());
        const auto end = std::remove(m_handlers.begin(), m_handlers.end(), p);
        const auto removed = std::distance(end, m_handlers.end());
        m_handlers.erase(end, m_handlers.end());
        // Exactly one entry must go: 0 means the context was not registered, 2 that it was
        // registered twice.
        if (removed != 1)
            ESS_HALT("Utils::RemoveAllByValue(m_handlers, p) == 1");
    }

    Context& ContextHandler::Target(ContextId id)
    {
        // Searched from the back, so of two contexts with the same id the newer one hides the
        // older until it is unregistered.
        const auto it = std::find_if(m_handlers.rbegin(), m_handlers.rend(), [id](Context* c) { return c->Id() == id; });
        return it == m_handlers.rend() ? m_default : **it;
    }

    bool ContextHandler::Dispatch(const Packet& packet)
    {
        const FrameScope scope(*this);
        Context& target = Target(packet.Header().contextToDispatch);
        // Read before the call, because the handler may destroy the target context.
        const bool toDefault = target.IsDefault();
        if (!packet.NonTraceable() && Traced(GetLog()))
            packet.ToLog("Dispatch to " + target.Info() + "; ", GetLog(), false);

        bool ok = target.Dispatch(packet);
        // Must come before any use of a member; the handler's own result no longer matters then.
        if (!scope.OwnerAlive())
            return false;
        if (!ok && !toDefault)
        {
            GetLog().Add(*BvLogV2::g_warning, "Packet was not dispatched, try with default handler");
            ok = m_default.Dispatch(packet);
            // The default handler may destroy the object just as well, so the mark is read again.
            if (!scope.OwnerAlive())
                return false;
        }
        ESS_ASSERT(ok);
        return true;
    }
}
