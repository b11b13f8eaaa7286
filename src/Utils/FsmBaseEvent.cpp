/*
 * Gives events their default log and JSON text, both built on TypeName(), so a class that
 * overrides neither still shows its own name.
 */
#include "Utils/FsmBaseEvent.h"

#include <typeinfo>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "Platform/PlatformStackTrace.h"
#include "Utils/StringUtils.h"

namespace Utils
{
    std::wstring FsmBaseEvent::ToLogString() const
    {
        return TypeName();
    }

    std::wstring FsmBaseEvent::ToJson() const
    {
        return fmt::format(L"{{\"typename\":\"{}\"}}", TypeName());
    }

    std::wstring FsmBaseEvent::TypeName() const
    {
        std::string name = Platform::FormatTypeidName(typeid(*this).name());
        // Without "::" the name stays whole; in "Ns::Conn::EvPing" the last one is at 8, so 10
        // characters go.
        const std::size_t pos = name.rfind("::");
        if (pos != std::string::npos)
            name.erase(0, pos + 2);
        return Utf8ToWstring(name);
    }
}
