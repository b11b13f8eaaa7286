/*
 * Reads the process environment through getenv and environ, and extends a colon-separated folder
 * list held in a QProcessEnvironment. The wide-name GetEnv converts its name and calls the narrow
 * one, and the sorted dump is built from the map form. UpdateEnvByLaunchPath changes only a copy
 * of what it is given, so the running process's own environment stays as it was.
 */
#include "Utils/Environment.h"

#include <cstdlib>
#include <set>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>

#include <QProcessEnvironment>
#include <QString>

#include "Utils/StringUtils.h"

extern char** environ;

namespace fs = boost::filesystem;

namespace
{
    // The folder of a launch file, made canonical against the current folder when possible.
    std::wstring LaunchFolder(const fs::path& file)
    {
        // Errors are taken as codes, so a file that does not exist or an unreadable current folder
        // leaves the path as given instead of raising.
        boost::system::error_code ec;
        fs::path resolved = file;
        const fs::path cwd = fs::current_path(ec);
        if (!ec)
        {
            const fs::path canonical = fs::canonical(file, cwd, ec);
            if (!ec)
                resolved = canonical;
        }
        return Utils::LocaleStringToUnicode(resolved.parent_path().string());
    }
}

std::pair<std::wstring, std::wstring> Utils::GetEnv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return {LocaleStringToUnicode(name), LocaleStringToUnicode(value != nullptr ? value : "")};
}

std::pair<std::wstring, std::wstring> Utils::GetEnv(const std::wstring& name)
{
    return GetEnv(UnicodeToLocaleString(name));
}

std::map<std::wstring, std::wstring> Utils::GetEnv()
{
    std::map<std::wstring, std::wstring> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        // Only the first equals sign separates, so A=b=c gives the name A and the value b=c; an
        // entry without one is skipped here, though the raw dump still shows it.
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        result[LocaleStringToUnicode(text.substr(0, eq))] = LocaleStringToUnicode(text.substr(eq + 1));
    }
    return result;
}

std::wstring Utils::GetEnvDump(bool raw)
{
    if (raw)
    {
        std::string text;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            text += std::string(*entry) + "\n";
        return LocaleStringToUnicode(text);
    }
    std::wstring text;
    for (const auto& var : GetEnv())
        text += var.first + L"=" + var.second + L"\n";
    return text;
}

QProcessEnvironment Utils::UpdateEnvByLaunchPath(const std::string& variable,
                                                 const std::vector<boost::filesystem::path>& launchFiles,
                                                 const QProcessEnvironment& env)
{
    const QString name = QString::fromUtf8(variable.c_str());
    const std::wstring value = env.value(name).toStdWString();
    if (value.empty())
        return env;

    std::set<std::wstring> folders;
    for (const fs::path& file : launchFiles)
        folders.insert(LaunchFolder(file));

    std::vector<std::wstring> present;
    // Runs of colons count as one separator, and pieces are compared as exact text; what stays in
    // folders is what has to be added.
    boost::split(present, value, boost::is_any_of(L":"), boost::token_compress_on);
    for (const std::wstring& piece : present)
        folders.erase(piece);
    if (folders.empty())
        return env;

    std::wstring updated = value;
    // A trailing colon in the old value is kept at the end: /a with /b and /c becomes /a:/b:/c,
    // while /a: becomes /a:/b:/c:. Calling back() relies on the check for an empty value above.
    const bool endsWithColon = value.back() == L':';
    for (const std::wstring& folder : folders)
        updated += endsWithColon ? folder + L":" : L":" + folder;

    QProcessEnvironment result = env;
    result.insert(name, QString::fromStdWString(updated));
    return result;
}
