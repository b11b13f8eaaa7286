/*
 * Feeds short series of samples to the statistic element and checks its figures and the text it
 * renders from them. A bit mask selects which items the text shows, between the element's own
 * prefix and suffix. Adding a sample, merging another element and resetting all change the same
 * state, so the tests follow what each keeps: the texts, the extremes, the last value and the
 * overflow flag. The flag is driven by lost floating sums and by a wrapped counter.
 */
#include <limits>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "Utils/StatisticElementImpl.h"

using TestUtils::Fatal;

namespace
{
    using IntStat = Utils::StatisticElement<int, long long, unsigned int>;
    using DoubleStat = Utils::StatisticElement<double, double, unsigned int>;
    // A narrow counter makes the wrap reachable in a test.
    using ShortCountStat = Utils::StatisticElement<int, long long, unsigned short>;

    // The shared series 5, -3 gives last -3, min -3, max 5, sum 2, count 2 and average 2 / 2 = 1.
    IntStat FiveMinusThree(const std::string& prefix = "", const std::string& suffix = "")
    {
        IntStat s(prefix, suffix);
        s.Add(5);
        s.Add(-3);
        return s;
    }
}


TEST(StatisticElementTest, EmptyElementRendersItsTextsAndEmpty)
{
    IntStat s("<", ">");
    EXPECT_TRUE(s.Empty());
    // An empty element ignores the mask: even 0 shows "(empty)".
    for (int mask : {0, 0x01, 0x3F, 0x7F})
        EXPECT_EQ("<(empty)>", s.ToString(mask)) << mask;
}

TEST(StatisticElementTest, TwoSamples)
{
    const IntStat s = FiveMinusThree();
    EXPECT_EQ(-3, s.Min());
    EXPECT_EQ(5, s.Max());
    EXPECT_EQ(-3, s.Last());
    EXPECT_EQ(2, s.Sum());
    EXPECT_EQ(2u, s.Count());
    EXPECT_EQ(1, s.Average());
    EXPECT_EQ("last = -3 avg = 1 min = -3 max = 5 sum = 2 count = 2 ", s.ToString(0x3F));
}

TEST(StatisticElementTest, MaskSelectsItemsInFixedOrder)
{
    const IntStat s = FiveMinusThree("[", "]");
    // Items come out in ascending bit order, each followed by a space that stays before the
    // suffix. So 0x28 = 0x08 + 0x20 gives max, then count.
    const struct
    {
        int mask;
        const char* text;
    } cases[] = {
        {0x00, "[]"},
        {0x01, "[last = -3 ]"},
        {0x02, "[avg = 1 ]"},
        {0x04, "[min = -3 ]"},
        {0x08, "[max = 5 ]"},
        {0x10, "[sum = 2 ]"},
        {0x20, "[count = 2 ]"},
        {0x40, "[]"},  // no overflow: nothing
        {0x28, "[max = 5 count = 2 ]"},
        {0x7F, "[last = -3 avg = 1 min = -3 max = 5 sum = 2 count = 2 ]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, s.ToString(c.mask)) << c.mask;

    // The old content must be replaced, not appended to.
    std::string text = "old";
    s.ToString(text, 0x01);
    EXPECT_EQ("[last = -3 ]", text);
}

TEST(StatisticElementTest, IntegerAverageTruncatesTowardZero)
{
    IntStat s;
    s.Add(-1);
    s.Add(-2);
    // -3 / 2 is -1.5, cut to -1; rounding down would give -2.
    EXPECT_EQ(-1, s.Average());
    EXPECT_EQ("avg = -1 ", s.ToString(0x02));
}

TEST(StatisticElementTest, FloatingInstanceDividesAndPrintsSixDigits)
{
    DoubleStat s;
    s.Add(1.0);
    s.Add(2.0);
    s.Add(2.0);
    EXPECT_DOUBLE_EQ(5.0 / 3.0, s.Average());
    EXPECT_EQ("avg = 1.66667 sum = 5 ", s.ToString(0x12));
}

TEST(StatisticElementTest, FloatingSumLostToPrecisionRaisesTheFlag)
{
    DoubleStat s;
    s.Add(std::numeric_limits<double>::max());
    s.Add(std::numeric_limits<double>::max());  // the sum becomes infinite, still greater
    EXPECT_FALSE(s.Overflow());
    EXPECT_EQ("", s.ToString(0x40));
    // Infinity + 1 is still infinity: a positive sample that does not raise the sum sets the flag.
    s.Add(1.0);  // lost to infinity
    EXPECT_TRUE(s.Overflow());
    EXPECT_EQ("[!]", s.ToString(0x40));

    DoubleStat tiny;
    tiny.Add(1e20);
    // Neighbouring doubles near 1e20 lie 16384 apart, so adding 1 changes nothing.
    tiny.Add(1.0);  // vanishes in the sum
    EXPECT_TRUE(tiny.Overflow());

    DoubleStat nan;
    nan.Add(1.0);
    // Ordered comparisons with NaN are false, and the flag must not be raised by that.
    nan.Add(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(nan.Overflow());
}

TEST(StatisticElementTest, MergeIntoEmptyCopiesEverythingWithTheTexts)
{
    IntStat target("t<", ">t");
    // The empty target takes over the other's prefix and suffix too, losing "t<" and ">t".
    target.Add(FiveMinusThree("o<", ">o"));
    EXPECT_EQ("o<count = 2 >o", target.ToString(0x20));

    IntStat unchanged("u", "");
    unchanged.Add(1);
    unchanged += IntStat("x", "y");  // merging an empty element changes nothing
    EXPECT_EQ("ucount = 1 ", unchanged.ToString(0x20));
}

TEST(StatisticElementTest, MergeOfTwoSeries)
{
    IntStat a;
    a.Add(10);
    a.Add(20);
    IntStat b = FiveMinusThree();
    // The last value comes from the merged-in element; the rest combines: count 2 + 2 = 4, sum 30
    // + 2 = 32, range -3 to 20.
    a += b;
    EXPECT_EQ(-3, a.Last());
    EXPECT_EQ(4u, a.Count());
    EXPECT_EQ(32, a.Sum());
    EXPECT_EQ(-3, a.Min());
    EXPECT_EQ(20, a.Max());
    EXPECT_FALSE(a.Overflow());
}

TEST(StatisticElementTest, ResetKeepsTexts)
{
    IntStat s = FiveMinusThree("p", "s");
    s.Reset();
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ("p(empty)s", s.ToString(0x3F));
    s.Add(4);
    EXPECT_EQ("pmin = 4 max = 4 s", s.ToString(0x0C));
}

TEST(StatisticElementTest, UpdateMinMaxOnlyWidens)
{
    IntStat s;
    s.Add(0);
    s.UpdateMinMax(-5, 3);
    // -1 to 1 lies inside -5 to 3, so this call changes nothing.
    s.UpdateMinMax(-1, 1);
    EXPECT_EQ(-5, s.Min());
    EXPECT_EQ(3, s.Max());
    // Mask tests for a shared bit: 0x06 & 0x04 is 0x04, while 0x06 & 0x01 is 0.
    EXPECT_TRUE(IntStat::Mask(0x06, 0x04));
    EXPECT_FALSE(IntStat::Mask(0x06, 0x01));
}

TEST(StatisticElementTest, CounterWrapRestartsTheSeriesWithTheFlag)
{
    ShortCountStat s;
    // 65535 is the largest 16-bit count, so the series is full but not yet flagged.
    for (int i = 0; i < 65535; ++i)
        s.Add(1);
    EXPECT_EQ(65535u, s.Count());
    EXPECT_FALSE(s.Overflow());
    // One more would wrap the count to 0, so the series restarts from this sample: count 1, sum 9,
    // and the flag tells that earlier samples are gone.
    s.Add(9);
    EXPECT_FALSE(s.Empty());
    EXPECT_EQ(1u, s.Count());
    EXPECT_EQ(9, s.Sum());
    EXPECT_TRUE(s.Overflow());
    EXPECT_EQ("sum = 9 count = 1 [!]", s.ToString(0x70));
}

TEST(StatisticElementTest, MergeThatWrapsTheCounterTakesTheOtherWithTheFlag)
{
    ShortCountStat a, b("b", "");
    for (int i = 0; i < 40000; ++i)
    {
        a.Add(1);
        b.Add(2);
    }
    // 40000 + 40000 does not fit in 16 bits, so a drops its own series and takes b's: count 40000,
    // sum 40000 * 2 = 80000 and the prefix "b". A true merge would have summed to 120000.
    a += b;
    EXPECT_TRUE(a.Overflow());
    EXPECT_EQ(40000u, a.Count());
    EXPECT_EQ("bsum = 80000 [!]", a.ToString(0x50));
}

TEST(StatisticElementDeathTest, ReadingAnEmptyElement)
{
    IntStat s;
    // The parentheses are escaped because the expected text is a regular expression.
    EXPECT_DEATH(s.Max(), Fatal("!Empty\\(\\)"));
    EXPECT_DEATH(s.Average(), Fatal("!Empty\\(\\)"));
    EXPECT_DEATH(s.Sum(), Fatal("!Empty\\(\\)"));
}
