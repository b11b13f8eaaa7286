#pragma once
// A segment of another process seen from outside the segment API, for tests that watch it. The
// API's own attach is no way to watch: it makes the API's lock anew beside an owner that is still
// making the segment (which can make the owner's create fail), and its last detach removes the
// segment. The looks touch neither the lock nor the segment's life; only the clean-up after a test
// takes the lock. Header only.

#include <sys/ipc.h>
#include <sys/shm.h>

#include <string>

#include <QFile>
#include <QSharedMemory>
#include <QSystemSemaphore>

#include "QtSharedMemTransp/SharedMemSegment.h"

namespace ShmTest
{
    // The segment's System V id, found as the segment API finds it (its key file, then the key
    // derived from that file); -1 when there is none.
    inline int SegmentId(const std::wstring& name)
    {
        const QByteArray keyFile = QFile::encodeName(QSharedMemory(QString::fromStdWString(name)).nativeKey());
        const key_t key = ftok(keyFile.constData(), 'Q');
        return key == -1 ? -1 : shmget(key, 0, 0400);
    }

    // How many processes are attached to the segment of that name; -1 when there is none.
    inline int Attachments(const std::wstring& name)
    {
        const int id = SegmentId(name);
        shmid_ds ds{};
        if (id == -1 || shmctl(id, IPC_STAT, &ds) != 0)
            return -1;
        return static_cast<int>(ds.shm_nattch);
    }

    // Whether a server has made the segment of that name and written its header.
    inline bool HeaderWritten(const std::wstring& name)
    {
        const int id = SegmentId(name);
        if (id == -1)
            return false;
        void* const header = shmat(id, nullptr, SHM_RDONLY);
        if (header == reinterpret_cast<void*>(-1))
            return false;
        const bool written = QtSharedMemTransp::Segment::Load(header, QtSharedMemTransp::Segment::WordMagic) ==
                             QtSharedMemTransp::Segment::c_magic;
        shmdt(header);
        return written;
    }

    // After a test whose side was killed: such a side leaves the segment API's lock behind, and
    // taking it over and letting it go removes it. Call only once no side of that name runs.
    inline void RemoveLeftLock(const std::wstring& name)
    {
        QSystemSemaphore(QString::fromStdWString(name), 1, QSystemSemaphore::Create);
    }
}
