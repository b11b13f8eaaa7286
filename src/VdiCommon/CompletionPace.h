#pragma once
// VdiCommon::CompletionPace: the bytes handed to the host whose result has not come back, how
// fast the host completes them (its pace), and how much it may be given to wait: at most
// c_horizonMs of that pace, never less than c_floorBytes. Whatever the owner sends next (a
// session's ping) waits at the host behind what waits there; within the horizon its answer comes
// well within the session's response time-out, on every link that carries the floor in that
// time-out (about 32 KB/s and up). The floor is more than a fast host ever lets wait and more than
// an observed client that completes in batches keeps (150 writes of up to 1600 bytes).
//
// The pace is measured over windows of c_windowMs of the time bytes wait at the host: the bytes
// completed in a window over its length. A quiet stretch while the owner held nothing back counts
// for at most a window (the host was not given more: it sat on what it keeps, it was not slow). A
// window is taken when it is at least as fast as the pace, or when the owner held data back in it
// and still does when it ends (the host, not the sender, set its pace); the pace is the mean of the
// last c_windows windows taken (bytes over time), so one window's burst of results moves it by a
// share only. Until two windows are taken the floor holds; the host is known to complete at a pace
// of its own (Known) from the first window in which it completed anything.
//
// Results are taken as the oldest packet's (hosts complete in order). Plain value; used on one
// thread (the send backlog's owner's). Times are the caller's millisecond ticks.

#include <algorithm>
#include <array>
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
        static constexpr std::size_t c_windows = 4;
        // What the observed client that completes in batches keeps waiting: 150 writes of up to
        // 1600 bytes.
        static constexpr std::uint64_t c_batchKeptBytes = 150 * 1600;

        // A packet of 'bytes' went to the host at 'now'; 'held': the owner holds data back.
        void Sent(std::uint32_t now, std::size_t bytes, bool held);
        // The oldest packet's result came at 'now'.
        void Answered(std::uint32_t now, bool held);

        // The most bytes that may wait at the host: the horizon's worth of the pace, or the floor.
        std::uint64_t Bound() const;
        // More bytes wait than the bound allows.
        bool Over() const { return m_waiting > Bound(); }
        // Few enough wait to send again after a hold: a quarter of the bound is free, or no more
        // wait than a host that completes in batches may keep for good (at the floor a quarter
        // free is less: a hold that ended only there would wait for results that host never gives).
        bool Resumable() const { return m_waiting <= std::max(Bound() - Bound() / 4, c_batchKeptBytes); }
        // Whether the bound has no room for another packet of the largest size sent: more waiting
        // would bring nothing from a link whose pace is what holds them.
        bool AtBound() const { return m_waiting + m_largest > Bound(); }
        std::uint64_t Waiting() const { return m_waiting; }
        // Bytes a second, the mean of the windows taken; 0 until two are.
        std::uint64_t Pace() const;
        // A window in which the host completed something has ended: it has a pace of its own.
        bool Known() const { return m_known; }

    private:
        struct Window
        {
            std::uint64_t m_ms = 0;
            std::uint64_t m_bytes = 0;
        };

        void Elapse(std::uint32_t now, bool held);
        void CloseWindow(bool held);

        std::deque<std::uint32_t> m_sizes;  // of the packets waiting, oldest first
        std::uint64_t m_waiting = 0;
        std::uint64_t m_largest = 0;  // the largest packet sent
        std::array<Window, c_windows> m_taken{};  // the last windows taken, a ring
        std::size_t m_takenCount = 0;
        std::size_t m_next = 0;  // where the next window taken goes in the ring
        bool m_known = false;
        std::uint32_t m_last = 0;  // the last event
        Window m_window;           // the present window: waiting time, bytes completed
        bool m_windowHeld = false;  // the owner held data back during it
    };
}
