/*
 * Turns meta objects into msgpack bytes and back by letting the field dispatcher drive a processor
 * over a writer or a reader. Writing goes through WriteFields, after which each overload finishes
 * its own output; reading ends in the pointer-and-size overload, which also checks that the input
 * is used up.
 */
#include "BvMeta/BvMetaMsgpackSerializer.h"

#include "BvMeta/MsgPackDeserializer.h"
#include "BvMeta/MsgPackSerializer.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/ByteArray.h"

namespace BvMeta
{
    namespace
    {
        // Each layer holds a reference to the one before it, so all of them live on the stack for
        // the walk. Flushing is left to the callers, because plain output and output behind a
        // headroom end differently.
        void WriteFields(const ObjectBase& object, MsgPackSerializer& output)
        {
            BvSerializer<MsgPackSerializer> serializer(output);
            BvMetaSerializationProcessor<BvSerializer<MsgPackSerializer>> processor(serializer);
            // The writer only reads the object.
            DispatchMeta(const_cast<ObjectBase*>(&object), processor, true);
        }
    }

    void BvMetaMsgpackSerializer::Serialize(const ObjectBase& object, Utils::ByteArray& out)
    {
        MsgPackSerializer output(out);
        WriteFields(object, output);
        output.Flush();
    }

    Utils::ByteArray BvMetaMsgpackSerializer::Serialize(const ObjectBase& object, std::size_t headroom)
    {
        Utils::ByteArray res;
        Serialize(object, headroom, res);
        return res;
    }

    void BvMetaMsgpackSerializer::Serialize(const ObjectBase& object, std::size_t headroom, Utils::ByteArray& out)
    {
        MsgPackSerializer output(out, headroom);
        WriteFields(object, output);
        output.FlushAfter(headroom);
    }

    void BvMetaMsgpackSerializer::DeserializeObject(ObjectBase& object, const Utils::ByteArray& in)
    {
        // A null array is passed on as a null pointer, without asking it for its data.
        DeserializeObject(object, in.IsNull() ? nullptr : in.GetData(), in.Size());
    }

    void BvMetaMsgpackSerializer::DeserializeObject(ObjectBase& object, const void* data, std::size_t size)
    {
        MsgPackDeserializer input(data, size);
        BvDeserializer<MsgPackDeserializer> deserializer(input);
        BvMetaSerializationProcessor<BvDeserializer<MsgPackDeserializer>> processor(deserializer);
        DispatchMeta(&object, processor, true);
        // Tested after the walk, so when this throws the object has already been filled.
        if (input.Remaining() != 0)
            ESS_THROW(ESS::Exception, "After deserialization " + std::to_string(input.Remaining()) +
                                          " bytes left unused. Possibly wrong input data.");
    }
}
