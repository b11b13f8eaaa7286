#pragma once
// What every media-bridge message is: a cached meta object (BvMeta), handled through a shared
// pointer to that base. A message class that also derives from TraitNonTraceable is never traced
// when it is sent, dispatched or handed to a client's user; errors about it are still reported.
// Light on purpose: message classes include it.

#include <boost/shared_ptr.hpp>

#include "BvMeta/ObjectBase.h"

namespace MbProtocol
{
    using MetaObject = BvMeta::ObjectBaseCached<BvMeta::DefaultMetaCache>;
    using MetaObjectPtr = boost::shared_ptr<MetaObject>;

    // Empty marker base of message classes that are too frequent to trace.
    class TraitNonTraceable
    {
    };
}
