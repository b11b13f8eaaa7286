/*
 * Turns option variables into text and back for three value types. A read goes from get to the
 * ToText overload for T; a write goes from set to FromText, which passes int and bool on to
 * FieldConv and assigns text as it is. An option keeps a reference, so a read shows the variable's
 * present value and set changes the caller's variable itself.
 */
#include "Utils/ConfigField.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/MetaConfig.h"

namespace Utils
{
    namespace
    {
        template<class T> const char* TypeName();
        template<> const char* TypeName<QString>() { return "string"; }
        template<> const char* TypeName<int>() { return "integer"; }
        template<> const char* TypeName<bool>() { return "boolean"; }

        QString ToText(const QString& value) { return value; }
        QString ToText(int value) { return QString::number(value, 10); }
        QString ToText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

        void FromText(const QString& text, QString& value) { value = text; }
        void FromText(const QString& text, int& value) { FieldConv<int>::fromString(text, value); }
        void FromText(const QString& text, bool& value) { FieldConv<bool>::fromString(text, value); }
    }

    template<>
    void FieldConv<int>::fromString(QString text, int& out)
    {
        // toInt reports failure through ok and then returns 0, so the result waits in a local
        // until ok is checked; "12x" or a number beyond int's range raises with 'out' untouched.
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (!ok)
            MetaConfig::ThrowBadConversionFromString(text);
        out = value;
    }

    template<>
    void FieldConv<bool>::fromString(QString text, bool& out)
    {
        // Folding the case first lets "true", "True" and "t" match; the error therefore carries
        // the upper-cased text, not the one passed in.
        const QString upper = text.toUpper();
        if (upper == QLatin1String("1") || upper == QLatin1String("TRUE") || upper == QLatin1String("T"))
            out = true;
        else if (upper == QLatin1String("0") || upper == QLatin1String("FALSE") || upper == QLatin1String("F"))
            out = false;
        else
            MetaConfig::ThrowBadConversionFromString(upper);
    }

    template<class T>
    ConfigField<T>::ConfigField(T& value, const QString& name, const QString& description)
        : m_value(value), m_name(name), m_description(description)
    {
        ESS_ASSERT(name.size() > 0);
    }

    template<class T>
    QString ConfigField<T>::getInfo() const
    {
        QString info = m_name + " (" + TypeName<T>() + ")";
        if (!m_description.isEmpty())
            info += " -- " + m_description;
        return info;
    }

    template<class T>
    QString ConfigField<T>::getInSaveFormat() const
    {
        QString line = m_name + " = " + get();
        if (!m_description.isEmpty())
            line += " // " + m_description;
        return line;
    }

    template<class T>
    QString ConfigField<T>::get() const
    {
        return ToText(m_value);
    }

    template<class T>
    void ConfigField<T>::set(QString text)
    {
        FromText(text, m_value);
    }

    // The member bodies are visible in this source only, so an option of a further type needs its
    // instantiation here, besides its own TypeName, ToText and FromText.
    template class ConfigField<QString>;
    template class ConfigField<int>;
    template class ConfigField<bool>;
}
