#pragma once
// Keeps our descriptors off the standard streams' numbers 0, 1 and 2. A host may run with some of
// them closed; a new descriptor takes the lowest free number, so a log file or a socket of ours
// would then take the host's output or input. Descriptors we make ourselves are moved above 2;
// those a library makes inside a call (asio's reactor, Qt's file opens) are made while the free
// numbers among 0-2 are held. Stateless apart from the holder; any thread.

namespace Platform
{
    // 'fd' moved above 2, close-on-exec, the original closed; 'fd' itself when it is above 2
    // already or negative; -1 with errno when it cannot be moved (the original closed then too).
    int AboveStandardStreams(int fd);

    // While it lives, every number among 0-2 that was free holds the null device (close-on-exec),
    // so what is opened meanwhile lands above them; its end frees those numbers again, so the host
    // finds its numbering as it was. A number the host put a descriptor of its own on meanwhile
    // (dup2 onto it) is left alone. Short-lived, on the thread that made it.
    class StandardSlotsHeld
    {
    public:
        StandardSlotsHeld();
        ~StandardSlotsHeld();
        StandardSlotsHeld(const StandardSlotsHeld&) = delete;
        StandardSlotsHeld& operator=(const StandardSlotsHeld&) = delete;

    private:
        int m_held[3] = {-1, -1, -1};
        unsigned long m_device = 0;  // the null device's numbers, to know our own again
        unsigned long m_inode = 0;
    };
}
