// Payload decoding through the message catalogue: the first byte picks the list (bit 7: the
// responses) and the command id (the rest, modulo the list's size); the rest of the input is the
// payload. Every refusal must be a standard exception; a decoded message must render, and its
// encoding must decode to the same encoding. The decoding, refused or not, holds no more memory
// than the reader's budget for the payload (a small multiple of its size).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "BvMeta/MsgPackDeserializer.h"
#include "FuzzSupport.h"
#include "MetaFuzzSupport.h"
#include "RuvirIzedizControl/DataTypes/CommandLists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::Init();
    static const RuvirIzedizControl::RequestList requests;
    static const RuvirIzedizControl::RespList responses;
    if (size == 0)
        return 0;
    const MbProtocol::CommandList& list =
        (data[0] & 0x80) != 0 ? static_cast<const MbProtocol::CommandList&>(responses) : requests;
    const std::int32_t id = static_cast<std::int32_t>((data[0] & 0x7F) % list.Count());
    const Utils::ByteArray payload(data + 1, size - 1, size);

    // The message object and the reader's own state besides the budget.
    const std::int64_t c_overhead = 64 * 1024;
    const auto budget = static_cast<std::int64_t>(BvMeta::MsgPackDeserializer::c_memoryFactor * payload.Size() +
                                                  BvMeta::MsgPackDeserializer::c_memorySlack) + c_overhead;
    MbProtocol::MetaObjectPtr message;
    {
        const FuzzSupport::AllocationPeak peak;
        try
        {
            message = list.Create(id, payload);
        }
        catch (const std::exception&)
        {
        }
        if (peak.Bytes() > budget)
            std::abort();
    }
    if (!message)
        return 0;
    (void)message->ToString();
    const Utils::ByteArray first = FuzzSupport::Encode(*message);
    const MbProtocol::MetaObjectPtr again = list.Create(id, first);
    if (!FuzzSupport::SameBytes(first, FuzzSupport::Encode(*again)))
        std::abort();
    return 0;
}
