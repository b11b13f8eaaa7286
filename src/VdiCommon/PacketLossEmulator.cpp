/*
 * Discards either one packet or one run of packets from a stream, once, to imitate loss on the
 * channel. The constructor reads the raw setting and starts the clock; each packet given to
 * DropPacketImpl then moves a state machine forward in Decide. The states go one way, from waiting
 * for the start time, through waiting for a silence, to completed, so loss does not recur.
 */
#include "VdiCommon/PacketLossEmulator.h"

#include "AppUtils/Base/AppConfig.h"
#include "BvLogV2/LogInstance.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "Utils/ByteArray.h"
#include "Utils/ParseOptionsMap.h"
#include "Utils/StringUtils.h"

namespace VdiCommon
{
    PacketLossEmulator::PacketLossEmulator(const BvLogV2::Log& adapterLog, const AppUtils::AppConfig* config)
        : m_log(adapterLog, "Dropper"), m_startMs(Platform::GetSteadyTickMs())
    {
        if (config == nullptr)
            return;
        const boost::optional<std::string> text = config->GetRawValue("MbcAdapterLoss");
        if (!text)
            return;
        try
        {
            // Parsing into a local first means a throw leaves both members as they were, and bad
            // text costs only a log line.
            const Config parsed = ParseConfig(*text);
            m_dropAfterSec = parsed.m_dropAfterSec;
            m_dropWholePack = parsed.m_dropWholePack;
        }
        catch (const ESS::Exception& e)
        {
            m_log.Add(*BvLogV2::g_error, L"MbcAdapterLoss ignored: {}", e.getTextMessage());
            return;
        }
        m_log.Add(*BvLogV2::g_info, "enabled");
    }

    PacketLossEmulator::Config PacketLossEmulator::ParseConfig(const std::string& text)
    {
        const Utils::OptionsMap options = Utils::ParseOptionsMapCont<Utils::OptionsMap>(text);
        const boost::optional<int> seconds = Utils::Extract<int>(options, "dropAfterSec", false);
        const boost::optional<bool> whole = Utils::Extract<bool>(options, "dropWholePack", false);
        if (!seconds || !whole)
            ESS_THROW(ESS::Exception, "it needs dropAfterSec (an int) and dropWholePack (a bool), given '" + text + "'");
        return Config{*seconds, *whole};
    }

    const char* PacketLossEmulator::StateName(State state)
    {
        switch (state)
        {
        case State::WaitStartTime:
            return "WaitStartTime";
        case State::WaitSilence:
            return "WaitSilence";
        case State::Dropping:
            return "Dropping";
        case State::Completed:
            return "Completed";
        }
        return "?";
    }

    bool PacketLossEmulator::Decide(bool endsSilence, std::int64_t now)
    {
        switch (m_state)
        {
        case State::WaitStartTime:
            // Whole seconds since construction: with dropAfterSec 5, 4999 ms gives 4 and waits,
            // 5000 ms gives 5 and moves on. The packet that makes the move still passes.
            if ((now - m_startMs) / 1000 >= m_dropAfterSec)
                m_state = State::WaitSilence;
            return false;
        case State::WaitSilence:
            if (!endsSilence)
                return false;
            m_state = m_dropWholePack ? State::Dropping : State::Completed;
            // With dropWholePack the packet that ends the silence passes and dropping starts at
            // the next one; otherwise this packet is the single loss.
            return !m_dropWholePack;
        case State::Dropping:
            ESS_ASSERT(m_dropWholePack);
            // Without a drop so far, a new silence does not end the run, so a burst of one packet
            // cannot complete it with nothing lost.
            if (endsSilence && m_dropped > 0)
            {
                m_state = State::Completed;
                return false;
            }
            return true;
        case State::Completed:
            return false;
        }
        return false;
    }

    bool PacketLossEmulator::DropPacketImpl(const Utils::ByteArray& packet)
    {
        const std::int64_t now = Platform::GetSteadyTickMs();
        // The first packet has no predecessor and so never ends a silence.
        const bool endsSilence = m_prevPacketMs && now - *m_prevPacketMs >= c_silenceMs;
        const State before = m_state;
        const bool drop = Decide(endsSilence, now);
        // Dropped packets count too, so silence is measured between arrivals.
        m_prevPacketMs = now;
        if (drop)
            ++m_dropped;
        if (m_state != before)
            m_log.Add(*BvLogV2::g_info, "{} -> {}", StateName(before), StateName(m_state));
        if (!drop)
            return false;
        m_log.Add(*BvLogV2::g_info, "drop {} bytes", packet.Size());
        return true;
    }
}
