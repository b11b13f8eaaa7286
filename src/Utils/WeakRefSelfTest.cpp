/*
 * Exercises references in two stages: an object that makes references to itself inside its own
 * constructor, then a heap-made host whose end is left to a callback. The form without arguments
 * supplies a callback that resets the pointer. A check that fails in the first stage keeps the
 * second from running.
 */
#include "Utils/WeakRefSelfTest.h"

#include <string>

#include "Utils/WeakRef.h"

namespace
{
    class ITest
    {
    public:
        virtual void Foo() = 0;

    protected:
        ~ITest() = default;
    };

    // Its constructor runs the first group of checks on references to itself.
    class A : public ITest
    {
    public:
        A()
        {
            // The temporary reference dies at the end of the statement and its body unlists
            // itself, which is why the host is empty again when asked below.
            m_host.Create<ITest&>(*this).Value().Foo();
            m_host.Create<ITest*>(this).Value()->Foo();
            ESS_TUT_CHECK(m_counter == 2);
            ESS_TUT_CHECK(m_host.Empty());

            const Utils::WeakRef<ITest*> ref0 = m_host.Create<ITest*>(this);
            const Utils::WeakRef<ITest*> ref1 = m_host.Create<ITest*>(this);
            const Utils::WeakRef<ITest*> ref2;
            ESS_TUT_CHECK(ref0 == ref1);
            ESS_TUT_CHECK(ref0 != ref2);
        }

        void Foo() override { ++m_counter; }

    private:
        Utils::WeakRefHost m_host;
        int m_counter = 0;
    };

    void FullCycleTest(const std::function<void (std::unique_ptr<Utils::WeakRefHost>&)>& endHost)
    {
        auto host = std::make_unique<Utils::WeakRefHost>();
        const Utils::WeakRef<std::string> refDoom = host->Create<std::string>("Doom");
        const Utils::WeakRef<int> refInt16 = host->Create(16);
        // The copy shares one body with the original, so the host has a single entry to empty for
        // both.
        const Utils::WeakRef<int> refInt16Copy = refInt16;

        ESS_TUT_CHECK(refDoom.Value() == "Doom");
        ESS_TUT_CHECK(refInt16.Value() == 16);
        ESS_TUT_CHECK(refInt16Copy.Value() == refInt16.Value());
        ESS_TUT_CHECK(refInt16 == refInt16Copy);

        endHost(host);

        ESS_TUT_CHECK(refDoom.Empty());
        ESS_TUT_CHECK(refInt16.Empty());
        ESS_TUT_CHECK(refInt16Copy.Empty());
    }
}

void Utils::WeakRefTest()
{
    WeakRefTest([](std::unique_ptr<WeakRefHost>& host) { host.reset(); });
}

void Utils::WeakRefTest(const std::function<void (std::unique_ptr<WeakRefHost>& host)>& endHost)
{
    A a;
    FullCycleTest(endHost);
}
