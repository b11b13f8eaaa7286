#pragma once
// What the owner of a session transport connection hears, always on the connection's thread and
// always with the connection's own source id.
//
// Connected comes from a message of its own, so the owner may call anything from it; it is heard
// only for a session that is still current. ReceiveData and Disconnected run inside the engine's
// state machine: from them the owner must not destroy the connection nor call Connect or
// Disconnect (post that work instead); Send is allowed in ReceiveData but not in Disconnected,
// where the session is already gone.

#include "SessTranspLayer/StlTypes.h"
#include "Utils/IBasicInterface.h"

namespace Utils { class ByteArray; }

namespace SessTranspLayer
{
    class IStl2Owner : public Utils::IBasicInterface
    {
    public:
        virtual void Connected(SrcId srcId) = 0;
        virtual void ReceiveData(const Utils::ByteArray& data, SrcId srcId) = 0;  // one cmdData, in order
        virtual void Disconnected(DiscCause cause, SrcId srcId) = 0;
    };
}
