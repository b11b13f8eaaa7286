// The walk over a meta object's fields: which hooks a processor sees, in which order.

#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "BvMeta/MetaDispatcher.h"
#include "MetaTestObjects.h"
#include "Utils/UtilsTestHelpers.h"

using BvMeta::DispatchedField;
using BvMeta::DispatchedVector;

namespace MetaTest
{
    // Has no described base of its own but holds a field whose class has one, so a walk with
    // withBase false can show whether the setting reaches nested objects.
    class HasDerived : public MetaBase
    {
    public:
        Derived m_derived;
        BV_META_FIELDS(m_derived)
    };
}

namespace
{
    // Writes one line per hook call: the hook, the field's name and the tag of the value's type.
    class Recorder : public BvMeta::MetaProcessorBase
    {
    public:
        // The calls in the order they arrive. The tests compare the whole list, so an extra,
        // missing or reordered hook call fails them.
        std::vector<std::string> m_calls;
        std::string m_skipNested;      // FieldComplex answers false for this field
        std::size_t m_resizeTo = ~std::size_t(0);  // VectorBegin resizes to this when set

        void RootBegin(BvMeta::ObjectBase*, const BvMeta::InfoPtr& info) { Add("RootBegin " + info->TypeName()); }
        void Begin() { Add("Begin"); }
        // The suffix is narrowed character by character, which suits ASCII only. It is glued to
        // "End" without a blank, so the bare "End" entries the tests expect also show that the
        // suffix was empty.
        void End(const std::wstring& suffix) { Add("End" + std::string(suffix.begin(), suffix.end())); }

        template<class T>
        void FieldSimple(const DispatchedField& f, T*)
        {
            // The number comes from the static type T and not from the tag stored in the field, so
            // the line records which typed pointer the dispatcher really passed.
            Add("Field " + f.m_field.m_name + " " + std::to_string(BvMeta::FieldType::GetTypeEnumValue<T>()));
        }

        bool FieldComplex(const DispatchedField& f, BvMeta::ObjectBase*)
        {
            Add("Complex " + f.m_field.m_name);
            // False makes the dispatcher leave out the nested object's fields together with the
            // closing End.
            return f.m_field.m_name != m_skipNested;
        }

        void VectorBegin(const DispatchedVector& v)
        {
            // The call is recorded before the resize, so the entry looks the same whether or not
            // the vector changes.
            Add("VectorBegin " + v.m_field.m_name);
            if (m_resizeTo != ~std::size_t(0))
                v.m_vector->Resize(m_resizeTo);
        }

        template<class T>
        void VectorItemSimple(const DispatchedVector&, std::size_t index, T*)
        {
            Add("Item " + std::to_string(index) + " " + std::to_string(BvMeta::FieldType::GetTypeEnumValue<T>()));
        }

        // An object element is closed by this hook and not by End, and its line carries the index
        // because the element's Begin has none.
        void VectorItemComplexEnd(const DispatchedVector&, std::size_t index) { Add("ItemEnd " + std::to_string(index)); }
        void VectorEnd(const DispatchedVector& v) { Add("VectorEnd " + v.m_field.m_name); }

    private:
        void Add(const std::string& call) { m_calls.push_back(call); }
    };

    // The recorder is taken by value: a caller's recorder gives only its settings and keeps its
    // own list of calls unchanged, and the default one starts empty for each walk.
    std::vector<std::string> Walk(BvMeta::ObjectBase& obj, Recorder recorder = Recorder(), bool withBase = true)
    {
        BvMeta::DispatchMeta(&obj, recorder, withBase);
        return recorder.m_calls;
    }

    using Calls = std::vector<std::string>;

    struct TableKind {};

    // Takes a pointer to any type and does nothing with it, so that in the death test only the
    // choice of a handler matters.
    struct Context
    {
        template<class T>
        void Call(T*) {}
    };
}

TEST(MetaDispatcherTest, ObjectWithoutFields)
{
    MetaTest::Empty empty;
    // Even without fields the object is opened and closed, so a processor can rely on the pair.
    EXPECT_EQ((Calls{"RootBegin MetaTest::Empty", "End"}), Walk(empty));
}

TEST(MetaDispatcherTest, SimpleFieldsSmartEnumsAndSimpleVectors)
{
    RuvirIzedizControl::ClientEvent event;
    event.m_data = {"x", "y"};
    // The smart enum arrives as BvMeta::SmartEnum (tag 14), never as its own class.
    EXPECT_EQ((Calls{"RootBegin RuvirIzedizControl::ClientEvent", "Field m_sender 10", "Field m_type 14",
                     "VectorBegin m_data", "Item 0 10", "Item 1 10", "VectorEnd m_data", "End"}),
              Walk(event));

    // An emptied vector still gets VectorBegin and VectorEnd, with no item between them.
    event.m_data.clear();
    EXPECT_EQ((Calls{"RootBegin RuvirIzedizControl::ClientEvent", "Field m_sender 10", "Field m_type 14",
                     "VectorBegin m_data", "VectorEnd m_data", "End"}),
              Walk(event));
}

TEST(MetaDispatcherTest, TheSizeIsReadAfterVectorBegin)
{
    RuvirIzedizControl::ClientEvent event;
    event.m_data = {"a", "b", "c", "d", "e"};
    Recorder recorder;
    // Five elements are cut to three inside the hook. Were the size read before VectorBegin, the
    // walk would go on to indexes 3 and 4, which no longer exist.
    recorder.m_resizeTo = 3;
    const Calls calls = Walk(event, recorder);
    // Cuts off the three calls before the vector (RootBegin, m_sender, m_type) and the object's
    // final End.
    EXPECT_EQ((Calls{"VectorBegin m_data", "Item 0 10", "Item 1 10", "Item 2 10", "VectorEnd m_data"}),
              Calls(calls.begin() + 3, calls.end() - 1));
}

TEST(MetaDispatcherTest, NestedObjectsAndObjectElements)
{
    RuvirIzedizControl::AudioDeviceListUpdate update;
    update.m_speakers.m_devices = {MetaTest::Device(L"a", L"A"), MetaTest::Device(L"b", L"B")};
    // A nested field opens with Complex and closes with End, whereas a vector element opens with
    // Begin and closes with ItemEnd. The microphones have no devices, so their vector shows only
    // its two outer calls.
    EXPECT_EQ((Calls{"RootBegin RuvirIzedizControl::AudioDeviceListUpdate",
                     "Complex m_speakers",
                     "VectorBegin m_devices",
                     "Begin", "Field m_pjName 11", "Field m_uiName 11", "ItemEnd 0",
                     "Begin", "Field m_pjName 11", "Field m_uiName 11", "ItemEnd 1",
                     "VectorEnd m_devices", "Field m_input 0", "Field m_default 3",
                     "End",
                     "Complex m_microphones",
                     "VectorBegin m_devices", "VectorEnd m_devices", "Field m_input 0", "Field m_default 3",
                     "End",
                     "End"}),
              Walk(update));

    // Declined: none of its fields, no End.
    Recorder recorder;
    recorder.m_skipNested = "m_speakers";
    EXPECT_EQ((Calls{"RootBegin RuvirIzedizControl::AudioDeviceListUpdate", "Complex m_speakers",
                     "Complex m_microphones", "VectorBegin m_devices", "VectorEnd m_devices", "Field m_input 0",
                     "Field m_default 3", "End", "End"}),
              Walk(update, recorder));
}

TEST(MetaDispatcherTest, BaseClassFieldsComeFirstInABlock)
{
    MetaTest::Derived derived;
    // The base's fields form a block of their own between Begin and End, ahead of m_own. The last
    // End belongs to the whole object.
    EXPECT_EQ((Calls{"RootBegin MetaTest::Derived", "Begin", "Field m_baseInt 3", "Field m_baseText 10", "End",
                     "Field m_own 0", "End"}),
              Walk(derived));
    // Without the base at the top level only; nested objects still get theirs.
    EXPECT_EQ((Calls{"RootBegin MetaTest::Derived", "Field m_own 0", "End"}), Walk(derived, Recorder(), false));
    MetaTest::HasDerived holder;
    // The base block of m_derived appears although withBase is false, because the flag concerns
    // the outermost object alone.
    EXPECT_EQ((Calls{"RootBegin MetaTest::HasDerived", "Complex m_derived", "Begin", "Field m_baseInt 3",
                     "Field m_baseText 10", "End", "Field m_own 0", "End", "End"}),
              Walk(holder, Recorder(), false));
}

TEST(MetaDispatcherDeathTest, TagsWithoutAHandler)
{
    BvMeta::TypedCall<TableKind, Context> table;
    Context context;
    int value = 0;
    // The message shows that tVector is 15; this table has no handler for it.
    EXPECT_DEATH(table.Dispatch(BvMeta::FieldType::tVector, &value, context),
                 UtilsTest::AssertText("Can't dispatch type 15"));
    EXPECT_DEATH(table.Dispatch(static_cast<BvMeta::FieldType::Type>(-1), &value, context),
                 UtilsTest::AssertText("Can't dispatch type -1"));
}
