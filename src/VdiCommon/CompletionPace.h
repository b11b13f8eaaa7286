#pragma once
// VdiCommon::CompletionPace: the bytes handed to the host whose result has not come back, and how
// fast the host completes them (its pace). It measures; what may wait is the send backlog's to say
// (SendBacklog.h).
//
// The pace is measured over windows of c_windowMs of the time bytes wait at the host from its
// first result (the wait before it is the host's start, what it needs waiting, not its pace): the
// bytes completed in a window over its length. A quiet stretch while the owner held nothing back counts
// for at most a window (the host was not given more: it sat on what it keeps, it was not slow). A
// window is taken when it is at least as fast as the pace, or when the owner held data back in it
// and still does when it ends (the host, not the sender, set its pace); the pace is the mean of the
// last c_windows windows taken (bytes over time), so one window's burst of results moves it by a
// share only. The pace is 0 until two windows are taken.
//
// The link's rate (LinkRate) is the rate at which results come while bytes wait: the same windows
// over the time between results, a gap counted as the time it was up to c_gapMs (a host that
// completes every second carries no more than its results show, a gap is not nothing; a longer one
// is a stop, or a batching host's wait for what the owner holds back while it learns the batch, and
// counts for c_gapMs: a stop lowers the rate shown for a second of windows at most), taken as the
// pace's are (only from when the owner held data back, a slower one only while it still does:
// results that come as the owner sends are not the link's); before a window closes, what the
// present one shows, from when the owner held data back, once its results have spanned
// c_estimateMs. The results of the first moment (the first ones, and those
// that follow closer than c_estimateMs apart until they span c_spanMs) waited through the host's
// start: until later results show the link (StartOnly), the rate is their bytes over the whole wait
// before them (up to c_gapMs) and their own span. That is a slow link's rate from its first packet
// and a timer host's from its first tick; a host that sits on its first writes until enough wait
// shows less than its link until its next results. A burst of results (a host's buffer that takes
// writes at once) shows no rate until it has carried more than a buffer takes (c_bufferBytes) over
// real time (c_spanMs), however long the owner took to write it: results the host completed at once
// (each within c_spanMs of its write: a loaded machine may make a buffer's results late), from one
// written after the last result, are held apart until then, and count for nothing when a result
// that waited c_spanMs or more ends them before (a socket buffer that emptied while the owner sent
// nothing takes the next writes at once, whatever its link carries); a first moment the host
// completed at once shows none until it carried as much. Nor do first results that came after more
// than c_gapMs: the host sat on its writes (its start, a batching host's need), or the link stopped.
// UsualGap is the longest gap between results in those windows and the present one, from the
// first moment on, of those up to a quarter above c_gapMs: a timer host's period (a longer quiet is
// a stop, or a batching host's wait for what the owner holds back, no period). A quiet after
// results that came one by one at the link's pace (each within c_estimateMs, or a write and a half
// at its rate, of the one before) over c_estimateMs or more counts only once the next result shows
// it is no pause in that pace: a batching host that waited for more after its batch, or a link that
// stopped a moment, completes at the link's pace again; a link that fell goes on at its new pace. A
// timer host's results come together at its tick.
//
// Results are taken as the oldest packet's (hosts complete in order). Plain value; used on one
// thread (the send backlog's owner's). Times are the caller's millisecond ticks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace VdiCommon
{
    class CompletionPace
    {
    public:
        static constexpr std::uint32_t c_windowMs = 250;
        static constexpr std::size_t c_windows = 4;
        static constexpr std::uint32_t c_estimateMs = 20;
        static constexpr std::uint32_t c_gapMs = 1000;
        static constexpr std::uint32_t c_spanMs = 100;  // the real time results show a rate over
        // The most a host's buffer is taken to hold (a socket buffer's 256 KiB and half as much
        // again: the writes right behind it may complete at once too): results it completed at once
        // (each within c_spanMs of its write) show a rate only once they carried more.
        static constexpr std::uint64_t c_bufferBytes = 384 * 1024;

        // A packet of 'bytes' went to the host at 'now'; 'held': the owner holds data back.
        void Sent(std::uint32_t now, std::size_t bytes, bool held);
        // The oldest packet's result came at 'now'.
        void Answered(std::uint32_t now, bool held);

        std::uint64_t Waiting() const { return m_waiting; }
        // How long the oldest packet waiting has waited at 'now'; 0 while none waits.
        std::uint32_t OldestWaitMs(std::uint32_t now) const { return m_sizes.empty() ? 0 : now - m_sizes.front().m_at; }
        // The largest packet sent.
        std::uint64_t Largest() const { return m_largest; }
        // Bytes a second, the mean of the windows taken; 0 until two are.
        std::uint64_t Pace() const;
        // Bytes a second while results come; 0 while none has.
        std::uint64_t LinkRate() const;
        // Whether any result came.
        bool AnyResult() const { return m_startMs != 0; }
        // Whether the link's rate rests on the first moment's results alone (their bytes over the
        // whole wait before them): a slow link's or a timer host's rate, or a batching host's start.
        bool StartOnly() const;
        // The longest gap between results (counted as LinkRate counts it) in the windows it reads and
        // the present one: a host that completes every T ms shows T; a quiet longer than a quarter
        // above c_gapMs is none, nor a pause in the link's pace.
        std::uint32_t UsualGap() const;
        // The gap every one of the last c_windows windows shows (the shortest of their longest): a
        // host that completes every T ms shows T; a single stop or a slow moment is no period. 0
        // until c_windows windows are taken.
        std::uint32_t Period() const;

    private:
        struct Window
        {
            std::uint64_t m_ms = 0;
            std::uint64_t m_bytes = 0;
            std::uint32_t m_gap = 0;  // the longest gap between results in it (the link's only)
        };

        // The last c_windows windows taken, a ring.
        struct Windows
        {
            std::array<Window, c_windows> m_ring{};
            std::size_t m_count = 0;
            std::size_t m_next = 0;  // where the next one goes

            void Take(const Window& window);
            Window Sum() const;
            std::uint32_t ShortestGap() const;
        };

        // What a result adds: it is one of the first moment's, or the bytes it counts (a burst's
        // once it carried more than a buffer takes; none while it is held apart, or when it is
        // dropped), and the time of a burst it dropped (not the host's either).
        struct Counted
        {
            bool m_start = false;
            std::uint64_t m_bytes = 0;
            std::uint64_t m_droppedMs = 0;
        };

        struct Waiter
        {
            std::uint32_t m_bytes;
            std::uint32_t m_at;  // when it was sent
        };

        void Elapse(std::uint32_t now, bool held);
        void CloseWindow(bool held);
        // Counts the result of 'packet' for the link's rate.
        Counted Carried(std::uint32_t now, const Waiter& packet, bool held);
        bool Burst(std::uint32_t now, bool atOnce, bool starts, Window& result, std::uint64_t& droppedMs);
        // Whether a result at 'now' is one of the first moment's (the first results, come together).
        bool Starting(std::uint32_t now, bool atOnce);
        // The largest write's time at the link's rate; 0 while none shows.
        std::uint64_t WriteMs() const;
        // The first moment's time: the wait before its first result and its own span.
        std::uint32_t StartSpanMs() const { return m_startMs + (m_startLast - m_startAt); }

        std::deque<Waiter> m_sizes;  // the packets waiting, oldest first
        std::uint64_t m_waiting = 0;
        std::uint64_t m_largest = 0;
        Windows m_taken;  // the pace's
        std::uint32_t m_last = 0;  // the last event
        Window m_window;           // the present window: waiting time, bytes completed
        bool m_answeredAny = false;  // the pace's time runs from the first result
        bool m_windowHeld = false;  // the owner held data back during it
        // The link's rate: windows of the time between results.
        Windows m_carried;
        Window m_carry;
        std::uint32_t m_carryFrom = 0;  // the last result, or the first write after none waited
        std::uint32_t m_runFrom = 0;    // the first of the results since, each close after the one before
        std::uint32_t m_pendingGap = 0;  // a quiet after such results: a period if the next result is not close
        bool m_carryFromSend = false;   // m_carryFrom is that write's
        bool m_carryHeld = false;       // the owner held data back during the present one
        // Results the host completed at once, held apart until they carried more than c_bufferBytes
        // over c_spanMs.
        Window m_burst;
        bool m_burstOn = false;
        std::uint32_t m_burstAt = 0;
        // The first moment results came: its bytes, and the wait before it (0: none came yet).
        std::uint32_t m_startAt = 0;
        std::uint32_t m_startLast = 0;  // its last result
        std::uint64_t m_startBytes = 0;
        std::uint32_t m_startMs = 0;
        bool m_startLong = false;  // the wait before it was longer than c_gapMs: the host's start, no rate
        bool m_startAtOnce = false;  // the host completed each of its results at once
    };
}
