#pragma once
// Private to the error subsystem: its one recursive mutex and the locked hook-chain walk.

#include <mutex>

namespace ESS
{
    class BaseException;

    namespace detail
    {
        // Guards the hook list and serialises hook processing and fatal assertions.
        std::recursive_mutex& EssMutex();

        // Runs the hooks newest first; the caller holds EssMutex().
        void RunHookChain(const BaseException* exception);
    }
}
