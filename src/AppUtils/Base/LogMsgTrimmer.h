#pragma once
// Shortening of over-long log texts: a head and a tail of the text stay, and in place of the
// middle a marker "\n<-Cut <n> symbols->\n" says how many characters were cut. A text comes out
// unchanged when it is not longer than head + tail, or when the marker would not make it shorter.
// Characters are counted in the string's units; a QString cut never splits a UTF-16 surrogate
// pair (the head takes a whole pair, the tail drops one). Stateless; any thread.

#include <cstdint>
#include <string>

class QString;

namespace AppUtils
{
    struct TrimmLogMsgParam
    {
        // "head/tail" (UTF-8): two unsigned decimal numbers around "/", empty pieces ignored
        // ("8800//200/" reads as 8800 and 200). Anything else raises ESS::Exception
        // "Bad trimming parameters '<text>'".
        explicit TrimmLogMsgParam(const std::string& headTail);
        TrimmLogMsgParam(std::uint64_t head, std::uint64_t tail) : m_head(head), m_tail(tail) {}

        std::uint64_t m_head;
        std::uint64_t m_tail;
    };

    // 'out' may be 'in' itself.
    void TrimmLogMsg(const std::wstring& in, std::wstring& out, const TrimmLogMsgParam& param);
    void TrimmLogMsg(const QString& in, QString& out, const TrimmLogMsgParam& param);
    void TrimmLogMsg(std::wstring& text, const TrimmLogMsgParam& param);
    void TrimmLogMsg(QString& text, const TrimmLogMsgParam& param);
}
