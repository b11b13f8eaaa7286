#pragma once
// Logical channels over one media-bridge stream. A Context has an id; a packet's
// contextToDispatch names the context that is to handle it. ContextHandler keeps the registered
// contexts (not owned) and a default context, id 0, that takes every packet no registered context
// claims.
//
// Dispatch of a packet: the newest registered context with the packet's id, else the default one;
// a "Dispatch to <context>; <packet>" trace unless the message class is non-traceable; a
// registered context that refuses the packet (handler returns false) passes it on to the default
// context after the warning "Packet was not dispatched, try with default handler"; the default
// context must take every packet (fatal "ok" otherwise).
//
// A context with an id other than 0 registers itself for its whole life ("Register context: "
// and "Unregister context: " records on the handler's log) and must be gone before its handler.
// Everything runs on the owning endpoint's thread. A handler may destroy the ContextHandler (or
// its owner) while a packet is dispatched: Dispatch() then reports it and touches nothing more.

#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include "MbProtocol/PackHeader.h"
#include "Utils/IBasicInterface.h"

namespace BvLogV2 { class Log; }

namespace MbProtocol
{
    class ContextHandler;
    class Packet;

    class Context : public Utils::IVirtualDestroy, boost::noncopyable
    {
    public:
        using OnPacketFn = boost::function<bool (const Packet&)>;  // true: handled

        Context(ContextHandler& handler, ContextId id, const std::string& desc, const OnPacketFn& handlerFn);
        ~Context() override;

        bool IsDefault() const { return m_id == 0; }
        ContextId Id() const { return m_id; }
        std::string Info() const;  // "'desc'[id]"
        bool Dispatch(const Packet& packet) { return m_handlerFn(packet); }

    private:
        ContextHandler& m_handler;
        ContextId m_id;
        std::string m_desc;
        OnPacketFn m_handlerFn;
    };

    class ContextHandler : boost::noncopyable
    {
    public:
        virtual BvLogV2::Log& GetLog() = 0;

        void RegisterContext(Context* p);
        void UnregisterContext(Context* p);

    protected:
        explicit ContextHandler(const Context::OnPacketFn& defaultHandler);
        virtual ~ContextHandler();

        // Dispatches one packet by the rule above. False: a handler destroyed this object, which
        // the caller must not touch any more.
        bool Dispatch(const Packet& packet);

    private:
        // One running Dispatch(): the destructor marks every running one, innermost first.
        struct DispatchFrame
        {
            bool m_alive = true;
            DispatchFrame* m_outer = nullptr;
        };
        class FrameScope;

        Context& Target(ContextId id);

        std::vector<Context*> m_handlers;  // oldest first
        Context m_default;
        DispatchFrame* m_frames = nullptr;  // the innermost running Dispatch()
    };
}
