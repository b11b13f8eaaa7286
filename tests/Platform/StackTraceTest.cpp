/*
 * Checks the text of stack traces and the conversion of mangled symbol and type names into
 * readable ones. Traces are taken from the running test, with Deep building a call stack of known
 * depth, while demangle and FormatTypeidName are mostly fed fixed strings. Names from typeid
 * depend on the standard library in use, so for those the expected text is cut from the mangled
 * name itself. MakeEnumTypeid builds a mangled name that FormatTypeidName must be able to read
 * back.
 */
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"

namespace
{
    int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

    // Each level must keep its own stack frame. The attribute stops inlining, and the empty asm
    // statement leaves work to do after the inner call, so that call cannot become a jump that
    // reuses the frame.
    __attribute__((noinline)) std::string Deep(int n)
    {
        if (n == 0)
            return Platform::GetStackTrace();
        std::string s = Deep(n - 1);
        asm volatile("" ::: "memory");
        return s;
    }
}

TEST(StackTraceTest, FirstFrameIsTheTraceFunctionAndLinesAreNumbered)
{
    std::string trace;
    Platform::GetStackTrace(trace);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(trace.rfind("0 Platform::GetStackTrace(", 0), 0u) << trace;
    EXPECT_EQ(trace.back(), '\n');
    EXPECT_NE(trace.find("\n1 "), std::string::npos);
}

TEST(StackTraceTest, DeepRecursionGivesExactly32Frames)
{
    // Deep(60) puts 61 frames of its own on the stack, well past the limit. Numbering starts at 0,
    // so 32 frames end with number 31.
    const std::string trace = Deep(60);
    EXPECT_EQ(Lines(trace), 32);
    EXPECT_NE(trace.find("\n31 "), std::string::npos);
    EXPECT_EQ(trace.find("\n32 "), std::string::npos);
}

TEST(StackTraceTest, SymbolLinesAreDemangledOrKeptWhole)
{
    EXPECT_EQ(Platform::detail::demangle("./prog(_ZN3ESS9ExceptionD2Ev+0x1a) [0x55d0c0]"), "ESS::Exception::~Exception()");
    EXPECT_EQ(Platform::detail::demangle("/lib/libc.so.6(__libc_start_main+0x8a) [0x7f00]"), "__libc_start_main");
    EXPECT_EQ(Platform::detail::demangle("_ZN3Foo3barEv"), "Foo::bar()");
    EXPECT_EQ(Platform::detail::demangle("no symbol here"), "no symbol here");
    // The folder name has parentheses too, so the symbol must be taken from the last pair, the one
    // before the address.
    EXPECT_EQ(Platform::detail::demangle("/opt/a(b)/prog(_ZN3Foo3barEv+0xA0)  [0x1f]"), "Foo::bar()");
    // Nothing stands before the plus sign, so there is no symbol to show and the line is returned
    // whole. The next two lines fail on their form: a trailing space, and an offset without hex
    // digits.
    EXPECT_EQ(Platform::detail::demangle("./prog(+0x1a) [0x55d0c0]"), "./prog(+0x1a) [0x55d0c0]");
    EXPECT_EQ(Platform::detail::demangle("./prog(_ZN3Foo3barEv+0x1a) [0x55d0c0] "), "./prog(_ZN3Foo3barEv+0x1a) [0x55d0c0] ");
    EXPECT_EQ(Platform::detail::demangle("./prog(_ZN3Foo3barEv+0x) [0x5]"), "./prog(_ZN3Foo3barEv+0x) [0x5]");
}

TEST(TypeNameTest, ReadableNames)
{
    struct Case { const char* in; const char* out; };
    // A digit run gives the length of the name after it: "3Foo3Bar" reads as Foo, then Bar. In the
    // Fsm case the "I" after the name opens template arguments, and the rest is dropped.
    const Case cases[] = {
        {"N3ESS9ExceptionE", "ESS::Exception"},
        {"N5Utils9DivByZeroE", "Utils::DivByZero"},
        {"N15SessTranspLayer17StlConnectionImpl11EvConnectedE", "SessTranspLayer::StlConnectionImpl::EvConnected"},
        {"N12_GLOBAL__N_14ImplE", "_GLOBAL__N_1::Impl"},
        {"PN3ESS13BaseExceptionE", "ESS::BaseException*"},
        {"N5Utils3FsmIN15SessTranspLayer17StlConnectionImpl6EvBaseENS2_2St8EnumTypeEE4IDirE", "Utils::Fsm"},
        {"NSt3__112basic_stringIwNS_11char_traitsIwEENS_9allocatorIwEEEE",
         "St3__112basic_stringIwNS_11char_traitsIwEENS_9allocatorIwEEE"},
        {"7QObject", "QObject"}, {"P7QObject", "QObject*"}, {"3Foo3Bar", "Foo::Bar"},
        {"i", "int"}, {"b", "bool"}, {"Pi", "int"}, {"d", "d"}, {"", ""}, {"N", "N"}, {"NE", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::FormatTypeidName(c.in), c.out) << c.in;
    EXPECT_EQ(Platform::FormatTypeidName(typeid(std::string).name()), "std::string");
    // A pointer to "int" or "bool" drops the mark, as "Pi" does; a pointer to the string is
    // recognised only before its "P", "N" and "E" go, so it keeps the mangled inner text.
    EXPECT_EQ(Platform::FormatTypeidName(typeid(bool*).name()), "bool");
    const std::string stringPointer = typeid(std::string*).name();
    // Cuts "PN" from the front and "E" from the back, three characters in total, hence start 2 and
    // size minus 3.
    EXPECT_EQ(Platform::FormatTypeidName(stringPointer.c_str()), stringPointer.substr(2, stringPointer.size() - 3));
    // Other standard-library types keep their mangled form without the outer "N" and "E".
    const std::string wide = typeid(std::wstring).name();
    EXPECT_EQ(Platform::FormatTypeidName(wide.c_str()), wide.substr(1, wide.size() - 2));
    EXPECT_EQ(Platform::FormatTypeidName(typeid(ESS::Assertion).name()), "ESS::Assertion");
}

TEST(TypeNameTest, EnumTypeidRoundTrips)
{
    EXPECT_EQ(Platform::MakeEnumTypeid("Utils::Fsm", "State"), "N5Utils3Fsm5StateE");
    EXPECT_EQ(Platform::FormatTypeidName(Platform::MakeEnumTypeid("Utils::Fsm", "State").c_str()), "Utils::Fsm::State");
    EXPECT_EQ(Platform::MakeEnumTypeid("", "State"), "N5StateE");
    // Empty parts between colons are skipped: "::A::::Bc" leaves A and Bc, and with D added the
    // lengths are 1, 2 and 1.
    EXPECT_EQ(Platform::MakeEnumTypeid("::A::::Bc", "D"), "N1A2Bc1DE");
}
