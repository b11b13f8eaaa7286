// The probe module of the end-to-end tests: the plug-in's module with a probe client where the
// application framework starts in the real one. The probe runs on a message thread "Probe",
// takes the channel driver's transport, writes what it hears to the log node "R.Probe" and sends
// every received packet back. It hands the driver two client objects, a marker first and the
// probe's thread second, each logging its end, so the order of their destruction shows.
//
// On start it also logs the module path and whether the statically registered entry modes made
// it into the module. With BV_PROBE_START=throw in the environment its start raises instead; with
// BV_PROBE_START=block its last delayed initialiser writes "probe start blocks" to probe-start.log
// in the temporary folder (TMPDIR) and then blocks for 40 s (a start that hangs in an initialiser).

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <memory>
#include <string>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/AppEntry.h"
#include "Utils/DelayInit.h"
#include "Utils/IBasicInterface.h"
#include "VMware/Client/ChannelDriver.h"
#include "VMware/Client/Halbern/FrameworkStart.h"
#include "VdiCommon/AppPath.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadRunnerFunc.h"

namespace Probe
{
    BvLogV2::Log& ProbeLog()
    {
        static BvLogV2::Log* g_log = new BvLogV2::Log(BvLogV2::RootNode(), "Probe");
        return *g_log;
    }

    void Note(const std::string& text)
    {
        ProbeLog().Add(*BvLogV2::g_info, "Probe: {}", text);
    }

    std::uint32_t Seq(const Utils::ByteArray& packet)
    {
        std::uint32_t seq = 0;
        for (std::size_t i = 0; i < 4 && i < packet.Size(); ++i)
            seq = (seq << 8) | packet[i];
        return seq;
    }

    // Lives on the probe's thread, which destroys it when its loop ends.
    class Client : public iCore::MsgObject, public VdiCommon::ILowLevelTransportEvents
    {
    public:
        explicit Client(iCore::MsgThread& thread) : iCore::MsgObject(thread, OwnedByThread)
        {
            m_transport = VMware::Client::CreateLowLevelTransport(thread, ProbeLog(), *this);
            m_transport->Start();
        }

        ~Client() override
        {
            m_transport.reset();
            Note("client destroyed");
        }

        void OnConnected(bool connected, std::size_t maxPacketSize) override
        {
            Note("connected " + std::to_string(connected) + " " + std::to_string(maxPacketSize));
        }

        void OnDataRecv(const Utils::ByteArray& data) override
        {
            const std::uint32_t seq = Seq(data);
            Note("packet " + std::to_string(data.Size()) + " seq " + std::to_string(seq));
            m_transport->SendPacket(data, [seq](const VdiCommon::SendDataRes& res) {
                Note("result " + res.ToString() + " seq " + std::to_string(seq));
            });
        }

    private:
        std::unique_ptr<VdiCommon::ILowLevelTransport> m_transport;
    };

    class ClientThread : public Utils::IVirtualDestroy
    {
    public:
        ClientThread()
            : m_runner(std::make_unique<iCore::ThreadRunnerFunc>(
                  Profile(), [](iCore::MsgThread& thread) { new Client(thread); }))
        {
        }

        ~ClientThread() override
        {
            m_runner.reset();
            Note("thread end");
        }

    private:
        static iCore::ThreadRunnerFuncProfile Profile()
        {
            iCore::ThreadRunnerFuncProfile profile;
            profile.name = "Probe";
            profile.waitFromAnyThread = true;  // the delayed clean-up runs on the exiting thread
            return profile;
        }

        std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
    };

    class Marker : public Utils::IVirtualDestroy
    {
    public:
        ~Marker() override { Note("marker destroyed"); }
    };

    bool StartAsked(const char* what)
    {
        const char* start = std::getenv("BV_PROBE_START");
        return start != nullptr && std::strcmp(start, what) == 0;
    }

    void BlockIfAsked()
    {
        if (!StartAsked("block"))
            return;
        const char* tmp = std::getenv("TMPDIR");
        const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/probe-start.log";
        if (std::FILE* file = std::fopen(path.c_str(), "a"))
        {
            std::fputs("probe start blocks\n", file);
            std::fclose(file);
        }
        std::this_thread::sleep_for(std::chrono::seconds(40));
    }

    // The last of the delayed initialisers.
    const Utils::DelayInitFn g_blockIfAsked(&BlockIfAsked, INT_MAX);

    void LogStartFacts()
    {
        Note("module path " + VdiCommon::AppPath::GetModulePath());
        std::string modes;
        for (const char* name : {"entry_help", "LogDecr", "LogDecrPath", "MapCryptoStorage"})
            modes += std::string(" ") + name + "=" + (Utils::AppEntryRegistry::Contains(name) ? "1" : "0");
        Note("entry modes" + modes);
    }
}

namespace VMware::Client
{
    bool StartFrameworkAndClient()
    {
        if (Probe::StartAsked("throw"))
            ESS_THROW(ESS::Exception, "Probe start refused");
        if (!Utils::DelayInitHost::Inst().InitDone())
            Utils::DelayInitHost::Inst().DoInit();
        Probe::LogStartFacts();
        AddClientObject(std::make_unique<Probe::Marker>());
        AddClientObject(std::make_unique<Probe::ClientThread>());
        return true;
    }
}
