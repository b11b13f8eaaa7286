#pragma once
// How media-bridge clients obtain their transport: a factory function handed the client's
// message thread, log, event receiver and transport argument. The factory runs on that thread,
// which the transport then lives on; it may return null (no transport could be made).

#include <functional>
#include <memory>
#include <string>

#include <boost/variant.hpp>

#include "RuvirIzedizControl/MbcTransport.h"

namespace BvLogV2 { class Log; }
namespace iCore { class MsgThread; }

namespace RuvirIzedizControl
{
    struct NoneArg
    {
    };

    struct TcpClientArg
    {
        std::string m_host;
        std::string m_service;
        int m_port = -1;
    };

    struct ShMemArg
    {
        std::string m_name;
    };

    // Selects a client transport where a factory offers several.
    using ClientMbcTranspArg = boost::variant<NoneArg, TcpClientArg, ShMemArg>;

    struct MbcTranspCtorParams
    {
        iCore::MsgThread& m_thread;
        BvLogV2::Log& m_log;
        IMbcTranspEvents& m_events;
        const ClientMbcTranspArg* m_arg;  // valid during the call
    };

    using ClientTranspFactory = std::function<std::unique_ptr<IMbcTransp> (const MbcTranspCtorParams&)>;
}
