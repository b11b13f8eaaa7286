#pragma once
// The one concrete message: calls one member function of its owner with one stored parameter.
//
// With keepParam false and a pointer parameter the message owns the pointed-to object and deletes
// it with itself (a null pointer there raises ESS::TutException "p != 0", which inside the
// destructor ends the process). With keepParam true the parameter is only copied; such a message
// can be cloned (timers keep one prototype and post clones of it).

#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgBase.h"

namespace iCore
{
    namespace detail
    {
        [[noreturn]] void RaiseNullOwnedParam();
    }

    template<class TOwner, class TFn, class TParam>
    class MsgParam : public MsgBase
    {
    public:
        MsgParam(TOwner owner, TFn fn, const TParam& param, bool keepParam)
            : MsgBase(owner), m_keepParam(keepParam), m_fn(fn), m_param(param)
        {
        }

        ~MsgParam() override
        {
            if constexpr (std::is_pointer<TParam>::value)
            {
                if (m_keepParam)
                    return;
                if (m_param == 0)
                    detail::RaiseNullOwnedParam();
                delete m_param;
            }
        }

        void Execute() override
        {
            CheckDestination();
            SignatureCheck();
            // A message runs at most once: the call may take the parameter over.
            (Owner()->*m_fn)(std::move(m_param));
        }

        MsgBase* Clone() override
        {
            ESS_ASSERT(m_keepParam);
            return new MsgParam(Owner(), m_fn, m_param, true);
        }

        std::string TypeName() override { return StaticTypeName(); }
        TypeNameFn GetTypeNameFn() const override { return &MsgParam::StaticTypeName; }

        // "Msg <owner type> param <parameter type>", raw compiler type names.
        static std::string StaticTypeName()
        {
            return std::string("Msg ") + typeid(TOwner).name() + " param " + typeid(TParam).name();
        }

        // The owner is the destination the base holds (one pointer less in every message).
        TOwner Owner() const { return static_cast<TOwner>(Destination()); }
        const TParam& Param() const { return m_param; }
        bool KeepParam() const { return m_keepParam; }

    private:
        bool m_keepParam;  // first: it fits in the base's padding
        TFn m_fn;
        TParam m_param;
    };

    template<class TOwner, class TFn, class TParam>
    MsgParam<TOwner, TFn, TParam>* MakeMsgParam(TOwner owner, TFn fn, const TParam& param, bool keepParam)
    {
        return new MsgParam<TOwner, TFn, TParam>(owner, fn, param, keepParam);
    }
}
