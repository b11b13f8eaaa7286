#pragma once
// Keeps our descriptors off the standard streams' numbers 0, 1 and 2. A host may run with some of
// them closed; a new descriptor takes the lowest free number, so a log file or a socket of ours
// would then take the host's output or input. Descriptors we make ourselves are moved above 2 or
// opened while the free numbers are held; those a library makes inside a call (asio's reactor,
// Qt's file opens) are made while the free numbers among 0-2 are held. Any thread.

namespace Platform
{
    // 'fd' moved above 2, close-on-exec, the original closed; 'fd' itself when it is above 2
    // already; -1 with errno when it cannot be moved (the original closed then too). A negative
    // 'fd' is given back with errno as the failed call that made it left it.
    int AboveStandardStreams(int fd);

    // One process-wide hold on the free numbers among 0-2, shared by every holder alive (counted,
    // under a lock). A new holder puts the null device (close-on-exec) on each of them that is
    // free, so what is opened meanwhile, on any thread, lands above them; the end of the last
    // holder alive frees them again, so the host finds its numbering as it was. A number the host
    // put a descriptor of its own on meanwhile (dup2 onto it) is left alone. Short-lived; any
    // thread.
    class StandardSlotsHeld
    {
    public:
        StandardSlotsHeld();
        ~StandardSlotsHeld();
        StandardSlotsHeld(const StandardSlotsHeld&) = delete;
        StandardSlotsHeld& operator=(const StandardSlotsHeld&) = delete;
    };
}
