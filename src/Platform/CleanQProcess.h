#pragma once
// A QProcess whose program inherits nothing of this process but its standard streams: every
// other descriptor is closed when the program starts, and it starts with an empty signal mask and
// the default action for every signal (a thread of the module blocks the host's signals, and a
// child would keep that mask). Owner and thread: as QProcess.

#include <QProcess>

namespace Platform
{
    class CleanQProcess : public QProcess
    {
    public:
        CleanQProcess();

    protected:
        void setupChildProcess() override;  // in the forked child, before the program starts

    private:
        int m_maxFd;  // the descriptor limit, read before any fork
    };
}
