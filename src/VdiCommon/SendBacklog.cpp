#include "VdiCommon/SendBacklog.h"

namespace VdiCommon
{
    bool SendBacklog::Sent()
    {
        ++m_count;
        if (m_full || m_count <= c_highWater)
            return false;
        m_full = true;
        return true;
    }

    bool SendBacklog::Answered()
    {
        if (m_count > 0)
            --m_count;  // a result without its packet (never expected) does not wrap the count
        if (!m_full || m_count > c_lowWater)
            return false;
        m_full = false;
        return true;
    }
}
