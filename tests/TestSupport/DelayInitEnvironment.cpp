// Test programs linked with this object run the delayed initialisers once before the tests, as
// the application start does (message threads need them: the message-counter lock is created by
// one). Built as an object library so the registration below is always linked in.
#include <gtest/gtest.h>

#include "Utils/DelayInit.h"

namespace
{
    class DelayInitEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            if (!Utils::DelayInitHost::Inst().InitDone())
                Utils::DelayInitHost::Inst().DoInit();
        }
    };

    const auto* const g_env = ::testing::AddGlobalTestEnvironment(new DelayInitEnvironment());
}
