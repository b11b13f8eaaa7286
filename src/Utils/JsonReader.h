#pragma once
// Reads JSON text (wide) into a Utils::JsonValue: the reading half behind Utils::JsonNode.
//
// Contract:
//  - Reads the first JSON value of the text and ignores whatever follows it; white space and
//    comments ("//" to the end of the line, "/*" to "*/") are skipped between tokens.
//  - String literals may hold any character, raw control characters included; their escapes
//    are decoded by Utils/JsonEscapeReader.h (so the UTF-16 hook applies to keys and values).
//  - An object keeps one member per name: a repeated name keeps its last value, in the place
//    of its first occurrence.
//  - Nesting deeper than c_jsonMaxDepth arrays and objects is refused like a syntax error.
//  - On failure the error holds the reason and, for errors in the text, the line and column
//    (both from 1; a tab moves the column to the next tab stop of width 4).
//  - Stateless apart from the escape hook; any thread may read.

#include <cstddef>
#include <string>

namespace Utils
{
    class JsonValue;

    constexpr std::size_t c_jsonMaxDepth = 256;

    struct JsonReadError
    {
        std::string reason;
        bool hasPosition = false;
        std::size_t line = 0;
        std::size_t column = 0;
    };

    // True with the value read; false with 'error' filled. Allocation failures propagate.
    bool ReadJson(const std::wstring& text, JsonValue& value, JsonReadError& error);
}
