#pragma once
// The module's own path, offered as a command line of one argument: a plug-in has no command
// line, yet the application framework is started with one and takes its first argument as the
// executable whose folder holds the configuration, the media module and the marker files.
// Also two small diagnostic writers to the standard error stream.
//
// The values are made on first use (thread-safe) and never change; any thread may read them.

#include <string>

namespace VdiCommon
{
    namespace AppPath
    {
        // The canonical path of the loaded module (symbolic links, "." and ".." resolved against
        // the current folder); the path as loaded when that fails. A loader that cannot name the
        // module is fatal "!path.empty()".
        const std::string& GetModulePath();
        int GetArgc();  // 1
        // One element, pointing to the characters of GetModulePath(); the same array each time.
        char** GetArgv();

        // The canonical form of 'loaded', or 'loaded' itself when it cannot be made.
        std::string CanonicalOrSame(const std::string& loaded);
    }

    // "VeDazoruRozod <name>: <text>\n" on the standard error stream (UTF-8).
    void Log(const std::wstring& name, const std::wstring& text);
    // Log(name, L", err " + error).
    void LogError(const std::wstring& name, const std::wstring& error);
}
