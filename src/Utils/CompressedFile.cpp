#include "Utils/CompressedFile.h"

#include <fcntl.h>

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include "Platform/CloseOnExecFile.h"
#include "Utils/StringUtils.h"

namespace io = boost::iostreams;

namespace
{
    const std::streamsize c_bufferSize = 4096;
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
    const int out = Platform::OpenCloseOnExec(WstringToUtf8(m_destination), O_WRONLY | O_CREAT | O_TRUNC);
    if (out < 0)
        return false;
    io::file_descriptor_sink sink(out, io::close_handle);
    try
    {
        const io::gzip_params params(io::zlib::default_compression, io::zlib::deflated, 15, 8,
                                     io::zlib::default_strategy);
        io::filtering_ostream chain;
        chain.push(io::gzip_compressor(params, c_bufferSize), c_bufferSize);
        chain.push(sink, c_bufferSize);
        io::copy(source, chain, c_bufferSize);  // closes the chain: the trailer is written, the file closed
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}
