// A media-bridge endpoint over the message catalogue fed a stream as a peer could send it. The
// first byte chooses the end (bit 0: answering, receiving requests), the form of the rest
// (bit 1) and the chunk size (bits 2-7: 1 + n * 17 bytes):
//  - raw: the rest is the stream itself;
//  - framed: the rest is a run of packet records framed here with a valid check sum, so that the
//    search reaches validation, decoding and dispatch: a kind byte (bit 0: request, bit 7: the
//    header announces 2^31 bytes instead), a command byte (signed), a version byte (taken % 3),
//    a context byte, a 16-bit little-endian length, then that many payload bytes (fewer when
//    the input ends).
// Checked: nothing escapes PutData(), a framed stream never ends as broken, at most one packet is
// dispatched per record, and every dispatched message renders.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <boost/make_shared.hpp>

#include "BvLogV2/DefaultCfg/DevNull.h"
#include "BvLogV2/DefaultCfg/NullFormatter.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogRoot.h"
#include "FuzzSupport.h"
#include "MbProtocol/MbProto.h"
#include "MbProtocol/Packet.h"
#include "RuvirIzedizControl/DataTypes/CommandLists.h"

namespace
{
    using Proto = MbProtocol::MbProto<1, RuvirIzedizControl::RequestList, RuvirIzedizControl::RespList>;

    void Check(bool condition)
    {
        if (!condition)
            std::abort();
    }

    // A log root whose records go nowhere, every level on (the texts are still built).
    BvLogV2::Log& FuzzLog()
    {
        static BvLogV2::LogRoot root([](BvLogV2::LogRoot& r) {
            r.ChangeDirections([](BvLogV2::LogDirections& d) {
                d.Add({"null", boost::make_shared<BvLogV2::NullFormatter>(), boost::make_shared<BvLogV2::DevNull>()});
            });
        });
        static BvLogV2::Log log(root.RootNode(), "Fuzz");
        return log;
    }

    Utils::ByteArray Framed(const std::uint8_t* data, std::size_t size, std::size_t& records)
    {
        Utils::ByteArray stream(std::size_t(0));
        std::size_t at = 0;
        while (at + 6 <= size)
        {
            MbProtocol::PackHeader h;
            h.isRequest = data[at] & 1;
            h.cmd = static_cast<std::int8_t>(data[at + 1]);
            h.ver = data[at + 2] % 3;
            h.contextToDispatch = data[at + 3];
            const std::size_t length = std::min<std::size_t>(data[at + 4] | (data[at + 5] << 8), size - at - 6);
            const std::uint32_t announced = (data[at] & 0x80) != 0 ? 0x80000000u : static_cast<std::uint32_t>(length);
            const MbProtocol::HeaderBytes header = MbProtocol::MakeHeader(h, announced);
            stream.Append(header.data(), header.size(), true);
            if (length != 0)
                stream.Append(data + at + 6, length, true);
            at += 6 + length;
            ++records;
        }
        return stream;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::Init();
    if (size == 0)
        return 0;
    const bool answering = (data[0] & 1) != 0;
    const bool framed = (data[0] & 2) != 0;
    const std::size_t chunkSize = 1 + (data[0] >> 2) * 17u;
    std::size_t records = 0;
    const Utils::ByteArray stream =
        framed ? Framed(data + 1, size - 1, records) : Utils::ByteArray(data + 1, size - 1, size);

    std::size_t dispatched = 0;
    Proto proto(answering, FuzzLog(), [](const Utils::ByteArray&) {}, [&dispatched](const MbProtocol::Packet& p) {
        ++dispatched;
        (void)p.Data()->ToString();
        return true;
    });
    for (std::size_t at = 0; at < stream.Size(); at += chunkSize)
    {
        const std::size_t n = std::min(chunkSize, stream.Size() - at);
        const Proto::PutResult result = proto.PutData(Utils::ByteArray(stream.GetData() + at, n));
        Check(result != Proto::PutResult::EndpointGone);
        Check(!framed || result == Proto::PutResult::Ok);
    }
    Check(!framed || dispatched <= records);
    return 0;
}
