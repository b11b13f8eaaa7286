// Date patterns from the system's locale, translated for Qt and rendered: never a crash, the
// quoted-literal reader always moves on, and a translated pattern renders.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QDate>
#include <QString>
#include <QTime>

#include "Platform/MacImpl/MacDateFormat.h"
#include "Platform/SystemLocale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString pattern = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (int i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] != QLatin1Char('\''))
            continue;
        int next = i;
        Platform::LocaleUtils::ReadEscapedFormatString(pattern, &next);
        if (next <= i || next > pattern.size())
            std::abort();
    }
    const QString qt = MacSpec::MacToQtFormat(pattern);
    QTime(13, 4, 5, 678).toString(qt);
    QDate(2024, 2, 29).toString(qt);
    return 0;
}
