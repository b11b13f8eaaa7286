// The protocol endpoint and its contexts: framing of sent messages, dispatch of received ones,
// traces, refused packets and a broken stream, endpoints destroyed by their own handlers.

#include <memory>

#include <gtest/gtest.h>

#include "BvLogV2/LogLevels.h"
#include "MbProtocol/MbProto.h"
#include "MbProtocol/PackReceiver.h"
#include "MbProtocol/Packet.h"
#include "MbTestHelpers.h"
#include "TestSupport/CaptureLog.h"
#include "TestCommandLists.h"

using namespace MbProtocol;
using MbTest::Frame;
using MbTest::Header;

namespace
{
    using TestProto = MbProto<1, MbTest::TestRequests, MbTest::TestResponses>;
    using Strings = std::vector<std::string>;

    // "<class> <value>" of a received Number or Text.
    std::string Describe(const Packet& p)
    {
        // As is tried for one class after another, and the first that matches gives the text.
        // "Empty" is what is left, so a message of a class not tried here is described as "Empty"
        // too.
        if (const auto n = p.As<MbTest::Number>())
            return "Number " + std::to_string(n->m_value);
        if (const auto t = p.As<MbTest::Text>())
            return "Text " + t->m_text;
        if (const auto q = p.As<MbTest::Quiet>())
            return "Quiet " + std::to_string(q->m_value);
        return "Empty";
    }

    // A requesting and an answering endpoint; what each sends is kept, what the answering one
    // receives is recorded by its handlers as "<context>:<class> <value>".
    class MbProtoTest : public ::testing::Test
    {
    protected:
        // The send functions only store the packets, so nothing passes between the two endpoints
        // until a test calls Deliver. The requester's handler accepts whatever comes and records
        // nothing.
        MbProtoTest()
        {
            m_requester = std::make_unique<TestProto>(
                false, m_log.Node(), [this](const Utils::ByteArray& b) { m_fromRequester.push_back(b); },
                [](const Packet&) { return true; });
            // true makes this the end that takes requests: a packet marked as a response is
            // refused here.
            m_answerer = std::make_unique<TestProto>(
                true, m_log.Node(), [this](const Utils::ByteArray& b) { m_fromAnswerer.push_back(b); },
                [this](const Packet& p) { return Handle("default", p, true); });
        }

        // The entry is added before the result is returned, so a handler that refuses a packet
        // still shows in m_handled.
        bool Handle(const std::string& where, const Packet& p, bool result)
        {
            m_handled.push_back(where + ":" + Describe(p));
            return result;
        }

        // Feeds everything the requester sent to the answerer, in one chunk.
        TestProto::PutResult Deliver()
        {
            // The bytes are joined into a local array first, so they outlive the list and also an
            // endpoint that is destroyed while it reads them. Clearing the list keeps a second
            // Deliver from sending the same packets again.
            const Utils::ByteArray all = MbTest::Join(m_fromRequester);
            m_fromRequester.clear();
            return m_answerer->PutData(all);
        }

        Strings Records(const std::string& fragment) const
        {
            // A log line starts with its level and a bar, so a fragment such as "Error|Bad"
            // selects by level as well as by text. The lines keep the order in which they were
            // logged.
            Strings res;
            for (const std::string& line : m_log.Lines())
                if (line.find(fragment) != std::string::npos)
                    res.push_back(line);
            return res;
        }

        // Declared before the endpoints and so destroyed after them, because they log under its
        // node.
        TestSupport::CaptureLog m_log;
        std::vector<Utils::ByteArray> m_fromRequester;
        std::vector<Utils::ByteArray> m_fromAnswerer;
        Strings m_handled;
        std::unique_ptr<TestProto> m_requester;
        std::unique_ptr<TestProto> m_answerer;
    };

    // The part of a traced packet that is the same for every message sent with both context ids 0
    // and version 1.
    const std::string c_text0 = "contextToDispatch = 0 contextToReply = 0 ver = 1";
}

TEST_F(MbProtoTest, SendFramesOneMessageAndHandsItOverBeforeReturning)
{
    // 5 is the context to dispatch to and -6 the one to reply to. The payload is the tag 0A, A2
    // for a msgpack string of two bytes, then "hi".
    m_requester->Send(5, -6, MbTest::Text("hi"));
    ASSERT_EQ(1u, m_fromRequester.size());
    EXPECT_EQ(MbTest::Hex(Frame(Header(true, MbTest::c_text, 1, 5, -6), "0A A2 68 69")), MbTest::Hex(m_fromRequester[0]));

    m_answerer->Send(0, 0, MbTest::Text("hi"));
    ASSERT_EQ(1u, m_fromAnswerer.size());
    // 25 bytes of header and 4 of payload.
    EXPECT_EQ(29u, m_fromAnswerer[0].Size());
    EXPECT_EQ(0, m_fromAnswerer[0][0]);  // a response
    // The command takes bytes 1 to 4 with the highest byte first, so a small number shows in byte
    // 4.
    EXPECT_EQ(1, m_fromAnswerer[0][4]);  // Text is response 1
}

TEST_F(MbProtoTest, APacketIsNeverWrittenOverWhileTheSendFunctionOrAnyoneElseHoldsIt)
{
    // The send function sends again from inside its first call; it keeps every packet.
    std::unique_ptr<TestProto> sender;
    std::vector<Utils::ByteArray> kept;
    // A nested send that wrote into the array still in use by the outer call would leave a
    // "(changed)" mark here.
    Strings seen;  // each packet as the send function got it, marked when it changed meanwhile
    bool nested = false;
    sender = std::make_unique<TestProto>(
        false, m_log.Node(),
        [&](const Utils::ByteArray& b) {
            const std::string before = MbTest::Hex(b);
            if (!nested)
            {
                // Set before the nested Send, which calls this function again before it returns;
                // otherwise the calls would never end.
                nested = true;
                sender->Send(0, 0, MbTest::Number(2));
            }
            // The nested call gets here before the outer one does, so Number 2 is recorded ahead
            // of "one", although its Send began later.
            seen.push_back(before + (MbTest::Hex(b) == before ? "" : " (changed)"));
            kept.push_back(b);
        },
        [](const Packet&) { return true; });
    sender->Send(0, 0, MbTest::Text("one"));
    sender->Send(0, 0, MbTest::Text("three"));
    sender->Send(0, 0, MbTest::Text("four"));

    // Builds the expected bytes without an endpoint, from the same header fields that a Send with
    // both ids 0 uses.
    const auto packet = [](const BvMeta::ObjectBase& m, std::int32_t cmd) {
        return MbTest::Hex(MakePacket(Header(true, cmd), m));
    };
    const Strings expected = {packet(MbTest::Number(2), MbTest::c_number), packet(MbTest::Text("one"), MbTest::c_text),
                              packet(MbTest::Text("three"), MbTest::c_text), packet(MbTest::Text("four"), MbTest::c_text)};
    EXPECT_EQ(expected, seen);
    ASSERT_EQ(4u, kept.size());
    // The kept packets are read again after the last send, so a later send that wrote over an
    // earlier packet would show here.
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(expected[i], MbTest::Hex(kept[i])) << i;
}

TEST_F(MbProtoTest, APacketArrayNoOneKeptIsReusedUnlessItIsLarge)
{
    // Only the address and the capacity are noted, not the array, so nobody holds it once the send
    // function returns. The address is compared and never read through.
    std::vector<std::pair<const Platform::byte*, std::size_t>> seen;  // data and capacity
    TestProto sender(false, m_log.Node(), [&](const Utils::ByteArray& b) { seen.emplace_back(b.GetData(), b.Capacity()); },
                 [](const Packet&) { return true; });
    // The longer text goes first so that the next packet fits in its array: 25 + 15 = 40 bytes
    // against 25 + 7 = 32.
    sender.Send(0, 0, MbTest::Text("a longer text"));
    sender.Send(0, 0, MbTest::Text("short"));
    const std::string large(3 * 1024 * 1024, 'x');
    sender.Send(0, 0, MbTest::Text(large));
    sender.Send(0, 0, MbTest::Text("short"));
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ(seen[0].first, seen[1].first);  // the first array, reused
    EXPECT_EQ(seen[0].second, seen[1].second);
    // The array holds the header and the string's own head as well as the text.
    EXPECT_GT(seen[2].second, large.size());
    // 7 is the tag, one length byte and the five letters of "short".
    EXPECT_EQ(25u + 7u, seen[3].second);  // the large one was let go: a new array of the packet's size
}

// A payload above what the receiving end takes is refused at the sending end: nothing goes out,
// and the endpoint goes on sending. One at the limit passes and is received.
TEST_F(MbProtoTest, APacketTheReceiverWouldRefuseIsNotSent)
{
    // One byte of tag, one that marks a str 32 and four of length.
    const std::size_t textHead = 6;  // the tag and the str 32 header
    // One character too many: the head and this text make a payload of c_maxPayloadSize + 1.
    std::string text(PackReceiver::c_maxPayloadSize - textHead + 1, 'x');
    EXPECT_THROW(m_requester->Send(0, 0, MbTest::Text(text)), PacketTooLarge);
    EXPECT_TRUE(m_fromRequester.empty());

    // Now the payload is exactly c_maxPayloadSize, the largest that may be sent.
    text.pop_back();
    m_requester->Send(0, 0, MbTest::Text(text));
    text.clear();
    m_requester->Send(0, 0, MbTest::Number(7));
    ASSERT_EQ(2u, m_fromRequester.size());
    EXPECT_EQ(HeaderSize() + PackReceiver::c_maxPayloadSize, m_fromRequester[0].Size());
    EXPECT_EQ(TestProto::PutResult::Ok, Deliver());
    ASSERT_EQ(2u, m_handled.size());
    // The record is "default:", then "Text " with its 5 characters, then the text, which is the
    // payload without its head.
    EXPECT_EQ(5 + PackReceiver::c_maxPayloadSize - textHead + std::string("default:").size(), m_handled[0].size());
    EXPECT_EQ("default:Number 7", m_handled[1]);
}

TEST_F(MbProtoTest, SendingIsTracedUnlessTheClassIsNonTraceable)
{
    // 20 letters make a payload of 22 bytes, with the tag and the length byte B4 in front. The
    // dump shows the first 16 of them and then "(...)".
    std::string longText(20, 'a');
    m_requester->Send(0, 0, MbTest::Text(longText));  // the packet tag is active: with the dump
    m_requester->GetLog().SetLevel(BvLogV2::LevelToMask(7), false);
    // 300 does not fit in one msgpack byte: the tag and a three-byte integer give the data[4] of
    // the trace.
    m_requester->Send(0, 0, MbTest::Number(300));  // Info only: without
    m_requester->GetLog().SetLevel(BvLogV2::LevelToMask(16), false);
    m_requester->Send(0, 0, MbTest::Quiet());
    // All three packets go out, though only two are traced: the trace has no say in the sending.
    EXPECT_EQ(3u, m_fromRequester.size());
    EXPECT_EQ((Strings{"Packet|Sending PACKET req cmd = 2 [Text] " + c_text0 +
                           " data[22] {0a b4 61 61 61 61 61 61 61 61 61 61 61 61 61 61 (...)}",
                       "Info|Sending PACKET req cmd = 1 [Number] " + c_text0 + " data[4]"}),
              Records("Sending"));
}

TEST_F(MbProtoTest, ReceivedBytesAreDispatchedInStreamOrderWhateverTheirChunking)
{
    m_requester->Send(0, 0, MbTest::Number(1));
    m_requester->Send(0, 0, MbTest::Text("two"));
    EXPECT_EQ(TestProto::PutResult::Ok, Deliver());
    EXPECT_EQ((Strings{"default:Number 1", "default:Text two"}), m_handled);

    m_requester->Send(0, 0, MbTest::Number(3));
    // Deliver emptied the list, so this is the packet of Number 3 alone, 27 bytes long.
    const Utils::ByteArray packet = m_fromRequester.back();
    // The cut at 14 falls inside the 25-byte header, so the endpoint must keep these bytes until
    // the others come. An unfinished packet is no error: the result is Ok.
    EXPECT_EQ(TestProto::PutResult::Ok, m_answerer->PutData(MbTest::Slice(packet, 0, 14)));
    EXPECT_EQ(2u, m_handled.size());
    EXPECT_EQ(TestProto::PutResult::Ok, m_answerer->PutData(MbTest::Slice(packet, 14, packet.Size())));
    EXPECT_EQ("default:Number 3", m_handled.back());
    // 03 03 is the tag and then the value 3 in one byte.
    EXPECT_EQ(1u, Records("Dispatch to 'default'[0]; PACKET req cmd = 1 [Number] " + c_text0 + " data[2] {03 03}")
                      .size());
}

TEST_F(MbProtoTest, ARefusedPacketIsLoggedAndDroppedAlone)
{
    // A good packet stands before and after the four refused ones. Frame gives each of those a
    // right check sum and size, so the receiver still finds where the next packet starts.
    m_requester->Send(0, 0, MbTest::Number(1));
    m_fromRequester.push_back(Frame(Header(false, 1), "03 05"));           // a response at the answering end
    m_fromRequester.push_back(Frame(Header(true, 1, 2), "03 05"));         // another version
    m_fromRequester.push_back(Frame(Header(true, 9), "03 05"));            // no such command
    m_fromRequester.push_back(Frame(Header(true, 1), "0F CE FF FF FF FF"));  // a hostile count
    m_requester->Send(0, 0, MbTest::Number(2));
    EXPECT_EQ(TestProto::PutResult::Ok, Deliver());
    EXPECT_EQ((Strings{"default:Number 1", "default:Number 2"}), m_handled);
    const Strings errors = Records("Error|Bad incoming packet PACKET");
    // One record for each refused packet, in stream order, so the indexes below follow the order
    // of the frames above.
    ASSERT_EQ(4u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("; Bad req/resp in packet"));
    EXPECT_NE(std::string::npos, errors[1].find("; Bad version 2"));
    EXPECT_NE(std::string::npos, errors[2].find("; bad command"));
    // This packet passed the header checks and failed in decoding, so its record names the class.
    EXPECT_NE(std::string::npos, errors[3].find("[Number]"));
}

TEST_F(MbProtoTest, AHeaderCheckSumMismatchEndsTheStream)
{
    m_requester->Send(0, 0, MbTest::Number(1));
    Utils::ByteArray bad = Frame(Header(true, 1), "03 02");
    // Byte 24 is the last and lowest byte of the header's check sum, so the sum that is read
    // differs from the right one by ^ 0xFF.
    bad.GetDataForWrite()[24] ^= 0xFF;
    m_fromRequester.push_back(bad);
    m_requester->Send(0, 0, MbTest::Number(3));
    // Number 3 is well framed but lost: once a header cannot be relied on, nothing tells where the
    // next packet begins.
    EXPECT_EQ(TestProto::PutResult::StreamEnded, Deliver());
    EXPECT_EQ(Strings{"default:Number 1"}, m_handled);  // what came before is dispatched

    // "actual" is the sum computed from the fields that were read, "expected" the one the header
    // carried.
    const PackHeader h = Header(true, 1);
    const std::string crc = "CRC code mismatch: actual(" + std::to_string(HeaderCrc(h)) + ") != expected(" +
        std::to_string(HeaderCrc(h) ^ 0xFF) + ")";
    EXPECT_EQ(Strings{"Error|" + crc + "; the stream is dropped"}, Records("CRC"));

    // Nothing more is read from it.
    m_requester->Send(0, 0, MbTest::Number(4));
    // The new packet is good, but an ended stream stays ended for this endpoint.
    EXPECT_EQ(TestProto::PutResult::StreamEnded, Deliver());
    EXPECT_EQ(1u, m_handled.size());
    m_answerer->Send(0, 0, MbTest::Number(5));  // sending goes on
    EXPECT_EQ(1u, m_fromAnswerer.size());
}

TEST_F(MbProtoTest, EachEndpointHasItsOwnLogNode)
{
    // Both endpoints got the same parent node, so the last part of the name is what tells their
    // records apart.
    EXPECT_EQ("R.Test.proto-0", m_requester->GetLog().FullName());
    EXPECT_EQ("R.Test.proto-1", m_answerer->GetLog().FullName());
}

TEST_F(MbProtoTest, ContextsByIdNewestFirstWithTheDefaultForTheRest)
{
    // Each packet is delivered before the next step, so it meets the contexts registered at that
    // moment.
    const auto number = [this](ContextId to, int value) {
        m_requester->Send(to, 0, MbTest::Number(value));
        Deliver();
    };
    number(5, 1);  // nothing registered: the default context
    {
        Context older(*m_answerer, 5, "x", [this](const Packet& p) { return Handle("older", p, true); });
        // Held by pointer so that it can be unregistered in the middle of the block while the
        // older context with the same id lives on.
        auto newer = std::make_unique<Context>(*m_answerer, 5, "y",
                                               [this](const Packet& p) { return Handle("newer", p, true); });
        Context refusing(*m_answerer, 7, "no", [this](const Packet& p) { return Handle("refusing", p, false); });
        number(5, 2);
        number(0, 3);
        number(6, 4);
        // Id 5 falls back to the older context, not to the default one.
        newer.reset();
        number(5, 5);
        // The context returns false, so the same packet goes on to the default handler: seven
        // packets give eight records.
        number(7, 6);
    }
    number(5, 7);
    EXPECT_EQ((Strings{"default:Number 1", "newer:Number 2", "default:Number 3", "default:Number 4", "older:Number 5",
                       "refusing:Number 6", "default:Number 6", "default:Number 7"}),
              m_handled);
    EXPECT_EQ(1u, Records("Info|Register context: 'x'[5]").size());
    EXPECT_EQ(1u, Records("Info|Unregister context: 'y'[5]").size());
    EXPECT_EQ(Strings{"Warning|Packet was not dispatched, try with default handler"}, Records("not dispatched"));
    EXPECT_EQ(1u, Records("Dispatch to 'no'[7]; PACKET").size());
    // The second try with the default handler is announced by the warning alone, without another
    // dispatch trace.
    EXPECT_EQ(0u, Records("Dispatch to 'default'[0]; PACKET req cmd = 1 [Number] contextToDispatch = 7").size());
    EXPECT_EQ(1u, Records("Dispatch to 'y'[5]; ").size());
}

TEST_F(MbProtoTest, NonTraceableMessagesAreDispatchedWithoutATrace)
{
    MbTest::Quiet quiet;
    quiet.m_value = 9;
    m_requester->Send(0, 0, quiet);
    Deliver();
    EXPECT_EQ(Strings{"default:Quiet 9"}, m_handled);
    EXPECT_TRUE(Records("Dispatch to").empty());
    EXPECT_TRUE(Records("Sending").empty());
}

TEST_F(MbProtoTest, AHandlerThatDestroysTheEndpointStopsTheLoop)
{
    for (int i = 1; i <= 3; ++i)
        m_requester->Send(0, 0, MbTest::Number(i));
    // The handler destroys the endpoint whose PutData is still running. After the reset it only
    // returns, using none of its captures, which may have gone with the endpoint.
    m_answerer = std::make_unique<TestProto>(true, m_log.Node(), [](const Utils::ByteArray&) {},
                                         [this](const Packet& p) {
                                             Handle("default", p, true);
                                             m_answerer.reset();
                                             return true;
                                         });
    // The loop must notice this without touching the endpoint's members. Numbers 2 and 3 were in
    // the same chunk and are not dispatched.
    EXPECT_EQ(TestProto::PutResult::EndpointGone, Deliver());
    EXPECT_EQ(Strings{"default:Number 1"}, m_handled);
}

using MbProtoDeathTest = MbProtoTest;

// googletest runs suites whose name ends in DeathTest before the others. Each statement dies in a
// child process, so the fixture here stays usable, and the expected text is a regular expression,
// hence the escaped brackets.
TEST_F(MbProtoDeathTest, BrokenContractsAreFatal)
{
    // Empty is a request only.
    EXPECT_DEATH(m_answerer->Send(0, 0, MbTest::Empty()), "Sending bad packet with type " +
                                                              std::string(typeid(MbTest::Empty).name()));
    EXPECT_DEATH(TestProto(true, m_log.Node(), TestProto::DataSendFn(), [](const Packet&) { return true; }), "m_sendFn");
    EXPECT_DEATH(Context(*m_answerer, 3, "", [](const Packet&) { return true; }), "!m_desc.empty\\(\\)");
    EXPECT_DEATH(Context(*m_answerer, 3, "c", Context::OnPacketFn()), "m_handlerFn");
    EXPECT_DEATH(m_answerer->RegisterContext(nullptr), "p != 0");
    // A context that refuses a packet has the default handler behind it; the default handler has
    // nothing, so its refusal is fatal.
    TestProto refusing(true, m_log.Node(), [](const Utils::ByteArray&) {}, [](const Packet&) { return false; });
    m_requester->Send(0, 0, MbTest::Number(1));
    const Utils::ByteArray packet = m_fromRequester.back();
    EXPECT_DEATH(refusing.PutData(packet), "ok");
}
