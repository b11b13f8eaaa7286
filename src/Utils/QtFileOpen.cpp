/*
 * Opens the file under a guard that is destroyed only after open() has returned.
 */
#include "Utils/QtFileOpen.h"

#include "Platform/StreamSlots.h"

bool Utils::OpenAboveStandardStreams(QFileDevice& file, QIODevice::OpenMode mode)
{
    const Platform::StandardSlotsHeld held;
    return file.open(mode);
}
