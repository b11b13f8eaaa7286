// The description of meta classes and its process-wide cache.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BvMeta/BvMetaMsgpackSerializer.h"
#include "BvMeta/MetaInfo.h"
#include "MetaTestObjects.h"
#include "TestSupport/WaitHelpers.h"
#include "Utils/UtilsTestHelpers.h"

using BvMeta::FieldType;
using BvMeta::InfoPtr;
using UtilsTest::AssertText;

namespace
{
    // Counts how often its class is described.
    class Counted : public MetaTest::MetaBase
    {
    public:
        // Counts over the whole process, as the cache does, so it stays at 1 however many objects
        // ask for the description.
        static int s_built;
        int m_value = 0;
        boost::shared_ptr<BvMeta::Info> MakeMetaInfo() override
        {
            ++s_built;
            // Written by hand in place of the field macro so that the call can be counted. The
            // description is built on a live object, and the member's address gives the offset
            // that later serves every other object of the class.
            auto info = boost::make_shared<BvMeta::Info>(this);
            info->Add("m_value", &m_value);
            return info;
        }
    };
    int Counted::s_built = 0;

    // Classes that no other test describes, so the cache is known to lack them at the start.
    class CacheInner : public MetaTest::MetaBase
    {
    public:
        int m_x = 0;
        BV_META_FIELDS(m_x)
    };

    class CacheOuter : public MetaTest::MetaBase
    {
    public:
        CacheInner m_inner;
        std::vector<CacheInner> m_list;
        BV_META_FIELDS(m_inner, m_list)
    };

    // A cache that never finds anything: every object builds, as when two threads race on the
    // first use of a class, and the stores go to the process-wide cache.
    struct ForgetfulCache
    {
        static InfoPtr Find(const std::string&) { return InfoPtr(); }
        static void Put(const InfoPtr& info) { BvMeta::DefaultMetaCache::Put(info); }
    };

    class Raced : public BvMeta::ObjectBaseCached<ForgetfulCache>
    {
    public:
        int m_value = 0;
        BV_META_FIELDS(m_value)
    };

    // Described for the first time by several threads at once.
    class RaceLeaf : public MetaTest::MetaBase
    {
    public:
        RaceLeaf() { Clear(); }
        std::wstring m_name;
        BV_META_FIELDS(m_name)
    };

    // Contains a vector of another class that is also new to the cache, so the threads race on two
    // descriptions at once, the inner one being needed for the outer.
    class RaceTarget : public MetaTest::MetaBase
    {
    public:
        RaceTarget() { Clear(); }
        std::string m_text;
        std::vector<RaceLeaf> m_leaves;
        BV_META_FIELDS(m_text, m_leaves)
    };

    class NoInfo : public MetaTest::MetaBase
    {
    public:
        // Compiles like a normal meta class but yields no description, which must end in an
        // assertion when MetaInfo is called.
        boost::shared_ptr<BvMeta::Info> MakeMetaInfo() override { return nullptr; }
    };

    // Keeps the order of the description, so comparing the result checks the order of the fields
    // as well as their names.
    std::vector<std::string> FieldNames(const BvMeta::Info& info)
    {
        std::vector<std::string> names;
        for (const BvMeta::Field& f : info.Fields())
            names.push_back(f.m_name);
        return names;
    }

    const char* AddressOf(BvMeta::ObjectBase& obj, const BvMeta::Field& field)
    {
        // The offset counts bytes from the object's ObjectBase part, hence the char pointer. It is
        // the same for every object of the class, so an offset found on one object can be applied
        // to another.
        return reinterpret_cast<const char*>(&obj) + field.m_offset;
    }
}

TEST(MetaInfoTest, OneDescriptionPerClassSharedByEveryObject)
{
    Counted a;
    Counted b;
    const InfoPtr first = a.MetaInfo();
    // Compares pointers and not contents: both objects must hold the very same description.
    EXPECT_EQ(first, b.MetaInfo());
    EXPECT_EQ(first, BvMeta::ExtractMetaInfo(a));
    EXPECT_EQ(1, Counted::s_built);
    // The cache is keyed by the raw typeid name, not by the readable form that TypeName returns.
    EXPECT_EQ(first, BvMeta::DefaultMetaCache::Find(typeid(Counted).name()));
}

TEST(MetaInfoTest, NamesFieldsTagsAndOffsets)
{
    MetaTest::AllTypes obj;
    const InfoPtr info = obj.MetaInfo();
    // The mangled form of the Itanium C++ ABI, used by GCC and Clang: N and E enclose a nested
    // name, and each part follows its length, here 8 for MetaTest and 8 for AllTypes.
    EXPECT_EQ("N8MetaTest8AllTypesE", info->RawTypeName());
    EXPECT_EQ("MetaTest::AllTypes", info->TypeName());
    EXPECT_FALSE(info->BaseInfo());
    EXPECT_EQ((std::vector<std::string>{"m_bool", "m_uchar", "m_short", "m_int", "m_longLong", "m_ushort", "m_uint",
                                        "m_ulongLong", "m_float", "m_double", "m_string", "m_wstring", "m_bytes",
                                        "m_enumValue", "m_smartEnum"}),
              FieldNames(*info));
    // AllTypes lists its fields in tag order, so the index serves as the expected tag: m_bool at
    // 0, m_int at 3, m_smartEnum at 14.
    for (std::size_t i = 0; i < info->Fields().size(); ++i)
        EXPECT_EQ(static_cast<FieldType::Type>(i), info->Fields()[i].m_type.m_type) << i;

    // Offsets from the object the class was described on find the members of any other object.
    MetaTest::AllTypes other;
    EXPECT_EQ(reinterpret_cast<const char*>(&other.m_int), AddressOf(other, info->Fields()[3]));
    EXPECT_EQ(reinterpret_cast<const char*>(&other.m_smartEnum), AddressOf(other, info->Fields()[14]));
    const BvMeta::EnumMetaInfo& e = *info->Fields()[14].m_type.m_enumInfo;
    // The description points to the enum's own table instead of copying it.
    EXPECT_EQ(&MetaTest::Sparse::RawInfo(), e.m_rawInfo);
    EXPECT_EQ("N8MetaTest6SparseE", e.m_rawTypeName);
    // The extractor turns the untyped address of a field into a pointer to the enum; the address
    // itself must not change.
    EXPECT_EQ(&other.m_smartEnum, e.m_extract(&other.m_smartEnum));
}

TEST(MetaInfoTest, NestedClassesAreDescribedAndCachedFirst)
{
    // The cache lives as long as the process, so this holds only while nothing has described
    // CacheInner. A new test that uses the class must not run before this one.
    ASSERT_FALSE(BvMeta::DefaultMetaCache::Find(typeid(CacheInner).name()));
    CacheOuter outer;
    const InfoPtr info = outer.MetaInfo();
    // Only the outer object was asked for its description, so finding the inner one here shows
    // that it was stored along the way.
    const InfoPtr inner = BvMeta::DefaultMetaCache::Find(typeid(CacheInner).name());
    ASSERT_TRUE(inner);

    const FieldType& nested = info->Fields()[0].m_type;
    EXPECT_EQ(FieldType::tComplexType, nested.m_type);
    // The field refers to the cached description itself, and the vector's element type below
    // refers to the same one.
    EXPECT_EQ(inner, nested.m_complexType);
    EXPECT_EQ(&outer.m_inner, nested.m_objExtract(&outer.m_inner));

    const FieldType& list = info->Fields()[1].m_type;
    EXPECT_EQ(FieldType::tVector, list.m_type);
    EXPECT_EQ(FieldType::tComplexType, list.m_elementType->m_type);
    EXPECT_EQ(inner, list.m_elementType->m_complexType);

    outer.m_list.resize(2);
    // The wrapper works on the member vector through its address and copies nothing: AtObj(1) is
    // the address of the real second element, and Resize(5) shows in m_list itself.
    const boost::shared_ptr<BvMeta::IArray> arr = list.m_makeArray(&outer.m_list);
    EXPECT_EQ(2u, arr->Size());
    EXPECT_EQ(&outer.m_list[1], arr->AtObj(1));
    arr->Resize(5);
    EXPECT_EQ(5u, outer.m_list.size());
}

TEST(MetaInfoTest, TheFirstStoredDescriptionStays)
{
    Raced first;
    Raced second;
    // The order matters: the first call stores its description, and the second finds the name
    // already taken in the cache.
    const InfoPtr stored = first.MetaInfo();
    const InfoPtr built = second.MetaInfo();
    // The second object built its own, which it uses; the cache keeps the first.
    EXPECT_NE(stored, built);
    // Replacing the stored entry would give the class a new description while others still use the
    // old one, so Put must leave the first in place.
    EXPECT_EQ(stored, BvMeta::DefaultMetaCache::Find(typeid(Raced).name()));
    EXPECT_EQ(FieldNames(*stored), FieldNames(*built));
}

TEST(MetaInfoTest, ThreadsDescribingAClassAtOnce)
{
    constexpr int c_threads = 6;
    TestSupport::Gate start;
    // Both result vectors get their full size before the threads start. Each thread writes only
    // its own slot and the main thread reads after the joins, so no lock is needed.
    std::vector<InfoPtr> infos(c_threads);
    std::vector<std::string> texts(c_threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < c_threads; ++i)
    {
        // The index is captured by value because the loop changes it while the threads are already
        // running.
        threads.emplace_back([&, i]() {
            start.Wait();
            // Everything that touches the class stays behind the gate. An object made earlier, on
            // the main thread, could describe the class first and end the race before it began.
            RaceTarget original;
            original.m_text = std::to_string(i);
            original.m_leaves.resize(2);
            Utils::ByteArray encoded;
            BvMeta::BvMetaMsgpackSerializer::Serialize(original, encoded);
            RaceTarget decoded;
            BvMeta::BvMetaMsgpackSerializer::Deserialize(decoded, encoded);
            texts[i] = decoded.m_text + "/" + std::to_string(decoded.m_leaves.size());
            infos[i] = decoded.MetaInfo();
        });
    }
    start.Open();
    for (std::thread& t : threads)
        t.join();

    const InfoPtr cached = BvMeta::DefaultMetaCache::Find(typeid(RaceTarget).name());
    ASSERT_TRUE(cached);
    for (int i = 0; i < c_threads; ++i)
    {
        // For thread 4 the text is "4/2": its own number and the two leaves, so the round trip
        // worked while the descriptions were still being built.
        EXPECT_EQ(std::to_string(i) + "/2", texts[i]);
        // Whoever built one first, every later request finds the cached one.
        EXPECT_EQ(cached, infos[i]) << i;
    }
}

TEST(MetaInfoTest, BaseClassFieldsAreDescribedSeparately)
{
    MetaTest::Derived obj;
    const InfoPtr info = obj.MetaInfo();
    // The derived class lists only its own field; those of the base are reached through BaseInfo.
    EXPECT_EQ((std::vector<std::string>{"m_own"}), FieldNames(*info));
    ASSERT_TRUE(info->BaseInfo());
    EXPECT_EQ("MetaTest::Base", info->BaseInfo()->TypeName());
    EXPECT_EQ((std::vector<std::string>{"m_baseInt", "m_baseText"}), FieldNames(*info->BaseInfo()));
    // Offsets in the base's description also work on the derived object, with no adjustment.
    EXPECT_EQ(reinterpret_cast<const char*>(&obj.m_baseText), AddressOf(obj, info->BaseInfo()->Fields()[1]));
}

TEST(MetaInfoDeathTest, BrokenDeclarations)
{
    std::vector<std::string> strings(2);
    BvMeta::ArrayT<std::string> arr(&strings);
    EXPECT_DEATH(arr.AtObj(0), AssertText("c_isObj"));
    // Two strings have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_DEATH(arr.At(2), AssertText("index < m_vec.size()"));
    EXPECT_DEATH(BvMeta::ArrayT<int>(nullptr), AssertText("p != 0"));
    // A null pointer is enough here: its static type selects the template, and the check must fire
    // before the object is used.
    EXPECT_DEATH(BvMeta::InfoTypeExtractor::ObjType::Get(static_cast<CacheInner*>(nullptr)), AssertText("p != 0"));
    EXPECT_DEATH(BvMeta::Info(static_cast<CacheInner*>(nullptr)), AssertText("pObj != 0"));
    EXPECT_DEATH(BvMeta::DefaultMetaCache::Put(InfoPtr()), AssertText("info"));
    NoInfo noInfo;
    EXPECT_DEATH(noInfo.MetaInfo(), AssertText("p != 0"));
}

TEST(MetaInfoDeathTest, FieldTypeConstructorsCheckTheirTag)
{
    // The arguments below are valid by themselves, so each constructor call breaks just one rule:
    // a tag that does not fit the constructor, or a missing function or description.
    const auto enumInfo = boost::make_shared<BvMeta::EnumMetaInfo>();
    const FieldType::MakeArrayFn makeArray = [](void*) { return boost::shared_ptr<BvMeta::IArray>(); };
    const FieldType::ObjectExtractFn extract = [](void* p) { return static_cast<BvMeta::ObjectBase*>(p); };
    MetaTest::Leaf leaf;
    const InfoPtr info = leaf.MetaInfo();
    EXPECT_DEATH(FieldType(FieldType::tInt, enumInfo), AssertText("m_type == tSmartEnum"));
    EXPECT_DEATH(FieldType(FieldType::tInt, FieldType(FieldType::tInt), makeArray), AssertText("t == tVector"));
    EXPECT_DEATH(FieldType(FieldType::tVector, FieldType(FieldType::tInt), FieldType::MakeArrayFn()),
                 AssertText("fn"));
    EXPECT_DEATH(FieldType(FieldType::tInt, extract, info), AssertText("t == tComplexType"));
    EXPECT_DEATH(FieldType(FieldType::tComplexType, extract, InfoPtr()),
                 AssertText("m_complexType && m_objExtract"));
}
