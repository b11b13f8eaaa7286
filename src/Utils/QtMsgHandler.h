#pragma once
// A chain of hooks on Qt's one message handler. Each live QtMsgHandler is one hook, called in
// registration order for every Qt debug, warning, critical and fatal message, on the thread that
// emitted it; a hook that does not answer Continue ends the dispatch. The handler that Qt had
// before gets a message only while no hook is registered. The chain's handler is installed in Qt
// on the first registration and stays for the life of the process.
//
// Registration, removal and dispatch are serialised by the process-wide recursive mutex
// (Utils::GlobalMutextLock): a hook that emits a Qt message re-enters the chain on its thread,
// and a hook must not wait for another thread that may emit one.

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

namespace Utils
{
    class QtMsgHandler : boost::noncopyable
    {
    public:
        enum HookResult
        {
            Stop = 0,
            Continue = 1,
        };

        class Msg
        {
        public:
            Msg(QtMsgType type, const QMessageLogContext* pContext, const QString& text)
                : m_type(type), m_pContext(pContext), m_text(text) {}

            QtMsgType Type() const { return m_type; }
            const QString& Text() const { return m_text; }
            const QMessageLogContext* Context() const { return m_pContext; }

            // "file:line", a blank, "function" (parts that are missing left out).
            QString Location() const;
            QString Category() const;  // empty without one

        private:
            QtMsgType m_type;
            const QMessageLogContext* m_pContext;  // valid during the hook call only
            QString m_text;
        };

        using CallbackFn = boost::function<HookResult (const Msg&)>;

        // The handle's address identifies the hook: it stays put while registered.
        explicit QtMsgHandler(const CallbackFn& fn);
        ~QtMsgHandler();
    };
}
