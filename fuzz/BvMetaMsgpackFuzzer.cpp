// Decodes arbitrary bytes as meta objects of several shapes (the first byte picks one of the
// test classes: nested objects, vectors of objects, every field type, a base class).
// Every refusal must be one of the decoder's exceptions; whatever decodes must render, clear and
// encode, and its encoding must decode back to the same encoding. The decoding, refused or not,
// holds no more memory than the reader's budget for the input (a small multiple of its size).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "../tests/BvMeta/MetaTestObjects.h"
#include "BvMeta/BvMetaMsgpackSerializer.h"
#include "BvMeta/MsgPackDeserializer.h"
#include "ESS/ErrorsSubsystem.h"
#include "MetaFuzzSupport.h"
#include "Utils/ByteArray.h"

namespace FuzzMeta
{
    using FuzzSupport::Encode;
    using FuzzSupport::SameBytes;

    class NoStackTrace : public ESS::IExceptionStackTrace
    {
    public:
        std::string GetStackTrace(const ESS::BaseException&) override { return std::string(); }
    };

    // The most a decoding of 'size' bytes may hold: the reader's budget, its own state and a refusal.
    std::int64_t Budget(std::size_t size)
    {
        const std::int64_t c_overhead = 64 * 1024;
        return static_cast<std::int64_t>(BvMeta::MsgPackDeserializer::c_memoryFactor * size +
                                         BvMeta::MsgPackDeserializer::c_memorySlack) + c_overhead;
    }

    // Decodes 'input' into 'obj'; false when refused (every refusal is a standard exception).
    bool Decode(BvMeta::ObjectBase& obj, const Utils::ByteArray& input)
    {
        const FuzzSupport::AllocationPeak peak;
        bool decoded = true;
        try
        {
            BvMeta::BvMetaMsgpackSerializer::DeserializeObject(obj, input);
        }
        catch (const std::exception&)
        {
            decoded = false;
        }
        if (peak.Bytes() > Budget(input.Size()))
            std::abort();
        return decoded;
    }

    template<class T>
    void Check(const Utils::ByteArray& input)
    {
        T obj;
        if (!Decode(obj, input))
            return;
        (void)obj.ToString();
        const Utils::ByteArray first = Encode(obj);
        T again;
        BvMeta::BvMetaMsgpackSerializer::Deserialize(again, first);
        if (!SameBytes(first, Encode(again)))
            std::abort();
        again.Clear();
        if (!SameBytes(Encode(again), Encode(T())))
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Refusals are exceptions: recording a stack trace for each would only slow the search.
    static FuzzMeta::NoStackTrace noStackTrace;
    ESS::g_pExceptionStackTraceHook = &noStackTrace;
    if (size == 0)
        return 0;
    const Utils::ByteArray input(data + 1, size - 1);
    using namespace RuvirIzedizControl;
    switch (data[0] % 8)
    {
    case 0: FuzzMeta::Check<ClientEvent>(input); break;
    case 1: FuzzMeta::Check<AudioDeviceListUpdate>(input); break;
    case 2: FuzzMeta::Check<MetaTest::AllTypes>(input); break;
    case 3: FuzzMeta::Check<MetaTest::AllVectors>(input); break;
    case 4: FuzzMeta::Check<MetaTest::Tree>(input); break;
    case 5: FuzzMeta::Check<SpkMp3Binary>(input); break;
    case 6: FuzzMeta::Check<MetaTest::Derived>(input); break;
    default: FuzzMeta::Check<AudioDeviceList>(input); break;
    }
    return 0;
}
