#pragma once
// Turns a received packet into a call of one member of an events interface: one handler per
// message class, tried in registration order; the handler of the packet's class takes the
// message, calls the optional match function (packet, message, raw type name) and then the
// member with the message. Runs on the endpoint's thread; the target must outlive the dispatcher.

#include <string>
#include <typeinfo>
#include <vector>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include "MbProtocol/Packet.h"

namespace MbProtocol
{
    template<class TEvents>
    class MbDispatcher : boost::noncopyable
    {
    public:
        using OnMatchFn = boost::function<void (const Packet&, const MetaObject&, const std::string&)>;

        MbDispatcher(TEvents* target, const OnMatchFn& onMatch) : m_target(target), m_onMatch(onMatch) {}

        template<class T>
        void Add(void (TEvents::*member)(const T&))
        {
            m_handlers.push_back([this, member](const Packet& packet) {
                const boost::shared_ptr<T> message = packet.As<T>();
                if (!message)
                    return false;
                if (m_onMatch)
                    m_onMatch(packet, *message, typeid(T).name());
                (m_target->*member)(*message);
                return true;
            });
        }

        // Whether a handler took the packet.
        bool Dispatch(const Packet& packet) const
        {
            for (const auto& handler : m_handlers)
                if (handler(packet))
                    return true;
            return false;
        }

    private:
        TEvents* m_target;
        OnMatchFn m_onMatch;
        std::vector<boost::function<bool (const Packet&)>> m_handlers;
    };
}
