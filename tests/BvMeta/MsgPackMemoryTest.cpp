// The msgpack reader's memory: counts the wire form allows but whose elements take far more memory
// than their bytes are refused before the allocation; elements of no bytes are counted as what
// they are. The hostile payloads are decoded in a child process whose peak resident memory is read.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BvMeta/MsgPackDeserializer.h"
#include "MetaTestHelpers.h"
#include "MetaTestObjects.h"

using BvMeta::BvMetaMsgpackSerializer;
using MetaTest::One;

namespace
{
    const std::uint64_t c_mib = 1024 * 1024;
#if defined(__SANITIZE_THREAD__)
    // Resident bytes per byte the decoding touches: ThreadSanitizer keeps 32 bytes of shadow and
    // up to 4 of meta shadow for every 8 of the program's memory, resident as well.
    const std::uint64_t c_residentPerByte = 6;
#else
    const std::uint64_t c_residentPerByte = 1;
#endif

    // A payload of a head, 'count' times one element's bytes, then a tail.
    Utils::ByteArray Payload(const std::string& head, std::size_t count, const std::string& element,
                             const std::string& tail)
    {
        const std::size_t size = head.size() + count * element.size() + tail.size();
        Utils::ByteArray res(size);
        res.Resize(size);
        unsigned char* p = res.GetDataForWrite();
        std::memcpy(p, head.data(), head.size());
        p += head.size();
        for (std::size_t i = 0; i < count; ++i, p += element.size())
            std::memcpy(p, element.data(), element.size());
        std::memcpy(p, tail.data(), tail.size());
        return res;
    }

    std::string Raw(const std::string& hex)
    {
        const Utils::ByteArray bytes = MetaTest::Bytes(hex);
        return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.Size());
    }

    // The text of what a decoding raised, or "" when it decoded.
    template<class T>
    std::string Decode(const Utils::ByteArray& in)
    {
        try
        {
            T obj;
            BvMetaMsgpackSerializer::Deserialize(obj, in);
            return "";
        }
        catch (const ESS::Exception& e)
        {
            return std::string(e.getTextMessage().begin(), e.getTextMessage().end());
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
    }

    std::uint64_t StatusKb(const char* field)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
        {
            if (line.rfind(field, 0) == 0)
                return std::stoull(line.substr(std::strlen(field)));
        }
        return 0;
    }

    struct PeakRun
    {
        std::string error;            // "" when decoded
        std::uint64_t peakBytes = 0;  // above the resident memory before the decoding
        bool ok = false;              // the child reported
    };

    // Decodes in a child process: its peak resident memory, reset once the input is resident,
    // less its resident memory then.
    PeakRun DecodeInChild(const std::function<std::string ()>& decode, const Utils::ByteArray& in)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        const pid_t pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            volatile unsigned char touched = 0;  // the input resident before the peak is reset
            for (std::size_t i = 0; i < in.Size(); i += 4096)
                touched = touched ^ in.GetData()[i];
            if (FILE* refs = std::fopen("/proc/self/clear_refs", "w"))
            {
                std::fputs("5", refs);  // the peak becomes the resident memory now
                std::fclose(refs);
            }
            const std::uint64_t before = StatusKb("VmRSS:");
            const std::string error = decode();
            const std::uint64_t peak = StatusKb("VmHWM:");
            const std::string report = std::to_string(peak > before ? peak - before : 0) + " " + error;
            const ssize_t written = write(fds[1], report.data(), report.size());
            _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
        }
        close(fds[1]);
        std::string report;
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, static_cast<std::size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        PeakRun run;
        const std::size_t space = report.find(' ');
        if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || space == std::string::npos)
            return run;
        run.peakBytes = std::stoull(report.substr(0, space)) * 1024;
        run.error = report.substr(space + 1);
        run.ok = true;
        return run;
    }
}

TEST(MsgPackMemoryTest, CountsAreChargedTheirMemoryAndElementsOfNoBytesWhatTheyAre)
{
    using namespace RuvirIzedizControl;
    const std::string stringName = typeid(std::string).name();
    const std::size_t emptyStrings = 100000;  // 2 bytes each on the wire, a string object each in memory
    const struct
    {
        const char* label;
        std::function<std::string (const Utils::ByteArray&)> decode;
        Utils::ByteArray in;
        std::string expected;
    } cases[] = {
        {"elements without fields beyond the bytes left", Decode<One<std::vector<MetaTest::Empty>>>,
         MetaTest::Bytes("0F 0A"), ""},
        {"ten thousand elements without fields", Decode<One<std::vector<MetaTest::Empty>>>,
         MetaTest::Bytes("0F CD 27 10"), ""},
        {"elements without fields beyond the memory", Decode<One<std::vector<MetaTest::Empty>>>,
         MetaTest::Bytes("0F CE FF FF FF FF"), "Not enough byte to deserialize " + std::string(typeid(MetaTest::Empty).name())},
        {"empty strings within the memory", Decode<ClientEvent>,
         Payload(Raw("0A A0 0E 00 0F CD 27 10"), 10000, Raw("0A A0"), ""), ""},
        {"empty strings beyond the memory", Decode<ClientEvent>,
         Payload(Raw("0A A0 0E 00 0F CE 00 01 86 A0"), emptyStrings, Raw("0A A0"), ""),
         "Not enough byte to deserialize " + stringName},
        {"a wide string of four times its bytes", Decode<One<std::wstring>>,
         Payload(Raw("0B CE 00 10 00 00"), 0x100000, Raw("41"), ""), ""},
        // Each non-empty byte array owns a record block of a hundred bytes or so for its 4 on the wire.
        {"one-byte arrays within the memory", Decode<One<std::vector<Utils::ByteArray>>>,
         Payload(Raw("0F CD 03 E8"), 1000, Raw("0C 01 A1 41"), ""), ""},
        {"one-byte arrays beyond the memory", Decode<One<std::vector<Utils::ByteArray>>>,
         Payload(Raw("0F CE 00 10 00 00"), 0x100000, Raw("0C 01 A1 41"), ""),
         "Not enough byte to deserialize raw bytes array"},
        // A wide string of 4 characters takes a block of 48 bytes (room for 6 and the terminator).
        {"wide strings of four characters beyond the memory", Decode<One<std::vector<std::wstring>>>,
         Payload(Raw("0F CE 00 03 0D 40"), 200000, Raw("0B 04 41 41 41 41"), ""),
         "Not enough byte to deserialize " + std::string(typeid(unsigned short).name())},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.decode(c.in)) << c.label;

    One<std::vector<MetaTest::Empty>> many;
    BvMetaMsgpackSerializer::Deserialize(many, MetaTest::Bytes("0F CD 27 10"));
    EXPECT_EQ(10000u, many.m_value.size());
}

// One payload of 64 MiB each: 16M devices of two empty wide strings, 32M empty strings, a wide
// string of 64M characters. Each is refused or decoded within the reader's budget (eight times
// its size) and the margin the sanitizers' own memory needs (ThreadSanitizer's shadow memory is
// counted per byte); before the budget the first two took 16 and 18 times their size.
TEST(MsgPackMemoryTest, HostilePayloadsAreRefusedOrDecodedInMemoryASmallMultipleOfTheirSize)
{
    using namespace RuvirIzedizControl;
    const std::string stringName = typeid(std::string).name();
    const std::string deviceName = typeid(AudioDevice).name();
    const struct
    {
        const char* label;
        std::function<std::string (const Utils::ByteArray&)> decode;
        Utils::ByteArray in;
        std::string expected;
    } cases[] = {
        {"AudioDeviceListUpdate", Decode<AudioDeviceListUpdate>,
         Payload(Raw("0F CE 01 00 00 00"), 16 * c_mib, Raw("0B 00 0B 00"), Raw("00 00 03 00 0F 00 00 00 03 00")),
         "Not enough byte to deserialize " + deviceName},
        {"ClientEvent", Decode<ClientEvent>,
         Payload(Raw("0A A0 0E 00 0F CE 02 00 00 00"), 32 * c_mib, Raw("0A A0"), ""),
         "Not enough byte to deserialize " + stringName},
        {"DevVolume", Decode<DevVolume>,
         Payload(Raw("03 00 0B CE 04 00 00 00"), 64 * c_mib, Raw("41"), Raw("08 CA 00 00 00 00")), ""},
    };
    for (const auto& c : cases)
    {
        const std::function<std::string (const Utils::ByteArray&)> decode = c.decode;
        const Utils::ByteArray& in = c.in;
        const PeakRun run = DecodeInChild([&]() { return decode(in); }, in);
        ASSERT_TRUE(run.ok) << c.label;
        EXPECT_EQ(c.expected, run.error) << c.label;
        EXPECT_LE(run.peakBytes, (BvMeta::MsgPackDeserializer::c_memoryFactor + 1) * in.Size() * c_residentPerByte)
            << c.label;
        RecordProperty(std::string(c.label) + "_peak_mib", std::to_string(run.peakBytes / c_mib));
        std::printf("%s: %llu MiB above the input's %llu MiB\n", c.label,
                    static_cast<unsigned long long>(run.peakBytes / c_mib),
                    static_cast<unsigned long long>(in.Size() / c_mib));
    }
}

// 8 MiB of one-byte arrays, two million of them: each takes its element in the vector and its
// record's block. The decoding is refused within the reader's budget, with a margin for the
// sanitizers' redzones around blocks this small (their blocks take up to about 1.6 times the
// heap's own; ThreadSanitizer's shadow memory is counted per byte); before the records were charged
// it took 32 MiB plus a block per array, 260 MiB and more.
TEST(MsgPackMemoryTest, ArraysOfOneByteAreChargedTheirRecords)
{
    const Utils::ByteArray in = Payload(Raw("0F CE 00 20 00 00"), 2 * c_mib, Raw("0C 01 A1 41"), "");
    const std::uint64_t budget = BvMeta::MsgPackDeserializer::c_memoryFactor * in.Size() +
                                 BvMeta::MsgPackDeserializer::c_memorySlack;
    const PeakRun run = DecodeInChild([&]() { return Decode<One<std::vector<Utils::ByteArray>>>(in); }, in);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ("Not enough byte to deserialize raw bytes array", run.error);
    EXPECT_LE(run.peakBytes, 2 * budget * c_residentPerByte);
    RecordProperty("peak_mib", std::to_string(run.peakBytes / c_mib));
    std::printf("one-byte arrays: %llu MiB above the input's %llu MiB, budget %llu MiB\n",
                static_cast<unsigned long long>(run.peakBytes / c_mib),
                static_cast<unsigned long long>(in.Size() / c_mib), static_cast<unsigned long long>(budget / c_mib));
}
