/*
 * Looks up a signal and the object's own slot by name in Qt's meta-object tables and joins them
 * with a queued connection. Each delivery then lands in the slot, which calls the stored function.
 * The destructor needs no disconnect, because QObject's own destructor drops the connection and
 * the calls still queued.
 */
#include "Utils/QtSignalToFunc.h"

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    QtSignalToFunc::QtSignalToFunc(QObject& watched, const std::string& signalMethod,
                                   const boost::function<void ()>& fn)
        : m_fn(fn)
    {
        ESS_ASSERT(m_fn);
        ESS_ASSERT(!signalMethod.empty());
        const QMetaMethod slot = FindMethod(*this, "OnAction");
        const QMetaMethod signal = FindMethod(watched, signalMethod);
        m_connection = QObject::connect(&watched, signal, this, slot, Qt::QueuedConnection);
        ESS_ASSERT(m_connection);
    }

    QtSignalToFunc::~QtSignalToFunc() = default;

    QMetaMethod QtSignalToFunc::FindMethod(QObject& object, const std::string& name)
    {
        const QMetaObject* p = object.metaObject();
        ESS_ASSERT(p != 0);

        QMetaMethod found;
        bool haveOne = false;
        for (int i = 0; i < p->methodCount(); ++i)
        {
            const QMetaMethod m = p->method(i);
            ESS_ASSERT(m.isValid());
            // The name carries no parameter list, so overloads compare equal and end in the
            // duplicate halt below instead of an arbitrary pick.
            if (m.name().toStdString() != name)
                continue;
            if (haveOne)
                ESS_HALT("Duplicate method: " + name);
            found = m;
            haveOne = true;
        }
        if (!haveOne)
            ESS_HALT("Method not found: " + name);
        return found;
    }

    void QtSignalToFunc::OnAction()
    {
        m_fn();
    }
}
