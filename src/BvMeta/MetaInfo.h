#pragma once
// The description of a meta class (Info): its raw and readable type names, the description of a
// meta base class whose fields come first (usually none) and its fields in declaration order,
// each with its name, its FieldType and its offset from the start of the object seen as an
// ObjectBase. A class lists its members once:
//
//   class DtmfPlayer : public BvMeta::ObjectBaseCached<BvMeta::DefaultMetaCache>
//   {
//   public:
//       DtmfPlayer() { Clear(); }
//       std::string m_name;
//       std::string m_dtmf;
//       bool m_withOffset;
//       BV_META_FIELDS(m_name, m_dtmf, m_withOffset)
//   };
//
// BV_META_FIELDS_WITH_BASE(Base, members...) describes a class that extends the meta class Base;
// BV_META_NO_FIELDS() one without fields. Member types: the simple types of FieldType, any smart
// enum, a meta class, and std::vector of a simple type or of a meta class.

#include <cstddef>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/stringize.hpp>
#include <boost/preprocessor/variadic/to_seq.hpp>

#include "BvMeta/FieldType.h"
#include "BvMeta/ObjectBase.h"
#include "ESS/ErrorsSubsystem.h"

namespace BvMeta
{
    struct Field
    {
        std::string m_name;  // the member's identifier, "m_" included
        FieldType m_type;
        std::size_t m_offset;  // from the start of the object as an ObjectBase
    };

    // The IArray over one std::vector<T> member.
    template<class T>
    class ArrayT : public IArray
    {
    public:
        static constexpr bool c_isObj = std::is_base_of_v<ObjectBase, T>;
        static_assert(!std::is_same_v<T, bool>, "std::vector<bool> has no addressable elements");

        explicit ArrayT(void* p) : m_vec(*static_cast<std::vector<T>*>(Checked(p))) {}

        std::size_t Size() const override { return m_vec.size(); }
        void Resize(std::size_t size) override { m_vec.resize(size); }
        std::size_t ElementSize() const override { return sizeof(T); }

        void* At(std::size_t index) override
        {
            ESS_ASSERT(index < m_vec.size());
            return &m_vec[index];
        }

        ObjectBase* AtObj(std::size_t index) override
        {
            if constexpr (c_isObj)
            {
                ObjectBase* pRes = static_cast<T*>(At(index));
                ESS_ASSERT(pRes != 0);
                return pRes;
            }
            else
            {
                (void)index;
                ESS_HALT("c_isObj");
            }
        }

    private:
        static void* Checked(void* p)
        {
            ESS_ASSERT(p != 0);
            return p;
        }

        std::vector<T>& m_vec;
    };

    // Chooses the FieldType of a member type.
    struct InfoTypeExtractor
    {
        struct SmartEnumType
        {
            template<class E>
            static FieldType Get(E*)
            {
                auto info = boost::make_shared<EnumMetaInfo>();
                info->m_rawInfo = &E::RawInfo();
                info->m_rawTypeName = typeid(E).name();
                info->m_extract = [](void* p) -> SmartEnum* { return static_cast<E*>(p); };
                return FieldType(FieldType::tSmartEnum, info);
            }
        };

        struct ObjType
        {
            // Describes the member's class now (through its own MetaInfo).
            template<class O>
            static FieldType Get(O* p)
            {
                ESS_ASSERT(p != 0);
                return FieldType(FieldType::tComplexType,
                                 [](void* member) -> ObjectBase* { return static_cast<O*>(member); },
                                 ExtractMetaInfo(*p));
            }
        };

        // The type of a vector's elements; a meta class is described on a temporary element.
        template<class T>
        static FieldType GetT()
        {
            if constexpr (std::is_base_of_v<ObjectBase, T>)
            {
                T prototype;
                return ObjType::Get(&prototype);
            }
            else
            {
                return FieldType(FieldType::GetTypeEnumValue<T>());
            }
        }

        template<class T>
        static FieldType Get(T* member)
        {
            if constexpr (std::is_base_of_v<SmartEnum, T>)
                return SmartEnumType::Get(member);
            else if constexpr (std::is_base_of_v<ObjectBase, T>)
                return ObjType::Get(member);
            else
                return FieldType(FieldType::GetTypeEnumValue<T>());
        }
    };

    class Info
    {
    public:
        // 'pObj' is the object the class is described from; it must live while fields are added.
        template<class T>
        explicit Info(T* pObj)
            : m_rawTypeName(typeid(T).name()), m_typeName(ReadableName(m_rawTypeName)),
              m_prototype(Prototype(pObj))
        {
            static_assert(std::is_base_of_v<ObjectBase, T>, "a meta class derives from BvMeta::ObjectBase");
        }

        Info(const Info&) = delete;
        Info& operator=(const Info&) = delete;

        template<class T>
        void Add(const std::string& name, T* member)
        {
            m_fields.push_back(Field{name, InfoTypeExtractor::Get(member), Offset(member)});
        }

        template<class T>
        void Add(const std::string& name, std::vector<T>* member)
        {
            FieldType::MakeArrayFn makeArray = [](void* p) -> boost::shared_ptr<IArray> {
                return boost::make_shared<ArrayT<T>>(p);
            };
            m_fields.push_back(Field{name, FieldType(FieldType::tVector, InfoTypeExtractor::GetT<T>(), makeArray),
                                     Offset(member)});
        }

        void SetBaseInfo(const InfoPtr& base) { m_baseInfo = base; }

        const std::string& RawTypeName() const { return m_rawTypeName; }
        const std::string& TypeName() const { return m_typeName; }
        const InfoPtr& BaseInfo() const { return m_baseInfo; }
        const std::vector<Field>& Fields() const { return m_fields; }

    private:
        static std::string ReadableName(const std::string& rawTypeName);

        static const ObjectBase* Prototype(const ObjectBase* pObj)
        {
            ESS_ASSERT(pObj != 0);
            return pObj;
        }

        std::size_t Offset(const void* member) const
        {
            return static_cast<std::size_t>(static_cast<const char*>(member) -
                                            reinterpret_cast<const char*>(m_prototype));
        }

        std::string m_rawTypeName;  // the cache key
        std::string m_typeName;     // "Namespace::Class"
        InfoPtr m_baseInfo;
        std::vector<Field> m_fields;
        const ObjectBase* m_prototype;  // only while the fields are added
    };
}

#define BV_META_DETAIL_ADD(r, info, member) info->Add(BOOST_PP_STRINGIZE(member), &member);

// The class's own slot for its cached description (ObjectBase.h).
#define BV_META_DETAIL_SLOT()                                                                         \
    ::BvMeta::InfoSlot* MetaInfoSlot() override                                                       \
    {                                                                                                 \
        static ::BvMeta::InfoSlot slot;                                                               \
        return &slot;                                                                                 \
    }

#define BV_META_DETAIL_MAKE(BASE_STEP, ...)                                                           \
    BV_META_DETAIL_SLOT()                                                                             \
    ::boost::shared_ptr<::BvMeta::Info> MakeMetaInfo() override                                       \
    {                                                                                                 \
        auto info = ::boost::make_shared<::BvMeta::Info>(this);                                       \
        BASE_STEP                                                                                     \
        BOOST_PP_SEQ_FOR_EACH(BV_META_DETAIL_ADD, info, BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__))        \
        return info;                                                                                  \
    }

// Describes the class's fields, in declaration order (the wire order of the encoding).
#define BV_META_FIELDS(...) BV_META_DETAIL_MAKE(, __VA_ARGS__)

// The same for a class that extends the meta class 'Base': the base's fields come first.
#define BV_META_FIELDS_WITH_BASE(Base, ...) \
    BV_META_DETAIL_MAKE(info->SetBaseInfo(this->Base::MakeMetaInfo());, __VA_ARGS__)

// A meta class without fields.
#define BV_META_NO_FIELDS()                                                                           \
    BV_META_DETAIL_SLOT()                                                                             \
    ::boost::shared_ptr<::BvMeta::Info> MakeMetaInfo() override                                       \
    {                                                                                                 \
        return ::boost::make_shared<::BvMeta::Info>(this);                                            \
    }
