#pragma once
// VdiCommon::CompletionPace: the bytes handed to the host whose result has not come back, how
// fast the host completes them (its pace), and how much it may be given to wait: at most
// c_horizonMs of that pace, never less than c_floorBytes. Whatever the owner sends next (a
// session's ping) waits at the host behind what waits there; within the horizon its answer comes
// well within the session's response time-out, on every link that carries the floor in that
// time-out. The floor is what a host that completes only in batches needs waiting (an observed
// client keeps 150 writes of up to 1600 bytes), and more than a fast host ever lets wait.
//
// The pace is measured over windows of c_windowMs of the time bytes wait at the host: the bytes
// completed in a window over its length. A quiet stretch while the owner held nothing back counts
// for at most a window (the host was not given more: it sat on what it keeps, it was not slow). A
// faster pace is taken at once; a slower one only from a window in which the owner held data
// back and still holds it back when the window ends (the host, not the sender, set the pace).
// Until a pace is known the floor holds.
//
// Results are taken as the oldest packet's (hosts complete in order). Plain value; used on one
// thread (the send backlog's owner's). Times are the caller's millisecond ticks.

#include <cstddef>
#include <cstdint>
#include <deque>

namespace VdiCommon
{
    class CompletionPace
    {
    public:
        static constexpr std::uint32_t c_horizonMs = 2000;
        static constexpr std::uint64_t c_floorBytes = 256 * 1024;
        static constexpr std::uint32_t c_windowMs = 250;

        // A packet of 'bytes' went to the host at 'now'; 'held': the owner holds data back.
        void Sent(std::uint32_t now, std::size_t bytes, bool held);
        // The oldest packet's result came at 'now'.
        void Answered(std::uint32_t now, bool held);

        // The most bytes that may wait at the host: the horizon's worth of the pace, or the floor.
        std::uint64_t Bound() const;
        // More bytes wait than the bound allows.
        bool Over() const { return m_waiting > Bound(); }
        // Few enough wait to send again after a hold: a quarter of the bound is free.
        bool Resumable() const { return m_waiting <= Bound() - Bound() / 4; }
        std::uint64_t Waiting() const { return m_waiting; }
        // Bytes a second; 0 until a window has shown one.
        std::uint64_t Pace() const { return m_pace; }

    private:
        void Elapse(std::uint32_t now, bool held);
        void CloseWindow(bool held);

        std::deque<std::uint32_t> m_sizes;  // of the packets waiting, oldest first
        std::uint64_t m_waiting = 0;
        std::uint64_t m_pace = 0;
        std::uint32_t m_last = 0;          // the last event
        std::uint64_t m_windowMs = 0;      // waiting time in the present window
        std::uint64_t m_windowBytes = 0;   // completed in it
        bool m_windowHeld = false;         // the owner held data back during it
    };
}
