/*
 * Decides whether a loopback connection comes from the media module by looking up the process
 * behind the peer's port and its descent from the keeper.
 */
#include "RuvirIzedizControl/ModulePeer.h"

#include "Platform/PeerProcess.h"

#include <cstring>
#include <utility>

namespace RuvirIzedizControl
{
    ModulePeer::ModulePeer(std::shared_ptr<Platform::DescriptorReserve> reserve)
        : m_reserve(reserve ? std::move(reserve) : std::make_shared<Platform::DescriptorReserve>())
    {
    }

    ModulePeer::Verdict ModulePeer::Check(std::uint16_t ourPort, std::uint16_t theirPort) const
    {
        Platform::LoopbackPeer peer;
        {
            // Lent for this block only, so the descriptor is back before the verdict is put
            // together.
            const Platform::DescriptorReserve::Lent lent(*m_reserve);
            peer = Platform::FindLoopbackPeer(ourPort, theirPort, m_keeper, false);
        }
        Verdict verdict;
        // With no keeper set the answer is no, whatever the lookup found.
        verdict.module = m_keeper > 0 && peer.inFamily;
        verdict.who = "uid " + (peer.found ? std::to_string(peer.uid) : std::string("unknown")) + ", pid " +
                      (peer.pid > 0 ? std::to_string(peer.pid) : std::string("unknown"));
        if (!verdict.module && peer.error != 0)
            verdict.unreadable = std::strerror(peer.error);
        return verdict;
    }
}
