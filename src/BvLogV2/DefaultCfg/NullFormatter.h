#pragma once
// A formatter that produces no text at all (no header or footer either). Stateless.

#include "BvLogV2/IFormatter.h"

namespace BvLogV2
{
    class NullFormatter : public IFormatter
    {
    public:
        std::wstring Format(const LogRecord&) const override { return std::wstring(); }
        std::wstring Header() const override { return std::wstring(); }
        std::wstring Footer() const override { return std::wstring(); }
    };
}
