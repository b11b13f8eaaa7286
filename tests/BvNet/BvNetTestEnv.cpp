// The delayed initialisers run once before the tests, as the application start does.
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
