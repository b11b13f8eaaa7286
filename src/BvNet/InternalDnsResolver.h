#pragma once
// Asynchronous name resolution on the network thread, for the TCP and UDP engines (internal: it
// brings in asio). Resolve() asks the system resolver for the host and the service (or, without a
// service, the port in decimal), both address families, no flags; the callback gets the outcome
// unchanged on the network thread, unless the resolver is destroyed first: then it is never
// called. A resolution asio cannot start (its resolver thread refused) is that error, delivered
// the same way. Constructed, used and destroyed on one thread (fatal "Current()" elsewhere).

#include <string>

#include <boost/asio/ip/basic_resolver.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <boost/bind/bind.hpp>
#include <boost/function.hpp>

#include "BvNet/HostAddr.h"
#include "Utils/AliveCallback.h"
#include "Utils/LexicalCast.h"
#include "Utils/ThreadContextChecker.h"

namespace BvNet
{
    template<class P>
    class InternalDnsResolver
    {
    public:
        using Iterator = boost::asio::ip::basic_resolver_iterator<P>;
        using Callback = boost::function<void (boost::system::error_code, Iterator)>;

        explicit InternalDnsResolver(boost::asio::io_context& io) : m_resolver(io) {}
        InternalDnsResolver(const InternalDnsResolver&) = delete;
        InternalDnsResolver& operator=(const InternalDnsResolver&) = delete;

        ~InternalDnsResolver() { m_checker.Assert(); }

        void Resolve(const HostAddr& addr, const Callback& callback)
        {
            m_checker.Assert();
            using Results = boost::asio::ip::basic_resolver_results<P>;
            const boost::function<void (boost::system::error_code, Results)> handler =
                m_guard(boost::function<void (boost::system::error_code, Results)>(
                    [this, callback](boost::system::error_code error, Results entries) {
                        OnResolve(error, entries, callback);
                    }));
            const std::string service = addr.Service().empty() ? LexicalCast<std::string>(addr.Port()) : addr.Service();
            try
            {
                m_resolver.async_resolve(addr.Host(), service, handler);
            }
            catch (const boost::system::system_error& e)
            {
                // asio's resolver thread could not start (the process cap reached): the outcome is
                // that error, delivered as any other.
                const boost::system::error_code error = e.code();
                boost::asio::post(m_resolver.get_executor(), [handler, error]() { handler(error, Results()); });
            }
        }

        void OnResolve(const boost::system::error_code& error, const Iterator& entries, const Callback& callback)
        {
            callback(error, entries);
        }

    private:
        boost::asio::ip::basic_resolver<P> m_resolver;
        Utils::ThreadContextChecker m_checker;
        Utils::AliveCallback<Utils::details::AliveCallbackStrategyThreadUnsafe> m_guard;
    };
}
