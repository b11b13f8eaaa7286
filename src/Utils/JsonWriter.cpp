/*
 * Turns a tree of JSON values into wide text. A generator walks the tree recursively and appends
 * everything to one output string, while the nesting level it keeps drives the indentation. The
 * format options are turned into flags once, before the walk, and compact and pretty output share
 * the same code because the white space helpers do nothing in compact mode. The object wrapper
 * makes sure its root is an object, and its text can also be had as UTF-8 bytes.
 */
#include "Utils/JsonWriter.h"

#include <cmath>
#include <cwctype>
#include <iterator>

#include <QByteArray>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "Utils/StringUtils.h"

namespace Utils
{
    namespace
    {
        // Expects a digit from 0 to 15; 10 gives 'A'.
        wchar_t HexChar(unsigned digit)
        {
            return static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'A' + digit - 10);
        }

        void AppendUnit(std::wstring& out, unsigned unit)
        {
            out += L"\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += HexChar((unit >> shift) & 0xF);
        }

        // "\uXXXX", a surrogate pair above U+FFFF, U+FFFD for values that are no code point.
        void AppendUnicodeEscape(std::wstring& out, unsigned c)
        {
            if (c <= 0xFFFF) { AppendUnit(out, c); return; }
            if (c > 0x10FFFF) { AppendUnit(out, 0xFFFD); return; }
            // U+1F600 leaves v = 0xF600; its upper bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            const unsigned v = c - 0x10000;
            AppendUnit(out, 0xD800 + (v >> 10));
            AppendUnit(out, 0xDC00 + (v & 0x3FF));
        }

        // False means that nothing was appended and the caller has to choose another form.
        bool AppendShortEscape(std::wstring& out, wchar_t c)
        {
            switch (c)
            {
            case L'"': out += L"\\\""; return true;
            case L'\\': out += L"\\\\"; return true;
            case L'\b': out += L"\\b"; return true;
            case L'\f': out += L"\\f"; return true;
            case L'\n': out += L"\\n"; return true;
            case L'\r': out += L"\\r"; return true;
            case L'\t': out += L"\\t"; return true;
            default: return false;
            }
        }

        // The digits of a real with its exponent kept apart, trailing zeros of the mantissa
        // removed (one zero stays after the decimal point).
        std::wstring RemoveTrailingZeros(std::wstring text)
        {
            // The exponent is set aside first, or the zero of "e+20" would be stripped as well and
            // change the value.
            std::wstring exponent;
            const std::size_t e = text.find_first_of(L"eE");
            if (e != std::wstring::npos)
            {
                exponent = text.substr(e);
                text.erase(e);
            }
            // Relies on a decimal point being present: a bare "100" would shrink to "1". The '#'
            // in the caller's format keeps the point.
            const std::size_t lastNonZero = text.find_last_not_of(L'0');
            if (lastNonZero != std::wstring::npos && lastNonZero != 0)
            {
                // "1.500" ends at the 5 and becomes "1.5"; "2.000" ends at the point, so one more
                // character is kept and it becomes "2.0".
                text.erase(lastNonZero + (text[lastNonZero] == L'.' ? 2 : 1));
            }
            return text + exponent;
        }

        // Holds a reference to the caller's string, which must outlive it.
        class Generator
        {
        public:
            Generator(JsonWriteFormatOption option, std::wstring& out)
                : m_out(out),
                  m_pretty(HasOption(option, JsonWriteFormatOption::PrettyPrint) ||
                           HasOption(option, JsonWriteFormatOption::SingleLineArrays)),
                  m_rawUtf8(HasOption(option, JsonWriteFormatOption::RawUtf8)),
                  m_removeTrailingZeros(HasOption(option, JsonWriteFormatOption::RemoveTrailingZeros)),
                  m_singleLineArrays(HasOption(option, JsonWriteFormatOption::SingleLineArrays)),
                  m_escapeNonAscii(HasOption(option, JsonWriteFormatOption::AlwaysEscapeNonAscii))
            {}

            // Recurses once per nesting level through the container methods. No line break follows
            // the root value.
            void Output(const JsonValue& value)
            {
                switch (value.GetKind())
                {
                case JsonValue::Kind::Object: OutputContainer(value, L'{', L'}'); break;
                case JsonValue::Kind::Array: OutputArray(value); break;
                case JsonValue::Kind::String: OutputString(value.GetString()); break;
                case JsonValue::Kind::Boolean: m_out += value.GetBool() ? L"true" : L"false"; break;
                case JsonValue::Kind::Integer: OutputInteger(value); break;
                case JsonValue::Kind::Real: OutputReal(value.GetReal()); break;
                case JsonValue::Kind::Null: m_out += L"null"; break;
                }
            }

        private:
            void OutputArray(const JsonValue& array)
            {
                // Decided for each array on its own: in [[1,2],[3]] the outer array is spread over
                // lines while the inner ones stay on one line.
                if (!m_singleLineArrays || HasComposite(array))
                {
                    OutputContainer(array, L'[', L']');
                    return;
                }
                m_out += L'[';
                Space();
                for (std::size_t i = 0; i < array.Size(); ++i)
                {
                    Output(array.At(i));
                    if (i + 1 < array.Size()) m_out += L',';
                    // Also runs after the last element, which gives the blank before the bracket:
                    // "[ 1, 2 ]", or "[ ]" when empty.
                    Space();
                }
                m_out += L']';
            }

            static bool HasComposite(const JsonValue& array)
            {
                for (std::size_t i = 0; i < array.Size(); ++i)
                {
                    if (array.At(i).IsObject() || array.At(i).IsArray()) return true;
                }
                return false;
            }

            // Pretty output puts each member on its own line as "name" : value, and an empty
            // container still breaks the line between its brackets. Compact output gives {"a":1}.
            void OutputContainer(const JsonValue& container, wchar_t open, wchar_t close)
            {
                m_out += open;
                NewLine();
                ++m_level;
                for (std::size_t i = 0; i < container.Size(); ++i)
                {
                    Indent();
                    if (container.IsObject())
                    {
                        OutputString(container.NameAt(i));
                        Space();
                        m_out += L':';
                        Space();
                    }
                    Output(container.At(i));
                    if (i + 1 < container.Size()) m_out += L',';
                    NewLine();
                }
                // Lowered before the indent so that the closing bracket lines up with the line
                // that opened the container.
                --m_level;
                Indent();
                m_out += close;
            }

            void OutputString(const std::wstring& text)
            {
                m_out += L'"';
                const wchar_t* const end = text.data() + text.size();
                for (const wchar_t* p = text.data(); p < end;)
                {
                    // Runs of plain characters are copied in one go; only the character that ends
                    // a run goes through AppendChar.
                    const wchar_t* plain = p;
                    while (plain < end && IsPlain(*plain)) ++plain;
                    m_out.append(p, plain);
                    if (plain == end) break;
                    AppendChar(*plain);
                    p = plain + 1;
                }
                m_out += L'"';
            }

            // Printable ASCII other than the quote and the backslash: written as it is.
            static bool IsPlain(wchar_t c)
            {
                return c >= 0x20 && c < 0x7F && c != L'"' && c != L'\\';
            }

            // The order sets the priority: short escapes and control characters are escaped
            // whatever the options, then m_rawUtf8 wins over m_escapeNonAscii. Without either
            // flag, iswprint decides, and its answer depends on the C locale.
            void AppendChar(wchar_t c)
            {
                if (AppendShortEscape(m_out, c)) return;
                const unsigned u = static_cast<unsigned>(c);
                if (u < 0x20 || u == 0x7F) { AppendUnit(m_out, u); return; }
                if (u < 0x80 || m_rawUtf8) { m_out += c; return; }
                if (!m_escapeNonAscii && std::iswprint(static_cast<wint_t>(u))) { m_out += c; return; }
                AppendUnicodeEscape(m_out, u);
            }

            void OutputInteger(const JsonValue& value)
            {
                // The form held selects the getter; 18446744073709551615 read through GetInt64()
                // would be written as -1.
                if (value.IsUnsignedInteger()) fmt::format_to(std::back_inserter(m_out), L"{}", value.GetUInt64());
                else fmt::format_to(std::back_inserter(m_out), L"{}", value.GetInt64());
            }

            // 17 significant digits with the decimal point kept (a stream with showpoint), or 16
            // digits without trailing zeros; fmt is independent of the C locale's decimal point.
            void OutputReal(double d)
            {
                // JSON has no notation for NaN or infinity.
                if (!std::isfinite(d))
                    ESS_THROW(JsonError, "Not a finite number.");
                // 17 digits are enough to read the same double back, but 0.1 shows as
                // 0.10000000000000001; 16 digits give a plain 0.1 and may lose the last bit of
                // other values.
                if (m_removeTrailingZeros) m_out += RemoveTrailingZeros(fmt::format(L"{:#.16g}", d));
                else fmt::format_to(std::back_inserter(m_out), L"{:#.17g}", d);
            }

            void Space() { if (m_pretty) m_out += L' '; }
            void NewLine() { if (m_pretty) m_out += L'\n'; }
            void Indent() { if (m_pretty) m_out.append(4 * m_level, L' '); }

            std::wstring& m_out;
            const bool m_pretty;
            const bool m_rawUtf8;
            const bool m_removeTrailingZeros;
            const bool m_singleLineArrays;
            const bool m_escapeNonAscii;
            std::size_t m_level = 0;
        };
    }

    // The text is built in a local string, so when a real is refused the caller gets the exception
    // and no partial text.
    std::wstring WriteJson(const JsonValue& value, JsonWriteFormatOption option)
    {
        std::wstring out;
        Generator(option, out).Output(value);
        return out;
    }

    std::wstring JsonData::ToString(JsonWriteFormatOption option) const
    {
        return WriteJson(m_data, option);
    }

    JsonObject::JsonObject() : JsonData(JsonValue::MakeObject()) {}

    JsonObject::JsonObject(const JsonValue& value) : JsonData(JsonValue::MakeObject())
    {
        // Checked before the copy, so a value of another kind never becomes the root.
        JsonObject::CheckType(value);
        m_data = value;
    }

    // A repeated name is appended again, not replaced. The returned reference allows filling a
    // nested value in place, but only until the next Add on this object.
    JsonValue& JsonObject::Add(const std::wstring& name, JsonValue value)
    {
        return m_data.Add(name, std::move(value));
    }

    void JsonObject::CheckType(const JsonValue& value) const
    {
        if (!value.IsObject()) ESS_THROW(JsonError, "Not an object.");
    }

    QByteArray JsonToQArray(const JsonObject& json, JsonWriteFormatOption option)
    {
        return QByteArray::fromStdString(WstringToUtf8(json.ToString(option)));
    }
}
