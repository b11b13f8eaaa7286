// The message catalogue: command ids of both lists, the field tags of every class, the pinned
// payloads both ways, the decoding refusals, and a catalogue packet's header, text and traces.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "BvMeta/MetaInfo.h"
#include "BvMeta/MetaTestHelpers.h"
#include "MbProtocol/MbProto.h"
#include "MbProtocol/Packet.h"
#include "MbProtocol/MbTestHelpers.h"
#include "RuvirIzedizControl/DataTypes/CommandLists.h"
#include "RuvirIzedizControl/DataTypes/RequestMessages.h"
#include "RuvirIzedizControl/DataTypes/ResponseMessages.h"
#include "TestSupport/CaptureLog.h"

using namespace RuvirIzedizControl;
using MbProtocol::CommandList;
using MetaTest::Encode;

namespace
{
    // The tags of a class's fields in wire order: a nested object as "16 [...]", a vector as
    // "15 (items ...)".
    std::string Tags(const BvMeta::Info& info);

    // Works with the overload for a whole class, which is declared above because the two call each
    // other. A vector of devices gives "15 (items 16 [11 11])": the vector's own tag, then its
    // element type, then the fields of the device class.
    std::string Tags(const BvMeta::FieldType& type)
    {
        // The tag is written in decimal here, while the payloads below show it in hex: 10 for a
        // string field is the byte 0A there.
        std::string res = std::to_string(type.m_type);
        if (type.m_type == BvMeta::FieldType::tComplexType)
            res += " [" + Tags(*type.m_complexType) + "]";
        if (type.m_type == BvMeta::FieldType::tVector)
            res += " (items " + Tags(*type.m_elementType) + ")";
        return res;
    }

    // Fields are joined by one space with none in front, so the result can be compared as a whole;
    // a class without fields gives "".
    std::string Tags(const BvMeta::Info& info)
    {
        std::string res;
        for (const BvMeta::Field& f : info.Fields())
            res += (res.empty() ? "" : " ") + Tags(f.m_type);
        return res;
    }

    // The table is reached through an instance, so T needs a default constructor; the field values
    // play no part in the result.
    template<class T>
    std::string TagsOf()
    {
        T prototype;
        return Tags(*prototype.MetaInfo());
    }

    // What is expected at one command id. The id itself is not stored: it is the entry's position
    // in the vector given to ExpectList.
    struct Entry
    {
        std::string name;
        // The typeid name, which is what the list stores and what TypeToCommand looks up.
        std::string rawName;
        bool nonTraceable;
        std::string tags;
    };

    // The raw name comes from T, so the text in 'name' serves just to label a failure and is not
    // compared with the list.
    template<class T>
    Entry E(const std::string& name, bool nonTraceable, const std::string& tags)
    {
        return {name, typeid(T).name(), nonTraceable, tags};
    }

    // Position is the command id in both vectors, so moving an entry means a changed wire id.
    // 'tags' must hold as many entries as 'expected', since both are read with the same index.
    void ExpectList(const CommandList& list, const std::vector<Entry>& expected, const std::vector<std::string>& tags)
    {
        // A wrong count ends this function before At is asked for an id the list may not have. The
        // calling test goes on, so the other list is still checked.
        ASSERT_EQ(expected.size(), list.Count());
        for (std::size_t id = 0; id < expected.size(); ++id)
        {
            SCOPED_TRACE(expected[id].name);
            const CommandList::Info& info = list.At(static_cast<std::int32_t>(id));
            EXPECT_EQ(expected[id].rawName, info.m_typeName);
            EXPECT_EQ(expected[id].nonTraceable, info.m_nonTraceable);
            EXPECT_EQ(expected[id].tags, tags[id]);
            // The way back from type to id must agree with the position. A class entered twice in
            // one list would fail here, as its name can give just one id.
            EXPECT_EQ(static_cast<std::int32_t>(id), list.TypeToCommand(info.m_typeName).Value());
        }
    }

    using MakeFn = std::function<std::unique_ptr<BvMeta::ObjectBase> ()>;

    // A new T with some fields set.
    template<class T>
    MakeFn Msg(const std::function<void (T&)>& fill = {})
    {
        // The lambda keeps its own copy of 'fill', because the argument may be a temporary that is
        // gone when the table of cases calls the maker.
        return [fill]() -> std::unique_ptr<BvMeta::ObjectBase> {
            auto obj = std::make_unique<T>();
            // Msg<T>() leaves 'fill' empty, and calling an empty std::function throws; such a case
            // encodes the object as its constructor left it.
            if (fill)
                fill(*obj);
            return obj;
        };
    }

    // Decodes the payload as the class at 'id' of 'list' and encodes the result again.
    std::string RoundTrip(const CommandList& list, int id, const std::string& hex)
    {
        // A payload that is refused throws out of here and fails the test. Equal bytes at the end
        // show that no encoded value was lost or changed while decoding.
        return Encode(*list.Create(id, MetaTest::Bytes(hex)));
    }

    // What decoding the payload as the class at 'id' raised.
    std::string Refusal(const CommandList& list, int id, const std::string& hex)
    {
        // The text is returned instead of the exception so that the cases can compare the exact
        // message, which tells a refusal for the right reason from one for another.
        try
        {
            list.Create(id, MetaTest::Bytes(hex));
        }
        catch (const ESS::BaseException& e)
        {
            // This exception carries wide text, which is turned into UTF-8 to compare with the
            // narrow strings of the cases.
            return Utils::WstringToUtf8(e.getTextMessage());
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        // Equal to none of the expected messages, so a payload that decodes against expectation
        // fails the comparison.
        return "<decoded>";
    }
}

TEST(CatalogueTest, CommandIdsAndFieldTags)
{
    RequestList requests;
    RespList responses;
    EXPECT_TRUE(requests.IsRequestList());
    EXPECT_FALSE(responses.IsRequestList());
    // The order of the entries is the protocol: StreamStartData is command 0 and SpkMp3Binary
    // command 13. Both braces must list the classes in the same order.
    ExpectList(requests,
               {E<StreamStartData>("StreamStartData", false, "10 10 10"), E<StreamStopData>("StreamStopData", false, "10"),
                E<GlobalState>("GlobalState", false, "0 0"), E<DtmfData>("DtmfData", false, "10 10"),
                E<DtmfPlayer>("DtmfPlayer", false, "10 10 0"), E<DtmfDetector>("DtmfDetector", false, "10 0"),
                E<SetAudioDeviceRequest>("SetAudioDeviceRequest", false, "16 [11 11] 16 [11 11]"),
                E<SetSpkDigitalLevel>("SetSpkDigitalLevel", false, "3"),
                E<SetMicDigitalLevel>("SetMicDigitalLevel", false, "3"), E<DevVolume>("DevVolume", false, "3 11 8"),
                E<MicLevelTrackingEnable>("MicLevelTrackingEnable", false, "0"), E<AgcCtrl>("AgcCtrl", false, "0"),
                E<TestAudioDev>("TestAudioDev", false, "0"), E<SpkMp3Binary>("SpkMp3Binary", false, "12")},
               {TagsOf<StreamStartData>(), TagsOf<StreamStopData>(), TagsOf<GlobalState>(), TagsOf<DtmfData>(),
                TagsOf<DtmfPlayer>(), TagsOf<DtmfDetector>(), TagsOf<SetAudioDeviceRequest>(),
                TagsOf<SetSpkDigitalLevel>(), TagsOf<SetMicDigitalLevel>(), TagsOf<DevVolume>(),
                TagsOf<MicLevelTrackingEnable>(), TagsOf<AgcCtrl>(), TagsOf<TestAudioDev>(), TagsOf<SpkMp3Binary>()});
    // One device list as a nested object: a vector of devices with two wide strings each, then a
    // bool and an integer. AudioDeviceListUpdate holds two of them.
    const std::string list = "16 [15 (items 16 [11 11]) 0 3]";
    // DevVolume is in both lists under different ids, 9 as a request and 4 as a response.
    // MicLevelTracking is the one entry marked as not traceable.
    ExpectList(responses,
               {E<Error>("Error", false, "11"), E<ClientInfo>("ClientInfo", false, "11 0"),
                E<ClientEvent>("ClientEvent", false, "10 14 15 (items 10)"),
                E<AudioDeviceListUpdate>("AudioDeviceListUpdate", false, list + " " + list),
                E<DevVolume>("DevVolume", false, "3 11 8"), E<MicLevelTracking>("MicLevelTracking", true, "3")},
               {TagsOf<Error>(), TagsOf<ClientInfo>(), TagsOf<ClientEvent>(), TagsOf<AudioDeviceListUpdate>(),
                TagsOf<DevVolume>(), TagsOf<MicLevelTracking>()});
    // Asked for directly, a class shows its bare fields; the "16 [...]" around them appears when
    // it is a field of another class.
    EXPECT_EQ("11 11", TagsOf<AudioDevice>());
    EXPECT_EQ("15 (items 16 [11 11]) 0 3", TagsOf<AudioDeviceList>());
    // A device travels inside other messages and has no command of its own, so the lookup gives a
    // bad value.
    EXPECT_TRUE(requests.TypeToCommand(typeid(AudioDevice).name()).IsBad());

    // The nested tables are AudioDevice's own, one device apart.
    SetAudioDeviceRequest request;
    const auto& fields = request.MetaInfo()->Fields();
    AudioDevice device;
    EXPECT_EQ(device.MetaInfo(), fields[0].m_type.m_complexType);
    EXPECT_EQ(device.MetaInfo(), fields[1].m_type.m_complexType);
    // Offsets count from the start of the request, so the second device must lie one whole
    // AudioDevice further; equal offsets would make both fields read and write the same device.
    EXPECT_EQ(sizeof(AudioDevice), fields[1].m_offset - fields[0].m_offset);
    EXPECT_EQ("RuvirIzedizControl::StreamStartData", StreamStartData().MetaInfo()->TypeName());
}

TEST(CatalogueTest, PayloadsBothWays)
{
    RequestList requests;
    RespList responses;
    struct Case
    {
        const char* label;
        // A reference, so the lists declared above must outlive the cases.
        const CommandList& list;
        int id;
        MakeFn make;
        std::string hex;
    };
    // Each value follows its field's tag and takes the shortest form, as in MessagePack: 5 is 05
    // and -1 is FF, but -33 needs D0 DF and 300 needs CD 01 2C (1 * 256 + 44). A string has its
    // length in the first byte, "ab" being A2 61 62, while a wide string is a count and then one
    // number per character. A nested object writes no tag of its own, just its fields.
    const Case cases[] = {
        {"SetSpkDigitalLevel 5", requests, 7, Msg<SetSpkDigitalLevel>([](auto& o) { o.m_level = 5; }), "03 05"},
        {"SetSpkDigitalLevel -1", requests, 7, Msg<SetSpkDigitalLevel>([](auto& o) { o.m_level = -1; }), "03 FF"},
        {"SetSpkDigitalLevel 300", requests, 7, Msg<SetSpkDigitalLevel>([](auto& o) { o.m_level = 300; }),
         "03 CD 01 2C"},
        {"SetMicDigitalLevel -33", requests, 8, Msg<SetMicDigitalLevel>([](auto& o) { o.m_level = -33; }), "03 D0 DF"},
        {"GlobalState", requests, 2, Msg<GlobalState>([](auto& o) { o.m_muted = true; }), "00 01 00 00"},
        {"StreamStopData", requests, 1, Msg<StreamStopData>([](auto& o) { o.m_name = "ab"; }), "0A A2 61 62"},
        {"StreamStartData empty", requests, 0, Msg<StreamStartData>(), "0A A0 0A A0 0A A0"},
        {"DtmfData", requests, 3, Msg<DtmfData>([](auto& o) { o.m_streamName = "s"; o.m_digits = "12#"; }),
         "0A A1 73 0A A3 31 32 23"},
        {"DtmfPlayer", requests, 4, Msg<DtmfPlayer>([](auto& o) { o.m_dtmf = "9"; o.m_withOffset = true; }),
         "0A A0 0A A1 39 00 01"},
        {"DtmfDetector", requests, 5, Msg<DtmfDetector>([](auto& o) { o.m_start = true; }), "0A A0 00 01"},
        {"SetAudioDeviceRequest empty", requests, 6, Msg<SetAudioDeviceRequest>(), "0B 00 0B 00 0B 00 0B 00"},
        {"SetAudioDeviceRequest", requests, 6,
         Msg<SetAudioDeviceRequest>([](auto& o) { o.m_microphone.m_uiName = L"m"; o.m_speaker.m_pjName = L"s"; }),
         "0B 00 0B 01 6D 0B 01 73 0B 00"},
        {"DevVolume request", requests, 9, Msg<DevVolume>([](auto& o) { o.m_deviceType = 1; o.m_deviceVolume = 0.5f; }),
         "03 01 0B 00 08 CA 3F 00 00 00"},
        {"MicLevelTrackingEnable", requests, 10, Msg<MicLevelTrackingEnable>([](auto& o) { o.m_enable = true; }),
         "00 01"},
        {"AgcCtrl", requests, 11, Msg<AgcCtrl>([](auto& o) { o.m_enable = true; }), "00 01"},
        {"TestAudioDev", requests, 12, Msg<TestAudioDev>(), "00 00"},
        {"SpkMp3Binary", requests, 13, Msg<SpkMp3Binary>([](auto& o) { o.m_data = MetaTest::Bytes("01 02 03"); }),
         "0C 03 A3 01 02 03"},
        {"SpkMp3Binary empty", requests, 13, Msg<SpkMp3Binary>(), "0C 00"},
        {"Error empty", responses, 0, Msg<Error>(), "0B 00"},
        {"ClientInfo", responses, 1, Msg<ClientInfo>([](auto& o) { o.m_jsonInfo = L"{}"; o.m_ringtonExists = true; }),
         "0B 02 7B 7D 00 01"},
        {"ClientEvent", responses, 2,
         Msg<ClientEvent>([](auto& o) { o.m_type = ClientEventType::DtmfDetected; o.m_data = {"1"}; }),
         "0A A0 0E 02 0F 01 0A A1 31"},
        {"ClientEvent with empty data", responses, 2,
         Msg<ClientEvent>([](auto& o) { o.m_type = ClientEventType::DtmfOffsPlayCompleted; }), "0A A0 0E 01 0F 00"},
        {"AudioDeviceListUpdate empty", responses, 3, Msg<AudioDeviceListUpdate>(),
         "0F 00 00 00 03 00 0F 00 00 00 03 00"},
        {"AudioDeviceListUpdate with three devices", responses, 3,
         Msg<AudioDeviceListUpdate>([](auto& o) {
             // The count 03 is followed by three devices of two wide strings each: 0B 01 61 0B 00
             // for the first, 0B 00 0B 00 for the two left empty.
             o.m_speakers.m_devices.resize(3);
             o.m_speakers.m_devices[0].m_pjName = L"a";
             // The speakers are written first, so these two values end the payload, as 00 01 and
             // 03 02 after the empty vector 0F 00.
             o.m_microphones.m_input = true;
             o.m_microphones.m_default = 2;
         }),
         "0F 03 0B 01 61 0B 00 0B 00 0B 00 0B 00 0B 00 00 00 03 00 0F 00 00 01 03 02"},
        {"DevVolume response", responses, 4, Msg<DevVolume>([](auto& o) { o.m_deviceName = L"d"; }),
         "03 00 0B 01 64 08 CA 00 00 00 00"},
        {"MicLevelTracking", responses, 5, Msg<MicLevelTracking>([](auto& o) { o.m_level = 42; }), "03 2A"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.hex, Encode(*c.make()));
        // Encoding alone would not show a decoder that drops or swaps fields, so the same bytes
        // also go through the list's Create.
        EXPECT_EQ(c.hex, RoundTrip(c.list, c.id, c.hex));
    }
}

TEST(CatalogueTest, PayloadsThatDoNotDecode)
{
    RequestList requests;
    RespList responses;
    const std::string leftover = " bytes left unused. Possibly wrong input data.";
    // 0x2328 is 9000 and stands twice: as the element count, and as the length in front of the raw
    // bytes.
    std::string big = "0C CD 23 28 DA 23 28";  // 9000 bytes
    for (int i = 0; i < 9000; ++i)
        big += " 5A";
    struct Case
    {
        const char* label;
        const CommandList& list;
        int id;
        std::string hex;
        std::string expected;
    };
    // The type names in the messages are typeid names as the Itanium C++ ABI mangles them (h is
    // unsigned char, i int, t unsigned short), so they hold for compilers that use it. The hostile
    // counts claim far more elements than there are bytes, such as CE 7F FF FF FF for 2147483647
    // devices, and must end in a refusal at the missing data.
    const Case cases[] = {
        {"one byte left", requests, 7, "03 05 00", "After deserialization 1" + leftover},
        {"all bytes left after a value above 8192 bytes", requests, 13, big + " 01 02 03 04 05 06 07",
         "After deserialization 7" + leftover},
        {"a wrong tag", requests, 2, "00 01 03 00", "Another type expected: expected: 0, actual: 3"},
        {"stops after the first field", requests, 2, "00 01", "Not enough byte to deserialize h"},
        {"empty, a string first", requests, 0, "", "Not enough byte to deserialize i"},
        {"empty, a bool first", requests, 2, "", "Not enough byte to deserialize h"},
        {"empty, a nested device first", requests, 6, "", "Not enough byte to deserialize h"},
        {"empty response", responses, 0, "", "Not enough byte to deserialize h"},
        {"an event type outside the enum", responses, 2, "0A A0 0E 03 0F 00",
         "Enum (N18RuvirIzedizControl15ClientEventTypeE) value 3 is not valid."},
        {"a hostile string count", responses, 2, "0A A0 0E 00 0F CE FF FF FF FF",
         "Not enough byte to deserialize " + std::string(typeid(std::string).name())},
        {"a hostile device count", responses, 3, "0F CE 7F FF FF FF 00 00 03 00",
         "Not enough byte to deserialize N18RuvirIzedizControl11AudioDeviceE"},
        {"a hostile wide-string count", responses, 0, "0B CE FF FF FF FF 41", "Not enough byte to deserialize t"},
        {"a hostile byte count", requests, 13, "0C CE FF FF FF FF", "Not enough byte to deserialize raw bytes array"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Refusal(c.list, c.id, c.hex)) << c.label;
}

TEST(CatalogueTest, DecodingTwiceGivesTwoObjectsFromOneTable)
{
    RequestList requests;
    const MbProtocol::MetaObjectPtr a = requests.Create(3, MetaTest::Bytes("0A A1 61 0A A1 31"));
    const MbProtocol::MetaObjectPtr b = requests.Create(3, MetaTest::Bytes("0A A1 61 0A A1 31"));
    ASSERT_NE(a, b);
    // A change to one object must not show in the other, which would mean that decoding handed out
    // shared state.
    dynamic_cast<DtmfData&>(*a).m_digits = "changed";
    EXPECT_EQ("1", dynamic_cast<DtmfData&>(*b).m_digits);
    // The field table belongs to the class, so both objects point at the same one.
    EXPECT_EQ(a->MetaInfo(), b->MetaInfo());
    EXPECT_EQ(L"type = RuvirIzedizControl::TestAudioDev: {\n   _: false\n}\n", TestAudioDev().ToString());
}

TEST(CatalogueTest, APacketOfTheCatalogue)
{
    // A DtmfData request with 12 payload bytes: the pinned header, then its text.
    DtmfData dtmf;
    dtmf.m_streamName = "abc";
    dtmf.m_digits = "12345";
    // The payload is 5 bytes for "abc" (tag, length, 3 characters) and 7 for "12345", 12 in all.
    const Utils::ByteArray packet = MbProtocol::MakePacket(MbTest::Header(true, 3), dtmf);
    EXPECT_EQ("01 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 0C 84 84 66 A6 "
              "0A A3 61 62 63 0A A5 31 32 33 34 35",
              MetaTest::Hex(packet));

    RequestList requests;
    // The header takes the first 25 bytes, so the slice from 25 to the end is the payload alone.
    const MbProtocol::Packet received(1, MbTest::Header(true, 3), MbTest::Slice(packet, 25, packet.Size()), requests);
    EXPECT_EQ("PACKET req cmd = 3 [DtmfData] contextToDispatch = 0 contextToReply = 0 ver = 1 data[12] "
              "{0a a3 61 62 63 0a a5 31 32 33 34 35}",
              MbProtocol::Packet::ToString(received.Header(), received.Payload(), received.CommandType(), true, false));
    EXPECT_EQ("12345", received.As<DtmfData>()->m_digits);
}

TEST(CatalogueTest, DevVolumeTravelsBothWaysAndMicLevelTrackingIsNeverTraced)
{
    using Proto = MbProtocol::MbProto<1, RequestList, RespList>;
    // The log and 'sent' are declared before the two ends that use them, so they are destroyed
    // after them; 'keep' holds 'sent' by reference.
    TestSupport::CaptureLog log;
    std::vector<Utils::ByteArray> sent;
    const auto keep = [&sent](const Utils::ByteArray& b) { sent.push_back(b); };
    const auto accept = [](const MbProtocol::Packet&) { return true; };
    // With false this end sends requests and receives responses; with true the other end does the
    // reverse.
    Proto requester(false, log.Node(), keep, accept);
    Proto answerer(true, log.Node(), keep, accept);

    requester.Send(0, 0, DevVolume());
    answerer.Send(0, 0, DevVolume());
    ASSERT_EQ(2u, sent.size());
    // The packet starts with 1 for a request or 0 for a response in four bytes, then the command
    // id: the same class goes out as 9 one way and as 4 the other.
    EXPECT_EQ("01 00 00 00 09", MetaTest::Hex(MbTest::Slice(sent[0], 0, 5)));
    EXPECT_EQ("00 00 00 00 04", MetaTest::Hex(MbTest::Slice(sent[1], 0, 5)));
    requester.PutData(sent[1]);
    EXPECT_EQ(2u, log.CountContaining("|Sending PACKET"));
    EXPECT_EQ(1u, log.CountContaining("|Dispatch to 'default'[0]; PACKET resp cmd = 4 [DevVolume]"));

    // Drops the DevVolume traces, so that the zero counts below speak of MicLevelTracking alone.
    log.Clear();
    MicLevelTracking level;
    level.m_level = 3;
    answerer.Send(0, 0, level);
    // The Ok matters for the counts below: the packet was taken, so a missing dispatch trace means
    // it was kept out of the log and not that the packet was lost.
    EXPECT_EQ(Proto::PutResult::Ok, requester.PutData(sent.back()));
    // Two DevVolume packets and this one: the level was really sent, and receiving it sent nothing
    // back.
    EXPECT_EQ(3u, sent.size());
    EXPECT_EQ(0u, log.CountContaining("Sending"));
    EXPECT_EQ(0u, log.CountContaining("Dispatch to"));
}
