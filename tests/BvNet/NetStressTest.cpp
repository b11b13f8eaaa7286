// Churn for the thread checkers (ThreadSanitizer): sockets connected, used, disconnected and
// destroyed in loops against loopback peers that reset at random, and a server accepting from
// clients that do the same. Every loop is bounded in count and in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "BvNet/HostAddr.h"
#include "BvNet/TcpSocket.h"
#include "BvNet/TcpSocketServer.h"
#include "NetTestHelpers.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

using BvNet::HostAddr;
using BvNet::TcpSocket;
using namespace NetTest;

namespace
{
    // Shared by both tests: each client loop ends at this deadline or at its round count,
    // whichever comes first.
    constexpr auto c_timeLimit = std::chrono::seconds(20);

    // A loopback peer that accepts connections and treats each one at random: reset at once, read
    // a little then reset, answer then close, or keep it open for a while.
    class ResettingPeer
    {
    public:
        // The port is read from m_listener, so m_listener has to be declared before m_port. The
        // thread starts in the body, once the stop flag and the counter that Run() uses are
        // initialised.
        ResettingPeer() : m_listener(ListenLoopback(128)), m_port(LocalPort(m_listener.Get()))
        {
            m_thread = std::thread([this]() { Run(); });
        }
        // Joining here keeps the listener and the flags alive for as long as Run() uses them.
        ~ResettingPeer()
        {
            m_stop = true;
            m_thread.join();
        }

        int Port() const { return m_port; }
        int Accepted() const { return m_accepted.load(); }

    private:
        void Run()
        {
            // The fixed seed repeats the same sequence of treatments on each run; only the timing
            // varies.
            std::mt19937 random(7);
            std::vector<Fd> kept;
            // Five seconds past the clients' limit, so the peer still accepts while the last round
            // finishes.
            const auto end = std::chrono::steady_clock::now() + c_timeLimit + std::chrono::seconds(5);
            while (!m_stop.load() && std::chrono::steady_clock::now() < end)
            {
                // The bounded wait brings the loop back to m_stop even when no client comes.
                Fd c = AcceptWithin(m_listener.Get(), 20);
                if (!c.Valid())
                    continue;
                m_accepted.fetch_add(1);
                switch (random() % 4)
                {
                case 0:
                    c.Reset();
                    break;
                case 1:
                    RecvUpTo(c.Get(), 1 << 16, 2);
                    c.Reset();
                    break;
                case 2:
                    // The test's sockets send at least 1004 bytes when they send at all, so input
                    // is often left unread here. Linux then answers the close with a reset, and
                    // the client may see an error instead of an orderly end.
                    RecvUpTo(c.Get(), 16, 2);
                    SendAll(c.Get(), "answer");
                    c.Close();
                    break;
                default:
                    kept.push_back(std::move(c));
                    // At the ninth kept connection the oldest is reset, so eight stay open. The
                    // rest close when Run() returns.
                    if (kept.size() > 8)
                    {
                        kept.front().Reset();
                        kept.erase(kept.begin());
                    }
                    break;
                }
            }
        }

        Fd m_listener;
        const int m_port;
        std::atomic<bool> m_stop{false};
        std::atomic<int> m_accepted{0};
        std::thread m_thread;
    };
}

TEST(NetStressTest, ClientsConnectSendDisconnectAndDieAgainstAResettingPeer)
{
    ResettingPeer peer;
    iCore::MsgThread thread("Churn");
    TcpUser user;
    std::mt19937 random(11);
    const auto end = std::chrono::steady_clock::now() + c_timeLimit;
    int rounds = 0;
    for (; rounds < 300 && std::chrono::steady_clock::now() < end; ++rounds)
    {
        std::unique_ptr<TcpSocket> socket;
        // The user serves all rounds and its event list only grows, so the wait below compares
        // against a count taken before this round's socket exists.
        const std::size_t eventsBefore = user.Events().size();
        OnThread(thread, [&]() {
            socket.reset(new TcpSocket(thread, Utils::SafeRef<BvNet::ITcpSocketToUser>(&user)));
            socket->ConnectToHost(HostAddr("127.0.0.1", peer.Port()));
        });
        // 0 destroys the socket without waiting for the connect to finish, 2 sends and
        // disconnects, 3 sends, disconnects and connects again, 1 and 4 only send.
        const unsigned action = random() % 5;
        if (action != 0)
            WaitFor([&]() { return user.Events().size() > eventsBefore; }, std::chrono::milliseconds(2000));
        OnThread(thread, [&]() {
            // The event waited for may have been an error, the wait may have run out, or the peer
            // may have reset the connection since.
            if (action == 0 || !socket->IsConnected())
                return;
            // Between 1000 and 100999 bytes. Drawing from the generator on this thread is no race,
            // as the test thread waits in OnThread meanwhile.
            socket->SendData(Bytes(Pattern(1000 + random() % 100000)));
            socket->SendData(Bytes("tail"));
            if (action == 2)
                socket->Disconnect();
            if (action == 3)
            {
                // Both calls run in one message, so the new connect starts with no other message
                // of this thread in between.
                socket->Disconnect();
                socket->ConnectToHost(HostAddr("127.0.0.1", peer.Port()));
            }
        });
        // Up to 3 ms, so the destruction meets the sends, the disconnect or the reconnect at
        // varying stages.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        OnThread(thread, [&]() { socket.reset(); });
    }
    // Rounds that each used up the 2 s wait would number only about 10 in 20 s, so this also fails
    // when events stop coming.
    EXPECT_GT(rounds, 20);
    EXPECT_GT(peer.Accepted(), 0);
    // The user is destroyed before the thread, so messages still queued have to run while it
    // exists.
    Flush(thread);
}

namespace
{
    // Adopts every accepted socket and drops it (later, on the server's thread) after its error.
    class ChurnServerUser : public BvNet::ITcpServerToUser, public BvNet::ITcpSocketToUser, public Utils::SafeRefServer
    {
    public:
        explicit ChurnServerUser(iCore::MsgThread& thread) : m_thread(thread) {}

        void NewConnection(boost::shared_ptr<TcpSocket> socket) override
        {
            socket->SetUser(Utils::SafeRef<BvNet::ITcpSocketToUser>(this));
            // The map keeps the socket alive after this call, under the id that its later events
            // carry.
            m_sockets[socket->Id()] = socket;
            // Counted before the port is noted, so a test that has seen the port also sees the
            // count.
            m_connections.fetch_add(1);
            if (m_notePeers.load())
            {
                const int port = socket->PeerHostInf().Port();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_peerPorts.insert(port);
            }
            // Connections 3, 6, 9 and so on get data unasked, often while their client is already
            // resetting.
            if (m_connections.load() % 3 == 0)
                socket->SendData(Bytes(Pattern(50000)));
        }
        void ServerError(BvNet::TcpError) override { m_serverErrors.fetch_add(1); }

        void Connected(BvNet::SocketId) override {}
        void AllDataSent(BvNet::SocketId) override {}
        void ReceiveData(boost::shared_ptr<BvNet::SocketData> data) override
        {
            auto it = m_sockets.find(data->m_id);
            // The total count decides, so echoing switches on or off for all sockets with each new
            // connection.
            if (it != m_sockets.end() && it->second->IsConnected() && m_connections.load() % 2 == 0)
                it->second->SendData(data->m_data);  // echo
        }
        void Error(boost::shared_ptr<BvNet::SocketError> error) override
        {
            // The id is copied because the erase runs later. An id already gone by then, after
            // DropAll(), is simply not found.
            const BvNet::SocketId id = error->m_id;
            // Not inside the socket's own report: the drop runs as a message of its own.
            iCore::MsgThreadFn(m_thread, [this, id]() { m_sockets.erase(id); });
        }

        void DropAll() { m_sockets.clear(); }
        int Connections() const { return m_connections.load(); }
        int ServerErrors() const { return m_serverErrors.load(); }
        // From now on the peer port of every accepted connection is noted.
        void NotePeers() { m_notePeers.store(true); }
        bool Accepted(int peerPort) const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_peerPorts.count(peerPort) != 0;
        }

    private:
        iCore::MsgThread& m_thread;
        // Has no lock: it is touched only on the server's thread, which is why the test calls
        // DropAll() through OnThread.
        std::map<BvNet::SocketId, boost::shared_ptr<TcpSocket>> m_sockets;
        std::atomic<int> m_connections{0};
        std::atomic<int> m_serverErrors{0};
        // Off during the churn, so an earlier connection that had the same port number cannot pass
        // for the final client.
        std::atomic<bool> m_notePeers{false};
        // Guards m_peerPorts alone, which the server's thread fills and the test thread reads.
        mutable std::mutex m_mutex;
        std::set<int> m_peerPorts;
    };
}

TEST(NetStressTest, ServerAcceptsFromClientsThatResetAtRandom)
{
    iCore::MsgThread thread("ChurnServer");
    ChurnServerUser serverUser(thread);
    std::unique_ptr<BvNet::TcpSocketServer> server;
    int port = 0;
    OnThread(thread, [&]() {
        server.reset(new BvNet::TcpSocketServer(thread, Utils::SafeRef<BvNet::ITcpServerToUser>(&serverUser)));
        ASSERT_TRUE(server->Listen(HostAddr(HostAddr::LoopbackV4, 0)));
        // Listening on port 0 lets the system choose a free port; the clients need the actual one.
        port = server->Address().Port();
    });

    std::vector<std::thread> clients;
    for (int t = 0; t < 3; ++t)
        clients.emplace_back([port, t]() {
            // Seeds 100, 101 and 102 give each client thread its own repeatable sequence.
            std::mt19937 random(100 + t);
            const auto end = std::chrono::steady_clock::now() + c_timeLimit;
            for (int i = 0; i < 150 && std::chrono::steady_clock::now() < end; ++i)
            {
                Fd c = ConnectLoopback(port);
                if (!c.Valid())
                    continue;
                if (random() % 2)
                    SendAll(c.Get(), Pattern(random() % 20000 + 1));
                if (random() % 3 == 0)
                    RecvUpTo(c.Get(), 100, 2);
                if (random() % 2)
                    c.Reset();
                else
                    c.Close();
            }
        });
    for (auto& c : clients)
        c.join();

    // The server still takes a well-behaved client after all that. Connections of the churn may
    // still wait in the backlog, so the server is known to have taken this one by its port.
    serverUser.NotePeers();
    const int before = serverUser.Connections();
    Fd last = ConnectLoopback(port);
    EXPECT_TRUE(last.Valid());
    // The client's local port is the peer port the server sees.
    const int lastPort = LocalPort(last.Get());
    EXPECT_TRUE(WaitFor([&]() { return serverUser.Accepted(lastPort); }));
    EXPECT_GT(serverUser.Connections(), before);
    EXPECT_EQ(0, serverUser.ServerErrors());

    // The server goes first, so nothing new is accepted after the sockets are dropped.
    OnThread(thread, [&]() {
        server.reset();
        serverUser.DropAll();
    });
    // Runs the erase messages that still point to serverUser. A connection handed over by a queued
    // message would be adopted again, hence the second DropAll().
    Flush(thread);
    OnThread(thread, [&]() { serverUser.DropAll(); });
}
