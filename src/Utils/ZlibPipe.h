#pragma once
// Streaming zlib pipes (the zlib format, RFC 1950): data goes in piece by piece and the
// compressed or decompressed bytes go to a sink as they come, one chunk of the owner's size at a
// time; nothing more than one chunk is held. One pipe, one thread at a time.
//
// Broken call contracts (a null or empty piece, a pipe used after its end, a chunk size of 0) are
// fatal; zlib failures raise ZlibException ("deflateInit", "inflateInit", "deflate", "inflate",
// "inflate error", "Block misalign!").

#include <boost/noncopyable.hpp>
#include <boost/scoped_ptr.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBiWriterStream.h"

namespace Utils
{
    ESS_TYPEDEF(ZlibException);

    class ZlibDeflate : boost::noncopyable
    {
    public:
        ZlibDeflate(IBiWriterStream& sink, int chunkSize);
        ~ZlibDeflate();

        // Compresses the piece and writes all output produced so far. With 'finalize' the stream
        // is finished and the pipe takes nothing more; a final piece may be empty (size 0, data
        // may then be null), for a stream whose data ended on a piece boundary.
        void Add(const void* pData, int dataSize, bool finalize);

        class ZStream;

    private:
        boost::scoped_ptr<ZStream> m_stream;
    };

    class ZlibInflate : boost::noncopyable
    {
    public:
        ZlibInflate(IBiWriterStream& sink, int chunkSize);
        ~ZlibInflate();

        // Decompresses the piece; returns the number of its bytes consumed, which is smaller than
        // 'dataSize' only when the stream ended inside it. 'finished' tells whether the end of the
        // stream was reached; after that the pipe takes nothing more.
        int Add(const void* pData, int dataSize, bool& finished);

        class ZStream;

    private:
        boost::scoped_ptr<ZStream> m_stream;
    };
}
