#pragma once
// UtilsQt::QtEnumToString: the name Qt's meta-object system gives a value of an enumeration that
// its class declares with Q_ENUM (QProcess::ExitStatus, QProcess::ProcessError, ...), found by the
// enumeration's name in the class's meta-object; "" for a value without a name. Any thread.

#include <string>

#include <QMetaEnum>

namespace UtilsQt
{
    template<class TEnum>
    std::string QtEnumToString(TEnum value)
    {
        const char* key = QMetaEnum::fromType<TEnum>().valueToKey(static_cast<int>(value));
        return key != nullptr ? std::string(key) : std::string();
    }
}
