/*
 * Puts one function into Qt's message handler slot and passes each message to a list of registered
 * hooks. A QtMsgHandler object adds its hook when constructed and removes it when destroyed. The
 * list is shared by all threads and guarded by the global mutex, which is also held while hooks
 * run. Hooks are called in registration order until one returns something other than Continue.
 */
#include "Utils/QtMsgHandler.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QMessageLogContext>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/GlobalMutex.h"

namespace Utils
{
    namespace
    {
        // Hooks run under this lock and may log or register again on the same thread, so the mutex
        // has to be recursive.
        class GlobalLock : boost::noncopyable
        {
        public:
            GlobalLock() { GlobalMutextLock(); }
            ~GlobalLock() { GlobalMutextUnlock(); }
        };

        struct Chain
        {
            using Entry = std::pair<const QtMsgHandler*, QtMsgHandler::CallbackFn>;

            std::vector<Entry> m_list;  // registration order
            QtMessageHandler m_prev = nullptr;

            std::vector<Entry>::iterator Find(const QtMsgHandler* pOwner)
            {
                ESS_ASSERT(pOwner != 0);
                return std::find_if(m_list.begin(), m_list.end(),
                                    [pOwner](const Entry& e) { return e.first == pOwner; });
            }
        };

        // Created on the first registration, never destroyed (Qt keeps calling it).
        Chain* g_pHandler = 0;

        void Dispatch(QtMsgType type, const QMessageLogContext& context, const QString& text)
        {
            GlobalLock lock;
            Chain& chain = *g_pHandler;
            if (chain.m_list.empty())
            {
                // The earlier handler gets messages only while no hook is registered. Once there
                // is one, it is bypassed even if every hook returns Continue.
                chain.m_prev(type, context, text);
                return;
            }
            // By index, with the hook copied out: a hook may add or remove hooks, or re-enter.
            for (std::size_t i = 0; i < chain.m_list.size(); ++i)
            {
                // Adding or removing a hook can move the vector's elements, so calling the stored
                // function in place could destroy it while it runs.
                const QtMsgHandler::CallbackFn fn = chain.m_list[i].second;
                if (fn(QtMsgHandler::Msg(type, &context, text)) != QtMsgHandler::Continue)
                    break;
            }
        }
    }

    QString QtMsgHandler::Msg::Location() const
    {
        ESS_ASSERT(m_pContext != 0);
        QString res;
        if (m_pContext->file != nullptr && *m_pContext->file != '\0')
            res = QString("%1:%2").arg(QString::fromUtf8(m_pContext->file)).arg(m_pContext->line);
        if (m_pContext->function != nullptr && *m_pContext->function != '\0')
        {
            if (!res.isEmpty())
                res += ' ';
            res += QString::fromUtf8(m_pContext->function);
        }
        return res;
    }

    QString QtMsgHandler::Msg::Category() const
    {
        ESS_ASSERT(m_pContext != 0);
        return m_pContext->category != nullptr ? QString::fromUtf8(m_pContext->category) : QString();
    }

    QtMsgHandler::QtMsgHandler(const CallbackFn& fn)
    {
        {
            GlobalLock lock;
            if (g_pHandler == 0)
            {
                g_pHandler = new Chain();
                // Dispatch takes the same lock, so a message from another thread waits until
                // m_prev is stored.
                g_pHandler->m_prev = qInstallMessageHandler(&Dispatch);
                if (!g_pHandler->m_prev)
                    ESS_HALT("m_prev");
            }
        }

        const QtMsgHandler* pOwner = this;
        // Dispatch calls entries without testing them, so an empty hook is stopped here.
        if (!(pOwner && fn))
            ESS_HALT("pOwner && fn");

        GlobalLock lock;
        // The object's address is the key by which its destructor finds the entry again, so it may
        // appear only once.
        const auto i = g_pHandler->Find(pOwner);
        if (i != g_pHandler->m_list.end())
            ESS_HALT("i == m_list.end()");
        g_pHandler->m_list.emplace_back(pOwner, fn);
    }

    QtMsgHandler::~QtMsgHandler()
    {
        ESS_ASSERT(g_pHandler != 0);
        // Waits for a dispatch running on another thread, so that thread is no longer inside the
        // hook once the entry is erased.
        GlobalLock lock;
        const auto i = g_pHandler->Find(this);
        if (i == g_pHandler->m_list.end())
            ESS_HALT("i != m_list.end()");
        g_pHandler->m_list.erase(i);
    }
}
