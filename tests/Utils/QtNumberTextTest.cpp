/*
 * Checks how numbers, enum values and child objects are turned into text, and how enum keys are
 * turned back into values. The enums are declared here with Q_NAMESPACE and Q_ENUM_NS, so their
 * QMetaEnum data comes from the moc output included at the end, and they are shaped to give
 * overlapping, zero and missing keys.
 */
#include <string>

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QObject>
#include <QTimer>

#include "Utils/QtEnumResolver.h"
#include "Utils/QtNumberText.h"
#include "UtilsTestHelpers.h"

namespace UtilsTestEnums
{
    Q_NAMESPACE
    enum Flag
    {
        A = 1,
        B = 2,
        AB = 3,
        None = 0,
    };
    Q_ENUM_NS(Flag)

    enum Empty
    {
    };
    Q_ENUM_NS(Empty)
}

namespace
{
    QMetaEnum Flags() { return QMetaEnum::fromType<UtilsTestEnums::Flag>(); }
    std::string S(const QString& s) { return s.toStdString(); }
}

TEST(QtEnumResolverTest, KeysOfValuesAndSets)
{
    using R = Utils::QtEnumResolverImpl;
    EXPECT_STREQ(R::Resolve(Flags(), 2), "B");
    EXPECT_EQ(R::Resolve(Flags(), 7), nullptr);

    // A key is listed if it shares at least one bit with the value: 1 & 3 is 1, so AB appears
    // although bit 2 is not set. None has no bits and is not listed, even for 0.
    EXPECT_EQ(R::ResolveSet(Flags(), 1), "A | AB");
    EXPECT_EQ(R::ResolveSet(Flags(), 3), "A | B | AB");
    EXPECT_EQ(R::ResolveSet(Flags(), 0), "");

    // A failed lookup overwrites the output with -1, so callers cannot rely on a default stored
    // beforehand. Starting from 5 makes that write visible. Keys are case-sensitive, so "b" does
    // not find B.
    int value = 5;
    EXPECT_TRUE(R::Resolve(Flags(), "AB", value));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(R::Resolve(Flags(), "b", value));
    EXPECT_EQ(value, -1);
    value = 5;
    EXPECT_FALSE(R::Resolve(QMetaEnum::fromType<UtilsTestEnums::Empty>(), "A", value));
    EXPECT_EQ(value, -1);
}

TEST(QtEnumResolverDeathTest, NullKeyIsFatal)
{
    int value = 0;
    EXPECT_DEATH(Utils::QtEnumResolverImpl::Resolve(Flags(), nullptr, value), UtilsTest::AssertText("inValue != 0"));
}

TEST(QtNumberTextTest, DigitGroups)
{
    EXPECT_EQ(S(Utils::NumberFormat(1234567)), "1'234'567");
    EXPECT_EQ(S(Utils::NumberFormat(123)), "123");
    EXPECT_EQ(S(Utils::NumberFormat(1000)), "1'000");
    EXPECT_EQ(S(Utils::NumberFormat(-123456)), "-'123'456");
    EXPECT_EQ(S(Utils::NumberFormat(-12345)), "-12'345");
    EXPECT_EQ(S(Utils::NumberFormat(0)), "0");
}

TEST(QtNumberTextTest, UnitPrefixes)
{
    const QString f = "%1%2";
    struct Case
    {
        long long value;
        const char* text;
    };
    // Values below the base keep no decimals and no prefix. The prefix is chosen before rounding,
    // so 1048575 / 1024 = 1023.999 shows as 1024.0K rather than 1.0M. P is the largest prefix, so
    // 2^60 gives 1024.0P.
    const Case binary[] = {
        {500, "500"}, {1023, "1023"}, {1024, "1.0K"}, {1536, "1.5K"}, {5LL << 30, "5.0G"},
        {1LL << 60, "1024.0P"}, {-5, "-5"}, {(1LL << 20) - 1, "1024.0K"},
    };
    for (const Case& c : binary)
        EXPECT_EQ(S(Utils::PrefixFormat(c.value, 1024, 1, f)), c.text) << c.value;
    EXPECT_EQ(S(Utils::PrefixFormat(2500000, 1000, 2, f)), "2.50M");
    EXPECT_EQ(S(Utils::PrefixFormat(1500, 1000, 2, "%1 %2B/s")), "1.50 KB/s");
    EXPECT_EQ(S(Utils::PrefixFormat(999, 1000, 2, "%1 %2B/s")), "999 B/s");
}

TEST(QtNumberTextTest, ListsChildrenByClassName)
{
    QObject parent;
    EXPECT_EQ(S(Utils::ParentListChildren(parent, false)), "no children");
    EXPECT_EQ(S(Utils::ParentListChildren(parent, true)), "no children");
    // The parent owns both children and deletes them with itself. Their numbers in the list follow
    // the order of creation.
    new QTimer(&parent);
    new QObject(&parent);
    EXPECT_EQ(S(Utils::ParentListChildren(parent, false)), "0: QTimer\n1: QObject");
    EXPECT_EQ(S(Utils::ParentListChildren(parent, true)), "2 children");
}

#include "QtNumberTextTest.moc"
