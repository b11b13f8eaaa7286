/*
 * Sends log records as UDP datagrams from a message thread that belongs to the device. The
 * constructor parses the target on the calling thread, then starts the thread, which builds the
 * Body and its socket there. Write posts a copy of each text to the Body, whose Send converts,
 * cuts and sends it. Calling threads and the device's thread share two atomic flags, enabled and
 * blocked; nothing clears blocked once it is set. When no thread could be started, the Body
 * pointer is null and the outer methods answer without it.
 */
#include "BvLogV2/Output/LogUdpOutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/optional.hpp>
#include <fmt/xchar.h>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvNet/HostAddr.h"
#include "BvNet/IUdpSocketToUser.h"
#include "BvNet/UdpSocket.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/ThreadStartError.h"
#include "Utils/ByteArray.h"
#include "Utils/IStopWithin.h"
#include "Utils/LexicalCast.h"
#include "Utils/StopDeadline.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunnerFunc.h"
#include "iCore/ThreadRunnerFuncProfile.h"

namespace BvLogV2
{
    namespace
    {
        const char c_moreMark[] = "[...]";
        // The terminating zero is not counted, so 5 bytes are appended.
        const std::size_t c_moreMarkSize = sizeof(c_moreMark) - 1;

        // "host:port", split at the last ":". Empty with the reason in 'error' when malformed.
        boost::optional<BvNet::HostAddr> ParseTarget(const std::string& target, std::wstring& error)
        {
            // The last colon is taken because an IPv6 host has colons of its own: "::1:514" gives
            // host "::1" and port 514.
            const std::string::size_type colon = target.rfind(':');
            if (colon == std::string::npos)
            {
                error = L"no ':' before the port";
                return boost::none;
            }
            try
            {
                const int port = LexicalCast<int>(target.substr(colon + 1));
                if (port < 0 || port > 65535)
                {
                    error = L"the port is not in 0..65535";
                    return boost::none;
                }
                return BvNet::HostAddr(target.substr(0, colon), port);
            }
            catch (const ESS::Exception& e)
            {
                error = e.getTextMessage();
                return boost::none;
            }
        }

        // Whether the host of "host:port" is this machine's loopback: a literal loopback address
        // (127.0.0.0/8, ::1) or the name "localhost" in any case.
        bool IsLoopbackTarget(const std::string& target)
        {
            // Without a colon rfind returns npos and the whole text is taken as the host;
            // ParseTarget refuses such a target, so nothing is sent from the address chosen here.
            const std::string host = target.substr(0, target.rfind(':'));
            if (boost::algorithm::iequals(host, "localhost"))
                return true;
            // With an error code make_address does not throw. A host name is no literal address,
            // so it sets the code and counts as not loopback; no name is resolved here.
            boost::system::error_code ec;
            const boost::asio::ip::address address = boost::asio::ip::make_address(host, ec);
            return !ec && address.is_loopback();
        }

        // A loopback target is sent to from the loopback address, so the device's socket is not
        // reachable from other machines; any other target from every interface. The socket is
        // IPv4: for the IPv6 loopback it is bound to 127.0.0.1 all the same, and its sends fail.
        BvNet::HostAddr LocalFor(const std::string& target)
        {
            return BvNet::HostAddr(IsLoopbackTarget(target) ? BvNet::HostAddr::LoopbackV4 : BvNet::HostAddr::AnyV4, 0);
        }

        void LogDeviceError(const std::wstring& text)
        {
            RootNode().Add(*g_logError, L"UDP device error '{}'", text);
        }

        const char c_threadName[] = "log-udp-sock";

        // A device thread that did not stop in time, with its Body: kept, reachable, for good.
        void KeepForGood(std::unique_ptr<iCore::ThreadRunnerFunc> runner)
        {
            // Both objects are allocated and never deleted, so static destruction at exit cannot
            // destroy a runner whose thread is still running. The mutex is for devices let go on
            // different threads at once.
            static auto* const g_kept = new std::vector<std::unique_ptr<iCore::ThreadRunnerFunc>>;
            static auto* const g_keptMutex = new std::mutex;
            std::lock_guard<std::mutex> lock(*g_keptMutex);
            g_kept->push_back(std::move(runner));
        }
    }

    // Holds its own copies of the target and the flags and no reference to the LogUdpOutput, so it
    // can outlive the device when its thread is let go.
    class LogUdpOutput::Body : public iCore::MsgObject, public BvNet::IUdpSocketToUser
    {
    public:
        Body(iCore::MsgThread& thread, const std::string& target, const boost::optional<BvNet::HostAddr>& addr,
             const BvNet::HostAddr& local)
            : iCore::MsgObject(thread, OwnedByThread), m_socket(thread, Utils::SafeRef<BvNet::IUdpSocketToUser>(this)),
              m_targetText(target)
        {
            m_bound = m_socket.Bind(local);
            if (addr)
                m_target = *addr;
            // With a malformed target m_target keeps its default value; blocking here, before any
            // record can be posted, keeps Send from using it.
            if (!m_bound || !addr)
                m_blocked.store(true);
        }

        bool Bound() const { return m_bound; }

        // The Body's thread.
        BvNet::HostAddr LocalAddress() const { return m_bound ? m_socket.LocalHostInf() : BvNet::HostAddr(); }

        // Logging thread.
        void Write(const std::wstring& text)
        {
            PutFunctor([this, text]() { Send(text); });
        }

        std::wstring Info() const
        {
            return fmt::format(L"{} {} {}", StringToWString(m_targetText), m_enabled.load() ? L"enabled" : L"disabled",
                               m_blocked.load() ? L"blocked" : L"ok");
        }

        bool SetEnabled(bool enabled) { return m_enabled.exchange(enabled); }

    private:
        void Send(const std::wstring& text)
        {
            // The flags are tested when a record is handled, not when it is posted: disabling the
            // device also drops records still queued.
            if (!m_enabled.load() || m_blocked.load())
                return;
            const std::string bytes = Utils::WstringToUtf8(text);
            std::size_t offset = 0;
            while (offset < bytes.size())
            {
                // A text of 1200 bytes goes out as pieces of 512, 512 and 176 bytes; the first two
                // carry the mark as well and are 517 bytes long. One of exactly 512 bytes gets no
                // mark, and an empty text sends nothing.
                const std::size_t size = std::min(c_pieceSize, bytes.size() - offset);
                const bool more = offset + size < bytes.size();
                Utils::ByteArray piece(bytes.data() + offset, size, size + (more ? c_moreMarkSize : 0));
                if (more)
                    piece.Append(c_moreMark, c_moreMarkSize, false);
                m_socket.SendData(piece, m_target);
                offset += size;
            }
        }

        void ReceiveData(boost::shared_ptr<BvNet::SocketData>) override {}

        void SocketErrorOccur(boost::shared_ptr<BvNet::SocketError> error) override
        {
            // The flag is set before the error is logged, so if that record comes back to this
            // device Send drops it instead of causing another error. The exchange also lets only
            // the first error through to the log.
            if (m_blocked.exchange(true))
                return;
            LogDeviceError(error->m_text);
        }

        BvNet::UdpSocket m_socket;
        BvNet::HostAddr m_target;
        std::atomic<bool> m_enabled{true};
        std::atomic<bool> m_blocked{false};
        const std::string m_targetText;
        bool m_bound = false;
    };

    LogUdpOutput::LogUdpOutput(const std::string& target) : LogUdpOutput(target, LocalFor(target))
    {
    }

    LogUdpOutput::LogUdpOutput(const std::string& target, const BvNet::HostAddr& local) : m_target(target)
    {
        // Parsed here, not on the device's thread, so that a bad target is reported from the
        // creating thread (which may hold the log root's mutex) instead of ending the process.
        std::wstring targetError;
        const boost::optional<BvNet::HostAddr> addr = ParseTarget(target, targetError);

        iCore::ThreadRunnerFuncProfile profile;
        profile.name = c_threadName;
        profile.priority = Platform::Thread::LowPriority;
        try
        {
            // The function runs on the new thread, hence the captures by value. The code below
            // reads m_body as soon as this constructor returns, so it relies on the function
            // having finished by then.
            m_runner.reset(new iCore::ThreadRunnerFunc(profile, [this, target, addr, local](iCore::MsgThread& thread) {
                m_body = new Body(thread, target, addr, local);
            }));
        }
        catch (const Platform::ThreadStartError& e)
        {
            m_body = nullptr;  // the thread's end destroyed it if it was made
            LogDeviceError(e.getTextMessage());
            // m_runner is still empty here, so the destructor has nothing to stop.
            return;
        }

        if (!addr)
            LogDeviceError(fmt::format(L"Wrong target '{}': {}", StringToWString(target), targetError));
        if (!m_body->Bound())
            LogDeviceError(fmt::format(L"Can't bind the local socket for '{}'", StringToWString(target)));
    }

    LogUdpOutput::~LogUdpOutput()
    {
        // Stops the thread; the Body and its socket are destroyed on it.
        if (!m_runner)
            return;
        const std::chrono::milliseconds limit = Utils::StopDeadline::Limit(c_stopLimit);
        // A negative limit would become a huge unsigned wait in the cast below; it is raised to 0,
        // while the usual 5000 passes unchanged.
        const auto ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, 0x7FFFFFFF);
        if (m_runner->JoinThreadWithin(static_cast<Platform::dword>(ms)))
        {
            m_runner.reset();
            return;
        }
        RootNode().Add(*g_error, "{}", Utils::LetGoText(c_threadName, limit));
        // Moving the runner out leaves m_runner empty, so the member's own destruction does not
        // touch a thread that is still running.
        KeepForGood(std::move(m_runner));
    }

    void LogUdpOutput::Write(const std::wstring& text)
    {
        if (m_body != nullptr)
            m_body->Write(text);
    }

    std::wstring LogUdpOutput::Info() const
    {
        // Without a Body the device's own m_enabled keeps what SetEnabled stored, though no record
        // is sent: "localhost:514 enabled blocked".
        if (m_body == nullptr)
            return fmt::format(L"{} {} blocked", StringToWString(m_target), m_enabled.load() ? L"enabled" : L"disabled");
        return m_body->Info();
    }

    bool LogUdpOutput::SetEnabled(bool enabled)
    {
        if (m_body == nullptr)
            return m_enabled.exchange(enabled);
        return m_body->SetEnabled(enabled);
    }

    BvNet::HostAddr LogUdpOutput::LocalAddress() const
    {
        BvNet::HostAddr local;
        // The socket is read on its own thread. Capturing the local variable by reference works
        // because the call returns only after the function has run.
        if (m_body != nullptr)
            iCore::MsgThreadFnBlocked(m_body->getMsgThread(), [this, &local]() { local = m_body->LocalAddress(); });
        return local;
    }

    void LogUdpOutput::Flush()
    {
        // The empty function queues behind the records already posted, so its end shows that they
        // have been handled.
        if (m_body != nullptr)
            iCore::MsgThreadFnBlocked(m_body->getMsgThread(), []() {});
    }
}
