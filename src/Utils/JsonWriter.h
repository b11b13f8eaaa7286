#pragma once
// Building a JSON object member by member and writing it as wide JSON text or UTF-8 bytes.
//
// Contract:
//  - Members are written in the order in which they were added; a name added twice is written
//    twice.
//  - Layouts (Utils::JsonWriteFormatOption, bits combine): compact '{"a":1,"b":[1,2]}'; pretty
//    printing puts every member and element on its own line, indented by four blanks, with
//    '"name" : value'; single-line arrays is pretty printing with arrays of plain values kept
//    on one line ('[ 1, 2 ]'). Empty containers are '{}' compact, '{' LF '}' pretty.
//  - Strings: '"', '\', backspace, form feed, LF, CR and tab get their short escapes, other
//    control characters "\u00XX"; characters outside ASCII are written as they are when the
//    C library finds them printable in the current locale, else as "\uXXXX" (characters above
//    U+FFFF as a UTF-16 surrogate pair); raw UTF-8 writes them unescaped, always-escape always
//    escapes them.
//  - Reals are written with 17 significant digits and a decimal point ("1.5000000000000000"),
//    16 digits without trailing zeros with remove-trailing-zeros ("1.5", "2.0").
//  - JSON has no form for NaN and the infinities: writing one raises JsonError "Not a finite
//    number."; nothing else fails. An object is used by one thread at a time.

#include <string>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/JsonValue.h"

class QByteArray;

namespace Utils
{
    enum class JsonWriteFormatOption : unsigned
    {
        None = 0,                  // compact text
        PrettyPrint = 1,           // line breaks and indentation
        RawUtf8 = 2,               // characters outside ASCII never escaped
        RemoveTrailingZeros = 4,   // reals with 16 significant digits, trailing zeros removed
        SingleLineArrays = 8,      // pretty printing, arrays of plain values on one line
        AlwaysEscapeNonAscii = 16  // characters outside ASCII always escaped
    };

    inline JsonWriteFormatOption operator|(JsonWriteFormatOption a, JsonWriteFormatOption b)
    {
        return static_cast<JsonWriteFormatOption>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
    }

    inline bool HasOption(JsonWriteFormatOption set, JsonWriteFormatOption bit)
    {
        return (static_cast<unsigned>(set) & static_cast<unsigned>(bit)) != 0;
    }

    ESS_TYPEDEF(JsonError);

    // Writes any value as JSON text in the layout the option selects.
    std::wstring WriteJson(const JsonValue& value, JsonWriteFormatOption option);

    // The container of a JSON document under construction and its writer.
    class JsonData
    {
    public:
        virtual ~JsonData() = default;

        // The document as JSON text.
        std::wstring ToString(JsonWriteFormatOption option) const;

        const JsonValue& Data() const { return m_data; }

        // Returns when the value is of the document's kind, else raises JsonError.
        virtual void CheckType(const JsonValue& value) const = 0;

    protected:
        explicit JsonData(JsonValue data) : m_data(std::move(data)) {}
        JsonData(const JsonData&) = default;
        JsonData& operator=(const JsonData&) = default;

        JsonValue m_data;
    };

    class JsonObject : public JsonData
    {
    public:
        JsonObject();
        // A copy of an object value; raises JsonError "Not an object." for any other kind.
        explicit JsonObject(const JsonValue& value);

        // Appends a member (no check for a repeated name); returns the stored value.
        JsonValue& Add(const std::wstring& name, JsonValue value);

        void CheckType(const JsonValue& value) const override;
    };

    // ToString(option) of the object as UTF-8 bytes.
    QByteArray JsonToQArray(const JsonObject& json, JsonWriteFormatOption option);
}
