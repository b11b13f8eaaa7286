#pragma once
// One option of a meta-configuration (see MetaConfig): a name, a description and a reference to
// the caller's variable, which must outlive the option. Options of three types exist: text
// (QString, "string"), int ("integer") and bool ("boolean").

#include <QString>

#include <boost/noncopyable.hpp>

#include "Utils/IBasicInterface.h"

namespace Utils
{
    class IConfigField : public IBasicInterface, boost::noncopyable
    {
    public:
        virtual QString getName() const = 0;
        virtual QString getDescription() const = 0;
        // "<name> (<type>)" and " -- <description>" when there is one.
        virtual QString getInfo() const = 0;
        // "<name> = <value>" and " // <description>" when there is one.
        virtual QString getInSaveFormat() const = 0;
        // The variable as text: a text unchanged, an int in decimal, a bool as "true" / "false".
        virtual QString get() const = 0;
        // Sets the variable from text; a text that does not convert raises
        // MetaConfig::BadConversion and leaves the variable as it was.
        virtual void set(QString text) = 0;
    };

    // Text conversions of option values (int: decimal; bool: "1", "TRUE", "T" / "0", "FALSE",
    // "F" in any case). 'out' is assigned only on success.
    template<class T>
    struct FieldConv
    {
        static void fromString(QString text, T& out);
    };
    template<> void FieldConv<int>::fromString(QString text, int& out);
    template<> void FieldConv<bool>::fromString(QString text, bool& out);

    template<class T>
    class ConfigField : public IConfigField
    {
    public:
        // An empty name is fatal.
        ConfigField(T& value, const QString& name, const QString& description);

        QString getName() const override { return m_name; }
        QString getDescription() const override { return m_description; }
        QString getInfo() const override;
        QString getInSaveFormat() const override;
        QString get() const override;
        void set(QString text) override;

    private:
        T& m_value;
        const QString m_name;
        const QString m_description;
    };

    extern template class ConfigField<QString>;
    extern template class ConfigField<int>;
    extern template class ConfigField<bool>;
}
