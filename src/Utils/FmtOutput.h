#pragma once
// Where formatted diagnostic text goes: an output taking narrow (locale) or wide lines.
// FmtCout writes each line in UTF-8 to the standard output stream (narrow, as every other console
// output of the system, so that one stdio stream takes them all), then a line end, then flushes; it
// has no lock of its own. g_fmtCout is the one process-wide instance.

#include <string>

namespace Utils
{
    class FmtOutput
    {
    public:
        FmtOutput() = default;
        FmtOutput(const FmtOutput&) = delete;
        FmtOutput& operator=(const FmtOutput&) = delete;

        virtual void Output(const std::string& text) = 0;
        virtual void Output(const std::wstring& text) = 0;
        virtual ~FmtOutput() = default;
    };

    class FmtCout : public FmtOutput
    {
    public:
        void Output(const std::string& text) override;  // converted from the locale's encoding
        void Output(const std::wstring& text) override;
    };

    extern FmtCout g_fmtCout;
}
