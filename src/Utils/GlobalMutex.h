#pragma once

namespace Utils
{
    // The one process-wide recursive mutex (guards the chain of Qt message hooks).
    void GlobalMutextLock();
    void GlobalMutextUnlock();
}
