/*
 * Converts option values to and from their config.ini text and holds the two naming rules that the
 * rest of the configuration relies on. ToString is chosen by overload and FromString by explicit
 * template argument, with numbers and flags going through LexicalCast and the text types through
 * specialisations. Wide strings pass through one shared codec in both directions.
 */
#include "AppUtils/Base/AppConfigConv.h"

#include <cstdio>

#include <QString>
#include <QTextCodec>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCast.h"
#include "Utils/ParseOptionsMap.h"
#include "Utils/StringHelpers.h"

namespace AppUtils
{
    const char* const c_configCodec = "Windows-1251";

    namespace
    {
        const char* const c_prefix = "m_";

        // Qt keeps its codecs for the life of the process; the look-up by name is not cheap.
        QTextCodec& ConfigCodec()
        {
            // Looked up once, on first use; the language makes this initialisation safe when
            // several threads arrive together.
            static QTextCodec* const codec = QTextCodec::codecForName(c_configCodec);
            ESS_ASSERT(codec != nullptr);
            return *codec;
        }

        std::string Quoted(const std::string& text)
        {
            return "\"" + text + "\"";
        }
    }

    std::string MakeFieldFileName(const std::string& name)
    {
        // At least one character must follow the prefix: "m_x" becomes "X", while "m_" alone is
        // returned as it is.
        if (name.size() < 3 || name.compare(0, 2, c_prefix) != 0)
            return name;
        return Utils::StringUpCase(name.substr(2, 1)) + name.substr(3);
    }

    bool IsSecretOptionName(const std::string& nameOrKey)
    {
        const std::string lower = Utils::StringLowerCase(nameOrKey);
        // Matches anywhere in the lower-cased name, so "AuthTokenLifetime" counts as a secret as
        // well.
        for (const char* word : {"password", "token", "secret"})
            if (lower.find(word) != std::string::npos)
                return true;
        return false;
    }

    namespace AppCfgConv
    {
        // A string literal passed to ToString would choose this overload, since pointer to bool is
        // a built-in conversion; wrap it in std::string first.
        std::string ToString(bool value) { return value ? "1" : "0"; }
        std::string ToString(int value) { return std::to_string(value); }
        std::string ToString(unsigned int value) { return std::to_string(value); }
        std::string ToString(unsigned short value) { return std::to_string(value); }

        std::string ToString(double value)
        {
            char buffer[64];
            // Seventeen significant digits are enough to read the same double back, and the
            // longest such text, about 24 characters, fits the buffer easily.
            std::snprintf(buffer, sizeof(buffer), "%.*g", 17, value);
            return buffer;
        }

        std::string ToString(const std::string& value) { return Quoted(value); }

        std::string ToString(const std::wstring& value)
        {
            const QByteArray bytes = ConfigCodec().fromUnicode(QString::fromStdWString(value));
            return Quoted(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }

        std::string ToString(const StringMap& value)
        {
            std::string text;
            for (const auto& item : value)
                text += item.first + " = " + item.second + "; ";
            return Quoted(text);
        }

        // Defined here and not in the header, so other files can link only against the types
        // instantiated at the end.
        template<class T>
        T FromString(const std::string& text)
        {
            return LexicalCast<T>(text);
        }

        template<>
        std::string FromString<std::string>(const std::string& text)
        {
            return text;
        }

        template<>
        std::wstring FromString<std::wstring>(const std::string& text)
        {
            // The cast to int cannot overflow for text from config.ini, which is limited to 1 MiB.
            return ConfigCodec().toUnicode(text.data(), static_cast<int>(text.size())).toStdWString();
        }

        template<>
        StringMap FromString<StringMap>(const std::string& text)
        {
            return Utils::ParseOptionsMapCont<StringMap>(text);
        }

        // A new option type read through LexicalCast needs its own line here, or its setter fails
        // to link.
        template bool FromString<bool>(const std::string&);
        template int FromString<int>(const std::string&);
        template unsigned int FromString<unsigned int>(const std::string&);
        template unsigned short FromString<unsigned short>(const std::string&);
        template double FromString<double>(const std::string&);
    }
}
