#include "Tests/VMware/Client/EchoServer.h"

#include "Tests/Vdi/Client/VdiTestEchoServer.h"
#include "VMware/Client/ChannelDriver.h"
#include "iCore/ThreadRunnerFunc.h"

namespace Tests::VMware::Client
{
    namespace
    {
        class EchoServerRunner : public Utils::IVirtualDestroy
        {
        public:
            EchoServerRunner() : m_runner(Profile(), [](iCore::MsgThread&) { new Vdi::Client::VdiTestEchoServer(&Create); })
            {
            }

        private:
            static std::unique_ptr<VdiCommon::ILowLevelTransport> Create(const VdiCommon::LlEnvToCreate& env)
            {
                return ::VMware::Client::CreateLowLevelTransport(env.m_thread, env.m_log, env.m_events);
            }

            static iCore::ThreadRunnerFuncProfile Profile()
            {
                iCore::ThreadRunnerFuncProfile profile;
                profile.name = "EchoServer";
                profile.priority = Platform::Thread::LowPriority;
                // The driver's late clean-up destroys the handle on the exiting thread.
                profile.waitFromAnyThread = true;
                return profile;
            }

            iCore::ThreadRunnerFunc m_runner;
        };
    }

    std::unique_ptr<Utils::IVirtualDestroy> CreateEchoServer()
    {
        return std::make_unique<EchoServerRunner>();
    }
}
