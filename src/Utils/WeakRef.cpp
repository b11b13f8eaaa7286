/*
 * Cuts the link between a host and its reference bodies from either side: the host's end empties
 * every listed body, a dropped body unlists itself.
 */
#include "Utils/WeakRef.h"

#include <algorithm>

namespace Utils
{
    WeakRefHost::~WeakRefHost()
    {
        m_checker.Assert();
        for (detail::IWeakRef* body : m_binds)
            body->Delete(this);
        m_binds.clear();
    }

    void WeakRefHost::Delete(const detail::IWeakRef* body)
    {
        m_checker.Assert();
        auto i = std::find(m_binds.begin(), m_binds.end(), body);
        ESS_ASSERT(i != m_binds.end());
        m_binds.erase(i);
    }
}
