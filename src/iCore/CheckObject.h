#pragma once
// Check signatures of message objects.
//
// Every message object carries a non-zero signature drawn from its thread when it is built and
// cleared when it is destroyed. A message copies the signature of its destination when it is built
// and compares it before the call, so a message whose destination memory has been reused by
// another object is caught. The signature is atomic: posters read it on their own threads.

#include "Utils/AtomicInt.h"
#include "Utils/IBasicInterface.h"

namespace iCore
{
    class ICheckObject
    {
    public:
        ICheckObject() = default;
        ICheckObject(const ICheckObject&) = delete;
        ICheckObject& operator=(const ICheckObject&) = delete;
        ~ICheckObject() { m_checkSignature.AtomicStore(0); }

        // Fatal "signature == m_checkSignature.Get()" when the object's signature differs.
        void SignatureCheck(int signature) const;

        int GetCheckSignature() const { return m_checkSignature.AtomicLoad(); }

    protected:
        Utils::AtomicInt m_checkSignature;
    };

    // Source of signatures; every message thread is one.
    class ICheckGenerator : public Utils::IBasicInterface
    {
    public:
        virtual int GenerateCheckSignature() const = 0;
    };
}
