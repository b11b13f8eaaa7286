#pragma once
// The INI model over Qt text lines: each line is encoded with a named codec (the readers pass
// "Windows-1251"), so the model works on the file's own bytes. A null or unknown codec name is
// fatal. Same threading as IniFile.

#include <string>

#include "Utils/IniFile.h"

class QString;
class QStringList;
class QTextCodec;

namespace Utils
{
    class QtIniFile : public IniFile
    {
    public:
        class ConvertFunctor
        {
        public:
            explicit ConvertFunctor(const char* pEncoding);
            // The encoded bytes up to the first zero byte.
            std::string operator()(const QString& line) const;

        private:
            QTextCodec* m_pCodec;  // not owned
        };

        QtIniFile(const QStringList& lines, const char* codecName, const IniFileConfig& config);
    };
}
