#pragma once
#include <boost/shared_ptr.hpp>

#include "Utils/IBasicInterface.h"

namespace Utils
{
    // Shared owning handle of one subscription: the subscription ends with the last copy.
    using NotificationHandle = boost::shared_ptr<IVirtualDestroy>;
}
