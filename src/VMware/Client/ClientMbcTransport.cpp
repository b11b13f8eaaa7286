/*
 * Fills an adapter environment from the caller's parameters and passes it to the shared factory,
 * which returns the finished transport.
 */
#include "VMware/Client/ClientMbcTransport.h"

#include "VMware/Client/ChannelDriver.h"
#include "VdiCommon/MbcAdapter.h"

namespace RuvirIzedizControl
{
    std::unique_ptr<IMbcTransp> CreateClientMbcTransport(const MbcTranspCtorParams& params)
    {
        const VdiCommon::MbcAdapterEnv env{
            params.m_thread,
            params.m_log,
            false,
            params.m_events,
            [](const VdiCommon::LlEnvToCreate& ll) {
                // Thread, log and events come from the adapter's request, not from params.
                return VMware::Client::CreateLowLevelTransport(ll.m_thread, ll.m_log, ll.m_events);
            },
            boost::none,
            false,
        };
        return VdiCommon::CreateTransport(env);
    }
}
