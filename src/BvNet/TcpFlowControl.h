#pragma once
// BvNet::TcpFlowControl: the bounds on the memory one TCP socket holds for data in transit, shared
// (boost::shared_ptr) by the socket on its message thread and its engines on the network thread.
//
// Sending: the engine queues what the user hands it until the peer takes it; when the queue would
// grow beyond the send limit (a setting, c_defaultSendLimit unless changed; any thread) the
// connection ends with the error "Send queue limit exceeded".
// Receiving: the engine counts each read it hands on (Received) and the socket counts the chunks
// its user's thread has taken (Taken). While more than c_receiveWindow bytes wait, the engine
// stops reading (the peer is then slowed by TCP itself); the first Taken that brings the count
// back within the window calls the resume function the engine left, once. Nothing is dropped or
// reordered: reading simply waits.
// Drain reports: whether the engine reports AllDataSent to the user at all (on unless a user that
// ignores it turns it off; any thread). Off, the engine skips the report and what it would post.
// Counters and the resume function are under one mutex; the resume function runs unlocked, on the
// thread that took the chunks (it only posts to the network thread).

#include <atomic>
#include <cstddef>
#include <mutex>

#include <boost/function.hpp>

namespace BvNet
{
    class TcpFlowControl
    {
    public:
        static constexpr std::size_t c_defaultSendLimit = std::size_t(64) << 20;
        static constexpr std::size_t c_receiveWindow = std::size_t(4) << 20;

        void SetSendLimit(std::size_t bytes) { m_sendLimit.store(bytes); }
        std::size_t SendLimit() const { return m_sendLimit.load(); }

        void SetReportDrains(bool report) { m_reportDrains.store(report); }
        bool ReportDrains() const { return m_reportDrains.load(std::memory_order_relaxed); }

        // Network thread: a read of 'bytes' goes to the user's thread. False when reading must
        // pause: the engine then calls Pause. 'room' gets how many more bytes may wait before
        // that (0 when none).
        bool Received(std::size_t bytes, std::size_t& room);
        // Network thread: leaves 'resume' to be called once the waiting chunks are taken. False
        // when they were taken meanwhile: nothing is left, reading goes on at once.
        bool Pause(const boost::function<void ()>& resume);
        // User's thread: chunks of 'bytes' in all were delivered (or dropped).
        void Taken(std::size_t bytes);
        // Network thread, as the engine that paused goes: the resume it left is dropped there
        // (it holds the engine's guard, which must go on the network thread), not with the last
        // holder of this object.
        void DropResume();
        // Bytes of received chunks not taken yet.
        std::size_t Waiting() const;

    private:
        std::atomic<std::size_t> m_sendLimit{c_defaultSendLimit};
        std::atomic<bool> m_reportDrains{true};
        mutable std::mutex m_mutex;
        std::size_t m_waiting = 0;
        boost::function<void ()> m_resume;  // set while reading is paused
    };
}
