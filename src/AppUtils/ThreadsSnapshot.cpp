/*
 * Pairs each thread id of one platform snapshot with the name registered for it at that moment,
 * then renders the pairs as text. Names are looked up in the constructor, so a name registered
 * later does not appear in an existing object, and Info only reads the stored list.
 */
#include "AppUtils/ThreadsSnapshot.h"

#include <QStringList>

#include "Platform/PlatformProcess.h"
#include "Platform/PlatformThread.h"
#include "Utils/ThreadNames.h"

namespace AppUtils
{
    namespace
    {
        QString IdText(void* id)
        {
            return QString::fromStdString(Platform::Thread::ThreadIdToStr(id));
        }
    }

    ThreadsSnapshot::ThreadsSnapshot()
    {
        const std::unique_ptr<Platform::IProcSnapshot> snapshot = Platform::CreateProcSnapshot();
        if (!snapshot)
            return;
        for (int i = 0; i < snapshot->ThreadCount(); ++i)
        {
            void* id = snapshot->ThreadAt(i);
            m_threads.push_back({id, Utils::ThreadNames::Instance().ThreadName(id)});
        }
    }

    QString ThreadsSnapshot::Info(bool firstLineOnly) const
    {
        if (m_threads.empty())
            return "no thread info";
        QStringList system;
        QStringList user;
        for (const Thread& t : m_threads)
        {
            // An empty name alone makes a thread count as system. The name is substituted last, so
            // a "%1" inside it stays plain text.
            if (t.m_name.empty())
                system << IdText(t.m_id);
            else
                user << QString("%1: %2").arg(IdText(t.m_id), 6).arg(QString::fromStdString(t.m_name));
        }
        QString text = QString("Threads: user %1, system %2").arg(user.size()).arg(system.size());
        if (!firstLineOnly)
            text += "\n system: " + system.join(", ") + "\n" + user.join("\n");
        return text;
    }
}
