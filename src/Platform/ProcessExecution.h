#pragma once
// Starting a child process from an executable path and an argument list (no shell), with a handle
// to wait for its end or terminate it. The child inherits the caller's current folder and standard
// streams, and its environment unless one is given. The handle does not stop the child when it
// goes; the child is reaped when it ends. Wait and Kill block the calling thread; any thread.

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <QProcessEnvironment>

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

namespace Platform
{
    class IProcExec : public Utils::IBasicInterface
    {
    public:
        // True as soon as the child is no longer running; false when the interval (milliseconds,
        // looked at in steps of 50 ms; c_infinite: no limit) is up while it runs.
        virtual bool Wait(const Interval& interval) = 0;
        // SIGTERM, then up to 200 ms for the end: empty when it ended, else
        // "Unable to kill the process." (or the system's reason when it cannot be asked).
        virtual std::wstring Kill() = 0;
    };

    struct ExecuteProcessResult
    {
        std::wstring m_error;                    // empty on success
        boost::shared_ptr<IProcExec> m_process;  // empty on failure
    };

    // An empty environment means the caller's own.
    ExecuteProcessResult ExecuteProcess(const std::wstring& path, const std::vector<std::wstring>& arguments,
                                        QProcessEnvironment environment);
}
