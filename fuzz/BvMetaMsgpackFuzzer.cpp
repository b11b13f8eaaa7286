// Decodes arbitrary bytes as meta objects of several shapes (the first byte picks the class).
// Every refusal must be one of the decoder's exceptions; whatever decodes must render, clear and
// encode, and its encoding must decode back to the same encoding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "BvMeta/BvMetaMsgpackSerializer.h"
#include "BvMeta/MetaInfo.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/ByteArray.h"

namespace FuzzMeta
{
    using MetaBase = BvMeta::ObjectBaseCached<BvMeta::DefaultMetaCache>;

    BV_SMART_ENUM(Kind, (Zero, 0), (One, 1), (Big, 300), (Minus, -5));

    class Event : public MetaBase
    {
    public:
        Event() { Clear(); }
        std::string m_sender;
        Kind m_kind;
        std::vector<std::string> m_data;
        BV_META_FIELDS(m_sender, m_kind, m_data)
    };

    class Device : public MetaBase
    {
    public:
        Device() { Clear(); }
        std::wstring m_pjName;
        std::wstring m_uiName;
        BV_META_FIELDS(m_pjName, m_uiName)
    };

    class DeviceList : public MetaBase
    {
    public:
        DeviceList() { Clear(); }
        std::vector<Device> m_devices;
        bool m_input;
        int m_default;
        BV_META_FIELDS(m_devices, m_input, m_default)
    };

    class DeviceListUpdate : public MetaBase
    {
    public:
        DeviceListUpdate() { Clear(); }
        DeviceList m_speakers;
        DeviceList m_microphones;
        BV_META_FIELDS(m_speakers, m_microphones)
    };

    class AllTypes : public MetaBase
    {
    public:
        AllTypes() { Clear(); }
        bool m_bool;
        unsigned char m_uchar;
        short m_short;
        int m_int;
        long long m_longLong;
        unsigned short m_ushort;
        unsigned int m_uint;
        unsigned long long m_ulongLong;
        float m_float;
        double m_double;
        std::string m_string;
        std::wstring m_wstring;
        Utils::ByteArray m_bytes;
        BvMeta::EnumValue m_enumValue;
        Kind m_kind;
        BV_META_FIELDS(m_bool, m_uchar, m_short, m_int, m_longLong, m_ushort, m_uint, m_ulongLong, m_float, m_double,
                       m_string, m_wstring, m_bytes, m_enumValue, m_kind)
    };

    class AllVectors : public MetaBase
    {
    public:
        AllVectors() { Clear(); }
        std::vector<unsigned char> m_uchar;
        std::vector<short> m_short;
        std::vector<int> m_int;
        std::vector<long long> m_longLong;
        std::vector<unsigned short> m_ushort;
        std::vector<unsigned int> m_uint;
        std::vector<unsigned long long> m_ulongLong;
        std::vector<float> m_float;
        std::vector<double> m_double;
        std::vector<std::string> m_string;
        std::vector<std::wstring> m_wstring;
        std::vector<Utils::ByteArray> m_bytes;
        std::vector<BvMeta::EnumValue> m_enumValue;
        BV_META_FIELDS(m_uchar, m_short, m_int, m_longLong, m_ushort, m_uint, m_ulongLong, m_float, m_double, m_string,
                       m_wstring, m_bytes, m_enumValue)
    };

    class Base : public MetaBase
    {
    public:
        Base() { Clear(); }
        int m_baseInt;
        BV_META_FIELDS(m_baseInt)
    };

    // Vectors of objects holding vectors of objects, and a base class.
    class Tree : public Base
    {
    public:
        Tree() { Clear(); }
        std::vector<DeviceList> m_lists;
        std::vector<Event> m_events;
        DeviceListUpdate m_update;
        BV_META_FIELDS_WITH_BASE(Base, m_lists, m_events, m_update)
    };

    class Binary : public MetaBase
    {
    public:
        Binary() { Clear(); }
        Utils::ByteArray m_data;
        BV_META_FIELDS(m_data)
    };

    class Empty : public MetaBase
    {
    public:
        BV_META_NO_FIELDS()
    };

    class NoStackTrace : public ESS::IExceptionStackTrace
    {
    public:
        std::string GetStackTrace(const ESS::BaseException&) override { return std::string(); }
    };

    Utils::ByteArray Encode(const BvMeta::ObjectBase& obj)
    {
        Utils::ByteArray out;
        BvMeta::BvMetaMsgpackSerializer::Serialize(obj, out);
        return out;
    }

    bool SameBytes(const Utils::ByteArray& a, const Utils::ByteArray& b)
    {
        return a.Size() == b.Size() && (a.Size() == 0 || std::equal(a.GetData(), a.GetData() + a.Size(), b.GetData()));
    }

    template<class T>
    void Check(const Utils::ByteArray& input)
    {
        T obj;
        try
        {
            BvMeta::BvMetaMsgpackSerializer::Deserialize(obj, input);
        }
        catch (const std::exception&)
        {
            return;  // every refusal is a standard exception
        }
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
    switch (data[0] % 8)
    {
    case 0: FuzzMeta::Check<FuzzMeta::Event>(input); break;
    case 1: FuzzMeta::Check<FuzzMeta::DeviceListUpdate>(input); break;
    case 2: FuzzMeta::Check<FuzzMeta::AllTypes>(input); break;
    case 3: FuzzMeta::Check<FuzzMeta::AllVectors>(input); break;
    case 4: FuzzMeta::Check<FuzzMeta::Tree>(input); break;
    case 5: FuzzMeta::Check<FuzzMeta::Binary>(input); break;
    case 6: FuzzMeta::Check<FuzzMeta::Empty>(input); break;
    default: FuzzMeta::Check<FuzzMeta::DeviceList>(input); break;
    }
    return 0;
}
