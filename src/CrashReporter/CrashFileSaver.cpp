#include "CrashReporter/CrashFileSaver.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "AppUtils/Base/AppBuildInfo.h"
#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "CrashReporter/CrUtils.h"
#include "CrashReporter/SecretMatcher.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/DescriptorIo.h"
#include "Platform/FileSizeSignal.h"
#include "Platform/OsVersion.h"
#include "Platform/PlatformExit.h"
#include "Platform/SystemInfo.h"
#include "Utils/StringUtils.h"

namespace CrashReporter
{
    namespace
    {
        const char c_byteOrderMark[] = "\xEF\xBB\xBF";
        const wchar_t* const c_hidden = L"<hidden>";
        const unsigned long c_replacement = 0xFFFD;

        bool IsCodePoint(unsigned long c)
        {
            return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        }

        // Values this short, numbers of fewer digits and booleans occur in any report by chance.
        const std::size_t c_minSecretSize = 4;
        const std::size_t c_minNumberDigits = 8;
        // A secret this long is no word that turns up by chance: it is hidden wherever it stands,
        // also inside encoded text ("%3D<secret>&", an escaped "\n" before it) or next to another secret.
        const std::size_t c_anywhereSecretSize = 8;

        // ASCII letters, digits and "_" (no locale is asked during a fatal exit): any other
        // character, beyond ASCII too, separates words.
        bool IsWordChar(wchar_t c)
        {
            return c == L'_' || (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        }

        // A decimal number (an optional sign, digits, at most one point): the count of its
        // digits, or 0 for any other text.
        std::size_t NumberDigits(const std::wstring& text)
        {
            std::size_t i = (!text.empty() && (text[0] == L'-' || text[0] == L'+')) ? 1 : 0;
            std::size_t digits = 0;
            bool point = false;
            for (; i < text.size(); ++i)
            {
                if (text[i] >= L'0' && text[i] <= L'9')
                    ++digits;
                else if (text[i] == L'.' && !point)
                    point = true;
                else
                    return 0;
            }
            return digits;
        }

        wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

        bool IsBoolean(const std::wstring& text)
        {
            for (const wchar_t* word : {L"true", L"false", L"yes", L"no", L"on", L"off"})
            {
                if (text.size() == std::wcslen(word) &&
                    std::equal(text.begin(), text.end(), word, [](wchar_t a, wchar_t b) { return AsciiLower(a) == b; }))
                    return true;
            }
            return false;
        }

        // A part of the text, [m_begin, m_end), written as "<hidden>".
        struct Span
        {
            std::size_t m_begin;
            std::size_t m_end;
        };

        // Adds a span that ends no sooner than those before it: spans that share a character
        // become one; spans that only meet stay apart (each occurrence its own "<hidden>").
        void AddSpan(std::vector<Span>& spans, Span span)
        {
            while (!spans.empty() && span.m_begin < spans.back().m_end)
            {
                span.m_begin = std::min(span.m_begin, spans.back().m_begin);
                span.m_end = std::max(span.m_end, spans.back().m_end);
                spans.pop_back();
            }
            spans.push_back(span);
        }

        // Whether a character lies in one of the spans (in order and apart).
        bool Covered(const std::vector<Span>& spans, std::size_t at)
        {
            const auto it = std::upper_bound(spans.begin(), spans.end(), at,
                                             [](std::size_t pos, const Span& span) { return pos < span.m_end; });
            return it != spans.end() && it->m_begin <= at;
        }

        // Whether the occurrence text[begin, end) is not part of a longer word or number: a word
        // character at an end of it must not meet another one next to it. The text's ends and the
        // characters of long secrets' occurrences (hidden anyway) count as separators.
        bool StandsWhole(const std::wstring& text, std::size_t begin, std::size_t end, const std::vector<Span>& anywhere)
        {
            if (begin > 0 && IsWordChar(text[begin]) && IsWordChar(text[begin - 1]) && !Covered(anywhere, begin - 1))
                return false;
            return end >= text.size() || !IsWordChar(text[end - 1]) || !IsWordChar(text[end]) || Covered(anywhere, end);
        }

        // The secrets to hide, each once, in text order; 'optionSecrets' are masked as option values.
        std::vector<std::wstring> MaskedSecrets(const std::vector<std::wstring>& secrets,
                                                const std::vector<std::wstring>& optionSecrets)
        {
            std::vector<std::wstring> res;
            for (const std::wstring& secret : secrets)
                if (CrashFileSaver::IsMaskedSecret(secret))
                    res.push_back(secret);
            for (const std::wstring& secret : optionSecrets)
                if (CrashFileSaver::IsMaskedSecret(secret, true))
                    res.push_back(secret);
            std::sort(res.begin(), res.end());
            res.erase(std::unique(res.begin(), res.end()), res.end());
            return res;
        }

        // The union of the occurrences of the long secrets: at each end only the longest one
        // counts, as it holds the shorter ones that end there.
        std::vector<Span> AnywhereSpans(const std::wstring& text, const std::vector<const std::wstring*>& longOnes)
        {
            std::vector<Span> spans;
            const SecretMatcher matcher(longOnes);
            if (!matcher.IsEmpty())
                matcher.Scan(text, true,
                             [&spans](std::size_t end, std::size_t length) { AddSpan(spans, Span{end - length, end}); });
            return spans;
        }

        // The union of the occurrences of the short secrets that stand whole (lengths below
        // c_anywhereSecretSize: a few at each end).
        std::vector<Span> WholeWordSpans(const std::wstring& text, const std::vector<const std::wstring*>& shortOnes,
                                         const std::vector<Span>& anywhere)
        {
            std::vector<Span> spans;
            const SecretMatcher matcher(shortOnes);
            if (matcher.IsEmpty())
                return spans;
            matcher.Scan(text, false, [&](std::size_t end, std::size_t length) {
                if (StandsWhole(text, end - length, end, anywhere))
                    AddSpan(spans, Span{end - length, end});
            });
            return spans;
        }

        // The union of two unions, each in order.
        std::vector<Span> Merged(const std::vector<Span>& a, const std::vector<Span>& b)
        {
            std::vector<Span> res;
            res.reserve(a.size() + b.size());
            std::size_t i = 0;
            std::size_t j = 0;
            while (i < a.size() || j < b.size())
            {
                const bool fromA = j == b.size() || (i < a.size() && a[i].m_end <= b[j].m_end);
                AddSpan(res, fromA ? a[i++] : b[j++]);
            }
            return res;
        }

        std::wstring WithSpansHidden(const std::wstring& text, const std::vector<Span>& spans)
        {
            std::wstring res;
            res.reserve(text.size());
            std::size_t from = 0;
            for (const Span& span : spans)
            {
                res.append(text, from, span.m_begin - from);
                res.append(c_hidden);
                from = span.m_end;
            }
            res.append(text, from, std::wstring::npos);
            return res;
        }
    }

    ReportFacts ReportFacts::Collect()
    {
        const AppUtils::AppBuildInfo build;
        ReportFacts facts;
        facts.m_buildInfo = build.GetFullBuildInfo(true);
        facts.m_version = build.DevVersion();
        facts.m_jenkins = build.JenkinsUrl();
        facts.m_osVersion = Platform::OsVersion().m_description;
        facts.m_user = Platform::GetComputerUserName(false) + L"@" + Platform::GetComputerName();
        if (AppUtils::AppConfigInstanceInitialized())
        {
            facts.m_secrets = AppUtils::AppConfigInstance().SecretTexts();
            facts.m_optionSecrets = AppUtils::AppConfigInstance().OptionSecretTexts();
        }
        return facts;
    }

    CrashFileSaver::Writer::Writer(int fd) : m_fd(fd)
    {
        PutAscii(c_byteOrderMark);
    }

    CrashFileSaver::Writer::~Writer()
    {
        Flush();
        ::close(m_fd);
    }

    void CrashFileSaver::Writer::Add(const char* section, const std::wstring& value)
    {
        Header(section);
        for (const wchar_t c : value)
            PutCodePoint(static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(c)));
        PutAscii("\n\n");
    }

    void CrashFileSaver::Writer::Add(const char* section, const std::string& value)
    {
        Header(section);
        for (const char c : value)
            PutCodePoint(static_cast<signed char>(c) >= 0 ? static_cast<unsigned long>(c) : c_replacement);
        PutAscii("\n\n");
    }

    bool CrashFileSaver::Writer::Flush()
    {
        if (m_ok && !Platform::WriteFileEvery(m_fd, m_buffer, m_used))
            m_ok = false;
        m_used = 0;
        return m_ok;
    }

    void CrashFileSaver::Writer::Header(const char* section)
    {
        PutAscii("[cr-section-");
        PutAscii(section);
        PutAscii("]\n");
    }

    void CrashFileSaver::Writer::PutByte(char c)
    {
        if (m_used == sizeof(m_buffer))
            Flush();
        m_buffer[m_used++] = c;
    }

    void CrashFileSaver::Writer::PutAscii(const char* text)
    {
        for (; *text != '\0'; ++text)
            PutByte(*text);
    }

    void CrashFileSaver::Writer::PutCodePoint(unsigned long c)
    {
        if (!IsCodePoint(c))
            c = c_replacement;
        if (c < 0x80)
        {
            PutByte(static_cast<char>(c));
            return;
        }
        if (c < 0x800)
        {
            PutByte(static_cast<char>(0xC0 | (c >> 6)));
        }
        else if (c < 0x10000)
        {
            PutByte(static_cast<char>(0xE0 | (c >> 12)));
            PutByte(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        else
        {
            PutByte(static_cast<char>(0xF0 | (c >> 18)));
            PutByte(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            PutByte(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        PutByte(static_cast<char>(0x80 | (c & 0x3F)));
    }

    void CrashFileSaver::Save(Writer& writer, const std::vector<AttachedFile>& attachments,
                              const std::wstring& extraInfo, const Platform::ExitInformation& info, bool noTexts,
                              const ReportFacts& facts)
    {
        writer.Add("date-time", CrUtils::LocalTimeText("%Y-%m-%d %H:%M:%S"));
        writer.Add("build-info", facts.m_buildInfo);
        writer.Add("version", facts.m_version);
        if (!facts.m_jenkins.empty())
            writer.Add("jenkins", facts.m_jenkins);
        writer.Add("os-version", facts.m_osVersion);
        writer.Add("thread", ESS::CurrentThreadInfo());
        if (!noTexts)
        {
            writer.Add("text-brief", WithoutSecrets(info.message, facts.m_secrets, facts.m_optionSecrets));
            writer.Add("text", WithoutSecrets(info.report, facts.m_secrets, facts.m_optionSecrets));
        }
        if (!extraInfo.empty())
            writer.Add("extra-info", WithoutSecrets(extraInfo, facts.m_secrets, facts.m_optionSecrets));
        writer.Add("user", facts.m_user);
        AddAttaches(writer, attachments);
    }

    void CrashFileSaver::AddAttaches(Writer& writer, const std::vector<AttachedFile>& attachments)
    {
        for (const AttachedFile& file : attachments)
            writer.Add(("attach-" + file.m_name).c_str(), Utils::Utf8ToWstring(file.m_file.string()));
    }

    bool CrashFileSaver::IsMaskedSecret(const std::wstring& secret, bool optionValue)
    {
        if (secret.size() < c_minSecretSize || IsBoolean(secret))
            return false;
        const std::size_t digits = NumberDigits(secret);
        return digits == 0 || digits >= c_minNumberDigits || optionValue;
    }

    // Every character that lies in an occurrence of a masked secret is hidden, overlapping
    // occurrences together: one pass over the text for the long secrets (all at once), one for the
    // short ones, each secret looked for once.
    std::wstring CrashFileSaver::WithoutSecrets(const std::wstring& text, const std::vector<std::wstring>& secrets,
                                                const std::vector<std::wstring>& optionSecrets)
    {
        const std::vector<std::wstring> masked = MaskedSecrets(secrets, optionSecrets);
        if (masked.empty() || text.empty())
            return text;
        std::vector<const std::wstring*> longOnes;
        std::vector<const std::wstring*> shortOnes;
        for (const std::wstring& secret : masked)
            (secret.size() >= c_anywhereSecretSize ? longOnes : shortOnes).push_back(&secret);
        const std::vector<Span> anywhere = AnywhereSpans(text, longOnes);
        return WithSpansHidden(text, Merged(anywhere, WholeWordSpans(text, shortOnes, anywhere)));
    }
}
