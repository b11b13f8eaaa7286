/*
 * Shortens log texts with one template, Trimm, which serves both std::wstring and QString through
 * small overloads for length, slicing, alignment and marker. The public functions only forward to
 * it, the in-place ones by passing the same string as input and output. Limits come from a
 * TrimmLogMsgParam, given as numbers or parsed from text.
 */
#include "AppUtils/Base/LogMsgTrimmer.h"

#include <cwchar>

#include <QString>
#include <QStringList>

#include "ESS/ErrorsSubsystem.h"

namespace AppUtils
{
    namespace
    {
        std::wstring CutMarker(std::size_t cut)
        {
            // The fixed part of the marker is 18 characters and a 64-bit count has at most 20
            // digits, so 38 characters plus the terminator fit.
            wchar_t buffer[128];
            std::swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), L"\n<-Cut %zu symbols->\n", cut);
            return buffer;
        }

        // Whole code points: positions stay.
        std::size_t Align(const std::wstring& text, std::size_t pos)
        {
            const std::size_t sz = text.size();
            ESS_ASSERT(pos < sz);
            return pos;
        }

        // A position on the low half of a surrogate pair moves past it.
        std::size_t Align(const QString& text, std::size_t pos)
        {
            const std::size_t sz = static_cast<std::size_t>(text.size());
            ESS_ASSERT(pos < sz);
            if (pos != 0 && text.at(static_cast<int>(pos)).isLowSurrogate() && pos + 1 < sz)
                return pos + 1;
            return pos;
        }

        std::size_t Length(const std::wstring& text) { return text.size(); }
        std::size_t Length(const QString& text) { return static_cast<std::size_t>(text.size()); }

        std::wstring Part(const std::wstring& text, std::size_t from, std::size_t to)
        {
            return text.substr(from, to - from);
        }
        QString Part(const QString& text, std::size_t from, std::size_t to)
        {
            return text.mid(static_cast<int>(from), static_cast<int>(to - from));
        }

        // The unused pointer only selects the overload, because the return type alone cannot.
        std::wstring Marker(std::size_t cut, const std::wstring*) { return CutMarker(cut); }
        QString Marker(std::size_t cut, const QString*) { return QString::fromStdWString(CutMarker(cut)); }

        template<class TStr>
        void Trimm(const TStr& in, TStr& out, const TrimmLogMsgParam& param)
        {
            const std::size_t n = Length(in);
            // Written with a subtraction so that a huge head plus tail cannot overflow; the first
            // test guarantees that n - m_head does not wrap.
            if (param.m_head >= n || param.m_tail >= n - param.m_head)
            {
                if (&out != &in)
                    out = in;
                return;
            }
            const std::size_t h = Align(in, param.m_head);
            // A tail of 0 would put the position at n, which Align refuses with its assertion, so
            // the end is used directly.
            const std::size_t t = param.m_tail == 0 ? n : Align(in, n - param.m_tail);
            // Alignment moves a position by at most one, so t never falls below h. For 1000
            // characters with head 100 and tail 50, h is 100, t is 950 and cut is 850; the
            // 21-character marker makes the result 171 long.
            const std::size_t cut = t - h;
            const TStr marker = Marker(cut, &in);
            // A cut of 20 has a marker of 20 characters and gains nothing, so the text stays; from
            // 21 on it gets shorter.
            if (Length(marker) >= cut)
            {
                if (&out != &in)
                    out = in;
                return;
            }
            // Built in a separate string because out may be in, which is still read for the tail.
            TStr res = Part(in, 0, h) + marker;
            if (param.m_tail != 0)
                res += Part(in, t, n);
            out = std::move(res);
        }
    }

    TrimmLogMsgParam::TrimmLogMsgParam(const std::string& headTail) : m_head(0), m_tail(0)
    {
        const QStringList pieces = QString::fromUtf8(headTail.data(), static_cast<int>(headTail.size())).split('/', Qt::SkipEmptyParts);
        bool headOk = false;
        bool tailOk = false;
        if (pieces.size() == 2)
        {
            // toUInt also refuses a number beyond the unsigned int range, so an overflowing piece
            // ends in the exception below.
            m_head = pieces[0].toUInt(&headOk, 10);
            m_tail = pieces[1].toUInt(&tailOk, 10);
        }
        if (!headOk || !tailOk)
            ESS_THROW(ESS::Exception, "Bad trimming parameters '" + headTail + "'");
    }

    void TrimmLogMsg(const std::wstring& in, std::wstring& out, const TrimmLogMsgParam& param)
    {
        Trimm(in, out, param);
    }

    void TrimmLogMsg(const QString& in, QString& out, const TrimmLogMsgParam& param)
    {
        Trimm(in, out, param);
    }

    void TrimmLogMsg(std::wstring& text, const TrimmLogMsgParam& param)
    {
        Trimm(text, text, param);
    }

    void TrimmLogMsg(QString& text, const TrimmLogMsgParam& param)
    {
        Trimm(text, text, param);
    }
}
