#pragma once
// The statistics of one session transport connection: its piece size, the sessions started, one
// send sample per packet handed to the transport (its whole size, before cutting) and one receive
// sample per chunk received. A value; copies are independent.

#include <cstddef>
#include <string>

#include "Utils/StatisticElement.h"

namespace SessTranspLayer
{
    class StlStats
    {
    public:
        using Element = Utils::StatisticElement<int, long long, unsigned int>;

        explicit StlStats(int maxPacketSize);

        // "max packet {} bytes; sessions {}; send {}; recv {}".
        std::string ToString() const;
        // "N/A" without samples, else "count {}, total {}bytes, avg {}bytes" with 1024-based prefixes.
        static std::string ToStr(const Element& e);
        // A size as a sample; sizes beyond an int count as the largest int.
        static int Sample(std::size_t size);

        int m_maxPacketSize;
        int m_sessions = 0;
        Element m_send;
        Element m_recv;
    };
}
