// Clearing meta objects to their defaults.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "MetaTestHelpers.h"
#include "MetaTestObjects.h"

using MetaTest::Encode;

namespace MetaTest
{
    // A smart enum without a member of value 0 between two plain fields.
    class WithNoZero : public MetaBase
    {
    public:
        // The plain fields start at non-zero values so that a cleared field can be told from an
        // untouched one.
        int m_before = 1;
        NoZero m_noZero = NoZero::Two;
        int m_after = 2;
        BV_META_FIELDS(m_before, m_noZero, m_after)
    };
}

TEST(MetaClearTest, NewObjectsStartCleared)
{
    // Declared without an initializer, so the zeros must come from the class itself.
    const MetaTest::AllTypes all;
    EXPECT_FALSE(all.m_bool);
    EXPECT_EQ(0, all.m_uchar + all.m_short + all.m_int + all.m_ushort);
    EXPECT_EQ(0, all.m_longLong);
    EXPECT_EQ(0u, all.m_uint);
    EXPECT_EQ(0u, all.m_ulongLong);
    EXPECT_EQ(0.0f, all.m_float);
    EXPECT_EQ(0.0, all.m_double);
    EXPECT_TRUE(all.m_string.empty());
    EXPECT_TRUE(all.m_wstring.empty());
    EXPECT_TRUE(all.m_bytes.IsNull());
    EXPECT_EQ(0, all.m_enumValue.value);
    EXPECT_EQ(MetaTest::Sparse::Zero, all.m_smartEnum);

    const RuvirIzedizControl::AudioDeviceListUpdate update;
    EXPECT_TRUE(update.m_speakers.m_devices.empty());
    EXPECT_EQ(0, update.m_microphones.m_default);
}

TEST(MetaClearTest, EveryFieldBackToItsDefault)
{
    // Every field gets a value other than its default, so a field that Clear skipped would show up
    // in the comparison below.
    MetaTest::AllTypes all;
    all.m_bool = true;
    all.m_uchar = 1;
    all.m_short = 2;
    all.m_int = 3;
    all.m_longLong = 4;
    all.m_ushort = 5;
    all.m_uint = 6;
    all.m_ulongLong = 7;
    // -0.0f compares equal to 0.0f, so only the signbit check below can show that the sign was
    // cleared too.
    all.m_float = -0.0f;
    all.m_double = std::numeric_limits<double>::quiet_NaN();
    all.m_string = std::string(100, 's');
    all.m_wstring = std::wstring(100, L'w');
    all.m_bytes = MetaTest::Bytes("01 02 03");
    all.m_enumValue = 9;
    all.m_smartEnum = MetaTest::Sparse::Minus;
    // Taken after the 100-character assignment, which is too long for the usual small-string
    // buffer, so Clear has real storage to keep.
    const std::size_t stringCapacity = all.m_string.capacity();

    all.Clear();
    // A new object's byte array is null and a cleared one is empty but not null, yet both must
    // encode to the same bytes.
    EXPECT_EQ(Encode(MetaTest::AllTypes()), Encode(all));
    // Floats are +0.0, whatever the sign or NaN before.
    EXPECT_EQ(0.0f, all.m_float);
    EXPECT_FALSE(std::signbit(all.m_float));
    EXPECT_FALSE(std::isnan(all.m_double));
    EXPECT_FALSE(std::signbit(all.m_double));
    // Strings keep their storage; the byte array keeps its buffer with size 0 and is written 0C 00.
    EXPECT_EQ(stringCapacity, all.m_string.capacity());
    EXPECT_TRUE(all.m_wstring.empty());
    EXPECT_FALSE(all.m_bytes.IsNull());
    EXPECT_EQ(0u, all.m_bytes.Size());
    EXPECT_EQ(MetaTest::Sparse::Zero, all.m_smartEnum);

    // Clearing an already cleared object must change nothing.
    const std::wstring once = all.ToString();
    all.Clear();
    EXPECT_EQ(once, all.ToString());
}

TEST(MetaClearTest, SharedByteArrayBuffersAreCopiedFirst)
{
    RuvirIzedizControl::SpkMp3Binary bin;
    bin.m_data = MetaTest::Bytes("01 02 03");
    // The copy shares its buffer with bin.m_data. Clear must give bin a buffer of its own before
    // emptying it, or the three bytes would vanish from this copy as well.
    const Utils::ByteArray other = bin.m_data;
    bin.Clear();
    EXPECT_EQ(0u, bin.m_data.Size());
    EXPECT_FALSE(bin.m_data.SharesBufferWith(other));
    EXPECT_EQ("01 02 03", MetaTest::Hex(other));
    EXPECT_EQ("0C 00", Encode(bin));
}

TEST(MetaClearTest, VectorsAreEmptiedAndNestedObjectsClearedInPlace)
{
    MetaTest::Tree tree;
    tree.m_name = L"n";
    tree.m_branch.m_leaf.m_values = {1, 2};
    tree.m_branch.m_weight = 2.5;
    // Clear removes these four elements altogether instead of keeping four cleared ones, whereas
    // the single nested m_branch stays and has its fields reset.
    tree.m_branches.resize(4);
    const MetaTest::Leaf* leaf = &tree.m_branch.m_leaf;

    tree.Clear();
    EXPECT_TRUE(tree.m_name.empty());
    EXPECT_TRUE(tree.m_branch.m_leaf.m_values.empty());
    EXPECT_EQ(0.0, tree.m_branch.m_weight);
    EXPECT_TRUE(tree.m_branches.empty());
    EXPECT_EQ(leaf, &tree.m_branch.m_leaf);
    EXPECT_EQ(Encode(MetaTest::Tree()), Encode(tree));

    RuvirIzedizControl::ClientEvent event;
    event.m_data = {"a", "b"};
    event.Clear();
    EXPECT_TRUE(event.m_data.empty());
}

TEST(MetaClearTest, SmartEnumWithoutAZeroMemberStopsTheClearing)
{
    // Fields are cleared in the order BV_META_FIELDS lists them. m_before goes from 1 to 0, then
    // m_noZero has no member for 0 and throws, keeping Two, and m_after is never reached and stays
    // 2. Nothing is rolled back, so whoever catches the exception holds a partly cleared object.
    MetaTest::WithNoZero obj;
    EXPECT_THROW(obj.Clear(), BvMeta::SmartEnum::ConvertionException);
    EXPECT_EQ(0, obj.m_before);
    EXPECT_EQ(MetaTest::NoZero::Two, obj.m_noZero);
    EXPECT_EQ(2, obj.m_after);
}
