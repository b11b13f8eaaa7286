#pragma once
// Who the relay's server serves: the media module started for it, or a process that module
// started. Until the start has been told (SetModule) nobody is; afterwards a connection is the
// module's when the system shows that its peer's socket is held by a process descended from the
// module's keeper (Platform::FindLoopbackPeer; the keeper itself holds no connection). What the
// peer sends plays no part.
//
// The order that makes this sound: the launcher runs the start to its end on the bridge's thread
// and tells the keeper before that thread handles any message, and the server's accepted
// connections reach it as messages on that thread; so every connection is checked with the
// module known (also for a start that outlasted its limit: the keeper is known then too). A
// connection checked while no module is known is not the module's.
//
// The system's tables are read with a descriptor kept aside (Platform::DescriptorReserve: the
// one given, which the relay holds from its start across its servers, or one of the peer's own
// taken at its making), so a host at its open-file limit still has its module checked; a check
// whose reads fail all the same (another thread took the number, or the limit was lowered below
// it) says why (Verdict's 'unreadable') and does not serve the connection.
//
// Shared by the server transport, which asks, and the launcher, which tells; both on the
// bridge's message thread.

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/DescriptorReserve.h"

namespace RuvirIzedizControl
{
    class ModulePeer
    {
    public:
        struct Verdict
        {
            bool module = false;
            std::string who;  // "uid <n>, pid <n>", "unknown" where the system does not tell
            std::string unreadable;  // why the system's tables could not be read; "" when they were
        };

        // 'reserve' null: a reserve of its own.
        explicit ModulePeer(std::shared_ptr<Platform::DescriptorReserve> reserve = nullptr);

        // The keeper's process id (the module is its only child); 0: no module runs.
        void SetModule(int keeper) { m_keeper = keeper; }
        int Module() const { return m_keeper; }

        // The connection between our port and the peer's.
        Verdict Check(std::uint16_t ourPort, std::uint16_t theirPort) const;

    private:
        int m_keeper = 0;
        const std::shared_ptr<Platform::DescriptorReserve> m_reserve;  // lent to each check's reads
    };
}
