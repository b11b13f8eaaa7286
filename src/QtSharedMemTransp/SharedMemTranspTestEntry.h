#pragma once
// The entry mode "SharedMemTranspTest" (console kept): the shared-memory transport between two
// processes, end to end with media-bridge framing.
//
//   <application> /entry SharedMemTranspTest <isServer> <memName>
//
// Run once as server ("true", "1", "T", ...: creates the segment, rings of 4096 bytes each way)
// and once as client ("false", "0", "f", ...: attaches) under one name. Each side sends numbered
// test packets (SharedMemTestPacket.h) of random size and fill in random bursts, checks that the
// peer's numbers run 0, 1, 2, ... and prints to standard output, one flushed line each:
//   "state: <state>[; <reason>]"            every state change of the transport;
//   "recv <stat>; send <stat>"              every 15 s (StatText);
//   "Recv wrong num <n>, excpected <m>"     a packet out of order;
//   "Recv bad packet, the test fails"       the endpoint refused a packet (the test goes on);
//   "Recv bad stream, the test ends"        the peer's stream could not be read any more;
//   "Recv error: <text>"                    an exception while receiving.
// It ends when the transport leaves Connected, on any of the three receive failures, or when a
// character arrives on standard input (checked every second).
//
// Exit code: 1 after an Error state, a wrong packet number, a packet the endpoint refused (even the
// last one), a bad stream or receive error, else 0 (the peer disconnected or timed out, a key
// ended it). A missing or surplus argument, a flag that is not a boolean text and an empty memName
// print a line naming the argument (Utils/EntryArgs.h), then "usage: boolIsServer memName", and
// give -1 (255), as every mode's bad arguments do; nothing is started.
//
// Entry blocks its caller: the test runs on a message thread "Test" of its own and takes no lock.

#include <string>

#include "Utils/StatisticElement.h"

namespace Utils { class ArgStringList; }

namespace QtSharedMemTransp
{
    namespace SelfTest
    {
        using SizeStat = Utils::StatisticElement<int, long long, unsigned int>;

        int Entry(const Utils::ArgStringList& args);

        // "(empty)", or "packets <count>, size <total>" with the total below 1024 as it is, else
        // with one decimal and K, M, G, T or P (powers of 1024): 1536 gives "1.5K".
        std::string StatText(const SizeStat& stat);
    }
}
