#pragma once
// Root class of every event a Utils::Fsm dispatches. No data; dispatch uses the object's exact
// run-time class.

#include <string>

namespace Utils
{
    class FsmBaseEvent
    {
    public:
        virtual std::wstring ToLogString() const;  // TypeName() unless a class adds its data
        virtual std::wstring ToJson() const;       // {"typename":"<TypeName()>"}, no escaping
        virtual bool IsEvError() const { return false; }
        virtual ~FsmBaseEvent() = default;

        // The readable class name after its last "::" ("EvPing" for Ns::Conn::EvPing).
        std::wstring TypeName() const;
    };
}
