// The delayed initialisers run once, as the application start does (message threads need them).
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
