#pragma once
// A thread the host emulator cannot make (the process cap reached): the error NoThread, which no
// command takes as its own; the program ends with status 1 and the line
// "host_emulator: cannot make a thread: <what>: <reason>". Any thread.

#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace HostEmu
{
    class NoThread : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // std::thread(fn), with a failure raised as NoThread naming 'what'.
    template<class Fn>
    std::thread MakeThread(const char* what, Fn&& fn)
    {
        try
        {
            return std::thread(std::forward<Fn>(fn));
        }
        catch (const std::system_error& e)
        {
            throw NoThread(std::string(what) + ": " + e.what());
        }
    }
}
