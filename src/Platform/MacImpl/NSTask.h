#pragma once
// A stand-in for Foundation's NSTask and the exceptions of the object runtime, with their rules:
// AllocInit returns a task with one reference (CFRelease); launch raises NSException when the
// launch path cannot be run; terminate raises it before launch; a task's child is not stopped when
// the task goes. Underneath: a real program under a keeper (PosixImpl::ChildProcess): neither it nor its
// end reaches this process (no child of its, no SIGCHLD). Any thread.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Platform/MacImpl/CoreFoundation.h"

namespace PosixImpl { class ChildProcess; }

namespace MacStandIn
{
    // What the object runtime raises.
    struct NSException
    {
        std::wstring name;
        std::wstring reason;
    };

    class NSTask : public CFStandIn::Object
    {
    public:
        static NSTask* AllocInit();
        ~NSTask() override;

        void setLaunchPath(CFStringRef path);                 // nil is taken and fails at launch
        void setArguments(const std::vector<CFStringRef>& arguments);  // a nil element raises
        void setEnvironment(const std::map<std::wstring, std::wstring>& environment);
        void launch();
        bool isRunning() const;  // false before launch and once the child ended
        void terminate();        // SIGTERM
        pid_t processIdentifier() const;  // the program's process id (its keeper's child); 0 before launch

    private:
        NSTask();

        std::wstring m_path;
        bool m_hasPath = false;
        std::vector<std::wstring> m_arguments;
        std::unique_ptr<std::vector<std::string>> m_environment;  // none: the caller's
        std::unique_ptr<PosixImpl::ChildProcess> m_child;
    };
}
