/*
 * Checks the scrambled log file: a plain header of eight bytes, then the records as UTF-8 with
 * CRLF ends, XORed with a key stream that depends on a seed. Files are written through
 * CreateLogEncFileOutput and compared with bytes worked out here from std::mt19937, or turned back
 * into text by DecryptLogFile. Further tests cover failures on creation and on writing, and
 * StreamTransform by itself.
 */
#include <csignal>
#include <cstdint>
#include <random>
#include <string>

#include <sys/resource.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "BvLogV2/Output/LogDecryptor.h"
#include "BvLogV2/Output/LogEncFileOutputV2.h"
#include "BvLogV2/Output/LogStreamTransform.h"
#include "ESS/ErrorsSubsystem.h"
#include "LogFileTestHelpers.h"

namespace fs = boost::filesystem;

namespace
{
    using BvLogTest::FileTest;
    using BvLogTest::Pid;
    using BvLogTest::ReadBytes;

    const std::string c_encHeader("LOGZ\x20\x10\xAB\x01", 8);

    // The key stream computed independently: the top byte of each standard mt19937 output.
    std::string KeyStream(std::uint32_t seed, std::size_t size)
    {
        // One generator output is spent per key byte. Shifting 32 bits right by 24 leaves the
        // highest eight: 0xD091BB5C gives 0xD0.
        std::mt19937 generator(seed);
        std::string key;
        for (std::size_t i = 0; i < size; ++i)
            key += static_cast<char>(generator() >> 24);
        return key;
    }

    // The key must be at least as long as the text, since it is indexed without wrapping. Applying
    // the same key twice gives the text back.
    std::string Xor(std::string text, const std::string& key)
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>(text[i] ^ key[i]);
        return text;
    }

    // A scrambled file with the given records, written through the output.
    fs::path WriteLog(const fs::path& path, const std::vector<std::wstring>& records,
                      std::uint32_t seed = BvLogV2::c_logEncDefaultSeed)
    {
        BvLogV2::FileOutputRes res = BvLogV2::CreateLogEncFileOutput(path.wstring(), seed);
        for (const std::wstring& r : records)
            res.m_device->Write(r);
        // The name actually used is returned because it differs from the one asked for: "s.log"
        // gains "_pid" and the process id. The result object ends with this function, so callers
        // read the file after its handle on the device is gone.
        return res.m_fileName;
    }

    class EncFileOutputTest : public FileTest
    {
    };
}

TEST_F(EncFileOutputTest, HeaderIsPlainAndEveryBodyByteIsXoredWithOneContinuousKeyStream)
{
    const fs::path file = WriteLog(Dir() / "s.log", {L"ab", L"\u00fc\u20ac", L""});
    EXPECT_EQ(file, Dir() / ("s.log_pid" + Pid()));

    // 13 bytes in all: "ab" takes 2, the second record 2 + 3, and each of the three records adds a
    // CRLF. The empty record thus still uses up two key bytes.
    const std::string body = "ab\r\n\xC3\xBC\xE2\x82\xAC\r\n\r\n";
    EXPECT_EQ(ReadBytes(file), c_encHeader + Xor(body, KeyStream(BvLogV2::c_logEncDefaultSeed, body.size())));
}

TEST_F(EncFileOutputTest, OutputWithoutRecordsHoldsTheHeaderOnly)
{
    // A folder instead of a file name makes the output choose the name itself.
    const fs::path file = WriteLog(Dir(), {});
    EXPECT_EQ(ReadBytes(file), c_encHeader);
    EXPECT_EQ(file.extension(), ".log");
}

TEST_F(EncFileOutputTest, RecordsRoundTripThroughTheDecryptorByteForByte)
{
    const fs::path file = WriteLog(Dir() / "s.log", {L"first|line", L"multi\nline", L"caf\u00e9 \u4e2d\u6587 \U0001F600", L""});
    const fs::path out = Dir() / "out.txt";
    ASSERT_EQ(BvLogV2::DecryptLogFile(file, out), "");
    // Line breaks inside a record stay a bare LF; only the record ends are CRLF. The literal is
    // split after the byte order mark because the "f" of "first" would otherwise be read as part
    // of the hex escape.
    EXPECT_EQ(ReadBytes(out), "\xEF\xBB\xBF" "first|line\r\nmulti\nline\r\ncaf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\r\n\r\n");
}

TEST_F(EncFileOutputTest, KeyStreamRunsOnAcrossRecords)
{
    const fs::path two = WriteLog(Dir() / "two.log", {L"one", L"two"});
    // Holds the same plain bytes as the two records above. If the key started afresh with each
    // record, "two" would be scrambled differently and the files would differ from the sixth body
    // byte on.
    const fs::path joined = WriteLog(Dir() / "joined.log", {L"one\r\ntwo"});
    EXPECT_EQ(ReadBytes(two), ReadBytes(joined));
}

TEST_F(EncFileOutputTest, SeedIsASetting)
{
    const std::uint32_t seed = 12345;
    const fs::path file = WriteLog(Dir() / "s.log", {L"secret text"}, seed);
    EXPECT_EQ(ReadBytes(file), c_encHeader + Xor("secret text\r\n", KeyStream(seed, 13)));

    ASSERT_EQ(BvLogV2::DecryptLogFile(file, Dir() / "right.txt", seed), "");
    EXPECT_EQ(ReadBytes(Dir() / "right.txt"), "\xEF\xBB\xBF" "secret text\r\n");
    // A wrong seed is not reported as an error: the header is the same for both seeds, so only the
    // resulting text shows the mismatch.
    ASSERT_EQ(BvLogV2::DecryptLogFile(file, Dir() / "wrong.txt"), "");
    EXPECT_NE(ReadBytes(Dir() / "wrong.txt"), "\xEF\xBB\xBF" "secret text\r\n");
}

TEST_F(EncFileOutputTest, ExistingFileIsEmptied)
{
    // Uses the very name the output will pick. Overwriting without emptying would leave 92 of the
    // 100 bytes behind the header.
    BvLogTest::WriteBytes(Dir() / ("s.log_pid" + Pid()), std::string(100, 'x'));
    EXPECT_EQ(ReadBytes(WriteLog(Dir() / "s.log", {})), c_encHeader);
}

TEST_F(EncFileOutputTest, CreationErrors)
{
    // No name (a folder under a regular file): the alert, then the exception.
    BvLogTest::WriteBytes(Dir() / "file", "x");
    try
    {
        BvLogV2::CreateLogEncFileOutput((Dir() / "file" / "sub").wstring());
        FAIL() << "no exception";
    }
    catch (const ESS::Exception& e)
    {
        EXPECT_NE(std::string(e.what()).find("Can't open file "), std::string::npos) << e.what();
    }
    EXPECT_EQ(ShownAlertHeader(), "Cannot write to log.");

    // A device planted under the name as a link: refused, never opened through.
    if (fs::exists("/dev/null"))
    {
        // The link must carry the process id suffix, or the output would simply create a new file
        // next to it.
        fs::create_symlink("/dev/null", Dir() / ("null.log_pid" + Pid()));
        try
        {
            BvLogV2::CreateLogEncFileOutput((Dir() / "null.log").wstring());
            FAIL() << "no exception";
        }
        catch (const ESS::Exception& e)
        {
            EXPECT_NE(std::string(e.what()).find("Can't open file " + (Dir() / ("null.log_pid" + Pid())).string() + ": "),
                      std::string::npos)
                << e.what();
        }
    }
}

namespace
{
    // The file may not grow past 64 bytes: the first long record fails.
    void WriteBeyondTheFileSizeLimit(const fs::path& root)
    {
        // By default SIGXFSZ ends the process; when ignored, the write past the limit returns an
        // error that the output can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The header and "short" with its CRLF make 8 + 7 = 15 bytes and fit; the next record
        // needs 102 more. The limit holds for the whole process, hence the child.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        BvLogV2::FileOutputRes res = BvLogV2::CreateLogEncFileOutput((root / "s.log").wstring());
        auto& output = dynamic_cast<BvLogV2::LogFileOutputBase&>(*res.m_device);
        output.Write(L"short");
        const bool firstOk = output.Enabled();
        output.Write(std::wstring(100, L'x'));
        // Waits for the stop message to be dealt with before the last alert is read.
        output.WaitStopMessage();
        const bool stopped = !output.Enabled() && MacStandIn::LastAlert() &&
            MacStandIn::LastAlert()->header == L"Cannot write to log.";
        std::cerr << (firstOk && stopped ? "stopped" : "not stopped");
        std::exit(0);
    }
}

TEST(EncFileOutputDeathTest, FailedWriteStopsTheOutput)
{
    QTemporaryDir dir;
    EXPECT_EXIT(WriteBeyondTheFileSizeLimit(fs::path(dir.path().toStdString())), ::testing::ExitedWithCode(0),
                "stopped");
}

TEST(StreamTransformTest, KeyBytesAreTheTopBytesOfTheGenerator)
{
    BvLogV2::StreamTransform transform(77);
    // XOR with zero leaves the key byte unchanged, so the output is the key stream itself. Blocks
    // of 600 and 400 bytes must join up to one stream of 1000, which shows that the generator's
    // state carries over between calls.
    const std::string zeros(1000, '\0');
    const Utils::ByteArray a = transform.BlockProcess(zeros.data(), 600);
    const Utils::ByteArray b = transform.BlockProcess(zeros.data(), 400);
    const std::string key = KeyStream(77, 1000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.GetData()), a.Size()), key.substr(0, 600));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetData()), b.Size()), key.substr(600));
}

TEST(StreamTransformDeathTest, NullDataAndEmptyBlocksAreFatal)
{
    BvLogV2::StreamTransform transform;
    // A valid address, so that in the second call the count of zero is the only thing wrong.
    const char byte = 0;
    EXPECT_DEATH(transform.BlockProcess(nullptr, 1), "p != 0");
    EXPECT_DEATH(transform.BlockProcess(&byte, 0), "count > 0");
}
