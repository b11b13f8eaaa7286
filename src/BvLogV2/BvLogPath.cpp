/*
 * Checks a node's name and builds its full name once, at construction: "Bench" under "R" becomes
 * "R.Bench".
 */
#include "BvLogV2/BvLogPath.h"

#include <fmt/format.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/HexDump.h"

namespace BvLogV2
{
    namespace
    {
        bool NameIsGood(const std::string& name)
        {
            if (name.empty())
                return false;
            // The signed cast makes bytes from 0x80 up negative, so one comparison refuses them
            // along with control characters: 0xE9 becomes -23.
            for (char c : name)
                if (c == '.' || static_cast<signed char>(c) <= 31)
                    return false;
            return true;
        }
    }

    Path::Path(const boost::shared_ptr<const Path>& parent, const std::string& name)
        : m_parent(parent), m_name(name)
    {
        if (!NameIsGood(m_name))
            ESS_HALT(fmt::format("Bad log name '{}' ({})", m_name,
                                 Utils::DumpToHexString(m_name.data(), m_name.size())));
        m_fullName = m_parent ? m_parent->FullName() + "." + m_name : m_name;
    }
}
