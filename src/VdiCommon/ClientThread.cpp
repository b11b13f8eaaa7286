#include "VdiCommon/ClientThread.h"

#include "iCore/ThreadRunnerFunc.h"

namespace VdiCommon
{
    namespace
    {
        class ClientThread : public Utils::IVirtualDestroy
        {
        public:
            ClientThread(const std::string& name, const boost::function<void (iCore::MsgThread&)>& startUp)
                : m_runner(Profile(name), startUp)
            {
            }

        private:
            static iCore::ThreadRunnerFuncProfile Profile(const std::string& name)
            {
                iCore::ThreadRunnerFuncProfile profile;
                profile.name = name;
                profile.priority = Platform::Thread::LowPriority;
                profile.waitFromAnyThread = true;
                return profile;
            }

            iCore::ThreadRunnerFunc m_runner;
        };
    }

    std::unique_ptr<Utils::IVirtualDestroy> StartClientThread(const std::string& name,
                                                              const boost::function<void (iCore::MsgThread&)>& startUp)
    {
        return std::make_unique<ClientThread>(name, startUp);
    }
}
