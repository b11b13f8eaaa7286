#pragma once
// The client-side media-bridge transport of the plug-in: a channel adapter (VdiCommon/MbcAdapter.h)
// in the client role over the VMware channel driver's low-level transport, without a packet-size
// cap and without automatic reconnects. Called on the caller's message thread, which the adapter
// and the driver's transport then live on; the channel driver must exist. The transport argument
// is not used.

#include <memory>

#include "RuvirIzedizControl/MbcClientTransp.h"

namespace RuvirIzedizControl
{
    std::unique_ptr<IMbcTransp> CreateClientMbcTransport(const MbcTranspCtorParams& params);
}
