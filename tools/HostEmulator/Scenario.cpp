#include "Scenario.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace HostEmu
{
    namespace
    {
        constexpr auto c_waitLimit = std::chrono::seconds(30);

        std::uint32_t Number(const std::string& text)
        {
            std::size_t used = 0;
            const unsigned long value = std::stoul(text, &used, 0);
            if (used != text.size() || value > 0xFFFFFFFFul)
                throw std::invalid_argument("not a number: " + text);
            return static_cast<std::uint32_t>(value);
        }

        bool IsExtended(const std::string& entry)
        {
            return entry.size() > 2 && entry.compare(entry.size() - 2, 2, "Ex") == 0;
        }

        // Whether a plain *.log file of the temporary folder or below the user's data location
        // (where a module in debug mode writes its configured log) holds the text.
        bool LogHolds(const std::string& text)
        {
            const char* tmp = std::getenv("TMPDIR");
            const char* data = std::getenv("XDG_DATA_HOME");
            for (const char* folder : {tmp != nullptr ? tmp : "/tmp", data})
            {
                if (folder == nullptr)
                    continue;
                std::error_code ec;
                for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                {
                    if (it->path().extension() != ".log")
                        continue;
                    std::ifstream in(it->path(), std::ios::binary);
                    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    if (bytes.find(text) != std::string::npos)
                        return true;
                }
            }
            return false;
        }

        bool WaitLog(const std::string& text)
        {
            const auto end = std::chrono::steady_clock::now() + c_waitLimit;
            while (!LogHolds(text))
            {
                if (std::chrono::steady_clock::now() > end)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return true;
        }
    }

    std::vector<std::string> SplitFields(const std::string& command)
    {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;)
        {
            const std::size_t colon = command.find(':', start);
            fields.push_back(command.substr(start, colon - start));
            if (colon == std::string::npos)
                return fields;
            start = colon + 1;
        }
    }

    Scenario::Scenario(Host& host, void* module, std::ostream& out) : m_host(host), m_module(module), m_out(out) {}

    Scenario::~Scenario()
    {
        for (auto& [name, thread] : m_threads)
            thread->Stop();
    }

    void Scenario::OnCurrentThread(const std::function<void ()>& fn)
    {
        if (m_thread == "main")
            return fn();
        CurrentHostThread().Run(fn);
    }

    HostThread& Scenario::CurrentHostThread()
    {
        if (m_thread == "main")
            throw std::invalid_argument("not on the main thread");
        if (m_thread == "HostMain")
            return m_host.Thread();
        std::unique_ptr<HostThread>& thread = m_threads[m_thread];
        if (!thread)
            thread = std::make_unique<HostThread>(m_thread);
        return *thread;
    }

    int Scenario::HoldOpen(const std::string& text)
    {
        m_host.SetOpenHook([this, text]() {
            {
                std::lock_guard<std::mutex> lock(m_heldMutex);
                m_openHeld = true;
            }
            m_heldCond.notify_all();
            WaitLog(text);
        });
        return 0;
    }

    int Scenario::WaitOpenHeld()
    {
        std::unique_lock<std::mutex> lock(m_heldMutex);
        if (m_heldCond.wait_for(lock, c_waitLimit, [this]() { return m_openHeld; }))
            return 0;
        m_out << "wait_timed_out=open\n";
        return 3;
    }

    int Scenario::Reload()
    {
        Dl_info info{};
        void* entry = ::dlsym(m_module, "VirtualChannelEntry");
        if (entry == nullptr || ::dladdr(entry, &info) == 0 || info.dli_fname == nullptr)
            return 2;
        const std::string path = info.dli_fname;
        const char* name = path.c_str();
        ::dlclose(m_module);
        void* still = ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        m_out << "module_unmapped=" << (still == nullptr ? 1 : 0) << "\n";
        if (still != nullptr)
            ::dlclose(still);
        m_module = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (m_module != nullptr)
            return 0;
        m_out << "reload_failed=" << ::dlerror() << "\n";
        return 4;
    }

    int Scenario::Run(const std::vector<std::string>& commands)
    {
        for (const std::string& command : commands)
        {
            int status = 2;
            try
            {
                status = Execute(SplitFields(command));
            }
            catch (const std::exception& e)
            {
                m_out << "error=" << command << ": " << e.what() << "\n";
            }
            if (status == 2)
                m_out << "bad_command=" << command << "\n";
            if (status == 1)
                return 0;  // the host gave up on the connection: not an error of the scenario
            if (status != 0)
                return status;
        }
        return 0;
    }

    int Scenario::CallEntry(const std::vector<std::string>& fields)
    {
        const std::string& name = fields.at(1);
        const bool nullTable = fields.size() > 2 && fields[2] == "null";
        void* symbol = ::dlsym(m_module, name.c_str());
        if (symbol == nullptr)
        {
            m_out << "entry." << name << "=missing\n";
            return 2;
        }
        std::int32_t result = -1;
        if (IsExtended(name))
        {
            auto entry = reinterpret_cast<VirtualChannelEntryExFn>(symbol);
            OnCurrentThread([&]() {
                result = entry(nullTable ? nullptr : m_host.ExTable(), m_host.EntryInitHandle());
            });
        }
        else
        {
            auto entry = reinterpret_cast<VirtualChannelEntryFn>(symbol);
            OnCurrentThread([&]() { result = entry(nullTable ? nullptr : m_host.PlainTable()); });
        }
        m_out << "entry." << name << "=" << result << "\n";
        if (result == 0 && m_host.Config().failConnectionOnEntryFailure)
        {
            m_out << "connection_failed=1\n";
            return 1;
        }
        return 0;
    }

    int Scenario::CallEntryAsync(const std::vector<std::string>& fields)
    {
        void* symbol = ::dlsym(m_module, fields.at(1).c_str());
        if (symbol == nullptr)
            return 2;
        HostThread& thread = CurrentHostThread();
        if (IsExtended(fields[1]))
        {
            auto entry = reinterpret_cast<VirtualChannelEntryExFn>(symbol);
            thread.Post([this, entry]() { entry(m_host.ExTable(), m_host.EntryInitHandle()); });
        }
        else
        {
            auto entry = reinterpret_cast<VirtualChannelEntryFn>(symbol);
            thread.Post([this, entry]() { entry(m_host.PlainTable()); });
        }
        return 0;
    }

    int Scenario::ExitInWrite(const std::vector<std::string>& fields)
    {
        const int code = static_cast<int>(Number(fields.at(1)));
        const std::size_t nth = fields.size() > 2 ? Number(fields[2]) : 1;
        if (nth == 0)
            return 2;
        // No flush here: the main thread may be writing the output; exit flushes it.
        m_host.SetWriteHook(nth, [code]() { std::exit(code); });
        return 0;
    }

    int Scenario::Finish(const std::string& count, std::uint32_t event, bool newestFirst)
    {
        const std::size_t n = count == "all" ? static_cast<std::size_t>(-1) : Number(count);
        OnCurrentThread([&]() { m_host.FinishWrites(n, event, newestFirst); });
        return 0;
    }

    int Scenario::Execute(const std::vector<std::string>& f)
    {
        const std::string& name = f.at(0);
        if (name == "entry")
            return CallEntry(f);
        if (name == "entry-async")
            return CallEntryAsync(f);
        if (name == "exit-in-write")
            return ExitInWrite(f);
        if (name == "thread")
        {
            m_thread = f.at(1);
            return 0;
        }
        if (name == "initialized" || name == "terminate" || name == "init-event")
        {
            std::uint32_t event = CHANNEL_EVENT_INITIALIZED;
            if (name == "terminate")
                event = CHANNEL_EVENT_TERMINATED;
            else if (name == "init-event")
                event = Number(f.at(1));
            OnCurrentThread([&]() { m_host.InitEvent(event); });
            return 0;
        }
        if (name == "connect")
        {
            const std::string server = f.size() > 1 ? f[1] : "emulated-server";
            OnCurrentThread([&]() { m_host.Connect(server); });
            return 0;
        }
        if (name == "connect-async")
        {
            const std::string server = f.size() > 1 ? f[1] : "emulated-server";
            CurrentHostThread().Post([this, server]() { m_host.Connect(server); });
            return 0;
        }
        if (name == "hold-open")
        {
            std::string text = f.at(1);  // the text may hold colons
            for (std::size_t i = 2; i < f.size(); ++i)
                text += ":" + f[i];
            return HoldOpen(text);
        }
        if (name == "wait-open-held")
            return WaitOpenHeld();
        if (name == "exit")
        {
            m_out << std::flush;
            std::exit(static_cast<int>(Number(f.at(1))));
        }
        if (name == "reload")
            return Reload();
        if (name == "disconnect")
        {
            OnCurrentThread([&]() { m_host.Disconnect(); });
            return 0;
        }
        if (name == "chunk-size")
        {
            m_chunkSize = Number(f.at(1));
            return m_chunkSize == 0 ? 2 : 0;
        }
        if (name == "send")
        {
            const std::size_t length = Number(f.at(1));
            const std::uint32_t count = f.size() > 2 ? Number(f[2]) : 1;
            OnCurrentThread([&]() {
                for (std::uint32_t i = 0; i < count; ++i)
                    m_host.SendPacket(MakePacket(length, m_nextSeq++), m_chunkSize);
            });
            return 0;
        }
        if (name == "send-numbers")
        {
            const std::uint32_t count = Number(f.at(1));
            const std::uint32_t perPacket = Number(f.at(2));
            if (perPacket == 0)
                return 2;
            OnCurrentThread([&]() {
                for (std::uint32_t first = 0; first < count; first += perPacket)
                {
                    const std::uint32_t n = std::min(perPacket, count - first);
                    std::vector<std::uint8_t> packet(n * 4u);
                    for (std::uint32_t i = 0; i < n; ++i)
                    {
                        const std::uint32_t value = first + i;
                        std::memcpy(packet.data() + i * 4u, &value, 4);
                    }
                    m_host.SendPacket(packet, m_chunkSize);
                }
            });
            return 0;
        }
        if (name == "wait-log")
        {
            std::string text = f.at(1);  // the text may hold colons
            for (std::size_t i = 2; i < f.size(); ++i)
                text += ":" + f[i];
            return WaitLog(text) ? 0 : (m_out << "wait_timed_out=log\n", 3);
        }
        if (name == "chunk" || name == "chunk-null" || name == "chunk-handle")
        {
            const bool other = name == "chunk-handle";
            const std::size_t at = other ? 2 : 1;
            const std::uint32_t flags = Number(f.at(at));
            const std::uint32_t length = Number(f.at(at + 1));
            const std::uint32_t total = Number(f.at(at + 2));
            // At least one byte allocated: a zero-length chunk still carries a valid address.
            const std::vector<std::uint8_t> bytes = MakePacket(std::max<std::uint32_t>(length, 1), m_nextSeq++);
            OnCurrentThread([&]() {
                const std::uint32_t handle = other ? Number(f.at(1)) : m_host.OpenHandle();
                m_host.Chunk(handle, name == "chunk-null" ? nullptr : bytes.data(), length, total, flags);
            });
            return 0;
        }
        if (name == "write-event-null")
        {
            OnCurrentThread([&]() { m_host.WriteEvent(CHANNEL_EVENT_WRITE_COMPLETE, nullptr); });
            return 0;
        }
        if (name == "wait-writes")
            return m_host.WaitWrites(Number(f.at(1)), c_waitLimit) ? 0 : (m_out << "wait_timed_out=1\n", 3);
        if (name == "complete")
            return Finish(f.at(1), CHANNEL_EVENT_WRITE_COMPLETE, false);
        if (name == "cancel")
            return Finish(f.at(1), CHANNEL_EVENT_WRITE_CANCELLED, false);
        if (name == "complete-newest")
            return Finish(f.at(1), CHANNEL_EVENT_WRITE_COMPLETE, true);
        if (name == "settle")
        {
            m_host.Settle();
            return 0;
        }
        if (name == "expect-echo")
        {
            m_out << "echo=" << (m_host.WrittenStream() == m_host.DeliveredStream() ? "match" : "mismatch") << "\n";
            return 0;
        }
        if (name == "write-sizes")
        {
            std::string sizes;
            for (const std::size_t size : m_host.WriteSizes())
                sizes += (sizes.empty() ? "" : ",") + std::to_string(size);
            m_out << "write_sizes=" << sizes << "\n";
            return 0;
        }
        if (name == "read-byte")
        {
            const auto* symbol = static_cast<const std::uint8_t*>(::dlsym(m_module, f.at(1).c_str()));
            if (symbol == nullptr)
                return 2;
            m_out << "byte." << f[1] << "=" << static_cast<int>(*symbol) << "\n";
            return 0;
        }
        if (name == "advance-clock")
        {
            using AdvanceFn = void (*)(std::uint32_t);
            auto advance = reinterpret_cast<AdvanceFn>(::dlsym(m_module, "BvTestAdvanceClockMs"));
            if (advance == nullptr)
                return 2;
            advance(Number(f.at(1)));
            return 0;
        }
        if (name == "link-pause")
        {
            const auto seconds = std::chrono::duration<double>(std::stod(f.at(1)));
            return m_host.PauseLink(std::chrono::duration_cast<std::chrono::milliseconds>(seconds)) ? 0 : 2;
        }
        if (name == "rss")
        {
            return PrintMemory("VmRSS:", "rss_kib");
        }
        if (name == "reset-peak-memory")
        {
            std::ofstream refs("/proc/self/clear_refs");
            refs << "5";
            refs.flush();
            return refs ? 0 : 2;
        }
        if (name == "peak-memory")
        {
            return PrintMemory("VmHWM:", "peak_rss_kib");
        }
        if (name == "report")
        {
            m_out << m_host.Report();
            return 0;
        }
        return m_extension ? m_extension(f) : 2;
    }

    int Scenario::PrintMemory(const char* key, const char* label)
    {
        std::ifstream status("/proc/self/status");
        const std::size_t keyLength = std::char_traits<char>::length(key);
        for (std::string line; std::getline(status, line);)
            if (line.rfind(key, 0) == 0)
                m_out << label << "=" << std::stoull(line.substr(keyLength)) << "\n";
        return 0;
    }
}
