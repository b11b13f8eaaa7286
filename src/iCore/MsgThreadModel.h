#pragma once

namespace iCore
{
    // Model 0 (the only one the system uses): the thread's objects are created and destroyed on it,
    // and the end of the loop checks that as many were destroyed as were created. Any other value
    // switches both off and allows destroying an object from another thread.
    enum MsgThreadModel
    {
        MsgThreadModelStrict = 0,
        MsgThreadModelFree = 1,
    };
}
