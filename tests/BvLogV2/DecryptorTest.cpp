/*
 * Checks how scrambled logs are turned back into text, from single devices up to whole folders.
 * Inputs come either from the real encrypted output, through MakeLog, or are put together by hand
 * from c_header and Scramble. They then go through DecryptLogFile, through DecryptBody on Qt
 * devices that can be made to fail, or through the command functions LogDecr and LogDecrPath,
 * whose console text is captured and compared in full or by its start. A good result is a UTF-8
 * byte order mark followed by the plain text, in a file with "_dc" added to the log's stem. Files
 * are made in the fixture's folder, and several tests give each case a subfolder so that a folder
 * walk sees just that case's logs.
 */
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QIODevice>

#include "BvLogV2/Output/LogDecryptor.h"
#include "BvLogV2/Output/LogEncFileOutputV2.h"
#include "BvLogV2/Output/LogStreamTransform.h"
#include "LogFileTestHelpers.h"
#include "Utils/AppEntry.h"
#include "Utils/ArgStringList.h"
#include "Utils/DelayInit.h"

namespace fs = boost::filesystem;

namespace
{
    using BvLogTest::CoutCapture;
    using BvLogTest::FileTest;
    using BvLogTest::ReadBytes;
    using BvLogTest::WriteBytes;

    // The eight bytes a log must start with. A change in the first four is reported as "Bad
    // header", one in the last four as "Bad version".
    const std::string c_header("LOGZ\x20\x10\xAB\x01", 8);
    // The UTF-8 byte order mark, which is expected at the start of each decrypted result.
    const std::string c_bom = "\xEF\xBB\xBF";

    // Makes a log body that DecryptLogFile can undo once c_header is put before it. Each call
    // starts from a new transform in its default state.
    std::string Scramble(const std::string& body)
    {
        // An empty body is returned at once, so the transform is not asked to process zero bytes.
        if (body.empty())
            return body;
        BvLogV2::StreamTransform key;
        const Utils::ByteArray b = key.BlockProcess(body.data(), body.size());
        return std::string(reinterpret_cast<const char*>(b.GetData()), b.Size());
    }

    // A device that serves some bytes, then fails; or accepts some bytes, then fails.
    class FailingDevice : public QIODevice
    {
    public:
        // The second argument is a budget for the device's whole life, not for one write.
        FailingDevice(std::string data, qint64 writable) : m_data(std::move(data)), m_writable(writable)
        {
            // Unbuffered, so that reads and writes reach readData and writeData directly and the
            // failure comes at the exact byte the test chose.
            open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        }
        // A sequential device has no fixed size to look up, so the failure shows only when a read
        // is tried.
        bool isSequential() const override { return true; }

    protected:
        // Hands out the data from the front. Once it is used up the answer is -1, Qt's error
        // value, and not the 0 of a read that merely found nothing.
        qint64 readData(char* out, qint64 max) override
        {
            if (m_data.empty())
                return -1;
            const qint64 n = std::min<qint64>(max, static_cast<qint64>(m_data.size()));
            std::copy(m_data.begin(), m_data.begin() + n, out);
            // What was served is dropped, so the next read goes on where this one ended.
            m_data.erase(0, static_cast<std::size_t>(n));
            return n;
        }
        // Takes bytes until the budget is spent and throws them away. With a budget of 5 a write
        // of 10 returns 5, and the next one returns -1.
        qint64 writeData(const char*, qint64 size) override
        {
            const qint64 n = std::min(size, m_writable);
            m_writable -= n;
            return n == 0 ? -1 : n;
        }

    private:
        std::string m_data;
        qint64 m_writable;
    };

    // The arguments as the command functions take them: the first item is already the file or
    // folder, with no program name before it.
    Utils::ArgStringList Args(const std::vector<std::string>& items)
    {
        Utils::ArgStringList args;
        for (const std::string& item : items)
            args.push_back(item);
        return args;
    }

    // Splits captured text at line feeds. The line feed at the end adds no empty last item, so the
    // result can be compared with a plain list of lines.
    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    class DecryptorTest : public FileTest
    {
    protected:
        // Writes a real log and moves it to the given name under the test's folder; the name may
        // hold a subfolder, which must exist already. Moving it, not copying, leaves no second log
        // behind for a folder walk to find.
        fs::path MakeLog(const std::string& name, const std::vector<std::wstring>& records)
        {
            BvLogV2::FileOutputRes res = BvLogV2::CreateLogEncFileOutput((Dir() / "tmp.log").wstring());
            for (const std::wstring& r : records)
                res.m_device->Write(r);
            // The device is destroyed first, so writing has ended before the file is moved and
            // read. The move uses the name the output reported, not the one asked for.
            res.m_device.reset();
            fs::rename(res.m_fileName, Dir() / name);
            return Dir() / name;
        }
    };
}

// Each refusal gives its own text, and the checks run in the order size, header, version.
TEST_F(DecryptorTest, InputsThatAreNoScrambledLog)
{
    struct Case
    {
        std::string content;
        std::string error;
    };
    // Seven bytes fail on size although their start is right. The version texts hold zero bytes,
    // so they need an explicit length of 8. The last one has the final four bytes of c_header in
    // reverse, which shows that their order counts.
    const Case cases[] = {
        {"", "Bad size"},
        {"LOGZ\x20\x10\xAB", "Bad size"},
        {"LOGX\x20\x10\xAB\x01", "Bad header"},
        {c_bom + "time|thread", "Bad header"},
        {std::string("LOGZ\x00\x00\x00\x01", 8), "Bad version"},
        {std::string("LOGZ\x01\xAB\x10\x20", 8) + "body", "Bad version"},
    };
    for (const Case& c : cases)
    {
        WriteBytes(Dir() / "in.log", c.content);
        EXPECT_EQ(BvLogV2::DecryptLogFile(Dir() / "in.log", Dir() / "out.log"), c.error) << c.content;
        // A refused input must not leave an empty result behind, so the output may be opened only
        // after the header has passed.
        EXPECT_FALSE(fs::exists(Dir() / "out.log"));
    }

    EXPECT_EQ(BvLogV2::DecryptLogFile(Dir() / "missing.log", Dir() / "out.log"), "Can't open input file");
    // A header with no body is a valid log, so the only thing left to fail is the output, whose
    // folder does not exist.
    WriteBytes(Dir() / "in.log", c_header);
    EXPECT_EQ(BvLogV2::DecryptLogFile(Dir() / "in.log", Dir() / "no" / "out.log"), "Can't open output file");
}

TEST_F(DecryptorTest, BodiesAroundTheChunkSize)
{
    // The chunk is 131072 bytes. The sizes are nothing, one byte, one less than a chunk, exactly
    // one, one more, and three full chunks, where the read after the last chunk must count as the
    // end and not as an error.
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(131071), std::size_t(131072),
                                   std::size_t(131073), std::size_t(3 * 131072)})
    {
        std::string body(size, '\0');
        // The letters repeat every 26 bytes, and 131072 leaves a remainder of 6, so the second
        // chunk starts with "g" and the third with "m". Chunks in the wrong order would therefore
        // show.
        for (std::size_t i = 0; i < size; ++i)
            body[i] = static_cast<char>('a' + i % 26);
        WriteBytes(Dir() / "in.log", c_header + Scramble(body));
        ASSERT_EQ(BvLogV2::DecryptLogFile(Dir() / "in.log", Dir() / "out.log"), "") << size;
        // Compared inside EXPECT_TRUE, so a failure prints the size and not two texts of up to
        // 393219 bytes.
        EXPECT_TRUE(ReadBytes(Dir() / "out.log") == c_bom + body) << size;
    }
}

TEST_F(DecryptorTest, ReadAndWriteErrorsAreFailures)
{
    {
        // One full chunk, then the read fails.
        FailingDevice in(std::string(131072, 'x'), 0);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_EQ(BvLogV2::details::DecryptBody(in, out, BvLogV2::c_logEncDefaultSeed), "Error read block");
        // The mark and the chunk read before the error have been written and stay in the output: 3
        // + 131072 bytes.
        EXPECT_EQ(out.data().size(), 3 + 131072);
    }
    {
        QBuffer in;
        in.setData(QByteArray(10, 'x'));
        in.open(QIODevice::ReadOnly);
        // Room for two bytes, one less than the mark needs.
        FailingDevice out("", 2);
        EXPECT_EQ(BvLogV2::details::DecryptBody(in, out, BvLogV2::c_logEncDefaultSeed),
                  "Can't write BOM to output file");
    }
    {
        QBuffer in;
        in.setData(QByteArray(10, 'x'));
        in.open(QIODevice::ReadOnly);
        // Room for the mark and five of the ten body bytes, so the mark passes and the body's
        // write is the one that fails.
        FailingDevice out("", 3 + 5);
        EXPECT_EQ(BvLogV2::details::DecryptBody(in, out, BvLogV2::c_logEncDefaultSeed), "Error write block");
    }
}

// A file the system does not let it write is named with the system's reason; other devices give
// the texts alone.
TEST_F(DecryptorTest, WriteErrorsOfAFileCarryTheSystemsReason)
{
    QBuffer in;
    in.setData(QByteArray(10, 'x'));
    in.open(QIODevice::ReadOnly);
    // On Linux this device opens normally and refuses the data with "no space left". QFile buffers
    // small writes, so the three bytes of the mark seem to succeed and the failure comes out as a
    // block error when the buffer is flushed.
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    const BvLogV2::DecryptResult result = BvLogV2::details::DecryptBodyWithReason(in, full, BvLogV2::c_logEncDefaultSeed);
    EXPECT_EQ(result.error, "Error write block");
    EXPECT_EQ(result.reason, "/dev/full: No space left on device");

    // The first call has read the buffer to its end. Without going back, the second would find no
    // body and have nothing to fail on.
    in.seek(0);
    FailingDevice out("", 3 + 5);
    const BvLogV2::DecryptResult other = BvLogV2::details::DecryptBodyWithReason(in, out, BvLogV2::c_logEncDefaultSeed);
    EXPECT_EQ(other.error, "Error write block");
    EXPECT_EQ(other.reason, "");
}

TEST_F(DecryptorTest, LogDecrWritesTheResultBesideTheInput)
{
    // The records are passed without line ends; the result below shows that each one is stored
    // with "\r\n".
    const fs::path in = MakeLog("log_240131_093015_pid4242.log", {L"hello", L"world"});
    const fs::path out = Dir() / "log_240131_093015_pid4242_dc.log";
    CoutCapture capture;
    EXPECT_EQ(BvLogV2::LogDecr(Args({in.string()})), 0);
    EXPECT_EQ(capture.Text(), "File saved as " + out.string() + "\n");
    EXPECT_EQ(ReadBytes(out), c_bom + "hello\r\nworld\r\n");
}

TEST_F(DecryptorTest, LogDecrReportsErrorsAndUsage)
{
    {
        CoutCapture capture;
        // The input cannot be opened, so the line carries the system's reason between the error
        // text and the file's path.
        EXPECT_EQ(BvLogV2::LogDecr(Args({(Dir() / "missing.log").string()})), BvLogV2::c_decryptFailed);
        EXPECT_EQ(capture.Text(), "Error: Can't open input file: No such file or directory (file " +
                                      (Dir() / "missing.log").string() + ")\n");
    }
    // Without exactly one argument, or with an empty one: the line naming what is missing,
    // surplus or empty, then the usage.
    const struct
    {
        // Both command functions have the same signature, so a pointer lets one loop cover them.
        int (*entry)(const Utils::ArgStringList&);
        Utils::ArgStringList args;
        std::string out;
    } cases[] = {
        {&BvLogV2::LogDecr, Args({}), "LogDecr: argument 1 (file) is missing\nPlease, pass encrypted log name as first arg!\n"},
        {&BvLogV2::LogDecr, Args({"a.log", "b.log"}),
         "LogDecr: 2 arguments given, at most 1 (file)\nPlease, pass encrypted log name as first arg!\n"},
        {&BvLogV2::LogDecrPath, Args({}),
         "LogDecrPath: argument 1 (folder) is missing\nPlease, pass path with encrypted logs as first arg!\n"},
        {&BvLogV2::LogDecrPath, Args({"a", "b"}),
         "LogDecrPath: 2 arguments given, at most 1 (folder)\nPlease, pass path with encrypted logs as first arg!\n"},
        {&BvLogV2::LogDecr, Args({""}),
         "LogDecr: argument 1 (file) '' is empty: no log to read\nPlease, pass encrypted log name as first arg!\n"},
        {&BvLogV2::LogDecrPath, Args({""}),
         "LogDecrPath: argument 1 (folder) '' is empty: no folder to read\nPlease, pass path with encrypted logs as "
         "first arg!\n"},
    };
    for (const auto& c : cases)
    {
        CoutCapture capture;
        // Wrong usage returns -1, while a log that could not be decrypted is reported through
        // c_decryptFailed.
        EXPECT_EQ(c.entry(c.args), -1) << c.out;
        EXPECT_EQ(capture.Text(), c.out);
    }
}

// A result that would be written over its own log (its name a link to the log, or the log's
// second name) is refused with a line naming it, by both modes; the log stays as it was.
TEST_F(DecryptorTest, TheOutputNeverReplacesItsInput)
{
    const struct
    {
        const char* what;
        // Makes the name "at" lead to the existing log "to". The symbolic link stores only the
        // file name, which is resolved from the link's own folder; that works because both lie in
        // the same one.
        void (*link)(const fs::path& to, const fs::path& at);
    } cases[] = {
        {"symbolic link", [](const fs::path& to, const fs::path& at) { fs::create_symlink(to.filename(), at); }},
        {"hard link", [](const fs::path& to, const fs::path& at) { fs::create_hard_link(to, at); }},
    };
    for (const auto& c : cases)
    {
        // Each kind of link has its own folder, so the walk of LogDecrPath finds x.log as its only
        // log.
        const fs::path folder = Dir() / c.what;
        fs::create_directory(folder);
        const fs::path in = MakeLog(std::string(c.what) + "/x.log", {L"kept"});
        // Opening the output would empty the log before it was read. The bytes are therefore kept
        // here and compared after each attempt, not only the error text.
        const std::string before = ReadBytes(in);
        const fs::path out = folder / "x_dc.log";
        c.link(in, out);
        // The common start of both messages. LogDecr closes it with the full path it was given,
        // LogDecrPath with the bare file name.
        const std::string refusal = "Error: Output file is the input file: " + out.string() + " (file ";
        {
            CoutCapture capture;
            EXPECT_EQ(BvLogV2::LogDecr(Args({in.string()})), BvLogV2::c_decryptFailed) << c.what;
            EXPECT_EQ(capture.Text(), refusal + in.string() + ")\n") << c.what;
        }
        EXPECT_EQ(ReadBytes(in), before) << c.what;
        {
            CoutCapture capture;
            EXPECT_EQ(BvLogV2::LogDecrPath(Args({folder.string()})), BvLogV2::c_decryptFailed) << c.what;
            EXPECT_EQ(capture.Text(), refusal + "x.log)\nDone: none; not done: x.log\n") << c.what;
        }
        EXPECT_EQ(ReadBytes(in), before) << c.what;
        // The plainest form of the same mistake: one path given as both input and output.
        EXPECT_EQ(BvLogV2::DecryptLogFile(in, in), "Output file is the input file") << c.what;
        EXPECT_EQ(ReadBytes(in), before) << c.what;
    }
}

// A folder without a log to decrypt (empty, or only other files, earlier results and a folder
// named like a log) is a failure that says so: nothing was decrypted.
TEST_F(DecryptorTest, LogDecrPathWithoutALogSaysSo)
{
    const fs::path empty = Dir() / "empty";
    fs::create_directory(empty);
    // Each entry here fails one condition: the wrong extension, the "_dc.log" ending, or not being
    // a regular file.
    const fs::path others = Dir() / "others";
    fs::create_directory(others);
    WriteBytes(others / "notes.txt", "not a log");
    WriteBytes(others / "old_dc.log", "an earlier result");
    fs::create_directory(others / "sub");
    fs::create_directory(others / "sub.log");
    for (const fs::path& folder : {empty, others})
    {
        CoutCapture capture;
        EXPECT_EQ(BvLogV2::LogDecrPath(Args({folder.string()})), BvLogV2::c_decryptFailed) << folder;
        EXPECT_EQ(capture.Text(), "Error: No log file in " + folder.string() + " (a name ending in .log, not in _dc.log)\n");
    }
}

TEST_F(DecryptorTest, LogDecrPathDecryptsEveryLogOfTheFolder)
{
    MakeLog("a.log", {L"from a"});
    MakeLog("b.log", {L"from b"});
    WriteBytes(Dir() / "notes.txt", "not a log");
    fs::create_directory(Dir() / "sub");
    MakeLog("sub/c.log", {L"nested"});
    // Only regular files: a folder named like a log, first in name order, is passed over.
    fs::create_directory(Dir() / "0.log");
    // A set, because this test does not look at the order of the lines;
    // LogDecrPathGoesInNameOrderAndSaysWhatItDidBeforeAnError does.
    const std::set<std::string> expected{"File a.log saved as " + (Dir() / "a_dc.log").string(),
                                         "File b.log saved as " + (Dir() / "b_dc.log").string()};

    // The second walk meets the first one's plain "_dc.log" results and leaves them out: it
    // decrypts the same files again, and succeeds.
    for (int run = 1; run <= 2; ++run)
    {
        CoutCapture capture;
        EXPECT_EQ(BvLogV2::LogDecrPath(Args({Dir().string()})), 0) << "run " << run;
        const std::vector<std::string> lines = Lines(capture.Text());
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected) << "run " << run << ": " << capture.Text();
        EXPECT_EQ(ReadBytes(Dir() / "a_dc.log"), c_bom + "from a\r\n");
        EXPECT_EQ(ReadBytes(Dir() / "b_dc.log"), c_bom + "from b\r\n");
    }
    // This file would exist if the second run had taken a_dc.log for a log. The next two checks
    // show that subfolders are not entered and that other extensions are left alone.
    EXPECT_FALSE(fs::exists(Dir() / "a_dc_dc.log"));
    EXPECT_FALSE(fs::exists(Dir() / "sub" / "c_dc.log"));
    EXPECT_FALSE(fs::exists(Dir() / "notes_dc.log"));
}

// The walk stops at the first file that fails, its line names that file, and the next one says
// that nothing was done.
TEST_F(DecryptorTest, LogDecrPathNamesTheFileItStoppedAt)
{
    const struct
    {
        const char* name;
        // A std::string with its length, since the bytes for old.log contain zeros that would end
        // a C string.
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"plain.log", "a plain log written in debug mode\n", "Bad header"},
        {"short.log", "LOGZ", "Bad size"},
        {"old.log", std::string("LOGZ\x00\x00\x00\x01", 8) + "body", "Bad version"},
    };
    for (const auto& c : cases)
    {
        // One folder per case, so the failing file is also the only one: nothing is done, and the
        // file itself counts as not done.
        const fs::path folder = Dir() / (std::string("case_") + c.name);
        fs::create_directory(folder);
        WriteBytes(folder / c.name, c.bytes);

        CoutCapture capture;
        EXPECT_EQ(BvLogV2::LogDecrPath(Args({folder.string()})), BvLogV2::c_decryptFailed) << c.name;
        EXPECT_EQ(capture.Text(), std::string("Error: ") + c.reason + " (file " + c.name + ")\nDone: none; not done: " +
                                      c.name + "\n");
    }
}

TEST_F(DecryptorTest, LogDecrPathOnAMissingFolderReportsAnError)
{
    CoutCapture capture;
    EXPECT_EQ(BvLogV2::LogDecrPath(Args({(Dir() / "missing").string()})), BvLogV2::c_decryptFailed);
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the text and leaves the rest of the message open.
    EXPECT_EQ(capture.Text().rfind("Error: Can't read folder " + (Dir() / "missing").string(), 0), 0u)
        << capture.Text();
}

TEST_F(DecryptorTest, EntryModesAreRegistered)
{
    // The initialisation that makes the modes known runs once per process, and another test may
    // have run it already.
    if (!Utils::DelayInitHost::Inst().InitDone())
        Utils::DelayInitHost::Inst().DoInit();
    EXPECT_TRUE(Utils::AppEntryRegistry::Contains("LogDecr"));
    EXPECT_TRUE(Utils::AppEntryRegistry::Contains("LogDecrPath"));

    const fs::path in = MakeLog("x.log", {L"via entry"});
    std::string exe = "app";
    std::string arg = in.string();
    // The argument array needs writable characters, hence the two local strings, and it ends with
    // a null pointer that the count of 2 leaves out.
    char* argv[] = {&exe[0], &arg[0], nullptr};
    std::ostringstream runnerOut;
    CoutCapture capture;
    // The log's path travels through the runner to LogDecr. Its message is looked for on the
    // standard output, not in the stream given to the runner.
    EXPECT_EQ(Utils::AppEntryRun("LogDecr", false, 2, argv, runnerOut), 0);
    EXPECT_EQ(capture.Text(), "File saved as " + (Dir() / "x_dc.log").string() + "\n");
}

// A file LogDecr cannot do is named with the system's reason where the system gave one (an empty
// name is refused as an argument: LogDecrReportsErrorsAndUsage).
TEST_F(DecryptorTest, LogDecrNamesTheFileAndTheReason)
{
    const fs::path missing = Dir() / "missing.log";
    const fs::path folder = Dir() / "folder.log";
    fs::create_directory(folder);
    const fs::path plain = Dir() / "plain.log";
    WriteBytes(plain, "a plain log written in debug mode\n");
    // Its result's name is taken by a folder.
    const fs::path blocked = MakeLog("blocked.log", {L"record"});
    // The log itself is good; only the name of its result is taken, so the failure comes from
    // opening the output.
    fs::create_directory(Dir() / "blocked_dc.log");
    // Three cases end with a reason from opening a file. "Bad header" has none, because that file
    // opened normally and was refused for its content.
    const struct
    {
        std::string arg;
        std::string out;
    } cases[] = {
        {missing.string(), "Error: Can't open input file: No such file or directory (file " + missing.string() + ")\n"},
        {folder.string(), "Error: Can't open input file: file to open is a directory (file " + folder.string() + ")\n"},
        {plain.string(), "Error: Bad header (file " + plain.string() + ")\n"},
        {blocked.string(), "Error: Can't open output file: " + (Dir() / "blocked_dc.log").string() +
                               ": Is a directory (file " + blocked.string() + ")\n"},
    };
    for (const auto& c : cases)
    {
        CoutCapture capture;
        EXPECT_EQ(BvLogV2::LogDecr(Args({c.arg})), BvLogV2::c_decryptFailed) << c.arg;
        EXPECT_EQ(capture.Text(), c.out);
    }
}

// LogDecrPath does the logs in name order (bytes), whatever the folder's order; at a failure it
// stops, and says which logs it had done and which not.
TEST_F(DecryptorTest, LogDecrPathGoesInNameOrderAndSaysWhatItDidBeforeAnError)
{
    enum Kind { Good, Bad, Blocked };  // Blocked: its result's name is taken by a folder
    // The result's path of <stem>.log in the case's folder.
    const auto result = [this](const std::string& what, const std::string& stem) {
        // The same path serves the expected messages, the blocking folder and the checks on the
        // results.
        return (Dir() / what / (stem + "_dc.log")).string();
    };
    const struct
    {
        std::string what;
        // The stems are listed out of name order, so that following the order of creation would
        // give a different output.
        std::vector<std::pair<std::string, Kind>> logs;  // stem, kind; made in this order
        std::string out;
        int status;
        // Taken from the expected messages: for c, a, d good and b bad, the sorted order is a, b,
        // c, d. Only a is done; c and d are good but come after the failure.
        std::set<std::string> done;  // the stems whose results are written
    } cases[] = {
        {"all good",
         {{"c", Good}, {"a", Good}, {"e", Good}, {"B", Good}, {"f", Good}, {"d", Good}},
         "File B.log saved as " + result("all good", "B") + "\nFile a.log saved as " + result("all good", "a") +
             "\nFile c.log saved as " + result("all good", "c") + "\nFile d.log saved as " + result("all good", "d") +
             "\nFile e.log saved as " + result("all good", "e") + "\nFile f.log saved as " + result("all good", "f") + "\n",
         0, {"B", "a", "c", "d", "e", "f"}},
        {"the first one bad",
         {{"c", Good}, {"a", Bad}, {"b", Good}},
         "Error: Bad header (file a.log)\nDone: none; not done: a.log, b.log, c.log\n", BvLogV2::c_decryptFailed, {}},
        {"one in the middle bad",
         {{"c", Good}, {"a", Good}, {"d", Good}, {"b", Bad}},
         "File a.log saved as " + result("one in the middle bad", "a") +
             "\nError: Bad header (file b.log)\nDone: a.log; not done: b.log, c.log, d.log\n",
         BvLogV2::c_decryptFailed, {"a"}},
        {"the last one's result blocked",
         {{"c", Blocked}, {"a", Good}, {"b", Good}},
         "File a.log saved as " + result("the last one's result blocked", "a") + "\nFile b.log saved as " +
             result("the last one's result blocked", "b") + "\nError: Can't open output file: " +
             result("the last one's result blocked", "c") +
             ": Is a directory (file c.log)\nDone: a.log, b.log; not done: c.log\n",
         BvLogV2::c_decryptFailed, {"a", "b"}},
    };
    // In the first case B comes before a, since a capital letter has the smaller byte value.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path folder = Dir() / c.what;
        fs::create_directory(folder);
        for (const auto& log : c.logs)
        {
            // Good and blocked logs are made as made.log in the outer folder and then moved here;
            // a bad one is plain text without the header.
            const fs::path path = folder / (log.first + ".log");
            if (log.second == Bad)
                WriteBytes(path, "a plain log\n");
            else
                fs::rename(MakeLog("made.log", {L"from " + std::wstring(log.first.begin(), log.first.end())}), path);
            // A folder at the result's name makes opening the output fail, although the log can be
            // read.
            if (log.second == Blocked)
                fs::create_directory(result(c.what, log.first));
        }

        CoutCapture capture;
        EXPECT_EQ(BvLogV2::LogDecrPath(Args({folder.string()})), c.status);
        EXPECT_EQ(capture.Text(), c.out);
        for (const auto& log : c.logs)
        {
            // Logs named as done must have their full text. Any other must have no result at all,
            // except a blocked one, where the folder made above already exists under that name.
            if (c.done.count(log.first) != 0)
            {
                EXPECT_EQ(ReadBytes(result(c.what, log.first)), c_bom + "from " + log.first + "\r\n") << log.first;
            }
            else if (log.second != Blocked)
            {
                EXPECT_FALSE(fs::exists(result(c.what, log.first))) << log.first;
            }
        }
    }
}
