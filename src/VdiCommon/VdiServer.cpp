#include "VdiCommon/VdiServer.h"

#include <atomic>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/VdiServerDriver.h"
#include "iCore/MsgObject.h"
#include "iCore/ThreadRunnerFunc.h"

namespace VdiCommon
{
    void VdiServerEnv::AssertEmpty() const
    {
        ESS_ASSERT(m_getVdiInfoCallback);
        ESS_ASSERT(m_createHandleCallback);
    }

    namespace
    {
        using VdiServerDetail::Backlog;
        using VdiServerDetail::Driver;

        // The transport on the owner's thread. It starts the driver's thread in Start and stops
        // it (destroying the driver and closing the channel) in its destructor; whatever the
        // driver reports, and every send result, reaches the owner by a message posted here.
        class VdiVirtualChannelImpl : public ILowLevelTransport,
                                      public VdiServerDetail::IDriverToOwner,
                                      public iCore::MsgObject
        {
        public:
            explicit VdiVirtualChannelImpl(const VdiServerEnv& env)
                : iCore::MsgObject(env.m_thread, OwnedByCreator), m_log(env.m_log, "VdiVirtChImpl"), m_env(env)
            {
            }

            ~VdiVirtualChannelImpl() override
            {
                m_runner.reset();
                m_driver = nullptr;
            }

            // ILowLevelTransport

            void SendPacket(const Utils::ByteArray& data, const SendResFn& callback) override
            {
                ESS_ASSERT(callback);
                if (m_driver == nullptr)
                    return PostResult(callback, SendDataRes::Failed);
                const SendResFn forward = [this, callback](const SendDataRes& res) { PostResult(callback, res); };
                Driver* driver = m_driver;
                driver->PutFunctor([driver, data, forward]() { driver->SendData(data, forward); });
            }

            void Start() override
            {
                ESS_ASSERT(!m_runner);
                iCore::ThreadRunnerFuncProfile profile;
                profile.noBreakOnStop = 0;
                profile.name = "VdiSrvMsgThread";
                profile.priority = Platform::Thread::LowPriority;
                profile.startTimeoutMs = 0;
                profile.stopTimeoutMs = 0;
                profile.waitFromAnyThread = false;
                // The driver's thread takes the driver over and destroys it when its loop ends.
                m_runner = std::make_unique<iCore::ThreadRunnerFunc>(profile, [this](iCore::MsgThread& thread) {
                    m_driver = new Driver(thread, *this, m_log, m_env.m_createHandleCallback);
                });
            }

        private:
            // IDriverToOwner: on the driver's thread, each only posts.

            void OnBreak() override
            {
                PutFunctor([this]() {
                    m_runner.reset();
                    m_driver = nullptr;
                });
            }

            void OnConnected(bool connected, std::size_t maxPacketSize) override
            {
                PutFunctor([this, connected, maxPacketSize]() { m_env.m_events.OnConnected(connected, maxPacketSize); });
            }

            void OnDataReceived(const Utils::ByteArray& data) override
            {
                m_backlogPackets += 1;
                m_backlogBytes += data.Size();
                PutFunctor([this, data]() {
                    m_env.m_events.OnDataRecv(data);
                    m_backlogPackets -= 1;
                    m_backlogBytes -= data.Size();
                });
            }

            Backlog ReceivedBacklog() const override { return Backlog{m_backlogPackets.load(), m_backlogBytes.load()}; }

            // Any thread: the result reaches the callback from a message of its own here.
            void PostResult(const SendResFn& callback, SendDataRes result)
            {
                PutFunctor([callback, result]() { callback(result); });
            }

            BvLogV2::Log m_log;
            const VdiServerEnv m_env;
            std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
            // Written on the driver's thread while Start waits for it; read here afterwards.
            Driver* m_driver = nullptr;
            std::atomic<std::size_t> m_backlogPackets{0};
            std::atomic<std::size_t> m_backlogBytes{0};
        };
    }

    std::unique_ptr<ILowLevelTransport> CreateLowLevelTransport(const VdiServerEnv& env)
    {
        env.AssertEmpty();
        if (!env.m_getVdiInfoCallback())
            return nullptr;
        try
        {
            return std::make_unique<VdiVirtualChannelImpl>(env);
        }
        catch (const std::exception& e)
        {
            env.m_log.Add(*BvLogV2::g_error, L"Failed to init CitrixBvVirtualChannelLLTransport: {}",
                          Utils::LocaleStringToUnicode(e.what()));
            return nullptr;
        }
    }
}
