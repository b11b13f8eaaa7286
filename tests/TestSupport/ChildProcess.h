#pragma once
// A program run as a child process of the test, with pipes on its standard input and output: the
// test writes to its input and reads its output line by line, every wait bounded (no sleeps, no
// hang). Its standard error goes to the test's own. Still running at destruction: killed and
// reaped. Header only; use it on the thread that made it (a QProcess needs no event loop for its
// waits).

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QProcess>
#include <QStringList>

#include "TestSupport/ForkedProcess.h"
#include "TestSupport/WaitHelpers.h"

namespace TestSupport
{
    // How long a wait for a child program may last: as long as a sanitized program may take to start
    // and say its first line on a loaded machine (a ThreadSanitizer launcher took more than 10 s with
    // six test processes a core). A wait that is met returns at once.
    constexpr std::chrono::seconds c_childLimit(60);

    class ChildProcess
    {
    public:
        using Limit = std::chrono::milliseconds;

        ChildProcess(const std::string& program, const QStringList& args,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
        {
            m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_proc.setProcessEnvironment(env);
            m_proc.start(QString::fromStdString(program), args);
            m_started = m_proc.waitForStarted(static_cast<int>(Limit(c_childLimit).count()));
        }

        ~ChildProcess() { Kill(); }

        ChildProcess(const ChildProcess&) = delete;
        ChildProcess& operator=(const ChildProcess&) = delete;

        // The next line without its line end; "" when none came within the limit or the output
        // ended first.
        std::string Line(Limit limit = c_childLimit)
        {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!m_proc.canReadLine())
            {
                const auto left = std::chrono::duration_cast<Limit>(end - std::chrono::steady_clock::now());
                if (left.count() <= 0 || !m_proc.waitForReadyRead(static_cast<int>(left.count())))
                    return m_proc.state() == QProcess::NotRunning && m_proc.bytesAvailable() > 0 ? Take() : "";
            }
            return Take();
        }

        // Reads lines until one satisfies 'match'; false when the limit or the output ends first.
        bool WaitLine(const std::function<bool (const std::string&)>& match, Limit limit = c_childLimit)
        {
            const auto end = std::chrono::steady_clock::now() + limit;
            for (;;)
            {
                const auto left = std::chrono::duration_cast<Limit>(end - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return false;
                const std::size_t before = m_lines.size();
                const std::string line = Line(left);
                if (m_lines.size() == before)
                    return false;
                if (match(line))
                    return true;
            }
        }

        void Write(const std::string& text)
        {
            m_proc.write(text.data(), static_cast<qint64>(text.size()));
            m_proc.waitForBytesWritten(static_cast<int>(Limit(c_childLimit).count()));
        }

        void Kill()
        {
            if (m_proc.state() == QProcess::NotRunning)
                return;
            m_proc.kill();
            m_proc.waitForFinished(static_cast<int>(Limit(c_childLimit).count()));
        }

        // The exit code, or -1 when it did not start, or did not end normally within the limit.
        int ExitCode(Limit limit = c_childLimit)
        {
            if (!m_started)
                return -1;
            if (m_proc.state() != QProcess::NotRunning && !m_proc.waitForFinished(static_cast<int>(limit.count())))
                return -1;
            return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
        }

        // Every line read so far, in order.
        const std::vector<std::string>& Lines() const { return m_lines; }

        // The process id while it runs, 0 otherwise.
        qint64 Pid() const { return m_proc.processId(); }

    private:
        std::string Take()
        {
            std::string line = m_proc.readLine().toStdString();
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            m_lines.push_back(line);
            return line;
        }

        ForkedProcess m_proc;
        bool m_started = false;
        std::vector<std::string> m_lines;
    };
}
