#pragma once
// The two roles of "VMwareTestProcExe" on its worker thread. The parent starts one child (the
// running executable itself in the child role, "/entry VMwareTestProcExe true", or a given file
// without arguments) and ends its thread after the break delay ("Exit by timeout"); the child
// ends its thread after the same delay ("Exit by stop flag"). The child's handle, released with
// the object, neither ends nor waits for it. Lives on, and is owned by, its worker thread.

#include <atomic>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "BvLogV2/Log.h"
#include "iCore/MsgObject.h"

namespace Platform { class IProcExec; }

namespace Tests::Vdi::Client
{
    struct ChildProcParams
    {
        int m_ownership = 1;  // owned by its thread
        bool m_self = false;  // the child is the running executable
        bool m_stop = false;  // this process is the child
        std::wstring m_path;  // the executable to start
        // Set (when given) after the parent could not start the child, which it also says on the
        // standard output: "VMwareTestProcExe: couldn't launch <path>: <reason>".
        std::shared_ptr<std::atomic<bool>> m_launchFailed;
    };

    class ChildProc : public iCore::MsgObject
    {
    public:
        ChildProc(iCore::MsgThread& thread, const ChildProcParams& params);

        // After 'ms' (registered from a posted message) logs the text and breaks the thread's loop.
        void BreakInTime(const std::wstring& text, int ms);

    private:
        BvLogV2::Log m_log;
        boost::shared_ptr<Platform::IProcExec> m_child;
    };

    // config.ini's "ChildProcBreakMs": the break delay of both roles (default 20000).
    int ChildProcBreakMs();
}
