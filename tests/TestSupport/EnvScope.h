#pragma once
// An environment variable set (or unset: a null value) for a scope, restored as it was at its end.
// Header only; the test's thread (the environment is the process's).

#include <cstdlib>
#include <string>

namespace TestSupport
{
    class EnvScope
    {
    public:
        EnvScope(const char* name, const char* value) : m_name(name)
        {
            const char* old = std::getenv(name);
            m_had = old != nullptr;
            if (m_had)
                m_old = old;
            if (value != nullptr)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        ~EnvScope()
        {
            if (m_had)
                ::setenv(m_name.c_str(), m_old.c_str(), 1);
            else
                ::unsetenv(m_name.c_str());
        }
        EnvScope(const EnvScope&) = delete;
        EnvScope& operator=(const EnvScope&) = delete;

    private:
        std::string m_name;
        std::string m_old;
        bool m_had = false;
    };
}
