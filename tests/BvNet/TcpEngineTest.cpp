// The TCP engine on its own: what it drops before it is connected, what it leaves to its owner,
// and that nothing reaches its owner once it is destroyed with work outstanding.
#include <gtest/gtest.h>

#include "BvNet/RunBlocked.h"
#include "BvNet/TcpSocketImpl.h"
#include "ESS/ErrorsSubsystem.h"
#include "NetTestHelpers.h"

using BvNet::HostAddr;
using BvNet::TcpSocketImpl;
using namespace NetTest;

namespace
{
    class Id : public BvNet::SocketIdBase {};

    struct Engine
    {
        Engine() { impl.Reset([this]() { return new TcpSocketImpl(sink, &id); }); }

        TcpUser sink;  // hears the engine on the network thread
        Id id;
        BvNet::BlockedCreate<TcpSocketImpl> impl;
    };

    // An engine that notes what its owner has heard when its deletion starts (on the network
    // thread, where the owner hears it): whatever comes after that came from the destruction or
    // later.
    class NotedEngine : public TcpSocketImpl
    {
    public:
        NotedEngine(TcpUser& sink, BvNet::SocketId id, std::vector<std::string>& heardAtDelete)
            : TcpSocketImpl(sink, id), m_sink(sink), m_heardAtDelete(heardAtDelete)
        {
        }
        ~NotedEngine() override { m_heardAtDelete = m_sink.Events(); }

    private:
        TcpUser& m_sink;
        std::vector<std::string>& m_heardAtDelete;
    };
}

TEST(TcpEngineTest, DropsDataBeforeItIsConnectedAndLeavesStateToItsOwner)
{
    Fd listener = ListenLoopback();
    Engine e;
    e.impl->SendData(Bytes("too early"));
    EXPECT_TRUE(e.impl->LocalHostInf().IsEmpty());
    EXPECT_TRUE(e.impl->PeerHostInf().IsEmpty());
    EXPECT_THROW(e.impl->IsConnected(), ESS::NoReturnException);
    EXPECT_THROW(e.impl->Id(), ESS::NoReturnException);

    e.impl->ConnectToHost(HostAddr("127.0.0.1", LocalPort(listener.Get())));
    Fd peer = AcceptWithin(listener.Get());
    ASSERT_TRUE(e.sink.WaitEvent("connected"));
    EXPECT_EQ(&e.id, e.sink.ConnectedId());
    e.impl->SendData(Bytes("in time"));
    EXPECT_EQ("in time", RecvUpTo(peer.Get(), 7));
}

TEST(TcpEngineTest, AfterTheFirstErrorNothingMoreIsSentOrReported)
{
    Fd listener = ListenLoopback();
    Engine e;
    e.impl->ConnectToHost(HostAddr("127.0.0.1", LocalPort(listener.Get())));
    Fd peer = AcceptWithin(listener.Get());
    ASSERT_TRUE(e.sink.WaitEvent("connected"));
    peer.Reset();
    ASSERT_TRUE(e.sink.WaitEvent("error"));
    e.impl->SendData(Bytes("after"));
    e.impl.Run([]() {});  // everything posted before has run
    EXPECT_EQ((std::vector<std::string>{"connected", "error"}), e.sink.Events());
}

TEST(TcpEngineTest, DestroyedWithWorkOutstandingItReportsNothing)
{
    Fd listener = ListenLoopback();
    for (int round = 0; round < 20; ++round)
    {
        auto e = std::make_unique<Engine>();
        std::vector<std::string> heardAtDelete;
        e->impl.Reset([&e, &heardAtDelete]() { return new NotedEngine(e->sink, &e->id, heardAtDelete); });
        e->impl->ConnectToHost(HostAddr("127.0.0.1", LocalPort(listener.Get())));
        Fd peer;
        if (round % 2 == 1)
        {
            // Connected, with a read and a large write outstanding.
            peer = AcceptWithin(listener.Get());
            ASSERT_TRUE(e->sink.WaitEvent("connected"));
            e->impl->SendData(Bytes(Pattern(4 << 20)));
        }
        // The connect, the read and the write may still report until the deletion starts.
        e->impl.Clear();
        BvNet::RunBlocked().Run([]() {});
        EXPECT_EQ(heardAtDelete, e->sink.Events());
        e.reset();
        if (!peer.Valid())
            peer = AcceptWithin(listener.Get(), 1000);  // drain the backlog
    }
}

TEST(TcpEngineDeathTest, OwnerOperationsAreNotItsOwn)
{
    EXPECT_DEATH(
        {
            Engine e;
            e.impl->Disconnect();
        },
        "Unimplemented!");
    EXPECT_DEATH(
        {
            Engine e;
            e.impl.Run([&e]() { e.impl->SendData(Bytes("x")); });
        },
        "!m_context.Current\\(\\)");
}
