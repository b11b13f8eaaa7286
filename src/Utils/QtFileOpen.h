#pragma once
// A Qt file (QFile, QSaveFile) opened off the standard streams' numbers 0-2: Qt's open runs while
// the free ones among them are held (Platform/StreamSlots.h), so a host that closed a standard
// stream never writes into, or reads from, a file of ours. Stateless; any thread.

#include <QFileDevice>

namespace Utils
{
    // file.open(mode), its result and its error as Qt gives them.
    bool OpenAboveStandardStreams(QFileDevice& file, QIODevice::OpenMode mode);
}
