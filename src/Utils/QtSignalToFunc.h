#pragma once
// Runs a plain function for every emission of a Qt signal named by its text alone. The signal is
// connected (queued) to this object's slot, so the function runs later from the event loop of the
// thread that created this object, never after its destruction; the signal's arguments are
// dropped. Use the object on its creating thread; the watched object may emit from any thread.
// Every failure (empty function or name, an unknown or overloaded name) is a fatal assertion.

#include <string>

#include <boost/function.hpp>

#include <QMetaMethod>
#include <QObject>

namespace Utils
{
    class QtSignalToFunc : public QObject
    {
        Q_OBJECT

    public:
        QtSignalToFunc(QObject& watched, const std::string& signalMethod, const boost::function<void ()>& fn);
        ~QtSignalToFunc() override;

        // The one method (signal or slot, inherited ones included) named exactly 'name'.
        static QMetaMethod FindMethod(QObject& object, const std::string& name);

    private Q_SLOTS:
        void OnAction();

    private:
        boost::function<void ()> m_fn;
        QMetaObject::Connection m_connection;
    };
}
