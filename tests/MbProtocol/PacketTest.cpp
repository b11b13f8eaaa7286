// Command lists and received packets: ids, the refusals in the order they are checked, the text
// form, typed access, the log record of a packet, and the contracts that are fatal.

#include <gtest/gtest.h>

#include "BvLogV2/LogLevels.h"
#include "MbProtocol/Packet.h"
#include "MbTestHelpers.h"
#include "TestSupport/CaptureLog.h"
#include "TestCommandLists.h"

using namespace MbProtocol;
using MbTest::Header;

namespace
{
    // Shared by the tests below. The same type can have different ids in the two lists: Number is
    // 1 as a request and 0 as a response.
    MbTest::TestRequests g_requests;
    MbTest::TestResponses g_responses;

    // The text of the refusal of the packet, "<built>" when it was built.
    std::string Refusal(const PackHeader& header, const std::string& payloadHex, const CommandList& list)
    {
        // The packet is a temporary: its constructor does all the checking, so a refusal is an
        // exception from the constructor and no half-built packet is left.
        return MbTest::RaisedText<BadIncomingPacket>(
            [&]() { Packet(1, header, MbTest::Bytes(payloadHex), list); });
    }

    // The expected text of a refusal when both contexts are 0. The kind, id and optional type name
    // go before the contexts; the version, the dump and the reason go after them.
    std::string Packet0(const std::string& kindAndCmd, const std::string& rest)
    {
        return "Bad incoming packet PACKET " + kindAndCmd + " contextToDispatch = 0 contextToReply = 0 " + rest;
    }
}

TEST(CommandListTest, PositionsAreCommandIds)
{
    EXPECT_TRUE(g_requests.IsRequestList());
    EXPECT_FALSE(g_responses.IsRequestList());
    ASSERT_EQ(4u, g_requests.Count());
    EXPECT_EQ(MbTest::c_text, g_requests.TypeToCommand(typeid(MbTest::Text).name()).Value());
    // Id 0 is a valid result, so a type that is not in the list has to be told by IsBad() and not
    // by a zero value.
    EXPECT_EQ(0, g_responses.TypeToCommand(typeid(MbTest::Number).name()).Value());
    EXPECT_TRUE(g_responses.TypeToCommand(typeid(MbTest::Empty).name()).IsBad());
    EXPECT_TRUE(g_requests.TypeToCommand("Number").IsBad());  // raw names only, matched exactly
    // The flag comes from the TraitNonTraceable base of the message class; Add() is given nothing
    // but the type.
    EXPECT_TRUE(g_requests.At(MbTest::c_quiet).m_nonTraceable);
    EXPECT_FALSE(g_requests.At(MbTest::c_number).m_nonTraceable);

    // The payload is the tag 03 and the msgpack value 2A, which is 42.
    const MetaObjectPtr made = g_requests.Create(MbTest::c_number, MbTest::Bytes("03 2A"));
    ASSERT_TRUE(made);
    EXPECT_EQ(42, dynamic_cast<MbTest::Number&>(*made).m_value);
}

TEST(CommandListDeathTest, BrokenContractsAreFatal)
{
    // A type may stand in a list only once, since its name has to lead back to a single id. The
    // second Add() finds the name already known and the assertion ends the process.
    class Twice : public CommandList
    {
    public:
        Twice() : CommandList(true)
        {
            Add<MbTest::Number>();
            Add<MbTest::Number>();
        }
    };
    EXPECT_DEATH(Twice(), "TypeToCommand\\(name\\).IsBad\\(\\)");
    // An entry without a function to create its message is refused as soon as it is built, not at
    // its first use.
    EXPECT_DEATH(CommandList::Info("x", CommandList::Info::CreateFn(), false), "m_createFn");
    // Four commands make 0 to 3 the valid ids. Create() treats others as a broken contract of its
    // caller, while a Packet with the same bad ids raises an exception, as the next test shows.
    EXPECT_DEATH(g_requests.Create(4, Utils::ByteArray()), "Utils::ValidateIndex\\(m_types, i\\)");
    EXPECT_DEATH(g_requests.Create(-1, Utils::ByteArray()), "Utils::ValidateIndex\\(m_types, i\\)");
}

TEST(PacketTest, RefusalsInTheOrderTheyAreChecked)
{
    const std::string leftover = "After deserialization 1 bytes left unused. Possibly wrong input data.";
    // The list is held by reference, so a case works on the shared list itself and the same table
    // can mix requests and responses.
    struct Case
    {
        const char* label;
        PackHeader header;
        std::string payload;
        const CommandList& list;
        std::string expected;
    };
    // The first case breaks two rules at once, kind and version, and must report the kind. Next
    // come the version and the command id, and the payload is read last. The type name in brackets
    // appears only once the id has been found in the list. For the wrong tag, Text expects 10 (0A)
    // and gets 3. C1 is a byte that msgpack never uses, so it cannot start a value.
    const Case cases[] = {
        {"a response at the requests, before the version", Header(false, 1, 2), "03 05", g_requests,
         Packet0("resp cmd = 1", "ver = 2 data[2] {03 05}; Bad req/resp in packet")},
        {"a request at the responses", Header(true, 0), "03 05", g_responses,
         Packet0("req cmd = 0", "ver = 1 data[2] {03 05}; Bad req/resp in packet")},
        {"any non-zero first byte is a request", [] { PackHeader h = Header(true, 0); h.isRequest = -3; return h; }(),
         "03 05", g_responses, Packet0("req cmd = 0", "ver = 1 data[2] {03 05}; Bad req/resp in packet")},
        {"version 2", Header(true, 1, 2), "03 05", g_requests,
         Packet0("req cmd = 1", "ver = 2 data[2] {03 05}; Bad version 2")},
        {"a command one past the list", Header(true, 4), "", g_requests,
         Packet0("req cmd = 4", "ver = 1 data[0] {}; bad command")},
        {"a negative command", Header(true, -1), "", g_requests,
         Packet0("req cmd = -1", "ver = 1 data[0] {}; bad command")},
        {"bytes after the message", Header(true, 1), "03 05 00", g_requests,
         Packet0("req cmd = 1 [Number]", "ver = 1 data[3] {03 05 00}; " + leftover)},
        {"a wrong tag", Header(false, 1), "03 05", g_responses,
         Packet0("resp cmd = 1 [Text]", "ver = 1 data[2] {03 05}; Another type expected: expected: 10, actual: 3")},
        {"an empty payload", Header(true, 1), "", g_requests,
         Packet0("req cmd = 1 [Number]", "ver = 1 data[0] {}; Not enough byte to deserialize i")},
        {"a malformed msgpack value", Header(true, 1), "C1", g_requests,
         Packet0("req cmd = 1 [Number]", "ver = 1 data[1] {c1}; parse error")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Refusal(c.header, c.payload, c.list)) << c.label;
}

TEST(PacketTest, ABuiltPacketAndItsMessage)
{
    // 0A is the tag of the field, A2 announces a string of two bytes, and 68 69 is "hi". The 5 and
    // 6 are the two contexts of the header.
    const Packet p(1, Header(true, MbTest::c_text, 1, 5, 6), MbTest::Bytes("0A A2 68 69"), g_requests);
    EXPECT_EQ(typeid(MbTest::Text).name(), p.CommandType());
    EXPECT_FALSE(p.NonTraceable());
    ASSERT_TRUE(p.As<MbTest::Text>());
    EXPECT_EQ("hi", p.As<MbTest::Text>()->m_text);
    EXPECT_FALSE(p.As<MbTest::Number>());  // another class: null, no assertion
    // As() gives the packet's own message object, not a copy.
    EXPECT_EQ(p.Data(), p.As<MbTest::Text>());

    const Packet quiet(1, Header(true, MbTest::c_quiet), MbTest::Bytes("03 01"), g_requests);
    EXPECT_TRUE(quiet.NonTraceable());
}

TEST(PacketTest, TextForm)
{
    const PackHeader h = Header(true, 3, 1, -7, 8);
    // An empty type name leaves out the brackets. The fourth argument asks for the dump, whose
    // braces stay even when it is empty; the next call passes false and loses them.
    EXPECT_EQ("PACKET req cmd = 3 contextToDispatch = -7 contextToReply = 8 ver = 1 data[0] {}",
              Packet::ToString(h, Utils::ByteArray(), "", true, false));
    EXPECT_EQ("PACKET resp cmd = 3 [Number] contextToDispatch = -7 contextToReply = 8 ver = 1 data[0]",
              Packet::ToString(Header(false, 3, 1, -7, 8), Utils::ByteArray(), typeid(MbTest::Number).name(), false,
                               false));

    // At most 16 bytes of the dump; with a header in front the payload starts after it.
    Utils::ByteArray data(std::size_t(0));
    // 20 bytes are four more than the dump shows: it ends at 0f with a mark, while data[20] still
    // gives the full size.
    for (int i = 0; i < 20; ++i)
    {
        const auto b = static_cast<Platform::byte>(i);
        data.Append(&b, 1, true);
    }
    EXPECT_EQ("PACKET req cmd = 3 contextToDispatch = -7 contextToReply = 8 ver = 1 data[20] "
              "{00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f (...)}",
              Packet::ToString(h, data, "", true, false));
    // The last argument says that the array starts with a header. Both the size and the dump must
    // then count from the payload, so the two texts are equal.
    const Utils::ByteArray packet = MbTest::Frame(h, data);
    EXPECT_EQ(Packet::ToString(h, data, "", true, false), Packet::ToString(h, packet, "", true, true));

    // Of a nested mangled name only the last part is kept, here the 8 characters after the inner
    // length.
    EXPECT_EQ("DtmfData", FormatTypeid("N18RuvirIzedizControl8DtmfDataE"));
    EXPECT_EQ("Number", FormatTypeid(typeid(MbTest::Number).name()));
    EXPECT_EQ("int", FormatTypeid(typeid(int).name()));
}

TEST(PacketDeathTest, AHeaderLongerThanTheDataIsFatal)
{
    // A header without payload takes 25 bytes, so with 24 the payload would start one byte past
    // the end.
    const Utils::ByteArray shorter = MbTest::Slice(MbTest::Frame(Header(true, 3), ""), 0, 24);
    EXPECT_DEATH(Packet::ToString(Header(true, 3), shorter, "", false, true), "payloadOffset <= payload.Size\\(\\)");
}

TEST(PacketTest, OneLogRecordAtMost)
{
    TestSupport::CaptureLog log;
    // The same packet is logged five times at falling levels, and three records are expected.
    const Packet p(1, Header(true, MbTest::c_number), MbTest::Bytes("03 05"), g_requests);
    const std::string text = "PACKET req cmd = 1 [Number] contextToDispatch = 0 contextToReply = 0 ver = 1 data[2]";

    // At level 16 a good packet gives a single Packet record with its dump and no Info record
    // besides it. A bad one gives an Error record, also with the dump.
    log.Node().SetLevel(BvLogV2::LevelToMask(16), false);
    p.ToLog("In", log.Node(), false);
    p.ToLog("Bad: ", log.Node(), true);
    // At level 7 the good packet falls back to an Info record without the dump. "In " and "In"
    // lead to the same text: a space is added only when the prefix does not end with one.
    log.Node().SetLevel(BvLogV2::LevelToMask(7), false);
    p.ToLog("In ", log.Node(), false);
    // One level lower there is no record of a good packet, and at level 1 not even one of a bad
    // packet.
    log.Node().SetLevel(BvLogV2::LevelToMask(6), false);
    p.ToLog("In", log.Node(), false);
    log.Node().SetLevel(BvLogV2::LevelToMask(1), false);
    p.ToLog("Bad", log.Node(), true);

    std::vector<std::string> records;
    // Other lines may have been captured too; only those about the packet are compared.
    for (const std::string& line : log.Lines())
        if (line.find("PACKET") != std::string::npos)
            records.push_back(line);
    EXPECT_EQ((std::vector<std::string>{"Packet|In " + text + " {03 05}", "Error|Bad: " + text + " {03 05}",
                                        "Info|In " + text}),
              records);
}
