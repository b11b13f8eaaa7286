/*
 * Checks where log tags get their names and levels. A tag either receives both when constructed
 * or, if it is a class derived from UserTag, takes its name from the class when the name is first
 * needed, less a "Tag" at the start or end. Name takes a mutex from the caller, so each test that
 * reads names makes one. The standard tags are reached through global pointers after
 * InitStandartTags.
 */
#include <string>

#include <gtest/gtest.h>

#include "BvLogV2/BvLogTagV2.h"
#include "Platform/PlatformMutex.h"

namespace
{
    // The class names themselves are the test data: renaming one of these changes the expected tag
    // name.
    class TagFoo : public BvLogV2::UserTag {};
    class FooTag : public BvLogV2::UserTag {};
    class Tagfoo : public BvLogV2::UserTag {};
    class TagTag : public BvLogV2::UserTag {};
}

namespace Scope
{
    // The namespace is not part of the tag name, and a name that is just "Tag" is kept because
    // cutting would leave nothing.
    class Tag : public BvLogV2::UserTag {};
}

TEST(TagTest, ClassNamesLoseTheirTagPart)
{
    Platform::Mutex mutex(true);
    EXPECT_STREQ(TagFoo().Name(mutex), "Foo");
    EXPECT_STREQ(FooTag().Name(mutex), "Foo");
    EXPECT_STREQ(Tagfoo().Name(mutex), "Tagfoo");
    EXPECT_STREQ(TagTag().Name(mutex), "Tag");  // the leading "Tag" goes first
    EXPECT_STREQ(Scope::Tag().Name(mutex), "Tag");
    EXPECT_STREQ(BvLogV2::UserTag().Name(mutex), "User");
    // A user tag that states no level gets 16.
    EXPECT_EQ(TagFoo().Level(), 16);
}

TEST(TagTest, CutTagRules)
{
    // A leading "Tag" is cut only before a capital letter: "TagX" gives "X", but "Tagged" and
    // "Tag1" stay whole.
    const std::pair<const char*, const char*> cases[] = {
        {"TagPacket", "Packet"}, {"UserTag", "User"}, {"Tagged", "Tagged"}, {"Tag", "Tag"},
        {"Ta", "Ta"},            {"Tag1", "Tag1"},    {"XTag", "X"},        {"TagX", "X"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BvLogV2::Tag::CutTag(c.first), c.second) << c.first;
}

TEST(TagTest, NamedTagsAndCopies)
{
    Platform::Mutex mutex(true);
    const BvLogV2::Tag literal("QtWarning", BvLogV2::KnownLogLevel::Warning);
    EXPECT_STREQ(literal.Name(mutex), "QtWarning");
    EXPECT_EQ(literal.Level(), 5);
    EXPECT_FALSE(literal.NoTrim());

    auto owned = std::make_unique<BvLogV2::Tag>(std::string("Owned"), static_cast<BvLogV2::KnownLogLevel>(12));
    const BvLogV2::Tag copy(*owned);
    owned.reset();  // the copy keeps its own name
    EXPECT_STREQ(copy.Name(mutex), "Owned");
    EXPECT_EQ(copy.Level(), 12);

    // A copy of a class-named tag made before its first use has the class's name.
    const TagFoo foo;
    // The copy is a plain Tag and no longer knows the class TagFoo, so its name cannot come from
    // its own type.
    const BvLogV2::Tag sliced(foo);
    EXPECT_STREQ(sliced.Name(mutex), "Foo");
}

TEST(TagTest, StandardTags)
{
    BvLogV2::InitStandartTags();
    Platform::Mutex mutex(true);
    const std::pair<const BvLogV2::Tag*, const char*> tags[] = {
        {BvLogV2::g_important, "Important"}, {BvLogV2::g_error, "Error"},     {BvLogV2::g_logError, "LogError"},
        {BvLogV2::g_logTraceOnce, "LogTraceOnce"}, {BvLogV2::g_warning, "Warning"}, {BvLogV2::g_logInfo, "LogInfo"},
        {BvLogV2::g_info, "Info"},           {BvLogV2::g_logTrace, "LogTrace"},
    };
    // The table is in level order, entry i having level i + 1, so g_info at index 6 has level 7. A
    // new entry must keep that order.
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_NE(tags[i].first, nullptr);
        EXPECT_EQ(tags[i].first->Level(), i + 1);
        EXPECT_STREQ(tags[i].first->Name(mutex), tags[i].second);
    }
}

using TagDeathTest = ::testing::Test;

TEST_F(TagDeathTest, MisuseIsFatal)
{
    // Levels run from 1 to 31; 0 and 32 are the nearest values outside on either side.
    EXPECT_DEATH(BvLogV2::Tag("x", static_cast<BvLogV2::KnownLogLevel>(0)), "\\(level > 0\\) && \\(level < c_logLevelCount\\)");
    EXPECT_DEATH(BvLogV2::Tag("x", static_cast<BvLogV2::KnownLogLevel>(32)), "level < c_logLevelCount");
    EXPECT_DEATH(BvLogV2::Tag("", BvLogV2::KnownLogLevel::Info), "pChName\\[0\\] != 0");
    EXPECT_DEATH(BvLogV2::Tag(std::string(), BvLogV2::KnownLogLevel::Info), "!pName->empty\\(\\)");
    const BvLogV2::Tag named("x", BvLogV2::KnownLogLevel::Info);
    // A name given at construction counts as filled, and a name may be filled only once.
    EXPECT_DEATH(named.FillName(nullptr, "y"), "!m_nameFilled.load\\(\\)");
    const TagFoo lazy;
    // FillName needs at least one of its two name arguments.
    EXPECT_DEATH(lazy.FillName(nullptr, nullptr), "\\(pName != nullptr\\) \\|\\| \\(pChName != nullptr\\)");
}
