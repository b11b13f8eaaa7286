/*
 * Lets other ready threads run between two clock reads of a watch.
 */
#include "iCore/IdleWatch.h"

#include <thread>

void iCore::IdleWatch::GiveWay()
{
    std::this_thread::yield();
}
