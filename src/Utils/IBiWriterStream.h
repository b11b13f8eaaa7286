#pragma once
// A sink of bytes: whoever produces data in pieces writes each piece into it. The owner of the
// sink decides what happens with the bytes; a sink is used by one thread at a time.

#include "Utils/IBasicInterface.h"

namespace Utils
{
    class IBiWriterStream : public IBasicInterface
    {
    public:
        // 'size' bytes at 'data' (size above 0).
        virtual void Write(const void* data, int size) = 0;
    };
}
