#pragma once
// VdiCommon::SendBacklog: the packets handed to a low-level transport whose result has not come
// back yet (the writes outstanding at the host, and the results on their way), and the marks that
// tell the owner to hold back data.
//
// The backlog turns full when a packet takes it above c_highWater and stays full until results
// bring it down to c_lowWater; each full period begins and ends once (hysteresis), whatever the
// packets in between. Nothing is refused here: the count only advises the owner (the channel
// adapter, which reports it to the bridge). The marks keep the relay far from the driver's limit
// of outstanding writes, which stays the last guard: with packets of at most 1600 bytes, 512 of
// them hold at most 800 KiB.
//
// Plain value; used on one thread (the adapter's).

#include <cstddef>

namespace VdiCommon
{
    class SendBacklog
    {
    public:
        static constexpr std::size_t c_highWater = 512;
        static constexpr std::size_t c_lowWater = 256;

        // A packet went to the transport; true when it began a full period.
        bool Sent();
        // A packet's result came; true when it ended a full period.
        bool Answered();

        bool Full() const { return m_full; }
        std::size_t Count() const { return m_count; }

    private:
        std::size_t m_count = 0;
        bool m_full = false;
    };
}
