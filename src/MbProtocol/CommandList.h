#pragma once
// The message classes of one protocol direction, in order: a class's position is its command id.
//
// A concrete list derives from CommandList and registers its classes once, in its constructor,
// with Add<T>(); afterwards it is only read (any thread). A class is identified by its raw type
// name (typeid(T).name()), which never travels; Add<T>() also keeps the class's type_info, so the
// sender's look-up compares addresses before names. Create() turns a payload into a new message of the
// class at an id with the meta-object decoder; decoding errors pass through as exceptions.
// Broken contracts are fatal: a class added twice ("TypeToCommand(name).IsBad()"), an entry
// without create function ("m_createFn"), Create() with an id outside the list.

#include <cstddef>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>

#include "BvMeta/BvMetaMsgpackSerializer.h"
#include "MbProtocol/MetaObject.h"
#include "MbProtocol/PackHeader.h"
#include "Utils/ByteArray.h"

namespace MbProtocol
{
    // A new T decoded from the whole payload (read in place); throws what the decoder throws.
    template<class T>
    boost::shared_ptr<T> RestoreData(const Platform::byte* payload, std::size_t size)
    {
        boost::shared_ptr<T> res = boost::make_shared<T>();
        BvMeta::BvMetaMsgpackSerializer::DeserializeObject(*res, payload, size);
        return res;
    }

    template<class T>
    boost::shared_ptr<T> RestoreData(const Utils::ByteArray& payload)
    {
        return RestoreData<T>(payload.IsNull() ? nullptr : payload.GetData(), payload.Size());
    }

    class CommandList : boost::noncopyable
    {
    public:
        class Info
        {
        public:
            using CreateFn = boost::function<MetaObjectPtr (const Platform::byte*, std::size_t)>;

            Info(const std::string& typeName, const CreateFn& createFn, bool nonTraceable);

            std::string m_typeName;  // typeid(T).name()
            CreateFn m_createFn;
            bool m_nonTraceable;
            // Set by Add<T>(): the class, and its raw name in storage that lives as long as the
            // process (a packet refers to it after the list is gone).
            const std::type_info* m_type = nullptr;
            const std::string* m_lastingTypeName = nullptr;
        };

        virtual ~CommandList() = default;

        template<class T>
        void Add()
        {
            static_assert(std::is_base_of_v<MetaObject, T>, "a message is a cached meta object");
            static const std::string s_typeName = typeid(T).name();
            Info info(s_typeName, &CreateT<T>, std::is_base_of_v<TraitNonTraceable, T>);
            info.m_type = &typeid(T);
            info.m_lastingTypeName = &s_typeName;
            AddInfo(info);
        }

        bool IsRequestList() const { return m_isRequestList; }
        std::size_t Count() const { return m_types.size(); }

        // The first entry of that raw type name, or a bad id.
        CommandId TypeToCommand(const std::string& typeName) const;
        // The same for a class added with Add<T>().
        CommandId TypeToCommand(const std::type_info& type) const;
        // The entry at a valid id (fatal otherwise).
        const Info& At(CommandId id) const;
        // A new message of the class at 'id' (a valid id, fatal otherwise) from the payload.
        MetaObjectPtr Create(CommandId id, const Utils::ByteArray& payload) const;
        // The same from 'size' bytes at 'payload' (null only when 'size' is 0), read in place.
        MetaObjectPtr Create(CommandId id, const Platform::byte* payload, std::size_t size) const;

    protected:
        explicit CommandList(bool isRequestList) : m_isRequestList(isRequestList) {}

    private:
        template<class T>
        static MetaObjectPtr CreateT(const Platform::byte* payload, std::size_t size)
        {
            return RestoreData<T>(payload, size);
        }

        void AddInfo(const Info& info);

        bool m_isRequestList;
        std::vector<Info> m_types;
        std::vector<const std::type_info*> m_typeInfos;  // m_types' classes, searched by the sender
    };
}
