/*
 * Converts between narrow, wide and Qt strings, with QString as the middle step between bytes and
 * wide text. The encoding depends on the function: the locale's codec, UTF-8 or Windows-1251, so
 * two functions with mirrored names need not undo each other. Lengths are passed along with the
 * data, so embedded zero characters are not taken as the end.
 */
#include "Utils/StringUtils.h"

#include <ostream>

#include <QString>
#include <QTextCodec>

#include "ESS/ErrorsSubsystem.h"

namespace
{
    // The locale's codec; null only once Qt has freed its codecs while the process exits. Narrow
    // text is then taken as UTF-8 (the locale's encoding on the target), so texts logged from
    // static destructors still convert.
    QTextCodec* LocaleCodec()
    {
        return QTextCodec::codecForLocale();
    }

    QString FromWide(const std::wstring& w)
    {
        // Reads the wide characters in place as UCS-4, which relies on a 32-bit wchar_t.
        return QString::fromUcs4(reinterpret_cast<const uint*>(w.data()), static_cast<int>(w.size()));
    }
}

std::wstring Utils::LocaleStringToUnicode(const std::string& s)
{
    if (s.empty())
        return {};
    QTextCodec* pC = LocaleCodec();
    const int size = static_cast<int>(s.size());
    return (pC != nullptr ? pC->toUnicode(s.data(), size) : QString::fromUtf8(s.data(), size)).toStdWString();
}

std::string Utils::UnicodeToLocaleString(const std::wstring& w)
{
    // Needed for more than speed: an empty text would give empty bytes and trip the fatal check
    // below.
    if (w.empty())
        return {};
    QTextCodec* pC = LocaleCodec();
    const QByteArray res = pC != nullptr ? pC->fromUnicode(FromWide(w)) : FromWide(w).toUtf8();
    if (res.size() == 0)
        ESS::DoAssert(L"res.size() != 0",
                      ESS::CppLocation{"../../../../../src/Utils/StringUtils",
                                       "std::string Utils::UnicodeToLocaleString(const std::wstring &)", __LINE__},
                      true);
    return std::string(res.constData(), static_cast<std::size_t>(res.size()));
}

std::wstring Utils::Utf8ToWstring(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<int>(s.size())).toStdWString();
}

bool Utils::Utf8ToWstringStrict(const std::string& s, std::wstring& out)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    ESS_ASSERT(codec != nullptr);
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(s.data(), static_cast<int>(s.size()), &state);
    // Both counters matter: bad bytes count as invalid, while a sequence cut off at the end, such
    // as a lone 0xD0, is only left as remaining.
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return false;
    out = text.toStdWString();
    return true;
}

std::string Utils::WstringToUtf8(const std::wstring& w)
{
    const QByteArray b = FromWide(w).toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

QString Utils::StringToQString(const std::string& s)
{
    // Not the reverse of QStringToString, which produces Windows-1251 bytes.
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

std::string Utils::QStringToString(const QString& text, bool dos866Shift)
{
    QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    ESS_ASSERT(codec != nullptr);
    const QByteArray bytes = codec->fromUnicode(text);
    std::string out;
    out.reserve(static_cast<std::size_t>(bytes.size()));
    for (char c : bytes)
    {
        // Unsigned, because a plain char may be negative for bytes from 0x80 up and the range
        // tests below would then miss them.
        auto b = static_cast<unsigned char>(c);
        if (dos866Shift)
        {
            // Moves the Cyrillic letters from their Windows-1251 places to those of code page 866,
            // where they lie in two separate blocks: 0xC0..0xEF goes to 0x80..0xAF, and 0xF0..0xFF
            // to 0xE0..0xEF. Bytes below 0xC0 stay.
            if (b >= 0xC0 && b <= 0xEF)
                b = static_cast<unsigned char>(b - 0x40);
            else if (b >= 0xF0)
                b = static_cast<unsigned char>(b - 0x10);
        }
        out += static_cast<char>(b);
    }
    return out;
}

std::wstring Utils::QStringToWString(const QString& text)
{
    std::wstring w;
    w.reserve(static_cast<std::size_t>(text.size()));
    // A character beyond U+FFFF becomes two wide characters: U+1F600 gives 0xD83D and 0xDE00,
    // where toStdWString would give one.
    for (QChar c : text)
        w += static_cast<wchar_t>(c.unicode());
    return w;
}

QString Utils::WStringToQString(const std::wstring&)
{
    ESS::DoAssert(L"Unimplemented!",
                  ESS::CppLocation{__FILE__, "QString Utils::WStringToQString(const std::wstring &)", __LINE__}, true);
}

std::ostream& operator<<(std::ostream& os, const QString& text)
{
    return os << Utils::QStringToString(text, false);
}
