/*
 * Fills the self-test's two command lists, one for each direction, with the same single packet
 * type.
 */
#include "QtSharedMemTransp/SharedMemTestPacket.h"

namespace QtSharedMemTransp
{
    namespace SelfTest
    {
        RequestList::RequestList() : CommandList(true)
        {
            Add<TestPacket>();
        }

        RespList::RespList() : CommandList(false)
        {
            Add<TestPacket>();
        }
    }
}
