// The stand-in media module "RuvirIzediz": what the plug-in starts in place of the real one.
//
//   RuvirIzediz <vdi mode> <plug-in pid> <host>:<port>
//
// It connects to its third argument, says hello (its pid, working folder and arguments) and then
// does what the remote peer's command frames tell it (tools/RelayProtocol/RelayFrames.h): echo
// data frames back (the default), check them as a seeded byte stream and acknowledge them
// ("sink"), send a seeded byte stream within a window of unacknowledged bytes ("stream") or as
// fast as its socket takes it, with no window of its own ("blast <bytes> <seed>"), stop
// reading ("stall"), exit with a code, crash (abort), or close with the transport's marker
// ("close": the marker goes once everything queued and the stream running, its end frame
// included, has gone; nothing goes after it, what comes later is read and dropped). The commands
// are read and run by one table (tools/RelayProtocol/ModuleCommands.h); one it does not take is
// refused with a line on the error stream and changes nothing. It ends when the connection ends
// or when the plug-in's process is gone.
//
// With RUVIRIZEDIZ_RECORD=<file> in the environment each start appends one line to that file:
// "pid=<pid> cwd=<working folder> args=<arg1>|<arg2>|<arg3>". A line it cannot write whole (a
// full disk, the file-size limit: SIGXFSZ is ignored, so such a write fails with EFBIG) is taken
// off again, so the file keeps the lines it had, and said on the error stream ("RuvirIzediz:
// can't write the record <file>: <reason>"); the module goes on.
//
// Its start can be shaped by the environment, for the cases of a slow or failed start:
//   RUVIRIZEDIZ_GATE=<file>        it connects only once the file exists (after its record line;
//                                  it gives up after 120 s with exit code 2);
//   RUVIRIZEDIZ_AT_START=exit:<n>  it ends at once with exit code n (after its record line);
//   RUVIRIZEDIZ_AT_START=segv      it kills itself with SIGSEGV (no core file).
//
// Exit codes: 0 the connection ended, 2 no connection, 64 bad arguments, others as commanded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModuleCommands.h"
#include "Utils/NumberRule.h"
#include "RelayFrames.h"

namespace
{
    constexpr std::size_t c_readChunk = 64 * 1024;
    constexpr std::size_t c_streamPiece = 16 * 1024;
    constexpr std::size_t c_ackEvery = 64 * 1024;
    constexpr std::size_t c_outHighWater = 1024 * 1024;  // stop reading while this much waits to go out
    // A stream is made while less than this waits to go out: below the reading mark, so a module
    // that streams still reads.
    constexpr std::size_t c_streamHighWater = c_outHighWater / 2;
    const char c_closeMarker[] = "TcpTranspCmd Disc";

    std::string WorkingFolder()
    {
        char buffer[PATH_MAX];
        return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("?");
    }

    // Every byte, or false with errno.
    bool WriteWhole(int fd, const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    void Record(int argc, char** argv)
    {
        const char* path = std::getenv("RUVIRIZEDIZ_RECORD");
        if (path == nullptr || *path == '\0')
            return;
        std::string line = "pid=" + std::to_string(::getpid()) + " cwd=" + WorkingFolder() + " args=";
        for (int i = 1; i < argc; ++i)
            line += std::string(i > 1 ? "|" : "") + argv[i];
        line += "\n";
        const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        struct stat before{};
        const bool sized = ::fstat(fd, &before) == 0;
        if (!WriteWhole(fd, line))
        {
            const int error = errno;
            if (sized)
                (void)!::ftruncate(fd, before.st_size);  // no part of a line
            std::fprintf(stderr, "RuvirIzediz: can't write the record %s: %s\n", path, std::strerror(error));
        }
        ::close(fd);
    }

    // What RUVIRIZEDIZ_AT_START asks for; returns only when it asks for nothing.
    void EndAtStartIfAsked()
    {
        const char* asked = std::getenv("RUVIRIZEDIZ_AT_START");
        if (asked == nullptr || *asked == '\0')
            return;
        const std::string what(asked);
        if (what.compare(0, 5, "exit:") == 0)
            std::_Exit(std::atoi(what.c_str() + 5));
        if (what == "segv")
        {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            struct sigaction plain{};
            plain.sa_handler = SIG_DFL;
            ::sigaction(SIGSEGV, &plain, nullptr);
            ::kill(::getpid(), SIGSEGV);
        }
        std::fprintf(stderr, "RuvirIzediz: RUVIRIZEDIZ_AT_START=%s is not taken\n", asked);
    }

    // Waits for RUVIRIZEDIZ_GATE's file; false when it did not come within the limit.
    bool PassGate()
    {
        const char* gate = std::getenv("RUVIRIZEDIZ_GATE");
        if (gate == nullptr || *gate == '\0')
            return true;
        for (int i = 0; i < 12000; ++i)
        {
            struct stat st{};
            if (::stat(gate, &st) == 0)
                return true;
            ::poll(nullptr, 0, 10);
        }
        return false;
    }

    bool ParseAddress(const std::string& text, sockaddr_in& address)
    {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos)
            return false;
        const std::string host = text.substr(0, colon);
        std::uint64_t port = 0;
        try
        {
            port = Utils::WholeNumber(text.substr(colon + 1), 65535, 1);
        }
        catch (const std::invalid_argument&)
        {
            return false;
        }
        address = sockaddr_in{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
    }

    class Module final : private Relay::ModuleActions
    {
    public:
        Module(int fd, long parentPid, std::string hello) : m_fd(fd), m_parentPid(parentPid)
        {
            Queue(Relay::MakeFrame('H', hello));
        }

        int Run()
        {
            for (;;)
            {
                if (m_exitCode >= 0 && m_out.size() == m_sent)
                    return m_exitCode;
                ProduceStream();
                pollfd p{m_fd, static_cast<short>(POLLRDHUP), 0};
                if (!m_stalled && Pending() < c_outHighWater)
                    p.events |= POLLIN;
                if (Pending() > 0)
                    p.events |= POLLOUT;
                const int n = ::poll(&p, 1, 1000);
                if (n < 0 && errno != EINTR)
                    return 1;
                if (n == 0)
                {
                    if (ParentGone())
                        return 0;
                    continue;
                }
                if ((p.revents & POLLOUT) != 0 && !Flush())
                    return 0;
                if ((p.revents & POLLIN) != 0)
                {
                    if (!ReadSome())
                        return 0;
                    continue;
                }
                if ((p.revents & (POLLHUP | POLLERR)) != 0 || (m_stalled && (p.revents & POLLRDHUP) != 0))
                    return 0;
            }
        }

    private:
        std::size_t Pending() const { return m_out.size() - m_sent; }

        bool ParentGone() const { return m_parentPid > 0 && ::kill(static_cast<pid_t>(m_parentPid), 0) != 0 && errno == ESRCH; }

        void Queue(const std::vector<std::uint8_t>& bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }

        // false when the connection is gone.
        bool Flush()
        {
            while (Pending() > 0)
            {
                const ssize_t n = ::send(m_fd, m_out.data() + m_sent, Pending(), MSG_NOSIGNAL);
                if (n < 0)
                {
                    Compact();
                    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
                }
                m_sent += static_cast<std::size_t>(n);
            }
            m_out.clear();
            m_sent = 0;
            if (MarkerDue())
                SendCloseMarker();
            return true;
        }

        void Compact()
        {
            if (m_sent < c_outHighWater)
                return;
            m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(m_sent));
            m_sent = 0;
        }

        // Once nothing waits to go out and no stream is running: a stream's bytes and its end
        // frame go before the marker.
        bool MarkerDue() const { return m_closeRequested && Pending() == 0 && !m_stream; }

        // The marker goes as one write of its own, after everything queued before it; it is the
        // last thing the module sends.
        void SendCloseMarker()
        {
            m_closeRequested = false;
            m_closed = true;
            const ssize_t n = ::send(m_fd, c_closeMarker, sizeof c_closeMarker - 1, MSG_NOSIGNAL);
            (void)n;
        }

        bool ReadSome()
        {
            std::uint8_t buffer[c_readChunk];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n == 0)
                return false;
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            m_parser.Feed(buffer, static_cast<std::size_t>(n));
            Relay::Frame frame;
            while (m_parser.Next(frame))
                OnFrame(frame);
            if (m_parser.Broken())
            {
                std::fprintf(stderr, "RuvirIzediz: broken frame stream\n");
                m_exitCode = 3;
            }
            return true;
        }

        void OnFrame(const Relay::Frame& frame)
        {
            if (m_closed)
                return;  // nothing goes after the marker
            switch (frame.m_type)
            {
            case 'C':
                OnCommand(frame.Text());
                break;
            case 'D':
                OnData(frame);
                break;
            case 'A':
                m_streamAcked = Relay::ReadAck(frame);
                break;
            default:
                std::fprintf(stderr, "RuvirIzediz: unknown frame '%c'\n", frame.m_type);
                break;
            }
        }

        void OnData(const Relay::Frame& frame)
        {
            if (!m_sink)
            {
                Relay::AppendFrame(m_out, 'D', frame.m_data, frame.m_size);
                m_echoed += frame.m_size;
                return;
            }
            const std::size_t good = m_sink->Check(frame.m_data, frame.m_size);
            if (good != frame.m_size)
                ++m_sinkErrors;
            const std::uint64_t before = m_sinkBytes / c_ackEvery;
            m_sinkBytes += frame.m_size;
            if (m_sinkBytes / c_ackEvery != before)
                Queue(Relay::MakeAck(m_sinkBytes));
        }

        // Runs the command by the command table (ModuleCommands.h); one it does not take is
        // refused on the error stream and changes nothing.
        void OnCommand(const std::string& text)
        {
            const std::string why = Relay::RunCommand(text, *this);
            if (!why.empty())
                std::fprintf(stderr, "RuvirIzediz: %s\n", why.c_str());
            if (MarkerDue())
                SendCloseMarker();
        }

        void Echo() override { m_sink.reset(); }

        void Sink(std::uint64_t seed) override
        {
            m_sink = std::make_unique<Relay::ByteStream>(seed);
            m_sinkBytes = 0;
            m_sinkErrors = 0;
        }

        // A window of 0 is the default window.
        void Stream(std::uint64_t bytes, std::uint64_t seed, std::uint64_t window) override
        {
            StartStream(bytes, seed, window == 0 ? 256 * 1024 : window);
        }

        // A stream without a window: as fast as the socket takes it.
        void Blast(std::uint64_t bytes, std::uint64_t seed) override
        {
            StartStream(bytes, seed, std::numeric_limits<std::uint64_t>::max());
        }

        void StartStream(std::uint64_t bytes, std::uint64_t seed, std::uint64_t window)
        {
            m_stream = std::make_unique<Relay::ByteStream>(seed);
            m_streamLeft = bytes;
            m_streamSent = 0;
            m_streamAcked = 0;
            m_streamWindow = window;
        }

        void Stall() override { m_stalled = true; }
        void Exit(int code) override { std::exit(code); }
        void Crash() override { std::abort(); }
        void Close() override { m_closeRequested = true; }

        void Report() override
        {
            Queue(Relay::MakeFrame('R', "sink_bytes=" + std::to_string(m_sinkBytes) + ";sink_errors=" +
                                             std::to_string(m_sinkErrors) + ";echoed=" + std::to_string(m_echoed)));
        }

        void ProduceStream()
        {
            if (!m_stream)
                return;
            std::uint8_t piece[c_streamPiece];
            while (m_streamLeft > 0 && m_streamSent - m_streamAcked < m_streamWindow && Pending() < c_streamHighWater)
            {
                const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(m_streamLeft, c_streamPiece));
                m_stream->Fill(piece, size);
                Relay::AppendFrame(m_out, 'D', piece, size);
                m_streamLeft -= size;
                m_streamSent += size;
            }
            if (m_streamLeft == 0)
            {
                Queue(Relay::MakeFrame('E', std::to_string(m_streamSent)));
                m_stream.reset();
            }
        }

        const int m_fd;
        const long m_parentPid;
        std::vector<std::uint8_t> m_out;
        std::size_t m_sent = 0;
        Relay::FrameParser m_parser;
        bool m_stalled = false;
        bool m_closeRequested = false;
        bool m_closed = false;  // the marker went
        int m_exitCode = -1;
        std::uint64_t m_echoed = 0;

        std::unique_ptr<Relay::ByteStream> m_sink;
        std::uint64_t m_sinkBytes = 0;
        std::uint64_t m_sinkErrors = 0;

        std::unique_ptr<Relay::ByteStream> m_stream;
        std::uint64_t m_streamLeft = 0;
        std::uint64_t m_streamSent = 0;
        std::uint64_t m_streamAcked = 0;
        std::uint64_t m_streamWindow = 0;
    };
}

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the file-size limit fails (EFBIG) instead of ending it
    Record(argc, argv);
    EndAtStartIfAsked();
    sockaddr_in address{};
    if (argc != 4 || !ParseAddress(argv[3], address))
    {
        std::fprintf(stderr, "usage: RuvirIzediz <vdi mode> <plug-in pid> <127.0.0.1:port>\n");
        return 64;
    }
    if (!PassGate())
    {
        std::fprintf(stderr, "RuvirIzediz: the gate %s did not open\n", std::getenv("RUVIRIZEDIZ_GATE"));
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        std::fprintf(stderr, "RuvirIzediz: cannot connect to %s: %s\n", argv[3], std::strerror(errno));
        return 2;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string hello = "pid=" + std::to_string(::getpid()) + ";cwd=" + WorkingFolder() + ";args=" + argv[1] +
                              " " + argv[2] + " " + argv[3];
    Module module(fd, std::strtol(argv[2], nullptr, 10), hello);
    const int code = module.Run();
    ::close(fd);
    return code;
}
