// The fixture of the scripts' tests: a temporary folder with stand-ins for the programs the scripts
// would start first (the package query and installer, cmake, ninja, ctest, clang), each of which
// only leaves its name in a file and fails, and a way to run bash there with chosen settings.
// One fixture a test, on the test's thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "TestSupport/ForkedProcess.h"

namespace ScriptsTesting
{
    inline const char* const c_source = BV_SOURCE_DIR;
    // A setting's value that takes the variable out of the environment.
    inline const char* const c_unset = "\x01unset";
    // Only a hang meets it: a whole test.sh over the stand-ins takes a minute on a loaded machine.
    constexpr int c_limitMs = 300000;
    constexpr int c_standInStatus = 99;

    struct ScriptRun
    {
        int status = -1;
        std::string out;
        std::string err;
    };

    // The lines of a text, without their line feeds.
    inline std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::string::size_type begin = 0;
        for (std::string::size_type end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
            lines.push_back(text.substr(begin, end - begin));
        if (begin < text.size())
            lines.push_back(text.substr(begin));
        return lines;
    }

    class ScriptsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_dir.isValid());
            ASSERT_TRUE(QDir().mkpath(m_dir.filePath("bin")));
            for (const char* program : {"cmake", "ninja", "ctest", "dpkg-query", "apt-get", "sudo", "clang"})
                WriteExecutable("bin/" + std::string(program),
                                "#!/bin/sh\necho " + std::string(program) + " >>\"" + Marks() + "\"\nexit 99\n");
        }

        std::string Path(const std::string& name) const
        {
            return m_dir.filePath(QString::fromStdString(name)).toStdString();
        }
        std::string Marks() const { return Path("started"); }

        // What the stand-ins were started as, one name a line; "" when none was.
        std::string Started() const { return Read("started"); }

        // The file's text below the test's folder; "" when there is none.
        std::string Read(const std::string& name) const
        {
            QFile file(QString::fromStdString(Path(name)));
            return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
        }

        void WriteExecutable(const std::string& name, const std::string& text) const
        {
            const QString path = QString::fromStdString(Path(name));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(static_cast<qint64>(text.size()), file.write(text.data(), static_cast<qint64>(text.size())));
            file.close();
            ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }

        QProcessEnvironment Environment(const std::map<std::string, std::string>& env) const
        {
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            // The caller's own settings (CI's BV_WERROR too) do not reach the cases.
            for (const char* name : {"BV_FLAVOURS", "BV_JOBS", "BV_PROGRESS_SECONDS", "BV_BENCH_SECONDS",
                                     "BV_FUZZ_SMOKE_SECONDS", "BV_WERROR", "BV_FUZZ_OPTIONS", "CCACHE_DEPEND",
                                     "CCACHE_NODEPEND"})
                e.remove(name);
            e.insert("PATH", QString::fromStdString(Path("bin")) + ":" + e.value("PATH"));
            for (const auto& [name, value] : env)
            {
                if (value == c_unset)
                    e.remove(QString::fromStdString(name));
                else
                    e.insert(QString::fromStdString(name), QString::fromStdString(value));
            }
            return e;
        }

        // A copy of the scripts folder in the test's folder ("repo/scripts"), so that what a script
        // does in its checkout (the build folders, the run's folder) happens in the test's; its path.
        std::string CopyScripts() const
        {
            const QDir scripts(QString::fromStdString(std::string(c_source) + "/scripts"));
            const QString copy = QString::fromStdString(Path("repo/scripts"));
            EXPECT_TRUE(QDir().mkpath(copy));
            for (const QString& name : scripts.entryList(QDir::Files))
                EXPECT_TRUE(QFile::copy(scripts.filePath(name), copy + "/" + name) || QFile::exists(copy + "/" + name));
            return copy.toStdString();
        }

        // The program with the arguments, from the test's folder.
        ScriptRun Run(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}) const
        {
            TestSupport::ForkedProcess process;
            process.setProcessEnvironment(Environment(env));
            process.setWorkingDirectory(m_dir.path());
            QStringList list;
            for (const std::string& arg : args)
                list << QString::fromStdString(arg);
            process.start(QString::fromStdString(program), list);
            ScriptRun run;
            if (!process.waitForFinished(c_limitMs) || process.exitStatus() != QProcess::NormalExit)
            {
                process.kill();
                process.waitForFinished();
                return run;
            }
            run.status = process.exitCode();
            run.out = process.readAllStandardOutput().toStdString();
            run.err = process.readAllStandardError().toStdString();
            return run;
        }

        // bash with the arguments, from the test's folder.
        ScriptRun Bash(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const
        {
            return Run("bash", args, env);
        }

        static std::string Script(const std::string& name) { return std::string(c_source) + "/scripts/" + name; }

        QTemporaryDir m_dir;
    };
}
