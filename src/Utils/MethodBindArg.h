#pragma once
// A copyable one-argument callback. Copies share one call object; an empty callback may be
// tested (IsEmpty) and calling it is the fatal assertion "m_call != 0".

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    template<class TArg>
    class MethodBindArg
    {
    public:
        class ICall : public IBasicInterface
        {
        public:
            virtual void Call(TArg arg) = 0;
        };

        // Calls a free function taking the argument by value.
        class CallFreeFn : public ICall
        {
        public:
            using Fn = void (*)(TArg);
            explicit CallFreeFn(Fn fn) : m_fn(fn) { ESS_ASSERT(fn != 0); }
            void Call(TArg arg) override { m_fn(arg); }

        private:
            Fn m_fn;
        };

        // Calls a member function of an object that outlives every copy of the callback.
        template<class T>
        class CallMethod : public ICall
        {
        public:
            using Fn = void (T::*)(TArg);
            CallMethod(T* obj, Fn fn) : m_obj(obj), m_fn(fn) { ESS_ASSERT(obj != 0); }
            void Call(TArg arg) override { (m_obj->*m_fn)(arg); }

        private:
            T* m_obj;
            Fn m_fn;
        };

        // Calls a held function object.
        class CallFunctor : public ICall
        {
        public:
            explicit CallFunctor(const boost::function<void (TArg)>& fn) : m_fn(fn) { ESS_ASSERT(fn); }
            void Call(TArg arg) override { m_fn(arg); }

        private:
            boost::function<void (TArg)> m_fn;
        };

        MethodBindArg() = default;
        explicit MethodBindArg(void (*fn)(TArg)) : m_call(boost::make_shared<CallFreeFn>(fn)) {}
        template<class T>
        MethodBindArg(T* obj, void (T::*fn)(TArg)) : m_call(boost::make_shared<CallMethod<T>>(obj, fn)) {}
        explicit MethodBindArg(const boost::function<void (TArg)>& fn)
            : m_call(boost::make_shared<CallFunctor>(fn)) {}

        bool IsEmpty() const { return m_call == 0; }

        void operator()(TArg arg) const
        {
            ESS_ASSERT(m_call != 0);
            m_call->Call(arg);
        }

    private:
        boost::shared_ptr<ICall> m_call;
    };
}
