#pragma once
// Helpers of the media-bridge protocol tests: framed packets from header fields and hexadecimal
// payloads, chunks of a stream, and the text of what a decoding raised.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BvMeta/MetaTestHelpers.h"
#include "MbProtocol/PackHeader.h"
#include "Utils/ByteArray.h"
#include "Utils/StringUtils.h"

namespace MbTest
{
    using MetaTest::Bytes;
    using MetaTest::Hex;

    inline MbProtocol::PackHeader Header(bool request, std::int32_t cmd, std::int32_t ver = 1,
                                         MbProtocol::ContextId toDispatch = 0, MbProtocol::ContextId toReply = 0)
    {
        MbProtocol::PackHeader h;
        h.isRequest = request ? 1 : 0;
        h.cmd = cmd;
        h.contextToDispatch = toDispatch;
        h.contextToReply = toReply;
        h.ver = ver;
        return h;
    }

    // The header for the payload, then the payload.
    inline Utils::ByteArray Frame(const MbProtocol::PackHeader& header, const Utils::ByteArray& payload)
    {
        const MbProtocol::HeaderBytes h = MbProtocol::MakeHeader(header, static_cast<unsigned int>(payload.Size()));
        Utils::ByteArray res(h.data(), h.size(), h.size() + payload.Size());
        if (payload.Size() != 0)
            res.Append(payload, false);
        return res;
    }

    inline Utils::ByteArray Frame(const MbProtocol::PackHeader& header, const std::string& payloadHex)
    {
        return Frame(header, Bytes(payloadHex));
    }

    // The header for the message's encoding, then the encoding.
    inline Utils::ByteArray Frame(const MbProtocol::PackHeader& header, const BvMeta::ObjectBase& message)
    {
        Utils::ByteArray payload;
        BvMeta::BvMetaMsgpackSerializer::Serialize(message, payload);
        return Frame(header, payload);
    }

    // The parts one after another, in one array reserved at once (an array grows to exactly the
    // size an append needs, so appending part by part would copy everything at every step).
    inline Utils::ByteArray Join(const std::vector<Utils::ByteArray>& parts)
    {
        std::size_t total = 0;
        for (const Utils::ByteArray& p : parts)
            total += p.Size();
        Utils::ByteArray res(total);
        for (const Utils::ByteArray& p : parts)
            if (p.Size() != 0)
                res.Append(p, false);
        return res;
    }

    // Bytes [begin, end) of 'data' as a new array.
    inline Utils::ByteArray Slice(const Utils::ByteArray& data, std::size_t begin, std::size_t end)
    {
        return end == begin ? Utils::ByteArray(std::size_t(0)) : Utils::ByteArray(data.GetData() + begin, end - begin);
    }

    // The message of the ESS exception 'fn' raised (UTF-8), "<no exception>" when none.
    template<class TException>
    std::string RaisedText(const std::function<void ()>& fn)
    {
        try
        {
            fn();
        }
        catch (const TException& e)
        {
            return Utils::WstringToUtf8(e.getTextMessage());
        }
        return "<no exception>";
    }
}
