#pragma once
// The process environment as wide text, and extending a search-path variable of a child-process
// environment by the folders of launch files. Names and values convert between the locale's
// narrow encoding and wide text. No lock: for threads that do not change the environment meanwhile.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

class QProcessEnvironment;

namespace Utils
{
    // (name, value); an unset variable gives the empty value.
    std::pair<std::wstring, std::wstring> GetEnv(const std::string& name);
    std::pair<std::wstring, std::wstring> GetEnv(const std::wstring& name);
    // Every "name=value" entry (text before the first "="); a later duplicate name wins.
    std::map<std::wstring, std::wstring> GetEnv();
    // raw: every entry as it stands, in the environment's order; else "name=value" in name order.
    // One line ("\n") a variable.
    std::wstring GetEnvDump(bool raw);

    // env with the parent folders of the launch files appended (sorted, once each) to the variable
    // (name in UTF-8) unless already present; an unset or empty variable is left alone.
    QProcessEnvironment UpdateEnvByLaunchPath(const std::string& variable,
                                              const std::vector<boost::filesystem::path>& launchFiles,
                                              const QProcessEnvironment& env);
}
