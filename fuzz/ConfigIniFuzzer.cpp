// config.ini as the configuration reads it: the input's bytes become the file, which is located,
// bounded, decoded from Windows-1251, parsed and applied to every option; then the dump and a raw
// key are read. Refusals must be the configuration's exceptions; anything else (a crash, a leak,
// undefined behaviour, a hang) is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "AppUtils/Base/AppCfgExternSect.h"
#include "AppUtils/Base/AppConfig.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"

namespace
{
    // Refusals are expected by the thousand: their reports carry no stack trace.
    class NoStackTraces : public ESS::IExceptionStackTrace
    {
    public:
        std::string GetStackTrace(const ESS::BaseException&) override { return {}; }
    };

    const std::string& FilePath()
    {
        static const std::string path = []() {
            // The name outlives 'path', so the run can leave no file behind.
            static char s_name[] = "/tmp/bv-fuzz-config-XXXXXX";
            const int fd = ::mkstemp(s_name);
            if (fd >= 0)
                ::close(fd);
            std::atexit([]() { ::unlink(s_name); });
            return std::string(s_name);
        }();
        return path;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static NoStackTraces g_noStackTraces;
    ESS::g_pExceptionStackTraceHook = &g_noStackTraces;

    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    AppUtils::CfgExtensions registry;
    AppUtils::AppConfigParams params;
    params.m_configFile = Utils::Utf8ToWstring(FilePath());
    try
    {
        const AppUtils::AppConfig config(params, registry);
        const std::string dump = config.ToString();
        if (dump.empty() || dump.back() != '\n')
            std::abort();
        config.GetRawValue("CleanFilesJson");
        config.RawValuesAccessList();
    }
    catch (const ESS::BaseException&)
    {
    }
    return 0;
}
