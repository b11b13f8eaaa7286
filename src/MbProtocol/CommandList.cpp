/*
 * Implements the table that maps message classes to command ids and back. Entries are only
 * appended, so the id given to a class stays its index; sending looks an id up by class, and
 * receiving uses the id to reach the create function.
 */
#include "MbProtocol/CommandList.h"

#include "ESS/ErrorsSubsystem.h"

namespace MbProtocol
{
    CommandList::Info::Info(const std::string& typeName, const CreateFn& createFn, bool nonTraceable)
        : m_typeName(typeName), m_createFn(createFn), m_nonTraceable(nonTraceable)
    {
        // An empty function is refused here, so Create() can call it without a test.
        ESS_ASSERT(m_createFn);
    }

    void CommandList::AddInfo(const Info& info)
    {
        const std::string& name = info.m_typeName;
        // The look-up returns the first match, so a second entry of the same name could never be
        // found by name.
        ESS_ASSERT(TypeToCommand(name).IsBad());
        m_types.push_back(info);
        // Both vectors grow together: index i means the same class in each. The third class added
        // gets id 2.
        m_typeInfos.push_back(info.m_type);
    }

    CommandId CommandList::TypeToCommand(const std::string& typeName) const
    {
        for (std::size_t i = 0; i < m_types.size(); ++i)
            if (m_types[i].m_typeName == typeName)
                return CommandId(static_cast<std::int32_t>(i));
        return CommandId::Bad();
    }

    CommandId CommandList::TypeToCommand(const std::type_info& type) const
    {
        // One class has one type_info object in the process: addresses first, names only after.
        for (std::size_t i = 0; i < m_typeInfos.size(); ++i)
            if (m_typeInfos[i] == &type)
                return CommandId(static_cast<std::int32_t>(i));
        // Reached when no address matches, for example if another module holds its own type_info
        // object for the class.
        return TypeToCommand(std::string(type.name()));
    }

    const CommandList::Info& CommandList::At(CommandId id) const
    {
        const std::int32_t i = id.Value();
        if (i < 0 || static_cast<std::size_t>(i) >= m_types.size())
            ESS_HALT("Utils::ValidateIndex(m_types, i)");
        return m_types[static_cast<std::size_t>(i)];
    }

    MetaObjectPtr CommandList::Create(CommandId id, const Utils::ByteArray& payload) const
    {
        // GetData() is not called on a null array; the create function then gets a null pointer.
        return Create(id, payload.IsNull() ? nullptr : payload.GetData(), payload.Size());
    }

    MetaObjectPtr CommandList::Create(CommandId id, const Platform::byte* payload, std::size_t size) const
    {
        return At(id).m_createFn(payload, size);
    }
}
