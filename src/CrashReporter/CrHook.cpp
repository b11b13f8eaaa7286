/*
 * Keeps one process-wide hook that writes a crash report on the failing thread and then aborts.
 * InstallHook builds the Hook, registers its Callback with the platform and publishes it in
 * g_pHook. AttachFile, SetExtraInfo and ResetCrashCount change its state under g_mutex, and
 * Callback takes the same lock before it saves. g_owner names the lock's holder, which lets
 * Callback recognise a failure raised inside a locked section.
 */
#include "CrashReporter/CrHook.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "CrashReporter/CrPlatform.h"
#include "CrashReporter/CrUtils.h"
#include "CrashReporter/CrashFileSaver.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformExit.h"
#include "Utils/NotificationHandle.h"

namespace fs = boost::filesystem;

namespace CrashReporter
{
    namespace
    {
        class Hook
        {
        public:
            Hook(const HookParams& params, ReportFacts facts) : m_params(params), m_facts(std::move(facts)) {}

            void Callback(const Platform::ExitInformation& info);

            std::vector<AttachedFile> m_attachments;
            Utils::NotificationHandle m_exitHandle;
            std::wstring m_extraInfo;
            HookParams m_params;
            // Constant after construction, so none of it has to be gathered while the process is
            // failing.
            const ReportFacts m_facts;

        private:
            // The caller must hold the lock: this reads m_extraInfo and may append to
            // m_attachments.
            void Save(const Platform::ExitInformation& info);
        };

        // Made while the module loads; knows its owner, so the hook never waits for a lock its
        // own thread holds.
        std::mutex g_mutex;
        // A default thread id stands for no thread, so it never equals that of a running one.
        std::atomic<std::thread::id> g_owner{};
        std::atomic<Hook*> g_pHook{nullptr};  // never destroyed; read without the lock by IsHookSet

        class HookLock
        {
        public:
            HookLock()
            {
                g_mutex.lock();
                g_owner.store(std::this_thread::get_id());
            }
            ~HookLock()
            {
                // Cleared before the unlock. The other way round, the next holder could store its
                // id first and have it wiped here, and its own failure would then wait for a lock
                // it already holds.
                g_owner.store(std::thread::id());
                g_mutex.unlock();
            }
            HookLock(const HookLock&) = delete;
            HookLock& operator=(const HookLock&) = delete;
        };

        void NotWritten(const std::string& reason)
        {
            std::cerr << "Crash report not written: " << reason << std::endl;
        }

        void Hook::Callback(const Platform::ExitInformation& info)
        {
            // Other stages pass without a lock or an abort, leaving the exit to go on.
            if (info.stage != 1)
                return;
            // std::mutex must not be locked again by its holder. The test needs no lock itself:
            // only this thread ever stores its own id, so a match cannot be a race with another
            // thread.
            if (g_owner.load() == std::this_thread::get_id())
            {
                NotWritten("the fatal error arose inside the crash reporter");
                return;
            }
            // Waits for another thread that is changing the hook. It stays held through the abort
            // below, so a second failing thread cannot start a report meanwhile.
            const HookLock lock;
            try
            {
                Save(info);
            }
            catch (const std::exception& e)
            {
                // Halt aborts with this message, so info.report is not used on this path.
                CrUtils::Halt(std::string("Unexpected exception in Callback(); ") + e.what());
            }
            // Also reached when Save gave up without a report: the process aborts either way.
            Platform::AppAbort(info.report);
        }

        void Hook::Save(const Platform::ExitInformation& info)
        {
            fs::path name;
            // Fills in the name even when it fails, so the message can say which path was tried.
            const int fd = CrUtils::CreateReportFile(m_params.m_reportFolder, name);
            if (fd < 0)
            {
                NotWritten("Can't open file " + name.string() + " (" + std::strerror(errno) + ")");
                return;
            }
            // The dump takes the report's stem, suffix included, so the two pair up:
            // "crash-X-1.crash" goes with "crash-X-1.dmp".
            const fs::path dump = name.parent_path() / (name.stem().string() + ".dmp");
            // Has to come before the report is written, since the report lists the attachments.
            // Only a dump that was really made is added.
            if (CreateCrashDump(dump, info.sysInfo, m_params.m_fullDump))
                m_attachments.push_back({dump, "dump"});

            bool written = false;
            {
                CrashFileSaver::Writer writer(fd);
                CrashFileSaver::Save(writer, m_attachments, m_extraInfo, info, false, m_facts);
                // The outcome of Flush alone decides which message is printed, and the writer is
                // gone by then.
                written = writer.Flush();
            }
            if (written)
                std::cerr << "Crash report written: " << name.string() << std::endl;
            else
                NotWritten("writing " + name.string() + " failed; the file is incomplete");
        }
    }

    void InstallHook(const HookParams& params)
    {
        {
            const HookLock lock;
            if (g_pHook.load() == nullptr)
            {
                // Owned by the unique_ptr until the end, so an exception during the set-up frees
                // the hook and leaves g_pHook null.
                auto hook = std::make_unique<Hook>(params, ReportFacts::Collect());
                if (params.m_mode == WinHookMode::Procdump)
                    InstallExtMonitor(params);
                else if (params.m_mode == WinHookMode::Internal)
                    InstallSegfaultFilter();
                if (params.m_noOsDialog)
                    DisableOsCrashDialog();
                // The callback may keep a bare pointer because the hook is never deleted once
                // released below. It works on that pointer and not on g_pHook, so an exit notice
                // that arrives before the store still finds its hook.
                Hook* raw = hook.get();
                hook->m_exitHandle =
                    Platform::SetExitHandle([raw](const Platform::ExitInformation& info) { raw->Callback(info); });
                // Stored last, so a non-null pointer means a hook that is set up and registered.
                g_pHook.store(hook.release());
                return;
            }
        }
        // Outside the lock: the fatal exit that follows runs the installed hook.
        ESS_HALT("g_pHook == 0");
    }

    bool IsHookSet()
    {
        // Does not wait for the lock, so it can still say false while another thread is inside
        // InstallHook.
        return g_pHook.load() != nullptr;
    }

    bool AttachFile(const fs::path& file, const std::string& name)
    {
        const HookLock lock;
        if (g_pHook == nullptr)
            return false;
        // Neither the file's existence nor a repeated name is checked here; attaching twice gives
        // two entries.
        g_pHook.load()->m_attachments.push_back({file, name});
        return true;
    }

    bool SetExtraInfo(const std::wstring& info)
    {
        const HookLock lock;
        if (g_pHook == nullptr)
            return false;
        g_pHook.load()->m_extraInfo = info;
        return true;
    }

    bool ResetCrashCount(int count)
    {
        const HookLock lock;
        if (g_pHook == nullptr)
            return false;
        g_pHook.load()->m_params.m_crashCount = count;
        return true;
    }
}
