#pragma once
// Small helpers shared by the fuzz targets: turning the fuzzer's bytes into the shapes our parsers
// take. Header only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QTextCodec>

namespace FuzzInput
{
    // The bytes cut at each zero byte (the pieces keep no terminator; an empty input gives one
    // empty piece).
    inline std::vector<std::string> SplitAtZero(const std::uint8_t* data, std::size_t size)
    {
        std::vector<std::string> pieces(1);
        for (std::size_t i = 0; i < size; ++i)
        {
            if (data[i] == 0)
                pieces.emplace_back();
            else
                pieces.back().push_back(static_cast<char>(data[i]));
        }
        return pieces;
    }

    // Whether the text is well-formed UTF-8 (what our UTF-8 forms can carry unchanged).
    inline bool IsUtf8(const std::string& text)
    {
        QTextCodec::ConverterState state;
        QTextCodec::codecForName("UTF-8")->toUnicode(text.data(), static_cast<int>(text.size()), &state);
        return state.invalidChars == 0 && state.remainingChars == 0;
    }

    // Pointers into the strings in argv form: argc entries, then a null pointer.
    inline std::vector<char*> ArgvOf(std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (std::string& s : args)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        return argv;
    }
}
