/*
 * Pins a wrapper that makes equal underlying types incompatible through a tag, partly at compile
 * time through the static assertions, and the self-test that goes with it. The last test covers
 * turning Qt enum values into their names.
 */
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <QProcess>

#include "UtilsTestHelpers.h"
#include "Utils/ArgStringList.h"
#include "Utils/QtEnumToString.h"
#include "Utils/TaggedValue.h"
#include "Utils/TaggedValueTest.h"

namespace
{
    // The tags are empty and serve just to make Id and Name different types, though both hold a
    // std::string.
    struct IdTag
    {
    };
    struct NameTag
    {
    };
    using Id = Utils::TaggedValue<std::string, IdTag>;
    using Name = Utils::TaggedValue<std::string, NameTag>;

    // Values of another tag, or plain values, never pass for a tagged value unasked.
    static_assert(!std::is_convertible_v<Name, Id>);
    static_assert(!std::is_assignable_v<Id&, Name>);
    static_assert(!std::is_convertible_v<std::string, Id>);
    static_assert(std::is_constructible_v<Id, std::string>);
    // Assigning a plain value is allowed, although converting one implicitly is not; the test
    // below relies on this for "blah".
    static_assert(std::is_assignable_v<Id&, const char*>);

    TEST(TaggedValueTest, CopiesAndAssignmentsAreIndependentValues)
    {
        const Id id("id");
        Id first(id);
        Id second = id;
        second = "blah";

        EXPECT_EQ("id", id.Value());
        EXPECT_EQ(id, first);
        EXPECT_EQ("blah", second.Value());
        EXPECT_NE(id, second);
        EXPECT_TRUE(second < first);  // "blah" < "id"
        EXPECT_EQ("", Id().Value());
    }

    // The entry mode's self-test passes without arguments and refuses any, printing one line.
    TEST(TaggedValueTest, SelfTestRunsOnlyWithoutArguments)
    {
        // Arguments are counted, not inspected: the empty string in the last case counts as one of
        // the three.
        const struct
        {
            std::vector<std::string> args;
            int result;
            std::string out;
        } cases[] = {
            {{}, 0, ""},
            {{"x"}, -1, "TaggedValueTest: takes no arguments, 1 given\n"},
            {{"", "y", "z"}, -1, "TaggedValueTest: takes no arguments, 3 given\n"},
        };
        for (const auto& c : cases)
        {
            Utils::ArgStringList args;
            for (const std::string& arg : c.args)
                args.push_back(arg);
            // The capture must exist before the call to catch its output, and a new one for each
            // case keeps earlier text out.
            UtilsTest::CoutCapture out;
            EXPECT_EQ(c.result, Utils::TaggedValueSelfTest(args)) << c.args.size();
            EXPECT_EQ(c.out, out.Text()) << c.args.size();
        }
    }

    TEST(QtEnumToStringTest, NamesFromTheClassMetaObject)
    {
        EXPECT_EQ("NormalExit", UtilsQt::QtEnumToString(QProcess::NormalExit));
        EXPECT_EQ("CrashExit", UtilsQt::QtEnumToString(QProcess::CrashExit));
        EXPECT_EQ("FailedToStart", UtilsQt::QtEnumToString(QProcess::FailedToStart));
        EXPECT_EQ("UnknownError", UtilsQt::QtEnumToString(QProcess::UnknownError));
        // A value without an enumerator gives an empty string, so callers must expect a nameless
        // result.
        EXPECT_EQ("", UtilsQt::QtEnumToString(static_cast<QProcess::ProcessError>(77)));
    }
}
