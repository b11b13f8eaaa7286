/*
 * Checks the enumeration classes generated by the BV_SMART_ENUM macros, which tie each member's
 * name, integer value and table position together. The sample enumerations cover sequential
 * numbering, explicit values with a duplicate and a negative, a class nested in a struct, and
 * awkward member names. The tests convert from names and integers, directly or through the
 * SmartEnum base, then read the result back as text, integer or index. Failed conversions are
 * tried both ways: with a false flag they return false, with a true one they throw.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BvMeta/SmartEnum.h"
#include "Utils/FatalText.h"

using TestUtils::Fatal;

// Test copies of enumerations that later components declare for real.
namespace SessTranspLayer
{
    BV_SMART_ENUM_SEQ(DiscCause, dcTranspErr, dcWrongHeader, dcBadPacket, dcPacketRecvTimeout, dcRspTimeout,
                      dcDiscRemote, dcDiscByUser);
}

namespace CrashReporterTestUtils
{
    // Member names that are also namespace names must not break the generated class.
    BV_SMART_ENUM_SEQ(CrashType, Assert, AV, std, ESS, UDT, InsideQt, StackOverflow, LogAlive, OutOfMem,
                      DoubleOutOfMem);
}

namespace
{
    // Values and table positions differ on purpose: Procdump and Alias share value 5 at indexes 2
    // and 3, and Negative has value -3 at index 4.
    BV_SMART_ENUM(Sparse, (Off, 0), (Internal, 1), (Procdump, 5), (Alias, 5), (Negative, -3));

    struct Holder
    {
        BV_SMART_ENUM_SEQ(Nested, first, second);
    };

    using SessTranspLayer::DiscCause;

    // Returns the marker text when fn does not throw, so a comparison with an expected message
    // fails instead of passing silently. Exceptions of other types propagate to the test.
    std::string ConversionMessage(const std::function<void ()>& fn)
    {
        try
        {
            fn();
        }
        catch (const BvMeta::SmartEnum::ConvertionException& e)
        {
            return std::string(e.getTextMessage().begin(), e.getTextMessage().end());
        }
        return "<no exception>";
    }
}

TEST(SmartEnumTest, DefaultIsTheFirstMember)
{
    DiscCause cause;
    EXPECT_EQ("dcTranspErr", cause.ToString());
    EXPECT_EQ(0, cause.CastToInt());
    EXPECT_EQ(DiscCause::dcTranspErr, cause.Value());
    EXPECT_EQ("first", Holder::Nested().ToString());
}

TEST(SmartEnumTest, ConstructionFromAnEnumerator)
{
    DiscCause cause = DiscCause::dcDiscByUser;
    EXPECT_EQ("dcDiscByUser", cause.ToString());
    EXPECT_EQ(6, cause.CastToInt());
    EXPECT_EQ(DiscCause::dcDiscByUser, cause);
    EXPECT_NE(cause, DiscCause::dcBadPacket);
}

TEST(SmartEnumTest, FromStringMatchesWholeNamesExactly)
{
    // Starts from a member other than the default, so a failed conversion that reset the value
    // would be noticed.
    DiscCause cause = DiscCause::dcRspTimeout;
    for (const char* wrong : {"dcbadpacket", "DCBADPACKET", "dcBad", "dcBadPacket ", " dcBadPacket", ""})
    {
        EXPECT_FALSE(cause.FromString(wrong, false)) << wrong;
        EXPECT_EQ(DiscCause::dcRspTimeout, cause) << wrong;
    }
    EXPECT_TRUE(cause.FromString("dcBadPacket", false));
    EXPECT_EQ(DiscCause::dcBadPacket, cause);
}

TEST(SmartEnumTest, FromIntSelectsByValue)
{
    Sparse s;
    EXPECT_TRUE(s.FromInt(5, true));
    EXPECT_EQ("Procdump", s.ToString());  // the first member with the value wins
    EXPECT_TRUE(s.FromInt(-3, false));
    EXPECT_EQ("Negative", s.ToString());
    // No member has the value 2, so the object keeps -3 from the conversion before it.
    EXPECT_FALSE(s.FromInt(2, false));
    EXPECT_EQ(-3, s.CastToInt());
    EXPECT_TRUE(s.FromString("Alias", true));
    EXPECT_EQ(5, s.CastToInt());
    // Selecting by name reaches index 3, although FromInt(5) stops at Procdump, index 2.
    EXPECT_EQ(3u, s.GetValueIndex());
}

TEST(SmartEnumTest, FailedConversionsRaiseWithTheTypeAndLeaveTheValue)
{
    DiscCause cause = DiscCause::dcDiscRemote;
    EXPECT_FALSE(cause.FromInt(-1, false));
    // The type appears under its mangled name, in which 15 and 9 are the lengths of the two
    // identifiers. Renaming the namespace or the enumeration changes the expected text.
    EXPECT_EQ("Enum (N15SessTranspLayer9DiscCauseE) value 9 is not valid.",
              ConversionMessage([&]() { cause.FromInt(9, true); }));
    EXPECT_EQ("Enum (N15SessTranspLayer9DiscCauseE) does not have value of x",
              ConversionMessage([&]() { cause.FromString("x", true); }));
    EXPECT_EQ(DiscCause::dcDiscRemote, cause);
}

TEST(SmartEnumTest, ConversionExceptionIsAnEssException)
{
    DiscCause cause;
    EXPECT_THROW(cause.FromString("nope", true), ESS::Exception);
}

TEST(SmartEnumTest, ValuesListsEveryNameInTableOrder)
{
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"Assert", "AV", "std", "ESS", "UDT", "InsideQt", "StackOverflow", "LogAlive",
                                        "OutOfMem", "DoubleOutOfMem"}),
              BvMeta::SmartEnumValues(CrashReporterTestUtils::CrashType()));
    CrashReporterTestUtils::CrashType kind;
    EXPECT_TRUE(kind.FromString("std", true));
    EXPECT_EQ(2, kind.CastToInt());
}

TEST(SmartEnumTest, EqualMembersCompareEqualHoweverTheyWereMade)
{
    DiscCause fromEnumerator = DiscCause::dcBadPacket;
    DiscCause fromInt;
    fromInt.FromInt(2, true);
    DiscCause fromName;
    fromName.FromString("dcBadPacket", true);
    EXPECT_EQ(fromEnumerator, fromInt);
    EXPECT_EQ(fromInt, fromName);
    EXPECT_TRUE(fromName == DiscCause::dcBadPacket);
    EXPECT_TRUE(DiscCause::dcBadPacket == fromName);
    // The values compared are 0 < 2 here and 2 >= 1 below.
    EXPECT_LT(DiscCause(DiscCause::dcTranspErr), fromName);
    EXPECT_GE(fromName, DiscCause::dcWrongHeader);
}

TEST(SmartEnumTest, UsableThroughTheBase)
{
    DiscCause cause;
    BvMeta::SmartEnum& base = cause;
    EXPECT_TRUE(base.FromString("dcWrongHeader", true));
    EXPECT_EQ(1, cause.CastToInt());
    EXPECT_EQ(7u, base.GetRawInfo().count);
    // Comparing addresses shows that the base hands out the class's own table, not a copy.
    EXPECT_EQ(&DiscCause::RawInfo(), &base.GetRawInfo());
    DiscCause copy = cause;
    EXPECT_EQ(DiscCause::dcWrongHeader, copy);
}

TEST(SmartEnumTest, TablesAreConstantData)
{
    // These two checks run at compile time, so they also require the enumerators to be constant
    // expressions.
    static_assert(DiscCause::dcDiscByUser == 6, "sequential numbering");
    static_assert(Sparse::Negative == -3, "explicit values");
    const BvMeta::SmartEnumRawInfo& info = Sparse::RawInfo();
    ASSERT_EQ(5u, info.count);
    EXPECT_STREQ("Internal", info.names[1]);
    EXPECT_EQ(5, info.values[3]);
    EXPECT_TRUE(info.IsValidIndex(4));
    EXPECT_FALSE(info.IsValidIndex(5));
}

TEST(SmartEnumDeathTest, IndexOutsideTheTable)
{
    DiscCause cause;
    // Seven members occupy indexes 0 to 6, so 7 is the first one outside. The expected text is a
    // regular expression, hence the escaped parentheses.
    EXPECT_DEATH(cause.SetValueIndex(7), Fatal("RawInfo\\(\\).IsValidIndex\\(val\\)"));
}
