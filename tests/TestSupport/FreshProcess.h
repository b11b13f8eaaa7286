#pragma once
// Checks that need a process of their own: state the system sets once per process (the recorded
// executable, the configuration, the debug-mode cache, error-handling hooks) starts empty in a
// fresh run of the test program. The body runs in a death-test child and reports through a
// FreshChecks; GoogleTest's own EXPECT_* do not reach the parent from there.
//
//   BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& c) {
//       ...
//       c.Expect(value == 3, "value is 3");
//       c.Equal(text, std::string("abc"), "text");
//   });

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace TestSupport
{
    class FreshChecks
    {
    public:
        void Expect(bool ok, const std::string& what)
        {
            if (!ok)
                m_failures += "\n  failed: " + what;
        }

        template<class A, class B>
        void Equal(const A& actual, const B& expected, const std::string& what)
        {
            if (actual == expected)
                return;
            std::ostringstream text;
            text << what << ": got '" << Printable(actual) << "', expected '" << Printable(expected) << "'";
            Expect(false, text.str());
        }

        // Writes the verdict to the standard error stream and ends the child.
        [[noreturn]] void Finish() const
        {
            std::cerr << (m_failures.empty() ? "fresh-process-ok" : "fresh-process-failed:" + m_failures) << std::endl;
            std::exit(m_failures.empty() ? 0 : 1);
        }

    private:
        template<class T>
        static std::string Printable(const T& value) { return ::testing::PrintToString(value); }
        static std::string Printable(const std::wstring& value) { return std::string(value.begin(), value.end()); }

        std::string m_failures;
    };

    template<class TBody>
    [[noreturn]] void RunFresh(TBody body)
    {
        FreshChecks checks;
        body(checks);
        checks.Finish();
    }
}

// Variadic, so a body with top-level commas (braced lists) needs no extra parentheses.
#define BV_EXPECT_IN_FRESH_PROCESS(...) \
    EXPECT_EXIT(::TestSupport::RunFresh(__VA_ARGS__), ::testing::ExitedWithCode(0), "fresh-process-ok")
