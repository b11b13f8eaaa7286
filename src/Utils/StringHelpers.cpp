/*
 * Trims, converts, compares, splits, pads and cuts texts, and moves whole files to and from
 * memory. Work common to the narrow and wide overloads sits in templates in the unnamed namespace,
 * and the public functions forward to those or to Boost, which is handed the global locale as it
 * stands at the call. Split, SplitComplexString and PadString are templates themselves, with
 * bodies only here, so callers can link just the instances listed after each one.
 */
#include "Utils/StringHelpers.h"

#include <cctype>
#include <deque>
#include <iterator>
#include <limits>
#include <locale>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/CloseOnExecFile.h"
#include "Utils/QtFileOpen.h"

namespace
{
    template<class TChar>
    bool IsBlank(TChar c)
    {
        return c == TChar(' ') || c == TChar('\t') || c == TChar('\n') || c == TChar('\r');
    }

    template<class TStr>
    TStr TrimBlanksImpl(const TStr& s)
    {
        typename TStr::size_type first = 0;
        while (first < s.size() && IsBlank(s[first]))
            ++first;
        // A text of blanks only, or an empty one, ends here; otherwise s.size() - 1 below would
        // wrap for an empty text.
        if (first == s.size())
            return TStr();
        typename TStr::size_type last = s.size() - 1;
        // Needs no bound: s[first] is known not to be blank, so the scan stops there at the
        // latest.
        while (IsBlank(s[last]))
            --last;
        return s.substr(first, last - first + 1);
    }

    // One byte of the ASCII case moves; false when the byte is outside ASCII (copied unchanged).
    bool UpByte(char in, char& out)
    {
        // Lower and upper case letters lie 32 apart in ASCII: 'q' is 113 and becomes 81, 'Q'.
        out = (in >= 'a' && in <= 'z') ? static_cast<char>(in - 32) : in;
        // char may be signed, so the cast is needed for bytes from 0x80 up to compare as 128 to
        // 255 and not as negative numbers.
        return static_cast<unsigned char>(in) < 0x80;
    }

    bool LowByte(char in, char& out)
    {
        out = (in >= 'A' && in <= 'Z') ? static_cast<char>(in + 32) : in;
        return static_cast<unsigned char>(in) < 0x80;
    }

    template<class TStr>
    bool StartWithImpl(const TStr& text, const TStr& prefix)
    {
        if (text.size() < prefix.size())
            return false;
        // Compares in place, without a copy of the head; an empty prefix matches every text.
        return text.compare(0, prefix.size(), prefix) == 0;
    }

    template<class TStr>
    bool StartedWithNoCaseImpl(const TStr& text, const TStr& prefix)
    {
        if (text.size() < prefix.size())
            return false;
        // iequals demands equal lengths, so only the head of the text, cut to the prefix's length,
        // is handed to it.
        return boost::algorithm::iequals(text.substr(0, prefix.size()), prefix, std::locale());
    }

    template<class TStr>
    bool FinishedWithNoCaseImpl(const TStr& text, const TStr& suffix)
    {
        if (text.size() < suffix.size())
            return false;
        // The size test above keeps this subtraction from wrapping below zero.
        return boost::algorithm::iequals(text.substr(text.size() - suffix.size()), suffix, std::locale());
    }

    template<class TStr>
    TStr PadImpl(const TStr& text, int width, bool left, char fill)
    {
        TStr out;
        Utils::PadString(text, width, left, fill, out);
        return out;
    }

    template<class T>
    T CutStr(const T& text, std::size_t size, const T& ending)
    {
        // A text that fits returns before the assertion, so an ending that is too long is fatal
        // only when a cut is really needed.
        if (text.size() <= size)
            return text;
        ESS_ASSERT(ending.size() < size);
        // The ending counts towards the size: "abcdefgh" cut to 5 with ".." keeps 3 characters and
        // gives "abc..". As the ending is shorter than the size, at least one character of the
        // text stays.
        return text.substr(0, size - ending.size()) + ending;
    }

    template<class TStr>
    TStr GetDigitsOnlyImpl(const TStr& s)
    {
        TStr out;
        for (auto c : s)
        {
            // Only the ten ASCII digits pass, in wide texts too; digits of other scripts are
            // dropped.
            if (c >= '0' && c <= '9')
                out.push_back(c);
        }
        return out;
    }

    // Stops at the first byte that fails; an empty text never reaches the predicate and passes.
    // Bytes go in as unsigned values, so those outside ASCII cannot look negative.
    template<class TPred>
    bool AllBytes(const std::string& s, TPred pred)
    {
        for (char c : s)
        {
            if (!pred(static_cast<unsigned char>(c)))
                return false;
        }
        return true;
    }

    bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
    bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}

namespace Utils
{
    std::string TrimBlanks(const std::string& s) { return TrimBlanksImpl(s); }
    std::wstring TrimBlanks(const std::wstring& s) { return TrimBlanksImpl(s); }

    std::string TrimStr(const std::string& s) { return boost::algorithm::trim_copy(s, std::locale()); }
    std::wstring TrimStr(const std::wstring& s) { return boost::algorithm::trim_copy(s, std::locale()); }

    bool StringUpCase(const std::string& in, std::string& out)
    {
        // The loop writes by index and never grows 'out', so the caller must size it beforehand.
        // Each byte is read before its place is written, so both arguments may be the same string.
        ESS_ASSERT(in.size() == out.size());
        bool ok = true;
        // The conversion stands to the left of && so that it still runs after a failure: 'a',
        // 0x80, 'b' becomes 'A', 0x80, 'B' with the result false.
        for (std::size_t i = 0; i < in.size(); ++i)
            ok = UpByte(in[i], out[i]) && ok;
        return ok;
    }

    bool StringLowerCase(const std::string& in, std::string& out)
    {
        ESS_ASSERT(in.size() == out.size());
        bool ok = true;
        // As in StringUpCase, the call comes before && so that bytes after a non-ASCII one are
        // converted as well.
        for (std::size_t i = 0; i < in.size(); ++i)
            ok = LowByte(in[i], out[i]) && ok;
        return ok;
    }

    std::string StringUpCase(const std::string& in, bool* ok)
    {
        // Gives the buffer the length that the two-argument overload asserts.
        std::string out(in.size(), '\0');
        const bool res = StringUpCase(in, out);
        if (ok != nullptr)
            *ok = res;
        return out;
    }

    std::string StringLowerCase(const std::string& in, bool* ok)
    {
        std::string out(in.size(), '\0');
        const bool res = StringLowerCase(in, out);
        if (ok != nullptr)
            *ok = res;
        return out;
    }

    // The C library's toupper / tolower are defined for byte values only; wider characters pass
    // unchanged (what the C library itself does with them).
    std::wstring StringUpCase(const std::wstring& in)
    {
        std::wstring out(in);
        for (auto& c : out)
        {
            // wchar_t is signed on some platforms, hence the lower bound as well: toupper must not
            // get a negative value other than EOF.
            if (c >= 0 && c < 256)
                c = static_cast<wchar_t>(std::toupper(static_cast<int>(c)));
        }
        return out;
    }

    std::wstring StringLowerCase(const std::wstring& in)
    {
        std::wstring out(in);
        for (auto& c : out)
        {
            if (c >= 0 && c < 256)
                c = static_cast<wchar_t>(std::tolower(static_cast<int>(c)));
        }
        return out;
    }

    bool StringStartWith(const std::string& text, const std::string& prefix) { return StartWithImpl(text, prefix); }
    bool StringStartWith(const std::wstring& text, const std::wstring& prefix) { return StartWithImpl(text, prefix); }

    bool StringEqualNoCase(const std::string& a, const std::string& b)
    { return boost::algorithm::iequals(a, b, std::locale()); }
    bool StringEqualNoCase(const std::wstring& a, const std::wstring& b)
    { return boost::algorithm::iequals(a, b, std::locale()); }

    // An empty 'part' is contained in every text.
    bool StringContainsNoCase(const std::string& text, const std::string& part)
    { return boost::algorithm::icontains(text, part, std::locale()); }
    bool StringContainsNoCase(const std::wstring& text, const std::wstring& part)
    { return boost::algorithm::icontains(text, part, std::locale()); }

    bool StartedWithNoCase(const std::string& text, const std::string& prefix)
    { return StartedWithNoCaseImpl(text, prefix); }
    bool StartedWithNoCase(const std::wstring& text, const std::wstring& prefix)
    { return StartedWithNoCaseImpl(text, prefix); }
    bool FinishedWithNoCase(const std::string& text, const std::string& suffix)
    { return FinishedWithNoCaseImpl(text, suffix); }
    bool FinishedWithNoCase(const std::wstring& text, const std::wstring& suffix)
    { return FinishedWithNoCaseImpl(text, suffix); }

    // ---- splitting ---------------------------------------------------------------------------

    template<class TCont, class TStr>
    std::size_t Split(TCont& out, const TStr& text, const TStr& delim, bool keepEmpty)
    {
        // An empty delimiter would be found at 'start' each time without moving it on, and the
        // loop would never end.
        ESS_ASSERT(!delim.empty());
        typename TStr::size_type start = 0;
        while (true)
        {
            const typename TStr::size_type pos = text.find(delim, start);
            const typename TStr::size_type end = (pos == TStr::npos) ? text.size() : pos;
            // "a,,b" cut at "," gives "a", "" and "b"; without keepEmpty the middle piece, where
            // end equals start, is dropped. An empty text gives one empty piece with keepEmpty and
            // none without.
            if (keepEmpty || end > start)
                out.push_back(text.substr(start, end - start));
            if (pos == TStr::npos)
                break;
            // After a delimiter at the very end, start equals text.size(). That is still a valid
            // position for find and substr, so "a," yields a last empty piece when keepEmpty is
            // set.
            start = pos + delim.size();
        }
        return out.size();
    }

    // Another container or string type needs its own line here, or its callers do not link.
    template std::size_t Split(std::vector<std::string>&, const std::string&, const std::string&, bool);
    template std::size_t Split(std::deque<std::wstring>&, const std::wstring&, const std::wstring&, bool);

    template<class TStr>
    std::map<TStr, TStr> SplitComplexString(const TStr& text, const TStr& separators,
                                            const TStr& keyValueSeparator, bool mergeSeparators)
    {
        std::vector<TStr> pieces;
        // Each character of 'separators' cuts by itself; it is a set, not a whole delimiter as in
        // Split. Without merging, neighbouring separators yield empty pieces, which the loop
        // skips.
        boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(separators),
                                mergeSeparators ? boost::algorithm::token_compress_on
                                                : boost::algorithm::token_compress_off);
        std::map<TStr, TStr> res;
        for (const TStr& raw : pieces)
        {
            // Trimming comes before the search, so a blank used as key-value separator is not
            // found at the edge of a piece: "k " becomes "k" and is skipped.
            const TStr piece = boost::algorithm::trim_copy(raw, std::locale());
            if (piece.empty())
                continue;
            // The first occurrence divides the piece, so "a=b=c" gives key "a" and value "b=c".
            const typename TStr::size_type pos = piece.find(keyValueSeparator);
            if (pos == TStr::npos)
                continue;
            const TStr key = boost::algorithm::trim_copy(piece.substr(0, pos), std::locale());
            if (key.empty())
                continue;
            // Indexing overwrites where insert would keep the old value. With ";" and "=", the
            // text "k1=v1;;k2;=x; k1 = v2" leaves only k1 with "v2": k2 has no separator and "=x"
            // no key. "k=" is kept with an empty value.
            res[key] = boost::algorithm::trim_copy(piece.substr(pos + keyValueSeparator.size()), std::locale());
        }
        return res;
    }

    template std::map<std::string, std::string> SplitComplexString(
        const std::string&, const std::string&, const std::string&, bool);
    template std::map<std::wstring, std::wstring> SplitComplexString(
        const std::wstring&, const std::wstring&, const std::wstring&, bool);

    // ---- padding, cutting, quoting -------------------------------------------------------------

    template<class TStr>
    void PadString(const TStr& text, int width, bool left, char fill, TStr& out)
    {
        // 'text' is not read after this copy, so 'out' may be the same string.
        out = text;
        // The length is compared as an int so that a negative width simply counts as too small;
        // compared unsigned, it would look huge.
        const int size = static_cast<int>(out.size());
        if (width <= size)
            return;
        // A fill byte is widened as an unsigned byte value.
        const auto c = static_cast<typename TStr::value_type>(static_cast<unsigned char>(fill));
        // The early return ensures a positive difference: "42" to width 5 with '0' on the left
        // takes 3 fill characters and gives "00042".
        const TStr pad(static_cast<std::size_t>(width - size), c);
        if (left)
            out.insert(0, pad);
        else
            out.append(pad);
    }

    template void PadString(const std::string&, int, bool, char, std::string&);
    template void PadString(const std::wstring&, int, bool, char, std::wstring&);

    // Fill goes before the text here and after it in PadRight; a text already as long as the width
    // or longer comes back whole, never cut.
    std::string PadLeft(const std::string& text, int width, char fill) { return PadImpl(text, width, true, fill); }
    std::wstring PadLeft(const std::wstring& text, int width, char fill) { return PadImpl(text, width, true, fill); }
    std::string PadRight(const std::string& text, int width, char fill) { return PadImpl(text, width, false, fill); }
    std::wstring PadRight(const std::wstring& text, int width, char fill) { return PadImpl(text, width, false, fill); }

    // The size counts bytes here and wchar_t units in the wide overload.
    std::string CutString(std::string text, std::size_t size, const std::string& ending)
    { return CutStr(text, size, ending); }
    std::wstring CutString(std::wstring text, std::size_t size, const std::wstring& ending)
    { return CutStr(text, size, ending); }

    std::wstring QuoteString(const std::wstring& text, const std::wstring& quote)
    {
        // Occurrences of the quote inside the text are left as they are, not escaped.
        return quote + text + quote;
    }

    void ClearLastCharIf(std::string& s, char c)
    {
        // The empty test must come first, since back() on an empty string is undefined. At most
        // one character goes: "a//" becomes "a/".
        if (!s.empty() && s.back() == c)
            s.pop_back();
    }

    void ClearLastCharIf(std::wstring& s, wchar_t c)
    {
        if (!s.empty() && s.back() == c)
            s.pop_back();
    }

    // ---- character classes -------------------------------------------------------------------

    bool IsDigitsOnly(const std::string& s) { return AllBytes(s, IsAsciiDigit); }
    bool IsAlphabeticOnly(const std::string& s) { return AllBytes(s, IsAsciiLetter); }
    bool IsAlphanumericOnly(const std::string& s)
    {
        // Tests both classes byte by byte; combining the two functions above with || would refuse
        // a mixed text such as "ab12".
        return AllBytes(s, [](unsigned char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); });
    }
    std::string GetDigitsOnly(const std::string& s) { return GetDigitsOnlyImpl(s); }
    std::wstring GetDigitsOnly(const std::wstring& s) { return GetDigitsOnlyImpl(s); }

    // ---- files -------------------------------------------------------------------------------

    std::string StringWithContentsOfFile(const std::string& path)
    {
        // A missing result turns into an empty text, so a caller cannot tell a failed read from an
        // empty file here. The largest size_t is passed so that the size argument sets no
        // practical limit.
        return Platform::ReadFileBytes(path, std::numeric_limits<std::size_t>::max()).value_or(std::string());
    }

    bool StringToFile(const std::string& path, const std::string& text)
    {
        // The length goes along with the pointer, so the text may contain zero bytes.
        return Platform::WriteFileBytes(path, text.data(), text.size());
    }

    bool QtLoadFile(QString path, QByteArray& data)
    {
        QFile file(path);
        // Returns before 'data' is assigned, which keeps the caller's old content when opening
        // fails. The local QFile closes the file on leaving the function.
        if (!Utils::OpenAboveStandardStreams(file, QIODevice::ReadOnly))
            return false;
        data = file.readAll();
        return true;
    }
}
