#pragma once
// The commands of the session transport packets; 16 bits on the wire. cmdData is the only command
// whose packets carry data; nonInitialize is a placeholder that is never sent.

#include "BvMeta/SmartEnum.h"

namespace SessTranspLayer
{
    BV_SMART_ENUM_SEQ(StlCmd,
                      cmdConnect,       // client: opens a session, carries the new session id
                      cmdConnected,     // server: accepts a session; always the server's number 0
                      cmdDisc,          // either side: asks to end the session
                      cmdDisconnected,  // either side: answers cmdDisc
                      cmdPing,          // client: periodic keep-alive
                      cmdPong,          // server: answers cmdPing
                      cmdData,          // either side: user data
                      nonInitialize);

    // The command's name, or "<n>(Can`t resolve)" for a value without one.
    std::string StlCmdName(unsigned int cmd);
}
