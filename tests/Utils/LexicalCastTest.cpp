/*
 * Checks casts from text to numbers and bools, from numbers and named enumerations to text, and
 * what happens when a cast fails. A failure raises BadLexicalCast, whose message gives both types,
 * the value and the reason; FailureText catches it so that cases can compare the text. A cast with
 * a default returns that default instead, and RecordingHook shows that the exception was raised
 * all the same. Type names come from typeid, so the literal 'i', 'b' and 'PKc' fit compilers that
 * use the Itanium naming, such as GCC and Clang.
 */
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCastImpl.h"

namespace
{
    // Records the exceptions the error subsystem raises while it is registered.
    class RecordingHook : public ESS::ExceptionHook
    {
    public:
        // Registration lasts exactly as long as the object, so leaving a test early through a
        // failed ASSERT still unregisters the hook.
        RecordingHook() { ESS::RegisterHook(this); }
        ~RecordingHook() override { ESS::UnregisterHook(this); }
        void Hook(const ESS::BaseException* e) override
        {
            // Other exception types are passed over, so the message count reflects failed casts
            // alone.
            if (dynamic_cast<const BadLexicalCast*>(e) != nullptr)
                m_messages.push_back(e->getTextMessage());
        }
        std::vector<std::wstring> m_messages;
    };

    // TDst is named by the caller and TSrc deduced. A cast that succeeds gives a marker text, so a
    // comparison with an expected message fails visibly.
    template<class TDst, class TSrc>
    std::wstring FailureText(const TSrc& src)
    {
        try
        {
            LexicalCast<TDst>(src);
        }
        catch (const BadLexicalCast& e)
        {
            return e.getTextMessage();
        }
        return L"<no failure>";
    }

    // Widens char by char without decoding, which is right for ASCII, the only text passed here.
    std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }
}

namespace LexicalCastTestEnums
{
    // The gap between 0 and 3 leaves 1 as a value without a name, which the last test uses.
    enum class Mode { Off = 0, On = 3 };

    // Must stay in the enumeration's namespace, where argument-dependent lookup finds it; the
    // unnamed parameter serves only to select the overload.
    inline const Utils::EnumNameTable<Mode>& EnumNames(Mode)
    {
        static const Utils::EnumNameTable<Mode> table = {{Mode::Off, L"Off"}, {Mode::On, L"On"}};
        return table;
    }
}

TEST(LexicalCastTest, TextToIntegerAcceptsExactlySignAndDigits)
{
    EXPECT_EQ(LexicalCast<int>(std::string("42")), 42);
    EXPECT_EQ(LexicalCast<int>(std::string("+42")), 42);
    EXPECT_EQ(LexicalCast<int>(std::string("-42")), -42);
    EXPECT_EQ(LexicalCast<int>(std::string("-2147483648")), -2147483647 - 1);
    // 2147483648 is one above the largest int; the other texts hold a blank or a stray letter, or
    // are empty.
    for (const char* bad : {" 42", "42 ", "4 2", "", "42x", "2147483648"})
        EXPECT_THROW(LexicalCast<int>(std::string(bad)), BadLexicalCast) << '"' << bad << '"';

    // A minus sign is accepted for an unsigned target and wraps: -1 becomes 2^32 - 1. A value too
    // large for its type, like 40000 for short below, fails instead.
    EXPECT_EQ(LexicalCast<unsigned int>(std::string("-1")), 4294967295u);
    EXPECT_EQ(LexicalCast<unsigned short>(std::string("65535")), 65535);
    EXPECT_THROW(LexicalCast<short>(std::string("40000")), BadLexicalCast);
    EXPECT_EQ(LexicalCast<long long>(std::wstring(L"-9000000000")), -9000000000LL);
    EXPECT_EQ(LexicalCast<unsigned long long>(std::wstring(L"18446744073709551615")), 18446744073709551615ULL);
    EXPECT_DOUBLE_EQ(LexicalCast<double>(std::string("1.5e3")), 1500.0);
    EXPECT_THROW(LexicalCast<double>(std::string("1.5x")), BadLexicalCast);
}

TEST(LexicalCastTest, TheTwelveBooleanWords)
{
    for (const char* t : {"1", "T", "t", "TRUE", "true", "True"})
    {
        EXPECT_TRUE(LexicalCast<bool>(std::string(t))) << t;
        EXPECT_TRUE(LexicalCast<bool>(t)) << t;
        // Compared with a filled optional, because an optional holding false would also count as
        // true in a plain check.
        EXPECT_EQ(Utils::BoolFromStr(W(t)), boost::optional<bool>(true)) << t;
    }
    for (const char* f : {"0", "F", "f", "FALSE", "false", "False"})
    {
        EXPECT_FALSE(LexicalCast<bool>(std::string(f))) << f;
        EXPECT_FALSE(LexicalCast<bool>(std::wstring(W(f)))) << f;
        EXPECT_EQ(Utils::BoolFromStr(std::string(f)), boost::optional<bool>(false)) << f;
    }
    for (const char* other : {"tRUE", " true", "yes", "", "2", "true "})
    {
        // This tests that the optional is empty: an unknown word is not taken as false, and "2" is
        // not taken as true.
        EXPECT_FALSE(Utils::BoolFromStr(std::string(other))) << '"' << other << '"';
        EXPECT_THROW(LexicalCast<bool>(std::string(other)), BadLexicalCast) << '"' << other << '"';
    }
}

TEST(LexicalCastTest, FailureMessageNamesTypesValueAndReason)
{
    const std::wstring stringType = W(typeid(std::string).name());
    EXPECT_EQ(FailureText<int>(std::string("abc")),
              L"Can't cast '" + stringType + L"' -> 'i', value 'abc': "
              L"bad lexical cast: source type value could not be interpreted as target");
    EXPECT_EQ(FailureText<bool>(std::string("yes")),
              L"Can't cast '" + stringType + L"' -> 'b', value 'yes': "
              L"bad lexical cast: source type value could not be interpreted as target");
    // The value appears exactly as given, blanks included.
    EXPECT_NE(FailureText<int>(std::string(" 4 2 ")).find(L"value ' 4 2 ':"), std::wstring::npos);
    // A string literal is reported as a pointer to const char, not as an array.
    EXPECT_NE(FailureText<bool>("maybe").find(L"'PKc' -> 'b', value 'maybe'"), std::wstring::npos);
    EXPECT_NE(FailureText<unsigned int>(std::wstring(L"x\u0416")).find(L"value 'x\u0416'"), std::wstring::npos);
}

TEST(LexicalCastTest, DefaultReplacesTheExceptionAfterTheHooksSawIt)
{
    RecordingHook hook;
    EXPECT_EQ(LexicalCast<int>(std::string("x"), 7), 7);
    // An ASSERT, because the next line reads element 0.
    ASSERT_EQ(hook.m_messages.size(), 1u);
    EXPECT_NE(hook.m_messages[0].find(L"value 'x'"), std::wstring::npos);
    EXPECT_EQ(LexicalCast<int>(std::string("5"), 7), 5);
    // The successful cast of "5" raised nothing, so the count stays at one.
    EXPECT_EQ(hook.m_messages.size(), 1u);
}

TEST(LexicalCastTest, NumbersAndTextToText)
{
    EXPECT_EQ(LexicalCast<std::string>(-5), "-5");
    EXPECT_EQ(LexicalCast<std::string>(4000000000u), "4000000000");
    EXPECT_EQ(LexicalCast<std::string>(std::string("as is ")), "as is ");
    EXPECT_EQ(LexicalCast<std::string>(0.5), "0.5");
    EXPECT_EQ(LexicalCast<std::wstring>(12), L"12");
    EXPECT_EQ(LexicalCast<std::wstring>(18446744073709551615ULL), L"18446744073709551615");
}

TEST(LexicalCastTest, ToWStrWidensEachByte)
{
    // Byte 0xE9 must become character 0xE9; widened as a signed char it would turn into a negative
    // number.
    EXPECT_EQ(LexCastHelpers::ToWStr(std::string("a\x7f\xe9", 3)), std::wstring(L"a\x7f\xe9"));
    EXPECT_EQ(LexCastHelpers::ToWStr(std::wstring(L"\u0416")), L"\u0416");
}

TEST(LexicalCastTest, EnumerationsWithANameTableTurnIntoTheirNames)
{
    using LexicalCastTestEnums::Mode;
    static_assert(Utils::HasEnumNames<Mode>::value, "the table is found");
    static_assert(!Utils::HasEnumNames<int>::value, "only enumerations");
    EXPECT_EQ(LexicalCast<std::wstring>(Mode::On), L"On");
    EXPECT_EQ(LexicalCast<std::wstring>(Mode::Off), L"Off");
    // With no name for 1 the cast fails, and the message shows the underlying number.
    const std::wstring failure = FailureText<std::wstring>(static_cast<Mode>(1));
    EXPECT_EQ(failure, L"Can't cast '" + W(typeid(Mode).name()) + L"' -> '" + W(typeid(std::wstring).name()) +
                           L"', value '1': bad lexical cast: source type value could not be interpreted as target");
}
