/*
 * Checks three-way comparison, which gives -1, 0 or 1 for values and sequences, and the relational
 * operators that a base template builds on a type's own Compare.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/ComparableT.h"

namespace
{
    // The base takes Version itself as its argument, so its operators can reach this Compare.
    struct Version : Utils::ComparableT<Version>
    {
        explicit Version(int n) : n(n) {}
        int Compare(const Version& other) const { return Utils::CompareToInt(n, other.n); }
        int n;
    };
}

TEST(CompareToIntTest, SequencesCompareElementWiseThenByLength)
{
    using V = std::vector<int>;
    const struct
    {
        V a, b;
        int expected;
    } cases[] = {
        {{}, {}, 0},
        {{1, 2}, {1, 2}, 0},
        {{1, 3}, {1, 2, 9}, 1},  // first difference decides
        {{1, 2}, {1, 2, 0}, -1}, // prefix is smaller
        {{1, 2, 0}, {1, 2}, 1},
        {{}, {0}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Utils::CompareContToInt(c.a, c.b));
    EXPECT_EQ(-1, Utils::CompareToInt(std::string("a"), std::string("b")));
}

TEST(ComparableTTest, OperatorsFollowCompare)
{
    // other1 is a separate object, so equality must go by value.
    const Version v1(1), v2(2), other1(1);
    EXPECT_TRUE(v1 == other1);
    EXPECT_TRUE(v1 != v2);
    EXPECT_TRUE(v1 < v2);
    EXPECT_TRUE(v2 > v1);
    EXPECT_TRUE(v1 <= other1);
    EXPECT_FALSE(v1 >= v2);
}
