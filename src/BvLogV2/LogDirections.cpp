/*
 * Keeps the list of directions free of incomplete entries and repeated ids as they are added, and
 * describes the list as text. A list's description is built from that of its directions, which in
 * turn name the classes of their formatter and device.
 */
#include "BvLogV2/LogDirections.h"

#include <typeinfo>

#include <fmt/xchar.h>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/IFormatter.h"
#include "BvLogV2/IOutputDevice.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"

namespace BvLogV2
{
    namespace
    {
        // The class name without namespaces, then " '<info>'" when the object describes itself.
        template<class T>
        std::wstring Describe(const T& object)
        {
            // Both interfaces have virtual methods, so typeid gives the class of the actual
            // object, not the interface. Cutting after the last "::" turns "A::B::C" into "C".
            std::string name = Platform::FormatTypeidName(typeid(object).name());
            const std::size_t pos = name.rfind("::");
            if (pos != std::string::npos)
                name.erase(0, pos + 2);
            std::wstring text = StringToWString(name);
            const std::wstring info = object.Info();
            if (!info.empty())
                text += fmt::format(L" '{}'", info);
            return text;
        }
    }

    LogDirections::Direction::Direction(const std::string& id, const boost::shared_ptr<IFormatter>& formatter,
                                        const boost::shared_ptr<IOutputDevice>& device)
        : m_id(id), m_formatter(formatter), m_device(device)
    {
    }

    bool LogDirections::Direction::Valid() const
    {
        return !m_id.empty() && m_formatter && m_device;
    }

    std::wstring LogDirections::Direction::Info() const
    {
        // Both pointers are dereferenced, so the direction must be valid.
        return fmt::format(L"id '{}'; formatter {}; device {}", StringToWString(m_id), Describe(*m_formatter),
                           Describe(*m_device));
    }

    void LogDirections::Add(const Direction& dir)
    {
        ESS_ASSERT(dir.Valid());
        // Checked before the insertion, so the list never takes in the second entry.
        for (const Direction& d : m_list)
            if (d.m_id == dir.m_id)
                ESS_HALT("Dublicate direction: " + dir.m_id);
        m_list.push_back(dir);
    }

    std::wstring LogDirections::Info() const
    {
        std::wstring text;
        for (std::size_t i = 0; i < m_list.size(); ++i)
        {
            if (i != 0)
                text += L"\n";
            text += m_list[i].Info();
        }
        return text;
    }
}
