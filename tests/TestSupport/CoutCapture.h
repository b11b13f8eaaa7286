#pragma once
// Everything written to std::cout while it lives (entry modes and decryptors print there). One
// test thread; restores the stream's buffer when it goes.

#include <iostream>
#include <sstream>
#include <string>

namespace TestSupport
{
    class CoutCapture
    {
    public:
        CoutCapture() : m_old(std::cout.rdbuf(m_text.rdbuf())) {}
        ~CoutCapture() { std::cout.rdbuf(m_old); }
        CoutCapture(const CoutCapture&) = delete;
        CoutCapture& operator=(const CoutCapture&) = delete;

        std::string Text() const { return m_text.str(); }

    private:
        std::ostringstream m_text;
        std::streambuf* m_old;
    };
}
