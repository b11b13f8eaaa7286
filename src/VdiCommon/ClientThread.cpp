/*
 * Wraps a message-thread runner in a handle that can be ended in two ways, by destroying it or by
 * StopWithin, which gives up waiting after a limit.
 */
#include "VdiCommon/ClientThread.h"

#include <algorithm>

#include "Utils/IStopWithin.h"
#include "iCore/ThreadRunnerFunc.h"

namespace VdiCommon
{
    namespace
    {
        class ClientThread : public Utils::IVirtualDestroy, public Utils::IStopWithin
        {
        public:
            ClientThread(const std::string& name, const boost::function<void (iCore::MsgThread&)>& startUp)
                : m_name(name), m_runner(Profile(name), startUp)
            {
            }

            bool StopWithin(std::chrono::milliseconds limit) override
            {
                using Platform::dword;
                // Brought into range before narrowing to a dword: -5 ms becomes 0, and
                // 3,000,000,000 ms becomes 2,147,483,647.
                const auto ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, 0x7FFFFFFF);
                return m_runner.JoinThreadWithin(static_cast<dword>(ms));
            }

            std::string StoppedThreadName() const override { return m_name; }

        private:
            // Static because it runs in the constructor's initializer list, before the runner
            // exists; it needs only the name.
            static iCore::ThreadRunnerFuncProfile Profile(const std::string& name)
            {
                iCore::ThreadRunnerFuncProfile profile;
                profile.name = name;
                profile.priority = Platform::Thread::LowPriority;
                profile.waitFromAnyThread = true;
                return profile;
            }

            std::string m_name;
            // Declared last, so it is destroyed first: the thread is joined while m_name still
            // exists.
            iCore::ThreadRunnerFunc m_runner;
        };
    }

    std::unique_ptr<Utils::IVirtualDestroy> StartClientThread(const std::string& name,
                                                              const boost::function<void (iCore::MsgThread&)>& startUp)
    {
        return std::make_unique<ClientThread>(name, startUp);
    }
}
