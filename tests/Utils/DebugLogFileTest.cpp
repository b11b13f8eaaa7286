/*
 * Checks the fallback debug log and the text file writer by reading back the files they leave
 * behind. Log cases run in a child process, because the log is set up once per process: the
 * fixture makes a folder, the child points the log at it and writes, and the parent then inspects
 * the file. The child reports what the parent cannot see through its exit code. Writer cases run
 * in the test process itself, and most close the writer by leaving its scope before they read the
 * file.
 */
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include "Utils/DebugLogFile.h"
#include "Utils/ExeName.h"
#include "Utils/StringHelpers.h"
#include "Utils/TextFileWriter.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;
namespace fs = boost::filesystem;

namespace
{
    // The UTF-8 byte-order mark, expected once at the start of a newly created file.
    const std::string c_bom = "\xEF\xBB\xBF";

    // Whether the whole of 'text' (UTF-8) matches 'pattern'.
    bool WholeMatch(const std::string& text, const std::string& pattern)
    {
        const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromStdString(pattern)));
        return re.match(QString::fromStdString(text)).hasMatch();
    }

    // Returns the permission bits alone, without the file type. A file that cannot be examined
    // gives 0, which cannot pass for the expected 0600.
    mode_t Mode(const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    }

    // The fallback debug log is process-wide and set up once, so each case runs in a child
    // process whose temporary folder is 'dir' and whose executable is 'dir'/app.bin.
    void StartChild(const fs::path& dir)
    {
        ::setenv("TMPDIR", dir.c_str(), 1);
        // Static storage keeps the characters and the argv array alive after this function
        // returns, whatever Init keeps of them.
        static std::string exe;
        exe = (dir / "app.bin").string();
        // Built after the assignment above, so the pointer refers to the final path and not to the
        // still empty string.
        static char* argv[] = {&exe[0], nullptr};
        Utils::ExeName::Init(1, argv, "{", "}");
    }

    // The parent makes the folder; the child process (a new run of this binary) finds it through
    // the environment it inherits instead of making its own.
    const char* const c_dirVar = "BV_TEST_DEBUG_LOG_DIR";

    // Gives parent and child the same folder. SetUp runs in both processes and tells them apart by
    // the environment variable: absent, it is the parent, which creates the folder and exports its
    // path; present, it is the child, which adopts that path.
    class DebugLogFileDeathTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (const char* inherited = std::getenv(c_dirVar))
            {
                m_path = inherited;
            }
            else
            {
                m_dir.reset(new UtilsTest::TempDir());
                m_path = m_dir->Path();
                ::setenv(c_dirVar, m_path.c_str(), 1);
            }
            // Done in both processes, and harmless to repeat because the file is empty. The log
            // name below is the executable's name without its extension: app.bin gives
            // debug_log_app.txt.
            Utils::StringToFile((m_path / "app.bin").string(), "");
            m_log = (m_path / "debug_log_app.txt").string();
        }

        // Without this the next test in the parent would find the old variable, take itself for a
        // child and reuse the previous folder.
        void TearDown() override { ::unsetenv(c_dirVar); }

        // The child process runs the test body again up to the statement it checks: preparations
        // of the folder are made once, by the parent.
        bool InParent() const { return m_dir != nullptr; }

        std::string In(const std::string& name) const { return (m_path / name).string(); }

        // Stays null in the child, which is what InParent relies on.
        std::unique_ptr<UtilsTest::TempDir> m_dir;
        fs::path m_path;
        std::string m_log;
    };
}

TEST(DebugLogFileTest, TimeTextIsTheLongFormWithMilliseconds)
{
    using namespace boost::posix_time;
    // Microseconds are cut to milliseconds, not rounded: 42318 gives .042, and 999999 in the
    // second case gives .999 without carrying into the next second.
    const ptime t(boost::gregorian::date(2026, 12, 11),
                  hours(14) + minutes(3) + seconds(7) + microseconds(42318));
    EXPECT_EQ(Utils::DebugLogFile::TimeText(t), L"2026-12-11 14:03:07.042 12/11/2026");
    const ptime morning(boost::gregorian::date(2024, 1, 2), seconds(1) + microseconds(999999));
    EXPECT_EQ(Utils::DebugLogFile::TimeText(morning), L"2024-01-02 00:00:01.999 01/02/2024");
}

TEST_F(DebugLogFileDeathTest, WritesLinesToTheFileNamedAfterTheExecutable)
{
    {
        // Everything in this function happens in the child, so its environment and log state do
        // not reach the parent or later tests.
        const auto child = [&]()
        {
            StartChild(m_path);
            Utils::DebugLogFile::Write(std::string("one"), false);
            Utils::DebugLogFile::Write(std::wstring(L"two \u0416"), true);
            // The exit code carries the comparison back, since an expectation that fails inside
            // the child would not be recorded by the parent.
            std::exit(Utils::DebugLogFile::FilePath() == QString::fromStdString(m_log).toStdWString() ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }

    const std::string content = Utils::StringWithContentsOfFile(m_log);
    // The second argument of Write chooses the time prefix: "one" stands bare, while the second
    // line has it. The wide character U+0416 must arrive as the two UTF-8 bytes D0 96.
    EXPECT_TRUE(WholeMatch(content, c_bom + "one\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\d\\d/\\d\\d/\\d{4}: two \xD0\x96\n")) << content;
    EXPECT_EQ(Mode(m_log), 0600u);

    // A second process of the same executable appends, without a second byte-order mark.
    {
        const auto child = [&]()
        {
            StartChild(m_path);
            Utils::DebugLogFile::Write(std::string("three"), false);
            std::exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
    const std::string after = Utils::StringWithContentsOfFile(m_log);
    // Comparing with the whole earlier content shows at once that nothing was truncated and that
    // no mark was inserted before the new line.
    EXPECT_EQ(after, content + "three\n");
}

TEST_F(DebugLogFileDeathTest, RedirectTakesEveryLaterLine)
{
    {
        const auto child = [&]()
        {
            StartChild(m_path);
            Utils::DebugLogFile::Write(std::string("to file"), true);
            // The callbacks hold this string by reference. It outlives them because std::exit ends
            // the process without destroying local variables.
            std::wstring got;
            Utils::DebugLogFile::SetRedirect([&got](const std::wstring& t) { got += t + L";"; });
            // The redirect receives the bare text even though a time prefix is requested. The
            // second SetRedirect replaces the first function, so "second" arrives once, through
            // the new one, giving "first;2:second;".
            Utils::DebugLogFile::Write(std::string("first"), true);
            Utils::DebugLogFile::SetRedirect([&got](const std::wstring& t) { got += L"2:" + t + L";"; });
            Utils::DebugLogFile::Write(std::wstring(L"second"), false);
            std::exit(got == L"first;2:second;" ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
    const std::string content = Utils::StringWithContentsOfFile(m_log);
    // The line written before the redirect must stay in the file, and the redirected one must not
    // be copied there as well.
    EXPECT_NE(content.find(": to file\n"), std::string::npos);
    EXPECT_EQ(content.find("first"), std::string::npos);
}

TEST_F(DebugLogFileDeathTest, UnopenableFileDropsLinesQuietly)
{
    if (InParent())
        fs::create_directory(m_log);  // a folder where the file would be
    {
        const auto child = [&]()
        {
            StartChild(m_path);
            Utils::DebugLogFile::Write(std::string("a"), false);
            // A second line checks that writing goes on returning normally after the failed
            // opening, not just the first time.
            Utils::DebugLogFile::Write(std::string("b"), true);
            std::exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
    EXPECT_TRUE(fs::is_directory(m_log));
    EXPECT_TRUE(fs::is_empty(m_log));
}

TEST_F(DebugLogFileDeathTest, NeverWritesThroughASymbolicLink)
{
    const std::string victim = In("victim.txt");
    // Limited to the parent, because in the child the link already exists and creating it again
    // would throw.
    if (InParent())
    {
        Utils::StringToFile(victim, "keep");
        fs::create_symlink(victim, m_log);
    }
    {
        const auto child = [&]()
        {
            StartChild(m_path);
            Utils::DebugLogFile::Write(std::string("planted"), false);
            std::exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
    // Two things must hold: the link's target keeps its content, and the link itself is not
    // replaced by a regular file.
    EXPECT_EQ(Utils::StringWithContentsOfFile(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(m_log));
}

TEST_F(DebugLogFileDeathTest, LinesBeforeTheExecutableNameAreDropped)
{
    {
        const auto child = [&]()
        {
            ::setenv("TMPDIR", m_path.c_str(), 1);
            // The folder is known at this point but the executable name is not, so the log has no
            // file name yet. The line is lost and not held back, and the early attempt must not
            // stop the later line from opening the file.
            Utils::DebugLogFile::Write(std::string("too early"), false);
            StartChild(m_path);
            Utils::DebugLogFile::Write(std::string("in time"), false);
            std::exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
    EXPECT_EQ(Utils::StringWithContentsOfFile(m_log), c_bom + "in time\n");
}

TEST(DebugLogRedirectDeathTest, EmptyFunctionIsFatal)
{
    // A default-constructed RedirectFn holds no function to call, so it is refused on registration
    // instead of failing at the next log line.
    EXPECT_DEATH(Utils::DebugLogFile::SetRedirect(Utils::DebugLogFile::RedirectFn()), AssertText("fn"));
}

// ---- TextFileWriter ------------------------------------------------------------------------------

TEST(TextFileWriterTest, ByteOrderMarkOnlyForANewFile)
{
    UtilsTest::TempDir dir;
    const std::string path = dir / "w.txt";
    const QString qpath = QString::fromStdString(path);
    {
        // The flags after the path are append, flush after each text, and time prefix; the codec
        // name follows.
        Utils::TextFileWriter w(qpath, true, true, false, "UTF-8");
        EXPECT_TRUE(w.Write("a"));
        // The false leaves out the line end, so "b" and "c" share a line.
        EXPECT_TRUE(w.Write("b", false));
        EXPECT_TRUE(w.Write("c"));
    }
    EXPECT_EQ(Utils::StringWithContentsOfFile(path), c_bom + "a\nbc\n");
    {
        // Flushing is off here, so the text is certain to be in the file only after the writer is
        // destroyed at the end of this block.
        Utils::TextFileWriter w(qpath, true, false, false, "UTF-8");
        w.Write(QString::fromUtf8("\xD0\x96"));
    }
    EXPECT_EQ(Utils::StringWithContentsOfFile(path), c_bom + "a\nbc\n\xD0\x96\n");
    {
        Utils::TextFileWriter w(qpath, false, true, false, "UTF-8");  // truncates
        w.Write("new");
    }
    // The file existed before it was truncated, so it counts as old and gets no mark.
    EXPECT_EQ(Utils::StringWithContentsOfFile(path), "new\n");
}

TEST(TextFileWriterTest, TimePrefix)
{
    UtilsTest::TempDir dir;
    const std::string path = dir / "t.txt";
    {
        Utils::TextFileWriter w(QString::fromStdString(path), true, true, true, "");
        w.Write("x");
    }
    const std::string content = Utils::StringWithContentsOfFile(path);
    // The clock is not controlled, so the shape alone is checked. This prefix is shorter than the
    // debug log's and has no milliseconds.
    EXPECT_TRUE(WholeMatch(content, "\\d{1,2}\\.\\d\\d \\d\\d:\\d\\d:\\d\\d: x\n")) << content;
}

TEST(TextFileWriterTest, ConstructionErrors)
{
    UtilsTest::TempDir dir;
    const std::string missing = dir / "no/such/f.txt";
    try
    {
        Utils::TextFileWriter w(QString::fromStdString(missing), true, true, false, "UTF-8");
        // Reached only if the constructor fails to throw.
        ADD_FAILURE();
    }
    catch (const Utils::TextFileWriter::Error& e)
    {
        // The message joins the path with the system's reason; here the parent folders do not
        // exist.
        EXPECT_EQ(e.getTextMessage(),
                  L"Can't open file " + std::wstring(missing.begin(), missing.end()) + L": No such file or directory");
    }
    try
    {
        Utils::TextFileWriter w(QString::fromStdString(dir / "c.txt"), true, true, false, "NoSuchCodec");
        ADD_FAILURE();
    }
    catch (const Utils::TextFileWriter::Error& e)
    {
        EXPECT_EQ(e.getTextMessage(), L"Bad codec NoSuchCodec");
    }
}

TEST(TextFileWriterTest, OwnerOnlyFilesRefuseLinksAndSpecialFiles)
{
    UtilsTest::TempDir dir;
    const std::string path = dir / "own.txt";
    {
        // The last argument asks for an owner-only file, which is created with mode 0600.
        Utils::TextFileWriter w(QString::fromStdString(path), true, true, false, "UTF-8", true);
        w.Write("1");
    }
    EXPECT_EQ(Mode(path), 0600u);
    {
        Utils::TextFileWriter w(QString::fromStdString(path), true, true, false, "UTF-8", true);
        // Reopening an ordinary file of this kind must still work and append, so the refusals
        // below are not simply a refusal of whatever exists.
        w.Write("2");
    }
    EXPECT_EQ(Utils::StringWithContentsOfFile(path), c_bom + "1\n2\n");

    const std::string target = dir / "target.txt";
    Utils::StringToFile(target, "keep");
    const std::string link = dir / "link.txt";
    fs::create_symlink(target, link);
    EXPECT_THROW(Utils::TextFileWriter(QString::fromStdString(link), true, true, false, "UTF-8", true),
                 Utils::TextFileWriter::Error);
    EXPECT_EQ(Utils::StringWithContentsOfFile(target), "keep");

    // A FIFO under the name must neither block the writer nor be written to.
    const std::string fifo = dir / "fifo.txt";
    // The FIFO has the mode an accepted file would have, which leaves its type as the reason for
    // refusal. A plain open for writing would wait for a reader and hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(Utils::TextFileWriter(QString::fromStdString(fifo), true, true, false, "UTF-8", true),
                 Utils::TextFileWriter::Error);
}

TEST(TextFileWriterTest, FailedFlushShowsInTheStatus)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // This Linux device accepts being opened but fails writes with "no space left", which gives a
    // dependable write error.
    Utils::TextFileWriter w("/dev/full", false, true, false, "UTF-8");
    EXPECT_TRUE(w.StatusOk());
    // The text itself only reaches the stream's buffer; the flush behind it fails.
    EXPECT_TRUE(w.Write("lost"));
    EXPECT_FALSE(w.StatusOk());
    // The failure sticks: once the status is bad, later texts are refused.
    EXPECT_FALSE(w.Write("next"));
}

TEST(TextFileWriterTest, Utf8TextAndStreamTextMixInOrderWithOneByteOrderMark)
{
    UtilsTest::TempDir dir;
    struct Case
    {
        bool flush;
        bool utf8First;
    };
    // Both ways of writing share one file, so the mark must appear once whichever comes first, and
    // the order must hold with and without flushing.
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}})
    {
        const std::string path = dir / ("m" + std::to_string(c.flush) + std::to_string(c.utf8First) + ".txt");
        {
            Utils::TextFileWriter w(QString::fromStdString(path), true, c.flush, false, "UTF-8");
            if (c.utf8First)
                EXPECT_TRUE(w.WriteUtf8("\xD0\x96"));
            else
                EXPECT_TRUE(w.Write(QString::fromUtf8("\xD0\x96")));
            EXPECT_TRUE(w.WriteUtf8("b", false));
            EXPECT_TRUE(w.Write("c"));
            EXPECT_TRUE(w.WriteUtf8("d"));
            EXPECT_TRUE(w.StatusOk());
            if (c.flush)  // each text is in the file when the call returns
            {
                EXPECT_EQ(Utils::StringWithContentsOfFile(path), c_bom + "\xD0\x96\nbc\nd\n");
            }
        }
        // With flushing off this is the first point where the content can be relied on, as the
        // writer has been destroyed.
        EXPECT_EQ(Utils::StringWithContentsOfFile(path), c_bom + "\xD0\x96\nbc\nd\n") << c.flush << c.utf8First;
    }

    // An existing file gets no mark; the time prefix comes first as with Write.
    const std::string old = dir / "m11.txt";
    {
        Utils::TextFileWriter w(QString::fromStdString(old), false, true, true, "UTF-8");
        w.WriteUtf8("x");
    }
    const std::string content = Utils::StringWithContentsOfFile(old);
    EXPECT_TRUE(WholeMatch(content, "\\d{1,2}\\.\\d\\d \\d\\d:\\d\\d:\\d\\d: x\n")) << content;
}

TEST(TextFileWriterTest, FailedUtf8WriteShowsInTheResultAndTheStatus)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    Utils::TextFileWriter w("/dev/full", false, true, false, "UTF-8");
    // Unlike Write in the similar test above, the first call already reports the failure.
    EXPECT_FALSE(w.WriteUtf8("lost"));
    EXPECT_FALSE(w.StatusOk());
}

using TextFileWriterDeathTest = ::testing::Test;

TEST_F(TextFileWriterDeathTest, Utf8TextNeedsTheUtf8Codec)
{
    UtilsTest::TempDir dir;
    // WriteUtf8 takes bytes that are already encoded, so in a file of another encoding they would
    // be wrong; the writer stops the process instead.
    Utils::TextFileWriter w(QString::fromStdString(dir / "l.txt"), false, true, false, "ISO-8859-1");
    EXPECT_DEATH(w.WriteUtf8("x"), AssertText("m_codec == nullptr"));
}
