/*
 * Turns a connection's counters into one line of text and narrows byte sizes to the int samples
 * they are made of.
 */
#include "SessTranspLayer/StlStats.h"

#include <climits>

#include <QString>
#include <fmt/format.h>

#include "Utils/QtNumberText.h"

namespace SessTranspLayer
{
    namespace
    {
        std::string Prefixed(long long value)
        {
            return Utils::PrefixFormat(value, 1024, 1, QStringLiteral("%1%2")).toStdString();
        }
    }

    StlStats::StlStats(int maxPacketSize) : m_maxPacketSize(maxPacketSize)
    {
    }

    std::string StlStats::ToString() const
    {
        return fmt::format("max packet {} bytes; sessions {}; send {}; recv {}", m_maxPacketSize, m_sessions,
                           ToStr(m_send), ToStr(m_recv));
    }

    std::string StlStats::ToStr(const Element& e)
    {
        // Leaving here also keeps the average below from dividing by a count of zero.
        if (e.Empty())
            return "N/A";
        return fmt::format("count {}, total {}bytes, avg {}bytes", e.Count(), Prefixed(e.Sum()),
                           Prefixed(e.Sum() / e.Count()));
    }

    int StlStats::Sample(std::size_t size)
    {
        // Compared as size_t before the cast, so 3000000000 bytes becomes 2147483647 instead of
        // turning negative.
        return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    }
}
