#pragma once
// The two record formatters. Neither adds a line terminator; both are stateless, called under the
// log root's mutex.
//
// CSV (log files): "<time>|<thread>| [<path>] | [<tag>] |<text>" where the thread is
// "<name> [<id>]" or the id alone, and each run of CR/LF in the text becomes "\n||||".
// Header: "time|thread|path|tag|data".
// Quick (console, UDP): "<time> [<path padded to 18>] [<tag padded to 8>] <text>"; no header.
// The time is "hh:mm:ss.mmm MM/dd" in local time, milliseconds cut, not rounded.

#include <boost/shared_ptr.hpp>

namespace BvLogV2
{
    class IFormatter;

    boost::shared_ptr<IFormatter> CreateCsvFormatter();
    boost::shared_ptr<IFormatter> CreateQuickFormatter();
}
