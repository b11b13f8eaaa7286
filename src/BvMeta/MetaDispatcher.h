#pragma once
// The one walk over a meta object's fields. DispatchMeta(obj, processor, withBase) visits the
// base-class fields first, then the fields in declaration order, descending into nested objects
// and vector elements, and calls the processor's hooks:
//
//   RootBegin(ObjectBase*, const InfoPtr&)       a top-level object starts
//   Begin()                                      a base-class part or an object element starts
//   End(const std::wstring& suffix)              a top-level object, base part or nested object ends
//   FieldSimple(const DispatchedField&, T*)      a field of tags 0 to 13, and a smart enum as SmartEnum*
//   bool FieldComplex(const DispatchedField&, ObjectBase*)   true: descend into the nested object
//   VectorBegin(const DispatchedVector&)         before the elements (the processor may resize)
//   VectorItemSimple(const DispatchedVector&, std::size_t, T*)   an element of tags 0 to 13
//   VectorItemComplexEnd(const DispatchedVector&, std::size_t)   an object element was walked
//   VectorEnd(const DispatchedVector&)
//
// MetaProcessorBase gives empty hooks; a processor defines FieldSimple and VectorItemSimple for
// the 15 types (bool .. EnumValue, SmartEnum) and overrides what it needs. The walk runs on the
// calling thread; exceptions from the processor leave it at once and nothing is undone.

#include <cstddef>
#include <string>

#include <boost/shared_ptr.hpp>

#include "BvMeta/MetaInfo.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/ByteArray.h"

namespace BvMeta
{
    struct DispatchedField
    {
        ObjectBase* m_object;
        const Field& m_field;
    };

    struct DispatchedVector
    {
        ObjectBase* m_object;
        const Field& m_field;
        boost::shared_ptr<IArray> m_vector;
    };

    class MetaProcessorBase
    {
    public:
        void RootBegin(ObjectBase*, const InfoPtr&) {}
        void Begin() {}
        void End(const std::wstring&) {}
        bool FieldComplex(const DispatchedField&, ObjectBase*) { return true; }
        void VectorBegin(const DispatchedVector&) {}
        void VectorItemComplexEnd(const DispatchedVector&, std::size_t) {}
        void VectorEnd(const DispatchedVector&) {}
    };

    // Tag -> handler for the 15 tags 0 to 14; each handler casts the value's address to the tag's
    // member type and calls the context's Call<T>. Tags 15 and 16 have no entry.
    template<class TKind, class TContext>
    class TypedCall
    {
    public:
        TypedCall()
        {
            Set<bool>();
            Set<unsigned char>();
            Set<short>();
            Set<int>();
            Set<long long>();
            Set<unsigned short>();
            Set<unsigned int>();
            Set<unsigned long long>();
            Set<float>();
            Set<double>();
            Set<std::string>();
            Set<std::wstring>();
            Set<Utils::ByteArray>();
            Set<EnumValue>();
            Set<SmartEnum>();
        }

        void Dispatch(FieldType::Type tag, void* p, TContext& context) const
        {
            if (tag < 0 || tag >= c_count)
                ESS_HALT("Can't dispatch type " + std::to_string(tag));
            m_handlers[tag](p, context);
        }

    private:
        using Handler = void (*)(void*, TContext&);
        static constexpr int c_count = FieldType::tSmartEnum + 1;

        template<class T>
        static void Handle(void* p, TContext& context)
        {
            context.Call(static_cast<T*>(p));
        }

        template<class T>
        void Set()
        {
            m_handlers[FieldType::GetTypeEnumValue<T>()] = &Handle<T>;
        }

        Handler m_handlers[c_count] = {};
    };

    template<class TOutput>
    class MetaDispatcher
    {
    public:
        struct CallForField
        {
            TOutput& m_output;
            DispatchedField m_field;

            template<class T>
            void Call(T* p) { m_output.FieldSimple(m_field, p); }
        };

        struct CallForArrItem
        {
            TOutput& m_output;
            DispatchedVector& m_vector;
            std::size_t m_index;

            template<class T>
            void Call(T* p) { m_output.VectorItemSimple(m_vector, m_index, p); }
        };

        struct TypedCallContext
        {
            struct TypedCallField {};
            struct TypedCallArr {};

            TypedCall<TypedCallField, CallForField> m_field;
            TypedCall<TypedCallArr, CallForArrItem> m_item;
        };

        static void Do(ObjectBase* pObj, const InfoPtr& info, TOutput& output, bool withBase)
        {
            // The tables hold only function addresses: built once, shared by every walk.
            static const TypedCallContext context;
            DoImpl(pObj, info.get(), output, withBase, context);
        }

    private:
        static void DoImpl(ObjectBase* pObj, const Info* info, TOutput& output, bool withBase,
                           const TypedCallContext& context)
        {
            ESS_ASSERT(pObj && info);
            if (withBase && info->BaseInfo())
            {
                output.Begin();
                DoImpl(pObj, info->BaseInfo().get(), output, true, context);
                output.End(std::wstring());
            }
            for (const Field& field : info->Fields())
                DoField(pObj, field, output, context);
        }

        static void DoField(ObjectBase* pObj, const Field& field, TOutput& output, const TypedCallContext& context)
        {
            void* member = reinterpret_cast<char*>(pObj) + field.m_offset;
            const FieldType& type = field.m_type;
            if (FieldType::IsSimple(type.m_type))
            {
                CallForField call{output, DispatchedField{pObj, field}};
                context.m_field.Dispatch(type.m_type, member, call);
                return;
            }
            switch (type.m_type)
            {
            case FieldType::tSmartEnum:
            {
                ESS_ASSERT(type.m_enumInfo);
                CallForField call{output, DispatchedField{pObj, field}};
                context.m_field.Dispatch(FieldType::tSmartEnum, type.m_enumInfo->m_extract(member), call);
                return;
            }
            case FieldType::tComplexType:
            {
                ObjectBase* nested = type.m_objExtract(member);
                if (!output.FieldComplex(DispatchedField{pObj, field}, nested))
                    return;
                // A member's class is its declared one: the description in the field type.
                DoImpl(nested, type.m_complexType.get(), output, true, context);
                output.End(std::wstring());
                return;
            }
            case FieldType::tVector:
                DoVector(pObj, field, member, output, context);
                return;
            default:
                ESS_ASSERT(false && "Bad type");
            }
        }

        static void DoVector(ObjectBase* pObj, const Field& field, void* member, TOutput& output,
                             const TypedCallContext& context)
        {
            const FieldType& elementType = *field.m_type.m_elementType;
            const FieldType::Type elementTag = elementType.m_type;
            boost::shared_ptr<IArray> arr = field.m_type.m_makeArray(member);
            ESS_ASSERT(arr != 0);
            DispatchedVector vector{pObj, field, arr};
            output.VectorBegin(vector);
            const std::size_t n = arr->Size();
            for (std::size_t i = 0; i < n; ++i)
            {
                if (FieldType::IsSimple(elementTag))
                {
                    CallForArrItem call{output, vector, i};
                    context.m_item.Dispatch(elementTag, arr->At(i), call);
                    continue;
                }
                ObjectBase* element = arr->AtObj(i);
                output.Begin();
                // The elements of a std::vector<T> are T's: the description in the element type.
                DoImpl(element, elementType.m_complexType.get(), output, true, context);
                output.VectorItemComplexEnd(vector, i);
            }
            output.VectorEnd(vector);
        }
    };

    template<class TOutput>
    void DispatchMeta(ObjectBase* pObj, TOutput& output, bool withBase)
    {
        ESS_ASSERT(pObj != 0);
        InfoPtr holder;
        const InfoPtr& info = pObj->MetaInfo(holder);
        ESS_ASSERT(info);
        output.RootBegin(pObj, info);
        MetaDispatcher<TOutput>::Do(pObj, info, output, withBase);
        output.End(std::wstring());
    }
}
