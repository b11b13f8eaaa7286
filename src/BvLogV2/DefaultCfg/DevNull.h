#pragma once
// A device that discards every text (the device of the early "mem-store" direction). Stateless.

#include "BvLogV2/IOutputDevice.h"

namespace BvLogV2
{
    class DevNull : public IOutputDevice
    {
    public:
        void Write(const std::wstring&) override {}
    };
}
