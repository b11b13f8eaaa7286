// The transport state: its names and values and its text for logs.
#include <gtest/gtest.h>

#include "RuvirIzedizControl/MbcTransport.h"

using namespace RuvirIzedizControl;

// Checks how a transport state becomes text, a number or a name, first with its reason and details
// attached, then through the bare enum, whose valid numbers end at 2.
TEST(MbcTranspStateTest, TextIsTheNameAndAReasonThatAddsSomething)
{
    struct Case { TranspState::EnumType state; const wchar_t* text; const wchar_t* details; const wchar_t* expected; };
    // A reason follows the name after a space unless it is empty or equal to the name; one that
    // merely starts with the name is still added. Details stay out of the text.
    const Case cases[] = {
        {TranspState::Disconnected, L"", L"", L"Disconnected"},
        {TranspState::Connected, L"Connected", L"", L"Connected"},
        {TranspState::Disconnected, L"Disconnected by user", L"", L"Disconnected Disconnected by user"},
        {TranspState::FatalError, L"Can't listen", L"stats", L"FatalError Can't listen"},
        {TranspState::Connected, L"", L"max packet 1600 bytes", L"Connected"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, MbcTranspState(c.state, c.text, c.details).ToString());

    const MbcTranspState initial;
    EXPECT_EQ(TranspState::Disconnected, initial.m_state);
    EXPECT_TRUE(initial.m_text.empty());
    MbcTranspState copy = MbcTranspState(TranspState::FatalError, L"a", L"b");
    EXPECT_EQ(L"b", copy.m_details);
    EXPECT_FALSE(copy.IsConnected());
}

TEST(MbcTranspStateTest, StatesAreNumberedFromZero)
{
    TranspState s;
    ASSERT_TRUE(s.FromInt(2, false));
    EXPECT_EQ("FatalError", s.ToString());
    // One past the last state is refused by the return value, whereas SetValueIndex dies on the
    // same 3.
    EXPECT_FALSE(s.FromInt(3, false));
    ASSERT_TRUE(s.FromString("Connected", false));
    EXPECT_EQ(1, s.CastToInt());
}

TEST(MbcTranspStateDeathTest, AnIndexOutOfTheTableIsFatal)
{
    TranspState s;
    // The pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(s.SetValueIndex(3), "RawInfo\\(\\).IsValidIndex\\(val\\)");
}
