// The receive side of a TCP socket's flow control on its own: the room a read may still fill below
// the window, the pause beyond it, and the one resume once the waiting chunks are taken.
#include <gtest/gtest.h>

#include "BvNet/TcpFlowControl.h"

using BvNet::TcpFlowControl;

TEST(TcpFlowControlTest, ReadingPausesBeyondTheWindowAndResumesOnceWhenTaken)
{
    const std::size_t window = TcpFlowControl::c_receiveWindow;
    TcpFlowControl flow;
    std::size_t room = 0;
    EXPECT_TRUE(flow.Received(window - 100, room));
    EXPECT_EQ(100u, room);
    EXPECT_TRUE(flow.Received(100, room));  // exactly the window still reads on
    EXPECT_EQ(0u, room);
    EXPECT_FALSE(flow.Received(1, room));
    EXPECT_EQ(0u, room);

    int resumed = 0;
    EXPECT_TRUE(flow.Pause([&resumed]() { ++resumed; }));
    flow.Taken(0);
    EXPECT_EQ(0, resumed);
    flow.Taken(1);  // back within the window
    EXPECT_EQ(1, resumed);
    flow.Taken(window);
    EXPECT_EQ(1, resumed);
    EXPECT_EQ(0u, flow.Waiting());
    EXPECT_FALSE(flow.Pause([&resumed]() { ++resumed; }));  // nothing waits: no pause
}
