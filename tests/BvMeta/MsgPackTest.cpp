// The msgpack wire form of meta objects: the pinned bytes both ways, the refusals, round trips.

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <msgpack.hpp>

#include "MetaTestHelpers.h"
#include "MetaTestObjects.h"

using BvMeta::BvMetaMsgpackSerializer;
using BvMeta::ObjectBase;
using MetaTest::Bytes;
using MetaTest::Encode;
using MetaTest::Hex;
using MetaTest::One;

namespace
{
    using Make = std::function<std::unique_ptr<ObjectBase> ()>;

    // One row of the wire table. It holds factories, not objects, so each use gets an object of
    // its own and the decoder starts from a default one, where no field already has the expected
    // value.
    struct WireCase
    {
        std::string label;
        Make make;   // the object holding the values
        Make fresh;  // a new object of the class
        std::string hex;
    };

    // Wraps a single value in One<T>, so the expected bytes are just the type's tag and the value.
    // The value is captured by copy because the lambda lives on in the static table, long after
    // the caller's temporary is gone.
    template<class T>
    WireCase Value(const std::string& label, const T& value, const std::string& hex)
    {
        return {label, [value]() { return std::make_unique<One<T>>(value); },
                []() { return std::make_unique<One<T>>(); }, hex};
    }

    // Builds a row for a whole class. O has to be named by the caller, since it cannot be deduced
    // from a lambda passed as std::function. The fill function is copied into the row and runs
    // again at each make call.
    template<class O>
    WireCase Obj(const std::string& label, const std::function<void (O&)>& fill, const std::string& hex)
    {
        return {label,
                [fill]() {
                    auto obj = std::make_unique<O>();
                    fill(*obj);
                    return obj;
                },
                []() { return std::make_unique<O>(); }, hex};
    }

    // 'n' bytes 'a' as hexadecimal text with a leading blank each.
    std::string Letters(std::size_t n)
    {
        // The leading blank lets the result be joined straight to a header: "0A A3" + Letters(3)
        // gives "0A A3 61 61 61".
        std::string res;
        for (std::size_t i = 0; i < n; ++i)
            res += " 61";
        return res;
    }

    // The table pins exact bytes, mostly at the edges where the encoding changes form.
    // Non-negative numbers take the unsigned forms even for signed types: int 128 is CC 80, and
    // int 300 is CD 01 2C because 0x012C is 300. Negative ones take the signed forms: -33 no
    // longer fits in one byte and becomes D0 DF. The table is built at the first call and shared
    // afterwards.
    const std::vector<WireCase>& WireCases()
    {
        using namespace RuvirIzedizControl;
        static const std::vector<WireCase> cases = {
            Obj<DtmfPlayer>("DtmfPlayer", [](DtmfPlayer& o) { o.m_name = "a"; o.m_dtmf = "12"; o.m_withOffset = true; },
                            "0A A1 61 0A A2 31 32 00 01"),
            Obj<ClientEvent>("ClientEvent",
                             [](ClientEvent& o) {
                                 // Reads as 0A A1 78 for the sender, 0E 02 for the type, 0F 01 for
                                 // a vector of one element, then 0A A1 35 for that element. A
                                 // string inside a vector carries its own tag as well.
                                 o.m_sender = "x";
                                 o.m_type = ClientEventType::DtmfDetected;
                                 o.m_data = {"5"};
                             },
                             "0A A1 78 0E 02 0F 01 0A A1 35"),
            Obj<AudioDeviceList>("AudioDeviceList",
                                 [](AudioDeviceList& o) {
                                     // An object inside the vector has no tag of its own: after 0F
                                     // 01 its two wide strings follow directly, as 0B 01 41 and 0B
                                     // 00. The remaining 00 00 is the list's false bool and 03 FF
                                     // is the default of -1.
                                     o.m_devices = {MetaTest::Device(L"A", L"")};
                                     o.m_default = -1;
                                 },
                                 "0F 01 0B 01 41 0B 00 00 00 03 FF"),
            Obj<AudioDeviceListUpdate>("two empty lists", [](AudioDeviceListUpdate&) {},
                                       "0F 00 00 00 03 00 0F 00 00 00 03 00"),
            Obj<ClientEvent>("empty vector", [](ClientEvent&) {}, "0A A0 0E 00 0F 00"),
            Obj<MetaTest::Derived>("base fields first",
                                   [](MetaTest::Derived& o) { o.m_baseInt = 7; o.m_baseText = "b"; o.m_own = true; },
                                   "03 07 0A A1 62 00 01"),
            Value<std::string>("empty string", "", "0A A0"),
            Value<std::string>("31-byte string", std::string(31, 'a'), "0A BF" + Letters(31)),
            Value<std::string>("32-byte string", std::string(32, 'a'), "0A DA 00 20" + Letters(32)),
            Value<std::string>("65535-byte string", std::string(65535, 'a'), "0A DA FF FF" + Letters(65535)),
            Value<std::string>("65536-byte string", std::string(65536, 'a'), "0A DB 00 01 00 00" + Letters(65536)),
            Value<int>("int 5", 5, "03 05"),
            Value<int>("int -1", -1, "03 FF"),
            Value<int>("int -32", -32, "03 E0"),
            Value<int>("int -33", -33, "03 D0 DF"),
            Value<int>("int 127", 127, "03 7F"),
            Value<int>("int 128", 128, "03 CC 80"),
            Value<int>("int 300", 300, "03 CD 01 2C"),
            Value<int>("int 65536", 65536, "03 CE 00 01 00 00"),
            Value<int>("int min", std::numeric_limits<int>::min(), "03 D2 80 00 00 00"),
            Value<short>("short -129", -129, "02 D1 FF 7F"),
            Value<short>("short 300", 300, "02 CD 01 2C"),
            Value<long long>("long long 2^32", 4294967296LL, "04 CF 00 00 00 01 00 00 00 00"),
            Value<long long>("long long -2^31-1", -2147483649LL, "04 D3 FF FF FF FF 7F FF FF FF"),
            Value<unsigned char>("unsigned char 200", 200, "01 CC C8"),
            Value<unsigned short>("unsigned short max", 65535, "05 CD FF FF"),
            Value<unsigned int>("unsigned int max", 4294967295u, "06 CE FF FF FF FF"),
            Value<unsigned long long>("unsigned long long max", std::numeric_limits<unsigned long long>::max(),
                                      "07 CF FF FF FF FF FF FF FF FF"),
            Value<float>("float 1.0", 1.0f, "08 CA 3F 80 00 00"),
            Value<float>("float 0.5", 0.5f, "08 CA 3F 00 00 00"),
            Value<double>("double 1.0", 1.0, "09 CB 3F F0 00 00 00 00 00 00"),
            Value<bool>("bool false", false, "00 00"),
            Value<bool>("bool true", true, "00 01"),
            Value<std::wstring>("empty wide string", L"", "0B 00"),
            Value<std::wstring>("wide characters", L"A\u00E9\u4E2D", "0B 03 41 CC E9 CD 4E 2D"),
            Value<std::wstring>("beyond U+FFFF as a surrogate pair", L"\u00E9\U0001F600",
                                "0B 03 CC E9 CD D8 3D CD DE 00"),
            Value<Utils::ByteArray>("null byte array", Utils::ByteArray(), "0C 00"),
            Value<Utils::ByteArray>("byte array", Bytes("01 02 03"), "0C 03 A3 01 02 03"),
            Value<BvMeta::EnumValue>("enum value", BvMeta::EnumValue(-1), "0D FF"),
            Value<MetaTest::Sparse>("smart enum by value", MetaTest::Sparse::Big, "0E CD 01 2C"),
            Value<MetaTest::Sparse>("negative smart enum", MetaTest::Sparse::Minus, "0E FB"),
        };
        return cases;
    }

    // What a decoding raised, as text.
    std::string DecodeFailure(const std::function<void (const Utils::ByteArray&)>& decode, const std::string& hex)
    {
        // Turns each kind of refusal into a distinct text, so that a table row can pin both the
        // exception type and its message. An exception of a type not listed here leaves the
        // function and fails the calling test.
        try
        {
            decode(Bytes(hex));
        }
        catch (const BvMeta::SmartEnum::ConvertionException& e)
        {
            return "ConvertionException: " + std::string(e.getTextMessage().begin(), e.getTextMessage().end());
        }
        catch (const ESS::Exception& e)
        {
            return std::string(e.getTextMessage().begin(), e.getTextMessage().end());
        }
        catch (const msgpack::type_error& e)
        {
            // The library's own conversion error says no more than std::bad_cast does.
            const std::string text = e.what();
            // The comparison is made with a real std::bad_cast because its wording depends on the
            // standard library. Only a message that says more than that is appended.
            return text == std::bad_cast().what() ? "msgpack::type_error" : "msgpack::type_error: " + text;
        }
        catch (const msgpack::unpack_error& e)
        {
            return std::string("msgpack::unpack_error: ") + e.what();
        }
        // Returned when nothing was thrown, so an input accepted by mistake shows up as a readable
        // mismatch against the expected refusal.
        return "<decoded>";
    }

    // Hides the target class behind one function type, which lets rows for different classes stand
    // in the same table. The decoded object is dropped, as only the refusal matters here.
    template<class T>
    std::function<void (const Utils::ByteArray&)> Into()
    {
        return [](const Utils::ByteArray& in) {
            T obj;
            BvMetaMsgpackSerializer::Deserialize(obj, in);
        };
    }

    // Decodes into a default-constructed T and returns it for checks on its fields. A refusal is
    // not caught here but reaches the caller.
    template<class T>
    T Decoded(const std::string& hex)
    {
        T obj;
        BvMetaMsgpackSerializer::Deserialize(obj, Bytes(hex));
        return obj;
    }

    // The name of std::string is long and differs between standard libraries, so it is asked for
    // at run time and not spelled out.
    const std::string c_stringName = typeid(std::string).name();
    // Common start of the refusals of a map or an array. A row adds the rest, for example "i,
    // actual: map".
    const std::string c_nested = "msgpack::type_error: Another type expected: expected: ";
    const std::string c_parseError = "msgpack::unpack_error: parse error";
}

// Checks encoder and decoder separately against the same pinned text, so an error made alike in
// both directions cannot cancel itself out.
TEST(MsgPackTest, PinnedBytesBothWays)
{
    for (const WireCase& c : WireCases())
    {
        // Names the row in any failure below, since the expectations themselves show only hex
        // text.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.hex, Encode(*c.make()));
        const std::unique_ptr<ObjectBase> decoded = c.fresh();
        // The input is the pinned hex, not the output of the encoder, so a broken encoder does not
        // also spoil this half of the check.
        BvMetaMsgpackSerializer::DeserializeObject(*decoded, Bytes(c.hex));
        // Only the base class is known here, so the fields cannot be compared directly. Encoding
        // the decoded object again shows that the values have arrived.
        EXPECT_EQ(c.hex, Encode(*decoded));
    }
}

// Looks at the fields themselves, which the comparison of encodings in PinnedBytesBothWays cannot
// do: there, two swapped fields of one type could go unnoticed if both directions swapped them.
TEST(MsgPackTest, WorkedExamplesDecodeToTheirValues)
{
    const auto player = Decoded<RuvirIzedizControl::DtmfPlayer>("0A A1 61 0A A2 31 32 00 01");
    EXPECT_EQ("a", player.m_name);
    EXPECT_EQ("12", player.m_dtmf);
    EXPECT_TRUE(player.m_withOffset);

    const auto event = Decoded<RuvirIzedizControl::ClientEvent>("0A A1 78 0E 02 0F 01 0A A1 35");
    EXPECT_EQ("x", event.m_sender);
    EXPECT_EQ(RuvirIzedizControl::ClientEventType::DtmfDetected, event.m_type);
    EXPECT_EQ(std::vector<std::string>{"5"}, event.m_data);

    const auto list = Decoded<RuvirIzedizControl::AudioDeviceList>("0F 01 0B 01 41 0B 00 00 00 03 FF");
    // Stops the test on a wrong size, because the next lines index the first element.
    ASSERT_EQ(1u, list.m_devices.size());
    EXPECT_EQ(L"A", list.m_devices[0].m_pjName);
    EXPECT_EQ(L"", list.m_devices[0].m_uiName);
    EXPECT_FALSE(list.m_input);
    EXPECT_EQ(-1, list.m_default);
}

// Input that the encoder would not necessarily write but the decoder takes: wider number forms,
// the other floating-point width, longer length headers.
TEST(MsgPackTest, OtherAcceptedForms)
{
    // A bool is read as a number and a value other than 0 or 1 still counts as true, although the
    // encoder writes just 00 or 01.
    EXPECT_TRUE(Decoded<One<bool>>("00 05").m_value);
    EXPECT_EQ(5, Decoded<One<int>>("D0 03 05").m_value);           // a tag as int 8
    EXPECT_EQ(-3, Decoded<One<int>>("03 D1 FF FD").m_value);       // a wider form than needed
    EXPECT_EQ(7, Decoded<One<int>>("03 CF 00 00 00 00 00 00 00 07").m_value);
    EXPECT_EQ(0.1f, Decoded<One<float>>("08 CB 3F B9 99 99 99 99 99 9A").m_value);  // narrowed
    // 0.5 is exact in both widths, so widening the float must give precisely the same number.
    EXPECT_EQ(0.5, Decoded<One<double>>("09 CA 3F 00 00 00").m_value);
    EXPECT_EQ(std::string(40, 'a'), Decoded<One<std::string>>("0A DA 00 28" + Letters(40)).m_value);
    // The four-byte length header is accepted even for 3 characters, where the encoder would use
    // the one-byte header A3.
    EXPECT_EQ(std::string(3, 'a'), Decoded<One<std::string>>("0A DB 00 00 00 03" + Letters(3)).m_value);
    // Lone surrogates stay as they are.
    EXPECT_EQ(L"\xD83D" L"A\xDE00", Decoded<One<std::wstring>>("0B 03 CD D8 3D 41 CD DE 00").m_value);

    // A count of 0 makes the array null, whatever it held; an empty array is written as 0C 00.
    One<Utils::ByteArray> bytes(Bytes("09 09"));
    BvMetaMsgpackSerializer::Deserialize(bytes, Bytes("0C 00"));
    EXPECT_TRUE(bytes.m_value.IsNull());
    // The 16 does not become a length: the array is empty yet not null, and its count is written
    // as 0 all the same. After decoding, the two can therefore no longer be told apart.
    EXPECT_EQ("0C 00", Encode(One<Utils::ByteArray>(Utils::ByteArray(std::size_t(16)))));

    // Nothing to read, nothing fed.
    MetaTest::Empty empty;
    BvMetaMsgpackSerializer::Deserialize(empty, Utils::ByteArray());
}

// Pins the full text of each refusal. Malformed input has to end in an exception of a known type,
// whether it is cut short, of the wrong type, out of range or longer than the object.
TEST(MsgPackTest, Refusals)
{
    using namespace RuvirIzedizControl;
    // Tail of the message about unread input; the rows put the number of bytes in front of it.
    const std::string leftover = " bytes left unused. Possibly wrong input data.";
    // One tag byte, three header bytes and 0x60 = 96 letters make the 100.
    const std::string hundred = "0A DA 00 60" + Letters(96);  // a whole encoding of 100 bytes
    // Again four bytes before the letters: 0x1FFC is 8188, and 4 + 8188 gives exactly 8192, so the
    // surplus bytes begin right after that position.
    const std::string full8192 = "0A DA 1F FC" + Letters(8188);
    std::string tenThousand;
    for (int i = 0; i < 10000; ++i)
        tenThousand += " 00";

    // The expected text is compared whole, so a change in the wording of a message needs a change
    // here too.
    struct ErrorCase
    {
        std::string label;
        std::function<void (const Utils::ByteArray&)> decode;
        std::string hex;
        std::string expected;
    };
    // The letters i, h and t are the typeid names of int, unsigned char and unsigned short as GCC
    // and Clang give them. Which one appears tells what was being read: the tag of a string or an
    // int is read as int, that of a bool or a wide string as unsigned char. That is why a tag of
    // 256 fails the conversion for a bool, while 300 for an int gets as far as the comparison with
    // 3.
    const std::vector<ErrorCase> cases = {
        {"empty input, string first (tag read as int)", Into<DtmfPlayer>(), "", "Not enough byte to deserialize i"},
        {"empty input, wide string first (tag read as unsigned char)", Into<AudioDevice>(), "",
         "Not enough byte to deserialize h"},
        {"stops after a field", Into<DtmfPlayer>(), "0A A1 61", "Not enough byte to deserialize i"},
        {"stops inside a value", Into<One<int>>(), "03 CD 01", "Not enough byte to deserialize i"},
        {"stops inside a string", Into<One<std::string>>(), "0A A3 61 61", "Not enough byte to deserialize " + c_stringName},
        {"stops before a wide character", Into<One<std::wstring>>(), "0B 02 41", "Not enough byte to deserialize t"},
        {"tag mismatch", Into<One<int>>(), "0A 05", "Another type expected: expected: 3, actual: 10"},
        {"tag out of unsigned char range", Into<One<bool>>(), "CD 01 00 01", "msgpack::type_error"},
        {"tag read as int", Into<One<int>>(), "CD 01 2C 05", "Another type expected: expected: 3, actual: 300"},
        {"msgpack true for a bool", Into<One<bool>>(), "00 C3", "msgpack::type_error"},
        {"negative unsigned int", Into<One<unsigned int>>(), "06 FF", "msgpack::type_error"},
        {"int above its range", Into<One<int>>(), "03 CE 80 00 00 00", "msgpack::type_error"},
        {"unsigned char above its range", Into<One<unsigned char>>(), "01 CD 01 00", "msgpack::type_error"},
        {"integer for a float", Into<One<float>>(), "08 01", "msgpack::type_error"},
        {"float for an integer", Into<One<int>>(), "03 CA 3F 80 00 00", "msgpack::type_error"},
        {"raw for a number", Into<One<int>>(), "03 A1 31", "msgpack::type_error"},
        {"nil", Into<One<int>>(), "03 C0", "msgpack::type_error"},
        {"array", Into<One<int>>(), "03 91 01", c_nested + "i, actual: array"},
        {"map", Into<One<int>>(), "03 81 01 01", c_nested + "i, actual: map"},
        {"str 8 header", Into<One<std::string>>(), "0A D9 28" + Letters(40), c_parseError},
        {"empty str 8", Into<One<std::string>>(), "0A D9 00", c_parseError},
        {"bin 8", Into<One<std::string>>(), "0A C4 01 61", c_parseError},
        {"ext 8", Into<One<int>>(), "03 C7 01 01 01", c_parseError},
        {"fixext 1", Into<One<int>>(), "03 D4 01 01", c_parseError},
        {"never used byte", Into<One<int>>(), "C1", c_parseError},
        {"raw shorter than its count", Into<SpkMp3Binary>(), "0C 03 A2 01 02", "Wrong size"},
        {"raw longer than its count", Into<SpkMp3Binary>(), "0C 03 A4 01 02 03 04", "Wrong size"},
        {"byte-array body not a raw", Into<SpkMp3Binary>(), "0C 03 03", "msgpack::type_error"},
        {"byte-array body missing", Into<SpkMp3Binary>(), "0C 03", "Not enough byte to deserialize raw bytes array"},
        {"smart enum value not in the enum", Into<One<ClientEventType>>(), "0E 05",
         "ConvertionException: Enum (N18RuvirIzedizControl15ClientEventTypeE) value 5 is not valid."},
        {"one byte after the object", Into<One<int>>(), "03 05 00", "After deserialization 1" + leftover},
        {"ten thousand bytes after 100", Into<One<std::string>>(), hundred + tenThousand,
         "After deserialization 10000" + leftover},
        {"bytes after 8192", Into<One<std::string>>(), full8192 + " 01 02 03 04 05", "After deserialization 5" + leftover},
        {"bytes for a class without fields", Into<MetaTest::Empty>(), "01 02 03 04 05",
         "After deserialization 5" + leftover},
        // Hostile counts: refused before anything is allocated for them.
        {"array count", Into<One<int>>(), "DD FF FF FF FF", c_nested + "i, actual: array"},
        {"nested arrays", Into<One<int>>(), "91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 "
                                            "91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 91 01",
         c_nested + "i, actual: array"},
        {"string vector count", Into<ClientEvent>(), "0A A0 0E 00 0F CE FF FF FF FF",
         "Not enough byte to deserialize " + c_stringName},
        {"vector count beyond its elements", Into<ClientEvent>(), "0A A0 0E 00 0F 02 0A A1 35",
         "Not enough byte to deserialize " + c_stringName},
        {"object vector count", Into<AudioDeviceList>(), "0F CE FF FF FF FF 00 00 03 00",
         "Not enough byte to deserialize N18RuvirIzedizControl11AudioDeviceE"},
        {"wide-string count", Into<One<std::wstring>>(), "0B CE FF FF FF FF 41", "Not enough byte to deserialize t"},
        {"byte-array count", Into<SpkMp3Binary>(), "0C CE FF FF FF FF", "Not enough byte to deserialize raw bytes array"},
        {"string length", Into<One<std::string>>(), "0A DB FF FF FF FF 61", "Not enough byte to deserialize " + c_stringName},
    };
    // A mismatch does not end the loop, so one run reports all failing rows by label.
    for (const ErrorCase& c : cases)
        EXPECT_EQ(c.expected, DecodeFailure(c.decode, c.hex)) << c.label;
}

// A map or an array where a tag, a count or a value is read is refused at its header as a
// conversion error naming the type that was being read (before, the library's bare "std::bad_cast").
TEST(MsgPackTest, MapsAndArraysWhereAValueStandsAreRefusedNamingTheExpectedType)
{
    using namespace RuvirIzedizControl;
    const std::string stringName = c_stringName;
    // Here the expected text is only the part after c_nested, with type names taken from typeid.
    // They show the type a value is read as, not the field's own: a bool's value as unsigned char,
    // an enum as int, a count as unsigned int, a wide character as unsigned short. Several rows
    // end right after the header, such as 8F, which announces 15 pairs that never come: the header
    // alone must bring the refusal, not the missing bytes.
    const struct
    {
        const char* label;
        std::function<void (const Utils::ByteArray&)> decode;
        const char* hex;
        std::string expected;
    } cases[] = {
        {"fixmap for a tag read as int", Into<One<int>>(), "80", std::string(typeid(int).name()) + ", actual: map"},
        {"fixarray for a tag read as unsigned char", Into<One<bool>>(), "90",
         std::string(typeid(unsigned char).name()) + ", actual: array"},
        {"map 16 for a bool's value", Into<One<bool>>(), "00 DE 00 00",
         std::string(typeid(unsigned char).name()) + ", actual: map"},
        {"map 32 for a long long", Into<One<long long>>(), "04 DF 00 00 00 01 01 01",
         std::string(typeid(long long).name()) + ", actual: map"},
        {"array 16 for an unsigned short", Into<One<unsigned short>>(), "05 DC 00 01 01",
         std::string(typeid(unsigned short).name()) + ", actual: array"},
        {"array 32 for a double", Into<One<double>>(), "09 DD 00 00 00 00", std::string(typeid(double).name()) + ", actual: array"},
        {"fixarray of 15 for a float", Into<One<float>>(), "08 9F", std::string(typeid(float).name()) + ", actual: array"},
        {"fixmap of 15 for a string", Into<One<std::string>>(), "0A 8F", stringName + ", actual: map"},
        {"array for a wide string's count", Into<One<std::wstring>>(), "0B 91 01",
         std::string(typeid(unsigned int).name()) + ", actual: array"},
        {"map for a wide character", Into<One<std::wstring>>(), "0B 02 41 81 01 01",
         std::string(typeid(unsigned short).name()) + ", actual: map"},
        {"array for a byte array's count", Into<SpkMp3Binary>(), "0C 90", std::string(typeid(unsigned int).name()) + ", actual: array"},
        {"map for a byte array's raw", Into<SpkMp3Binary>(), "0C 01 81 01 01", "raw bytes array, actual: map"},
        {"array for an enum value", Into<One<BvMeta::EnumValue>>(), "0D 90", std::string(typeid(int).name()) + ", actual: array"},
        {"map for a smart enum", Into<One<MetaTest::Sparse>>(), "0E 80", std::string(typeid(int).name()) + ", actual: map"},
        {"array for a vector's count", Into<ClientEvent>(), "0A A0 0E 00 0F 92 01 02",
         std::string(typeid(unsigned int).name()) + ", actual: array"},
        {"map for an element of a vector", Into<ClientEvent>(), "0A A0 0E 00 0F 01 0A 80", stringName + ", actual: map"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c_nested + c.expected, DecodeFailure(c.decode, c.hex)) << c.label;

    // The refusal stays the library's conversion error for callers that catch it as such.
    EXPECT_THROW(Decoded<One<int>>("03 91 01"), msgpack::type_error);
}

TEST(MsgPackTest, ValuesAcrossTheFeedingBoundaryAreReadWhole)
{
    // With its tag and a three-byte header this makes 10004 bytes, so the string cannot end within
    // the first 8192, the size the Refusals test uses for its longest complete object.
    const std::string text(10000, 'z');
    One<std::string> original(text);
    Utils::ByteArray encoded;
    BvMetaMsgpackSerializer::Serialize(original, encoded);
    One<std::string> decoded;
    BvMetaMsgpackSerializer::Deserialize(decoded, encoded);
    EXPECT_EQ(text, decoded.m_value);
}

TEST(MsgPackTest, ADecodingAfterOneThatStoppedInsideAValueStartsAfresh)
{
    // The thread's parser is kept between decodings: the first one leaves it waiting for a byte.
    EXPECT_EQ("Not enough byte to deserialize i", DecodeFailure(Into<One<int>>(), "03 CD 01"));
    // If the state of the first decoding were kept, the 03 here would complete the pending CD 01
    // to 0x0103 = 259 instead of being read as a tag.
    One<int> decoded;
    BvMetaMsgpackSerializer::Deserialize(decoded, Bytes("03 05"));
    EXPECT_EQ(5, decoded.m_value);
}

TEST(MsgPackTest, EncodingAppendsAfterExistingBytes)
{
    Utils::ByteArray out = Bytes("AA BB");
    // A second holder of the array, taken before the append. It must still show two bytes
    // afterwards, even though out has grown to four.
    const Utils::ByteArray shared = out;
    BvMetaMsgpackSerializer::Serialize(One<int>(5), out);
    EXPECT_EQ("AA BB 03 05", Hex(out));
    EXPECT_EQ("AA BB", Hex(shared));
}

// A caller's array may be written in place only if nobody else holds it and it has room for
// headroom and encoding together, here 3 + 8 = 11 bytes. The rows at 11 and 10 sit on either side
// of that limit.
TEST(MsgPackTest, EncodingAfterAHeadroomReusesAnArrayOnlyItsSoleOwnerWithRoom)
{
    // One<std::string>("abcdef"): 8 bytes of encoding after 3 of headroom.
    const One<std::string> object("abcdef");
    const std::string encoded = "0A A6 61 62 63 64 65 66";
    struct Case
    {
        const char* what;
        std::size_t capacity;  // of the caller's array; 0: a null array
        // Makes the test keep a second copy during the call, which must rule out reuse however
        // large the array is.
        bool held;             // a copy of it is held elsewhere
        bool reused;
    };
    const Case cases[] = {
        {"room to spare", 64, false, true},
        {"exactly the room", 11, false, true},
        {"one byte short: the encoding goes on in a buffer of its own", 10, false, false},
        {"no room after the headroom", 3, false, false},
        {"held elsewhere", 64, true, false},
        {"null", 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Utils::ByteArray out;
        // A capacity of 0 leaves the array null. Otherwise it is filled with 0xEE, so any write
        // into bytes that another holder still sees would be noticed.
        if (c.capacity != 0)
            out = Utils::ByteArray(c.capacity, 0xEE, c.capacity);
        // Has to live until the end of the loop body: the second ownership must exist during
        // Serialize, and the bytes are compared afterwards.
        const Utils::ByteArray held = c.held ? out : Utils::ByteArray();
        // Remembered before the call, as the address is the only sign of whether the same memory
        // was used. For a null array nullptr stands in, which cannot equal the address of the
        // result.
        const Platform::byte* before = out.IsNull() ? nullptr : out.GetData();
        BvMetaMsgpackSerializer::Serialize(object, 3, out);
        // The size is the headroom plus the encoding, even where the array held 64 bytes before:
        // the old content does not count.
        EXPECT_EQ(11u, out.Size());
        // Hex gives three characters per byte, two digits and a blank, so this skips the 3 bytes
        // of headroom. Their content is left unchecked.
        EXPECT_EQ(encoded, Hex(out).substr(3 * 3));
        EXPECT_EQ(c.reused, out.GetData() == before);
        if (c.held)
        {
            EXPECT_EQ(Hex(Utils::ByteArray(64, 0xEE, 64)), Hex(held));  // the other holder's bytes stay
        }
    }
}

TEST(MsgPackTest, RoundTripsOfNestedObjectsAndVectors)
{
    MetaTest::Tree tree;
    tree.m_name = L"root \U0001F333";
    tree.m_branch.m_leaf.m_values = {1, -2, 300};
    tree.m_branch.m_leaf.m_tag = "inner";
    tree.m_branch.m_weight = -0.25;
    // The first branch stays as constructed, so the round trip also covers an element with nothing
    // filled in.
    tree.m_branches.resize(2);
    tree.m_branches[1].m_leaves.resize(3);
    tree.m_branches[1].m_leaves[2].m_values = {std::numeric_limits<int>::min()};
    // Longer than 65535, so the length needs the four-byte header even deep inside nested vectors.
    tree.m_branches[1].m_leaves[2].m_tag = std::string(70000, 't');

    // One value per supported type, many of them at the limit of the type or just past the range
    // of the next smaller wire form, such as 70000 for 16 bits.
    MetaTest::AllTypes all;
    all.m_bool = true;
    all.m_uchar = 255;
    all.m_short = std::numeric_limits<short>::min();
    all.m_int = std::numeric_limits<int>::max();
    all.m_longLong = std::numeric_limits<long long>::min();
    all.m_ushort = 40000;
    all.m_uint = 70000;
    all.m_ulongLong = 1ULL << 40;
    all.m_float = -std::numeric_limits<float>::infinity();
    all.m_double = std::numeric_limits<double>::denorm_min();
    // The explicit length is needed because the text starts with a null character, where a plain C
    // string would end. The 0xFF shows that strings need not be valid UTF-8.
    all.m_string = std::string("\0\xFF", 2);
    // The last character that fits in one 16-bit unit, followed by the highest code point, which
    // travels as a surrogate pair.
    all.m_wstring = L"\uFFFF\U0010FFFF";
    all.m_bytes = Utils::ByteArray(std::size_t(300), Platform::byte(0x5A), 0);
    all.m_enumValue = 123456;
    all.m_smartEnum = MetaTest::Sparse::Seven;

    MetaTest::AllVectors vectors;
    vectors.m_uchar = {0, 255};
    vectors.m_short = {-1, 1000};
    vectors.m_int = {-100000};
    vectors.m_longLong = {1LL << 50};
    vectors.m_ushort = {65535};
    vectors.m_uint = {0};
    vectors.m_ulongLong = {~0ULL};
    // Negative zero compares equal to zero, so its sign needs the separate signbit check at the
    // end.
    vectors.m_float = {1.5f, -0.0f};
    vectors.m_double = {3.25};
    vectors.m_string = {"", "s"};
    vectors.m_wstring = {L"w", L""};
    // The null array as a second element makes sure that a count of 0 in the middle of the data
    // does not upset what follows.
    vectors.m_bytes = {Bytes("01"), Utils::ByteArray()};
    vectors.m_enumValue = {BvMeta::EnumValue(-7)};

    // Both arguments must be of the same class, and the second newly made. Text form and encoding
    // are compared because ObjectBase offers no field access here.
    const auto roundTrip = [](const ObjectBase& original, ObjectBase& fresh) {
        Utils::ByteArray encoded;
        BvMetaMsgpackSerializer::Serialize(original, encoded);
        BvMetaMsgpackSerializer::DeserializeObject(fresh, encoded);
        EXPECT_EQ(original.ToString(), fresh.ToString());
        EXPECT_EQ(Encode(original), Encode(fresh));
    };
    MetaTest::Tree treeCopy;
    roundTrip(tree, treeCopy);
    // Some values are also compared directly, so the result does not rest on ToString and Encode
    // alone.
    EXPECT_EQ(tree.m_branches[1].m_leaves[2].m_tag, treeCopy.m_branches[1].m_leaves[2].m_tag);
    EXPECT_EQ(L"root \U0001F333", treeCopy.m_name);
    MetaTest::AllTypes allCopy;
    roundTrip(all, allCopy);
    EXPECT_EQ(all.m_wstring, allCopy.m_wstring);
    EXPECT_TRUE(std::isinf(allCopy.m_float));
    MetaTest::AllVectors vectorsCopy;
    roundTrip(vectors, vectorsCopy);
    EXPECT_TRUE(std::signbit(vectorsCopy.m_float[1]));
}

TEST(MsgPackTest, LargeVectorsEncodeToTheSameBytes)
{
    RuvirIzedizControl::ClientEvent event;
    // More than 65535 elements, so the count itself needs the four-byte form: CE 00 01 86 A0 is
    // 100000.
    event.m_data.assign(100000, "abc");
    Utils::ByteArray encoded;
    BvMetaMsgpackSerializer::Serialize(event, encoded);
    RuvirIzedizControl::ClientEvent decoded;
    BvMetaMsgpackSerializer::Deserialize(decoded, encoded);
    EXPECT_EQ(event.m_data, decoded.m_data);

    // The sender, the type, the vector's tag and count, then 100000 times 0A A3 'a' 'b' 'c'.
    ASSERT_EQ(2u + 2u + 6u + 100000u * 5u, encoded.Size());
    EXPECT_EQ("0A A0 0E 00 0F CE 00 01 86 A0", Hex(Utils::ByteArray(encoded.GetData(), 10)));
    // The literal is split because \xA3 followed by abc would be read as a single longer hex
    // escape. The length is passed along with it.
    const std::string element("\x0A\xA3" "abc", 5);
    // Mismatches are counted, not expected one by one, which keeps a faulty run from printing up
    // to 100000 failures. Element i starts at byte 10 + 5 * i; the size check above keeps these
    // raw reads within the array.
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < 100000; ++i)
        mismatches += element.compare(0, 5, reinterpret_cast<const char*>(encoded.GetData()) + 10 + 5 * i, 5) != 0;
    EXPECT_EQ(0u, mismatches);
}

namespace
{
    // Encodes and decodes from its destructor: made before the thread's first encoding, so it is
    // destroyed after the encoder's spare buffer and the decoder's spare parser of the thread.
    struct EncodesAtThreadExit
    {
        // Both targets belong to the test function, which joins the thread and so outlives this
        // object. They stay null until the thread sets them.
        std::string* m_hex = nullptr;
        int* m_decoded = nullptr;
        // Runs on the exiting thread. An exception leaving a destructor would end the whole
        // program, so a failure in here appears as a crash and not as a failed expectation.
        ~EncodesAtThreadExit()
        {
            Utils::ByteArray out;
            BvMetaMsgpackSerializer::Serialize(One<int>(7), out);
            One<int> decoded;
            BvMetaMsgpackSerializer::Deserialize(decoded, out);
            if (m_hex != nullptr)
                *m_hex = Hex(out);
            if (m_decoded != nullptr)
                *m_decoded = decoded.m_value;
        }
    };
}

TEST(MsgPackTest, CodingDuringThreadExitAfterTheSpareBufferAndParserAreGone)
{
    std::string early;
    std::string late;
    int lateDecoded = 0;
    std::thread([&] {
        thread_local EncodesAtThreadExit t_late;
        t_late.m_hex = &late;
        t_late.m_decoded = &lateDecoded;
        // This ordinary use comes after t_late is constructed, and thread-local objects are
        // destroyed in reverse order of construction. Moved above t_late, it would let the spares
        // outlive it, and the late case would no longer be tested.
        Utils::ByteArray out;
        BvMetaMsgpackSerializer::Serialize(One<int>(7), out);
        One<int> decoded;
        BvMetaMsgpackSerializer::Deserialize(decoded, out);
        early = Hex(out);
    }).join();
    // Without this check, two strings that both stayed empty would pass as equal. Reading them
    // here needs no lock, since join has returned and the thread's destructors have already run.
    EXPECT_FALSE(early.empty());
    EXPECT_EQ(early, late);
    EXPECT_EQ(7, lateDecoded);
}
