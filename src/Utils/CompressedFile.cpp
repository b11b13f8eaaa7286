#include "Utils/CompressedFile.h"

#include <fstream>

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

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
    std::ifstream in(WstringToUtf8(m_source), std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;
    std::ofstream out(WstringToUtf8(m_destination), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    try
    {
        const io::gzip_params params(io::zlib::default_compression, io::zlib::deflated, 15, 8,
                                     io::zlib::default_strategy);
        io::filtering_ostream chain;
        chain.push(io::gzip_compressor(params, c_bufferSize), c_bufferSize);
        chain.push(out, c_bufferSize);
        io::copy(in, chain, c_bufferSize);  // closes the chain: the trailer is written
    }
    catch (const std::exception&)
    {
        return false;
    }
    out.flush();
    return !in.bad() && out.good();
}
