#include "BvLogV2/LogInstance.h"

#include <atomic>
#include <mutex>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogRoot.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/DebugLogFile.h"
#include "Utils/DelayInit.h"

namespace BvLogV2
{
    namespace
    {
        std::atomic<LogRoot*> g_pRoot{nullptr};

        void RedirectDebugLog(LogRoot& root)
        {
            auto node = boost::make_shared<Log>(root.RootNode(), "UtilsDebugLog");
            Utils::DebugLogFile::SetRedirect([node](const std::wstring& text) { node->Add(*g_info, text.c_str()); });
        }

        // Raises the creation flag for one attempt and lowers it on every way out.
        class CreatingScope
        {
        public:
            explicit CreatingScope(bool& flag) : m_flag(flag) { m_flag = true; }
            ~CreatingScope() { m_flag = false; }
            CreatingScope(const CreatingScope&) = delete;
            CreatingScope& operator=(const CreatingScope&) = delete;

        private:
            bool& m_flag;
        };

        LogRoot& InitIfNull()
        {
            if (LogRoot* p = g_pRoot.load(std::memory_order_acquire))
                return *p;

            // Never destroyed: a thread may still create the root while the process's statics go.
            static std::recursive_mutex* const g_creation = new std::recursive_mutex;
            static bool creating = false;
            std::lock_guard<std::recursive_mutex> lock(*g_creation);
            if (LogRoot* p = g_pRoot.load(std::memory_order_acquire))
                return *p;
            // The root's own set-up must not log through the instance it is building.
            ESS_ASSERT(!creating);
            // A set-up that raises leaves nothing half-made: the flag goes down and a later use
            // tries again.
            const CreatingScope scope(creating);

            InitStandartTags();
            LogRoot* root = new LogRoot();  // never deleted
            g_pRoot.store(root, std::memory_order_release);
            RedirectDebugLog(*root);
            return *root;
        }

        const Utils::DelayInitFn g_logRootInit([]() { InitIfNull(); }, -10);
    }

    LogRoot& Instance()
    {
        return InitIfNull();
    }

    Log& RootNode()
    {
        return InitIfNull().RootNode();
    }

    LogRoot* MadeInstance()
    {
        return g_pRoot.load(std::memory_order_acquire);
    }
}
