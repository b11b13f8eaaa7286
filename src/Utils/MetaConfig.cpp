/*
 * Binds named options to a component's own variables and moves text in and out of them. Options
 * are added first, Complete closes the list, and only then may loading, saving and listing run;
 * the assertions hold callers to that order. Registration and loading both look names up through
 * FindByName.
 */
#include "Utils/MetaConfig.h"

#include "Utils/MetaConfigLoader.h"
#include "Utils/StringList.h"

namespace Utils
{
    MetaConfig::MetaConfig(bool namesIgnoreCase) : m_fields(true, false), m_namesIgnoreCase(namesIgnoreCase) {}

    template<class T>
    void MetaConfig::Add(T& variable, const QString& name, const QString& description)
    {
        ESS_ASSERT(!m_completed);
        // The check follows the loading case rule: ignoring case, "Port" and "PORT" collide here.
        // FindByName returns the first match, so a second such option could never be loaded.
        ESS_ASSERT(FindByName(name, m_namesIgnoreCase) == 0);
        m_fields.Add(new ConfigField<T>(variable, name, description));
    }

    // The template's body is visible only in this file, so another T needs an instantiation here.
    template void MetaConfig::Add<QString>(QString&, const QString&, const QString&);
    template void MetaConfig::Add<int>(int&, const QString&, const QString&);
    template void MetaConfig::Add<bool>(bool&, const QString&, const QString&);

    void MetaConfig::Complete()
    {
        ESS_ASSERT(!m_completed);
        m_completed = true;
    }

    void MetaConfig::LoadFrom(const MetaConfigLoader& loader)
    {
        ESS_ASSERT(m_completed);
        for (int i = 0; i < loader.Size(); ++i)
        {
            // The loader has its own case setting: if it kept "a" and "A" apart while case is
            // ignored here, both would reach one field in turn.
            IConfigField* field = FindByName(loader.NameAt(i), m_namesIgnoreCase);
            if (field == nullptr)
                ESS_THROW(UnknownFieldName, loader.NameAt(i).toStdWString());
            field->set(loader.ValueAt(i));
        }
    }

    void MetaConfig::SaveTo(StringList& lines) const
    {
        ESS_ASSERT(m_completed);
        for (const IConfigField* field : m_fields)
            lines.append(field->getInSaveFormat());
    }

    QString MetaConfig::ListAllFields() const
    {
        ESS_ASSERT(m_completed);
        QString list;
        for (const IConfigField* field : m_fields)
            list += field->getInfo() + "\n";
        return list;
    }

    IConfigField* MetaConfig::FindByName(const QString& name, bool namesIgnoreCase) const
    {
        const QString wanted = namesIgnoreCase ? name.toUpper() : name;
        for (IConfigField* field : m_fields)
        {
            const QString candidate = field->getName();
            if ((namesIgnoreCase ? candidate.toUpper() : candidate) == wanted)
                return field;
        }
        return nullptr;
    }

    void MetaConfig::ThrowBadConversionFromString(const QString& text)
    {
        ESS_THROW(BadConversion, L"String: " + text.toStdWString());
    }
}
