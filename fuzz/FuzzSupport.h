#pragma once
// Helpers shared by the fuzz targets: a quiet error subsystem and scratch files.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <cstdlib>

#include <unistd.h>

#include <QTextCodec>

#include <boost/filesystem/operations.hpp>

#include "ESS/ErrorsSubsystem.h"

namespace FuzzSupport
{
    // Exceptions are expected by the thousand: they carry no stack trace (symbolising one per
    // input would be most of the run time). Narrow text is UTF-8, as in the tests.
    inline void Init()
    {
        struct NoTrace : ESS::IExceptionStackTrace
        {
            std::string GetStackTrace(const ESS::BaseException&) override { return std::string(); }
        };
        static NoTrace hook;
        static bool done = false;
        if (done)
            return;
        done = true;
        ESS::g_pExceptionStackTraceHook = &hook;
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    }

    // A folder of this process under the temporary folder, made on first use and removed with
    // everything in it when the process exits.
    inline std::string ScratchDir()
    {
        static const std::string dir = []() {
            const char* tmp = ::getenv("TMPDIR");
            std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/bv-fuzz-XXXXXX";
            return std::string(::mkdtemp(&templ[0]));
        }();
        static const bool cleanup = std::atexit([]() {
            boost::system::error_code ec;
            boost::filesystem::remove_all(ScratchDir(), ec);
        }) == 0;
        (void)cleanup;
        return dir;
    }

    inline std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size)
    {
        const std::string path = ScratchDir() + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                      static_cast<std::streamsize>(size));
        return path;
    }
}
