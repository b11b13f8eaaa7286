#pragma once
// "host:port" texts: the host part, and whether it is a literal IPv4 address.

#include <string>

namespace UtilsQt
{
    // The text before the last ":" (possibly empty); the whole text when it has no ":".
    std::string CutPort(const std::string& hostPort);
    // True when the host part (UTF-8) parses as an IPv4 address; names, IPv6, empty: false.
    bool IsIPv4(const std::string& hostPort);
}
