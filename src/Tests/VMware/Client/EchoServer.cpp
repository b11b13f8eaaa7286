/*
 * Runs the echo test server on a client thread, handing it a factory that builds the VMware
 * transport from the thread, log and events it is given.
 */
#include "Tests/VMware/Client/EchoServer.h"

#include "Tests/Vdi/Client/VdiTestEchoServer.h"
#include "VMware/Client/ChannelDriver.h"
#include "VdiCommon/ClientThread.h"

namespace Tests::VMware::Client
{
    namespace
    {
        std::unique_ptr<VdiCommon::ILowLevelTransport> Create(const VdiCommon::LlEnvToCreate& env)
        {
            return ::VMware::Client::CreateLowLevelTransport(env.m_thread, env.m_log, env.m_events);
        }
    }

    std::unique_ptr<Utils::IVirtualDestroy> CreateEchoServer()
    {
        // The server is created on the new thread itself, and no pointer to it is kept here.
        return VdiCommon::StartClientThread("EchoServer",
                                            [](iCore::MsgThread&) { new Vdi::Client::VdiTestEchoServer(&Create); });
    }
}
