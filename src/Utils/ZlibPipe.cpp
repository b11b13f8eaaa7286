/*
 * Compresses and decompresses zlib streams piece by piece, pushing the output to a sink as it
 * comes. ZlibDeflate and ZlibInflate forward to their nested ZStream, which keeps zlib's state
 * between calls of Add. An Add points zlib at the caller's input, then repeats a round of
 * resetting the output room, running zlib and writing what it produced. Once the stream has ended,
 * a further Add fails its assert.
 */
#include "Utils/ZlibPipe.h"

#include <algorithm>
#include <vector>

#include <zlib.h>

#include "Platform/PlatformTypes.h"

namespace Utils
{
    namespace
    {
        // What both pipes share: the sink, one chunk of output room and the zlib stream.
        class ZlibChunks : boost::noncopyable
        {
        protected:
            // A chunkSize of 0 or less gives an empty buffer, which the first Add refuses by
            // assert.
            ZlibChunks(IBiWriterStream& sink, int chunkSize)
                : m_sink(sink), m_buff(static_cast<std::size_t>(std::max(chunkSize, 0)), 0)
            {
            }

            void SetInput(const void* pData, int dataSize)
            {
                m_stream.next_in = static_cast<Bytef*>(const_cast<void*>(pData));
                m_stream.avail_in = static_cast<uInt>(dataSize);
            }

            void SetOutput()
            {
                m_stream.next_out = m_buff.data();
                m_stream.avail_out = static_cast<uInt>(m_buff.size());
            }

            // The next round overwrites m_buff, so the sink has to be done with the bytes when
            // Write returns.
            void WriteOut()
            {
                const int produced = static_cast<int>(m_buff.size() - m_stream.avail_out);
                if (produced > 0)
                    m_sink.Write(m_buff.data(), produced);
            }

            IBiWriterStream& m_sink;
            std::vector<Platform::byte> m_buff;
            // Zeroed because the init calls read the allocator fields, where null selects zlib's
            // own.
            z_stream m_stream{};
        };
    }

    class ZlibDeflate::ZStream : ZlibChunks
    {
    public:
        ZStream(IBiWriterStream& sink, int chunkSize) : ZlibChunks(sink, chunkSize)
        {
            if (deflateInit(&m_stream, Z_DEFAULT_COMPRESSION) != Z_OK)
                ESS_THROW(ZlibException, "deflateInit");
        }

        ~ZStream() { deflateEnd(&m_stream); }

        void Add(const void* pData, int dataSize, bool finalize)
        {
            // Empty input is allowed only with finalize, to end a stream whose data has already
            // been added.
            if (dataSize != 0 || !finalize)
            {
                ESS_ASSERT(pData != 0);
                ESS_ASSERT(dataSize > 0);
            }
            ESS_ASSERT(!m_buff.empty());
            ESS_ASSERT(!m_finalize);

            m_finalize = finalize;
            SetInput(pData, dataSize);
            int ret = Z_OK;
            // A full output room means more may be waiting. For 250 bytes of output and a chunk of
            // 100 the rounds write 100, 100 and 50; the third leaves room, which ends the loop.
            do
            {
                SetOutput();
                ret = deflate(&m_stream, finalize ? Z_FINISH : Z_NO_FLUSH);
                if (ret == Z_STREAM_ERROR)
                    ESS_THROW(ZlibException, "deflate");
                WriteOut();
            } while (m_stream.avail_out == 0 && ret != Z_STREAM_END);

            if (finalize)
                ESS_ASSERT(ret == Z_STREAM_END);
            ESS_ASSERT(m_stream.avail_in == 0);
        }

    private:
        bool m_finalize = false;
    };

    class ZlibInflate::ZStream : ZlibChunks
    {
    public:
        ZStream(IBiWriterStream& sink, int chunkSize) : ZlibChunks(sink, chunkSize)
        {
            if (inflateInit(&m_stream) != Z_OK)
                ESS_THROW(ZlibException, "inflateInit");
        }

        ~ZStream() { inflateEnd(&m_stream); }

        int Add(const void* pData, int dataSize, bool& finished)
        {
            ESS_ASSERT(pData != 0);
            ESS_ASSERT(dataSize > 0);
            ESS_ASSERT(!m_buff.empty());
            ESS_ASSERT(!m_finalized);

            SetInput(pData, dataSize);
            int ret = Z_OK;
            do
            {
                SetOutput();
                ret = inflate(&m_stream, Z_NO_FLUSH);
                // Z_BUF_ERROR is let through: it only says that a round could make no progress, as
                // when the output ended exactly at the chunk's edge.
                if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_NEED_DICT)
                    ESS_THROW(ZlibException, "inflate error");
                if (ret == Z_STREAM_ERROR)
                    ESS_THROW(ZlibException, "inflate");
                WriteOut();
            } while (m_stream.avail_out == 0 && ret != Z_STREAM_END);

            m_finalized = ret == Z_STREAM_END;
            finished = m_finalized;
            // Input behind the end of the stream stays with the caller: of 100 bytes with the end
            // at 60, the result is 60 and finished is true. A stream cut short raises nothing
            // here; finished just stays false.
            if (m_stream.avail_in == 0 || m_finalized)
                return dataSize - static_cast<int>(m_stream.avail_in);
            ESS_THROW(ZlibException, "Block misalign!");
        }

    private:
        bool m_finalized = false;
    };

    ZlibDeflate::ZlibDeflate(IBiWriterStream& sink, int chunkSize) : m_stream(new ZStream(sink, chunkSize)) {}
    ZlibDeflate::~ZlibDeflate() = default;

    void ZlibDeflate::Add(const void* pData, int dataSize, bool finalize)
    {
        m_stream->Add(pData, dataSize, finalize);
    }

    ZlibInflate::ZlibInflate(IBiWriterStream& sink, int chunkSize) : m_stream(new ZStream(sink, chunkSize)) {}
    ZlibInflate::~ZlibInflate() = default;

    int ZlibInflate::Add(const void* pData, int dataSize, bool& finished)
    {
        return m_stream->Add(pData, dataSize, finished);
    }
}
