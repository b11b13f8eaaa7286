#pragma once
// The wall at every function the host calls (the exported entries and the channel callbacks):
// no exception crosses it. An exception is logged at Error on the root log as
// "<where>: exception: <report>" and the call gives its fallback result.
// Any thread; the wall itself never throws.

namespace VdiCommon
{
    namespace detail
    {
        // Logs the exception being handled; called from inside a catch block only.
        void ReportCurrentException(const char* where) noexcept;
    }

    template<class F, class R>
    R GuardedCall(const char* where, const F& fn, R onException) noexcept
    {
        try
        {
            return fn();
        }
        catch (...)
        {
            detail::ReportCurrentException(where);
            return onException;
        }
    }

    template<class F>
    void GuardedCall(const char* where, const F& fn) noexcept
    {
        try
        {
            fn();
        }
        catch (...)
        {
            detail::ReportCurrentException(where);
        }
    }
}
