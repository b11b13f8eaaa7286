#pragma once
// Free text helpers for narrow and wide strings: trimming, case conversion, comparison, splitting,
// padding, cutting, quoting, character classes and whole-file reading and writing.
//
// Two families of rules, never mixed: fixed character sets and ASCII arithmetic (TrimBlanks, the
// narrow StringUpCase / StringLowerCase, the character classes) do not depend on any locale;
// TrimStr, the NoCase comparisons and SplitComplexString follow the global std::locale, and the
// wide StringUpCase / StringLowerCase the C library's current locale. All are stateless.

#include <cstddef>
#include <map>
#include <string>

class QString;
class QByteArray;

namespace Utils
{
    // ---- trimming ----------------------------------------------------------------------------
    // Blanks: space, tab, line feed, carriage return (not vertical tab or form feed).
    std::string TrimBlanks(const std::string& s);
    std::wstring TrimBlanks(const std::wstring& s);
    // The "space" class of the global locale.
    std::string TrimStr(const std::string& s);
    std::wstring TrimStr(const std::wstring& s);

    // ---- case ------------------------------------------------------------------------------
    // 'out' must have the length of 'in'. ASCII letters only; the result is false when some byte
    // has its top bit set (such bytes are copied unchanged).
    bool StringUpCase(const std::string& in, std::string& out);
    bool StringLowerCase(const std::string& in, std::string& out);
    std::string StringUpCase(const std::string& in, bool* ok = nullptr);
    std::string StringLowerCase(const std::string& in, bool* ok = nullptr);
    std::wstring StringUpCase(const std::wstring& in);
    std::wstring StringLowerCase(const std::wstring& in);

    // ---- comparison --------------------------------------------------------------------------
    bool StringStartWith(const std::string& text, const std::string& prefix);
    bool StringStartWith(const std::wstring& text, const std::wstring& prefix);
    bool StringEqualNoCase(const std::string& a, const std::string& b);
    bool StringEqualNoCase(const std::wstring& a, const std::wstring& b);
    bool StringContainsNoCase(const std::string& text, const std::string& part);
    bool StringContainsNoCase(const std::wstring& text, const std::wstring& part);
    bool StartedWithNoCase(const std::string& text, const std::string& prefix);
    bool StartedWithNoCase(const std::wstring& text, const std::wstring& prefix);
    bool FinishedWithNoCase(const std::string& text, const std::string& suffix);
    bool FinishedWithNoCase(const std::wstring& text, const std::wstring& suffix);

    // ---- splitting ---------------------------------------------------------------------------
    // Appends the pieces of 'text' cut at every whole 'delim' to 'out' (not cleared) and returns
    // out.size(). An empty delim is fatal. Instances: vector<string>/string, deque<wstring>/wstring.
    template<class TCont, class TStr>
    std::size_t Split(TCont& out, const TStr& text, const TStr& delim, bool keepEmpty);

    // "k1=v1;k2=v2" style texts: pieces cut at any of 'separators', trimmed; pieces without a
    // key or without the key-value separator are skipped; a later key replaces an earlier one.
    template<class TStr>
    std::map<TStr, TStr> SplitComplexString(const TStr& text, const TStr& separators,
                                            const TStr& keyValueSeparator, bool mergeSeparators);

    // ---- padding, cutting, quoting -------------------------------------------------------------
    template<class TStr>
    void PadString(const TStr& text, int width, bool left, char fill, TStr& out);
    std::string PadLeft(const std::string& text, int width, char fill);
    std::wstring PadLeft(const std::wstring& text, int width, char fill);
    std::string PadRight(const std::string& text, int width, char fill);
    std::wstring PadRight(const std::wstring& text, int width, char fill);

    // At most 'size' characters: a longer text keeps its head and ends with 'ending'
    // (which must be shorter than 'size', else fatal).
    std::string CutString(std::string text, std::size_t size, const std::string& ending);
    std::wstring CutString(std::wstring text, std::size_t size, const std::wstring& ending);

    std::wstring QuoteString(const std::wstring& text, const std::wstring& quote);

    void ClearLastCharIf(std::string& s, char c);
    void ClearLastCharIf(std::wstring& s, wchar_t c);

    // ---- character classes (ASCII; an empty text passes) -----------------------------------------
    bool IsDigitsOnly(const std::string& s);
    bool IsAlphabeticOnly(const std::string& s);
    bool IsAlphanumericOnly(const std::string& s);
    std::string GetDigitsOnly(const std::string& s);
    std::wstring GetDigitsOnly(const std::wstring& s);

    // ---- files -------------------------------------------------------------------------------
    // Whole content; empty when the file cannot be opened.
    std::string StringWithContentsOfFile(const std::string& path);
    // Creates or replaces the file whole (Platform::WriteFileBytes): true only when every step
    // succeeded; otherwise false with errno and an existing file as it was.
    bool StringToFile(const std::string& path, const std::string& text);
    // Through QFile, so ":/" resource paths work; 'data' is untouched on failure.
    bool QtLoadFile(QString path, QByteArray& data);
}
