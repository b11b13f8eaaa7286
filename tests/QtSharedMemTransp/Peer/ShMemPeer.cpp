// The other process of the shared-memory transport tests and benchmark:
//
//   shmem_peer server|client <name> [pollMs [ringSize]]
//
// Makes a server (both rings of ringSize bytes, default 16384) or a client on a message thread,
// prints "ready" once it exists and "state: <state>[; <text>]" for every state change, and sends
// every byte it receives straight back. It ends on a line "q" or the end of its standard input
// (exit 0), or when the transport leaves Connected (exit 0 for Disconnected, 1 for Error).
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "QtSharedMemTransp/SharedMemTransp.h"
#include "Utils/DelayInit.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/MsgTimerEx.h"

using namespace QtSharedMemTransp;

namespace
{
    std::atomic<int> g_exitCode{0};

    void Print(const std::string& line)
    {
        std::cout << line << std::endl;
    }

    // Whether standard input holds a "q" or has ended; never blocks.
    bool QuitRequested()
    {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return false;
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n <= 0)
            return true;
        return std::string(buf, static_cast<std::size_t>(n)).find('q') != std::string::npos;
    }

    class Peer : public iCore::MsgObject
    {
    public:
        Peer(bool server, const std::wstring& name, int pollMs, int ringSize)
            : iCore::MsgObject(OwnedByThread), m_input(getMsgThread())
        {
            auto callback = [this](const Event& e) { OnEvent(e); };
            if (server)
            {
                ServerProfile p;
                p.name = name;
                p.callback = callback;
                p.pollIntervalMs = pollMs;
                p.srvToCliSize = ringSize;
                p.cliToSrvSize = ringSize;
                m_transp = CreateServer(p);
            }
            else
            {
                ClientProfile p;
                p.name = name;
                p.callback = callback;
                p.pollIntervalMs = pollMs;
                m_transp = CreateClient(p);
            }
            m_input.Start([this]() { CheckInput(); }, 20, true);
            Print("ready");
        }

    private:
        void OnEvent(const Event& e)
        {
            if (const Event::Data* data = boost::get<Event::Data>(&e))
                return m_transp->Send(data->data);
            if (!boost::get<Event::StateChanged>(&e))
                return;
            const Status s = m_transp->GetStatus();
            Print(std::string("state: ") + StateName(s.state) +
                  (s.text.empty() ? std::string() : "; " + Utils::UnicodeToLocaleString(s.text)));
            if (s.state == Status::Disconnected || s.state == Status::Error)
                End(s.state == Status::Error ? 1 : 0);
        }

        void CheckInput()
        {
            if (QuitRequested())
                End(0);
        }

        void End(int code)
        {
            g_exitCode = code;
            m_input.Stop();
            getMsgThread().Break();
        }

        std::unique_ptr<ITransp> m_transp;
        iCore::MsgTimerEx m_input;
    };
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: shmem_peer server|client <name> [pollMs [ringSize]]" << std::endl;
        return 2;
    }
    Utils::DelayInitHost::Inst().DoInit();
    const bool server = std::string(argv[1]) == "server";
    const std::wstring name = Utils::LocaleStringToUnicode(argv[2]);
    const int pollMs = argc > 3 ? std::stoi(argv[3]) : 50;
    const int ringSize = argc > 4 ? std::stoi(argv[4]) : 16384;

    iCore::MsgThread thread("Peer");
    iCore::MsgThreadFnBlocked(thread, [&]() { new Peer(server, name, pollMs, ringSize); });
    thread.Wait();
    return g_exitCode;
}
