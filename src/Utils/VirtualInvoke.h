#pragma once
// A deferred call packaged as an object: Execute() runs it. Owned by whoever runs it (one run,
// then deleted); the object may be deleted without having run.

#include <boost/function.hpp>

#include "Utils/IBasicInterface.h"

namespace Utils
{
    class IVirtualInvoke : public IBasicInterface
    {
    public:
        virtual void Execute() = 0;
    };

    // Runs a held callable; with an empty boost::function the call raises boost::bad_function_call
    // ("call to empty boost::function").
    template<class TFn>
    class VIFunctor : public IVirtualInvoke
    {
    public:
        explicit VIFunctor(const TFn& fn) : m_fn(fn) {}
        void Execute() override { m_fn(); }

    private:
        TFn m_fn;
    };

    template<class TFn>
    VIFunctor<TFn>* MakeVIFunctor(const TFn& fn) { return new VIFunctor<TFn>(fn); }
}
