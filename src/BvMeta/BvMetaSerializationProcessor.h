#pragma once
// The processor that writes or reads a meta object's fields in a wire format, driven by the field
// dispatcher: a simple field or element and a smart enum go to the format's per-type
// SerializationProtocol, a vector announces its count in VectorBegin (the reader resizes the
// vector there), nested objects are walked inline and write or read nothing of their own.
//
//   BvMetaSerializationProcessor<BvSerializer<MsgPackSerializer>>     the writer
//   BvMetaSerializationProcessor<BvDeserializer<MsgPackDeserializer>> the reader
//
// SerializationProtocol<F> of a format F has, for every member type T of tags 0 to 14,
// Serialize(F&, const T*) (writers) or Deserialize(F&, T*) (readers), and the vector forms
// SerializeVector(F&, const IArray&) / DeserializeVector(F&, IArray&, const FieldType& element).

#include <cstddef>

#include "BvMeta/MetaDispatcher.h"

namespace BvMeta
{
    template<class TFormat>
    struct SerializationProtocol;

    template<class TSerializer>
    class BvSerializer
    {
    public:
        explicit BvSerializer(TSerializer& out) : m_out(out) {}

        template<class T>
        BvSerializer& operator&(T* value)
        {
            SerializationProtocol<TSerializer>::Serialize(m_out, static_cast<const T*>(value));
            return *this;
        }

        void Vector(const DispatchedVector& v) { SerializationProtocol<TSerializer>::SerializeVector(m_out, *v.m_vector); }

    private:
        TSerializer& m_out;
    };

    template<class TDeserializer>
    class BvDeserializer
    {
    public:
        explicit BvDeserializer(TDeserializer& in) : m_in(in) {}

        template<class T>
        BvDeserializer& operator&(T* value)
        {
            SerializationProtocol<TDeserializer>::Deserialize(m_in, value);
            return *this;
        }

        void Vector(const DispatchedVector& v)
        {
            SerializationProtocol<TDeserializer>::DeserializeVector(m_in, *v.m_vector,
                                                                    *v.m_field.m_type.m_elementType);
        }

    private:
        TDeserializer& m_in;
    };

    template<class TBvSerializer>
    class BvMetaSerializationProcessor : public MetaProcessorBase
    {
    public:
        explicit BvMetaSerializationProcessor(TBvSerializer& serializer) : m_serializer(serializer) {}

        template<class T>
        void FieldSimple(const DispatchedField&, T* value)
        {
            m_serializer & value;
        }

        template<class T>
        void VectorItemSimple(const DispatchedVector&, std::size_t, T* value)
        {
            m_serializer & value;
        }

        void VectorBegin(const DispatchedVector& v)
        {
            ESS_ASSERT(v.m_vector);
            m_serializer.Vector(v);
        }

    private:
        TBvSerializer& m_serializer;
    };
}
