#pragma once
// Translation of the Unicode (ICU) date patterns macOS gives into Qt's date and time patterns.
// Letters without a Qt equivalent vanish with their runs; quoted literals stay literal.
// Stateless; any thread; never fails (any text gives some pattern).

#include <QString>

namespace MacSpec
{
    QString MacToQtFormat(const QString& format);
}
