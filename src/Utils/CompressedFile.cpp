#include "Utils/CompressedFile.h"

#include <fcntl.h>

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include "Platform/CloseOnExecFile.h"
#include "Platform/FileReplace.h"
#include "Utils/StringUtils.h"

namespace io = boost::iostreams;

namespace
{
    const std::streamsize c_bufferSize = 4096;

    // The chain's end: the replacement's writes. A failure is kept besides being raised, since a
    // stream buffer that flushes while it closes swallows what its device raises (the trailer).
    class ReplaceSink
    {
    public:
        using char_type = char;
        using category = io::sink_tag;

        ReplaceSink(Platform::FileReplace& file, bool& failed) : m_file(&file), m_failed(&failed) {}

        std::streamsize write(const char* data, std::streamsize size)
        {
            if (!m_file->Write(data, static_cast<std::size_t>(size)))
            {
                *m_failed = true;
                throw std::ios_base::failure("the destination cannot be written");
            }
            return size;
        }

    private:
        Platform::FileReplace* m_file;
        bool* m_failed;
    };
}

Utils::CompressedFile::CompressedFile(const std::wstring& source, const std::wstring& destination)
    : m_source(source), m_destination(destination)
{
}

bool Utils::CompressedFile::MakeDest(bool flag)
{
    m_flag = flag;
    const int in = Platform::OpenCloseOnExec(WstringToUtf8(m_source), O_RDONLY);
    if (in < 0)
        return false;
    io::file_descriptor_source source(in, io::close_handle);
    Platform::FileReplace out(WstringToUtf8(m_destination));
    if (!out.Open())
        return false;
    bool failed = false;
    try
    {
        const io::gzip_params params(io::zlib::default_compression, io::zlib::deflated, 15, 8,
                                     io::zlib::default_strategy);
        io::filtering_ostream chain;
        chain.push(io::gzip_compressor(params, c_bufferSize), c_bufferSize);
        chain.push(ReplaceSink(out, failed), c_bufferSize);
        io::copy(source, chain, c_bufferSize);  // closes the chain: the trailer is written
    }
    catch (const std::exception&)
    {
        return false;  // the destination stays as it was
    }
    return !failed && out.Commit();
}
