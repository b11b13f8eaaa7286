#include "VdiCommon/AppPath.h"

#include <iostream>

#include <boost/filesystem/operations.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/Unix/DynamicLibraryPath.h"

namespace fs = boost::filesystem;

namespace VdiCommon
{
    namespace AppPath
    {
        std::string CanonicalOrSame(const std::string& loaded)
        {
            boost::system::error_code ec;
            const fs::path base = fs::current_path(ec);
            if (ec)
                return loaded;
            const fs::path canonical = fs::canonical(loaded, base, ec);
            return ec ? loaded : canonical.string();
        }

        const std::string& GetModulePath()
        {
            // Never destroyed: an entry under way on another thread at exit still reads it.
            static const std::string& g_modulePath = *new std::string([]() {
                const std::string path = Unix::GetDynamicLibraryPath(nullptr);
                ESS_ASSERT(!path.empty());
                return CanonicalOrSame(path);
            }());
            return g_modulePath;
        }

        int GetArgc() { return 1; }

        char** GetArgv()
        {
            static char* g_argv[] = {const_cast<char*>(GetModulePath().c_str())};
            return g_argv;
        }
    }

    void Log(const std::wstring& name, const std::wstring& text)
    {
        // Written as UTF-8 on the narrow stream: a wide write would give the standard error stream
        // the wide orientation for good, and the fatal-exit report (narrow) would be lost.
        std::cerr << "VeDazoruRozod " << Utils::WstringToUtf8(name) << ": " << Utils::WstringToUtf8(text) << "\n";
    }

    void LogError(const std::wstring& name, const std::wstring& error)
    {
        Log(name, L", err " + error);
    }
}
