#pragma once
// A small typed configuration: a component registers its own variables (text, int, bool) as
// named options with descriptions, closes the registration with Complete(), and then takes values
// from a MetaConfigLoader, lists its options and writes their current values back as lines the
// loader reads.
//
// Registering after Complete(), a second option of one name and an empty name are fatal, as are
// loading, saving and listing before Complete(). LoadFrom raises UnknownFieldName (the name) for
// a name no option has and BadConversion ("String: <value>") for a value that does not convert;
// values assigned before stay assigned, and the failing option keeps its value. The options write
// into the caller's variables; one thread at a time.

#include <vector>

#include <QString>

#include <boost/noncopyable.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ConfigField.h"
#include "Utils/ManagedList.h"

namespace Utils
{
    class MetaConfigLoader;
    class StringList;

    class MetaConfig : boost::noncopyable
    {
    public:
        ESS_TYPEDEF(UnknownFieldName);
        ESS_TYPEDEF(BadConversion);

        explicit MetaConfig(bool namesIgnoreCase);

        // T is QString, int or bool.
        template<class T>
        void Add(T& variable, const QString& name, const QString& description);

        void Complete();

        void LoadFrom(const MetaConfigLoader& loader);
        // Appends one line per option, in the order of registration.
        void SaveTo(StringList& lines) const;
        // getInfo() and "\n" of every option.
        QString ListAllFields() const;

        IConfigField* FindByName(const QString& name, bool namesIgnoreCase) const;

        [[noreturn]] static void ThrowBadConversionFromString(const QString& text);

        // The self-test: a scenario whose first line names the kind of test configuration to
        // build, then ten texts whose load status is checked. Raises ESS::TutException naming the
        // first check that fails; unless 'silent', prints the scenario's field listing and saved
        // lines to the standard output. The second form runs the scenario on the given lines
        // (tests pass broken ones).
        static void RunTest(bool silent);
        static void RunTest(bool silent, const StringList& scenario);

    private:
        ManagedList<IConfigField> m_fields;
        bool m_completed = false;
        const bool m_namesIgnoreCase;
    };

    extern template void MetaConfig::Add<QString>(QString&, const QString&, const QString&);
    extern template void MetaConfig::Add<int>(int&, const QString&, const QString&);
    extern template void MetaConfig::Add<bool>(bool&, const QString&, const QString&);
}
