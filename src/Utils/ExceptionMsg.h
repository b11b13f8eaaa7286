#pragma once
// A standard exception that carries one narrow text, returned by what().

#include <exception>
#include <string>

namespace Utils
{
    class ExceptionMsg : public std::exception
    {
    public:
        explicit ExceptionMsg(std::string text) : m_text(std::move(text)) {}
        const char* what() const noexcept override { return m_text.c_str(); }

    private:
        std::string m_text;
    };
}
