#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include <QProcess>

#include "Utils/QtEnumToString.h"
#include "Utils/TaggedValue.h"

namespace
{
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

    TEST(QtEnumToStringTest, NamesFromTheClassMetaObject)
    {
        EXPECT_EQ("NormalExit", UtilsQt::QtEnumToString(QProcess::NormalExit));
        EXPECT_EQ("CrashExit", UtilsQt::QtEnumToString(QProcess::CrashExit));
        EXPECT_EQ("FailedToStart", UtilsQt::QtEnumToString(QProcess::FailedToStart));
        EXPECT_EQ("UnknownError", UtilsQt::QtEnumToString(QProcess::UnknownError));
        EXPECT_EQ("", UtilsQt::QtEnumToString(static_cast<QProcess::ProcessError>(77)));
    }
}
