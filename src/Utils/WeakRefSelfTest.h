#pragma once
// The self-test of the weak references, exported for test runners and called by nothing in the
// system; it runs on the calling thread. References made by a host to an object by interface
// reference and pointer, to a string and to an int must give their values while the host lives,
// compare as their values do, leave the host empty once dropped, and all be empty once the host
// is deleted; the first check that fails raises ESS::TutException with its text.
// The second form leaves the end of the last host to 'endHost' (the self-test deletes it; tests
// pass one that keeps it).

#include <functional>
#include <memory>

namespace Utils
{
    class WeakRefHost;

    void WeakRefTest();
    void WeakRefTest(const std::function<void (std::unique_ptr<WeakRefHost>& host)>& endHost);
}
