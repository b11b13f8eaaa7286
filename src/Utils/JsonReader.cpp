#include "Utils/JsonReader.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/JsonEscapeReader.h"
#include "Utils/JsonFixUtf16.h"
#include "Utils/JsonValue.h"

// How the reading is split: nlohmann-json parses the structure, the numbers, the literals and
// the comments and reports syntax errors; string literals are cut out of the text beforehand
// (each becomes an empty literal for the parser) and decoded here from the original wide text,
// because their escapes follow our own rules and the UTF-16 hook (lone surrogates, "\x",
// unknown escapes and raw control characters are all accepted). The text handed to the parser
// keeps one byte per wide character outside string literals, so positions map back exactly.

namespace Utils
{
    namespace
    {
        using Json = nlohmann::json;

        constexpr std::size_t c_noCut = static_cast<std::size_t>(-1);

        // One string literal of the original text and its stand-in in the parser's text.
        struct Literal
        {
            std::size_t outPos;   // offset of the stand-in
            std::size_t outLen;   // 2 (closed) or 1 (unterminated)
            std::size_t inBegin;  // index of the opening quote
            std::size_t inEnd;    // index after the closing quote (or the end of the text)
        };

        struct Prepared
        {
            std::string text;
            std::vector<Literal> literals;
            std::size_t cutOut = c_noCut;  // where the text was cut for nesting too deep
            std::size_t cutIn = 0;
        };

        enum class ScanState { Normal, LineComment, BlockComment };

        // Index after the closing quote of the literal opening at 'begin'; closed = found.
        std::size_t LiteralEnd(const std::wstring& text, std::size_t begin, bool& closed)
        {
            std::size_t i = begin + 1;
            const std::size_t n = text.size();
            while (i < n)
            {
                if (text[i] == L'\\') { i += 2; continue; }
                if (text[i] == L'"') { closed = true; return i + 1; }
                ++i;
            }
            closed = false;
            return n;
        }

        char OutByte(wchar_t c)
        {
            // Non-ASCII outside string literals is only valid inside comments, where any byte
            // is skipped; elsewhere the parser reports it as an invalid literal.
            return (c >= 0 && c < 0x80) ? static_cast<char>(c) : static_cast<char>(0x80);
        }

        // The parser's text never grows beyond one byte per wide character: it is written into
        // a buffer of the text's length and cut to size at the end.
        Prepared Prepare(const std::wstring& text)
        {
            Prepared p;
            const std::size_t n = text.size();
            p.text.resize(n);
            char* const out = p.text.data();
            std::size_t o = 0;
            ScanState state = ScanState::Normal;
            std::size_t depth = 0;
            std::size_t i = 0;
            while (i < n)
            {
                const wchar_t c = text[i];
                const wchar_t next = (i + 1 < n) ? text[i + 1] : L'\0';
                if (state == ScanState::LineComment)
                {
                    if (c == L'\n' || c == L'\r') state = ScanState::Normal;
                }
                else if (state == ScanState::BlockComment)
                {
                    if (c == L'*' && next == L'/')
                    {
                        out[o++] = '*';
                        out[o++] = '/';
                        i += 2;
                        state = ScanState::Normal;
                        continue;
                    }
                }
                else if (c == L'"')
                {
                    bool closed = false;
                    const std::size_t end = LiteralEnd(text, i, closed);
                    p.literals.push_back(Literal{o, closed ? 2u : 1u, i, end});
                    out[o++] = '"';
                    if (closed) out[o++] = '"';
                    i = end;
                    continue;
                }
                else if (c == L'/' && (next == L'/' || next == L'*'))
                {
                    state = (next == L'/') ? ScanState::LineComment : ScanState::BlockComment;
                    out[o++] = '/';
                    out[o++] = OutByte(next);
                    i += 2;
                    continue;
                }
                else if (c == L'{' || c == L'[')
                {
                    if (++depth > c_jsonMaxDepth)
                    {
                        p.cutOut = o;
                        p.cutIn = i;
                        break;
                    }
                }
                else if ((c == L'}' || c == L']') && depth > 0)
                {
                    --depth;
                }
                out[o++] = OutByte(c);
                ++i;
            }
            p.text.resize(o);
            return p;
        }

        // Index in the original text of the byte at 'out' of the parser's text.
        std::size_t MapBack(const Prepared& p, std::size_t out)
        {
            auto it = std::upper_bound(p.literals.begin(), p.literals.end(), out,
                [](std::size_t pos, const Literal& l) { return pos < l.outPos; });
            if (it == p.literals.begin()) return out;
            const Literal& l = *(it - 1);
            if (out >= l.outPos + l.outLen) return l.inEnd + (out - l.outPos - l.outLen);
            return (out == l.outPos) ? l.inBegin : l.inEnd - 1;
        }

        void LineAndColumn(const std::wstring& text, std::size_t index, JsonReadError& error)
        {
            std::size_t line = 1;
            std::size_t column = 1;
            const std::size_t stop = std::min(index, text.size());
            for (std::size_t i = 0; i < stop; ++i)
            {
                const wchar_t c = text[i];
                const bool crlf = (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n');
                if ((c == L'\n' || c == L'\r') && !crlf) { ++line; column = 1; }
                else if (c == L'\t') column = ((column - 1) / 4 + 1) * 4 + 1;
                else if (!crlf) ++column;
            }
            error.hasPosition = true;
            error.line = line;
            error.column = column;
        }

        // The reason of a parser message without its "[json.exception...] parse error at
        // line L, column C: " prefix and without the "; last read: '...'" part, which would
        // show the parser's text rather than ours.
        std::string ReasonOf(const std::string& what)
        {
            std::string reason = what;
            if (!reason.empty() && reason[0] == '[')
            {
                const std::size_t close = reason.find("] ");
                if (close != std::string::npos) reason.erase(0, close + 2);
            }
            if (reason.compare(0, 11, "parse error") == 0)
            {
                const std::size_t colon = reason.find(": ");
                if (colon != std::string::npos) reason.erase(0, colon + 2);
            }
            const std::size_t lastRead = reason.find("; last read: '");
            if (lastRead != std::string::npos)
            {
                const std::size_t close = reason.find('\'', lastRead + 14);
                reason.erase(lastRead, close == std::string::npos ? std::string::npos : close + 1 - lastRead);
            }
            return reason;
        }

        // An object being filled: where its members are, by name, once it has a few.
        struct OpenContainer
        {
            JsonValue* value;
            std::unique_ptr<std::unordered_map<std::wstring, std::size_t>> index;
        };

        constexpr std::size_t c_indexFrom = 8;  // members before a name index pays off

        class Builder
        {
        public:
            using number_integer_t = Json::number_integer_t;
            using number_unsigned_t = Json::number_unsigned_t;
            using number_float_t = Json::number_float_t;
            using string_t = Json::string_t;
            using binary_t = Json::binary_t;

            Builder(const std::wstring& text, const Prepared& prepared, JsonValue& root)
                : m_text(text), m_prepared(prepared), m_root(root) {}

            bool null() { Add(JsonValue()); return true; }
            bool boolean(bool v) { Add(JsonValue(v)); return true; }
            bool number_integer(number_integer_t v) { Add(JsonValue(static_cast<long long>(v))); return true; }
            bool number_unsigned(number_unsigned_t v) { Add(JsonValue::MakeReadInteger(v)); return true; }
            bool number_float(number_float_t v, const string_t&) { Add(JsonValue(static_cast<double>(v))); return true; }
            bool string(string_t&) { Add(JsonValue(NextLiteral())); return true; }
            bool binary(binary_t&) { return true; }

            bool start_object(std::size_t) { Open(JsonValue::MakeObject()); return true; }
            bool key(string_t&) { m_key = NextLiteral(); return true; }
            bool end_object() { m_open.pop_back(); return true; }
            bool start_array(std::size_t) { Open(JsonValue::MakeArray()); return true; }
            bool end_array() { m_open.pop_back(); return true; }

            bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex)
            {
                m_errorPos = position;
                m_errorWhat = ex.what();
                return false;
            }

            std::size_t ErrorPos() const { return m_errorPos; }
            const std::string& ErrorWhat() const { return m_errorWhat; }

        private:
            std::wstring NextLiteral()
            {
                const Literal& l = m_prepared.literals.at(m_nextLiteral++);
                const wchar_t* base = m_text.data();
                const std::size_t contentEnd = l.inEnd - (l.outLen == 2 ? 1 : 0);
                return SubstituteEscChars(base + l.inBegin + 1, base + contentEnd);
            }

            JsonValue& Add(JsonValue value)
            {
                if (m_open.empty())
                {
                    m_root = std::move(value);
                    return m_root;
                }
                OpenContainer& top = m_open.back();
                if (top.value->IsArray()) return top.value->Push(std::move(value));
                return SetMember(top, std::move(value));
            }

            JsonValue& SetMember(OpenContainer& obj, JsonValue value)
            {
                JsonValue& o = *obj.value;
                if (const std::size_t* at = FindMember(obj))
                {
                    JsonValue& slot = o.At(*at);
                    slot = std::move(value);
                    return slot;
                }
                if (obj.index) obj.index->emplace(m_key, o.Size());
                JsonValue& added = o.Add(std::move(m_key), std::move(value));
                if (!obj.index && o.Size() >= c_indexFrom) BuildIndex(obj);
                return added;
            }

            const std::size_t* FindMember(OpenContainer& obj)
            {
                if (obj.index)
                {
                    auto it = obj.index->find(m_key);
                    return it == obj.index->end() ? nullptr : &it->second;
                }
                for (std::size_t i = 0; i < obj.value->Size(); ++i)
                {
                    if (obj.value->NameAt(i) == m_key) { m_found = i; return &m_found; }
                }
                return nullptr;
            }

            static void BuildIndex(OpenContainer& obj)
            {
                obj.index = std::make_unique<std::unordered_map<std::wstring, std::size_t>>();
                for (std::size_t i = 0; i < obj.value->Size(); ++i) obj.index->emplace(obj.value->NameAt(i), i);
            }

            void Open(JsonValue container)
            {
                JsonValue& added = Add(std::move(container));
                m_open.push_back(OpenContainer{&added, nullptr});
            }

            const std::wstring& m_text;
            const Prepared& m_prepared;
            JsonValue& m_root;
            std::size_t m_nextLiteral = 0;
            std::vector<OpenContainer> m_open;  // the containers being filled, outermost first
            std::wstring m_key;
            std::size_t m_found = 0;
            std::size_t m_errorPos = 0;
            std::string m_errorWhat;
        };
    }

    bool ReadJson(const std::wstring& text, JsonValue& value, JsonReadError& error)
    {
        (void)detail::JsonFixUtf16Registered();  // links the escape joining in (see there)
        const Prepared prepared = Prepare(text);
        JsonValue root;
        Builder builder(text, prepared, root);
        const bool ok = Json::sax_parse(prepared.text.begin(), prepared.text.end(), &builder,
                                        Json::input_format_t::json, false /* strict: stop after one value */,
                                        true /* ignore comments */);
        if (ok)
        {
            value = std::move(root);
            return true;
        }

        // The parser counts the byte it failed on; the end of input counts as one byte more.
        const std::size_t failedAt = builder.ErrorPos() > 0 ? builder.ErrorPos() - 1 : 0;
        if (prepared.cutOut != c_noCut && failedAt >= prepared.cutOut)
        {
            error.reason = "nesting deeper than " + std::to_string(c_jsonMaxDepth) + " levels";
            LineAndColumn(text, prepared.cutIn, error);
            return false;
        }
        error.reason = ReasonOf(builder.ErrorWhat());
        LineAndColumn(text, MapBack(prepared, failedAt), error);
        return false;
    }
}
