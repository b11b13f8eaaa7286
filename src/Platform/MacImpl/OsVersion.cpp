#include "Platform/OsVersion.h"

#include <iostream>
#include <mutex>

#include <QFile>
#include <QXmlStreamReader>

#include "ESS/ErrorsSubsystem.h"

namespace
{
    const char* const c_platformPlist = "/System/Library/CoreServices/.SystemVersionPlatform.plist";
    const char* const c_systemPlist = "/System/Library/CoreServices/SystemVersion.plist";
    const wchar_t* const c_fallbackVersion = L"10.15.7";
    const wchar_t* const c_fallbackBuild = L"19H2";

    std::mutex g_rootMutex;
    std::string g_root = "/";

    std::string Root()
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        return g_root;
    }

    // The entry of the first readable list (the platform list, then the system list).
    std::wstring ReadVersionEntry(const std::string& key, const wchar_t* fallback)
    {
        const std::string root = Root();
        for (const char* list : {c_platformPlist, c_systemPlist})
        {
            bool read = false;
            std::wstring value = PlatformNative::ReadPlistString(root + list, key, &read);
            if (read)
                return value.empty() ? std::wstring(fallback) : value;
        }
        return fallback;
    }

    // A whole unsigned decimal number; false for anything else.
    bool ParseUnsigned(const std::wstring& text, std::uint32_t& value)
    {
        if (text.empty() || text.size() > 10)
            return false;
        std::uint64_t v = 0;
        for (wchar_t c : text)
        {
            if (c < L'0' || c > L'9')
                return false;
            v = v * 10 + static_cast<std::uint64_t>(c - L'0');
        }
        if (v > 0xFFFFFFFFull)
            return false;
        value = static_cast<std::uint32_t>(v);
        return true;
    }

    std::vector<std::wstring> SplitDots(const std::wstring& v)
    {
        std::vector<std::wstring> parts;
        std::size_t start = 0;
        for (;;)
        {
            const std::size_t dot = v.find(L'.', start);
            parts.push_back(v.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start));
            if (dot == std::wstring::npos)
                return parts;
            start = dot + 1;
        }
    }

    ESS_TYPEDEF(BadVersion);

    const Platform::OsVersionReader& ProcessReader()
    {
        // Built once; a version the system reports in a form we cannot read is refused once and
        // the fallback stands for the rest of the process.
        static const Platform::OsVersionReader reader = []() {
            try
            {
                return Platform::OsVersionReader();
            }
            catch (const ESS::Exception& e)
            {
                std::cerr << "OS version unreadable, using " << "10.15.7 (19H2): " << e.what() << std::endl;
                return Platform::OsVersionReader(c_fallbackVersion, c_fallbackBuild);
            }
        }();
        return reader;
    }
}

Platform::OsVersionReader::OsVersionReader()
{
    Parse(PlatformNative::GetOSVersion(), PlatformNative::GetOSVersionBuild());
}

Platform::OsVersionReader::OsVersionReader(const std::wstring& version, const std::wstring& build)
{
    Parse(version, build);
}

void Platform::OsVersionReader::Parse(const std::wstring& v, const std::wstring& build)
{
    m_kind = 1;
    m_cpu = GetCpuArchitecture();
    const std::vector<std::wstring> parts = SplitDots(v);
    if (parts.size() < 2)
        ESS_THROW(BadVersion, L"Bad OS version '" + v + L"'");
    if (!ParseUnsigned(parts[0], m_major) || !ParseUnsigned(parts[1], m_minor))
        ESS_THROW(BadVersion, L"Bad OS version '" + v + L"'");
    m_shortText = L"OS" + parts[0] + L"." + parts[1];
    if (parts.size() >= 3)
    {
        if (!ParseUnsigned(parts[2], m_patch))
            m_patch = 0;
        m_shortText += L"." + parts[2];
    }
    m_build = build;
    m_description = L"MAC OS Version " + v + L" (Build " + build + L")";
    m_shortText += L" (" + build + L")";
}

Platform::CpuArchitecture Platform::OsVersionReader::GetCpuArchitecture()
{
#if defined(__x86_64__)
    return CpuArchitecture::X64;
#elif defined(__aarch64__)
    return CpuArchitecture::Arm64;
#elif defined(__arm__)
    return CpuArchitecture::Arm;
#elif defined(__i386__)
    return CpuArchitecture::X86;
#else
    return CpuArchitecture::Undefined;
#endif
}

Platform::OsVersion::OsVersion() : OsVersionReader(ProcessReader()) {}

std::wstring Platform::OsVersion::VersionString() const
{
    return std::to_wstring(m_major) + L"." + std::to_wstring(m_minor);
}

void PlatformNative::SetSystemRootForTests(const std::string& root)
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = root;
}

std::wstring PlatformNative::GetOSVersion() { return ReadVersionEntry("ProductVersion", c_fallbackVersion); }

std::wstring PlatformNative::GetOSVersionBuild() { return ReadVersionEntry("ProductBuildVersion", c_fallbackBuild); }

std::wstring PlatformNative::ReadPlistString(const std::string& path, const std::string& key, bool* fileRead)
{
    if (fileRead != nullptr)
        *fileRead = false;
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    bool sawDict = false;
    bool nextIsValue = false;
    std::wstring value;
    while (!xml.atEnd())
    {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("dict"))
            sawDict = true;
        else if (name == QLatin1String("key"))
            nextIsValue = xml.readElementText() == QString::fromStdString(key);
        else if (nextIsValue)
        {
            nextIsValue = false;
            if (name == QLatin1String("string") && value.empty())
                value = xml.readElementText().toStdWString();
        }
    }
    if (xml.hasError() || !sawDict)
        return {};
    if (fileRead != nullptr)
        *fileRead = true;
    return value;
}
