#pragma once
// Receives the formatted texts of one direction, one at a time, under the log root's mutex.
// Created and destroyed outside that mutex (see LogRoot::ChangeDirections).

#include <string>

#include "Utils/IBasicInterface.h"

namespace BvLogV2
{
    class IOutputDevice : public Utils::IBasicInterface
    {
    public:
        virtual void Write(const std::wstring& text) = 0;
        virtual std::wstring Info() const { return std::wstring(); }
    };
}
