// The relay's own configuration values, as the plug-in reads them from config.ini: the input's
// first line is an "MbcAdapterLoss" options map, the second a "MbcAdapterMaxPacketSize" number,
// the rest (UTF-8) a "DoCrashJSON" request. Refusals must be the system's exceptions; anything
// else (a crash, a leak, undefined behaviour, a hang) is a fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "CrashReporterTestUtils/CrashFromConfig.h"
#include "ESS/ErrorsSubsystem.h"
#include "FuzzSupport.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/PacketLossEmulator.h"

namespace
{
    // The next line of the text from 'at' (without its end), moving 'at' past it.
    std::string Line(const std::string& text, std::size_t& at)
    {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        return line;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::Init();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    const std::string loss = Line(text, at);
    const std::string maxPacketSize = Line(text, at);
    const std::string crash = text.substr(at);
    try
    {
        const auto config = VdiCommon::PacketLossEmulator::ParseConfig(loss);
        (void)config;
    }
    catch (const ESS::Exception&)
    {
    }
    try
    {
        (void)LexicalCast<unsigned long>(maxPacketSize);
    }
    catch (const BadLexicalCast&)
    {
    }
    try
    {
        const auto request = CrashReporterTestUtils::ParseCrashRequest(Utils::Utf8ToWstring(crash));
        if (request && (request->m_delayMs < 1 || request->m_delayMs > CrashReporterTestUtils::CrashFromConfig::c_maxDelayMs))
            __builtin_trap();  // an armed request always has a usable delay
        if (request)
            for (const char c : request->m_selector)
                if (static_cast<unsigned char>(c) > 0x7F)
                    __builtin_trap();  // and an ASCII selector
    }
    catch (const ESS::Exception&)
    {
    }
    return 0;
}
