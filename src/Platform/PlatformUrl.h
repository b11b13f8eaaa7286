#pragma once
// What opening a URL in a new application instance takes.

#include <string>

namespace Platform
{
    struct UrlInChildProcessParam
    {
        std::wstring m_url;
    };
}
