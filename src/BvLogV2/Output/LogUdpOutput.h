#pragma once
// BvLogV2::LogUdpOutput: the output device that sends every record to one UDP collector
// "host:port" (split at the last ":"; a host name is resolved again for every send).
//
// Write never waits for the network: the device owns a message thread "log-udp-sock" on which its
// Body and the Body's UDP socket live; Write posts a copy of the text there, where it is encoded
// as UTF-8 and cut into datagrams of at most 512 bytes, every one but the last followed by "[...]".
// Records are sent while the device is enabled (SetEnabled, any thread) and not blocked. The first
// socket error blocks the device for good and writes one "UDP device error '<text>'" record to the
// root node. A target that is not host:port, or a local socket that cannot be bound, is logged the
// same way (on the creating thread, once the thread exists) and leaves the device blocked, as does
// a thread that cannot start ("UDP device error 'Can't start thread <name>: <reason>'", the host
// thread "Hostlog-udp-sock/..." or the device's own: the device then has no thread and drops every
// record).
//
// Created and destroyed on one thread, outside the log root's mutex (LogRoot::ChangeDirections
// does both outside it); destruction stops the thread, so records still queued are not sent. It
// waits for the thread's end c_stopLimit at most, or until the destroying thread's stop deadline
// (Utils/StopDeadline.h: the host's disconnect, the exit) when that comes sooner. A thread that
// has not ended by then (its socket waiting for a busy network thread) is let go: "Thread
// 'log-udp-sock' did not stop within <n> ms: it is let go" (Error); it keeps its Body for good.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "BvLogV2/IOutputDevice.h"

namespace BvNet { class HostAddr; }
namespace iCore { class ThreadRunnerFunc; }

namespace BvLogV2
{
    class LogUdpOutput : public IOutputDevice
    {
    public:
        static constexpr std::size_t c_pieceSize = 512;
        static constexpr std::chrono::milliseconds c_stopLimit{5000};

        // The socket binds with a port the system chooses: to "127.0.0.1" when the target's host is
        // a loopback address (127.0.0.0/8, "::1") or "localhost", else to "0.0.0.0".
        explicit LogUdpOutput(const std::string& target);
        // The socket binds to the given local address instead.
        LogUdpOutput(const std::string& target, const BvNet::HostAddr& local);
        ~LogUdpOutput() override;
        LogUdpOutput(const LogUdpOutput&) = delete;
        LogUdpOutput& operator=(const LogUdpOutput&) = delete;

        void Write(const std::wstring& text) override;
        // "<target> enabled|disabled ok|blocked"
        std::wstring Info() const override;
        // Returns the previous value.
        bool SetEnabled(bool enabled);
        // The address the device's socket is bound to; empty when it has no thread or no bound
        // socket. Not from the device's thread.
        BvNet::HostAddr LocalAddress() const;
        // Returns once every record written before the call has been handled (sent or dropped) on
        // the device's thread. Not from that thread.
        void Flush();

        class Body;

    private:
        Body* m_body = nullptr;  // lives on the device's thread, which destroys it; null without one
        std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
        const std::string m_target;
        std::atomic<bool> m_enabled{true};  // without a thread only
    };
}
