#pragma once
// A record written piece by piece: Log::Output(tag) gives a stream; the text written into it and
// its copies becomes one record when the last copy is destroyed (with the time and thread of that
// moment). A stream of an inactive tag accepts writes and emits nothing.
// A stream and its copies belong to one thread. The put function takes the log root's mutex itself.
//
// StringToWString: narrow text in the locale's encoding to wide text; every narrow text of the
// log passes through it.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

class QString;
namespace boost { template<class Ch, class Tr, class Alloc> class basic_format; }

namespace BvLogV2
{
    std::wstring StringToWString(const std::string& text);
    // The same conversion appended to 'out'.
    void AppendWString(std::wstring& out, std::string_view text);
    // Widens the bytes one by one into 'to' (room for text.size()); true when all were ASCII
    // (otherwise what 'to' holds is of no use: the text needs the conversions above). Inline:
    // the formatters widen a few short names a record.
    inline bool WidenAscii(std::string_view text, wchar_t* to)
    {
        unsigned char high = 0;  // one plain loop widens and checks at once
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const auto c = static_cast<unsigned char>(text[i]);
            high |= c;
            to[i] = static_cast<wchar_t>(c);
        }
        return high < 0x80;
    }

    class Stream
    {
    public:
        using PutFn = boost::function<void (const std::wstring&)>;

        // Active with a new body when fn is set, inactive otherwise.
        explicit Stream(const PutFn& fn);
        Stream(const Stream& other) = default;
        Stream& operator=(const Stream&) = delete;
        // The last copy of an active stream calls the put function with the text (also when it is
        // empty). An exception from the put function ends the process.
        ~Stream();

        bool IsActive() const { return m_body != nullptr; }

        template<class T>
        Stream& operator<<(const T& value)
        {
            if (m_body)
                Out() << value;
            return *this;
        }

        Stream& operator<<(const char* text);  // null: fatal "p != 0", also when inactive
        Stream& operator<<(char* text) { return *this << static_cast<const char*>(text); }
        Stream& operator<<(const std::string& text);
        Stream& operator<<(const QString& text);
        Stream& operator<<(const boost::basic_format<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t>>& f);

    private:
        class Body;

        std::wostream& Out();

        boost::shared_ptr<Body> m_body;  // null: inactive
    };
}
